// The clock's entry points and the fake clock tests install in place of the system one.
#include "platform/os/clock.h"

#include <atomic>
#include <thread>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace {
// Time reads and sleeps each go through an atomic function pointer and fall back to the system
// when it is null. The ready-made fake keeps its time in one counter, which its sleep and the
// manual advance both add to.
std::atomic<uint32_t (*)()> gNow{nullptr};
std::atomic<void (*)(uint32_t)> gSleep{nullptr};
std::atomic<uint32_t> gFakeMs{0};

uint32_t FakeNow() { return gFakeMs.load(); }
void FakeSleep(uint32_t ms)
{
    gFakeMs.fetch_add(ms);
    std::this_thread::yield();
}
} // namespace

uint32_t Milliseconds()
{
    if (auto now = gNow.load())
        return now();
    return detail::SystemMilliseconds();
}

void SleepMilliseconds(uint32_t ms)
{
    if (auto sleep = gSleep.load()) {
        sleep(ms);
        return;
    }
    detail::SystemSleep(ms);
}

void SetClockForTesting(uint32_t (*now)(), void (*sleep)(uint32_t))
{
    gNow.store(now);
    gSleep.store(sleep);
}

bool FakeClockInstalled() { return gNow.load() != nullptr; }

void InstallFakeClock(uint32_t startMs)
{
    // The counter is set before the hooks, so a thread that first sees them finds startMs already
    // there.
    gFakeMs.store(startMs);
    SetClockForTesting(&FakeNow, &FakeSleep);
}

void AdvanceFakeClock(uint32_t ms) { gFakeMs.fetch_add(ms); }

void RemoveFakeClock() { SetClockForTesting(nullptr, nullptr); }

} // namespace qx::os
