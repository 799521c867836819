// The generated skin: every picture the editor uses exists as an embedded resource with its listed
// size and frame layout, and the art differs where the controls expect it to.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/gui/bitmap.h"
#include "resources/skin_resources.h"
#include "resources/skin_table.h"

namespace qx::skin {
namespace {

using gui::CBitmap;
using gui::RgbaImage;

// Compares the table that describes the skin with the pictures embedded in the program. The tests
// on the table alone need no set-up; those that load pictures use this fixture, which registers
// the resources first. They walk the table, load the picture for an id and check its size, its
// opacity or the differences between its frames. Registration runs again for each fixture test, so
// it must bear being repeated in one process.
struct GuiSkin : ::testing::Test {
    GuiSkin() { RegisterSkinResources(); }
};

// Releases the picture at the end of each loop round, so the walk through the table holds one
// decoded image at a time.
struct Loaded {
    CBitmap* b;
    explicit Loaded(int id) : b(new CBitmap(id)) {}
    ~Loaded() { b->forget(); }
};

TEST(GuiSkinTable, ListsEveryPictureOnceWithAConsistentLayout)
{
    std::set<int> ids;
    for (const SkinImage& i : SkinImages()) {
        SCOPED_TRACE(i.id);
        // The insertion reports false for an id already in the set, which is how a duplicate
        // shows.
        EXPECT_TRUE(ids.insert(i.id).second);
        EXPECT_TRUE((i.id >= 128 && i.id <= 298) || i.id == kSkinCopyId);
        // Stops the test here, because the next line divides by the number of frames.
        ASSERT_GE(i.frames, 1);
        EXPECT_EQ(i.height % i.frames, 0) << "frames must stack exactly";
        if (i.kind == SkinKind::RadioGrid) {
            EXPECT_EQ(i.frames, 2);
            // The cells may leave a margin in the frame but may not reach beyond it.
            EXPECT_LE(i.columns * i.cellWidth, i.width);
            EXPECT_LE(i.rows * i.cellHeight, i.frameHeight());
        }
    }
    EXPECT_EQ(ids.size(), 121u);  // 120 pictures and the copy of the main page
    // Fixed numbers catch a change of height or frame count that would still divide without
    // remainder.
    EXPECT_EQ(FindSkinImage(130)->frameHeight(), 39);
    EXPECT_EQ(FindSkinImage(131)->frameHeight(), 37);
    EXPECT_EQ(FindSkinImage(258)->frameHeight(), 56);
    EXPECT_EQ(FindSkinImage(161)->frameHeight(), 22);
    EXPECT_EQ(FindSkinImage(240)->frameHeight(), 104);
}

TEST(GuiSkinTable, AreasLieInsideTheirBackgrounds)
{
    for (const SkinArea& a : SkinAreas()) {
        const SkinImage* bg = FindSkinImage(a.imageId);
        // Stops the test on an unknown background, since the lines below read through the pointer.
        ASSERT_NE(bg, nullptr) << a.imageId;
        EXPECT_TRUE(bg->kind == SkinKind::Page || bg->kind == SkinKind::Panel) << a.imageId;
        EXPECT_GE(a.left, 0);
        EXPECT_GE(a.top, 0);
        // The right edge is exclusive, so an area may end exactly at the border of its background.
        EXPECT_LE(a.left + a.width, bg->width) << a.imageId << " at " << a.left;
        EXPECT_LE(a.top + a.height, bg->height) << a.imageId << " at " << a.top;
    }
}

TEST_F(GuiSkin, EveryPictureLoadsWithItsListedSize)
{
    // Together with the loads below, equal counts rule out an embedded picture that the table does
    // not list, given that its ids are unique.
    EXPECT_EQ(kSkinResourceCount, SkinImages().size());
    for (const SkinImage& i : SkinImages()) {
        SCOPED_TRACE(i.id);
        Loaded bmp(i.id);
        EXPECT_TRUE(bmp.b->isLoaded()) << bmp.b->loadError();
        EXPECT_EQ(bmp.b->getWidth(), i.width);
        EXPECT_EQ(bmp.b->getHeight(), i.height);
        // Only knob strips may be see-through (they are drawn over a repainted background).
        if (i.kind != SkinKind::KnobStrip) {
            EXPECT_TRUE(bmp.b->isOpaque());
        }
    }
}

TEST_F(GuiSkin, CopyOfTheMainPageIsByteIdentical)
{
    const gui::PngResource* copy = gui::FindPngResource(kSkinCopyId);
    const gui::PngResource* main = gui::FindPngResource(kSkinCopyOf);
    ASSERT_TRUE(copy && main);
    // The sizes must agree before the bytes are compared, or the comparison could read past the
    // shorter one.
    ASSERT_EQ(copy->size, main->size);
    EXPECT_EQ(std::memcmp(copy->data, main->data, main->size), 0);
}

TEST_F(GuiSkin, EveryFrameOfAStripShowsADifferentPicture)
{
    for (const SkinImage& i : SkinImages()) {
        if (i.kind != SkinKind::KnobStrip && i.kind != SkinKind::StateStrip && i.kind != SkinKind::RadioGrid)
            continue;
        SCOPED_TRACE(i.id);
        Loaded bmp(i.id);
        const int fh = i.frameHeight();
        // Compares each frame with the one before it, so starting at 1 is needed, and a strip of
        // one frame passes without a comparison. Frames further apart are not compared.
        for (int f = 1; f < i.frames; ++f)
            EXPECT_NE(bmp.b->image().crop(0, (f - 1) * fh, i.width, fh), bmp.b->image().crop(0, f * fh, i.width, fh))
                << "frame " << f;
    }
}

// Two whole frames already differ if a single cell does, so this looks at the cells one by one to
// find a button whose state would not show.
TEST_F(GuiSkin, EachRadioCellDiffersBetweenItsOffAndOnPictures)
{
    for (const SkinImage& i : SkinImages()) {
        if (i.kind != SkinKind::RadioGrid) continue;
        SCOPED_TRACE(i.id);
        Loaded bmp(i.id);
        const RgbaImage& img = bmp.b->image();
        for (int k = 0; k < i.columns * i.rows; ++k) {
            // Cells are numbered along the rows: with 3 columns, cell 4 is in column 1 of row 1.
            // Its second picture lies one frame height lower, at the same x.
            const int x = (k % i.columns) * i.cellWidth, y = (k / i.columns) * i.cellHeight;
            EXPECT_NE(img.crop(x, y, i.cellWidth, i.cellHeight),
                      img.crop(x, y + i.frameHeight(), i.cellWidth, i.cellHeight))
                << "cell " << k;
        }
    }
}

} // namespace
} // namespace qx::skin
