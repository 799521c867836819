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

} // namespace qx::os
