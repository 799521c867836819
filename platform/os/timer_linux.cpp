// Linux timers: the four slots, fired by the idle pump when due.
#include "platform/os/timer.h"

#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/library_static.h"

namespace qx::os {

namespace {

struct Slot {
    bool active = false;
    uint32_t interval = 0;
    uint32_t nextDue = 0;
    TimerProc proc = nullptr;
    void* user = nullptr;
};

// Never destroyed: a host's thread may still pump or stop timers while exit() runs the library's
// static destructors.
StaticLock gTimerMutex;
Slot gSlots[kTimerSlotCount];

uint32_t ClampInterval(uint32_t ms)
{
    if (ms < 10)
        return 10;  // USER_TIMER_MINIMUM
    if (ms > 0x7FFFFFFFu)
        return 0x7FFFFFFFu;  // USER_TIMER_MAXIMUM
    return ms;
}

bool Due(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

} // namespace

int StartTimer(uint32_t intervalMs, TimerProc proc, void* user)
{
    if (!proc)
        return 0;
    const uint32_t interval = ClampInterval(intervalMs);
    std::lock_guard<StaticLock> guard(gTimerMutex);
    for (int i = 0; i < kTimerSlotCount; ++i) {
        Slot& s = gSlots[i];
        if (s.active)
            continue;
        s.active = true;
        s.interval = interval;
        s.nextDue = Milliseconds() + interval;
        s.proc = proc;
        s.user = user;
        return i + 1;
    }
    return 0;
}

void StopTimer(int id)
{
    if (id < 1 || id > kTimerSlotCount)
        return;
    std::lock_guard<StaticLock> guard(gTimerMutex);
    gSlots[id - 1] = Slot{};
}

bool TimerRunning(int id)
{
    if (id < 1 || id > kTimerSlotCount)
        return false;
    std::lock_guard<StaticLock> guard(gTimerMutex);
    return gSlots[id - 1].active;
}

void PumpTimers()
{
    const uint32_t now = Milliseconds();
    for (int i = 0; i < kTimerSlotCount; ++i) {
        TimerProc proc = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<StaticLock> guard(gTimerMutex);
            Slot& s = gSlots[i];
            if (!s.active || !Due(now, s.nextDue))
                continue;
            proc = s.proc;
            user = s.user;
            s.nextDue += s.interval;
            if (Due(now, s.nextDue))  // missed ticks are coalesced into this one
                s.nextDue = now + s.interval;
        }
        // Called without the table lock: the proc may start or stop timers, or pump again.
        proc(user);
    }
}

void ResetTimersForTesting()
{
    std::lock_guard<StaticLock> guard(gTimerMutex);
    for (Slot& s : gSlots)
        s = Slot{};
}

} // namespace qx::os
