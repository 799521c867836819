// The film-strip knob (frames, strip layouts, linear and circular drags, endless knobs) and the
// slider (drag, handle position), through the kit's Null backend.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/knob_slider.h"
#include "platform/gui/view_container.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

// Places knobs and sliders in the rig's frame, drives them with setValue or with presses, moves
// and releases, and checks the values that reach the rig's log or the pixels that Render returns.
// The frame and the log last for a whole test, so a loop over cases takes its control out of the
// frame, and a loop over drags also empties the log, before the next case starts.
struct KnobTest : ::testing::Test, ControlRig {
    CMIKnob* MakeKnob(CBitmap* strip, int32_t frames, float range = 270.0f, float start = -15.0f,
                      bool singleColumn = true, CRect r = CRect(100, 100, 140, 140), CBitmap* page = nullptr,
                      CViewContainer* parent = nullptr)
    {
        return Place(new CMIKnob(r, &log, 457, page, strip, frames, range, start, singleColumn), parent);
    }
};

TEST_F(KnobTest, ShowsTheStripFrameOfItsValueAndNeverOneOutsideTheStrip)
{
    struct Case {
        int32_t frames;
        bool singleColumn;
        float value;
        int32_t frame;
        CPoint source;  // in control sizes (20 x 10)
    };
    // The frame is value * (frames - 1): 0.5 gives 13 of 27 frames and 32 of 65, and 9/11 gives 9
    // of 12. Values above 1 end at the last frame, negative ones and NaN at frame 0.
    const Case cases[] = {
        {1, true, 0.7f, 0, {0, 0}},
        {27, true, 0.5f, 13, {0, 13}},
        {27, true, 1.0f, 26, {0, 26}},
        {27, true, 2.0f / 26.0f, 2, {0, 2}},
        {65, true, 0.5f, 32, {0, 32}},
        // Twelve frames in columns of three: column = frame / 3, row = frame mod 3.
        {12, false, 0.0f, 0, {0, 0}},
        {12, false, 2.0f / 11.0f, 2, {0, 2}},
        {12, false, 9.0f / 11.0f, 9, {3, 0}},
        {12, false, 1.0f, 11, {3, 2}},
        // Values the engine should never send still pick a picture of the strip.
        {27, true, 1.5f, 26, {0, 26}},
        {27, true, -0.5f, 0, {0, 0}},
        {27, true, NAN, 0, {0, 0}},
    };
    const CRect where(100, 100, 120, 110);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.frames << " frames, value " << k.value);
        // A strip of several columns has a fifth of the frames as rows, rounded up: 12 frames give
        // (12 + 4) / 5 = 3 rows and (12 + 2) / 3 = 4 columns, an 80 x 30 bitmap in which frame 11
        // lies at (60, 20).
        const int rows = k.singleColumn ? k.frames : (k.frames + 4) / 5;
        const int columns = k.singleColumn ? 1 : (k.frames + rows - 1) / rows;
        TestBitmap strip(20 * columns, 10 * rows);
        CMIKnob* knob = MakeKnob(strip, k.frames, 270.0f, -15.0f, k.singleColumn, where);
        knob->setValue(k.value);
        EXPECT_EQ(knob->GetShownFrame(), k.frame);
        EXPECT_TRUE(ShowsBitmap(Render(), where, *strip.get(), CPoint(k.source.x * 20, k.source.y * 10)));
        frame->removeView(knob);
    }
}

TEST_F(KnobTest, RepaintsThePageUnderItFromItsOwnCornerButNothingWithoutAStrip)
{
    TestBitmap page(400, 300);
    TestBitmap clearStrip(40, 40 * 27, 0);  // fully transparent: only the page shows
    auto* box = Place(new CViewContainer(CRect(0, 0, 400, 300)));
    box->setBackground(page);
    const CRect at(100, 100, 140, 140);
    // Box and knob get the same page, and the box starts at (0, 0). The knob blends in if it
    // copies the page from (100, 100), its own position; copying from the page's corner would show
    // a shifted patch.
    MakeKnob(clearStrip, 27, 270.0f, -15.0f, true, at, page, box);
    EXPECT_TRUE(ShowsBitmap(Render(), at, *page.get(), at.topLeft()));

    // Without a strip the knob draws not even its page: what lies below it shows.
    TestBitmap otherPage(400, 300, 255);
    CMIKnob* bare = MakeKnob(nullptr, 27, 270.0f, -15.0f, true, CRect(200, 100, 240, 140), otherPage);
    bare->setValue(0.3f);
    EXPECT_TRUE(ShowsBitmap(Render(), bare->getViewSize(), *page.get(), CPoint(200, 100)));
}

TEST_F(KnobTest, LinearDragMovesHalfTheRangePerSensitivityWrappingOnlyWhenEndless)
{
    struct Case {
        float range;
        float start;
        int dy;  // pixels upwards
        uint32_t buttons;
        float expected;
    };
    // The default setting sweeps the range in 240 pixels, so 60 pixels add 0.25, and with shift a
    // tenth of that. From 0.9 the sum is 1.15: a 270-degree knob stops at 1, an endless one drops
    // the whole turn and gives 0.15. Downwards, 0.1 - 0.25 = -0.15 becomes 0.85.
    const Case cases[] = {
        {270.0f, 0.5f, 60, kLButton, 0.75f},
        {270.0f, 0.5f, 60, kLButton | kShift, 0.525f},
        {270.0f, 0.5f, -240, kLButton, 0.0f},
        {270.0f, 0.9f, 60, kLButton, 1.0f},
        {360.0f, 0.9f, 60, kLButton, 0.15f},
        {360.0f, 0.75f, 60, kLButton, 1.0f},   // exactly 1 stays 1
        {360.0f, 0.1f, -60, kLButton, 0.85f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "range " << k.range << " from " << k.start << " dy " << k.dy);
        TestBitmap strip(40, 40 * 65);
        CMIKnob* knob = MakeKnob(strip, 65, k.range);
        EXPECT_EQ(knob->IsEndless(), k.range >= 360.0f);
        knob->SetCircularMode(false);
        knob->setValue(k.start);
        Press(120, 130, k.buttons);
        // Screen y grows downwards, so an upward drag ends at 130 - dy. The end may lie far
        // outside the knob, as at y = 370 for -240, and the drag still counts.
        Move(120, 130 - k.dy, k.buttons);
        Release(120, 130 - k.dy, k.buttons);
        ASSERT_FALSE(log.values.empty());
        EXPECT_NEAR(log.values.back(), k.expected, 1e-5f);
        log.values.clear();
        frame->removeView(knob);
    }
}

TEST_F(KnobTest, SensitivitySetsThePixelsOfAFullSweep)
{
    TestBitmap strip(40, 40 * 65);
    CMIKnob* knob = MakeKnob(strip, 65);
    knob->SetCircularMode(false);
    knob->SetSensitivity(40.0f);  // a full sweep in 80 pixels
    knob->setValue(0.0f);
    // The moves end 40 and 80 pixels above the press, which gives 40 / 80 = 0.5 and 80 / 80 = 1.
    // The list is compared whole, so the release may not report a value of its own.
    Press(120, 139);
    Move(120, 99);
    Move(120, 59);
    Release(120, 59);
    EXPECT_EQ(log.values, (std::vector<float>{0.5f, 1.0f}));

    // The factor is held between 0.01 and 2 and applies to the current sensitivity: 40 * 0.01 =
    // 0.4, then 0.4 * 2 = 0.8. Scaling from the first 40 again would give 80.
    knob->ScaleSensitivity(0.001f);  // at most a hundredth
    EXPECT_FLOAT_EQ(knob->GetSensitivity(), 0.4f);
    knob->ScaleSensitivity(5.0f);  // at most double
    EXPECT_FLOAT_EQ(knob->GetSensitivity(), 0.8f);
}

TEST_F(KnobTest, CircularDragFollowsTheAngleAndRefusesAJumpAcrossTheGap)
{
    // The knob's centre pixel is (120, 120); the range runs 135 degrees either side of the top.
    struct Case {
        float range;
        float start;
        float shown;
        CPoint to;
        float expected;  // < 0: nothing reported
    };
    // Angles run clockwise from the start of the range. Nine o'clock is 135 - 90 = 45 degrees into
    // it, 45 / 270 = 1/6; three o'clock is 225 / 270 = 5/6. The point (135, 138) lies about 140
    // degrees clockwise from the top, 5 past the end, so it means 1 when the knob shows 0.9 but is
    // refused from 0.05, where it would be a leap over nearly the whole range.
    const Case cases[] = {
        {270.0f, -15.0f, 0.3f, {120, 120}, -1.0f},          // on the centre: unchanged
        {270.0f, -15.0f, 0.45f, {120, 100}, 0.5f},          // top
        {270.0f, -15.0f, 0.2f, {100, 120}, 1.0f / 6.0f},    // nine o'clock
        {270.0f, -15.0f, 0.8f, {140, 120}, 5.0f / 6.0f},    // three o'clock
        {270.0f, -15.0f, 0.05f, {135, 138}, -1.0f},         // across the bottom gap: refused
        {270.0f, -15.0f, 0.95f, {105, 138}, -1.0f},
        {270.0f, -15.0f, 0.9f, {135, 138}, 1.0f},           // past the end: clamped
        {360.0f, 0.0f, 0.05f, {100, 120}, 1.0f / 6.0f},     // endless: no guard
        {0.0f, -15.0f, 0.5f, {121, 100}, 1.0f},             // no range: one side or the other
        {0.0f, -15.0f, 0.5f, {119, 140}, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "range " << k.range << " shown " << k.shown << " to " << k.to.x << ","
                                        << k.to.y);
        TestBitmap strip(40, 40 * 65);
        CMIKnob* knob = MakeKnob(strip, 65, k.range, k.start);
        knob->setValue(k.shown);
        Press(120, 120);  // on the centre: the press keeps the value
        EXPECT_TRUE(log.values.empty());
        Move(k.to.x, k.to.y);
        Release(k.to.x, k.to.y);
        if (k.expected < 0.0f) {
            EXPECT_TRUE(log.values.empty());
        } else {
            // Exactly one report means that the release adds no value after the move.
            ASSERT_EQ(log.values.size(), 1u);
            EXPECT_NEAR(log.values[0], k.expected, 2e-3f);
        }
        log.values.clear();
        frame->removeView(knob);
    }
}

TEST_F(KnobTest, KnobModeFollowsTheEditorUnlessLocked)
{
    TestBitmap strip(40, 40 * 65);
    CMIKnob* knob = MakeKnob(strip, 65);
    knob->setValue(0.5f);
    knob->SetCircularMode(false);
    Press(120, 120);
    // 24 of 240 pixels add 0.1. The point lies straight above the centre, where a circular drag
    // would read 0.5, the value already set, so 0.6 shows that the drag was linear.
    Move(120, 96);  // linear: 24 pixels up
    Release(120, 96);
    EXPECT_NEAR(log.values.back(), 0.6f, 1e-6f);
    // The lock has to come before the mode change: it holds the mode the knob has at that moment,
    // here linear.
    knob->LockKnobMode(true);
    knob->SetCircularMode(true);
    EXPECT_FALSE(knob->IsCircular());
}

struct SliderTest : ::testing::Test, ControlRig {
    TestBitmap handle{8, 6};
    TestBitmap page{400, 300};
};

TEST_F(SliderTest, DragMovesSixThousandthsPerPixelAlongItsTravel)
{
    struct Case {
        CRect size;
        CPoint move;  // from the press at the rectangle's corner + (2, 2)
        uint32_t buttons;
        float expected;
    };
    // 10 pixels change the value by 10 * 0.006 = 0.06, and with shift by a tenth of that. A move
    // of -200 asks for -1.2 and ends at 0. The longer side of the rectangle decides which axis
    // counts.
    const Case cases[] = {
        {CRect(70, 62, 148, 72), {10, 0}, kLButton, 0.56f},             // horizontal: right raises
        {CRect(70, 62, 148, 72), {10, 0}, kLButton | kShift, 0.506f},
        {CRect(70, 62, 148, 72), {0, -10}, kLButton, -1.0f},            // vertical moves do nothing
        {CRect(70, 62, 148, 72), {-200, 0}, kLButton, 0.0f},
        {CRect(20, 20, 30, 120), {0, -10}, kLButton, 0.56f},            // vertical: up raises
        {CRect(20, 20, 30, 120), {0, 100}, kLButton, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size.width() << "x" << k.size.height() << " by " << k.move.x << ","
                                        << k.move.y);
        CSliderJx* s = Place(new CSliderJx(k.size, k.size, &log, 44, handle, page));
        EXPECT_EQ(s->IsHorizontal(), k.size.width() > k.size.height());
        s->setValue(0.5f);
        // At 0.5 the handle is near the middle of the track, so this press lands beside it. The
        // expected 0.56 needs a relative drag: a slider that jumped to the pointer would report a
        // value near one end.
        const CPoint p(k.size.left + 2, k.size.top + 2);
        Press(p.x, p.y, k.buttons);
        Move(p.x + k.move.x, p.y + k.move.y, k.buttons);
        Release(p.x + k.move.x, p.y + k.move.y, k.buttons);
        if (k.expected < 0.0f) EXPECT_TRUE(log.values.empty());
        else EXPECT_NEAR(log.values.back(), k.expected, 1e-5f);
        log.values.clear();
        frame->removeView(s);
    }
}

TEST_F(SliderTest, HandleSitsAtItsValueOverThePageAndStaysInsideForAnyValue)
{
    struct Case {
        CRect size;
        float value;
        CRect handleAt;
    };
    // Horizontally the handle's corner has 78 - 8 = 70 pixels to travel, so 0.5 puts it at 70 + 35
    // = 105. Vertically it has 100 - 6 = 94, counted from the bottom: 0 is at 20 + 94 = 114 and
    // 0.5 at 67.
    const Case cases[] = {
        {CRect(70, 62, 148, 72), 0.0f, CRect::fromSize(70, 62, 8, 6)},
        {CRect(70, 62, 148, 72), 0.5f, CRect::fromSize(105, 62, 8, 6)},
        {CRect(70, 62, 148, 72), 1.0f, CRect::fromSize(140, 62, 8, 6)},
        {CRect(70, 62, 148, 72), 1.7f, CRect::fromSize(140, 62, 8, 6)},
        {CRect(20, 20, 28, 120), 0.0f, CRect::fromSize(20, 114, 8, 6)},
        {CRect(20, 20, 28, 120), 0.5f, CRect::fromSize(20, 67, 8, 6)},
        {CRect(20, 20, 28, 120), -3.0f, CRect::fromSize(20, 114, 8, 6)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size.width() << "x" << k.size.height() << " at " << k.value);
        const CRect area(k.size.left - 4, k.size.top - 4, k.size.right + 4, k.size.bottom + 4);
        CSliderJx* s = Place(new CSliderJx(area, k.size, &log, 44, handle, page));
        s->setValue(k.value);
        EXPECT_EQ(s->HandleRect(), k.handleAt);
        const RgbaImage& screen = Render();
        EXPECT_TRUE(ShowsBitmap(screen, k.handleAt, *handle.get(), CPoint(0, 0)));
        // Beside the handle, the page shows from the background area's corner.
        const CRect beside = k.handleAt.left > k.size.left ? CRect::fromSize(k.size.left, k.size.top, 1, 1)
                                                           : CRect::fromSize(k.size.right - 1, k.size.top, 1, 1);
        // A vertical handle fills the track's width, so there the tested pixel is the top right
        // one. It is free because no vertical case has the handle at the top; one with value 1
        // would need another pixel.
        EXPECT_TRUE(ShowsBitmap(screen, beside, *page.get(), beside.topLeft()));
        frame->removeView(s);
    }
}

TEST_F(SliderTest, SliderWithoutBothBitmapsDrawsNothing)
{
    // Each slider lacks a different bitmap and has its own part of the frame, so the two can be
    // checked apart.
    CSliderJx* noPage = Place(new CSliderJx(CRect(0, 0, 80, 10), CRect(0, 0, 80, 10), &log, 44, handle, nullptr));
    CSliderJx* noHandle = Place(new CSliderJx(CRect(0, 20, 80, 30), CRect(0, 20, 80, 30), &log, 44, nullptr, page));
    noPage->setValue(0.5f);
    noHandle->setValue(0.5f);
    const RgbaImage& screen = Render();
    EXPECT_TRUE(test::RegionIs(screen, noPage->getViewSize(), kBlackCColor));
    EXPECT_TRUE(test::RegionIs(screen, noHandle->getViewSize(), kBlackCColor));
}

} // namespace
} // namespace qx::editor_test
