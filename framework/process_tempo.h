// The host tempo shared by every plug-in instance in the process, as the tempo-synced modules read
// it, and the runtime's random generator as modules draw from it. Both are process-wide: the shell
// stores the tempo it reads from the host and seeds the generator; modules only read and draw.
#pragma once

#include <cstdint>

// Beats per minute; 120 until a tempo is stored.
double GetProcessTempo();
// 1 / GetProcessTempo ().
double GetProcessTempoReciprocal();
// Stores a tempo and its reciprocal; anything not above 0 (or not a number) is ignored.
void SetProcessTempo(double bpm);

// The runtime's generator (x = x × 214013 + 2531011, result (x >> 16) & 0x7FFF), shared by the
// whole process: 0..32767.
int32_t RuntimeRandom();
void SeedRuntimeRandom(uint32_t seed);
