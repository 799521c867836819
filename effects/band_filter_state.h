// The two-pole state-variable band shared by the layer's sweep filter (`GloFil_c`) and envelope wah
// (`WahWah_c`): the per-channel states, the soft limit that keeps the band state bounded, and the
// tail those filters need after their input falls silent.
#pragma once

#include <algorithm>
#include <cmath>

struct BandFilterChannel_s {
    double low = 0.0;
    double high = 0.0;
    double band = 0.0;
    double spare = 0.0;  // cleared with the others
};

// band − 0.02 × band³ shrinks the state only while |band| ≤ 10; beyond that the cubic overshoots
// and the state grows without end, so the state is first held inside that range. Below 10 the
// result is the plain cubic step.
inline double SoftLimitBand(double band)
{
    band = band > 10.0 ? 10.0 : (band < -10.0 ? -10.0 : band);
    return band - band * band * band * 0.02;
}

// One frame of the filter on input x with frequency coefficient f and damping (1 − q).
inline void StepBandFilter(BandFilterChannel_s& s, double x, double f, double undamp)
{
    s.band = SoftLimitBand(s.band);
    s.high = x - s.low - undamp * s.band;
    s.band = s.high * f + s.band;
    s.low = s.band * f + s.low;
}

// A state that overflowed (input beyond any real signal) starts again from silence.
inline void ResetIfNotFinite(BandFilterChannel_s& s)
{
    if (!std::isfinite(s.low) || !std::isfinite(s.band) || !std::isfinite(s.high))
        s = BandFilterChannel_s{};
}

// Samples that are not finite enter the filters as silence.
inline float FiniteSample(float x)
{
    return std::fabs(x) <= 3.4e38f ? x : 0.0f;
}

// Seconds the filter keeps ringing after its input stops, from the "Resonance" display value r:
// 0.1 s, growing above 0.955, an hour for a self-oscillating filter. A low resting coefficient f
// rings longer than that rule says (the poles lie at a radius of about 1 − f (1 − q) / 2), so the
// tail also covers the time the ring takes to fall from the band limit to -120 dBFS (16.1 time
// constants), given the lowest coefficient the filter rests at and the sample rate.
inline float ResonantTailSeconds(float r, double restingF, float rate)
{
    const double rd = r;
    if (rd > 0.995)
        return 3600.0f;
    double tail = rd > 0.955 ? (rd - 0.94) * (rd - 0.94) * 10000.0 + 0.1 : 0.1;
    const double loss = restingF * (1.0 - (2.0 - rd) * rd);
    if (rate > 0.0f) {
        const double ring = loss > 0.0 ? 16.1 * 2.0 / loss / rate : 3600.0;
        tail = std::max(tail, std::min(ring, 3600.0));
    }
    return static_cast<float>(tail);
}
