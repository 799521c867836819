// The process-wide host tempo the shell stores and tempo-synced modules read.
#include "framework/process_tempo.h"

#include <atomic>


namespace {
// Holds the tempo and its reciprocal as two atomics, so that readers need neither a lock nor a
// division. Relaxed order is enough for plain values that publish no other data.
std::atomic<double> gProcessTempo{120.0};
std::atomic<double> gProcessTempoReciprocal{1.0 / 120.0};
} // namespace

double GetProcessTempo()
{
    return gProcessTempo.load(std::memory_order_relaxed);
}

double GetProcessTempoReciprocal()
{
    return gProcessTempoReciprocal.load(std::memory_order_relaxed);
}

void SetProcessTempo(double bpm)
{
    // Written as a negation so that NaN, which fails every comparison, is rejected too.
    if (!(bpm > 0.0) || bpm > 1e9)
        return;
    gProcessTempo.store(bpm, std::memory_order_relaxed);
    gProcessTempoReciprocal.store(1.0 / bpm, std::memory_order_relaxed);
}

void ResetProcessTempo()
{
    gProcessTempo.store(120.0, std::memory_order_relaxed);
    gProcessTempoReciprocal.store(1.0 / 120.0, std::memory_order_relaxed);
}
