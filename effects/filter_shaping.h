// Small pieces the ladder, comb and nonlinear filters share: the cubic-polynomial exponentials their control
// ticks use, a clamp that turns NaN into the lower bound, and the bounded cubic soft limiter.
#pragma once

#include <cstdint>

namespace filter_shaping {

// ((a t + b) t + c) t + 1 in double; its fourth power approximates an exponential. Each set of
// coefficients below is an equal-ripple fit of the cubic to the exponential's fourth root over its
// range (for 2^t near the Taylor terms ln2/4, (ln2/4)²/2, (ln2/4)³/6; for 16^x near ln2, ln²2/2,
// ln³2/6), so the fourth power errs by the same few cents at both ends.
inline double CubicPower4(double t, double a, double b, double c)
{
    const double p = ((a * t + b) * t + c) * t + 1.0;
    const double p2 = p * p;
    return p2 * p2;
}

// ≈ 16^x for x in -1..1, within ±11 cents.
inline double Pow16(double x)
{
    return CubicPower4(x, 0.05362607007876781, 0.2480732860777168, 0.695218770961068);
}

// ≈ 2^t for t in -5..5 (the comb's and the high-pass's tuning curve), within ±26 cents.
inline double Pow2Wide(double t)
{
    return CubicPower4(t, 0.00082312050791077, 0.0157739370387826, 0.174502948013078);
}

// ≈ 2^t for t in -4..4 (the band-pass tuning curve), within ±11 cents.
inline double Pow2Band(double t)
{
    return CubicPower4(t, 0.000837907344980747, 0.0155045803798573, 0.173804692740267);
}

// Like std::clamp, except that NaN comes out as the lower bound, so a broken control value can
// never reach a filter's state.
inline float ClampControl(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// y − 0.166666 y³, the loops' soft limiter. Beyond ±√2 the cubic turns back and grows without
// bound, so the argument is held at its turning point there: a loud input saturates at ±0.9428
// instead of running away. Inside ±√2 the result is the plain cubic.
inline double SoftLimit(double y)
{
    constexpr double kTurn = 1.4142135623730951;
    y = y > -kTurn ? (y < kTurn ? y : kTurn) : -kTurn;
    return y - 0.166666 * y * y * y;
}

inline float SoftLimit(float y)
{
    constexpr float kTurn = 1.41421356f;
    y = y > -kTurn ? (y < kTurn ? y : kTurn) : -kTurn;
    return y - 0.166666f * y * y * y;
}

// True when every value is finite (a NaN or infinity anywhere makes the sum non-finite).
inline bool AllFinite(const float* values, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        sum += values[i] * 0.0f;
    return sum == 0.0f;
}

} // namespace filter_shaping
