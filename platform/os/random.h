// The runtime's random generator, reproduced exactly: one process-wide state,
// x = x * 214013 + 2531011 (uint32 wrap), result (x >> 16) & 0x7FFF (0..32767).
// The state starts at 1, like the C runtime before srand. Thread-safe: each call advances the
// shared state exactly once (compare-and-swap), so concurrent callers share one sequence.
#pragma once

#include <cstdint>

namespace qx::os {

inline constexpr int kRandomMax = 0x7FFF;

void SeedRandom(uint32_t seed);
int Random15();

} // namespace qx::os
