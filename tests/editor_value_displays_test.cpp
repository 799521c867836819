// The value displays: the number display's texts (decimals, levels, the engine's own text) and
// drag, the plus/minus display's stepping buttons and their 750 ms pressed look, and the depth
// display's texts, accelerated drag and double-click toggle.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/value_displays.h"
#include "platform/gui/view_container.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

TEST(ValueDisplayTextTest, NumberShowsExactlyItsDecimalsOrALevelInWholeDecibels)
{
    struct Case {
        ParameterFormat_s format;
        float value;
        const char* text;
    };
    // In the type 1 rows the position in the range is divided by ten for each decimal: 0.25 of
    // 0..1000 is 250, shown with one decimal as 25.0. In the type 5 rows it is divided by five:
    // 0.5 of -400..100 is -150, shown as -30. There the bottom of the range and NaN both read
    // "-oo". The last row ends up with nine decimals, 100 / 10^9.
    const Case cases[] = {
        {{-100, 100, 2, 1}, 0.5f, "0.00"},
        {{-100, 100, 2, 1}, 1.0f, "1.00"},
        {{-100, 100, 2, 1}, 0.0f, "-1.00"},
        {{0, 1000, 1, 1}, 0.25f, "25.0"},
        {{-24, 24, 0, 1}, 0.75f, "12"},
        {{-400, 100, 0, 5}, 0.0f, "-oo"},
        {{-400, 100, 0, 5}, 1.0f, "20"},
        {{-400, 100, 0, 5}, 0.5f, "-30"},
        {{-400, 100, 0, 5}, 0.001f, "-oo"},   // less than one step: still off
        {{-400, 100, 0, 5}, NAN, "-oo"},
        {{-400, 100, 0, 5}, 0.7982f, "0"},    // -1 step: rounds to 0 dB, never "-0"
        // Decimals outside what a number can show are taken as the nearest that can.
        {{0, 100, -3, 1}, 0.5f, "50"},
        {{0, 100, 40, 1}, 1.0f, "0.000000100"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.format.minimum << ".." << k.format.maximum << " dec "
                                        << k.format.decimals << " type " << k.format.type << " at " << k.value);
        EXPECT_EQ(FormatParameterNumber(k.value, k.format), k.text);
    }
}

TEST(ValueDisplayTextTest, DepthShowsBipolarNumbersOrUnitsWithHundredths)
{
    struct Case {
        float value;
        int32_t mode;
        const char* text;
    };
    // Mode 0 shows 2 * value - 1 with four decimals. Any other mode here is the number of units at
    // full depth, and the part after the colon is hundredths of a unit, not minutes: 0.5 + 150 /
    // 9600 at mode 48 gives 2 * 150 / 9600 * 48 = 1.5 units, shown as 1:50. The sign has to
    // survive a whole part of zero, as in -0:01, while NaN reads as the centre.
    const Case cases[] = {
        {0.0f, 0, "-1.0000"},
        {1.0f, 0, "1.0000"},
        {0.5f, 0, "0.0000"},
        {0.75f, 48, "24:00"},
        {0.0f, 48, "-48:00"},
        {0.5f, 48, "0:00"},
        {1.0f, 48, "48:00"},
        {0.25f, 48, "-24:00"},
        {0.5f + 1.0f / 9600.0f, 48, "0:01"},
        {0.5f - 1.0f / 9600.0f, 48, "-0:01"},
        {0.5f + 150.0f / 9600.0f, 48, "1:50"},
        {7.0f, 48, "48:00"},   // never more than the range it shows
        {0.6f, 1, "0:20"},
        {1.0f, 2000000000, "1000000:00"},
        {NAN, 48, "0:00"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.value << " mode " << k.mode);
        EXPECT_EQ(FormatDepth(k.value, k.mode), k.text);
    }
}

// The ControlRig base is constructed before the members, so the initialisers below can already
// call Place and use the log.
struct VarDisplayTest : ::testing::Test, ControlRig {
    TestBitmap page{400, 300};
    CViewContainer* box = Place(new CViewContainer(CRect(0, 0, 400, 300)));
    CVarDisplay* display = nullptr;
    VarDisplayTest()
    {
        box->setBackground(page);
        // The display is nested in the box, whose corner is the frame's origin, so its coordinates
        // are the same in both. The offset puts it at x 151 to 191, inside the 400 pixel page.
        display = Place(new CVarDisplay(CRect(451, 28, 491, 42).offset(-300, 0), &log, 498, {-100, 100, 2, 1}, page),
                        box);
    }
};

TEST_F(VarDisplayTest, ShowsTheEnginesTextWhenItHasOneElseItsNumber)
{
    EXPECT_EQ(display->GetControlType(), kControlVarDisplay);
    EXPECT_TRUE(display->IsLabelMode());
    display->setValue(0.75f);
    EXPECT_EQ(display->ShownText(), "0.50");
    // The text is stored under the control's own tag, 498. It replaces the number as it is, with
    // its leading space kept.
    display->SetText(498, " -6.0 dB");
    EXPECT_EQ(display->ShownText(), " -6.0 dB");
}

TEST_F(VarDisplayTest, DrawsItsTextInItsColourOverThePage)
{
    display->setValue(1.0f);
    const CColor red{255, 40, 48, 255};
    EXPECT_GT(CountColour(Render(), display->getViewSize(), kBlackCColor), 0);  // black until told
    display->SetColor(red);
    const RgbaImage& screen = Render();
    EXPECT_GT(CountColour(screen, display->getViewSize(), red), 0);
    // Left of the centred text the page shows, taken from the display's own corner.
    const CRect margin = CRect::fromSize(display->getViewSize().left, display->getViewSize().top, 3, 14);
    EXPECT_TRUE(ShowsBitmap(screen, margin, *page.get(), margin.topLeft()));
}

TEST_F(VarDisplayTest, DragMovesFourThousandthsPerPixelUpwards)
{
    display->setValue(0.5f);
    // The steps below give 0.5 + 10 * 0.004 = 0.54, then 10 pixels with shift at a tenth of the
    // rate, 0.544. The last move goes 420 pixels down, which would be -1.68, so the value stops at
    // exactly 0. The sideways movement of 30 pixels must not count.
    const CPoint p(display->getViewSize().left + 5, 35);
    Press(p.x, p.y);
    Move(p.x + 30, p.y - 10);
    Move(p.x + 30, p.y - 20, kLButton | kShift);
    Move(p.x, p.y + 400);
    Release(p.x, p.y + 400);
    ASSERT_EQ(log.values.size(), 3u);
    EXPECT_NEAR(log.values[0], 0.54f, 1e-6f);
    EXPECT_NEAR(log.values[1], 0.544f, 1e-6f);
    EXPECT_EQ(log.values[2], 0.0f);
}

struct PlusMinusTest : ::testing::Test, ControlRig {
    TestBitmap page{400, 300};
    TestBitmap plus{12, 24};
    TestBitmap minus{12, 24};
    const CRect textArea{600, 401, 630, 415};
    const CRect plusArea{632, 402, 644, 414};
    const CRect minusArea{646, 402, 658, 414};
    CPlusMinusDisplay* pm = nullptr;
    PlusMinusTest()
    {
        // Kept inside the 400 x 300 frame: the page's coordinates shifted by (-300, -300).
        pm = Place(new CPlusMinusDisplay(Shift(CRect(600, 400, 660, 416)), &log, 510, Shift(textArea),
                                         Shift(plusArea), Shift(minusArea), page, CFontDesc{11, kNormalFace},
                                         CColor{255, 40, 48, 255}, plus, minus));
        // Dragging in the text area starts from this value; the button steps leave it alone.
        pm->setValue(0.5f);
    }
    static CRect Shift(CRect r) { return r.offset(-300, -300); }
};

TEST_F(PlusMinusTest, ButtonStepsOncePerPressOrMoveInsideItButNotWhileStill)
{
    // This lies inside the plus area, which is 332 to 344 by 102 to 114 after the shift. The press
    // steps at once, and the 200 ms that follow must not add an automatic repeat.
    Press(338, 108);
    Advance(100);
    Advance(100);
    EXPECT_EQ(log.Take(), (Calls{"touch 510", "begin 510", "up 510"}));
    Move(339, 108);
    Move(340, 109);
    EXPECT_EQ(log.Take(), (Calls{"up 510", "up 510"}));
    Move(320, 109);  // into the text: no step, and the same height moves nothing
    Move(320, 99);   // ten pixels up
    Release(320, 99);
    // The drag counts from the height of the move before, 109, and not from the press at 108: ten
    // pixels give 0.5 + 10 * 0.004 = 0.54. The gesture stays one begin and end pair although it
    // passed from a button into the text.
    EXPECT_EQ(log.Take(), (Calls{"value 510=0.54", "end 510"}));

    // The buttons' edges belong to them.
    Click(344, 114);
    Click(346, 102);
    Click(358, 108);
    EXPECT_EQ(log.Take(), (Calls{"touch 510", "begin 510", "up 510", "end 510", "touch 510", "begin 510", "down 510",
                                 "end 510", "touch 510", "begin 510", "down 510", "end 510"}));
}

TEST_F(PlusMinusTest, PressedButtonShowsItsLowerPictureFor750MsAfterTheLastStep)
{
    // Each button bitmap is 12 x 24 and holds two 12 x 12 pictures: the one from y 0 is the normal
    // look, the one from y 12 the pressed look.
    const CRect plusOnScreen = Shift(plusArea);
    const CRect minusOnScreen = Shift(minusArea);
    EXPECT_TRUE(ShowsBitmap(Render(), plusOnScreen, *plus.get(), CPoint(0, 0)));
    Press(338, 108);
    EXPECT_EQ(pm->GetPressedButton(), CPlusMinusDisplay::kPlusButton);
    Advance(500);
    Move(337, 108);  // a step restarts the pressed look
    Release(337, 108);
    // The step at 500 ms set the limit to 1250 ms after the press. This stops one millisecond
    // short of it, and neither the release nor the first step's own 750 ms may end the look
    // sooner.
    Advance(749);
    EXPECT_TRUE(ShowsBitmap(Render(), plusOnScreen, *plus.get(), CPoint(0, 12)));
    EXPECT_TRUE(ShowsBitmap(frame->image(), minusOnScreen, *minus.get(), CPoint(0, 0)));
    Advance(1);
    EXPECT_EQ(pm->GetPressedButton(), CPlusMinusDisplay::kNoButton);
    EXPECT_TRUE(ShowsBitmap(frame->image(), plusOnScreen, *plus.get(), CPoint(0, 0)));

    Click(350, 108);
    EXPECT_TRUE(ShowsBitmap(Render(), minusOnScreen, *minus.get(), CPoint(0, 12)));
    Advance(750);
    EXPECT_TRUE(ShowsBitmap(frame->image(), minusOnScreen, *minus.get(), CPoint(0, 0)));
}

TEST_F(PlusMinusTest, ShowsOnlyTheEnginesTextInItsTextArea)
{
    const CColor red{255, 40, 48, 255};
    EXPECT_EQ(CountColour(Render(), pm->getViewSize(), red), 0);  // no text of its own
    pm->SetText(510, "12");
    const RgbaImage& screen = Render();
    EXPECT_GT(CountColour(screen, Shift(textArea), red), 0);
    // The two leftmost columns of the text area stay free of the centred text and must show the
    // page from the same position, not from the bitmap's corner.
    EXPECT_TRUE(ShowsBitmap(screen, CRect::fromSize(300, 101, 2, 14), *page.get(), CPoint(300, 101)));
}

TEST_F(PlusMinusTest, MoveToCarriesTheAreasAlong)
{
    // The corner goes from (300, 100) to (100, 200), so each area shifts by (-200, +100): the plus
    // area's left edge 332 becomes 132 and its top 102 becomes 202. The click below proves that
    // hit testing uses the moved area too.
    pm->MoveTo(CRect(100, 200, 160, 216));
    EXPECT_EQ(pm->GetPlusArea(), CRect(132, 202, 144, 214));
    EXPECT_EQ(pm->GetMinusArea(), CRect(146, 202, 158, 214));
    EXPECT_EQ(pm->GetTextArea(), CRect(100, 201, 130, 215));
    Click(140, 208);
    EXPECT_EQ(log.Take(), (Calls{"touch 510", "begin 510", "up 510", "end 510"}));
}

struct DepthDisplayTest : ::testing::Test, ControlRig {
    TestBitmap page{400, 300};
    // 40 x 12 at y 50: the vertical centre is 56.
    CModDepthDisp* depth = Place(new CModDepthDisp(CRect(164, 50, 204, 62), &log, 890, page));
    void DragFromCentre(int dy)
    {
        clock.advance(1000);  // never a double click with the press before
        Press(180, 56);
        Move(180, 56 + dy);
        Release(180, 56 + dy);
    }
};

TEST_F(DepthDisplayTest, DragIsAbsoluteFromThePressAndAcceleratesAwayFromTheCentre)
{
    struct Case {
        int32_t mode;
        int dy;  // pixels below the centre
        float change;
    };
    // With a as the distance in pixels from the centre, the divisor is 3000 in mode 0 and 9600 in
    // mode 48, where one pixel near the centre is one displayed hundredth. Neighbouring formulas
    // agree where they meet, so the value doesn't jump: at 60 pixels 2a - 30 and 3a - 90 both give
    // 90, and at 120 pixels 8a - 510 and 16a - 1470 both give 450.
    const Case cases[] = {
        {0, -45, 0.02f},                    // (2 x 45 - 30) / 3000
        {0, 10, -10.0f / 3000.0f},
        {0, -30, 0.01f},
        {0, -70, 120.0f / 3000.0f},         // 3a - 90
        {0, -100, 240.0f / 3000.0f},        // 6a - 360
        {0, -130, 450.0f / 3000.0f},        // 9a - 720
        {48, 10, -10.0f / 9600.0f},         // below lowers
        {48, -35, 40.0f / 9600.0f},         // 2a - 30
        {48, -80, 170.0f / 9600.0f},        // 4a - 150
        {48, -100, 290.0f / 9600.0f},       // 8a - 510
        {48, 125, -530.0f / 9600.0f},       // 16a - 1470
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " dy " << k.dy);
        depth->SetDisplayMode(k.mode);
        // Starting at 0.6 leaves room on both sides, since the largest change is 530 / 9600, about
        // 0.055, and no row reaches a limit.
        depth->setValue(0.6f);
        DragFromCentre(k.dy);
        // One move reports one value; the press and the release add none.
        ASSERT_EQ(log.values.size(), 1u);
        EXPECT_NEAR(log.values[0], 0.6f + k.change, 1e-6f);
        log.values.clear();
    }
    // The same distance again gives the same value: nothing accumulates.
    depth->SetDisplayMode(0);
    depth->setValue(0.6f);
    clock.advance(1000);
    Press(180, 56);
    Move(180, 11);
    Move(180, 30);
    Move(180, 11);
    Release(180, 11);
    ASSERT_EQ(log.values.size(), 3u);
    EXPECT_EQ(log.values[0], log.values[2]);
}

TEST_F(DepthDisplayTest, DoubleClickTogglesBetweenZeroDepthAndTheSavedDepth)
{
    // The first wait keeps the pair apart from earlier clicks, and 100 ms between the two clicks
    // is short enough to count as a double click.
    auto doubleClick = [this] {
        clock.advance(1000);
        Click(180, 56);
        clock.advance(100);
        Click(180, 56);
    };
    depth->setValue(0.8f);
    doubleClick();
    // Zero depth is the middle of the range, 0.5. The list has a single entry, so the first click
    // of the pair reports no value.
    EXPECT_EQ(log.values, std::vector<float>{0.5f});
    depth->setValue(0.5f);  // the engine's echo keeps the saved depth
    doubleClick();
    depth->setValue(0.8f);
    EXPECT_EQ(log.values, (std::vector<float>{0.5f, 0.8f}));

    // A drag between the two forgets the saved depth: the second double click centres again.
    log.values.clear();
    doubleClick();
    depth->setValue(0.5f);
    // Six pixels up in mode 0 give 0.5 + 6 / 3000 = 0.502, which is the value the next line hands
    // back as the engine's echo.
    DragFromCentre(-6);
    depth->setValue(0.502f);
    doubleClick();
    ASSERT_EQ(log.values.size(), 3u);
    EXPECT_EQ(log.values[2], 0.5f);

    // So does another value from the engine.
    depth->setValue(0.3f);
    // -1 lies outside the 0 to 1 range of values and means that no depth is saved. The double
    // click before had saved one, and 0.3 is not the echo of its 0.5.
    EXPECT_EQ(depth->GetSavedValue(), -1.0f);
}

TEST_F(DepthDisplayTest, DrawsItsDepthTextOverThePage)
{
    const CColor white{255, 255, 255, 255};
    depth->SetColor(white);
    depth->SetDisplayMode(48);
    depth->setValue(0.75f);
    EXPECT_EQ(depth->ShownText(), "24:00");
    EXPECT_GT(CountColour(Render(), depth->getViewSize(), white), 0);
}

} // namespace
} // namespace qx::editor_test
