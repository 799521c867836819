// Bitmaps from PNG resources by id: exact decoding, and refusal with a clear error and a placeholder
// for data that is not a PNG, truncated, corrupt or larger than any editor image.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/png_resources.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::PatternImage;

// Makes PNG bytes in memory from known images, damages some of them, and checks what the decoder
// and the bitmap class make of them. Most tests register the bytes under an id, build a bitmap
// from that id, and then look at its pixels, size and error text. The resource is declared before
// the bitmap, so it outlives it. The size and truncation tests call the decoder directly, without
// a resource.
std::vector<uint8_t> Encode(const RgbaImage& img)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodePng(img, bytes, error)) << error;
    return bytes;
}

// Registers one PNG under an id for the test's lifetime.
struct OneResource {
    std::vector<uint8_t> bytes;
    PngResource row;
    // The row points into the bytes, so the vector must be declared and filled first. Registration
    // passes the row's address, and the destructor uses the same address to withdraw it, so the
    // object must stay where it was built.
    OneResource(int id, std::vector<uint8_t> data) : bytes(std::move(data)), row{id, bytes.data(), bytes.size()}
    {
        RegisterPngResources(&row, 1);
    }
    ~OneResource() { UnregisterPngResources(&row); }
};

// Holds one reference and gives it back at the end of the scope; a copy would give it back twice.
struct Loaded {
    CBitmap* b;
    explicit Loaded(int id) : b(new CBitmap(id)) {}
    ~Loaded() { b->forget(); }
};

TEST(GuiPngBitmap, ResourceDecodesToTheEncodedPixels)
{
    const RgbaImage img = PatternImage(39, 117, 200);
    OneResource res(5001, Encode(img));
    Loaded bmp(5001);
    EXPECT_TRUE(bmp.b->isLoaded()) << bmp.b->loadError();
    EXPECT_EQ(bmp.b->getWidth(), 39);
    EXPECT_EQ(bmp.b->getHeight(), 117);
    EXPECT_EQ(bmp.b->image(), img);
    EXPECT_FALSE(bmp.b->isOpaque());
}

TEST(GuiPngBitmap, TheLargestEditorImagesAreAccepted)
{
    // The first image reaches the width limit of 911, the second the height limit of 2535.
    for (const auto& [w, h] : {std::pair{911, 662}, std::pair{39, 2535}}) {
        RgbaImage img(w, h, kGreyCColor);
        RgbaImage out;
        std::string error;
        EXPECT_TRUE(DecodePng(Encode(img).data(), Encode(img).size(), out, error)) << w << "x" << h << error;
    }
}

// The placeholder takes the image's size when the header could be read and the size is allowed;
// otherwise it is 16 x 16.
struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* errorPart;
    int placeholderWidth;
    int placeholderHeight;
};

std::vector<BadCase> BadCases()
{
    const std::vector<uint8_t> good = Encode(PatternImage(30, 37));
    std::vector<uint8_t> corrupt = good;
    // Flipping bits with a non-zero mask is sure to change each of the 16 bytes. The middle of the
    // data lies past the header, so 30 x 37 can still be read.
    for (size_t k = good.size() / 2; k < good.size() / 2 + 16; ++k) corrupt[k] ^= 0x5A;
    // Cutting 40 bytes removes the 12-byte end chunk and 28 bytes before it. The oversized images
    // exceed one limit by a single pixel and are 1 pixel in the other direction, so each side is
    // limited by itself, not the area.
    return {
        {"not a PNG", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "not a PNG", 16, 16},
        {"empty", {}, "not a PNG", 16, 16},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "truncated", 16, 16},
        {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 40), "truncated", 30, 37},
        {"corrupt pixels", corrupt, "PNG", 30, 37},
        {"too wide", Encode(RgbaImage(912, 1)), "largest accepted image is 911 x 2535", 16, 16},
        {"too tall", Encode(RgbaImage(1, 2536)), "largest accepted image is 911 x 2535", 16, 16},
    };
}

TEST(GuiPngBitmap, BadDataIsRefusedWithAClearErrorAndAPlaceholder)
{
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        // The id can be used again in the next round because the destructor withdraws it.
        OneResource res(5002, c.bytes);
        Loaded bmp(5002);
        EXPECT_FALSE(bmp.b->isLoaded());
        EXPECT_NE(bmp.b->loadError().find("bitmap 5002"), std::string::npos) << bmp.b->loadError();
        EXPECT_NE(bmp.b->loadError().find(c.errorPart), std::string::npos) << bmp.b->loadError();
        EXPECT_EQ(bmp.b->getWidth(), c.placeholderWidth);
        EXPECT_EQ(bmp.b->getHeight(), c.placeholderHeight);
        // The placeholder draws like any picture.
        RgbaImage target(20, 20, kBlackCColor);
        CDrawContext ctx(target);
        bmp.b->draw(&ctx, CRect(0, 0, 20, 20));
        // The point lies inside the smallest placeholder, 16 x 16, so one check for magenta serves
        // all cases.
        EXPECT_EQ(target.colourAt(5, 1), (CColor{255, 0, 255, 255}));
    }
}

// No test here registers this id, so the lookup itself fails before any decoding.
TEST(GuiPngBitmap, MissingResourceGivesAPlaceholder)
{
    Loaded bmp(4999);
    EXPECT_FALSE(bmp.b->isLoaded());
    EXPECT_NE(bmp.b->loadError().find("no such resource"), std::string::npos);
    EXPECT_EQ(bmp.b->getWidth(), 16);
}

TEST(GuiPngBitmap, EveryTruncationOfAValidImageIsRefusedWithoutCrashing)
{
    const std::vector<uint8_t> good = Encode(PatternImage(20, 20));
    // The lengths 0, 7, 14 and so on stay below the full size, so the whole image is not among
    // them. Length 7 ends inside the 8-byte signature, 14 inside the header chunk.
    for (size_t len = 0; len < good.size(); len += 7) {
        RgbaImage out;
        std::string error;
        EXPECT_FALSE(DecodePng(good.data(), len, out, error)) << len;
        EXPECT_FALSE(error.empty());
    }
}

// Both tables are registered at once; a width of 4 instead of 3 shows that the second one
// answered.
TEST(GuiPngBitmap, LaterTableWinsForAnIdListedTwice)
{
    OneResource first(5003, Encode(RgbaImage(3, 3)));
    OneResource second(5003, Encode(RgbaImage(4, 4)));
    Loaded bmp(5003);
    EXPECT_EQ(bmp.b->getWidth(), 4);
}

} // namespace
} // namespace qx::gui
