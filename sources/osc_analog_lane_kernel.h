// The analog oscillator's vector step loop, written once for two widths. osc_analog_lanes.cpp
// compiles it two lanes wide for every processor, with the scalar arithmetic in the scalar order;
// osc_analog_lanes_wide.cpp compiles it four lanes wide for AVX2 and FMA, with fused
// multiply-adds and the output filter in floats, eight lanes in one vector. Each unit passes its
// own `Ops` (vector types and the few operations that differ). The wide unit includes this header
// after every other one, under its target pragma: only this file's own functions, all internal to
// the unit, take the wide instructions; the bank it shares with the scalar edge code
// (osc_analog_lane_bank.h) is trivial, so no member function of a shared type is made there.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/kernel_set.h"
#include "sources/osc_analog_lane_bank.h"


namespace {

// The half-cycle increments of one sub-voice at a block's ticks (see TickIncrementsPlain), N ticks
// a step, every lane with the scalar operations in the scalar order. The clamp is max(-1, x) then
// min(1, x): for NaN both give x, as std::clamp does.
template <int32_t N>
struct TickVectors;
template <>
struct TickVectors<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef float F __attribute__((vector_size(8)));
};
template <>
struct TickVectors<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(16)));
};

template <int32_t N>
QX_ALWAYS_INLINE bool TickIncrementsBody(const float* pitch, double frequency, double reciprocal,
                                         double stepFraction, double* values, int32_t ticks)
{
    using D = typename TickVectors<N>::D;
    using F = typename TickVectors<N>::F;
    const D highest = D{} + 0.5 * stepFraction;
    const D least = D{} + 1e-12;
    const F low = F{} - 1.0f;
    const F high = F{} + 1.0f;
    auto above = highest < D{};
    for (int32_t i = 0; i < ticks; i += N) {
        F p;
        D drift;
        std::memcpy(&p, pitch + i, sizeof p);
        std::memcpy(&drift, values + i, sizeof drift);
        F m = __builtin_convertvector(drift, F) + p;
        m = low > m ? low : m;
        m = high < m ? high : m;
        const D x = __builtin_convertvector(m, D);
        // ≈ 2^x; its fourth power ≈ 16^x (within ±11 cents over -1..1, the ladder filter's fit), so a
        // pitch value of 1 is four octaves. The increment is 2 f / (rate × steps per sample): the
        // phase runs 0..1 per half-cycle.
        D poly = 0.05362607007876781 * x + 0.2480732860777168;
        poly = poly * x + 0.695218770961068;
        poly = poly * x + 1.0;
        const D poly2 = poly * poly;
        D t = poly2 * poly2 * frequency;
        t = t * reciprocal * stepFraction * 2.0;
        // No frequency (or none that makes sense): the phase stands nearly still.
        t = t > 1e6 ? highest : t;
        t = t > least ? t : least;
        above |= t > highest;
        std::memcpy(values + i, &t, sizeof t);
    }
    auto any = above[0];
    for (int32_t k = 1; k < N; ++k)
        any |= above[k];
    return any != 0;
}

// TickIncrementsBody for each of `lanes` sub-voices, row k of `values` holding lane k's drift on
// entry; bit k of the result set where lane k has some value above half a step. One call for the
// lanes of an oscillator, so a short stretch between two events pays its set-up once.
template <int32_t N>
QX_ALWAYS_INLINE uint32_t TickIncrementsLanesBody(const float* pitch, const double* frequencies, int32_t lanes,
                                                  double reciprocal, double stepFraction,
                                                  double (*values)[OscAnalogBlock_s::kTicks], int32_t ticks)
{
    uint32_t above = 0;
    for (int32_t k = 0; k < lanes; ++k)
        above |= static_cast<uint32_t>(TickIncrementsBody<N>(pitch, frequencies[k], reciprocal, stepFraction,
                                                             values[k], ticks))
                 << k;
    return above;
}

template <class Ops, int32_t Mode, bool Slave, int32_t Lanes>
QX_ALWAYS_INLINE void RunLanes(OscAnalogBlock_s& b)
{
    using namespace analog_lanes;
    using V = typename Ops::V;
    constexpr int32_t W = Ops::kWidth;
    constexpr int32_t G = (Lanes + W - 1) / W;
    // The output filter runs in FV vectors: the doubles' own groups, or (kFloatFilter) the lanes in
    // vectors of floats, each the width of two groups of doubles.
    using FV = typename Ops::FV;
    constexpr bool kFloatFilter = Ops::kFloatFilter;
    constexpr int32_t WF = kFloatFilter ? Ops::kFloatWidth : W;
    constexpr int32_t GF = (Lanes + WF - 1) / WF;
    static_assert(!kFloatFilter || WF == 2 * W);
    constexpr int32_t kUsed = G * W > GF * WF ? G * W : GF * WF;
    static_assert(kUsed <= kBankLanes);
    // The oscillators whose lanes run together: each has kSetLanes lanes and its own tick values.
    constexpr int32_t kSetLanes = OscAnalogBlock_s::kSetLanes;
    constexpr int32_t Sets = (Lanes + kSetLanes - 1) / kSetLanes;
    static_assert(Sets <= OscAnalogBlock_s::kSets);

    State_s* const states = b.states;
    float e[Lanes];
    alignas(32) double special[G * W] = {};
    LaneBank_s h{};
    for (int32_t k = 0; k < Lanes; ++k)
        e[k] = 0.0f;
    PutLanes(h, states, Lanes);
    float* const out = b.laneOut;
    const V one = Ops::Splat(1.0);
    const V zero = V{};
    // The values every step changes, in registers while no lane is at an edge.
    const FV half = Ops::FilterSplat(0.5);
    const FV two = Ops::FilterSplat(2.0);
    V phase[G], applied[G];
    FV hp[GF], bp[GF], lp[GF], dc[GF];
    // With the filter in floats, hp and dc wait in the bank between the frames' last steps, the
    // only ones that take or change them: the registers stay with the phases and the chains.
    auto kept = [&](const float* bank, const FV* regs, int32_t g) QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (kFloatFilter)
            return Ops::LoadFloats(bank + g * WF);
        else
            return regs[g];
    };
    auto keep = [&](float* bank, FV* regs, int32_t g, const FV& v) QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (kFloatFilter)
            Ops::StoreFloats(bank + g * WF, v);
        else
            regs[g] = v;
    };
    auto getHp = [&](int32_t g) QX_ALWAYS_INLINE_LAMBDA { return kept(h.hpKeep, hp, g); };
    auto setHp = [&](int32_t g, const FV& v) QX_ALWAYS_INLINE_LAMBDA { keep(h.hpKeep, hp, g, v); };
    auto getDc = [&](int32_t g) QX_ALWAYS_INLINE_LAMBDA { return kept(h.dcKeep, dc, g); };
    auto setDc = [&](int32_t g, const FV& v) QX_ALWAYS_INLINE_LAMBDA { keep(h.dcKeep, dc, g, v); };
    auto reload = [&]() QX_ALWAYS_INLINE_LAMBDA {
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g) {
            phase[g] = Ops::Load(h.phase + g * W);
            applied[g] = Ops::Load(h.appliedIncrement + g * W);
        }
#pragma GCC unroll 4
        for (int32_t g = 0; g < GF; ++g) {
            setHp(g, Ops::LoadFilter(h.hpHalf + g * WF));
            bp[g] = Ops::LoadFilter(h.bp + g * WF);
            lp[g] = Ops::LoadFilter(h.lpHalf + g * WF);
            setDc(g, Ops::LoadFilter(h.dc + g * WF));
        }
    };
    auto spill = [&]() QX_ALWAYS_INLINE_LAMBDA {
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g) {
            Ops::Store(h.phase + g * W, phase[g]);
            Ops::Store(h.appliedIncrement + g * W, applied[g]);
        }
#pragma GCC unroll 4
        for (int32_t g = 0; g < GF; ++g) {
            Ops::StoreFilter(h.hpHalf + g * WF, getHp(g));
            Ops::StoreFilter(h.bp + g * WF, bp[g]);
            Ops::StoreFilter(h.lpHalf + g * WF, lp[g]);
            Ops::StoreFilter(h.dc + g * WF, getDc(g));
        }
    };
    // What the edge arithmetic reads of the values in registers: the phases, the low-pass (two
    // boundaries in one step take its value) and under frequency modulation the applied increments.
    auto spillForEdges = [&]() QX_ALWAYS_INLINE_LAMBDA {
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g) {
            Ops::Store(h.phase + g * W, phase[g]);
            if constexpr (Mode == kRenderFrequencyModulated)
                Ops::Store(h.appliedIncrement + g * W, applied[g]);
        }
#pragma GCC unroll 4
        for (int32_t g = 0; g < GF; ++g)
            Ops::StoreFilter(h.lpHalf + g * WF, lp[g]);
    };
    // The fused step's standing part of the step value, after the amplitudes or an edge moved it.
    auto refreshOffsets = [&]() QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (Ops::kFused) {
#pragma GCC unroll 4
            for (int32_t g = 0; g < G; ++g) {
                const V o = Ops::MulAdd(Ops::Load(h.rampOffset + g * W), Ops::Load(h.rampAmp + g * W),
                                        Ops::Load(h.squareAmp + g * W)) +
                            Ops::Load(h.subAmp + g * W);
                Ops::Store(h.offset + g * W, o);
            }
        }
    };
    // The step value of group g's lanes within a half-cycle.
    auto common = [&](int32_t g, V& raw) QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (Ops::kFused)
            raw = Ops::MulAdd(phase[g], Ops::Load(h.rampAmp + g * W), Ops::Load(h.offset + g * W));
        else
            raw = (phase[g] + Ops::Load(h.rampOffset + g * W)) * Ops::Load(h.rampAmp + g * W) +
                  Ops::Load(h.squareAmp + g * W) + Ops::Load(h.subAmp + g * W);
    };
    // The output filter of filter group g from its lanes' step values, and the output on the
    // frame's last step.
    auto filter = [&](int32_t g, const FV& step, const FV& am, bool last, int32_t frame) QX_ALWAYS_INLINE_LAMBDA {
        FV raw = step;
        if constexpr (Mode == kRenderAmplitudeModulated)
            raw *= am;
        // A state-variable low-pass on the raw steps, its state kept at half scale (hence the half
        // in and the two out: unity at DC). Integrator gains 1 and 0.25 and the damping term
        // 0.85 × 0.5 (empirical) give about +1.6 dB at 0.07 and -3 dB at 0.12 of the step rate,
        // rounding the steps' edges. The DC blocker's 0.0004 per sample is a corner of 0.0004 / 2π
        // of the rate, 2.8 Hz at 44.1 kHz.
        if constexpr (Ops::kFused) {
            // The same filter as one linear step of the pair (bp, lp) from the last pair and the
            // input: two fused operations deep from one step to the next where the form below is
            // four, so several steps' chains overlap. hp follows off that chain.
            const FV bpOld = bp[g];
            bp[g] = Ops::MulAdd(Ops::FilterSplat(1.0 - 0.85 * 0.5), bpOld,
                                Ops::MulSub(half, raw, lp[g]));
            lp[g] = Ops::MulAdd(Ops::FilterSplat(0.25 * (1.0 - 0.85 * 0.5)), bpOld,
                                Ops::MulAdd(Ops::FilterSplat(0.75), lp[g], Ops::FilterSplat(0.125) * raw));
            if (!kFloatFilter || last)
                setHp(g, bp[g] - bpOld);
        } else {
            hp[g] = half * raw - lp[g] - Ops::Splat(0.85 * 0.5) * bp[g];
            bp[g] += hp[g];
            lp[g] += Ops::Splat(0.25) * bp[g];
        }
        if (last) {
            const FV dcOld = getDc(g);
            const FV v = two * lp[g] - dcOld;
            if constexpr (Ops::kFused)  // dc + 0.0004 v, one operation deep from dc to dc
                setDc(g, Ops::RoundToFloat(
                             Ops::MulAdd(Ops::FilterSplat(1.0 - 0.0004), dcOld, Ops::FilterSplat(0.0008) * lp[g])));
            else
                setDc(g, Ops::RoundToFloat(dcOld + Ops::Splat(0.0004) * v));
            Ops::template StoreLanes<Lanes>(out + frame, g, v);
        }
    };
    // The phase of group g moves on.
    auto advance = [&](int32_t g, const V& fm) QX_ALWAYS_INLINE_LAMBDA {
        const V increment = Ops::Load(h.increment + g * W);
        if constexpr (Mode == kRenderFrequencyModulated) {
            const V a = increment * fm;
            const V cap = Ops::Splat(kMaxAppliedIncrement);
            applied[g] = cap < a ? cap : a;
            phase[g] += applied[g];
        } else {
            phase[g] += increment;
        }
    };
    // The rest of every lane's step from the step values: the output filter, the output on the
    // frame's last step, the phase.
    auto finish = [&](const V* raw, const FV& am, const V& fm, bool last, int32_t frame) QX_ALWAYS_INLINE_LAMBDA {
        if constexpr (kFloatFilter) {
#pragma GCC unroll 4
            for (int32_t f = 0; f < GF; ++f) {
                if (2 * f + 1 < G)
                    filter(f, Ops::template Narrow<2>(raw + 2 * f), am, last, frame);
                else
                    filter(f, Ops::template Narrow<1>(raw + 2 * f), am, last, frame);
            }
        } else {
#pragma GCC unroll 4
            for (int32_t g = 0; g < G; ++g)
                filter(g, raw[g], am, last, frame);
        }
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g)
            advance(g, fm);
    };
    // One oversampled step of every lane. A lane at an edge takes the edge arithmetic out of line
    // and rejoins the vectors for the filter.
    // One oversampled step of every lane where none can be at an edge.
    auto quietStep = [&](const FV& am, const V& fm, bool last, int32_t frame) QX_ALWAYS_INLINE_LAMBDA {
        V raw[G];
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g)
            common(g, raw[g]);
        finish(raw, am, fm, last, frame);
    };
    auto step = [&](const FV& am, const V& fm, bool last, int32_t frame) QX_ALWAYS_INLINE_LAMBDA {
        auto edge = phase[0] >= one;
#pragma GCC unroll 4
        for (int32_t g = 1; g < G; ++g)
            edge |= phase[g] >= one;
        if (__builtin_expect(!Ops::Any(edge), 1)) {
            quietStep(am, fm, last, frame);
            return;
        }
        // Idle lanes stand at phase 0; the mask keeps to the rendered ones all the same.
        uint32_t atEdge = 0;
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g)
            atEdge |= Ops::Mask(phase[g] >= one) << (g * W);
        atEdge &= (1u << Lanes) - 1u;
        spillForEdges();
        CrossEdges<Mode>(h, atEdge, states, e, special, frame, b.sourceBits);
        refreshOffsets();
        V raw[G];
#pragma GCC unroll 4
        for (int32_t g = 0; g < G; ++g) {
            const auto crossed = phase[g] >= one;
            phase[g] = Ops::Load(h.phase + g * W);
            common(g, raw[g]);
            raw[g] = crossed ? Ops::Load(special + g * W) : raw[g];
        }
        finish(raw, am, fm, last, frame);
    };
    reload();

    const int32_t frames = b.frames;
    const bool twoSteps = b.oversampling == 2;
    for (int32_t tickStart = 0, tick = 0; tickStart < frames; tickStart += 8, ++tick) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < Lanes; ++k) {
            states[k].halfIncrement = b.halfIncrements[k][tick];
            states[k].width = b.width[k / kSetLanes][tick];
        }
        // The tick's amplitudes (each lane keeps its half-cycle's signs); a filter state that ran
        // away restarts from rest.
        const FV limit = Ops::FilterSplat(kStateLimit);
        const FV halfLimit = Ops::FilterSplat(0.5 * kStateLimit);
        const FV filterZero = FV{};
        if constexpr (Sets == 1) {
            const V square = Ops::Splat(b.square[0][tick]);
            const V sub = Ops::Splat(b.sub[0][tick]);
            const V ramp = Ops::Splat(b.rampAmp[0][tick]);
#pragma GCC unroll 4
            for (int32_t g = 0; g < G; ++g) {
                const V sq = Ops::Load(h.squareAmp + g * W);
                const V sb = Ops::Load(h.subAmp + g * W);
                Ops::Store(h.squareAmp + g * W, sq < zero ? -square : square);
                Ops::Store(h.rampAmp + g * W, ramp);
                Ops::Store(h.subAmp + g * W, sb < zero ? -sub : sub);
            }
        } else {
            // Each lane its own oscillator's values (idle lanes the last one's).
            alignas(32) double square[G * W], sub[G * W], ramp[G * W];
#pragma GCC unroll 24
            for (int32_t k = 0; k < G * W; ++k) {
                const int32_t set = k < Lanes ? k / kSetLanes : Sets - 1;
                square[k] = b.square[set][tick];
                sub[k] = b.sub[set][tick];
                ramp[k] = b.rampAmp[set][tick];
            }
#pragma GCC unroll 4
            for (int32_t g = 0; g < G; ++g) {
                const V sq = Ops::Load(h.squareAmp + g * W);
                const V sb = Ops::Load(h.subAmp + g * W);
                const V sqNew = Ops::Load(square + g * W);
                const V sbNew = Ops::Load(sub + g * W);
                Ops::Store(h.squareAmp + g * W, sq < zero ? -sqNew : sqNew);
                Ops::Store(h.rampAmp + g * W, Ops::Load(ramp + g * W));
                Ops::Store(h.subAmp + g * W, sb < zero ? -sbNew : sbNew);
            }
        }
#pragma GCC unroll 4
        for (int32_t g = 0; g < GF; ++g) {
            // hp and lp are held halved: half the limit for them (NaN fails every test).
            const FV hpNow = getHp(g);
            const auto sound = (Ops::Abs(lp[g]) < halfLimit) & (Ops::Abs(bp[g]) < limit) &
                               (Ops::Abs(hpNow) < halfLimit);
            if (__builtin_expect(!Ops::AllFilter(sound), 0)) {
                setHp(g, sound ? hpNow : filterZero);
                bp[g] = sound ? bp[g] : filterZero;
                lp[g] = sound ? lp[g] : filterZero;
                setDc(g, sound ? getDc(g) : filterZero);
            }
        }
        refreshOffsets();
        bool synced = false;
        if constexpr (Slave) {
            for (int32_t k = 0; k < Lanes; ++k)
                synced = synced || (b.slaveBits[k] && b.slaveBits[k][tick] != 0);
        }
        const int32_t tickEnd = tickStart + 8 < frames ? tickStart + 8 : frames;
        // Between edges the increment stays put (without frequency modulation): a lane whose phase,
        // and phase plus 17 increments, stay below one by far more than the sums' rounding over 16
        // steps reaches no edge within the tick's at most 16 steps, which then skip the edge test.
        if constexpr (Mode != kRenderFrequencyModulated) {
            const V below = Ops::Splat(1.0 - 1e-9);
            const V ahead = Ops::Splat(17.0);
            auto quiet = (phase[0] < below) & (phase[0] + ahead * Ops::Load(h.increment) < below);
#pragma GCC unroll 4
            for (int32_t g = 1; g < G; ++g)
                quiet &= (phase[g] < below) & (phase[g] + ahead * Ops::Load(h.increment + g * W) < below);
            if (Ops::All(quiet) && !synced) {
                for (int32_t frame = tickStart; frame < tickEnd; ++frame) {
                    const float x = b.in[frame];
                    FV am = FV{};
                    if constexpr (Mode == kRenderAmplitudeModulated)
                        am = Ops::FilterSplat((x >= -kMaxModulation && x <= kMaxModulation) ? x : 0.0);  // NaN and runaway: none
                    if (twoSteps)
                        quietStep(am, zero, false, frame);
                    quietStep(am, zero, true, frame);
                }
                continue;
            }
        }
        for (int32_t frame = tickStart; frame < tickEnd; ++frame) {
            const float x = b.in[frame];
            if constexpr (Slave) {
                if (synced) {
                    spill();
                    RestartSynced(h, Lanes, states, b.slaveBits, frame);
                    reload();
                }
            }
            V fm = zero;
            FV am = FV{};
            if constexpr (Mode == kRenderFrequencyModulated)
                fm = Ops::Splat(x > 0.0f ? x : 0.0);  // NaN too
            if constexpr (Mode == kRenderAmplitudeModulated)
                am = Ops::FilterSplat((x >= -kMaxModulation && x <= kMaxModulation) ? x : 0.0);  // NaN and runaway: none
            if (twoSteps)
                step(am, fm, false, frame);
            step(am, fm, true, frame);
        }
    }
    spill();
    TakeLanes(h, states, Lanes);
}

} // namespace
