// The host tempo shared by every instance in the process: the shell stores each new tempo the host
// reports, and the tempo-synced modules read it when they recompute (never per sample). 120 beats
// per minute until a host reports one.
#pragma once

// Stores a tempo above 0 and its reciprocal; other values are ignored.
void SetProcessTempo(double beatsPerMinute);
double GetProcessTempo();
double GetProcessTempoReciprocal();
// Back to 120 beats per minute.
void ResetProcessTempo();
