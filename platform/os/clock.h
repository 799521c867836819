// Millisecond clock, sleep and the double-click interval.
// Milliseconds() is monotonic and wraps as uint32 (compare times by unsigned difference).
// Tests can install a fake clock: Milliseconds() and SleepMilliseconds() then go through it, and
// the services built on them (lock time-outs, Linux timers) follow it, so waits cost no real time.
#pragma once

#include <cstdint>

namespace qx::os {

uint32_t Milliseconds();              // Windows: timeGetTime; Linux: CLOCK_MONOTONIC
void SleepMilliseconds(uint32_t ms);  // suspends the calling thread (0 yields)
uint32_t DoubleClickMilliseconds();   // Windows: GetDoubleClickTime; Linux: 500
// For measurements (benchmarks), in nanoseconds: on Linux the CPU time the calling thread has used
// (CLOCK_THREAD_CPUTIME_ID); on Windows the performance counter's time, which also runs while the
// thread waits.
uint64_t ThreadCpuNanoseconds();

// --- Test hooks -----------------------------------------------------------------------------
// Installs a clock: `now` replaces Milliseconds(), `sleep` replaces SleepMilliseconds(). A null
// pointer restores the real function for that half. SetClockForTesting(nullptr, nullptr) resets.
void SetClockForTesting(uint32_t (*now)(), void (*sleep)(uint32_t));
bool FakeClockInstalled();  // true while a fake `now` is installed

// A ready-made fake: a process-wide counter starting at startMs. Sleeping advances it by the
// requested time (and yields the thread so others progress); AdvanceFakeClock moves it by hand.
void InstallFakeClock(uint32_t startMs);
void AdvanceFakeClock(uint32_t ms);
void RemoveFakeClock();  // same as SetClockForTesting(nullptr, nullptr)

} // namespace qx::os
