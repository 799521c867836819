// The envelope wah: its coefficients, the followers' attack and release times, the band-pass
// frequency following the input's loudness, the resonance surviving a host suspend and resume,
// bounded output for loud and broken input, chunk lengths and the tail.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/envelope_wah.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::Both;
using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

struct WahFigure {
    const char* what;
    int32_t index;
    int32_t raw;
    float rate;
    double (*read)(const WahWah_c&);
    double expected;
    double tolerance;
};

double F0(const WahWah_c& w) { return w.GetCoefficients().f0; }
double Attack(const WahWah_c& w) { return w.GetCoefficients().attack; }
double Release(const WahWah_c& w) { return w.GetCoefficients().release; }
double Q(const WahWah_c& w) { return w.GetCoefficients().q; }
double Tail(const WahWah_c& w) { return w.GetTailSeconds(); }

class WahFigures : public ::testing::TestWithParam<WahFigure> {};

TEST_P(WahFigures, MatchTheirSettings)
{
    const WahFigure& c = GetParam();
    WahWah_c wah;
    LayerEffectRig fx(wah, c.rate, fxtest::kZeroBlock);
    fx.Set(c.index, c.raw);
    EXPECT_NEAR(c.read(wah), c.expected, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WahFigures,
    ::testing::Values(WahFigure{"f0 of 440 Hz", WahWah_c::kCutoff, 440, 44100.0f, F0, 0.019955, 1e-6},
                      WahFigure{"f0 of 20 kHz is capped", WahWah_c::kCutoff, 20000, 22050.0f, F0, 1.0, 0.0},
                      WahFigure{"attack 0.2 s", WahWah_c::kAttack, 200, 44100.0f, Attack, 0.000522, 1e-6},
                      WahFigure{"release 2 s", WahWah_c::kRelease, 2000, 44100.0f, Release, 0.9999217, 1e-7},
                      WahFigure{"release 2 s at 192k", WahWah_c::kRelease, 2000, 192000.0f, Release, 0.99998201, 1e-7},
                      WahFigure{"resonance 1.00: no damping", WahWah_c::kResonance, 100, 44100.0f, Q, 1.0, 1e-12},
                      WahFigure{"resonance 0.50", WahWah_c::kResonance, 50, 44100.0f, Q, 0.75, 1e-7},
                      WahFigure{"tail at 0.00", WahWah_c::kResonance, 0, 44100.0f, Tail, 0.1, 1e-6},
                      WahFigure{"tail at 0.96, ring at 277 Hz", WahWah_c::kResonance, 96, 44100.0f, Tail, 11.55, 0.01},
                      WahFigure{"tail at 0.99, ring at 277 Hz", WahWah_c::kResonance, 99, 44100.0f, Tail, 184.8, 0.5},
                      WahFigure{"tail at 1.00", WahWah_c::kResonance, 100, 44100.0f, Tail, 3600.0, 0.0}));

// A high base frequency rings briefly: the tail is the resonance rule's.
TEST(EnvelopeWah, TailFollowsTheResonanceRuleWhenTheRingIsShort)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kCutoff, 20000);
    fx.Set(WahWah_c::kResonance, 96);
    EXPECT_NEAR(wah.GetTailSeconds(), 4.1f, 1e-3f);
    fx.Set(WahWah_c::kResonance, 100);
    EXPECT_EQ(wah.GetTailSeconds(), 3600.0f);
}

TEST(EnvelopeWah, SilenceReturnsTheFilterToItsBaseFrequency)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Render(Both(fxtest::Sine(300.0, 44100.0, 4410, 0.8)));
    EXPECT_GT(wah.GetTickCoefficient(), 0.1);
    // The release of 2 s takes the peaks down by 60 dB; after 4 s they are far below f0.
    fx.Render(StereoSignal(4 * 44100));
    EXPECT_NEAR(wah.GetTickCoefficient(), 0.039511, 2e-5);
}

TEST(EnvelopeWah, EnvelopeReachesNinetyNinePercentAfterTheAttackTime)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);  // "Attack" 0.200 s: 8820 frames
    fx.Render(Both(fxtest::Constant(0.5, 8800)));
    EXPECT_LT(wah.GetEnvelope(0), 0.99f * 0.5f);
    fx.Render(Both(fxtest::Constant(0.5, 40)));
    EXPECT_GE(wah.GetEnvelope(0), 0.99f * 0.5f);
    EXPECT_NEAR(wah.GetEnvelope(1), wah.GetEnvelope(0), 1e-7f);
}

TEST(EnvelopeWah, PeakFallsToOneThousandthAfterTheReleaseTime)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kRelease, 500);  // 0.5 s: 22050 frames
    StereoSignal in(1 + 22050);
    in.left[0] = in.right[0] = 1.0f;
    fx.Render(in);
    EXPECT_NEAR(wah.GetPeak(0), 0.001f, 0.00002f);
    // The envelope falls with the peak at once.
    EXPECT_FLOAT_EQ(wah.GetEnvelope(0), wah.GetPeak(0));
}

TEST(EnvelopeWah, LoudInputWithHighSensitivityOpensTheFilterFully)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kSensitivity, 1000);
    fx.Set(WahWah_c::kAttack, 5);
    fx.Render(Both(fxtest::Sine(200.0, 44100.0, 4410, 1.0)));
    EXPECT_DOUBLE_EQ(wah.GetTickCoefficient(), 1.0);
}

// A 5 kHz tone well above the base frequency passes the band-pass louder when the input is loud
// enough to move the filter up towards it.
TEST(EnvelopeWah, LouderInputMovesTheBandUp)
{
    auto gainAt5k = [](double amplitude) {
        WahWah_c wah;
        LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
        fx.Set(WahWah_c::kSensitivity, 300);
        fx.Set(WahWah_c::kResonance, 50);
        fx.Set(WahWah_c::kAttack, 5);
        const StereoSignal out = fx.Render(Both(fxtest::Sine(5000.0, 44100.0, 44100, amplitude)));
        return qxtest::Rms(out.left.data() + 22050, 22050) / (amplitude / std::sqrt(2.0));
    };
    const double quiet = gainAt5k(0.01);
    const double loud = gainAt5k(0.7);
    EXPECT_GT(qxtest::ToDb(loud) - qxtest::ToDb(quiet), 10.0);
}

// At its base frequency the band-pass rings where the two-pole filter with f = 0.0395 resonates:
// 2 asin(f / 2) / 2π × 44100 ≈ 277 Hz (the "Cutoff" of 440 Hz names the coefficient, not the pitch).
TEST(EnvelopeWah, RingsAtTheBaseFrequencyOfItsCoefficient)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kResonance, 90);
    StereoSignal in(16384);
    in.left[0] = in.right[0] = 1e-4f;  // too quiet to move the envelope
    const StereoSignal out = fx.Render(in);
    EXPECT_NEAR(qxtest::PeakFrequency(out.left.data(), out.size(), 44100.0, 50.0), 277.4, 8.0);
}

TEST(EnvelopeWah, WetAndLevelMixTheDryInput)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kWet, 0);
    fx.Set(WahWah_c::kLevel, 30);  // +6 dB
    const StereoSignal in = Both(fxtest::Noise(1024, 12345, 1.0));
    StereoSignal out = fx.Render(in);
    EXPECT_NEAR(out.left[500], in.left[500] * 1.999997f, 1e-6f);

    fx.Set(WahWah_c::kLevel, -61);  // off
    out = fx.Render(in);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.size(), 0.0));
}

TEST(EnvelopeWah, ResonanceSurvivesSuspendAndResume)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kResonance, 96);
    const double q = wah.GetCoefficients().q;
    wah.Suspend();
    wah.Resume();
    EXPECT_DOUBLE_EQ(wah.GetCoefficients().q, q);
    EXPECT_EQ(wah.GetTickCoefficient(), 0.0);
    EXPECT_EQ(wah.GetPeak(0), 0.0f);
    // Still ringing: an impulse leaves more than -40 dB after a quarter second.
    StereoSignal in(44100);
    in.left[0] = in.right[0] = 1e-3f;
    const StereoSignal out = fx.Render(in);
    EXPECT_GT(qxtest::Peak(out.left.data() + 11025, 1000), 1e-3 * 0.01);
}

struct WahExtreme {
    float rate;
    bool broken;
};

class WahExtremes : public ::testing::TestWithParam<WahExtreme> {};

// Full resonance, fully open, most sensitive, loudest: +24 dBFS noise, or noise with NaN and Inf
// samples, for 2 s. The output stays finite and bounded, and after a resume the wah plays normally.
TEST_P(WahExtremes, OutputStaysFiniteAndBounded)
{
    const WahExtreme& c = GetParam();
    WahWah_c wah;
    LayerEffectRig fx(wah, c.rate, fxtest::kZeroBlock);
    fx.Set(WahWah_c::kResonance, 100);
    fx.Set(WahWah_c::kCutoff, 20000);
    fx.Set(WahWah_c::kSensitivity, 1000);
    fx.Set(WahWah_c::kAttack, 5);
    fx.Set(WahWah_c::kLevel, 30);
    const size_t n = static_cast<size_t>(c.rate * 2.0f);
    std::vector<float> x = fxtest::Noise(n, 12345, 1.0);
    for (size_t i = 0; i < n; ++i) {
        x[i] *= 15.85f;
        if (c.broken && i % 1001 == 500)
            x[i] = (i % 2002 == 500) ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
    }
    const StereoSignal out = fx.Render(Both(x));
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    EXPECT_TRUE(qxtest::AllFinite(out.right.data(), out.size()));
    EXPECT_LT(qxtest::Peak(out.left.data(), out.size()), 200.0);

    wah.Resume();
    const StereoSignal after = fx.Render(Both(fxtest::Sine(440.0, c.rate, 4096, 0.5)));
    EXPECT_TRUE(qxtest::AllFinite(after.left.data(), after.size()));
    EXPECT_GT(qxtest::Rms(after.left.data(), after.size()), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, WahExtremes,
                         ::testing::Values(WahExtreme{44100.0f, false}, WahExtreme{44100.0f, true},
                                           WahExtreme{192000.0f, false}, WahExtreme{192000.0f, true}));

// The coefficient follows the envelopes every 8 frames of the stream: chunks of any length give the
// same sound as whole blocks.
TEST(EnvelopeWah, ChunkLengthsDoNotChangeTheSound)
{
    const StereoSignal in = Both(fxtest::Sine(330.0, 44100.0, 8192, 0.5));
    WahWah_c whole;
    LayerEffectRig a(whole, 44100.0f, fxtest::kZeroBlock);
    a.Set(WahWah_c::kResonance, 80);
    const StereoSignal reference = a.Render(in, {256});
    for (const int32_t chunk : {1, 3, 12, 100}) {
        WahWah_c wah;
        LayerEffectRig b(wah, 44100.0f, fxtest::kZeroBlock);
        b.Set(WahWah_c::kResonance, 80);
        EXPECT_EQ(fxtest::LargestDifference(b.Render(in, {chunk}), reference), 0.0) << chunk;
    }
}

TEST(EnvelopeWah, DecaysBelowMinus120DecibelsWithinItsTail)
{
    for (const int32_t resonance : {0, 96}) {
        WahWah_c wah;
        LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
        fx.Set(WahWah_c::kResonance, resonance);
        const float tail = wah.GetTailSeconds();
        const size_t play = 8192;
        StereoSignal in(play + static_cast<size_t>(tail * 44100.0f) + 256);
        const std::vector<float> tone = fxtest::Sine(500.0, 44100.0, play, 0.9);
        std::copy(tone.begin(), tone.end(), in.left.begin());
        std::copy(tone.begin(), tone.end(), in.right.begin());
        const StereoSignal out = fx.RenderWithTail(in);
        const size_t end = in.size() - 256;
        EXPECT_LT(qxtest::Peak(out.left.data() + end - 512, 512), 1e-6) << resonance;
    }
}

TEST(EnvelopeWah, WithoutParameterRowOrAtLowRatesWritesNothing)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 1000.0f, fxtest::kZeroBlock);
    EXPECT_FALSE(wah.IsActive());
    fx.Render(Both(fxtest::Constant(0.5, 64)));
    EXPECT_FALSE(fx.outputCommitted);
    WahWah_c loose;
    EXPECT_EQ(loose.GetTailSeconds(), 0.0f);
}

} // namespace
