// The layer phaser: its figures, its notches per stage count, its sweep rate measured from the
// output, and its mixing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/phaser.h"
#include "framework/audio_bus.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

using fxtest::OwnedEffectRig;
using fxtest::StereoSignal;

namespace {

using PhaserFixture = OwnedEffectRig<Phaser1_c>;


StereoSignal Sine(size_t frames, double hz, double rate, float level = 0.5f)
{
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return s;
}

// Notches of a response: local minima at least 20 dB under the loudest bin, between 30 Hz and 95 %
// of Nyquist.
int32_t CountNotches(const std::vector<float>& impulseResponse, double rate)
{
    const std::vector<double> m = qxtest::MagnitudeSpectrum(impulseResponse.data(), impulseResponse.size(), false);
    double top = 0.0;
    for (double v : m)
        top = std::max(top, v);
    const double binHz = rate / (2.0 * static_cast<double>(m.size() - 1));
    int32_t notches = 0;
    for (size_t k = 1; k + 1 < m.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz < 30.0 || hz > rate * 0.475)
            continue;
        if (m[k] < m[k - 1] && m[k] <= m[k + 1] && qxtest::ToDb(m[k] / top) < -20.0)
            ++notches;
    }
    return notches;
}

// Cycles per second of the level of the output, from the rising crossings of its middle level.
double LevelRate(const std::vector<float>& x, double rate)
{
    const size_t window = 441;
    const std::vector<double> rms = qxtest::WindowedRms(x.data(), x.size(), window);
    double lo = 1e9, hi = -1e9;
    for (double v : rms) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double mid = 0.5 * (lo + hi);
    std::vector<double> crossings;
    for (size_t i = 1; i < rms.size(); ++i)
        if (rms[i - 1] < mid && rms[i] >= mid)
            crossings.push_back(static_cast<double>(i - 1) + (mid - rms[i - 1]) / (rms[i] - rms[i - 1]));
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) / ((crossings.back() - crossings.front()) * window / rate);
}

}  // namespace

// --- Figures ---------------------------------------------------------------------------------------

TEST(Phaser, ComputesItsCoefficientsFromTheSettings)
{
    struct Case {
        int32_t index, raw;
        float feedbackAmount, outputGain, tapSign, sweepHz, tail;
    };
    // Tails: the longer of 0.1 s (or (-4 / log10 f)^2 × 0.0002 + 0.1 s above f = 0.9) and the loops
    // the chain needs to ring out (5 stages at 1760 Hz: 0.151 s at the default feedback).
    const Case cases[] = {
        {Phaser1_c::kFeedback, 50, 0.75f, 14.0f, -0.998f, 0.4f, 0.1512f},
        {Phaser1_c::kFeedback, 99, 0.9999f, 14.0f, -0.998f, 0.4f, 168.07f},
        {Phaser1_c::kFeedback, 95, 0.9975f, 14.0f, -0.998f, 0.4f, 9.724f},
        {Phaser1_c::kFeedback, 91, 0.9919f, 14.0f, -0.998f, 0.4f, 4.322f},
        {Phaser1_c::kFeedback, 0, 0.0f, 14.0f, -0.998f, 0.4f, 0.1f},
        {Phaser1_c::kWet, 0, 0.75f, 20.0f, -0.998f, 0.4f, 0.1512f},
        {Phaser1_c::kWet, 100, 0.75f, 10.0f, -0.998f, 0.4f, 0.1512f},
        {Phaser1_c::kInvert, 0, 0.75f, 14.0f, 0.998f, 0.4f, 0.1512f},
        // The sweep runs in whole 0.01 Hz steps, cut toward zero, and exactly at a whole step.
        {Phaser1_c::kSpeed, 45, 0.75f, 14.0f, -0.998f, 0.04f, 0.1512f},
        {Phaser1_c::kSpeed, 530, 0.75f, 14.0f, -0.998f, 0.53f, 0.1512f},
        {Phaser1_c::kSpeed, 590, 0.75f, 14.0f, -0.998f, 0.59f, 0.1512f},
        {Phaser1_c::kSpeed, 1000, 0.75f, 14.0f, -0.998f, 1.0f, 0.1512f},
    };
    for (const Case& c : cases) {
        PhaserFixture fx(44100.0f);
        fx.Set(c.index, c.raw);
        EXPECT_NEAR(fx.effect.GetFeedbackAmount(), c.feedbackAmount, 1e-4f) << c.index << " " << c.raw;
        EXPECT_FLOAT_EQ(fx.effect.GetOutputGain(), c.outputGain) << c.index << " " << c.raw;
        EXPECT_FLOAT_EQ(fx.effect.GetTapSign(), c.tapSign) << c.index << " " << c.raw;
        EXPECT_NEAR(fx.effect.GetSweepRate(), c.sweepHz, 1e-6f) << c.index << " " << c.raw;
        EXPECT_NEAR(fx.effect.GetTailSeconds(), c.tail, c.tail * 1e-3f) << c.index << " " << c.raw;
    }
}

TEST(Phaser, RunsOnlyAbove22kHz)
{
    PhaserFixture at22050(22050.0f);
    EXPECT_TRUE(at22050.effect.IsActive());
    PhaserFixture at22000(22000.0f);
    EXPECT_FALSE(at22000.effect.IsActive());
    at22000.RenderFromInput(fxtest::StereoNoise(256), 256);
    EXPECT_FALSE(at22000.output.HasContent());
}

// --- Sound -----------------------------------------------------------------------------------------

TEST(Phaser, WetZeroPassesTheInput)
{
    PhaserFixture fx(44100.0f, fxtest::kZeroBlock);
    fx.Set(Phaser1_c::kWet, 0);
    const StereoSignal in = fxtest::StereoNoise(4096, 0.5f);
    const StereoSignal out = fx.RenderFromInput(in, 4096);
    for (size_t i = 0; i < 4096; ++i) {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f) << i;
    }
}

TEST(Phaser, CutsHalfAsManyNotchesAsItHasStages)
{
    // Without feedback and with the tap not inverted, the chain output added to the dry signal
    // cancels where the stages turn the phase by an odd multiple of 180 degrees.
    for (int32_t stages = 1; stages <= 9; ++stages) {
        PhaserFixture fx(44100.0f, fxtest::kZeroBlock);
        fx.Set(Phaser1_c::kFeedback, 0);
        fx.Set(Phaser1_c::kInvert, 0);
        fx.Set(Phaser1_c::kWet, 100);
        fx.Set(Phaser1_c::kDepth, 1);
        fx.Set(Phaser1_c::kStages, stages);
        const StereoSignal out = fx.RenderFromInput(fxtest::StereoImpulse(16384), 16384);
        EXPECT_EQ(CountNotches(out.left, 44100.0), stages / 2) << stages << " stages";
    }
}

TEST(Phaser, SweepRateDoesNotDependOnChunkLengths)
{
    const size_t frames = 44100 * 4;
    const StereoSignal in = Sine(frames, 1500.0, 44100.0);
    StereoSignal whole;
    for (int32_t chunk : {256, 1, 3, 12, 100}) {
        PhaserFixture fx(44100.0f, fxtest::kZeroBlock);
        fx.Set(Phaser1_c::kStages, 1);
        fx.Set(Phaser1_c::kFeedback, 0);
        fx.Set(Phaser1_c::kWet, 100);
        fx.Set(Phaser1_c::kSpeed, 1000);
        fx.Set(Phaser1_c::kStereo, 50);
        fx.effect.Resume();
        const StereoSignal out = fx.RenderFromInput(in, frames, chunk);
        EXPECT_NEAR(LevelRate(out.left, 44100.0), 1.0, 0.03) << "chunks of " << chunk;
        if (chunk == 256)
            whole = out;
        else
            for (size_t i = 0; i < frames; ++i) {
                ASSERT_EQ(out.left[i], whole.left[i]) << "chunks of " << chunk << " at " << i;
                ASSERT_EQ(out.right[i], whole.right[i]) << "chunks of " << chunk << " at " << i;
            }
    }
}

TEST(Phaser, StereoSpreadRunsTheRightSweepAhead)
{
    const size_t frames = 44100 * 2;
    const StereoSignal in = Sine(frames, 1500.0, 44100.0);
    for (int32_t spread : {0, 100}) {
        PhaserFixture fx(44100.0f, fxtest::kZeroBlock);
        fx.Set(Phaser1_c::kStages, 1);
        fx.Set(Phaser1_c::kFeedback, 0);
        fx.Set(Phaser1_c::kWet, 100);
        fx.Set(Phaser1_c::kSpeed, 1000);
        fx.Set(Phaser1_c::kStereo, spread);
        fx.effect.Resume();
        const StereoSignal out = fx.RenderFromInput(in, frames);
        const std::vector<double> l = qxtest::WindowedRms(out.left.data(), frames, 441);
        const std::vector<double> r = qxtest::WindowedRms(out.right.data(), frames, 441);
        // Spread 0 sweeps both alike; spread 1.00 puts the right half a cycle away, so when the
        // left is loud the right is quiet.
        double sameness = 0.0;
        double meanL = 0.0, meanR = 0.0;
        for (size_t i = 0; i < l.size(); ++i) {
            meanL += l[i] / l.size();
            meanR += r[i] / r.size();
        }
        for (size_t i = 0; i < l.size(); ++i)
            sameness += (l[i] - meanL) * (r[i] - meanR);
        if (spread == 0)
            EXPECT_GT(sameness, 0.0);
        else
            EXPECT_LT(sameness, 0.0);
    }
}

TEST(Phaser, MonoChainSumsBothChannels)
{
    PhaserFixture fx(44100.0f, fxtest::kZeroBlock);
    fx.Set(Phaser1_c::kFeedback, 0);
    StereoSignal in(2048);
    in.left[0] = 1.0f;  // only the left input
    const StereoSignal out = fx.RenderFromInput(in, 2048);
    // The chain output reaches both sides; only the dry part stays on the left.
    std::vector<float> right(out.right);
    EXPECT_GT(qxtest::Peak(right.data(), right.size()), 0.01);
    for (size_t i = 1; i < 2048; ++i)
        ASSERT_NEAR(out.left[i], out.right[i], 1e-6f) << i;
}

TEST(Phaser, InvertingTheTapInvertsTheWetSignal)
{
    PhaserFixture plain(44100.0f, fxtest::kZeroBlock);
    PhaserFixture inverted(44100.0f, fxtest::kZeroBlock);
    for (PhaserFixture* fx : {&plain, &inverted}) {
        fx->Set(Phaser1_c::kFeedback, 0);
        fx->Set(Phaser1_c::kWet, 100);
    }
    plain.Set(Phaser1_c::kInvert, 0);
    const StereoSignal in = fxtest::StereoNoise(2048, 0.2f);
    const StereoSignal a = plain.RenderFromInput(in, 2048);
    const StereoSignal b = inverted.RenderFromInput(in, 2048);
    // Output = 10 × tap + 0.5 × input: the two wet parts are opposite.
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(a.left[i] - 0.5f * in.left[i], -(b.left[i] - 0.5f * in.left[i]), 1e-4f) << i;
}

TEST(Phaser, SoftClipHoldsAtAnyInputLevel)
{
    // +40 dBFS into the loudest feedback: the cubic alone turns back and diverges beyond +-sqrt(6).
    PhaserFixture fx(44100.0f);
    fx.Set(Phaser1_c::kFeedback, 99);
    fx.Set(Phaser1_c::kStages, 9);
    fx.Set(Phaser1_c::kInvert, 0);
    fx.Set(Phaser1_c::kWet, 100);
    const StereoSignal in = fxtest::StereoNoise(44100, 100.0f);
    const StereoSignal out = fx.RenderFromInput(in, 44100);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    // Output = 10 × (tap + 0.05 × input): the tap stays within the clip's range (below 1).
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_LT(std::fabs(out.left[i] - 0.5f * in.left[i]), 10.0f) << i;
}

TEST(Phaser, RendersSafelyBeforeItHearsAnySetting)
{
    // Active from its sample rate on, before a layer binds a parameter set.
    Phaser1_c phaser;
    InBuffer2_c in, out;
    in.Setup("in", kEngineBlockSize, 2, kGuardBlock, false, true);
    out.Setup("out", kEngineBlockSize, 2, kGuardBlock, false, true);
    phaser.SetSampleRate(44100.0f);
    phaser.SetInputBus(&in);
    phaser.SetOutputBuses(&out, nullptr);
    in.BeginBlock(256);
    out.BeginBlock(256);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(in.BeginWriteStereo(&l, &r));
    l[0] = r[0] = 1.0f;
    in.EndWriteStereo();
    phaser.ProcessBlock(256);
    ASSERT_TRUE(out.GetReadStereo(&l, &r));
    EXPECT_TRUE(qxtest::AllFinite(l, 256));
    EXPECT_TRUE(qxtest::AllFinite(r, 256));
}
