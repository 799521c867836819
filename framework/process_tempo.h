// The host tempo shared by every plug-in instance in the process, as the tempo-synced modules read
// it: the shell stores the tempo it reads from the host; modules only read it, when they recompute
// (never per sample).
#pragma once

// Beats per minute; 120 until a tempo is stored.
double GetProcessTempo();
// 1 / GetProcessTempo ().
double GetProcessTempoReciprocal();
// Stores a tempo and its reciprocal; anything not above 0 (or not a number) is ignored.
void SetProcessTempo(double bpm);
// Back to 120 beats per minute.
void ResetProcessTempo();
