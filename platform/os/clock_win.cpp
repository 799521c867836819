// Windows clock: timeGetTime, Sleep, the thread's CPU time and the system double-click interval.
#include "platform/os/clock.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

uint32_t SystemMilliseconds() { return static_cast<uint32_t>(timeGetTime()); }

void SystemSleep(uint32_t ms) { Sleep(static_cast<DWORD>(ms)); }

} // namespace detail

uint32_t DoubleClickMilliseconds() { return static_cast<uint32_t>(GetDoubleClickTime()); }

uint64_t ThreadCpuNanoseconds()
{
    LARGE_INTEGER now{};
    LARGE_INTEGER rate{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&rate);
    if (rate.QuadPart <= 0)
        return 0;
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(rate.QuadPart);
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

} // namespace qx::os
