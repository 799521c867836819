// The wavetable oscillator's sample loop over a block whose ticks are planned: each tick's table,
// increment, level and pulse width come first (they follow the control streams alone), then the
// samples. Per tick the phases run one after another (each sum rounded as the oscillator always
// rounded it), then the table reads, which no later sample needs, run on the stored phases: the
// wide set four at a time, with the same operations in the same order, so both sets render the
// same bits. The ticks' planner, which works those values out from the streams, is here too, for
// both sets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/generator_base.h"
#include "framework/kernel_set.h"

namespace wavetable {

constexpr int32_t kTableSize = 1024;
constexpr int32_t kTickFrames = 8;
constexpr int32_t kMaxTicks = kEngineBlockSize / kTickFrames;
// A modulation input that is NaN or beyond this is taken as none.
constexpr float kMaxModulation = 1e6f;
// A level beyond this is held at it.
constexpr float kMaxLevel = 1000.0f;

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

// The control streams a block's ticks read, one value per tick.
struct TickStreams_s {
    const float* level = nullptr;
    const float* pitch = nullptr;
    const float* width = nullptr;
};

// ≈ 2^m for m in -1..1; its fourth power ≈ 16^m within ±11 cents (an equal-ripple fit).
// (Handed back through a reference: a vector of four doubles is no return value outside the wide
// set.)
template <typename T>
QX_ALWAYS_INLINE void PitchPolynomial(const T& m, T& poly)
{
    poly = ((0.05362607007876781 * m + 0.2480732860777168) * m + 0.695218770961068) * m + 1.0;
}

// One tick's level, zone step, increment and pulse width from the streams and the drift.
template <int32_t Mode>
QX_ALWAYS_INLINE void PlanTick(float g, float l, float d, double driftValue, double increment, int32_t tick, Block_s& b,
                               int32_t* zoneSteps)
{
    if (!(g >= -kMaxLevel && g <= kMaxLevel))
        g = g > 0.0f ? kMaxLevel : (g < 0.0f ? -kMaxLevel : 0.0f);  // NaN: silence
    if (l != l)
        l = 0.0f;
    const float m = std::clamp(static_cast<float>(driftValue) + l, -1.0f, 1.0f);
    // 16 zone steps of 3 semitones in the 4 octaves of m = 1; the extra 0.01 lets an m a rounding
    // short of a step still reach it.
    zoneSteps[tick] = static_cast<int32_t>(m * 16.01f);
    double poly;
    PitchPolynomial<double>(m, poly);
    const double poly2 = poly * poly;
    double f = poly2 * poly2 * increment;
    if (!(f >= 0.0 && f <= 1e9))
        f = 0.0;  // a broken increment stands still
    if constexpr (Mode != kRenderFrequencyModulated) {
        while (f > kTableSize)
            f *= 0.5;
    }
    // The clamp keeps both halves' reading speeds (d and 2 - d) above 0.
    d = (d == d) ? std::clamp(d, 0.01f, 1.99f) : 1.0f;
    b.increments[tick] = f;
    b.levels[tick] = g;
    b.widths[tick] = d;
}

// Four ticks from four values of each stream and the drift: each value the scalar operations on
// its own lane (the doubles two to a vector, four in the wide set, so that their masks stay in
// vector registers on every set).
template <int32_t Mode, bool kWide>
QX_ALWAYS_INLINE void PlanFourTicks(const float* level, const float* pitch, const float* width, const double* driftValues,
                                    double increment, double* increments, float* levels, float* widths,
                                    int32_t* zoneSteps)
{
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    typedef double D2 __attribute__((vector_size(16)));
    typedef int64_t L2 __attribute__((vector_size(16)));
    typedef double D4 __attribute__((vector_size(32)));
    typedef int64_t L4 __attribute__((vector_size(32)));
    F4 g, l, d;
    std::memcpy(&g, level, sizeof g);
    std::memcpy(&l, pitch, sizeof l);
    std::memcpy(&d, width, sizeof d);
    const F4 top = F4{} + kMaxLevel;
    const F4 clamped = g > top ? top : (g < -top ? -top : g);
    g = g == g ? clamped : F4{};  // NaN: silence
    l = l == l ? l : F4{};
    F4 m = F4{static_cast<float>(driftValues[0]), static_cast<float>(driftValues[1]),
              static_cast<float>(driftValues[2]), static_cast<float>(driftValues[3])} + l;
    m = m < -1.0f ? F4{} - 1.0f : (m > 1.0f ? F4{} + 1.0f : m);
    const I4 s = __builtin_convertvector(m * 16.01f, I4);
    if constexpr (kWide) {
        D4 poly;
        PitchPolynomial(__builtin_convertvector(m, D4), poly);
        const D4 poly2 = poly * poly;
        D4 x = poly2 * poly2 * increment;
        x = ((x >= 0.0) & (x <= 1e9)) ? x : D4{};  // both masks, lane by lane
        if constexpr (Mode != kRenderFrequencyModulated) {
            for (L4 above = x > kTableSize; above[0] | above[1] | above[2] | above[3]; above = x > kTableSize)
                x = above ? x * 0.5 : x;
        }
        std::memcpy(increments, &x, sizeof x);
    } else {
        D2 f[2];
        for (int32_t h = 0; h < 2; ++h) {
            const D2 md = D2{m[2 * h], m[2 * h + 1]};
            D2 poly;
            PitchPolynomial(md, poly);
            const D2 poly2 = poly * poly;
            D2 x = poly2 * poly2 * increment;
            x = ((x >= 0.0) & (x <= 1e9)) ? x : D2{};
            if constexpr (Mode != kRenderFrequencyModulated) {
                for (L2 above = x > kTableSize; above[0] | above[1]; above = x > kTableSize)
                    x = above ? x * 0.5 : x;
            }
            f[h] = x;
        }
        std::memcpy(increments, f, sizeof f);
    }
    d = d == d ? (d < 0.01f ? F4{} + 0.01f : (d > 1.99f ? F4{} + 1.99f : d)) : F4{} + 1.0f;
    std::memcpy(zoneSteps, &s, sizeof s);
    std::memcpy(levels, &g, sizeof g);
    std::memcpy(widths, &d, sizeof d);
}

// The last kRest (2 or 3) ticks of a block as four, with zeros after them.
template <int32_t Mode, bool kWide, int32_t kRest>
QX_ALWAYS_INLINE void PlanLastTicks(const TickStreams_s& streams, const double* driftValues, double increment,
                                    int32_t t, Block_s& b, int32_t* zoneSteps)
{
    float level[4] = {}, pitch[4] = {}, width[4] = {}, levels[4], widths[4];
    double drift[4] = {}, increments[4];
    int32_t steps[4];
    std::memcpy(level, streams.level + t, kRest * sizeof(float));
    std::memcpy(pitch, streams.pitch + t, kRest * sizeof(float));
    std::memcpy(width, streams.width + t, kRest * sizeof(float));
    std::memcpy(drift, driftValues + t, kRest * sizeof(double));
    PlanFourTicks<Mode, kWide>(level, pitch, width, drift, increment, increments, levels, widths, steps);
    std::memcpy(b.increments + t, increments, kRest * sizeof(double));
    std::memcpy(b.levels + t, levels, kRest * sizeof(float));
    std::memcpy(b.widths + t, widths, kRest * sizeof(float));
    std::memcpy(zoneSteps + t, steps, kRest * sizeof(int32_t));
}

// The block's ticks from the streams and the drift's values: four ticks a step, the last two or
// three as four (a short block's ticks are most often all of its ticks), a single one on its own.
template <int32_t Mode, bool kWide>
QX_ALWAYS_INLINE void PlanBlockTicks(const TickStreams_s& streams, const double* driftValues, double increment,
                                     int32_t ticks, Block_s& b, int32_t* zoneSteps)
{
    int32_t t = 0;
    for (; t + 4 <= ticks; t += 4)
        PlanFourTicks<Mode, kWide>(streams.level + t, streams.pitch + t, streams.width + t, driftValues + t, increment,
                                   b.increments + t, b.levels + t, b.widths + t, zoneSteps + t);
    switch (ticks - t) {
    case 3: PlanLastTicks<Mode, kWide, 3>(streams, driftValues, increment, t, b, zoneSteps); break;
    case 2: PlanLastTicks<Mode, kWide, 2>(streams, driftValues, increment, t, b, zoneSteps); break;
    case 1:
        PlanTick<Mode>(streams.level[t], streams.pitch[t], streams.width[t], driftValues[t], increment, t, b, zoneSteps);
        break;
    default: break;
    }
}

// PlanBlockTicks in the wide set (call only when qx::UseWideKernels()).
template <int32_t Mode>
void PlanTicksWide(const TickStreams_s& streams, const double* driftValues, double increment, int32_t ticks,
                   Block_s& b, int32_t* zoneSteps);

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
