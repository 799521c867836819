// The wavetable oscillator's block loop and tick planner for processors with AVX2 (see
// osc_wavetable_kernel.h): a whole tick's samples four at a time, four ticks' doubles in a vector. Every header comes before the target pragma, so only this
// unit's own functions are compiled for the wide instructions; the oscillator calls them only when
// the wide kernel set is in use. No multiply-add is fused: the sums round as the plain loop's do.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "framework/kernel_set.h"
#include "sources/osc_wavetable_kernel.h"

QX_WIDE_UNIT_BEGIN

namespace wavetable {

namespace {

// Two neighbouring table entries into the low half of a vector.
inline __m128 Pair(const float* entry)
{
    double both;
    std::memcpy(&both, entry, sizeof both);
    return _mm_castpd_ps(_mm_set_sd(both));
}

// Four samples from four phases, as TickSample makes each: both halves' read positions and the
// one the phase selects, the index truncated, the fraction rounded to float, two table reads.
template <int32_t Mode>
inline void FourSamples(const Block_s& b, const float* table, __m256d p, __m256d firstHalf, __m256d secondHalf,
                        __m256d bend, __m128 g, int32_t frame)
{
    const __m256d low = _mm256_cmp_pd(p, _mm256_set1_pd(512.0), _CMP_LT_OQ);
    const __m256d first = _mm256_mul_pd(firstHalf, p);
    const __m256d second = _mm256_add_pd(bend, _mm256_mul_pd(secondHalf, _mm256_sub_pd(p, _mm256_set1_pd(512.0))));
    const __m256d o = _mm256_blendv_pd(second, first, low);
    const __m128i i = _mm256_cvttpd_epi32(o);
    const __m128 q = _mm256_cvtpd_ps(_mm256_sub_pd(o, _mm256_cvtepi32_pd(i)));
    // Each read pair is two neighbours: the table's guard entry after its last one repeats its
    // first, which the index after the last one wraps to.
    const __m128i at = _mm_and_si128(i, _mm_set1_epi32(kTableSize - 1));
    const __m128 p0 = Pair(table + _mm_cvtsi128_si32(at));
    const __m128 p1 = Pair(table + _mm_extract_epi32(at, 1));
    const __m128 p2 = Pair(table + _mm_extract_epi32(at, 2));
    const __m128 p3 = Pair(table + _mm_extract_epi32(at, 3));
    const __m128 pairs01 = _mm_unpacklo_ps(p0, p1);  // a0 a1 c0 c1
    const __m128 pairs23 = _mm_unpacklo_ps(p2, p3);  // a2 a3 c2 c3
    const __m128 a = _mm_movelh_ps(pairs01, pairs23);
    const __m128 c = _mm_movehl_ps(pairs23, pairs01);
    __m128 sample = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), q), a), _mm_mul_ps(q, c)), g);
    if constexpr (Mode == kRenderAmplitudeModulated) {
        const __m128 x = _mm_loadu_ps(b.in + frame);
        const __m128 inside = _mm_and_ps(_mm_cmp_ps(x, _mm_set1_ps(-kMaxModulation), _CMP_GE_OQ),
                                         _mm_cmp_ps(x, _mm_set1_ps(kMaxModulation), _CMP_LE_OQ));
        sample = _mm_mul_ps(sample, _mm_and_ps(inside, x));
    }
    _mm_storeu_ps(b.out + frame, _mm_add_ps(_mm_loadu_ps(b.out + frame), sample));
}

// TickPhases over a whole tick, unrolled so that the phases never pass through memory.
template <int32_t Mode, int32_t kCount>
inline double TickPhasesUnrolled(const Block_s& b, double phase, double f, int32_t start, double* ph)
{
#pragma GCC unroll 8
    for (int32_t j = 0; j < kCount; ++j)
        phase = TickPhases<Mode>(b, phase, f, start + j, start + j + 1, ph + j);
    return phase;
}

} // namespace

template <int32_t Mode>
double RenderBlockWide(const Block_s& b, double phase)
{
    return RenderTicks<Mode>(b, phase, [](const Block_s& blk, int32_t t, double p) {
        // The phases stay in registers: four scalar stores read back as one vector would stall.
        const int32_t start = t * kTickFrames;
        const double f = blk.increments[t];
        const float d = blk.widths[t];
        const __m256d fh = _mm256_set1_pd(d);
        const __m256d sh = _mm256_set1_pd(2.0 - d);
        const __m256d bd = _mm256_set1_pd(d * 512.0);
        const __m128 g = _mm_set1_ps(blk.levels[t]);
        // Each half's four phases go into one vector before the next half's are summed, so that no
        // phase waits in memory while the chain runs on.
        double ph[4];
        p = TickPhasesUnrolled<Mode, 4>(blk, p, f, start, ph);
        const __m256d first = _mm256_setr_pd(ph[0], ph[1], ph[2], ph[3]);
        p = TickPhasesUnrolled<Mode, 4>(blk, p, f, start + 4, ph);
        const __m256d second = _mm256_setr_pd(ph[0], ph[1], ph[2], ph[3]);
        FourSamples<Mode>(blk, blk.tables[t], first, fh, sh, bd, g, start);
        FourSamples<Mode>(blk, blk.tables[t], second, fh, sh, bd, g, start + 4);
        return p;
    });
}

template <int32_t Mode>
void PlanTicksWide(const TickStreams_s& streams, const double* driftValues, double increment, int32_t ticks,
                   Block_s& b, int32_t* zoneSteps)
{
    PlanBlockTicks<Mode, true>(streams, driftValues, increment, ticks, b, zoneSteps);
}

template void PlanTicksWide<kRenderPlain>(const TickStreams_s&, const double*, double, int32_t, Block_s&, int32_t*);
template void PlanTicksWide<kRenderFrequencyModulated>(const TickStreams_s&, const double*, double, int32_t, Block_s&,
                                                        int32_t*);
template void PlanTicksWide<kRenderAmplitudeModulated>(const TickStreams_s&, const double*, double, int32_t, Block_s&,
                                                        int32_t*);

template double RenderBlockWide<kRenderPlain>(const Block_s&, double);
template double RenderBlockWide<kRenderFrequencyModulated>(const Block_s&, double);
template double RenderBlockWide<kRenderAmplitudeModulated>(const Block_s&, double);

} // namespace wavetable

QX_WIDE_UNIT_END
