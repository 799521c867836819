// Windows timers: SetTimer per slot, each served through its own static trampoline.
#include "platform/os/timer.h"

#include <mutex>
#include <windows.h>

#include "platform/os/library_static.h"

namespace qx::os {

namespace {

struct Slot {
    bool active = false;
    UINT_PTR systemId = 0;
    TimerProc proc = nullptr;
    void* user = nullptr;
};

// Never destroyed: a host's thread may still pump or stop timers while exit() runs the library's
// static destructors.
StaticLock gTimerMutex;
Slot gSlots[kTimerSlotCount];

// The system timer procedure of slot N: fires that slot's proc when the tick belongs to the
// slot's live timer (a late tick of a stopped timer is ignored).
template <int N>
VOID CALLBACK Trampoline(HWND, UINT, UINT_PTR id, DWORD)
{
    TimerProc proc = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<StaticLock> guard(gTimerMutex);
        const Slot& s = gSlots[N];
        if (!s.active || s.systemId != id)
            return;
        proc = s.proc;
        user = s.user;
    }
    proc(user);
}

constexpr TIMERPROC kTrampolines[kTimerSlotCount] = {&Trampoline<0>, &Trampoline<1>, &Trampoline<2>, &Trampoline<3>};

UINT ClampInterval(uint32_t ms)
{
    if (ms < USER_TIMER_MINIMUM)
        return USER_TIMER_MINIMUM;
    if (ms > USER_TIMER_MAXIMUM)
        return USER_TIMER_MAXIMUM;
    return static_cast<UINT>(ms);
}

void KillSlot(Slot& s)
{
    if (s.active && s.systemId)
        KillTimer(nullptr, s.systemId);
    s = Slot{};
}

} // namespace

int StartTimer(uint32_t intervalMs, TimerProc proc, void* user)
{
    if (!proc)
        return 0;
    std::lock_guard<StaticLock> guard(gTimerMutex);
    for (int i = 0; i < kTimerSlotCount; ++i) {
        Slot& s = gSlots[i];
        if (s.active)
            continue;
        const UINT_PTR id = SetTimer(nullptr, 0, ClampInterval(intervalMs), kTrampolines[i]);
        if (!id)
            return 0;
        s.active = true;
        s.systemId = id;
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
    KillSlot(gSlots[id - 1]);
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
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ResetTimersForTesting()
{
    std::lock_guard<StaticLock> guard(gTimerMutex);
    for (Slot& s : gSlots)
        KillSlot(s);
}

} // namespace qx::os
