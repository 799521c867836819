// The test measures themselves, on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/audio_measure.h"

using namespace qxtest;

namespace {
// Checks the measuring functions from audio_measure.h against signals whose pitch, level, timing
// or spectrum can be worked out by hand. Sine supplies the tones, which two tests add together or
// disturb; the others write silence, single samples or a filter's recursion straight into a
// buffer. Each test builds its own buffers, so the tests can run in any order.
constexpr double kPi = 3.14159265358979323846;

std::vector<float> Sine(double hz, double amplitude, double rate, size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return x;
}
}  // namespace

TEST(AudioMeasure, SinePitchAndLevel)
{
    struct Case { double hz, rate; } cases[] = {{440.0, 44100.0}, {27.5, 48000.0}, {3520.0, 96000.0}, {12000.0, 192000.0}};
    for (const Case& c : cases) {
        const std::vector<float> x = Sine(c.hz, 0.5, c.rate, 16384);
        // FFT bins here would be 48000 / 16384 = 2.93 Hz apart for the 27.5 Hz case, about a tenth
        // of the pitch, so a limit of two cents is far finer than the bin spacing.
        EXPECT_NEAR(Cents(PeakFrequency(x.data(), x.size(), c.rate), c.hz), 0.0, 2.0) << c.hz;
        EXPECT_NEAR(Cents(ZeroCrossingFrequency(x.data(), x.size(), c.rate), c.hz), 0.0, 1.0) << c.hz;
        EXPECT_NEAR(Peak(x.data(), x.size()), 0.5, 1e-3);
        EXPECT_NEAR(Rms(x.data(), x.size()), 0.5 / std::sqrt(2.0), 3e-3);  // a partial last period
        EXPECT_NEAR(ToDb(Peak(x.data(), x.size())), -6.02, 0.02);
    }
}

TEST(AudioMeasure, ClickShowsAsALargeStep)
{
    std::vector<float> x = Sine(100.0, 0.5, 44100.0, 4410);
    // The steepest step of this sine is about 0.5 * 2 pi * 100 / 44100 = 0.007, just under the
    // limit.
    const double smooth = LargestStep(x.data(), x.size());
    EXPECT_LT(smooth, 0.01);
    x[2000] += 0.3f;
    EXPECT_GT(LargestStep(x.data(), x.size()), 0.25);
}

TEST(AudioMeasure, NonFiniteSamplesAndSilence)
{
    std::vector<float> x(64, 0.0f);
    EXPECT_TRUE(AllFinite(x.data(), x.size()));
    EXPECT_TRUE(IsSilent(x.data(), x.size()));
    x[10] = 1e-3f;
    EXPECT_FALSE(IsSilent(x.data(), x.size()));
    EXPECT_EQ(OnsetIndex(x.data(), x.size(), 1e-4), 10u);
    // The end index is one past the last sample above the threshold: sample 10 gives 11.
    EXPECT_EQ(EndIndex(x.data(), x.size(), 1e-4), 11u);
    x[20] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(AllFinite(x.data(), x.size()));
    x[20] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(AllFinite(x.data(), x.size()));
}

TEST(AudioMeasure, HarmonicEnergySeparatesHarmonicsFromOtherTones)
{
    const double rate = 44100.0;
    std::vector<float> harmonic = Sine(500.0, 0.5, rate, 8192);
    const std::vector<float> second = Sine(1000.0, 0.25, rate, 8192);
    for (size_t i = 0; i < harmonic.size(); ++i)
        harmonic[i] += second[i];
    EXPECT_GT(HarmonicEnergyFraction(MagnitudeSpectrum(harmonic.data(), harmonic.size()), rate, 500.0, 30.0), 0.999);
    std::vector<float> mixed = harmonic;
    // 1730 Hz is 230 Hz from the nearest multiple of 500, well outside the 30 Hz tolerance.
    const std::vector<float> alias = Sine(1730.0, 0.25, rate, 8192);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] += alias[i];
    const double fraction = HarmonicEnergyFraction(MagnitudeSpectrum(mixed.data(), mixed.size()), rate, 500.0, 30.0);
    // Energy goes with amplitude squared, 0.5 giving 0.25 and 0.25 giving 0.0625, so about 0.833
    // is harmonic.
    EXPECT_NEAR(fraction, (0.25 + 0.0625) / (0.25 + 0.0625 + 0.0625), 0.01);
}

TEST(AudioMeasure, ImpulseResponseOfAOnePoleLowPass)
{
    // y = a x + (1 - a) y: -3 dB near fc = -ln(1 - a) rate / (2 pi) for small a.
    const double rate = 44100.0, a = 0.1;
    std::vector<float> h(8192);
    double y = 0.0;
    for (size_t i = 0; i < h.size(); ++i) {
        y = a * (i == 0 ? 1.0 : 0.0) + (1.0 - a) * y;
        h[i] = static_cast<float>(y);
    }
    const std::vector<double> m = MagnitudeSpectrum(h.data(), h.size(), false);
    EXPECT_NEAR(ResponseDbAt(m, rate, 10.0), 0.0, 0.05);
    // About 739 Hz for a = 0.1.
    const double fc = -std::log(1.0 - a) * rate / (2.0 * kPi);
    EXPECT_NEAR(ResponseDbAt(m, rate, fc), -3.0, 0.5);
    EXPECT_LT(ResponseDbAt(m, rate, 10.0 * fc), -15.0);
}
