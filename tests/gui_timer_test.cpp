// Control timers on the fake clock: exact periods, interval changes, stop, deletion inside a tick.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/timer.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::FakeGuiClock;
using test::RecordingControl;
using test::TestFrame;

// Steps the clock 1 ms at a time, pumping idle as a host's idle would (often).
void RunIdle(FakeGuiClock& clock, CFrame* frame, uint32_t ms)
{
    // The clock moves before each idle, so a timer due at a given millisecond is pumped at exactly
    // that millisecond and the recorded tick times carry no lateness. One large advance would give
    // a single late tick instead.
    for (uint32_t k = 0; k < ms; ++k) {
        clock.advance(1);
        frame->idle();
    }
}

std::vector<uint32_t> Relative(const std::vector<uint32_t>& times, uint32_t start)
{
    std::vector<uint32_t> out;
    for (uint32_t t : times) out.push_back(t - start);
    return out;
}

// Member order matters: c is added to the frame that f has already built, and start is read from
// the constructed clock before any test body moves it.
struct TimerFixture : ::testing::Test {
    FakeGuiClock clock;
    TestFrame f{20, 20};
    RecordingControl* c = Add(f.frame, new RecordingControl(CRect(0, 0, 10, 10)));
    uint32_t start = clock.milliseconds();
};

TEST_F(TimerFixture, RepeatsEvery200Milliseconds)
{
    CVSTGUITimer timer(c, 200);
    timer.start();
    // Pumping 199 ms and then 1 ms pins the boundary: a tick that came early would already show in
    // the first count.
    RunIdle(clock, f.frame, 199);
    EXPECT_EQ(c->ticks, 0);
    RunIdle(clock, f.frame, 1);
    EXPECT_EQ(c->ticks, 1);
    RunIdle(clock, f.frame, 600);
    EXPECT_EQ(Relative(c->tickTimes, start), (std::vector<uint32_t>{200, 400, 600, 800}));
}

TEST_F(TimerFixture, FlashesAt750Milliseconds)
{
    CVSTGUITimer timer(c, 750);
    timer.start();
    RunIdle(clock, f.frame, 1500);
    EXPECT_EQ(Relative(c->tickTimes, start), (std::vector<uint32_t>{750, 1500}));
}

TEST_F(TimerFixture, ShrinkingIntervalFrom600To200TimesEachTickFromTheLast)
{
    // The auto-repeat pattern: first tick after 600 ms, then 40 ms shorter each time, down to 200.
    struct Repeater : RecordingControl {
        using RecordingControl::RecordingControl;
        // Set after construction, because the timer's constructor needs the control first. It must
        // be set before the first tick, as notify dereferences it.
        CVSTGUITimer* timer = nullptr;
        void notify(CView* sender, const char* message) override
        {
            RecordingControl::notify(sender, message);
            // The test against 240 keeps the result from falling below 200: 280 gives 240, 240
            // gives 200, and 200 stays 200.
            const uint32_t next = timer->getFireTime() > 240 ? timer->getFireTime() - 40 : 200;
            timer->setFireTime(next);
        }
    };
    auto* r = Add(f.frame, new Repeater(CRect(0, 0, 5, 5)));
    CVSTGUITimer timer(r, 600);
    r->timer = &timer;
    timer.start();
    // The thirteen expected gaps add up to 4800 ms, so 6000 ms leaves room for them all.
    RunIdle(clock, f.frame, 6000);
    std::vector<uint32_t> gaps;
    uint32_t prev = start;
    for (uint32_t t : r->tickTimes) {
        gaps.push_back(t - prev);
        prev = t;
    }
    ASSERT_GE(gaps.size(), 13u);
    const std::vector<uint32_t> expected{600, 560, 520, 480, 440, 400, 360, 320, 280, 240, 200, 200, 200};
    EXPECT_EQ(std::vector<uint32_t>(gaps.begin(), gaps.begin() + 13), expected);
}

TEST_F(TimerFixture, StoppedTimerIsSilentAndRestartCountsFromTheStart)
{
    CVSTGUITimer timer(c, 200);
    timer.start();
    // Stopping at 150 ms leaves 50 ms of the period unused. The restart comes at 650 ms and must
    // wait a full 200 ms, hence 850 and not 700.
    RunIdle(clock, f.frame, 150);
    timer.stop();
    RunIdle(clock, f.frame, 500);
    EXPECT_EQ(c->ticks, 0);
    timer.start();
    RunIdle(clock, f.frame, 200);
    EXPECT_EQ(Relative(c->tickTimes, start), (std::vector<uint32_t>{850}));
}

TEST_F(TimerFixture, LatePumpFiresOnceAndStartsAgainFromThen)
{
    CVSTGUITimer timer(c, 200);
    timer.start();
    // Five periods pass before a single idle. The missed ticks are not made up, and the next one
    // is due 200 ms after the late one, at 1200.
    clock.advance(1000);
    f->idle();
    EXPECT_EQ(c->ticks, 1);
    RunIdle(clock, f.frame, 200);
    EXPECT_EQ(Relative(c->tickTimes, start), (std::vector<uint32_t>{1000, 1200}));
}

TEST_F(TimerFixture, TimerDeletedByAnotherTimersTickDoesNotFire)
{
    struct Killer : RecordingControl {
        using RecordingControl::RecordingControl;
        // Points at the owning pointer rather than the timer, so reset both deletes the timer and
        // leaves the null that the test checks.
        std::unique_ptr<CVSTGUITimer>* victim = nullptr;
        void notify(CView* sender, const char* message) override
        {
            RecordingControl::notify(sender, message);
            victim->reset();
        }
    };
    auto* k = Add(f.frame, new Killer(CRect(0, 0, 5, 5)));
    auto victim = std::make_unique<CVSTGUITimer>(c, 100);
    k->victim = &victim;
    CVSTGUITimer killer(k, 100);
    // Both timers fall due on the same millisecond, so the deletion happens during the very idle
    // in which the victim is due too.
    killer.start();
    victim->start();
    RunIdle(clock, f.frame, 100);
    EXPECT_EQ(k->ticks, 1);
    EXPECT_EQ(victim, nullptr);
}

TEST_F(TimerFixture, ClockWrapAroundKeepsThePeriod)
{
    // Starts 256 ms before the 32-bit counter wraps: the first tick falls before zero, the second
    // 144 ms after it. Only the count is checked, since start was read from the fixture's other
    // clock.
    FakeGuiClock wrapping(0xFFFFFF00u);
    CVSTGUITimer timer(c, 200);
    timer.start();
    RunIdle(wrapping, f.frame, 400);
    EXPECT_EQ(c->ticks, 2);
}

} // namespace
} // namespace qx::gui
