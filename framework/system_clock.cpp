// The millisecond clock, sleep and double-click interval, passed to the OS layer.
#include "framework/system_clock.h"

#include "platform/os/clock.h"

uint32_t GetSystemMilliseconds()
{
    return qx::os::Milliseconds();
}

void SleepMilliseconds(int32_t ms)
{
    qx::os::SleepMilliseconds(ms > 0 ? static_cast<uint32_t>(ms) : 0u);
}

uint32_t GetDoubleClickInterval()
{
    return qx::os::DoubleClickMilliseconds();
}
