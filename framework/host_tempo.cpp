/*
 * Keeps one process-wide tempo and its reciprocal in two separate relaxed atomics, so a reader may
 * briefly pair a new tempo with the old reciprocal.
 */
#include "framework/host_tempo.h"

#include <atomic>

namespace {

constexpr double kDefaultTempo = 120.0;

// Written by the shell's transport read, read by modules on any thread.
std::atomic<double> gTempo{kDefaultTempo};
std::atomic<double> gTempoReciprocal{1.0 / kDefaultTempo};

}  // namespace

void SetProcessTempo(double beatsPerMinute)
{
    // Written as a negated test so that NaN, which fails every ordered comparison, is rejected
    // too.
    if (!(beatsPerMinute > 0.0))
        return;
    gTempo.store(beatsPerMinute, std::memory_order_relaxed);
    gTempoReciprocal.store(1.0 / beatsPerMinute, std::memory_order_relaxed);
}

double GetProcessTempo()
{
    return gTempo.load(std::memory_order_relaxed);
}

double GetProcessTempoReciprocal()
{
    return gTempoReciprocal.load(std::memory_order_relaxed);
}

void ResetProcessTempo()
{
    SetProcessTempo(kDefaultTempo);
}
