// Helpers the control-rate modulators share: turning times into whole control ticks without
// overflowing, the cubic approximation of 2^x that scales times and pitch, and the guard that
// keeps a not-a-number modulation input from reaching a segment.
#pragma once

#include <cstdint>

#include "framework/linear_segment.h"

// truncate (x) as a tick count: 0 for NaN or negatives, at most kSegmentHold. Times at 176.4 and
// 192 kHz can exceed the int range (a 99999 s sustain), so the conversion is done in double.
inline int32_t TruncateTicks(double x)
{
    if (!(x > 0.0))
        return 0;
    if (x >= static_cast<double>(kSegmentHold))
        return kSegmentHold;
    return static_cast<int32_t>(x);
}

// TruncateTicks, but at least one tick.
inline int32_t TruncateTicksAtLeastOne(double x)
{
    const int32_t t = TruncateTicks(x);
    return t < 1 ? 1 : t;
}

// ((0.0536 x + 0.2481) x + 0.6952) x + 1, close to 2^x over -1..1; its fourth power approximates 16^x.
inline float PowerOfTwoApprox(float x)
{
    return static_cast<float>(((0.05362607007876781 * x + 0.2480732860777168) * x + 0.695218770961068) * x + 1.0);
}

// A modulation value clamped into lo..hi; NaN counts as 0.
inline float ClampModulation(float x, float lo, float hi)
{
    if (!(x == x))
        return 0.0f;
    return x < lo ? lo : (x > hi ? hi : x);
}

// x when it is finite, 0 otherwise.
inline float FiniteOrZero(float x)
{
    return (x - x == 0.0f) ? x : 0.0f;
}
