// The analog oscillator's block kernel (see osc_analog_lanes.h): the scalar edge arithmetic, the
// two-lane loop every processor runs, and the choice between it and the wide loop.
#include "sources/osc_analog_lanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "framework/kernel_set.h"
#include "framework/safe_divide.h"
#include "sources/osc_analog_lane_bank.h"

namespace analog_lanes {

namespace {

// Frequency and pulse width take effect here, at the start of each period (and at start-up).
inline void ComputeRates(State_s& s)
{
    // p is twice the first half-cycle's share of the period (1 = square). Widths fold back into
    // 0.05..1, and p >= 2t keeps the first half-cycle at least two steps long. The halves run at
    // t / p and t / (2 - p), so the period stays 2 / t steps whatever the width.
    double p = s.width;
    if (p > 1.0)
        p = 2.0 - p;
    if (p < 0.05)
        p = 0.1 - p;
    const double t = s.halfIncrement;
    const double limit = std::clamp(2.0 * t, 0.05, 1.0);
    p = p >= limit ? std::min(p, 1.0) : limit;
    s.width = p;
    s.rate1 = t / p;
    s.rate2 = 0.5 / (1.0 - 0.5 * p) * t;
}

// The step of sub-voice k, whose phase reached one: the half-cycle turns, the rates of a new period
// are taken, the increment is bent so the edge falls where the old rate put it, and the edge's
// position within the step shapes the step's value. Returns that value (before amplitude
// modulation); the caller runs the output filter with it. The values the vector steps carry stay
// in the bank (the amplitudes there hold the state's floats exactly); the state keeps the rest.
template <int32_t Mode>
double CrossEdge(LaneBank_s& h, int32_t k, State_s& s, float& e, int32_t frame, uint8_t* sourceBits)
{
    double raw;
    const double rampOffset = -h.rampOffset[k] - 1.0;
    const double squareAmp = -h.squareAmp[k];
    const double rampAmp = static_cast<float>(h.rampAmp[k]);
    double phase = h.phase[k] - 1.0;
    double increment = h.increment[k];
    if (increment < 1e-8) {
        // Start-up after a reset.
        raw = (rampOffset + phase) * rampAmp + squareAmp;
        ComputeRates(s);
        if (phase >= 1.0) {
            phase -= 1.0;
        } else {
            s.secondHalf = !s.secondHalf;
        }
        increment = s.secondHalf ? s.rate2 : s.rate1;
    } else if (phase > 1.0) {
        // Two boundaries in one step: only under strong frequency modulation.
        phase -= 1.0;
        raw = 2.0 * h.lpHalf[k];
    } else {
        const double used = Mode == kRenderFrequencyModulated ? h.appliedIncrement[k] : increment;
        if (squareAmp > 0.0) {
            if (sourceBits)
                sourceBits[frame >> 3] = static_cast<uint8_t>(sourceBits[frame >> 3] | (1u << (frame & 7)));
            ComputeRates(s);
        }
        // Where in the step the boundary fell; both edges take the step's mean.
        e = std::clamp(SafeDivide(static_cast<float>(2.0 * phase - used), static_cast<float>(used)), -1.0f, 1.0f);
        const double v = rampOffset > -0.5 ? rampOffset + phase : -e;
        s.secondHalf = !s.secondHalf;
        raw = rampAmp * v + e * squareAmp;
        const double a = s.secondHalf ? s.rate2 : s.rate1;
        double old = s.secondHalf ? s.rate1 : s.rate2;
        if constexpr (Mode == kRenderFrequencyModulated) {
            if (used > 1e-12)
                old = used;
        }
        const double d = (1.0 - phase) / (1.0 / a - phase / old);
        increment = (d > 0.0 && d <= 1.0) ? d : a;
    }
    float subAmp = static_cast<float>(h.subAmp[k]);
    s.subFlag = !s.subFlag;
    if (s.subFlag) {
        subAmp = -subAmp;
        raw += e * subAmp;
    } else {
        raw += subAmp;
    }
    h.rampOffset[k] = rampOffset;
    h.squareAmp[k] = squareAmp;
    h.phase[k] = phase;
    h.increment[k] = increment;
    h.subAmp[k] = subAmp;
    return raw;
}

} // namespace

namespace {

void PutLane(LaneBank_s& h, const State_s& s, int32_t k)
{
    h.phase[k] = s.phase;
    h.appliedIncrement[k] = s.appliedIncrement;
    h.increment[k] = s.increment;
    h.rampOffset[k] = s.rampOffset;
    h.rampAmp[k] = s.rampAmp;
    h.squareAmp[k] = s.squareAmp;
    h.subAmp[k] = s.subAmp;
    h.hpHalf[k] = 0.5 * s.hp;
    h.bp[k] = s.bp;
    h.lpHalf[k] = 0.5 * s.lp;
    h.dc[k] = s.dc;
}

void TakeLane(const LaneBank_s& h, int32_t k, State_s& s)
{
    s.phase = h.phase[k];
    s.appliedIncrement = h.appliedIncrement[k];
    s.increment = h.increment[k];
    s.rampOffset = h.rampOffset[k];
    s.rampAmp = static_cast<float>(h.rampAmp[k]);
    s.squareAmp = h.squareAmp[k];
    s.subAmp = static_cast<float>(h.subAmp[k]);
    s.hp = 2.0 * h.hpHalf[k];
    s.bp = h.bp[k];
    s.lp = 2.0 * h.lpHalf[k];
    s.dc = static_cast<float>(h.dc[k]);
}

} // namespace

void PutLanes(LaneBank_s& h, const State_s* states, int32_t lanes)
{
    for (int32_t k = 0; k < lanes; ++k)
        PutLane(h, states[k], k);
}

void TakeLanes(const LaneBank_s& h, State_s* states, int32_t lanes)
{
    for (int32_t k = 0; k < lanes; ++k)
        TakeLane(h, k, states[k]);
}

template <int32_t Mode>
void CrossEdges(LaneBank_s& h, uint32_t atEdge, State_s* states, float* e, double* raw, int32_t frame,
                uint8_t* const* sourceBits)
{
    for (; atEdge != 0; atEdge &= atEdge - 1) {
        const int32_t k = __builtin_ctz(atEdge);
        raw[k] = CrossEdge<Mode>(h, k, states[k], e[k], frame, sourceBits[k]);
    }
}

template void CrossEdges<kRenderPlain>(LaneBank_s&, uint32_t, State_s*, float*, double*, int32_t, uint8_t* const*);
template void CrossEdges<kRenderFrequencyModulated>(LaneBank_s&, uint32_t, State_s*, float*, double*, int32_t,
                                                    uint8_t* const*);
template void CrossEdges<kRenderAmplitudeModulated>(LaneBank_s&, uint32_t, State_s*, float*, double*, int32_t,
                                                    uint8_t* const*);

void RestartSynced(LaneBank_s& h, int32_t lanes, const State_s* states, const uint8_t* const* bits, int32_t frame)
{
    for (int32_t k = 0; k < lanes; ++k) {
        if (!bits[k] || !((bits[k][frame >> 3] >> (frame & 7)) & 1u))
            continue;
        if (h.squareAmp[k] <= 0.0) {
            h.phase[k] = 1.0;
        } else {
            h.phase[k] = 0.0;
            h.increment[k] = states[k].rate1;
        }
    }
}

} // namespace analog_lanes

namespace {

// Two lanes of doubles (SSE2), the scalar arithmetic in the scalar order: the same results to the
// bit as one sub-voice at a time.
struct LaneOps {
    typedef double V __attribute__((vector_size(16)));
    typedef float F __attribute__((vector_size(8)));
    static constexpr int32_t kWidth = 2;
    static constexpr bool kFused = false;
    // The output filter runs in the same double vectors.
    using FV = V;
    static constexpr bool kFloatFilter = false;
    static constexpr int32_t kFloatWidth = 0;

    static V Splat(double x) { return x - V{}; }  // x - (+0) is x for every x, -0 and NaN included
    static V Load(const double* p)
    {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void Store(double* p, const V& v) { std::memcpy(p, &v, sizeof v); }
    template <class M>
    static bool Any(const M& m)
    {
        return _mm_movemask_pd(reinterpret_cast<const __m128d&>(m)) != 0;
    }
    template <class M>
    static bool All(const M& m)
    {
        return _mm_movemask_pd(reinterpret_cast<const __m128d&>(m)) == 3;
    }
    // Bit k set where lane k's test holds.
    template <class M>
    static uint32_t Mask(const M& m)
    {
        return static_cast<uint32_t>(_mm_movemask_pd(reinterpret_cast<const __m128d&>(m)));
    }
    static V Abs(const V& v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
    static V FilterSplat(double x) { return Splat(x); }
    static V LoadFilter(const double* p) { return Load(p); }
    static void StoreFilter(double* p, const V& v) { Store(p, v); }
    template <class M>
    static bool AllFilter(const M& m)
    {
        return All(m);
    }
    // The values as floats and back: the float rounding of each lane.
    static V RoundToFloat(const V& v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
    // Group g's lanes as floats, lane k to out[k × kEngineBlockSize].
    template <int32_t Lanes>
    static void StoreLanes(float* out, int32_t g, const V& v)
    {
        const F f = __builtin_convertvector(v, F);
        if (2 * g < Lanes)
            out[(2 * g) * kEngineBlockSize] = f[0];
        if (2 * g + 1 < Lanes)
            out[(2 * g + 1) * kEngineBlockSize] = f[1];
    }
};

} // namespace

#include "sources/osc_analog_lane_kernel.h"

uint32_t analog_lanes::TickIncrementsPlain(const float* pitch, const double* frequencies, int32_t lanes,
                                           double reciprocal, double stepFraction,
                                           double (*values)[OscAnalogBlock_s::kTicks], int32_t ticks)
{
    return TickIncrementsLanesBody<2>(pitch, frequencies, lanes, reciprocal, stepFraction, values, ticks);
}

// A single sub-voice waits on its output filter's chain from one step to the next, which fused
// operations lengthen: it runs the plain loop in both sets.
template <int32_t Mode, bool Slave, int32_t Lanes>
void RenderAnalogLanes(OscAnalogBlock_s& block)
{
    if (Lanes > 1 && qx::UseWideKernels())
        analog_lanes::RenderWide<Mode, Slave, Lanes>(block);
    else
        RunLanes<LaneOps, Mode, Slave, Lanes>(block);
}

#define QX_ANALOG_LANES(Mode)                                            \
    template void RenderAnalogLanes<Mode, false, 1>(OscAnalogBlock_s&);  \
    template void RenderAnalogLanes<Mode, true, 1>(OscAnalogBlock_s&);   \
    template void RenderAnalogLanes<Mode, false, 5>(OscAnalogBlock_s&);  \
    template void RenderAnalogLanes<Mode, true, 5>(OscAnalogBlock_s&);
QX_ANALOG_LANES(kRenderPlain)
QX_ANALOG_LANES(kRenderFrequencyModulated)
QX_ANALOG_LANES(kRenderAmplitudeModulated)
#undef QX_ANALOG_LANES
