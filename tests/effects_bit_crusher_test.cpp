// The layer bit crusher ("LoFi"): resolution and rate reduction measured on the output, the
// filter before and after the divider, the mix, chunking and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/bit_crusher.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// A crusher with plain quantisation: no automatic gain, full wet.
void Plain(LayerEffectRig& rig, int32_t resolution)
{
    rig.Set(CrushX_c::kAutoVolume, 0);
    rig.Set(CrushX_c::kResolution, resolution);
}

TEST(BitCrusher, NumbersOfItsSettings)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    // Defaults: 4 bits, filter and divider off.
    EXPECT_FLOAT_EQ(fx.GetLevels(), 7.5f);
    EXPECT_NEAR(fx.GetStep(), 0.1332f, 1e-6);
    EXPECT_FALSE(fx.IsFilterOn());
    EXPECT_FALSE(fx.IsDividerOn());
    rig.Set(CrushX_c::kResolution, 100);
    EXPECT_FLOAT_EQ(fx.GetLevels(), 0.5f);
    EXPECT_FLOAT_EQ(fx.GetStep(), 1.998f);
    // The top of the range is shown as infinite but still quantises.
    rig.Set(CrushX_c::kResolution, 1601);
    EXPECT_NEAR(fx.GetLevels(), (std::trunc(std::pow(2.0f, 16.01f) + 0.5f) - 1.0f) * 0.5f, 0.5f);
    rig.Set(CrushX_c::kCutoff, 10000);
    EXPECT_TRUE(fx.IsFilterOn());
    EXPECT_NEAR(fx.GetFilterFrequency(), 10000.0f / 44100.0f, 1e-6);
    rig.Set(CrushX_c::kDivider, 4);
    EXPECT_TRUE(fx.IsDividerOn());

    CrushX_c at48;
    LayerEffectRig rig48(at48, 48000.0f);
    EXPECT_NEAR(at48.GetRateFactor(), 0.91875f, 1e-6);
    rig48.Set(CrushX_c::kCutoff, 12000);
    EXPECT_NEAR(at48.GetFilterFrequency(), 12000.0f / 48000.0f, 1e-6);
    CrushX_c at22;
    LayerEffectRig rig22(at22, 22050.0f);
    EXPECT_FLOAT_EQ(at22.GetRateFactor(), 1.0f);
}

// Signal to quantisation noise of a full-scale sine: about 6 dB per bit.
TEST(BitCrusher, ResolutionSetsTheQuantisationNoise)
{
    for (int32_t bits : {4, 6, 8}) {
        CrushX_c fx;
        LayerEffectRig rig(fx);
        Plain(rig, bits * 100);
        const size_t n = 200000;  // the DC estimate settles within the first second
        const std::vector<float> x = fxtest::Sine(441.3, 44100.0, n, 0.95);
        const StereoSignal y = rig.Run(x);
        // The levels span 0.999 of the input range: the error is taken against that gain.
        std::vector<float> error(n / 2);
        for (size_t i = 0; i < error.size(); ++i)
            error[i] = y.left[n / 2 + i] - 0.999f * x[n / 2 + i];
        const double snr = qxtest::ToDb(qxtest::Rms(x.data() + n / 2, n / 2) / qxtest::Rms(error.data(), error.size()));
        EXPECT_NEAR(snr, 6.02 * bits + 1.76, 2.5) << bits << " bits";
    }
}

TEST(BitCrusher, OneBitGivesTwoLevelsAndSilenceSettlesToZero)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    Plain(rig, 100);
    const StereoSignal y = rig.Run(fxtest::Sine(1000.0, 44100.0, 64, 0.5));
    for (size_t i = 0; i < 64; ++i)
        EXPECT_TRUE(std::fabs(y.left[i] - 1.0f) < 0.01f || std::fabs(y.left[i] + 0.998f) < 0.01f) << i;

    // A zero input sits on a level 0.0676 above zero at 4 bits; the DC estimate takes it away
    // with a time constant of 20000 samples.
    CrushX_c quiet;
    LayerEffectRig rig2(quiet);
    Plain(rig2, 400);
    const StereoSignal z = rig2.Run(std::vector<float>(100000, 0.0f));
    EXPECT_NEAR(z.left[0], 0.0676f, 1e-4);
    EXPECT_NEAR(z.left[19999], 0.0676 * std::exp(-1.0), 1e-3);
    EXPECT_LT(std::fabs(z.left.back()), 0.0676 * std::exp(-4.9));
}

// RMS of the difference between a render and the input at the quantiser's gain of 0.999, over the
// second half (the peak follower and the DC estimate have settled).
double ErrorRms(const StereoSignal& y, const std::vector<float>& x)
{
    const size_t half = x.size() / 2;
    std::vector<float> e(half);
    for (size_t i = 0; i < half; ++i)
        e[i] = y.left[half + i] - 0.999f * x[half + i];
    return qxtest::Rms(e.data(), half);
}

TEST(BitCrusher, AutomaticGainQuantisesRelativeToThePeak)
{
    // A signal of 0.005 is far below one 4-bit step; the automatic gain (peak follower held at
    // 0.01) quantises it at half its scale and scales it back.
    const std::vector<float> x = fxtest::Sine(441.0, 44100.0, 44100, 0.005);
    const double signal = qxtest::Rms(x.data(), x.size());
    CrushX_c plain;
    LayerEffectRig rigPlain(plain);
    Plain(rigPlain, 400);
    EXPECT_GT(ErrorRms(rigPlain.Run(x), x), 3.0 * signal);
    CrushX_c automatic;
    LayerEffectRig rigAuto(automatic);
    EXPECT_LT(ErrorRms(rigAuto.Run(x), x), 0.3 * signal);
    EXPECT_NEAR(automatic.GetPeak(), 0.01f, 1e-6);
}

std::vector<float> RunDivided(int32_t mode, int32_t divider, const std::vector<float>& x)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    Plain(rig, 1601);
    rig.Set(CrushX_c::kDividerMode, mode);
    rig.Set(CrushX_c::kDivider, divider);
    // The layer's set-up note-on resets the channel state once the divider is known.
    fx.NoteOn(0, Note_c(60, 100), false, false);
    return rig.Run(x).left;
}

TEST(BitCrusher, StepDividerHoldsEveryFourthSampleForFourSamples)
{
    const std::vector<float> x = fxtest::Noise(400, 3, 0.5);
    const std::vector<float> y = RunDivided(CrushX_c::kStep, 4, x);
    // Zero until the fourth sample, then the input of samples 3, 7, 11 ... held (plus the
    // quantiser's small offset of about 0.001 that the DC estimate removes only slowly).
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(y[i], 0.0f, 1e-4);
    for (size_t i = 3; i < y.size(); ++i) {
        EXPECT_NEAR(y[i], x[i - (i + 1) % 4], 2.5e-3) << i;
        if ((i + 2) % 4 != 0 && i + 1 < y.size()) {
            EXPECT_NEAR(y[i + 1], y[i], 1e-5) << i;
        }
    }
}

TEST(BitCrusher, SlideDividerMovesInStraightLinesBetweenTakenSamples)
{
    const std::vector<float> x = fxtest::Noise(400, 5, 0.5);
    const std::vector<float> y = RunDivided(CrushX_c::kSlide, 4, x);
    for (size_t i = 8; i + 1 < y.size(); ++i) {
        // Within a run of four the steps are equal; each run ends on the sample taken.
        if (i % 4 == 0 || i % 4 == 1) {
            EXPECT_NEAR(y[i + 1] - y[i], y[i] - y[i - 1], 1e-5) << i;
        }
    }
    for (size_t i = 10; i < y.size(); i += 4)
        EXPECT_NEAR(y[i], x[i - 3], 2.5e-3) << i;
}

TEST(BitCrusher, AverageDividerIsAOnePoleSmoothing)
{
    std::vector<float> x(64, 0.0f);
    x[10] = 1.0f;
    const std::vector<float> y = RunDivided(CrushX_c::kAverage, 4, x);
    EXPECT_NEAR(y[10] - y[9], 0.25f, 1e-3);
    // The quantiser's small offset sits under the decay: successive steps shrink by 3/4.
    for (size_t i = 12; i < 20; ++i)
        EXPECT_NEAR((y[i] - y[i - 1]) / (y[i - 1] - y[i - 2]), 0.75f, 3e-3) << i;
}

double LevelThroughFilter(int32_t type, double hz, bool post)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    Plain(rig, 1601);
    rig.Set(CrushX_c::kFilterType, type);
    rig.Set(CrushX_c::kCutoff, 1000);
    rig.Set(CrushX_c::kFilterPostDiv, post ? 1 : 0);
    rig.Set(CrushX_c::kDivider, 2);
    rig.Set(CrushX_c::kDividerMode, CrushX_c::kAverage);
    const std::vector<float> x = fxtest::Sine(hz, 44100.0, 22050, 0.5);
    const StereoSignal y = rig.Run(x);
    return qxtest::ToDb(qxtest::Rms(y.left.data() + 11025, 11025) / qxtest::Rms(x.data() + 11025, 11025));
}

TEST(BitCrusher, FilterTypesShapeTheSpectrumBeforeOrAfterTheDivider)
{
    // "Cutoff" f gives the coefficient F = (2 - f) f: the filter's centre sits where
    // 2 sin(pi fc / rate) = F, about 315 Hz for a "Cutoff" of 1000 Hz.
    const double centre = 44100.0 / 3.141592653589793 * std::asin((2.0 - 1000.0 / 44100.0) * (1000.0 / 44100.0) / 2.0);
    for (bool post : {false, true}) {
        // The averaging divider of 2 itself takes a little off the top.
        EXPECT_NEAR(LevelThroughFilter(CrushX_c::kLowPass, 30.0, post), 0.0, 0.5);
        EXPECT_LT(LevelThroughFilter(CrushX_c::kLowPass, 8000.0, post), -40.0);
        EXPECT_LT(LevelThroughFilter(CrushX_c::kHighPass, 30.0, post), -35.0);
        EXPECT_NEAR(LevelThroughFilter(CrushX_c::kHighPass, 3000.0, post), 0.0, 1.5);
        EXPECT_NEAR(LevelThroughFilter(CrushX_c::kBandPass, centre, post), 0.0, 0.5);
        EXPECT_LT(LevelThroughFilter(CrushX_c::kBandPass, 30.0, post), -15.0);
        EXPECT_LT(LevelThroughFilter(CrushX_c::kBandReject, centre, post), -25.0);
    }
}

TEST(BitCrusher, FullResonanceStaysBoundedAtTheCutoff)
{
    // Undamped, a sine at the cutoff would grow without end.
    CrushX_c fx;
    LayerEffectRig rig(fx);
    Plain(rig, 1601);
    rig.Set(CrushX_c::kCutoff, 1000);
    rig.Set(CrushX_c::kResonance, 100);
    const size_t n = 5 * 44100;
    const StereoSignal y = rig.Run(fxtest::Sine(1000.0, 44100.0, n, 0.5));
    const double late = qxtest::Peak(y.left.data() + n - 44100, 44100);
    const double earlier = qxtest::Peak(y.left.data() + n - 2 * 44100, 44100);
    EXPECT_LT(late, 100.0);
    EXPECT_NEAR(late, earlier, 0.01 * late);
}

TEST(BitCrusher, WetZeroPassesTheDryInputWithTheAlternatingOffset)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    rig.Set(CrushX_c::kWet, 0);
    const std::vector<float> x = fxtest::Sine(500.0, 44100.0, 300);
    const StereoSignal y = rig.Run(x);
    for (size_t i = 0; i < x.size(); ++i) {
        const float guard = (i & 1) ? 1e-7f : -1e-7f;
        const float offset = (i & 1) ? 1e-6f : -1e-6f;
        EXPECT_NEAR(y.left[i], guard + x[i] + offset, 1e-7f) << i;
    }
}

TEST(BitCrusher, WritesNothingWhenInactiveOrWithoutInput)
{
    CrushX_c slow;
    LayerEffectRig rig(slow, 11000.0f);
    EXPECT_FALSE(slow.IsActive());
    EXPECT_TRUE(qxtest::IsSilent(rig.Run(fxtest::Sine(500.0, 11000.0, 512)).left.data(), 512));

    CrushX_c fx;
    LayerEffectRig rig2(fx);
    rig2.input.BeginBlock(64);
    rig2.output.BeginBlock(64);
    fx.ProcessBlock(64);
    EXPECT_FALSE(rig2.output.HasContent());
}

TEST(BitCrusher, StereoChannelsRunOnTheirOwnState)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    Plain(rig, 1200);
    rig.Set(CrushX_c::kDividerMode, CrushX_c::kAverage);
    rig.Set(CrushX_c::kDivider, 2);
    rig.Set(CrushX_c::kCutoff, 5000);
    const std::vector<float> left = fxtest::Sine(300.0, 44100.0, 8192), right = fxtest::Sine(2000.0, 44100.0, 8192);
    const StereoSignal y = rig.Run(left, right);
    EXPECT_NEAR(qxtest::PeakFrequency(y.left.data() + 4096, 4096, 44100.0), 300.0, 5.0);
    EXPECT_NEAR(qxtest::PeakFrequency(y.right.data() + 4096, 4096, 44100.0), 2000.0, 10.0);
}

void Extreme(LayerEffectRig& rig)
{
    rig.Set(CrushX_c::kResolution, 100);
    rig.Set(CrushX_c::kDither, 1);
    rig.Set(CrushX_c::kDivider, 32);
    rig.Set(CrushX_c::kDividerMode, CrushX_c::kSlide);
    rig.Set(CrushX_c::kFilterType, CrushX_c::kBandPass);
    rig.Set(CrushX_c::kCutoff, 40);
    rig.Set(CrushX_c::kResonance, 100);
}

// Mono only: on stereo input the peak follower and the offset are shared by the channels, which run
// one after the other through each block, so there the chunk lengths are heard (slightly).
TEST(BitCrusher, ChunkLengthsDoNotChangeTheResultOfAMonoInput)
{
    const std::vector<float> x = fxtest::Noise(3000, 11, 0.7);
    StereoSignal reference;
    for (const std::vector<int32_t>& chunks :
         std::vector<std::vector<int32_t>>{{256}, {1}, {3}, {12}, {100}, {13, 1, 255}}) {
        CrushX_c fx;
        LayerEffectRig rig(fx);
        Extreme(rig);
        rig.Set(CrushX_c::kDivider, 5);
        const StereoSignal y = rig.Run(x, nullptr, chunks);
        if (reference.size() == 0)
            reference = y;
        // Only the buses' ±1e-7 silence pattern, which restarts with every chunk, may differ.
        EXPECT_LE(fxtest::LargestDifference(y, reference), 2.5e-7) << "chunks of " << chunks[0];
    }
}

TEST(BitCrusher, SurvivesLoudAndBrokenInputAtExtremeSettings)
{
    for (float rate : {44100.0f, 192000.0f}) {
        for (fxtest::BadInput kind : {fxtest::BadInput::kLoud, fxtest::BadInput::kNaN, fxtest::BadInput::kInfinity}) {
            for (int32_t autoVolume : {0, 1}) {
                CrushX_c fx;
                LayerEffectRig rig(fx, rate);
                Extreme(rig);
                rig.Set(CrushX_c::kAutoVolume, autoVolume);
                const size_t n = static_cast<size_t>(rate);
                const std::vector<float> bad = fxtest::BadSignal(kind, rate, n);
                const StereoSignal y = rig.Run(bad, bad);
                EXPECT_TRUE(fxtest::Finite(y));
                EXPECT_LT(fxtest::PeakOf(y), 1e5);
                fx.NoteOn(0, Note_c(60, 100), false, false);
                const StereoSignal after = rig.Run(fxtest::Sine(440.0, rate, 4096));
                EXPECT_TRUE(fxtest::Finite(after));
            }
        }
    }
}

TEST(BitCrusher, StopsProcessingAfterItsTail)
{
    CrushX_c fx;
    LayerEffectRig rig(fx);
    rig.Run(fxtest::Sine(440.0, 44100.0, 8820), nullptr, {kEngineBlockSize}, true);
    EXPECT_FLOAT_EQ(fx.GetTailSeconds(), 0.1f);
    const StereoSignal tail = rig.RunTail(44100);
    EXPECT_EQ(tail.size(), 4608u);
    // What it still writes is the quantiser's settling DC, far below the signal.
    EXPECT_LT(qxtest::Peak(tail.left.data() + 2048, tail.size() - 2048), 0.01);
}

} // namespace
