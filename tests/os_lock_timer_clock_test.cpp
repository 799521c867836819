// qx::os clock, timed recursive lock and timers. The fake clock makes time-outs and timer
// intervals cost no real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/os/timer.h"

using namespace qx::os;

namespace {

struct FakeClockScope {
    explicit FakeClockScope(uint32_t start) { InstallFakeClock(start); }
    ~FakeClockScope() { RemoveFakeClock(); }
};

// Holds a mutex on another thread until released.
class Holder {
public:
    explicit Holder(TimedRecursiveMutex& m)
        : thread([this, &m] {
              locked.store(m.Lock(1000));
              while (!release.load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (locked.load())
                  m.Unlock();
              done.store(true);
          })
    {
        while (!locked.load() && !done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder()
    {
        release.store(true);
        thread.join();
    }
    bool Holds() const { return locked.load(); }

private:
    std::atomic<bool> locked{false}, release{false}, done{false};
    std::thread thread;
};

double RealMsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(OsClock, RealAndFakeClock)
{
    const uint32_t a = Milliseconds();
    SleepMilliseconds(20);
    const uint32_t b = Milliseconds();
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);
    EXPECT_GT(DoubleClickMilliseconds(), 0u);

    {
        FakeClockScope fake(0xFFFFFFF0u);
        EXPECT_TRUE(FakeClockInstalled());
        EXPECT_EQ(Milliseconds(), 0xFFFFFFF0u);
        SleepMilliseconds(16);  // the fake sleep moves the fake time, and wraps
        EXPECT_EQ(Milliseconds(), 0u);
        AdvanceFakeClock(0x10);
        EXPECT_EQ(Milliseconds(), 0x10u);
    }
    EXPECT_FALSE(FakeClockInstalled());
    EXPECT_LT(Milliseconds() - b, 5000u);
}

TEST(OsLock, RecursiveAndTryLockNeverWaits)
{
    TimedRecursiveMutex m;
    ASSERT_TRUE(m.Valid());
    ASSERT_TRUE(m.Lock(5000));
    ASSERT_TRUE(m.TryLock());  // the owner locks again at once
    ASSERT_TRUE(m.Lock(0));

    auto tryFromOtherThread = [&m] {
        bool got = false;
        std::thread t([&] {
            got = m.TryLock();
            if (got)
                m.Unlock();
        });
        t.join();
        return got;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tryFromOtherThread());
    EXPECT_LT(RealMsSince(start), 1000.0);
    m.Unlock();
    m.Unlock();
    EXPECT_FALSE(tryFromOtherThread());  // still held once
    m.Unlock();
    EXPECT_TRUE(tryFromOtherThread());  // free after as many unlocks as locks
}

TEST(OsLock, TimesOutAgainstTheFakeClock)
{
    TimedRecursiveMutex m;
    Holder holder(m);
    ASSERT_TRUE(holder.Holds());
    const auto realStart = std::chrono::steady_clock::now();
    {
        FakeClockScope fake(1000);
        const uint32_t start = Milliseconds();
        EXPECT_FALSE(m.Lock(5000));
        EXPECT_GE(Milliseconds() - start, 5000u);
        EXPECT_FALSE(m.TryLock());
    }
    // The fake time drove the wait: the 5000 ms a real wait takes never passed. (Polling costs one
    // yield per fake millisecond, which a loaded machine under a sanitizer stretches past 3 s.)
    EXPECT_LT(RealMsSince(realStart), 5000.0);
}

TEST(OsLock, RealTimeOutAndHandOver)
{
    TimedRecursiveMutex m;
    {
        Holder holder(m);
        ASSERT_TRUE(holder.Holds());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m.Lock(60));
        const double waited = RealMsSince(start);
        EXPECT_GE(waited, 45.0);
        EXPECT_LT(waited, 2000.0);
    }
    EXPECT_TRUE(m.Lock(100));  // the holder released it
    m.Unlock();
}

// Several threads count under the lock; ThreadSanitizer checks the hand-over.
TEST(OsLock, GuardsSharedDataAcrossThreads)
{
    TimedRecursiveMutex m;
    int counter = 0;  // plain int: only touched under the lock
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                if (!m.Lock(5000)) {
                    ++failures;
                    continue;
                }
                ++counter;
                m.Unlock();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, kThreads * kEach);
}

namespace {

void CountTick(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

#if !defined(_WIN32)
struct StopSelf {
    int id = 0;
    int ticks = 0;
};
void StopSelfTick(void* user)
{
    auto* s = static_cast<StopSelf*>(user);
    ++s->ticks;
    StopTimer(s->id);
}
#endif

} // namespace

TEST(OsTimer, FourSlotsThenZero)
{
    ResetTimersForTesting();
    std::atomic<int> count{0};
    int ids[kTimerSlotCount];
    for (int i = 0; i < kTimerSlotCount; ++i) {
        ids[i] = StartTimer(100000, &CountTick, &count);
        EXPECT_EQ(ids[i], i + 1);
        EXPECT_TRUE(TimerRunning(ids[i]));
    }
    EXPECT_EQ(StartTimer(100000, &CountTick, &count), 0);  // no free slot
    StopTimer(2);
    EXPECT_FALSE(TimerRunning(2));
    StopTimer(2);   // stopping twice is harmless
    StopTimer(0);   // so are ids out of range
    StopTimer(99);
    EXPECT_EQ(StartTimer(100000, &CountTick, &count), 2);  // the freed slot is taken again
    EXPECT_EQ(StartTimer(100000, nullptr, &count), 0);
    ResetTimersForTesting();
    for (int i = 1; i <= kTimerSlotCount; ++i)
        EXPECT_FALSE(TimerRunning(i));
    EXPECT_EQ(count.load(), 0);
}

#if defined(_WIN32)

// Windows: real windowless timers, delivered by the message loop that PumpTimers runs.
TEST(OsTimer, WindowsTimersFireThroughThePump)
{
    ResetTimersForTesting();
    std::atomic<int> count{0};
    const int id = StartTimer(10, &CountTick, &count);
    ASSERT_NE(id, 0);
    const uint32_t start = Milliseconds();
    while (count.load() < 3 && Milliseconds() - start < 5000) {
        SleepMilliseconds(5);
        PumpTimers();
    }
    EXPECT_GE(count.load(), 3);
    StopTimer(id);
    const int after = count.load();
    for (int i = 0; i < 10; ++i) {
        SleepMilliseconds(10);
        PumpTimers();
    }
    EXPECT_EQ(count.load(), after);
    ResetTimersForTesting();
}

#else

// Linux: PumpTimers runs the due timers, by the (fake) clock.
TEST(OsTimer, PumpFiresByTheFakeClock)
{
    ResetTimersForTesting();
    FakeClockScope fake(0xFFFFFF00u);  // crosses the uint32 wrap on the way
    std::atomic<int> a{0}, b{0};
    const int ia = StartTimer(50, &CountTick, &a);
    const int ib = StartTimer(120, &CountTick, &b);
    ASSERT_NE(ia, 0);
    ASSERT_NE(ib, 0);
    PumpTimers();
    EXPECT_EQ(a.load(), 0);
    AdvanceFakeClock(49);
    PumpTimers();
    EXPECT_EQ(a.load(), 0);
    AdvanceFakeClock(1);
    PumpTimers();
    EXPECT_EQ(a.load(), 1);
    PumpTimers();  // nothing more is due at the same time
    EXPECT_EQ(a.load(), 1);
    for (int i = 0; i < 10; ++i) {  // 10 x 10 ms: a at 100, 150; b at 120
        AdvanceFakeClock(10);
        PumpTimers();
    }
    EXPECT_EQ(a.load(), 3);
    EXPECT_EQ(b.load(), 1);
    AdvanceFakeClock(1000);  // missed intervals are coalesced into one tick
    PumpTimers();
    EXPECT_EQ(a.load(), 4);
    EXPECT_EQ(b.load(), 2);
    AdvanceFakeClock(50);
    PumpTimers();
    EXPECT_EQ(a.load(), 5);

    StopTimer(ia);
    AdvanceFakeClock(500);
    PumpTimers();
    EXPECT_EQ(a.load(), 5);
    EXPECT_EQ(b.load(), 3);

    StopSelf self;
    self.id = StartTimer(5, &StopSelfTick, &self);  // clamped to 10 ms
    ASSERT_NE(self.id, 0);
    AdvanceFakeClock(5);
    PumpTimers();
    EXPECT_EQ(self.ticks, 0);
    AdvanceFakeClock(5);
    PumpTimers();
    AdvanceFakeClock(100);
    PumpTimers();
    EXPECT_EQ(self.ticks, 1);  // the proc stopped its own timer
    EXPECT_FALSE(TimerRunning(self.id));
    ResetTimersForTesting();
}

// Start and stop from another thread while one thread pumps (also run under TSan): every start
// finds a slot, every stop frees it, and once stopped a timer never ticks again.
TEST(OsTimer, StartStopWhilePumping)
{
    ResetTimersForTesting();
    FakeClockScope fake(0);
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop.load()) {
            AdvanceFakeClock(10);
            PumpTimers();
        }
    });
    int refused = 0, stillRunning = 0;
    for (int i = 0; i < 200; ++i) {
        const int id = StartTimer(10, &CountTick, &count);
        refused += id == 0 ? 1 : 0;
        std::this_thread::yield();
        StopTimer(id);
        stillRunning += TimerRunning(id) ? 1 : 0;
    }
    stop.store(true);
    pump.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stillRunning, 0);
    const int ticks = count.load();
    AdvanceFakeClock(1000);
    PumpTimers();
    EXPECT_EQ(count.load(), ticks);
    // No slot was kept: all four are free again.
    for (int slot = 1; slot <= kTimerSlotCount; ++slot)
        EXPECT_EQ(StartTimer(100000, &CountTick, &count), slot);
    ResetTimersForTesting();
}

#endif
