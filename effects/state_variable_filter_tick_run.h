// The tick of state_variable_filter_tick.h as it runs, in the plain set's vectors or the wide set's
// AVX instructions; read by the filter's own source alone, the one file that needs the intrinsics.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "effects/state_variable_filter_tick.h"
#include "framework/kernel_set.h"

namespace svf_tick {

// The wide set's own steps of Run. They are not forced inline: Run's body is shared by both sets,
// and they can be inlined only once it sits in a wide kernel, where the compiler then puts them.
// Four inputs as doubles, in one conversion.
QX_WIDE_KERNEL inline void WidenWide(const float* in, Quad& x)
{
    x = _mm256_cvtps_pd(_mm_loadu_ps(in));
}

// Whether every lane of a tick's outputs lies inside -1..1 (none a NaN), the lanes' tests gathered
// in one mask instead of taken one by one.
QX_WIDE_KERNEL inline bool InsideWide(const Quad& yLo, const Quad& yHi)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusOne = _mm256_set1_pd(-1.0);
    const __m256d lo = _mm256_and_pd(_mm256_cmp_pd(yLo, minusOne, _CMP_GE_OQ), _mm256_cmp_pd(yLo, one, _CMP_LE_OQ));
    const __m256d hi = _mm256_and_pd(_mm256_cmp_pd(yHi, minusOne, _CMP_GE_OQ), _mm256_cmp_pd(yHi, one, _CMP_LE_OQ));
    return _mm256_movemask_pd(_mm256_and_pd(lo, hi)) == 0xf;
}

// A tick of kFrames inputs from the state (bp, lp) into ys as floats, the state moved on. Where
// any low-pass output leaves -1..1 (or is not a number) the passes one by one would have clamped
// it: nothing is written and false is returned, for the caller to run them.
template <bool kWide>
QX_ALWAYS_INLINE bool Run(const Weights_s& w, const float* in, double& bp, double& lp, float* ys)
{
    Quad x0, x1;
    if constexpr (kWide) {
        WidenWide(in, x0);
        WidenWide(in + 4, x1);
    } else {
        QuadF f0, f1;
        std::memcpy(&f0, in, sizeof f0);
        std::memcpy(&f1, in + 4, sizeof f1);
        x0 = __builtin_convertvector(f0, Quad);
        x1 = __builtin_convertvector(f1, Quad);
    }
    const Quad lo = (x0[0] * w.inLo[0] + x0[1] * w.inLo[1]) +
                    (x0[2] * w.inLo[2] + x0[3] * w.inLo[3]);
    const Quad hi = ((x0[0] * w.inHi[0] + x0[1] * w.inHi[1]) +
                     (x0[2] * w.inHi[2] + x0[3] * w.inHi[3])) +
                    ((x1[0] * w.inHi[4] + x1[1] * w.inHi[5]) +
                     (x1[2] * w.inHi[6] + x1[3] * w.inHi[7]));
    const Quad end = x0 * w.endLo + x1 * w.endHi;
    const Quad yLo = w.bpLo * bp + (w.lpLo * lp + lo);
    const Quad yHi = w.bpHi * bp + (w.lpHi * lp + hi);
    if constexpr (kWide) {
        if (__builtin_expect(!InsideWide(yLo, yHi), 0))
            return false;
    } else {
        const QuadMask inside = (yLo >= -1.0) & (yLo <= 1.0) & (yHi >= -1.0) & (yHi <= 1.0);
        if (__builtin_expect((inside[0] & inside[1] & inside[2] & inside[3]) == 0, 0))
            return false;
    }
    bp = w.endBp * bp + (w.endLp * lp + ((end[0] + end[1]) + (end[2] + end[3])));
    lp = yHi[3];
    const QuadF y0 = __builtin_convertvector(yLo, QuadF);
    const QuadF y1 = __builtin_convertvector(yHi, QuadF);
    if constexpr (kWide) {
        // One store of all eight, so that the wide output step, which reads all eight at once,
        // takes them straight from it.
        typedef float OctF __attribute__((vector_size(32)));
        const OctF y = __builtin_shufflevector(y0, y1, 0, 1, 2, 3, 4, 5, 6, 7);
        std::memcpy(ys, &y, sizeof y);
    } else {
        std::memcpy(ys, &y0, sizeof y0);
        std::memcpy(ys + 4, &y1, sizeof y1);
    }
    return true;
}

} // namespace svf_tick
