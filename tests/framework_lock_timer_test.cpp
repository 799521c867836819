// Lock_c time-outs and try-lock, Timer_c and its four process-wide slots, and the clock services.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/periodic_timer.h"
#include "framework/system_clock.h"
#include "framework/timed_lock.h"
#include "platform/os/clock.h"
#include "platform/os/timer.h"

namespace {

// Removes the fake clock even when a failed ASSERT leaves the test early, so later tests get the
// real one back.
struct FakeClockScope {
    explicit FakeClockScope(uint32_t start) { qx::os::InstallFakeClock(start); }
    ~FakeClockScope() { qx::os::RemoveFakeClock(); }
};

// Holds a Lock_c on another thread until the object goes away.
class OtherThreadHolds {
public:
    // The constructor returns only after the other thread has tried the lock, so a test never
    // races with the attempt.
    explicit OtherThreadHolds(Lock_c& lock)
        : thread([this, &lock] {
              held.store(lock.Lock());
              // Set after held, and also when the lock was not obtained, so the waiting
              // constructor always goes on and Holds gives the final answer.
              ready.store(true);
              while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              // The unlock runs on the thread that locked, because the lock belongs to its owner
              // thread.
              if (held.load()) lock.Unlock();
          })
    {
        while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OtherThreadHolds()
    {
        // Must come before the join: the thread loops until it sees this flag, and the join would
        // otherwise never return.
        release.store(true);
        thread.join();
    }
    bool Holds() const { return held.load(); }

private:
    std::atomic<bool> held{false}, ready{false}, release{false};
    // Declared after the flags because members are initialised in declaration order, and the
    // thread uses the flags as soon as it starts.
    std::thread thread;
};

// Tests whether the lock is free. This needs a second thread, since the owner itself would always
// get in again. A lock obtained here is given back at once.
bool LockFromOtherThread(Lock_c& lock, bool tryOnly)
{
    bool got = false;
    std::thread t([&] {
        got = tryOnly ? lock.TryLock() : lock.Lock();
        if (got) lock.Unlock();
    });
    t.join();
    return got;
}

struct TickLog {
    int ticks = 0;
    void* user = nullptr;
    uint32_t message = 0;
};

void CountTicks(void* user, uint32_t message, uintptr_t, uint32_t)
{
    TickLog* log = static_cast<TickLog*>(user);
    ++log->ticks;
    log->user = user;
    log->message = message;
}

} // namespace

TEST(FwLock, RecursiveOwnerMustUnlockAsOftenAsItLocked)
{
    Lock_c lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());  // the owner locks again at once
    ASSERT_TRUE(lock.TryLock());
    lock.Unlock();
    lock.Unlock();
    // Three locks and two unlocks leave one hold, so another thread is still refused.
    EXPECT_FALSE(LockFromOtherThread(lock, true));
    lock.Unlock();
    EXPECT_TRUE(LockFromOtherThread(lock, true));
}

TEST(FwLock, TryLockNeverWaitsAndLockGivesUpAfterFiveSeconds)
{
    Lock_c lock;
    OtherThreadHolds holder(lock);
    ASSERT_TRUE(holder.Holds());
    // The time-out is measured in fake time from here on. The holder's thread sleeps through
    // std::this_thread and does not depend on this clock.
    FakeClockScope fake(500);
    const uint32_t start = GetSystemMilliseconds();
    EXPECT_FALSE(lock.TryLock());
    EXPECT_EQ(GetSystemMilliseconds(), start);  // no time passed for the try
    EXPECT_FALSE(lock.Lock());
    const uint32_t waited = GetSystemMilliseconds() - start;
    EXPECT_GE(waited, kLockTimeoutMs);
    EXPECT_LT(waited, kLockTimeoutMs + 1000);  // it gave up at the time-out, not later
}

TEST(FwLock, SkinCacheLockIsOneProcessWideLock)
{
    Lock_c& a = SkinCacheLock();
    EXPECT_EQ(&a, &SkinCacheLock());
    ASSERT_TRUE(a.Lock());
    EXPECT_FALSE(LockFromOtherThread(a, true));
    a.Unlock();
}

TEST(FwClock, FakeClockDrivesSleepAndTime)
{
    // 16 ms before the uint32 wrap. Sleeping 30 ms ends at 14, and the unsigned subtraction below
    // still gives 30.
    FakeClockScope fake(0xFFFFFFF0u);
    const uint32_t start = GetSystemMilliseconds();
    SleepMilliseconds(30);
    SleepMilliseconds(-5);  // negative counts sleep nothing
    EXPECT_EQ(GetSystemMilliseconds() - start, 30u);  // across the uint32 wrap
    EXPECT_GT(GetDoubleClickInterval(), 0u);
}

class FwTimer : public ::testing::Test {
protected:
    // The slots belong to the process, so a timer left over from another test would take one of
    // the four.
    void SetUp() override { qx::os::ResetTimersForTesting(); }
    void TearDown() override { qx::os::ResetTimersForTesting(); }
};

TEST_F(FwTimer, ConstructedStoppedAndStopIsHarmless)
{
    Timer_c timer;
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetInterval(), 50);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    TickLog log;
    timer.Fire(kTimerMessage, 0, 0);  // no callback yet: nothing happens
    EXPECT_EQ(log.ticks, 0);
}

TEST_F(FwTimer, FourSlotsAndStoppedTimersFreeTheirSlot)
{
    TickLog log;
    // Declared after log, so the timers are destroyed, and thereby stopped, before the log they
    // write to.
    Timer_c timers[kTimerSlotCount];
    // An interval of 100 seconds keeps ticks out of the test, which is about slots only.
    for (Timer_c& t : timers) EXPECT_TRUE(t.Start(&CountTicks, 100000, &log));
    Timer_c fifth;
    EXPECT_FALSE(fifth.Start(&CountTicks, 100000, &log));
    EXPECT_FALSE(fifth.IsRunning());

    timers[1].Stop();
    EXPECT_FALSE(timers[1].IsRunning());
    EXPECT_TRUE(fifth.Start(&CountTicks, 100000, &log));  // the freed slot is used again
    // Stop must have forgotten the slot number, because that slot now belongs to fifth.
    timers[1].Stop();  // a second Stop must not stop the new owner of its old slot
    EXPECT_TRUE(fifth.IsRunning());

    {
        Timer_c sixth;
        // The slots are held by timers 0, 2 and 3 and by fifth.
        EXPECT_FALSE(sixth.Start(&CountTicks, 100000, &log));
    }
    // On the heap, so that reset can destroy it in mid-test while it is running.
    auto scopedRunning = std::make_unique<Timer_c>();
    timers[2].Stop();
    ASSERT_TRUE(scopedRunning->Start(&CountTicks, 100000, &log));
    scopedRunning.reset();  // destruction stops the timer and frees its slot
    Timer_c seventh;
    EXPECT_TRUE(seventh.Start(&CountTicks, 100000, &log));
}

TEST_F(FwTimer, FireCallsTheCallbackWithItsUserData)
{
    TickLog log;
    Timer_c timer;
    ASSERT_TRUE(timer.Start(&CountTicks, 100000, &log));
    // Fire reaches the callback directly, without waiting for the interval.
    timer.Fire(kTimerMessage, 1, 2);
    EXPECT_EQ(log.ticks, 1);
    EXPECT_EQ(log.user, &log);
    EXPECT_EQ(log.message, kTimerMessage);
}

#if !defined(_WIN32)
// Linux: ticks arrive through the idle pump, by the (fake) clock.
TEST_F(FwTimer, TicksThroughThePumpUntilStopped)
{
    // Installed before Start, so the interval counts from 1000 and the first tick is due at 1025.
    FakeClockScope fake(1000);
    TickLog log;
    Timer_c timer;
    ASSERT_TRUE(timer.Start(&CountTicks, 25, &log));
    // At 1024 the tick is still 1 ms away, so the pump must not deliver it.
    qx::os::AdvanceFakeClock(24);
    qx::os::PumpTimers();
    EXPECT_EQ(log.ticks, 0);
    qx::os::AdvanceFakeClock(1);
    qx::os::PumpTimers();
    EXPECT_EQ(log.ticks, 1);
    EXPECT_EQ(log.message, kTimerMessage);
    qx::os::AdvanceFakeClock(25);
    qx::os::PumpTimers();
    EXPECT_EQ(log.ticks, 2);
    timer.Stop();
    // Four more intervals pass, yet a stopped timer adds no tick.
    qx::os::AdvanceFakeClock(100);
    qx::os::PumpTimers();
    EXPECT_EQ(log.ticks, 2);
}
#endif
