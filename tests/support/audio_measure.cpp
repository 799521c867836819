// Measures of rendered audio for tests.
#include "tests/support/audio_measure.h"

#include <algorithm>
#include <cmath>

#include "tools/qxhost/fft.h"

namespace qxtest {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Doubling from 1 means 0 and 1 both give 1, an exact power stays as it is, and 600 gives 1024.
size_t NextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
}  // namespace

// A NaN sample fails the comparison inside std::max and leaves the peak as it was, so check
// AllFinite as well when the input may hold one.
double Peak(const float* x, size_t n)
{
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(x[i])));
    return peak;
}

double Rms(const float* x, size_t n)
{
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Zero has no logarithm, so it and negative values return the floor of -400 dB.
double ToDb(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -400.0; }

double DifferenceDb(const std::vector<float>& reference, const std::vector<float>& other)
{
    if (reference.size() != other.size() || !AllFinite(reference.data(), reference.size()) ||
        !AllFinite(other.data(), other.size()))
        return 400.0;
    double signal = 0.0;
    double difference = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = static_cast<double>(other[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        difference += d * d;
    }
    // Tested before the signal, so two silent buffers count as identical; a silent reference
    // against a sounding one falls through to 400.
    if (difference == 0.0)
        return -400.0;
    return signal > 0.0 ? 10.0 * std::log10(difference / signal) : 400.0;
}

bool AllFinite(const float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

bool IsSilent(const float* x, size_t n, double threshold) { return Peak(x, n) <= threshold; }

double LargestStep(const float* x, size_t n)
{
    double step = 0.0;
    for (size_t i = 1; i < n; ++i)
        step = std::max(step, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return step;
}

size_t OnsetIndex(const float* x, size_t n, double threshold)
{
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) >= threshold)
            return i;
    return n;
}

// Returns one past the last sample at the threshold, so 0 means none reached it. Reading x[i - 1]
// lets the unsigned index stop at 0 without wrapping.
size_t EndIndex(const float* x, size_t n, double threshold)
{
    for (size_t i = n; i > 0; --i)
        if (std::fabs(x[i - 1]) >= threshold)
            return i;
    return 0;
}

std::vector<double> WindowedRms(const float* x, size_t n, size_t window)
{
    std::vector<double> out;
    if (window == 0)
        return out;
    // Only whole windows count: 1000 samples with a window of 256 give three values and the last
    // 232 are left out.
    for (size_t start = 0; start + window <= n; start += window)
        out.push_back(Rms(x + start, window));
    return out;
}

void Fft(std::vector<std::complex<double>>& a) { qx::host::Fft(a); }

// Zero-pads to a power of two that holds both n and size, and returns bins 0 to half the FFT size.
// Magnitudes are not scaled here for length or window.
std::vector<double> MagnitudeSpectrum(const float* x, size_t n, bool window, size_t size)
{
    const size_t fftSize = NextPowerOfTwo(std::max(n, size));
    std::vector<std::complex<double>> data(fftSize);
    for (size_t i = 0; i < n; ++i) {
        // A Hann window; the n > 1 test avoids dividing by zero for a single sample.
        const double w = window && n > 1 ? 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / (n - 1)) : 1.0;
        data[i] = static_cast<double>(x[i]) * w;
    }
    Fft(data);
    std::vector<double> magnitude(fftSize / 2 + 1);
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::abs(data[k]);
    return magnitude;
}

double PeakFrequency(const float* x, size_t n, double sampleRate, double minHz)
{
    const std::vector<double> m = MagnitudeSpectrum(x, n, true, 4 * n);
    const size_t fftSize = (m.size() - 1) * 2;
    const double binHz = sampleRate / static_cast<double>(fftSize);
    // Starts at bin 1 or higher so that DC cannot win.
    size_t best = std::max<size_t>(1, static_cast<size_t>(minHz / binHz));
    for (size_t k = best; k + 1 < m.size(); ++k)
        if (m[k] > m[best])
            best = k;
    // Fits a parabola through the peak bin and its neighbours. Magnitudes 0.5, 1.0 and 0.7 give d
    // = -0.8 and an offset of 0.125 bin.
    double offset = 0.0;
    if (best > 0 && best + 1 < m.size()) {
        const double a = m[best - 1], b = m[best], c = m[best + 1];
        const double d = a - 2.0 * b + c;
        if (d != 0.0)
            offset = 0.5 * (a - c) / d;
    }
    return (static_cast<double>(best) + offset) * binHz;
}

double ZeroCrossingFrequency(const float* x, size_t n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Interpolates where the line between the two samples meets zero: -0.25 then 0.75
            // crosses 0.25 of a sample after the first.
            const double t = static_cast<double>(i - 1) + (-x[i - 1]) / (static_cast<double>(x[i]) - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // N crossings enclose N - 1 periods: 11 crossings spanning 1000 samples at 44100 Hz give 441
    // Hz.
    return sampleRate * (crossings - 1) / (last - first);
}

double Cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

double HarmonicEnergyFraction(const std::vector<double>& magnitude, double sampleRate, double f0, double halfWidthHz)
{
    const size_t fftSize = (magnitude.size() - 1) * 2;
    const double binHz = sampleRate / static_cast<double>(fftSize);
    double total = 0.0, harmonic = 0.0;
    for (size_t k = 1; k < magnitude.size(); ++k) {
        const double e = magnitude[k] * magnitude[k];
        total += e;
        const double hz = static_cast<double>(k) * binHz;
        // The floor of 1 compares bins below half of f0 with the fundamental, not with 0 Hz.
        const double nearest = std::max(1.0, std::round(hz / f0)) * f0;
        if (std::fabs(hz - nearest) <= halfWidthHz)
            harmonic += e;
    }
    return total > 0.0 ? harmonic / total : 0.0;
}

double ResponseDbAt(const std::vector<double>& magnitude, double sampleRate, double hz)
{
    const size_t fftSize = (magnitude.size() - 1) * 2;
    const double position = hz * static_cast<double>(fftSize) / sampleRate;
    // Stopping at the second-last bin keeps k + 1 inside the spectrum.
    const size_t k = std::min(static_cast<size_t>(position), magnitude.size() - 2);
    const double f = position - static_cast<double>(k);
    return ToDb(magnitude[k] * (1.0 - f) + magnitude[k + 1] * f);
}

std::vector<float> SeededNoise(size_t n, uint32_t seed, double amplitude)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed always yields the same sequence.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^23, less 1, span -1 up to just below 1 before scaling.
        x[i] = static_cast<float>(amplitude * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

}  // namespace qxtest
