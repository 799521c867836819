// The analog oscillator's four-lane loop for processors with AVX2 and FMA (see
// osc_analog_lane_kernel.h). Every header this unit needs comes before the target pragma; only the
// loop's own functions, internal to this unit, are compiled for the wide instructions, and the
// plain unit calls them only when the wide kernel set is in use.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "framework/kernel_set.h"
#include "sources/osc_analog_lane_bank.h"
#include "sources/osc_analog_lanes.h"

QX_WIDE_UNIT_BEGIN

namespace {

// Four lanes of doubles with fused multiply-adds: one rounding where the plain loop has two, so
// results differ from it in the last bits of the doubles. The output filter and the DC blocker run
// in floats, eight lanes in one vector: two groups of doubles in one pass, its state and arithmetic
// rounded to floats (the tests bound the difference).
struct LaneOps {
    typedef __m256d V;
    typedef __m256 FV;
    static constexpr int32_t kWidth = 4;
    static constexpr bool kFused = true;
    static constexpr bool kFloatFilter = true;
    static constexpr int32_t kFloatWidth = 8;

    static V Splat(double x) { return _mm256_set1_pd(x); }
    static V Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, const V& v) { _mm256_storeu_pd(p, v); }
    template <class M>
    static bool Any(const M& m)
    {
        return _mm256_movemask_pd(reinterpret_cast<const __m256d&>(m)) != 0;
    }
    template <class M>
    static bool All(const M& m)
    {
        return _mm256_movemask_pd(reinterpret_cast<const __m256d&>(m)) == 15;
    }
    // Bit k set where lane k's test holds.
    template <class M>
    static uint32_t Mask(const M& m)
    {
        return static_cast<uint32_t>(_mm256_movemask_pd(reinterpret_cast<const __m256d&>(m)));
    }
    static V Abs(const V& v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    static FV Abs(const FV& v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    static FV FilterSplat(double x) { return _mm256_set1_ps(static_cast<float>(x)); }
    static FV LoadFloats(const float* p) { return _mm256_load_ps(p); }
    static void StoreFloats(float* p, const FV& v) { _mm256_store_ps(p, v); }
    // Eight lanes of the bank as floats and back.
    static FV LoadFilter(const double* p)
    {
        return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(p + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(p)));
    }
    static void StoreFilter(double* p, const FV& v)
    {
        _mm256_storeu_pd(p, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
        _mm256_storeu_pd(p + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    }
    // The step values of G groups of doubles as one vector of floats.
    template <int32_t G>
    static FV Narrow(const V* raw)
    {
        static_assert(G == 1 || G == 2);
        const __m128 low = _mm256_cvtpd_ps(raw[0]);
        if constexpr (G == 1)
            return _mm256_castps128_ps256(low);
        else
            return _mm256_set_m128(_mm256_cvtpd_ps(raw[1]), low);
    }
    template <class M>
    static bool AllFilter(const M& m)
    {
        return _mm256_movemask_ps(reinterpret_cast<const __m256&>(m)) == 0xFF;
    }
    static FV MulAdd(const FV& a, const FV& b, const FV& c) { return _mm256_fmadd_ps(a, b, c); }
    static FV MulSub(const FV& a, const FV& b, const FV& c) { return _mm256_fmsub_ps(a, b, c); }
    static FV RoundToFloat(const FV& v) { return v; }
    // Float group g's lanes, lane k to out[k × kEngineBlockSize].
    template <int32_t Lanes>
    static void StoreLanes(float* out, int32_t g, const FV& v)
    {
        float lanes[8];
        _mm256_storeu_ps(lanes, v);
#pragma GCC unroll 8
        for (int32_t i = 0; i < 8; ++i)
            if (8 * g + i < Lanes)
                out[(8 * g + i) * kEngineBlockSize] = lanes[i];
    }
    static V MulAdd(const V& a, const V& b, const V& c) { return _mm256_fmadd_pd(a, b, c); }
    static V MulSub(const V& a, const V& b, const V& c) { return _mm256_fmsub_pd(a, b, c); }
    static V NegMulAdd(const V& a, const V& b, const V& c) { return _mm256_fnmadd_pd(a, b, c); }
    // The values as floats and back: the float rounding of each lane.
    static V RoundToFloat(const V& v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
    // Group g's lanes as floats, lane k to out[k × kEngineBlockSize].
    template <int32_t Lanes>
    static void StoreLanes(float* out, int32_t g, const V& v)
    {
        const __m128 f = _mm256_cvtpd_ps(v);
        float lanes[4];
        _mm_storeu_ps(lanes, f);
        for (int32_t i = 0; i < 4; ++i)
            if (4 * g + i < Lanes)
                out[(4 * g + i) * kEngineBlockSize] = lanes[i];
    }
};

} // namespace

#include "sources/osc_analog_lane_kernel.h"

namespace analog_lanes {

uint32_t TickIncrementsWide(const float* pitch, const double* frequencies, int32_t lanes, double reciprocal,
                            double stepFraction, double (*values)[OscAnalogBlock_s::kTicks], int32_t ticks)
{
    return TickIncrementsLanesBody<4>(pitch, frequencies, lanes, reciprocal, stepFraction, values, ticks);
}

template <int32_t Mode, bool Slave, int32_t Lanes>
void RenderWide(OscAnalogBlock_s& block)
{
    RunLanes<LaneOps, Mode, Slave, Lanes>(block);
}

void RenderSetsWide(OscAnalogBlock_s& block, int32_t sets)
{
    constexpr int32_t kSetLanes = OscAnalogBlock_s::kSetLanes;
    static_assert(OscAnalogBlock_s::kSets == 4);
    switch (sets) {
    case 2: RunLanes<LaneOps, kRenderPlain, false, 2 * kSetLanes>(block); break;
    case 3: RunLanes<LaneOps, kRenderPlain, false, 3 * kSetLanes>(block); break;
    case 4: RunLanes<LaneOps, kRenderPlain, false, 4 * kSetLanes>(block); break;
    default: break;
    }
}

#define QX_ANALOG_LANES(Mode)                                    \
    template void RenderWide<Mode, false, 1>(OscAnalogBlock_s&); \
    template void RenderWide<Mode, true, 1>(OscAnalogBlock_s&);  \
    template void RenderWide<Mode, false, 5>(OscAnalogBlock_s&); \
    template void RenderWide<Mode, true, 5>(OscAnalogBlock_s&);
QX_ANALOG_LANES(kRenderPlain)
QX_ANALOG_LANES(kRenderFrequencyModulated)
QX_ANALOG_LANES(kRenderAmplitudeModulated)
#undef QX_ANALOG_LANES

} // namespace analog_lanes

QX_WIDE_UNIT_END
