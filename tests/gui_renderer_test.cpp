// The software renderer: bitmap blits with source offset and alpha, nested clipping, lines and
// points, fills.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::PatternImage;
using test::RegionIs;

// Draws into small images in memory through a draw context and reads the pixels back. Bitmaps come
// from images with known pixels, so a blit can be compared with a crop of its source. The targets
// start in a known colour, which lets pixels that must stay untouched be checked as well. Clips
// and offsets are state of the context and affect the drawing calls that follow them.
struct BitmapRef {
    CBitmap* b;
    explicit BitmapRef(RgbaImage img) : b(new CBitmap(std::move(img))) {}
    ~BitmapRef() { b->forget(); }
};

TEST(GuiRenderer, BlitCopiesTheStripFrameAtTheSourceOffset)
{
    // A 3-frame vertical strip of 10 x 8 frames: frame 2 lands where asked.
    BitmapRef strip(PatternImage(10, 24));
    RgbaImage target(40, 30, kBlackCColor);
    CDrawContext ctx(target);
    // Frame 2 starts at row 2 * 8 = 16. It lands on columns 5 to 14 and rows 6 to 13, so the rows
    // checked below end at 6 and start at 14.
    strip.b->draw(&ctx, CRect::fromSize(5, 6, 10, 8), CPoint(0, 16));
    EXPECT_EQ(target.crop(5, 6, 10, 8), strip.b->image().crop(0, 16, 10, 8));
    EXPECT_TRUE(RegionIs(target, CRect(0, 0, 40, 6), kBlackCColor));
    EXPECT_TRUE(RegionIs(target, CRect(0, 14, 40, 30), kBlackCColor));
}

TEST(GuiRenderer, BlitBlendsByAlpha)
{
    RgbaImage src(2, 1);
    // The source colour is not multiplied by its alpha beforehand: red becomes 255 * 128 / 255 =
    // 128, and the blue beneath keeps 200 * 127 / 255, about 100.
    src.pixel(0, 0)[0] = 255; src.pixel(0, 0)[3] = 128;  // half red
    src.pixel(1, 0)[1] = 255; src.pixel(1, 0)[3] = 0;    // invisible green
    BitmapRef b(src);
    RgbaImage target(2, 1, CColor{0, 0, 200, 255});
    CDrawContext ctx(target);
    b.b->draw(&ctx, CRect(0, 0, 2, 1));
    EXPECT_EQ(target.colourAt(0, 0), (CColor{128, 0, 100, 255}));
    EXPECT_EQ(target.colourAt(1, 0), (CColor{0, 0, 200, 255}));
}

TEST(GuiRenderer, BlitBeyondTheSourceOrTargetIsClipped)
{
    BitmapRef b(PatternImage(8, 8));
    RgbaImage target(10, 10, kBlackCColor);
    CDrawContext ctx(target);
    // Target pixel 0 is 4 pixels into the rectangle, so it shows source pixel 2 + 4 = 6. Source
    // pixels 6 and 7 fill columns and rows 0 and 1, and the rest stays black.
    b.b->draw(&ctx, CRect(-4, -4, 20, 20), CPoint(2, 2));  // source runs out after 6 pixels
    EXPECT_EQ(target.crop(0, 0, 2, 2), b.b->image().crop(6, 6, 2, 2));
    EXPECT_TRUE(RegionIs(target, CRect(2, 0, 10, 10), kBlackCColor));
    // The drawing must leave the pixels of the first blit in place, not clear them.
    b.b->draw(&ctx, CRect(0, 0, 5, 5), CPoint(-100, 50));  // nothing of the source there
    EXPECT_EQ(target.crop(0, 0, 2, 2), b.b->image().crop(6, 6, 2, 2));
}

TEST(GuiRenderer, NestedClipsIntersectAndUnwind)
{
    RgbaImage target(20, 20, kBlackCColor);
    CDrawContext ctx(target);
    ctx.setFillColor(kWhiteCColor);
    ctx.pushClip(CRect(2, 2, 12, 12));
    // The offset moves later coordinates but not the clip already pushed.
    ctx.setOffset(CPoint(5, 5));
    ctx.pushClip(CRect(0, 0, 10, 3));  // (5,5)-(15,8) meets (2,2)-(12,12)
    // Far larger than the target, so the clip alone decides what turns white: (5,5)-(12,8).
    ctx.fillRect(CRect(-50, -50, 50, 50));
    EXPECT_TRUE(RegionIs(target, CRect(5, 5, 12, 8), kWhiteCColor));
    EXPECT_TRUE(RegionIs(target, CRect(12, 0, 20, 20), kBlackCColor));
    EXPECT_TRUE(RegionIs(target, CRect(0, 8, 20, 20), kBlackCColor));
    ctx.popClip();
    // The first clip is back and is reported relative to the offset: 2 - 5 = -3 and 12 - 5 = 7.
    EXPECT_EQ(ctx.getClipRect(), CRect(-3, -3, 7, 7));
}

TEST(GuiRenderer, LinesAndPointsAreOnePixelAndClipped)
{
    RgbaImage target(10, 10, kBlackCColor);
    CDrawContext ctx(target);
    ctx.setFrameColor(CColor{240, 0, 25, 255});
    ctx.pushClip(CRect(0, 0, 10, 6));
    ctx.moveTo(CPoint(3, 1));
    // The clip's bottom edge is exclusive, so of rows 1 to 9 only 1 to 5 are painted.
    ctx.lineTo(CPoint(3, 9));
    ctx.drawPoint(CPoint(7, 2), kWhiteCColor);
    ctx.drawPoint(CPoint(7, 8), kWhiteCColor);  // clipped
    // A point outside the image must be dropped before its address is worked out.
    ctx.drawPoint(CPoint(-1, -1), kWhiteCColor);
    EXPECT_TRUE(RegionIs(target, CRect(3, 1, 4, 6), (CColor{240, 0, 25, 255})));
    EXPECT_TRUE(RegionIs(target, CRect(3, 6, 4, 10), kBlackCColor));
    EXPECT_TRUE(RegionIs(target, CRect(3, 0, 4, 1), kBlackCColor));
    EXPECT_EQ(target.colourAt(7, 2), kWhiteCColor);
    EXPECT_EQ(target.colourAt(7, 8), kBlackCColor);
    ctx.moveTo(CPoint(0, 0));
    // The end point belongs to the line. The first line could not show this, as its end was
    // clipped away.
    ctx.lineTo(CPoint(4, 2));
    EXPECT_EQ(target.colourAt(4, 2), (CColor{240, 0, 25, 255}));
}

TEST(GuiRenderer, TranslucentTargetsComposeSourceOver)
{
    RgbaImage target(1, 1, CColor{0, 0, 0, 0});
    CDrawContext ctx(target);
    ctx.setFillColor(CColor{255, 0, 0, 128});
    ctx.fillRect(CRect(0, 0, 1, 1));
    // Over a fully transparent pixel the colour is kept whole; blending with the black beneath
    // would halve the red.
    EXPECT_EQ(target.colourAt(0, 0), (CColor{255, 0, 0, 128}));
    ctx.setFillColor(CColor{0, 0, 255, 128});
    ctx.fillRect(CRect(0, 0, 1, 1));
    const CColor c = target.colourAt(0, 0);
    // The alpha is 128 + 128 * 127 / 255, about 192. Blue makes up 128 of it and red the remaining
    // 64, so the colours are 255 * 128 / 192 = 170 and 255 * 64 / 192 = 85, give or take rounding.
    EXPECT_EQ(c.alpha, 192);
    EXPECT_NEAR(c.red, 85, 1);
    EXPECT_NEAR(c.blue, 170, 1);
}

} // namespace
} // namespace qx::gui
