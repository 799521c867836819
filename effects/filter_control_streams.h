// FilterControlStreams: the four per-tick control streams a voice hands each of its filter models
// (cutoff, resonance, level, pan), bound from the voice's side and read by the render.
#pragma once

#include <atomic>

struct FilterControlStreams {
    std::atomic<const float*> cutoff{nullptr};
    std::atomic<const float*> resonance{nullptr};
    std::atomic<const float*> level{nullptr};
    std::atomic<const float*> pan{nullptr};

    void Bind(const float* cutoffValues, const float* resonanceValues, const float* levelValues,
              const float* panValues)
    {
        cutoff.store(cutoffValues, std::memory_order_release);
        resonance.store(resonanceValues, std::memory_order_release);
        level.store(levelValues, std::memory_order_release);
        pan.store(panValues, std::memory_order_release);
    }
    // Every kernel reads all four at its ticks (the pan stream too), so a filter renders only with
    // all four bound.
    bool AllBound() const
    {
        return cutoff.load(std::memory_order_acquire) && resonance.load(std::memory_order_acquire) &&
               level.load(std::memory_order_acquire) && pan.load(std::memory_order_acquire);
    }
};
