// The voice's look at its moving segment cells before a stretch of ticks: the fewest ticks any of
// them has left, and which of them move. A cell holds still when adding its step leaves the value
// exactly as it is: a step of +0 on a finite value other than -0. The plain scan is the definition;
// the SSE2 scan (every x86 processor the builds target has it) reads four cells at a time and
// gives the same answer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "framework/linear_segment.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QX_CELL_SCAN_SSE2 1
#endif

struct CellScan_s {
    int32_t least = 0;    // the fewest ticks left
    uint32_t moving = 0;  // a bit per cell that does not hold still
};

// Whether adding the cell's step leaves its value as it is, tested on the bits (a finite value's
// exponent is not all ones).
inline bool IsStillCell(const LinearSegment_s& cell)
{
    const uint32_t value = std::bit_cast<uint32_t>(cell.value);
    return std::bit_cast<uint32_t>(cell.step) == 0u && (value & 0x7f800000u) != 0x7f800000u &&
           value != 0x80000000u;
}

// The first `count` cells (at least one), one by one.
inline CellScan_s ScanCellsPlain(const LinearSegment_s* cells, int32_t count)
{
    CellScan_s scan;
    scan.least = cells[0].ticksLeft;
    for (int32_t c = 0; c < count; ++c) {
        scan.least = cells[c].ticksLeft < scan.least ? cells[c].ticksLeft : scan.least;
        if (!IsStillCell(cells[c]))
            scan.moving |= 1u << c;
    }
    return scan;
}

#if defined(QX_CELL_SCAN_SSE2)
static_assert(sizeof(LinearSegment_s) == 12 && offsetof(LinearSegment_s, value) == 0 &&
                  offsetof(LinearSegment_s, step) == 4 && offsetof(LinearSegment_s, ticksLeft) == 8,
              "the scan reads four cells as three vectors of value, step and ticks");

// The first `count` cells (at least one, at most 32), four at a time and the rest one by one.
inline CellScan_s ScanCellsVector(const LinearSegment_s* cells, int32_t count)
{
    const auto* words = reinterpret_cast<const float*>(cells);
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i negativeZero = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    __m128i least = _mm_set1_epi32(cells[0].ticksLeft);
    uint32_t moving = 0;
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        // a = v0 s0 t0 v1, b = s1 t1 v2 s2, d = t2 v3 s3 t3: values, steps and ticks apart.
        const __m128 a = _mm_loadu_ps(words + 3 * c);
        const __m128 b = _mm_loadu_ps(words + 3 * c + 4);
        const __m128 d = _mm_loadu_ps(words + 3 * c + 8);
        const __m128 value = _mm_shuffle_ps(a, _mm_shuffle_ps(b, d, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 step = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                           _mm_shuffle_ps(b, d, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ticks = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                            _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i v = _mm_castps_si128(value);
        const __m128i t = _mm_castps_si128(ticks);
        const __m128i unmoved = _mm_cmpeq_epi32(_mm_castps_si128(step), _mm_setzero_si128());
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent),
                                             _mm_cmpeq_epi32(v, negativeZero));
        const __m128i still = _mm_andnot_si128(special, unmoved);
        moving |= (~static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(still))) & 15u) << c;
        const __m128i fewer = _mm_cmplt_epi32(t, least);
        least = _mm_or_si128(_mm_and_si128(fewer, t), _mm_andnot_si128(fewer, least));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least);
    int32_t fewest = lanes[0];
    for (int32_t lane = 1; lane < 4; ++lane)
        fewest = lanes[lane] < fewest ? lanes[lane] : fewest;
    for (; c < count; ++c) {
        fewest = cells[c].ticksLeft < fewest ? cells[c].ticksLeft : fewest;
        if (!IsStillCell(cells[c]))
            moving |= 1u << c;
    }
    return {fewest, moving};
}
#endif

inline CellScan_s ScanCells(const LinearSegment_s* cells, int32_t count)
{
#if defined(QX_CELL_SCAN_SSE2)
    return ScanCellsVector(cells, count);
#else
    return ScanCellsPlain(cells, count);
#endif
}
