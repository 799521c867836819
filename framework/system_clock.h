// The millisecond clock, sleep and the double-click interval the engine and editor use.
#pragma once

#include <cstdint>

// The system clock in milliseconds; wraps as uint32 (compare times by unsigned difference).
uint32_t GetSystemMilliseconds();
// Suspends the calling thread; never call on the audio thread. Negative counts sleep 0 ms.
void SleepMilliseconds(int32_t ms);
uint32_t GetDoubleClickInterval();
