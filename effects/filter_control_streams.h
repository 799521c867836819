// FilterControlStreams: the four per-tick control streams a voice hands each of its filter models
// (cutoff, resonance, level, pan), bound from the voice's side and read by the render; and
// FilterKernelIo_s, the buses and streams every filter model's kernel works on in a block.
#pragma once

#include <atomic>

// The part of a filter kernel's block that every model shares: the input, the stereo write and the
// four streams (one value per 8 frames). Each model's Kernel_s adds its own coefficients and state.
struct FilterKernelIo_s {
    const float* in = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    const float* cutoff = nullptr;
    const float* resonance = nullptr;
    const float* levels = nullptr;
    const float* pans = nullptr;

    bool HasStreams() const { return cutoff && resonance && levels && pans; }
};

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
    // The four streams as a block's kernel reads them.
    void LoadInto(FilterKernelIo_s& io) const
    {
        io.cutoff = cutoff.load(std::memory_order_acquire);
        io.resonance = resonance.load(std::memory_order_acquire);
        io.levels = level.load(std::memory_order_acquire);
        io.pans = pan.load(std::memory_order_acquire);
    }
};
