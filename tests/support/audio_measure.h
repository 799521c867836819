// Measures of rendered audio for tests, in the terms a musician hears: level (peak, RMS, dB), pitch
// (FFT peak or zero crossings), spectra, onset and decay times, clicks (largest sample step),
// NaN/Inf and silence. Work in double; tolerances belong to the tests.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxtest {

// --- Level ---------------------------------------------------------------------------------------
double Peak(const float* x, size_t n);
double Rms(const float* x, size_t n);
// 20 log10 (v); -400 for 0.
double ToDb(double v);
// True when every sample is finite.
bool AllFinite(const float* x, size_t n);
// True when no sample's magnitude exceeds the threshold (default about -120 dBFS).
bool IsSilent(const float* x, size_t n, double threshold = 1e-6);
// How far below a reference another render of it lies: the energy of their difference relative to
// the reference's energy, in dB (-400 when they are equal, +400 when they differ in length or
// either holds NaN or infinities).
double DifferenceDb(const std::vector<float>& reference, const std::vector<float>& other);
// The largest difference between neighbouring samples: a click shows as a step far above what the
// signal's own slope gives.
double LargestStep(const float* x, size_t n);

// --- Time ----------------------------------------------------------------------------------------
// Index of the first sample whose magnitude reaches the threshold; n when none does.
size_t OnsetIndex(const float* x, size_t n, double threshold);
// Index after which the signal's magnitude stays below the threshold; 0 when it always does, n
// when it is still above it at the end.
size_t EndIndex(const float* x, size_t n, double threshold);
// RMS of consecutive windows of `window` samples (the last, shorter one is dropped).
std::vector<double> WindowedRms(const float* x, size_t n, size_t window);

// --- Spectra and pitch ---------------------------------------------------------------------------
// In-place radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& data);
// Magnitudes of bins 0..N/2 of the signal (Hann-windowed unless `window` is false), zero-padded to
// the next power of two N >= n (or to `size` when larger). Bin k is k * sampleRate / N Hz.
std::vector<double> MagnitudeSpectrum(const float* x, size_t n, bool window = true, size_t size = 0);
// Frequency of the spectrum's largest bin above `minHz`, refined by parabolic interpolation.
double PeakFrequency(const float* x, size_t n, double sampleRate, double minHz = 10.0);
// Frequency from the rising zero crossings (linear interpolation between samples); 0 when fewer
// than two crossings.
double ZeroCrossingFrequency(const float* x, size_t n, double sampleRate);
// Signed distance in cents from `reference` to `frequency`.
double Cents(double frequency, double reference);
// Energy of the spectrum in bins within +-`halfWidthHz` of each multiple of f0 below Nyquist,
// relative to the total energy: 1 for a pure harmonic signal, lower where other components
// (aliases, noise) carry energy.
double HarmonicEnergyFraction(const std::vector<double>& magnitude, double sampleRate, double f0,
                              double halfWidthHz);
// Magnitude response in dB at `hz` from an impulse response (no window; linear interpolation
// between bins).
double ResponseDbAt(const std::vector<double>& magnitude, double sampleRate, double hz);

// --- Test signals --------------------------------------------------------------------------------

// White noise in -amplitude..amplitude from a small linear congruential generator, the same
// values on every system for a seed.
std::vector<float> SeededNoise(size_t n, uint32_t seed, double amplitude);

}  // namespace qxtest
