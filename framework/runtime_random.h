// The runtime library's random generator as the sound modules see it: one process-wide sequence
// (x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF), seeded by the plug-in object with the time.
// Modules draw from it without knowing where it lives.
#pragma once

#include <cstdint>

#include "platform/os/random.h"

inline constexpr int32_t kRuntimeRandomMax = qx::os::kRandomMax;

// The next value 0..32767 of the shared sequence; safe from any thread.
inline int32_t RuntimeRandom()
{
    return qx::os::Random15();
}

inline void SeedRuntimeRandom(uint32_t seed)
{
    qx::os::SeedRandom(seed);
}

// A new plug-in object seeds the sequence with the time, so that instances differ, and its
// modules draw their random tables from it as they are made. A host that must hear two objects
// alike (a test comparing two runs) fixes the seed instead; 0 returns to the time.
void SetInstanceRandomSeed(uint32_t seed);
void SeedRuntimeRandomForInstance();
