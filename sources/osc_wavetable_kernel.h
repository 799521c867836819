// The wavetable oscillator's sample loop over a block whose ticks are planned: each tick's table,
// increment, level and pulse width come first (they follow the control streams alone), then the
// samples. Per tick the phases run one after another (each sum rounded as the oscillator always
// rounded it), then the table reads, which no later sample needs, run on the stored phases: the
// wide set four at a time, with the same operations in the same order, so both sets render the
// same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/audio_bus.h"
#include "framework/generator_base.h"
#include "framework/kernel_set.h"

namespace wavetable {

constexpr int32_t kTableSize = 1024;
constexpr int32_t kTickFrames = 8;
constexpr int32_t kMaxTicks = kEngineBlockSize / kTickFrames;
// A modulation input that is NaN or beyond this is taken as none.
constexpr float kMaxModulation = 1e6f;

// A block's planned ticks and where its samples go.
struct Block_s {
    float* out = nullptr;
    const float* in = nullptr;       // the modulation input (frequency and amplitude modes)
    uint8_t* sourceBits = nullptr;   // a sync source's marks (plain mode), or none
    int32_t frames = 0;
    const float* tables[kMaxTicks];  // kTableSize + 1 entries each, the last repeating the first
    double increments[kMaxTicks];
    float levels[kMaxTicks];
    float widths[kMaxTicks];    // the pulse width d, inside 0.01..1.99
};

// Renders the block from `phase`; returns the phase after it. Plain set, and the wide one (call
// only when qx::UseWideKernels()).
template <int32_t Mode>
double RenderBlock(const Block_s& b, double phase);
template <int32_t Mode>
double RenderBlockWide(const Block_s& b, double phase);

// One tick's phases into ph[0..end-start): the wrap (and its sync mark) before a sample is read,
// the step after it.
template <int32_t Mode>
QX_ALWAYS_INLINE double TickPhases(const Block_s& b, double phase, double f, int32_t start, int32_t end, double* ph)
{
    for (int32_t frame = start; frame < end; ++frame) {
        if (phase > kTableSize) {
            phase -= kTableSize;
            if constexpr (Mode == kRenderPlain) {
                if (b.sourceBits)
                    b.sourceBits[frame >> 3] = static_cast<uint8_t>(b.sourceBits[frame >> 3] | (1u << (frame & 7)));
            }
        }
        ph[frame - start] = phase;
        if constexpr (Mode == kRenderFrequencyModulated) {
            const float x = b.in[frame];
            double dx = (x >= -kMaxModulation && x <= kMaxModulation) ? x * f : 0.0;
            while (std::fabs(dx) > kTableSize)
                dx *= 0.5;
            phase += dx;
            if (phase < 0.0)
                phase += kTableSize;
        } else {
            phase += f;
        }
    }
    return phase;
}

// One sample from its phase: over the first half of the period (phase 0..512 of 1024) the table
// is read d times as fast, over the second 2 - d times; linear interpolation, the level, and the
// amplitude modulation where the mode has it.
template <int32_t Mode>
QX_ALWAYS_INLINE void TickSample(const Block_s& b, const float* table, double phase, double firstHalf,
                                 double secondHalf, double bend, float g, int32_t frame)
{
    const double o = phase < 512.0 ? firstHalf * phase : bend + secondHalf * (phase - 512.0);
    const int32_t i = static_cast<int32_t>(o);
    const float q = static_cast<float>(o - i);
    float sample = ((1.0f - q) * table[i & (kTableSize - 1)] + q * table[(i + 1) & (kTableSize - 1)]) * g;
    if constexpr (Mode == kRenderAmplitudeModulated) {
        const float x = b.in[frame];
        sample *= (x >= -kMaxModulation && x <= kMaxModulation) ? x : 0.0f;
    }
    b.out[frame] += sample;
}

// The block, with FullTick(b, t, phase) rendering a whole tick t from `phase` and returning the
// phase after it (the plain set through TickPhases and TickSample, the wide set in registers); a
// partial tick runs sample by sample.
template <int32_t Mode, class FullTick>
QX_ALWAYS_INLINE double RenderTicks(const Block_s& b, double phase, FullTick fullTick)
{
    for (int32_t tickStart = 0, t = 0; tickStart < b.frames; tickStart += kTickFrames, ++t) {
        if (tickStart + kTickFrames <= b.frames) {
            phase = fullTick(b, t, phase);
            continue;
        }
        double ph[kTickFrames];
        phase = TickPhases<Mode>(b, phase, b.increments[t], tickStart, b.frames, ph);
        const float d = b.widths[t];
        for (int32_t frame = tickStart; frame < b.frames; ++frame)
            TickSample<Mode>(b, b.tables[t], ph[frame - tickStart], d, 2.0 - d, d * 512.0, b.levels[t], frame);
    }
    return phase;
}

} // namespace wavetable
