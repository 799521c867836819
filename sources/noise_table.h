// The process-wide noise table: 256 uniform values in -1..1 drawn from the runtime's generator.
// Every voice refills it when it is built; the noise generators only read it, 8 values from a
// random start at every control tick.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int32_t kNoiseTableSize = 256;

// Refills the whole table: rand () × (2 / 32767) − 1 per value.
void FillNoiseTable();
// The table. Values are relaxed atomics: an instance built on the user-interface side may refill
// it while another instance's audio thread reads it.
const std::atomic<float>* GetNoiseTable();
