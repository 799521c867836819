// The layer compressor: its numbers, gain reduction against threshold and ratio, attack and
// release times measured on the output, stereo linking, chunking and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/compressor.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// Raw values of the parameters: ratio in hundredths, threshold in tenths of a dB, times in
// thousandths (release) and ten-thousandths (attack) of a second, output in 0.2-dB steps.
struct Settings {
    int32_t ratio = 100;
    int32_t threshold = -150;
    int32_t release = 500;
    int32_t attack = 500;
    int32_t out = -30;
};

void Apply(LayerEffectRig& rig, const Settings& s)
{
    rig.Set(Compressor_c::kRatio, s.ratio);
    rig.Set(Compressor_c::kThreshold, s.threshold);
    rig.Set(Compressor_c::kRelease, s.release);
    rig.Set(Compressor_c::kAttack, s.attack);
    rig.Set(Compressor_c::kOutVol, s.out);
}

TEST(Compressor, NumbersOfItsSettings)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    // Defaults: ratio 1, so no make-up; the output level -6 dB is a gain of exactly 0.5.
    EXPECT_DOUBLE_EQ(fx.GetMakeUpDb(), 0.0);
    EXPECT_NEAR(fx.GetMakeUpGain(), 0.5f, 1e-5);
    EXPECT_NEAR(fx.GetAttackCoefficient(), 1.0 / 2205.0, 1e-8);
    EXPECT_NEAR(fx.GetReleaseCoefficient(), 0.999478, 1e-6);

    Apply(rig, {400, -240, 500, 500, -30});
    EXPECT_NEAR(fx.GetMakeUpDb(), 18.0, 1e-9);
    EXPECT_NEAR(fx.GetMakeUpGain(), 7.943 * 0.5, 1e-3);
    EXPECT_NEAR(fx.GetThresholdGain(), 0.0630957, 1e-6);

    // The shortest attack, 0.1 ms, is 4.41 samples.
    rig.Set(Compressor_c::kAttack, 1);
    EXPECT_NEAR(fx.GetAttackCoefficient(), 1.0 / 4.41, 1e-6);
}

// A steady level (DC) settles the detector on it (within 0.003 dB with the fastest attack and the
// slowest release); the output then shows the curve.
double SettledOutput(const Settings& s, double level, bool stereo = false)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    Apply(rig, s);
    const std::vector<float> x(44100, static_cast<float>(level));
    const StereoSignal y = stereo ? rig.Run(x, x) : rig.Run(x);
    return y.left.back();
}

struct CurveCase {
    int32_t ratio;
    int32_t threshold;
    double inputDb;
};

TEST(Compressor, AboveTheThresholdTheLevelIsDividedByTheRatio)
{
    const CurveCase cases[] = {
        {200, -240, -12.0}, {400, -240, -12.0}, {1000, -240, -6.0}, {400, -120, -3.0}, {1000, -60, -1.0},
    };
    for (const CurveCase& c : cases) {
        const Settings s{c.ratio, c.threshold, 4000, 1, 0};
        const double ratio = c.ratio / 100.0;
        const double out = SettledOutput(s, std::pow(10.0, c.inputDb / 20.0));
        // The make-up keeps 0 dB at 0 dB: output level = input level / ratio.
        EXPECT_NEAR(qxtest::ToDb(out), c.inputDb / ratio, 0.01) << "ratio " << ratio << " at " << c.inputDb << " dB";
    }
}

TEST(Compressor, BelowTheThresholdOnlyTheMakeUpAndOutputGainsAct)
{
    const Settings s{400, -120, 4000, 1, -30};
    // -30 dB is below -12 dB: gain = 10^(9/20) × 0.5.
    const double level = std::pow(10.0, -30.0 / 20.0);
    EXPECT_NEAR(SettledOutput(s, level) / level, std::pow(10.0, 9.0 / 20.0) * 0.5, 1e-4);
    // The curve is continuous at the threshold: just above it, the same gain.
    const double at = std::pow(10.0, -12.0 / 20.0) * 1.0001;
    EXPECT_NEAR(SettledOutput(s, at) / at, std::pow(10.0, 9.0 / 20.0) * 0.5, 1e-3);
}

TEST(Compressor, OutputAtItsMinimumIsSilent)
{
    const Settings s{400, -240, 500, 500, -151};
    EXPECT_EQ(SettledOutput(s, 0.5), 0.0);
    EXPECT_EQ(SettledOutput(s, 0.001), 0.0);
}

// The detector level read back from the output of a steady input x above the threshold:
// y = x × env^(1/r - 1) × out.
double EnvelopeFromOutput(double y, double x, double ratio, double out)
{
    return std::pow(y / (x * out), 1.0 / (1.0 / ratio - 1.0));
}

TEST(Compressor, AttackTimeIsTheTimeConstantOfTheDetector)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    // A fast release first empties the detector, then attack 0.0200 s and release 4 s.
    Apply(rig, {1000, -240, 1, 200, 0});
    rig.Run(std::vector<float>(4410, 0.0f));
    rig.Set(Compressor_c::kRelease, 4000);
    const StereoSignal y = rig.Run(std::vector<float>(44100, 1.0f));
    // Per sample the detector loses 100 dB / 4 s and gains 1/882 of its distance to the input.
    const double a = 1.0 / 882.0;
    const double k = std::pow(10.0, -5.0 / (4.0 * 44100.0)) * (1.0 - a);
    const double settled = a / (1.0 - k);
    for (size_t n : {441u, 882u, 2646u}) {
        const double expected = settled * (1.0 - std::pow(k, static_cast<double>(n)));
        EXPECT_NEAR(EnvelopeFromOutput(y.left[n - 1], 1.0, 10.0, 1.0), expected, 0.01) << n;
    }
    // One attack time after the step the detector has come 1 - 1/e of its way.
    EXPECT_NEAR(EnvelopeFromOutput(y.left[881], 1.0, 10.0, 1.0) / settled, 1.0 - std::exp(-1.0), 0.03);
    EXPECT_NEAR(EnvelopeFromOutput(y.left.back(), 1.0, 10.0, 1.0), settled, 0.001);
}

TEST(Compressor, ReleaseFallsOneHundredDecibelsInTheReleaseTime)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    // Release 0.500 s, instant attack, threshold at the bottom of its range.
    Apply(rig, {400, -240, 500, 1, 0});
    const size_t loud = 22050;
    std::vector<float> x(loud + 4410, 0.0f);
    std::fill(x.begin(), x.begin() + loud, 1.0f);
    const float probe = 1e-4f;  // far below the detector, so it only falls
    std::fill(x.begin() + loud, x.end(), probe);
    const StereoSignal y = rig.Run(x);
    // 0.05 s after the drop the detector is 10 dB down.
    const double env = EnvelopeFromOutput(y.left[loud + 2205 - 1], probe, 4.0, 1.0);
    EXPECT_NEAR(qxtest::ToDb(env), -10.0, 0.1);
}

TEST(Compressor, StereoInputIsCompressedByOneDetectorForBothSides)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    Apply(rig, {1000, -240, 4000, 1, 0});
    // The loud right side sets the gain of the quiet left side too.
    const std::vector<float> left(8820, 0.2f), right(8820, 0.9f);
    const StereoSignal y = rig.Run(left, right);
    const double gain = std::pow(0.9, 0.1 - 1.0);
    EXPECT_NEAR(y.left.back(), 0.2 * gain, 2e-4);
    EXPECT_NEAR(y.right.back(), 0.9 * gain, 2e-4);
}

TEST(Compressor, ARestartNoteOnCompressesAQuietSignalUntilTheDetectorFalls)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    Apply(rig, {1000, -240, 100, 500, 0});  // release 0.1 s
    const std::vector<float> x(8820, 0.01f);
    const StereoSignal y = rig.Run(x);
    // The detector starts at 0.5 (-6 dB, above -24 dB): the quiet signal is turned down first...
    EXPECT_LT(y.left[0], 0.01f * std::pow(10.0, 21.6 / 20.0) * 0.5);
    // ...and after 0.1 s (the detector has fallen 100 dB) it gets the full make-up.
    EXPECT_NEAR(y.left.back(), 0.01 * std::pow(10.0, 21.6 / 20.0), 1e-4);
}

TEST(Compressor, ChunkLengthsDoNotChangeTheResult)
{
    const std::vector<float> x = fxtest::Noise(4000, 7, 0.9);
    StereoSignal reference;
    for (const std::vector<int32_t>& chunks :
         std::vector<std::vector<int32_t>>{{256}, {1}, {3}, {12}, {100}, {13, 1, 255}}) {
        Compressor_c fx;
        LayerEffectRig rig(fx);
        Apply(rig, {600, -200, 50, 20, -10});
        const StereoSignal y = rig.Run(x, nullptr, chunks);
        if (reference.size() == 0)
            reference = y;
        EXPECT_EQ(fxtest::LargestDifference(y, reference), 0.0) << "chunks of " << chunks[0];
    }
}

TEST(Compressor, SurvivesLoudAndBrokenInputAtExtremeSettings)
{
    for (float rate : {44100.0f, 192000.0f}) {
        for (fxtest::BadInput kind : {fxtest::BadInput::kLoud, fxtest::BadInput::kNaN, fxtest::BadInput::kInfinity}) {
            Compressor_c fx;
            LayerEffectRig rig(fx, rate);
            Apply(rig, {1000, -240, 1, 1, 0});
            const size_t n = static_cast<size_t>(rate);  // one second
            const StereoSignal y = rig.Run(fxtest::BadSignal(kind, rate, n));
            EXPECT_TRUE(fxtest::Finite(y));
            EXPECT_LE(fxtest::PeakOf(y), 1000.0);
            // After a restart a normal signal comes out as from a fresh compressor.
            fx.NoteOn(0, Note_c(60, 100), false, false);
            const std::vector<float> normal = fxtest::Sine(440.0, rate, static_cast<size_t>(rate / 10));
            const StereoSignal after = rig.Run(normal);
            Compressor_c fresh;
            LayerEffectRig freshRig(fresh, rate);
            Apply(freshRig, {1000, -240, 1, 1, 0});
            EXPECT_LT(fxtest::LargestDifference(after, freshRig.Run(normal)), 1e-6);
        }
    }
}

TEST(Compressor, BelowTenKilohertzTheDetectorRunsOnItsStartingCoefficients)
{
    // The times are only computed from 10 kHz up; until then the detector still attacks and
    // releases instead of running on undefined values.
    Compressor_c fx;
    LayerEffectRig rig(fx, 8000.0f);
    EXPECT_FLOAT_EQ(fx.GetAttackCoefficient(), 0.5f);
    EXPECT_NEAR(fx.GetReleaseCoefficient(), 0.99974f, 1e-6);
    Apply(rig, {400, -240, 500, 500, 0});
    const StereoSignal y = rig.Run(std::vector<float>(800, 1.0f));
    EXPECT_TRUE(fxtest::Finite(y));
    EXPECT_NEAR(fx.GetEnvelope(), 1.0f, 0.01f);
    EXPECT_NEAR(y.left.back(), 1.0f, 0.01f);
}

TEST(Compressor, OutputFallsSilentAfterTheInputStops)
{
    Compressor_c fx;
    LayerEffectRig rig(fx);
    rig.Run(fxtest::Sine(440.0, 44100.0, 8820), nullptr, {kEngineBlockSize}, true);
    EXPECT_FLOAT_EQ(fx.GetTailSeconds(), 0.1f);
    const StereoSignal tail = rig.RunTail(44100);
    EXPECT_EQ(tail.size(), 4608u);  // 0.1 s in whole blocks
    EXPECT_TRUE(qxtest::IsSilent(tail.left.data(), tail.size()));
}

} // namespace
