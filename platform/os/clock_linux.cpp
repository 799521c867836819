// Linux clock: monotonic milliseconds, sleep, thread CPU time and a fixed double-click interval.
#include "platform/os/clock.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

// Reads the kernel's clocks and folds seconds and nanoseconds into one integer; the millisecond
// count is built in 64 bits, then cut to its low 32.
uint32_t SystemMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SystemSleep(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep rejects a nanosecond part of a whole
    // second.
    timespec want{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec left{};
    // A signal can end the sleep early; only the time left is slept again.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

} // namespace detail

uint32_t DoubleClickMilliseconds() { return 500; }

uint64_t ThreadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace qx::os
