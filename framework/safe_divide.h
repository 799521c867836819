// Divisions for DSP code where a divisor may be zero or not a number.
#pragma once

// a / b when b is above or below zero; 1e9 otherwise (zero or NaN divisor), whatever a's sign.
inline float SafeDivide(float a, float b)
{
    return (b > 0.0f || b < 0.0f) ? a / b : 1e9f;
}

// The double form; 999999999.9 for a zero or NaN divisor.
inline double SafeDivideDouble(double a, double b)
{
    return (b > 0.0 || b < 0.0) ? a / b : 999999999.9;
}

