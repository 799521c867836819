// Helpers of the power-of-two delay lines that the delays and choruses read with moving taps: the
// line length, its guard fill, masked reads at the floor of a tap position (also behind the line's
// start, right after a clear) and the speed at which a tap glides towards its target.
#pragma once

#include <algorithm>
#include <cstdint>

// The smallest power of two that holds n samples.
inline int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t length = 1;
    while (length < n)
        length <<= 1;
    return length;
}

// Lines start from a ±1e-7 pattern so that the first trips through the feedback stay clear of
// denormal numbers.
inline void FillDelayGuard(float* line, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        line[i] = (i & 1) ? -1e-7f : 1e-7f;
}

// The index of the sample at or before position p (floor, also for negative p).
inline int32_t FloorIndex(double p)
{
    int32_t k = static_cast<int32_t>(p);
    if (p < k)
        --k;
    return k;
}

// The sample at the floor of p, masked into the line.
inline float ReadLineAt(const float* line, int32_t mask, double p) { return line[FloorIndex(p) & mask]; }

// Linear interpolation between the two samples around p, masked into the line.
inline float ReadLineInterpolated(const float* line, int32_t mask, double p)
{
    const int32_t k = FloorIndex(p);
    const float f = static_cast<float>(p - k);
    return (1.0f - f) * line[k & mask] + f * line[(k + 1) & mask];
}

// The delays' tap speed: an error of e samples between a tap and its target changes its speed by
// 0.0015 × e / 8, within 0.25 to 4.
inline double TapGlideSpeed(float target, double position)
{
    return std::clamp((((static_cast<double>(target) - position) * 0.125) - 1.0) * 0.0015 + 1.0, 0.25, 4.0);
}
