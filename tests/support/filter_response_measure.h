// Filter response measures the shared audio measures lack: the impulse response of a filter
// model rendered through a FilterVoice, its magnitude in dB at a frequency, where it first crosses
// a level, its largest peak, and its slope in dB per octave. Header only.
#pragma once

#include <cmath>
#include <vector>

#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"

namespace qxtest {

// The left channel's magnitude spectrum (no window) of the model's answer to an impulse of the
// given amplitude, rendered after a short settling of silence (the level ramp of a fresh note).
template <class Filter>
std::vector<double> ImpulseSpectrum(FilterVoice& voice, Filter& filter, int32_t length, float amplitude = 0.01f)
{
    std::vector<float> left, right;
    voice.Render(filter, Constant(64, 0.0f), left, right);
    voice.Render(filter, Impulse(length, amplitude), left, right);
    std::vector<double> m = MagnitudeSpectrum(left.data(), left.size(), false);
    for (double& v : m)
        v /= amplitude;
    return m;
}

inline double GainDb(const std::vector<double>& m, double rate, double hz)
{
    return ResponseDbAt(m, rate, hz);
}

// The first frequency from `fromHz` upwards (or downwards when `step` < 1) at which the response
// falls to `levelDb`; 0 when it never does inside `fromHz`..Nyquist.
inline double CrossingHz(const std::vector<double>& m, double rate, double fromHz, double levelDb, double step = 1.002)
{
    double previous = GainDb(m, rate, fromHz);
    for (double hz = fromHz * step; hz > 1.0 && hz < rate * 0.5; hz *= step) {
        const double db = GainDb(m, rate, hz);
        if ((previous - levelDb) * (db - levelDb) <= 0.0) {
            const double t = (previous - levelDb) / (previous - db);
            return hz / step * std::pow(step, t);
        }
        previous = db;
    }
    return 0.0;
}

// dB per octave between two frequencies.
inline double SlopeDbPerOctave(const std::vector<double>& m, double rate, double lowHz, double highHz)
{
    return (GainDb(m, rate, highHz) - GainDb(m, rate, lowHz)) / std::log2(highHz / lowHz);
}

struct SpectrumPeak {
    double hz = 0.0;
    double db = -400.0;
};

inline SpectrumPeak LargestPeak(const std::vector<double>& m, double rate, double minHz = 5.0)
{
    SpectrumPeak peak;
    const double binHz = rate / (2.0 * static_cast<double>(m.size() - 1));
    for (size_t k = 1; k < m.size(); ++k) {
        const double db = ToDb(m[k]);
        if (k * binHz >= minHz && db > peak.db) {
            peak.db = db;
            peak.hz = k * binHz;
        }
    }
    return peak;
}

}  // namespace qxtest
