// Text from the embedded glyph atlas: every size the editor uses, alignment, clipping, Latin-1 and
// Latin Extended-A coverage, replacement glyphs for ill-formed UTF-8 and uncovered characters, and
// exact golden renders (the atlas is made once on the build machine, so every build draws alike).
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/draw_context.h"
#include "platform/gui/font.h"
#include "platform/gui/text_edit.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::RegionIs;
using test::TestFrame;

// Bounding box of the pixels that differ from black.
CRect InkBox(const RgbaImage& img)
{
    CRect box(img.width(), img.height(), 0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!(img.colourAt(x, y) == kBlackCColor)) {
                box.left = std::min(box.left, x); box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1); box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

RgbaImage Render(const std::string& text, const CRect& rect, CHoriTxtAlign align, int size = 11,
                 int width = 80, int height = 20)
{
    RgbaImage img(width, height, kBlackCColor);
    CDrawContext ctx(img);
    ctx.setFont(CFontDesc{size});
    ctx.setFontColor(kWhiteCColor);
    ctx.drawString(text, rect, false, align);
    return img;
}

uint32_t Fnv(const RgbaImage& img)
{
    uint32_t h = 2166136261u;
    for (size_t k = 0; k < img.byteSize(); ++k) h = (h ^ img.data()[k]) * 16777619u;
    return h;
}

TEST(GuiText, EverySizeTheEditorUsesHasItsOwnAtlas)
{
    for (int size : {9, 10, 11, 12, 14, 18}) {
        const GlyphAtlas* a = AtlasForSize(size);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->pixelSize, size);
        EXPECT_GT(a->capHeight, size / 2);
        EXPECT_LE(a->capHeight, size);
    }
    EXPECT_EQ(AtlasForSize(13)->pixelSize, 12);
    EXPECT_GT(MeasureText("Cutoff", CFontDesc{18}), MeasureText("Cutoff", CFontDesc{9}));
}

TEST(GuiText, AlignsLeftCentreAndRightInsideTheRectangle)
{
    const CRect r(10, 2, 70, 16);
    const CRect left = InkBox(Render("Saw", r, kLeftText));
    const CRect centre = InkBox(Render("Saw", r, kCenterText));
    const CRect right = InkBox(Render("Saw", r, kRightText));
    EXPECT_LE(std::abs(left.left - 10), 1);
    EXPECT_LE(std::abs(right.right - 70), 1);
    EXPECT_LE(std::abs((centre.left + centre.right) - (10 + 70)), 2);
    // Capitals centred vertically.
    EXPECT_LE(std::abs((centre.top + centre.bottom) - (2 + 16)), 2);
}

TEST(GuiText, NothingIsDrawnOutsideTheRectangle)
{
    const RgbaImage img = Render("A very long parameter text", CRect(20, 5, 50, 15), kCenterText);
    EXPECT_TRUE(RegionIs(img, CRect(0, 0, 20, 20), kBlackCColor));
    EXPECT_TRUE(RegionIs(img, CRect(50, 0, 80, 20), kBlackCColor));
    EXPECT_TRUE(RegionIs(img, CRect(0, 15, 80, 20), kBlackCColor));
    EXPECT_FALSE(RegionIs(img, CRect(20, 5, 50, 15), kBlackCColor));
}

TEST(GuiText, LatinOneAndExtendedAHaveTheirOwnGlyphs)
{
    const RgbaImage replacement = Render("\xE4\xB8\xAD", CRect(0, 0, 80, 20), kLeftText);  // U+4E2D
    for (const char* text : {"\xC3\xA9", "\xC3\x9F", "\xC5\x91", "\xC5\xBE", "\xC4\x8C"}) {  // é ß ő ž Č
        EXPECT_NE(Render(text, CRect(0, 0, 80, 20), kLeftText), replacement) << text;
    }
}

TEST(GuiText, IllFormedUtf8DrawsReplacementGlyphs)
{
    const CRect r(0, 0, 80, 20);
    const RgbaImage one = Render("\xEF\xBF\xBD", r, kLeftText);  // U+FFFD itself
    EXPECT_FALSE(RegionIs(one, r, kBlackCColor));
    for (const char* bad : {"\xFF", "\x80", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_EQ(Render(bad, r, kLeftText), one) << "bytes of " << std::string(bad).size();
    }
    EXPECT_EQ(Render("\xC0\xAF", r, kLeftText), Render("\xEF\xBF\xBD\xEF\xBF\xBD", r, kLeftText));
    // A broken sequence does not swallow the character after it.
    EXPECT_EQ(Render("\xC3" "A", r, kLeftText), Render("\xEF\xBF\xBD" "A", r, kLeftText));
    EXPECT_EQ(MeasureText("\xC3" "A", CFontDesc{11}), MeasureText("\xEF\xBF\xBD" "A", CFontDesc{11}));
}

// An underscore lies wholly under the baseline; in a well only as tall as the font (a program
// name's field) it would fall past the rectangle's bottom and vanish, leaving what reads as a blank.
TEST(GuiText, UnderscoreShowsInAWellAsTallAsItsFont)
{
    struct Case {
        int size;
        int height;
    };
    for (const Case c : {Case{12, 14}, Case{9, 10}, Case{11, 12}, Case{14, 16}, Case{12, 20}}) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " in " << c.height);
        const CRect r(2, 3, 78, 3 + c.height);
        // None of the letters reach under the baseline: the underscore is the lowest ink.
        EXPECT_GT(InkBox(Render("Pre_set", r, kLeftText, c.size, 80, 30)).bottom,
                  InkBox(Render("Pre set", r, kLeftText, c.size, 80, 30)).bottom);
    }
}

RgbaImage RenderInWell(const std::string& text, const CRect& well, CHoriTxtAlign align, int size = 11)
{
    RgbaImage img(100, 30, kBlackCColor);
    CDrawContext ctx(img);
    ctx.setFont(CFontDesc{size});
    ctx.setFontColor(kWhiteCColor);
    ctx.drawStringInWell(text, well, align);
    return img;
}

// A text in a well keeps off its one-pixel edge with a pixel of the ground beside it left and right,
// whatever its alignment and length (a line too wide shows its start); capitals and descenders fit
// a well two rows taller than they are, and an underscore shows; a line too wide for its size is
// drawn at the largest smaller size it fits, never below 9.
TEST(GuiText, TextInAWellKeepsClearOfItsEdge)
{
    struct Case {
        const char* text;
        CHoriTxtAlign align;
        int size;
        CRect well;
        int left;   // where the ink starts; -1: anywhere inside
        int right;  // where it ends; -1: anywhere inside
    };
    const Case cases[] = {
        {"Saw", kLeftText, 11, CRect(10, 2, 70, 14), 12, -1},
        {"Saw", kRightText, 11, CRect(10, 2, 70, 14), -1, 68},
        {"_under", kLeftText, 11, CRect(10, 2, 70, 14), 12, -1},
        {"Saw", kCenterText, 11, CRect(10, 2, 70, 14), -1, -1},
        {"A very long parameter text", kCenterText, 11, CRect(20, 5, 50, 17), 22, 48},
        {"A very long parameter text", kRightText, 12, CRect(20, 5, 50, 19), 22, 48},
        {"my_tun_file_7.tun", kLeftText, 11, CRect(2, 3, 98, 15), 4, -1},
        {"Quendrix 3.2.1", kCenterText, 12, CRect(2, 3, 98, 17), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" at " << c.size);
        const CRect ink = InkBox(RenderInWell(c.text, c.well, c.align, c.size));
        EXPECT_GE(ink.left, c.well.left + 2);
        EXPECT_LE(ink.right, c.well.right - 2);
        EXPECT_GE(ink.top, c.well.top + 1);
        EXPECT_LE(ink.bottom, c.well.bottom - 1);
        if (c.left >= 0) {
            EXPECT_EQ(ink.left, c.left);
        }
        if (c.right >= 0) {
            EXPECT_EQ(ink.right, c.right);
        }
    }
    // Capitals, descender and underscore whole in a well of twelve rows at 11 pixels, as drawn free.
    const CRect free = InkBox(Render("Ay_g", CRect(10, 2, 70, 20), kLeftText));
    const CRect inWell = InkBox(RenderInWell("Ay_g", CRect(10, 2, 70, 14), kLeftText));
    EXPECT_EQ(inWell.width(), free.width());
    EXPECT_EQ(inWell.height(), free.height());
    // In a well of nine rows inside its edge the descender is cut but the underscore still shows,
    // in the last row.
    const CRect low = CRect(10, 2, 70, 13);
    EXPECT_EQ(InkBox(RenderInWell("A_", low, kLeftText)).bottom, low.bottom - 1);
    EXPECT_EQ(InkBox(RenderInWell(" ", low, kLeftText)), CRect(100, 30, 0, 0));
    // "1/16T" is 28 pixels wide at 11 and 24 at 9: in a well of 29 (25 for the text) it is drawn
    // smaller; "1/16" fits at its own size.
    const CRect narrow(10, 2, 39, 16);
    const InkSpan fits = MeasureInk("1/16", CFontDesc{11});
    EXPECT_EQ(InkBox(RenderInWell("1/16", narrow, kCenterText)).width(), fits.right - fits.left);
    const CRect shrunk = InkBox(RenderInWell("1/16T", narrow, kCenterText));
    EXPECT_LE(shrunk.width(), narrow.width() - 4);
    EXPECT_GE(shrunk.left, narrow.left + 2);
    const InkSpan smallest = MeasureInk("1/16T", CFontDesc{9});
    EXPECT_GE(shrunk.width(), smallest.right - smallest.left);
    // Nothing fits a well of ten: the smallest size, clipped, its start shown.
    const CRect tiny = InkBox(RenderInWell("1/16T", CRect(10, 2, 20, 16), kLeftText));
    EXPECT_EQ(tiny.left, 12);
    EXPECT_LE(tiny.right, 18);
}

TEST(GuiText, ReadOnlyTextFieldDrawsItsTextOverItsBackground)
{
    TestFrame f(140, 20);
    auto* field = Add(f.frame, new CTextEdit(CRect(10, 3, 130, 17), nullptr, 945, "Quendrix 3.2.1"));
    field->setFont(CFontDesc{12});
    field->setFontColor(kGreyCColor);
    field->setBackColor(CColor{20, 30, 40, 255});
    field->setMouseEnabled(false);
    f->redrawAll();
    const RgbaImage& img = f->image();
    EXPECT_EQ(img.colourAt(11, 4), (CColor{20, 30, 40, 255}));
    EXPECT_TRUE(RegionIs(img, CRect(0, 0, 10, 20), kBlackCColor));
    bool grey = false;
    for (int y = 3; y < 17; ++y)
        for (int x = 10; x < 130; ++x) grey = grey || img.colourAt(x, y) == kGreyCColor;
    EXPECT_TRUE(grey);
    // Golden: the same pixels on every build.
    EXPECT_EQ(Fnv(img), 4287953572u);
    field->setText("Quendrix 3.2.2");
    f->idle();
    ASSERT_EQ(f->lastPainted().size(), 1u);
    EXPECT_EQ(f->lastPainted()[0], CRect(10, 3, 130, 17));
}

TEST(GuiText, GoldenRendersAtEverySize)
{
    std::vector<uint32_t> hashes;
    for (int size : {9, 10, 11, 12, 14, 18})
        hashes.push_back(Fnv(Render("Cutoff 440 Hz -oo \xC3\xA9", CRect(0, 0, 160, 24), kCenterText, size, 160, 24)));
    EXPECT_EQ(hashes, (std::vector<uint32_t>{2490870782u, 4022157220u, 1668423828u, 107352793u, 3100095257u, 4021524103u}));
}

} // namespace
} // namespace qx::gui
