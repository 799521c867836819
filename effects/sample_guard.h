// GuardSample: keeps what an effect takes from its input bus finite and bounded, so that one
// NaN, infinity or absurd value reaching a layer effect never lands in a delay line, a filter
// memory or a detector and stays there. Ordinary signals (well below +60 dBFS) pass unchanged.
#pragma once

#include <cmath>

inline constexpr float kEffectInputLimit = 1000.0f;

inline float GuardSample(float x)
{
    if (std::fabs(x) <= kEffectInputLimit)
        return x;
    // NaN compares false both ways and becomes silence.
    return x > 0.0f ? kEffectInputLimit : (x < 0.0f ? -kEffectInputLimit : 0.0f);
}
