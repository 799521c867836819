// FilterSV3_c: the state-variable filter's coefficients and the kernels for the 12-dB, 24-dB and
// oversampled types.
#include "effects/state_variable_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "effects/state_variable_filter_tick_run.h"
#include "framework/audio_bus.h"
#include "framework/kernel_set.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

namespace {

using Kernel_s = FilterSV3_c::Kernel_s;
using ChannelState_s = FilterSV3_c::ChannelState_s;
using Stage_s = FilterSV3_c::Stage_s;

constexpr float kHalfPi = 1.5707963267948966f;
constexpr float kPi = 3.14159265358979f;
constexpr float kPiOverSix = 0.5235987755982988f;
constexpr int32_t kTickFrames = 8;

// About 2^(10 (x - 1)) for x in 0..1: a cubic raised to the fourth power instead of a power call.
inline float CutoffCurve(float x)
{
    const double t = 10.0 * static_cast<double>(x) - 5.0;
    const double p = ((0.00082312050791077 * t + 0.0157739370387826) * t + 0.174502948013078) * t + 1.0;
    const double p2 = p * p;
    return static_cast<float>(p2 * p2 * 0.03125);
}

// Cubic sine on 0..pi/2, extended by symmetry over a full turn.
inline float CubicSine(float x)
{
    float sign = 1.0f;
    if (x > 1.5f * kPi) {
        x = 2.0f * kPi - x;
        sign = -1.0f;
    } else if (x > kPi) {
        x -= kPi;
        sign = -1.0f;
    }
    if (x > kHalfPi)
        x = kPi - x;
    return sign * (0.964693f * x - 0.133f * x * x * x);
}

inline float DampingFor(float resonance)
{
    const float c = std::clamp(resonance * 0.9f, 0.0f, 0.9f);
    return 1.0f - (2.0f - c) * c;
}

// One integrator pass: hp, then bp from hp, then lp from the new bp.
template <bool kScaleHp>
inline void Pass(Stage_s& s, double x, float g, float d, float h)
{
    double hp = x - s.lp - static_cast<double>(d) * s.bp;
    if constexpr (kScaleHp)
        hp *= h;
    s.hp = hp;
    s.bp += static_cast<double>(g) * hp;
    s.lp += static_cast<double>(g) * s.bp;
}

// The same pass with its sums expanded, for coefficients that hold across a tick: the new bp and lp
// each come from the old bp, lp and the input through two multiply-adds, where the pass above runs
// five operations from one sample's lp to the next's. hp, which no later sample needs, is made
// only where a type hears it.
using svf_tick::ExpandedPass_s;

inline ExpandedPass_s Expand(float gIn, float dIn, float hIn, bool scaleHp)
{
    const double g = gIn;
    const double d = dIn;
    const double gh = scaleHp ? g * static_cast<double>(hIn) : g;
    ExpandedPass_s e;
    e.bb = 1.0 - gh * d;
    e.bl = -gh;
    e.bx = gh;
    e.lb = g * e.bb;
    e.ll = 1.0 - g * gh;
    e.lx = g * gh;
    e.d = d;
    e.h = hIn;
    return e;
}

template <bool kScaleHp, bool kHearHp, bool kFused>
QX_ALWAYS_INLINE void Pass(Stage_s& s, double x, const ExpandedPass_s& e)
{
    const double bp = s.bp;
    const double lp = s.lp;
    if constexpr (kHearHp) {
        double hp = x - lp - e.d * bp;
        if constexpr (kScaleHp)
            hp *= e.h;
        s.hp = hp;
    }
    s.bp = qx::MulAdd<kFused>(e.bb, bp, qx::MulAdd<kFused>(e.bl, lp, e.bx * x));
    s.lp = qx::MulAdd<kFused>(e.lb, bp, qx::MulAdd<kFused>(e.ll, lp, e.lx * x));
}

// How a kernel runs a type's two stages: the direct passes from per-sample coefficients, or the
// expanded ones from a tick's.
struct DirectStages {
    float g, q, h;
    template <bool kScaleHp, bool kHearHp>
    void PassA(Stage_s& s, double x) const { Pass<kScaleHp>(s, x, g, q, h); }
    template <bool kHearHp>
    void PassB(Stage_s& s, double x) const { Pass<false>(s, x, g, 1.0f, h); }
};

template <bool kFused>
struct ExpandedStages {
    ExpandedPass_s a, b;
    // Stage A with the damping, stage B with none, both at g (hp scaled by h where scaleHp).
    static ExpandedStages Make(float g, float q, float h, bool scaleHp)
    {
        return ExpandedStages{Expand(g, q, h, scaleHp), Expand(g, 1.0f, h, false)};
    }
    template <bool kScaleHp, bool kHearHp>
    QX_ALWAYS_INLINE void PassA(Stage_s& s, double x) const { Pass<kScaleHp, kHearHp, kFused>(s, x, a); }
    template <bool kHearHp>
    QX_ALWAYS_INLINE void PassB(Stage_s& s, double x) const { Pass<false, kHearHp, kFused>(s, x, b); }
};

inline void ClampLp(Stage_s& s, double limit)
{
    // min and max rather than a clamp with branches: the loop stays free of jumps.
    s.lp = std::min(std::max(s.lp, -limit), limit);
}

// What distinguishes the nine types: input scale, clamps, which tap feeds stage B, which is heard.
template <int32_t T>
struct Type {
    static constexpr bool kHighPass = T == 3 || T == 4;
    static constexpr bool kFullInput = T == 1 || T == 7 || T == 9;
    static constexpr float kGain = (T == 1 || T == 7 || T == 9) ? 1.0f : 1.42f;

    // One pass of the type on one input sample; returns the tap before the output gain.
    template <class Stages>
    static QX_ALWAYS_INLINE double Run(float x, const Stages& st, ChannelState_s& s)
    {
        const float xa = kFullInput ? x : x * 0.7f;
        st.template PassA<kHighPass, T == 3 || T == 4 || T == 7 || T == 8>(s.a, xa);
        ClampLp(s.a, kFullInput ? 1.0 : 0.75);
        if constexpr (T == 1)
            return s.a.lp;
        if constexpr (T == 3)
            return s.a.hp;
        if constexpr (T == 5)
            return s.a.bp;
        if constexpr (T == 7)
            return s.a.lp + s.a.hp;
        if constexpr (T == 2) {
            st.template PassB<false>(s.b, static_cast<float>(s.a.lp));
            ClampLp(s.b, 1.0);
            return s.b.lp;
        }
        if constexpr (T == 4) {
            st.template PassB<true>(s.b, static_cast<float>(s.a.hp));
            return s.b.hp;
        }
        if constexpr (T == 6) {
            st.template PassB<false>(s.b, static_cast<float>(s.a.bp));
            return s.b.bp;
        }
        if constexpr (T == 8) {
            st.template PassB<true>(s.b, static_cast<float>(s.a.lp + s.a.hp));
            ClampLp(s.b, 1.0);
            return s.b.hp + s.b.lp;
        }
        return 0.0;
    }
    static double Run(float x, float g, float q, float h, ChannelState_s& s)
    {
        return Run(x, DirectStages{g, q, h}, s);
    }
};

// "LP2+": stage A resonant and clamped, stage B plain; returns stage B's low-pass.
inline double RunPlusPass(float x, float a, float b, float q, ChannelState_s& s)
{
    Pass<false>(s.a, x, a, q, 1.0f);
    ClampLp(s.a, 1.0);
    Pass<false>(s.b, static_cast<float>(s.a.lp), b, 1.0f, 1.0f);
    return s.b.lp;
}

// The same from a tick's expanded passes.
template <bool kFused>
QX_ALWAYS_INLINE double RunPlusPass(float x, const ExpandedPass_s& a, const ExpandedPass_s& b, ChannelState_s& s)
{
    Pass<false, false, kFused>(s.a, x, a);
    ClampLp(s.a, 1.0);
    Pass<false, false, kFused>(s.b, static_cast<float>(s.a.lp), b);
    return s.b.lp;
}

inline float PlusDamping(float q)
{
    return 1.0f - (1.0f - q) * 1.03f;
}

inline float PlusCoefficientA(float f)
{
    return CubicSine((1.0f - (1.0f - f) * 0.6666666f) * f * kHalfPi);
}

// The per-tick part shared by the modulated and audio-rate kernels.
inline void Tick(Kernel_s& k, int32_t tick)
{
    k.q = DampingFor(k.resonance[tick]);
    k.step = (k.levels[tick] - k.level) * 0.125f;
    k.pan = std::clamp((k.pans[tick] + 1.0f) * 0.25f + k.pan * 0.75f, 0.00001f, 1.99999f);
    k.F = CutoffCurve(std::clamp(k.cutoff[tick], 0.0f, 1.0f)) * k.kappa + k.F * 0.8f;
}

inline void Emit(float* left, float* right, int32_t i, float pan, float level, float y)
{
    left[i] += (2.0f - pan) * level * y;
    right[i] += pan * level * y;
}

// Emit over a whole tick of samples ys, the level moved on by `step` before each: the level's sums
// one after the other as Emit's, then each product and sum as Emit's, four samples at a time (all
// eight at once in the wide set).
template <bool kWide>
QX_ALWAYS_INLINE void EmitTick(float* left, float* right, float pan, float& level, float step, const float* ys)
{
    typedef float Quad __attribute__((vector_size(16)));
    float levels[kTickFrames];
    qx::RampTick(level, step, levels, kTickFrames);
    if constexpr (kWide) {
        typedef float Oct __attribute__((vector_size(32)));
        Oct g, y, a, b;
        std::memcpy(&g, levels, sizeof g);
        std::memcpy(&y, ys, sizeof y);
        std::memcpy(&a, left, sizeof a);
        std::memcpy(&b, right, sizeof b);
        a += ((2.0f - pan) - Oct{}) * g * y;
        b += (pan - Oct{}) * g * y;
        std::memcpy(left, &a, sizeof a);
        std::memcpy(right, &b, sizeof b);
        return;
    }
    const Quad l = (2.0f - pan) - Quad{};
    const Quad r = pan - Quad{};
#pragma GCC unroll 2
    for (int32_t h = 0; h < kTickFrames; h += 4) {
        Quad g, y, a, b;
        std::memcpy(&g, levels + h, sizeof g);
        std::memcpy(&y, ys + h, sizeof y);
        std::memcpy(&a, left + h, sizeof a);
        std::memcpy(&b, right + h, sizeof b);
        a += l * g * y;
        b += r * g * y;
        std::memcpy(left + h, &a, sizeof a);
        std::memcpy(right + h, &b, sizeof b);
    }
}

// F and the damping as one number, equal only where both are the same bits.
inline uint64_t CoefficientBits(float F, float damping)
{
    return (static_cast<uint64_t>(std::bit_cast<uint32_t>(F)) << 32) | std::bit_cast<uint32_t>(damping);
}

// The ticks of a block, ahead of its samples: damping, pan and coefficient follow the streams
// alone, so each tick's coefficients are ready before its first sample needs them (the level ramp
// follows the running level and is taken at each tick's start). Fills stages[t] with
// make(F, damping) and pans[t]; returns the number of ticks.
//
// `carried`: the first tick is known to leave them as they are, with these stages (a HeldTick_s);
// `heldAtEnd`, where given, says whether the last tick left them so.
template <class Stages, class Make>
QX_ALWAYS_INLINE int32_t PlanTicks(Kernel_s& k, int32_t frames, Stages* stages, float* pans, Make make,
                                   const Stages* carried = nullptr, bool* heldAtEnd = nullptr)
{
    const int32_t ticks = (frames + kTickFrames - 1) / kTickFrames;
    // Whether the tick before left F, the damping and the pan as they were: the next tick with the
    // same three stream values would then leave them again, so it is not computed (a predicted
    // branch, where the sums would chain from tick to tick).
    bool held = false;
    int32_t t = 0;
    if (carried && ticks > 0) {
        pans[0] = k.pan;
        stages[0] = *carried;
        held = true;
        t = 1;
    }
    for (; t < ticks; ++t) {
        if (held && std::bit_cast<uint32_t>(k.cutoff[t]) == std::bit_cast<uint32_t>(k.cutoff[t - 1]) &&
            std::bit_cast<uint32_t>(k.resonance[t]) == std::bit_cast<uint32_t>(k.resonance[t - 1]) &&
            std::bit_cast<uint32_t>(k.pans[t]) == std::bit_cast<uint32_t>(k.pans[t - 1])) {
            pans[t] = k.pan;
            stages[t] = stages[t - 1];
            continue;
        }
        const uint64_t before = CoefficientBits(k.F, k.q);
        const uint32_t panBefore = std::bit_cast<uint32_t>(k.pan);
        k.q = DampingFor(k.resonance[t]);
        k.pan = std::clamp((k.pans[t] + 1.0f) * 0.25f + k.pan * 0.75f, 0.00001f, 1.99999f);
        k.F = CutoffCurve(std::clamp(k.cutoff[t], 0.0f, 1.0f)) * k.kappa + k.F * 0.8f;
        pans[t] = k.pan;
        const bool sameCoefficients = CoefficientBits(k.F, k.q) == before;
        held = sameCoefficients && std::bit_cast<uint32_t>(k.pan) == panBefore;
        // A held cutoff settles on one F: the tick then takes the stages of the one before.
        if (t > 0 && sameCoefficients)
            stages[t] = stages[t - 1];
        else
            stages[t] = make(k.F, k.q);
    }
    if (heldAtEnd)
        *heldAtEnd = held;
    return ticks;
}

// The samples of planned ticks: at each tick's start the level ramp's step, as Tick takes it, then
// sample(i, stages[t], pan, level) with the level moved on by one step per sample.
template <class Stages, class Sample>
QX_ALWAYS_INLINE void RunTicks(Kernel_s& k, int32_t frames, int32_t ticks, const Stages* stages, const float* pans,
                               float& level, Sample sample)
{
    for (int32_t t = 0; t < ticks; ++t) {
        const float step = k.step = (k.levels[t] - level) * 0.125f;
        const float pan = pans[t];
        const Stages& st = stages[t];
        const int32_t end = std::min(frames, (t + 1) * kTickFrames);
        for (int32_t i = t * kTickFrames; i < end; ++i) {
            level += step;
            sample(i, st, pan, level);
        }
    }
}

// The ticks of a type with its two stages at g = F (2 - F), hp scaled by 1 - g / 2 for high-pass.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE int32_t PlanTypeTicks(Kernel_s& k, int32_t frames, ExpandedStages<kFused>* stages, float* pans)
{
    return PlanTicks(k, frames, stages, pans, [](float F, float damping) {
        const float g = F * (2.0f - F);
        return ExpandedStages<kFused>::Make(g, damping, 1.0f - g * 0.5f, Type<T>::kHighPass);
    });
}

// "LP12" two samples at a time. The first sample of a pair is the expanded pass as it stands; the
// second comes straight from the pair's starting state through the pass squared, so the sums from
// one pair to the next are two multiply-adds deep where the single passes chain four. Its sums
// round differently from two single passes (a few units in the last place of the doubles); the
// tests bound the difference. Where the first sample's low-pass reaches the clamp the second is
// made from the clamped state by the single pass, as before.
using svf_tick::PairPass_s;

inline PairPass_s MakePair(const ExpandedPass_s& e)
{
    PairPass_s p;
    p.one = e;
    p.bb = e.bb * e.bb + e.bl * e.lb;
    p.bl = e.bb * e.bl + e.bl * e.ll;
    p.bx0 = e.bb * e.bx + e.bl * e.lx;
    p.bx1 = e.bx;
    p.lb = e.lb * e.bb + e.ll * e.lb;
    p.ll = e.lb * e.bl + e.ll * e.ll;
    p.lx0 = e.lb * e.bx + e.ll * e.lx;
    p.lx1 = e.lx;
    return p;
}

// Two "LP12" samples from x0 and x1 into y0 and y1 (before the output gain, which is 1).
template <bool kFused>
QX_ALWAYS_INLINE void RunLowPassPair(float x0, float x1, const PairPass_s& p, Stage_s& s, double& y0, double& y1)
{
    const double bp = s.bp;
    const double lp = s.lp;
    const double in0 = x0;
    const double in1 = x1;
    Pass<false, false, kFused>(s, in0, p.one);
    if (!(s.lp >= -1.0 && s.lp <= 1.0)) {
        ClampLp(s, 1.0);
        y0 = s.lp;
        Pass<false, false, kFused>(s, in1, p.one);
    } else {
        y0 = s.lp;
        const double inputB = qx::MulAdd<kFused>(p.bx0, in0, p.bx1 * in1);
        const double inputL = qx::MulAdd<kFused>(p.lx0, in0, p.lx1 * in1);
        s.bp = qx::MulAdd<kFused>(p.bb, bp, qx::MulAdd<kFused>(p.bl, lp, inputB));
        s.lp = qx::MulAdd<kFused>(p.lb, bp, qx::MulAdd<kFused>(p.ll, lp, inputL));
    }
    ClampLp(s, 1.0);
    y1 = s.lp;
}

// A tick's coefficient set by its index among a block's sets.
struct PairRef_s {
    int32_t index;
};

inline svf_tick::Step_s StepOf(const ExpandedPass_s& e)
{
    return {e.bb, e.bl, e.bx, e.lb, e.ll, e.lx};
}

// "LP2+"'s two stages at a tick.
struct PlusStages_s {
    ExpandedPass_s a, b;
};

// Kernels work on local copies of the state and pointers, so that the stores into the output
// cannot force the recurrence through memory; the state is written back once per block. The
// kernels whose coefficients hold across a tick run the expanded passes; kFused marks the wide set.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderMonoBody(Kernel_s& k, int32_t frames)
{
    ChannelState_s s = k.states[0];
    const float* in = k.in;
    float* left = k.left;
    float* right = k.right;
    float level = k.level;
    float pans[kEngineBlockSize / kTickFrames];
    if constexpr (T == 1) {
        // The ticks name their coefficient sets by index, so that a held tick copies no set.
        PairPass_s sets[kEngineBlockSize / kTickFrames];
        PairRef_s refs[kEngineBlockSize / kTickFrames];
        // Held cutoff, resonance and pan: the first tick is the last block's.
        svf_tick::HeldTick_s& carry = *k.held;
        const bool carried = carry.valid && std::bit_cast<uint32_t>(k.cutoff[0]) == carry.cutoff &&
                             std::bit_cast<uint32_t>(k.resonance[0]) == carry.resonance &&
                             std::bit_cast<uint32_t>(k.pans[0]) == carry.pan &&
                             std::bit_cast<uint32_t>(k.kappa) == carry.kappa &&
                             std::bit_cast<uint32_t>(k.F) == carry.coefficient &&
                             std::bit_cast<uint32_t>(k.q) == carry.damping &&
                             std::bit_cast<uint32_t>(k.pan) == carry.panState;
        int32_t made = 0;
        if (carried)
            sets[made++] = carry.set;
        const PairRef_s first{0};
        bool heldAtEnd = false;
        const int32_t ticks = PlanTicks(
            k, frames, refs, pans,
            [&](float F, float damping) {
                const float g = F * (2.0f - F);
                sets[made] = MakePair(Expand(g, damping, 1.0f - g * 0.5f, false));
                return PairRef_s{made++};
            },
            carried ? &first : nullptr, &heldAtEnd);
        // The sets the memory's weights and its last tick had, as indices into sets (-1: neither).
        // A carried set is the one the memory's last tick had, written with it.
        svf_tick::Memory_s& memory = *k.tick;
        int32_t weighted = -1;
        int32_t previous = -1;
        if (ticks > 0) {
            const svf_tick::Step_s firstStep = StepOf(sets[0].one);
            if (carried && carry.weightedLast)
                weighted = 0;
            else if (memory.hasWeights && svf_tick::SameStep(memory.weighted, firstStep))
                weighted = 0;
            if (carried)
                previous = memory.hasPrevious ? 0 : -1;
            else if (memory.hasPrevious && svf_tick::SameStep(memory.previous, firstStep))
                previous = 0;
        }
        for (int32_t t = 0; t < ticks; ++t) {
            const float step = k.step = (k.levels[t] - level) * 0.125f;
            const float pan = pans[t];
            const int32_t set = refs[t].index;
            const PairPass_s& st = sets[set];
            const bool held = set == previous;
            previous = set;
            const int32_t end = std::min(frames, (t + 1) * kTickFrames);
            int32_t i = t * kTickFrames;
            if (end - i == kTickFrames) {
                // A whole tick: the samples first (in one step where the coefficients are those of
                // the tick before and no sample reaches the clamp), then the level ramp and the
                // output four at a time.
                float ys[kTickFrames];
                if (held && set != weighted) {
                    svf_tick::MakeWeights(StepOf(st.one), memory.weights);
                    memory.weighted = StepOf(st.one);
                    memory.hasWeights = true;
                    weighted = set;
                }
                if (!held || !svf_tick::Run<kFused>(memory.weights, in + i, s.a.bp, s.a.lp, ys)) {
#pragma GCC unroll 4
                    for (int32_t j = 0; j < kTickFrames; j += 2) {
                        double y0, y1;
                        RunLowPassPair<kFused>(in[i + j], in[i + j + 1], st, s.a, y0, y1);
                        ys[j] = static_cast<float>(y0);
                        ys[j + 1] = static_cast<float>(y1);
                    }
                }
                EmitTick<kFused>(left + i, right + i, pan, level, step, ys);
                continue;
            }
            for (; i + 1 < end; i += 2) {
                double y0, y1;
                RunLowPassPair<kFused>(in[i], in[i + 1], st, s.a, y0, y1);
                level += step;
                Emit(left, right, i, pan, level, static_cast<float>(y0));
                level += step;
                Emit(left, right, i + 1, pan, level, static_cast<float>(y1));
            }
            if (i < end) {
                level += step;
                Pass<false, false, kFused>(s.a, static_cast<double>(in[i]), st.one);
                ClampLp(s.a, 1.0);
                Emit(left, right, i, pan, level, static_cast<float>(s.a.lp));
            }
        }
        if (ticks > 0) {
            memory.previous = StepOf(sets[previous].one);
            memory.hasPrevious = true;
            carry.valid = heldAtEnd;
            if (heldAtEnd) {
                const int32_t last = ticks - 1;
                carry.weightedLast = weighted == previous;
                carry.cutoff = std::bit_cast<uint32_t>(k.cutoff[last]);
                carry.resonance = std::bit_cast<uint32_t>(k.resonance[last]);
                carry.pan = std::bit_cast<uint32_t>(k.pans[last]);
                carry.kappa = std::bit_cast<uint32_t>(k.kappa);
                carry.coefficient = std::bit_cast<uint32_t>(k.F);
                carry.damping = std::bit_cast<uint32_t>(k.q);
                carry.panState = std::bit_cast<uint32_t>(k.pan);
                if (!(carried && previous == 0))
                    carry.set = sets[previous];
            }
        }
    } else if constexpr (T == 9) {
        PlusStages_s stages[kEngineBlockSize / kTickFrames];
        const int32_t ticks = PlanTicks(k, frames, stages, pans, [](float F, float damping) {
            return PlusStages_s{Expand(PlusCoefficientA(F), PlusDamping(damping), 1.0f, false),
                                Expand(CubicSine(F * kPiOverSix), 1.0f, 1.0f, false)};
        });
        RunTicks(k, frames, ticks, stages, pans, level,
                 [&](int32_t i, const PlusStages_s& st, float pan, float lvl) QX_ALWAYS_INLINE_LAMBDA {
                     const float x = in[i];
                     double sum = RunPlusPass<kFused>(x, st.a, st.b, s);
                     sum += RunPlusPass<kFused>(x, st.a, st.b, s);
                     sum += RunPlusPass<kFused>(x, st.a, st.b, s);
                     Emit(left, right, i, pan, lvl, static_cast<float>(sum) * 0.3333333f);
                 });
    } else {
        ExpandedStages<kFused> stages[kEngineBlockSize / kTickFrames];
        const int32_t ticks = PlanTypeTicks<T>(k, frames, stages, pans);
        RunTicks(k, frames, ticks, stages, pans, level,
                 [&](int32_t i, const ExpandedStages<kFused>& st, float pan, float lvl) QX_ALWAYS_INLINE_LAMBDA {
                     const float y = static_cast<float>(Type<T>::Run(in[i], st, s)) * Type<T>::kGain;
                     Emit(left, right, i, pan, lvl, y);
                 });
    }
    k.level = level;
    k.states[0] = s;
}

template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderStereoBody(Kernel_s& k, int32_t frames)
{
    ChannelState_s sl = k.states[0];
    ChannelState_s sr = k.states[1];
    const float* in = k.in;
    const float* inRight = k.inRight;
    float* left = k.left;
    float* right = k.right;
    float level = k.level;
    float pans[kEngineBlockSize / kTickFrames];
    ExpandedStages<kFused> stages[kEngineBlockSize / kTickFrames];
    const int32_t ticks = PlanTypeTicks<T>(k, frames, stages, pans);
    RunTicks(k, frames, ticks, stages, pans, level,
             [&](int32_t i, const ExpandedStages<kFused>& st, float pan, float lvl) QX_ALWAYS_INLINE_LAMBDA {
                 const float yl = static_cast<float>(Type<T>::Run(in[i], st, sl)) * Type<T>::kGain;
                 const float yr = static_cast<float>(Type<T>::Run(inRight[i], st, sr)) * Type<T>::kGain;
                 left[i] += (2.0f - pan) * lvl * yl;
                 right[i] += pan * lvl * yr;
             });
    k.level = level;
    k.states[0] = sl;
    k.states[1] = sr;
}

// Two passes per input sample (three for "LP2+"), each with a coefficient bent by the smoothed
// second-bus signal.
template <int32_t T>
void RenderAudioRate(Kernel_s& k, int32_t frames)
{
    ChannelState_s s = k.states[0];
    const float* in = k.in;
    const float* mod = k.mod;
    float* left = k.left;
    float* right = k.right;
    float level = k.level;
    float m = k.m;
    for (int32_t start = 0; start < frames; start += kTickFrames) {
        k.level = level;
        Tick(k, start / kTickFrames);
        const int32_t end = std::min(frames, start + kTickFrames);
        const float F = k.F;
        const float step = k.step;
        const float pan = k.pan;
        const float q0 = k.q;
        for (int32_t i = start; i < end; ++i) {
            level += step;
            const float x = in[i];
            const float r = mod[i];
            float y;
            if constexpr (T == 9) {
                const float q = PlusDamping(q0);
                double sum = 0.0;
                for (int32_t p = 0; p < 3; ++p) {
                    m = m * 0.82f + r * 0.18f;
                    const float u = m * 0.819f + 1.0f;
                    const float f = std::clamp(u * u * u * F, 0.0001f, 1.0f);
                    sum += RunPlusPass(x, PlusCoefficientA(f), CubicSine(f * kPiOverSix), q, s);
                }
                y = static_cast<float>(sum) * 0.333f;
            } else {
                double sum = 0.0;
                float h = 1.0f;
                for (int32_t p = 0; p < 2; ++p) {
                    m = m * 0.75f + r * 0.25f;
                    const float u = m * 0.819f + 1.0f;
                    const float e = std::clamp(u * u * u * F, 0.0001f, 1.0f);
                    const float g = e * (2.0f - e) * 0.5f;
                    if (p == 0)
                        h = 1.0f - g * 0.5f;
                    sum += Type<T>::Run(x, g, q0, h, s);
                }
                y = static_cast<float>(sum) * (Type<T>::kGain * 0.5f);
            }
            Emit(left, right, i, pan, level, y);
        }
    }
    k.level = level;
    k.m = m;
    k.states[0] = s;
}

// Parameter values only: no ticks, level and pan as the note-on left them.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderStaticBody(Kernel_s& k, int32_t frames)
{
    ChannelState_s s = k.states[0];
    const float* in = k.in;
    float* left = k.left;
    float* right = k.right;
    const float g = k.staticG;
    const ExpandedStages<kFused> stages = ExpandedStages<kFused>::Make(g, k.q, 1.0f - g * 0.5f, Type<T>::kHighPass);
    const float level = k.level;
    const float pan = k.pan;
    for (int32_t i = 0; i < frames; ++i) {
        const float y = static_cast<float>(Type<T>::Run(in[i], stages, s)) * Type<T>::kGain;
        Emit(left, right, i, pan, level, y);
    }
    k.states[0] = s;
}

QX_PLAIN_AND_WIDE_KERNELS(RenderMono, RenderMonoBody, Kernel_s)
QX_PLAIN_AND_WIDE_KERNELS(RenderStereo, RenderStereoBody, Kernel_s)
QX_PLAIN_AND_WIDE_KERNELS(RenderStatic, RenderStaticBody, Kernel_s)

using KernelFn = void (*)(Kernel_s&, int32_t);
// Index [plain, wide][mode][type]; empty where a mode has no kernel for a type. The audio-rate
// kernel moves its coefficients every sample and runs the direct passes in both sets.
using KernelTable = std::array<std::array<std::array<KernelFn, 10>, 5>, 2>;

template <int32_t... T>
constexpr KernelTable MakeKernelTable(std::integer_sequence<int32_t, T...>)
{
    KernelTable table{};
    ((table[0][FilterSV3_c::kModeStatic][T] = (T <= 8 ? &RenderStatic<T> : nullptr)), ...);
    ((table[0][FilterSV3_c::kModeAudioRate][T] = &RenderAudioRate<T>), ...);
    ((table[0][FilterSV3_c::kModeStereo][T] = (T <= 8 ? &RenderStereo<T> : nullptr)), ...);
    ((table[0][FilterSV3_c::kModeMono][T] = &RenderMono<T>), ...);
    ((table[1][FilterSV3_c::kModeStatic][T] = (T <= 8 ? &RenderStaticWide<T> : nullptr)), ...);
    ((table[1][FilterSV3_c::kModeAudioRate][T] = &RenderAudioRate<T>), ...);
    ((table[1][FilterSV3_c::kModeStereo][T] = (T <= 8 ? &RenderStereoWide<T> : nullptr)), ...);
    ((table[1][FilterSV3_c::kModeMono][T] = &RenderMonoWide<T>), ...);
    return table;
}

constexpr KernelTable kKernels = MakeKernelTable(std::integer_sequence<int32_t, 1, 2, 3, 4, 5, 6, 7, 8, 9>{});

bool IsFinite(const ChannelState_s& s)
{
    return std::isfinite(s.a.lp) && std::isfinite(s.a.bp) && std::isfinite(s.a.hp) && std::isfinite(s.b.lp) &&
           std::isfinite(s.b.bp) && std::isfinite(s.b.hp);
}

}  // namespace

FilterSV3_c::FilterSV3_c() = default;

int32_t FilterSV3_c::GetModuleCode() const
{
    return ('V' << 24) | ('F' << 16) | ('S' << 8) | '0';
}

void FilterSV3_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kParamOffOn, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kParamType, .name = "Type ", .type = kParamList,
         .minimum = 1, .maximum = 9, .value = 1, .width = 4, .list = "LP12LP24HP12HP24BP12BP24BR12BR24LP2+"},
        {.index = kParamCutoff, .name = "Cutoff", .type = kParamNumeric,
         .minimum = 40, .maximum = 20000, .value = 20000, .curve = 4.0f},
        {.index = kParamResonance, .name = "Resonance", .type = kParamNumeric, .maximum = 100},
        {.index = kParamRoutBal, .name = "RoutBal", .type = kParamNumeric,
         .minimum = -100, .maximum = 100, .decimals = 2},
        {.index = kParamCutKeyF, .name = "Cut KeyF", .type = kParamNumeric, .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

float FilterSV3_c::GetControlValue(int32_t which)
{
    if (which == 0)
        return cutoffControl.load(std::memory_order_relaxed);
    if (which == 1)
        return resonanceControl.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterSV3_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    float v = row[kParamCutoff].GetDisplayValue() * 5e-5f;
    ApplyKeyFollow(v, row[kParamCutKeyF].GetDisplayValue());
    staticCoefficient.store(v, std::memory_order_relaxed);
    if (v > 0.0f)
        cutoffControl.store(static_cast<float>(1.0 - std::log(1.0 / static_cast<double>(v)) * 0.18033688),
                            std::memory_order_relaxed);
    resonanceControl.store(row[kParamResonance].GetDisplayValue() * 0.01f, std::memory_order_relaxed);
    type.store(row[kParamType].GetValue(), std::memory_order_relaxed);
}

void FilterSV3_c::SetSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    kappa.store(std::clamp(0.2f / rate * 44100.0f, 0.02f, 0.2f), std::memory_order_relaxed);
    VariatorTone_c::SetSampleRate(rate);
}

bool FilterSV3_c::UpdateActive()
{
    bool on = GetSampleRate() > 22000.0f;
    // Every tick reads all four streams, the pan stream included.
    if (IsModulated())
        on = on && streams.AllBound();
    SetActiveFlag(on);
    return on;
}

void FilterSV3_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    VariatorTone_c::OnNoteOn(set, noteIn, stolen);
    // A voice taken from a sounding note keeps its state; a non-finite one is not worth keeping.
    for (ChannelState_s& s : state)
        if (!IsFinite(s))
            s = ChannelState_s{};
    if (!std::isfinite(modSmoother))
        modSmoother = 1.0f;
    if (!std::isfinite(smoothedF))
        smoothedF = 0.5f;
    if (!GetCurrentRow())
        return;
    restartPending.store(false, std::memory_order_release);
    if (!stolen) {
        pan = 1.0f;
        modSmoother = 1.0f;
        state[0] = ChannelState_s{};
        state[1] = ChannelState_s{};
        tickMemory.hasPrevious = false;
        heldTick.valid = false;
        level = 0.0f;
        RequestRestart();
    }
    if (!IsModulated()) {
        level = 1.0f;
        pan = 1.0f;
        damping = DampingFor(resonanceControl.load(std::memory_order_relaxed));
    }
}

void FilterSV3_c::StartCoefficient()
{
    const float* cutoff = streams.cutoff.load(std::memory_order_acquire);
    if (cutoff)
        smoothedF = CutoffCurve(std::clamp(cutoff[0], 0.0f, 1.0f));
}

// Inline: every block's RenderKernel asks.
inline FilterSV3_c::Mode_e FilterSV3_c::ChooseModeFor(const InBuffer2_c* input) const
{
    if (!IsActive())
        return kModeNone;
    if (!input)
        return kModeNone;
    if (!IsModulated())
        return input->HasMonoContent() ? kModeStatic : kModeNone;
    if (audioModulationInput)
        return kModeAudioRate;
    if (input->HasStereoContent())
        return kModeStereo;
    return kModeMono;
}

FilterSV3_c::Mode_e FilterSV3_c::ChooseMode() const
{
    return ChooseModeFor(GetInputBus());
}

void FilterSV3_c::ProcessBlock(int32_t frames)
{
    if (!IsActive())
        return;
    if (!BeginProcessing())
        return;
    if (ConsumeRestart() && IsModulated())
        StartCoefficient();
    // The buses are looked up once for the block: the kernel's choice, its reads and the commit.
    InBuffer2_c* output = GetOutput(true);
    if (RenderKernel(frames, GetInputBus(), output))
        output->EndWriteStereo();
    EndProcessing();
}

bool FilterSV3_c::RenderKernel(int32_t frames, InBuffer2_c* input, InBuffer2_c* output)
{
    const Mode_e mode = ChooseModeFor(input);
    const int32_t n = std::min(frames, kEngineBlockSize);
    if (mode == kModeNone || output == nullptr || n <= 0 ||
        std::min(input->GetCapacity(), output->GetCapacity()) < n)
        return false;
    Kernel_s k;
    float* in = nullptr;
    float* inRight = nullptr;
    float* mod = nullptr;
    bool ready;
    if (mode == kModeStereo) {
        ready = input->GetReadStereo(&in, &inRight);
    } else {
        ready = input->GetReadMono(&in, false);
        if (ready && mode == kModeAudioRate) {
            InBuffer2_c* second = GetInput(false);
            ready = second != nullptr && second->GetReadMono(&mod, false);
        }
    }
    // A bus that refuses the read or the stereo write gets nothing, and nothing is committed.
    if (!ready || !output->BeginWriteStereo(&k.left, &k.right))
        return false;
    const int32_t t = type.load(std::memory_order_relaxed);
    const KernelFn kernel = (t >= 1 && t <= 9) ? kKernels[qx::UseWideKernels() ? 1 : 0][mode][t] : nullptr;
    if (!kernel)
        return true;
    k.in = in;
    k.inRight = inRight;
    k.mod = mod;
    streams.LoadInto(k);
    k.kappa = kappa.load(std::memory_order_relaxed);
    // Key follow can lift the coefficient past 1, where the integrators would run away.
    k.staticG = std::min(staticCoefficient.load(std::memory_order_relaxed), 1.0f);
    k.F = smoothedF;
    k.q = damping;
    k.level = level;
    k.step = levelStep;
    k.pan = pan;
    k.m = modSmoother;
    k.states = state;
    k.tick = &tickMemory;
    k.held = &heldTick;
    kernel(k, n);
    smoothedF = k.F;
    damping = k.q;
    level = k.level;
    levelStep = k.step;
    pan = k.pan;
    modSmoother = k.m;
    return true;
}

void FilterSV3_c::RouteBypass(int32_t frames)
{
    RenderStereoOutput(frames, streams.level.load(std::memory_order_acquire), streams.pan.load(std::memory_order_acquire),
                       level, pan);
}
