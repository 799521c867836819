// The layer's volume and pan stage: its gains for level, pan and the engine's output scale, what it
// adds to stereo and one-channel outputs, silence when muted, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "effects/layer_volume_pan.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::Both;
using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

constexpr int32_t kLevelOff = -301;  // one 0.2-dB step below -60 dB

struct GainCase {
    int32_t levelRaw;
    int32_t panRaw;
    float scale;
    float left;
    float right;
    bool muted;
};

class LayerVolumePan : public ::testing::TestWithParam<GainCase> {};

TEST_P(LayerVolumePan, GainsFollowLevelPanAndOutputScale)
{
    const GainCase& c = GetParam();
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    stage.SetOutputScale(c.scale);
    fx.Set(GloVolPan_c::kLevel, c.levelRaw);
    fx.Set(GloVolPan_c::kPan, c.panRaw);
    EXPECT_NEAR(stage.GetLeftGain(), c.left, 2e-5f);
    EXPECT_NEAR(stage.GetRightGain(), c.right, 2e-5f);
    EXPECT_EQ(stage.IsMuted(), c.muted);
}

// The stage's figures: √0.5 × 1.4 in the centre, 1.4 and 0.00001 at the sides, the master-volume
// factor 1.41 at 0 dB, -6 dB as 30 steps of 0.2 dB, the off minimum and a level × scale below
// -80 dB (-60 dB with a master volume of -24 dB) muting.
INSTANTIATE_TEST_SUITE_P(Figures, LayerVolumePan,
                         ::testing::Values(GainCase{0, 0, 1.0f, 0.98995f, 0.98995f, false},
                                           GainCase{0, -100, 1.0f, 1.4f, 0.00001f, false},
                                           GainCase{0, 100, 1.0f, 0.00001f, 1.4f, false},
                                           GainCase{0, 0, 1.41f, 1.39583f, 1.39583f, false},
                                           GainCase{30, 0, 1.0f, 0.98995f * 1.999997f, 0.98995f * 1.999997f, false},
                                           GainCase{-30, 50, 1.0f, 0.7f * 0.5f, 1.212436f * 0.5f, false},
                                           GainCase{kLevelOff, 0, 1.0f, 0.0f, 0.0f, true},
                                           GainCase{0, 0, 0.0f, 0.0f, 0.0f, true},
                                           GainCase{-300, 0, 0.0631f * 1.41f, 8.6e-5f, 8.6e-5f, true}));

TEST(LayerVolumePanSignal, ScalesEachChannelOfAStereoSignal)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    fx.Set(GloVolPan_c::kPan, -50);  // c = 0.25
    const StereoSignal in = Both(fxtest::Sine(440.0, 44100.0, 4096, 0.5));
    const StereoSignal out = fx.Render(in);
    const double inRms = qxtest::Rms(in.left.data(), in.size());
    EXPECT_NEAR(qxtest::Rms(out.left.data(), out.size()) / inRms, std::sqrt(0.75) * 1.4, 1e-5);
    EXPECT_NEAR(qxtest::Rms(out.right.data(), out.size()) / inRms, std::sqrt(0.25) * 1.4, 1e-5);
}

TEST(LayerVolumePanSignal, MonoInputFeedsBothChannels)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    fx.Set(GloVolPan_c::kPan, 100);
    const StereoSignal out = fx.Render(Both(fxtest::Constant(0.5, 256)), {256}, true);
    EXPECT_NEAR(out.left[10], 0.5f * 0.00001f, 1e-8f);
    EXPECT_NEAR(out.right[10], 0.5f * 1.4f, 1e-6f);
}

TEST(LayerVolumePanSignal, MutedStageLeavesTheOutputUntouchedAndUncommitted)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    fx.Set(GloVolPan_c::kLevel, kLevelOff);
    const StereoSignal out = fx.Render(Both(fxtest::Constant(0.5, 256)));
    EXPECT_FALSE(fx.outputCommitted);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.size(), 0.0));
}

TEST(LayerVolumePanSignal, OneChannelOutputGetsTheMeanOfTheChannelGains)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    InBuffer2_c mono;
    mono.Setup("mono out", kEngineBlockSize, 1, fxtest::kZeroBlock, false, true);
    stage.SetOutputBuses(&mono, nullptr);
    stage.UpdateActiveAndNotify(kUpdateEnabled);
    fx.Set(GloVolPan_c::kPan, -100);
    const float gl = stage.GetLeftGain();
    const float gr = stage.GetRightGain();

    // Mono input: input × (left gain + right gain) / 2.
    fx.input.BeginBlock(8);
    mono.BeginBlock(8);
    float* m = nullptr;
    ASSERT_TRUE(fx.input.BeginWrite(&m, false));
    std::fill_n(m, 8, 0.5f);
    fx.input.EndWrite();
    stage.ProcessBlock(8);
    float* read = nullptr;
    ASSERT_TRUE(mono.GetReadMono(&read, false));
    EXPECT_NEAR(read[3], 0.5f * (gl + gr) * 0.5f, 1e-6f);

    // Stereo input: half of each channel under its own gain.
    fx.input.BeginBlock(8);
    mono.BeginBlock(8);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(fx.input.BeginWriteStereo(&l, &r));
    std::fill_n(l, 8, 0.5f);
    std::fill_n(r, 8, 0.25f);
    fx.input.EndWriteStereo();
    stage.ProcessBlock(8);
    ASSERT_TRUE(mono.GetReadMono(&read, false));
    EXPECT_NEAR(read[3], 0.5f * gl * 0.5f + 0.5f * gr * 0.25f, 1e-6f);
}

TEST(LayerVolumePanSignal, ChunkLengthsDoNotChangeTheOutput)
{
    const StereoSignal in = Both(fxtest::Noise(3000, 12345, 1.0));
    GloVolPan_c whole;
    LayerEffectRig a(whole, 44100.0f, fxtest::kZeroBlock);
    a.Set(GloVolPan_c::kPan, 30);
    const StereoSignal reference = a.Render(in, {256});
    for (const int32_t chunk : {1, 3, 12, 100}) {
        GloVolPan_c stage;
        LayerEffectRig b(stage, 44100.0f, fxtest::kZeroBlock);
        b.Set(GloVolPan_c::kPan, 30);
        EXPECT_EQ(fxtest::LargestDifference(b.Render(in, {chunk}), reference), 0.0) << chunk;
    }
}

TEST(LayerVolumePanSignal, TempoChangesLeaveTheGainsAlone)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    stage.SetOutputScale(0.5f);
    stage.Update(kUpdateTempo, -1, -1);
    EXPECT_NEAR(stage.GetLeftGain(), 0.98995f, 1e-5f);
    stage.Update(kUpdateParameter, 0, -1);
    EXPECT_NEAR(stage.GetLeftGain(), 0.98995f * 0.5f, 1e-5f);
}

TEST(LayerVolumePanSignal, LoudAndBrokenInputGivesFiniteBoundedOutput)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 192000.0f, fxtest::kZeroBlock);
    fx.Set(GloVolPan_c::kLevel, 30);
    StereoSignal in = Both(fxtest::Sine(100.0, 192000.0, 4096, 15.85));  // +24 dBFS
    for (size_t i = 100; i < in.size(); i += 97) {
        in.left[i] = std::numeric_limits<float>::quiet_NaN();
        in.right[i] = std::numeric_limits<float>::infinity();
    }
    const StereoSignal out = fx.Render(in);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    EXPECT_TRUE(qxtest::AllFinite(out.right.data(), out.size()));
    EXPECT_LT(qxtest::Peak(out.left.data(), out.size()), 15.85 * 2.0 * 1.4);
}

TEST(LayerVolumePanSignal, FallsSilentWithinItsMillisecondTail)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    EXPECT_FLOAT_EQ(stage.GetTailSeconds(), 0.001f);
    StereoSignal in(4096);
    std::fill_n(in.left.begin(), 2048, 0.8f);
    std::fill_n(in.right.begin(), 2048, 0.8f);
    const StereoSignal out = fx.RenderWithTail(in);
    EXPECT_GT(out.left[2000], 0.7f);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data() + 2048 + 45, 4096 - 2048 - 45));
}

struct SweepCase {
    const char* name;
    // Sets the swept value for block k of n.
    void (*set)(LayerEffectRig& fx, GloVolPan_c& stage, int32_t k, int32_t n);
};

// Half a second of blocks of 256 with the value moved before every block, as a host automates: the
// gain reaches each new value across the block instead of stepping there at its first sample.
TEST(LayerVolumePanSignal, AutomatedGainsMoveSmoothlyAcrossEachBlock)
{
    const SweepCase cases[] = {
        {"level -60..+6 dB",
         [](LayerEffectRig& fx, GloVolPan_c&, int32_t k, int32_t n) {
             fx.Set(GloVolPan_c::kLevel, -300 + 330 * k / (n - 1));
         }},
        {"pan left..right",
         [](LayerEffectRig& fx, GloVolPan_c&, int32_t k, int32_t n) {
             fx.Set(GloVolPan_c::kPan, -100 + 200 * k / (n - 1));
         }},
        {"master volume -24..+6 dB",
         [](LayerEffectRig&, GloVolPan_c& stage, int32_t k, int32_t n) {
             // The engine's master-volume reaction: the output scale, then the update.
             const double db = -24.0 + 30.0 * k / (n - 1);
             stage.SetOutputScale(static_cast<float>(std::pow(10.0, db / 20.0) * 1.41));
             stage.Update(kUpdateParameter, 0, -1);
         }},
    };
    constexpr int32_t kBlock = 256;
    constexpr int32_t kBlocks = 44100 / 2 / kBlock;
    const StereoSignal ones = Both(fxtest::Constant(0.5, kBlock));
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        GloVolPan_c stage;
        LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
        std::vector<float> left, right;
        for (int32_t k = 0; k < kBlocks; ++k) {
            c.set(fx, stage, k, kBlocks);
            const StereoSignal out = fx.Render(ones);
            left.insert(left.end(), out.left.begin(), out.left.end());
            right.insert(right.end(), out.right.begin(), out.right.end());
        }
        for (const std::vector<float>* channel : {&left, &right}) {
            const std::vector<float>& x = *channel;
            // The largest move of the gain from one block's end to the next, and of one sample.
            double perBlock = 0.0;
            for (size_t end = 2 * kBlock - 1; end < x.size(); end += kBlock)
                perBlock = std::max(perBlock, std::fabs(static_cast<double>(x[end]) - x[end - kBlock]));
            const double perSample = qxtest::LargestStep(x.data() + kBlock, x.size() - kBlock);
            ASSERT_GT(perBlock, 1e-3);
            EXPECT_LT(perSample, perBlock / kBlock * 1.05 + 1e-7)
                << "step " << perSample << " against " << perBlock << " per block";
        }
    }
}

// Gains that stay put scale every sample by exactly the gain, as they always did; a gain changed
// while nothing sounds applies from the first sample of the next sound, without a ramp.
TEST(LayerVolumePanSignal, SteadyGainsScaleEverySampleExactly)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    fx.Set(GloVolPan_c::kLevel, -17);
    fx.Set(GloVolPan_c::kPan, 35);
    StereoSignal in = fxtest::StereoNoise(1024, 0.9f);
    const StereoSignal out = fx.Render(in);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i] * stage.GetLeftGain()) << i;
        ASSERT_EQ(out.right[i], in.right[i] * stage.GetRightGain()) << i;
    }

    std::fill(in.left.begin() + 512, in.left.end(), 0.0f);
    std::fill(in.right.begin() + 512, in.right.end(), 0.0f);
    fx.RenderWithTail(in);
    fx.Set(GloVolPan_c::kLevel, 20);
    const StereoSignal again = fx.RenderWithTail(in);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(again.left[i], in.left[i] * stage.GetLeftGain()) << i;
}

// On blocks whose lengths are no multiple of four, with a steady gain and then one that moves across
// the block, and with samples that are not finite: each output sample is the input's finite part
// times the gain at its frame, that gain stepping from the old value to the new one in equal steps.
TEST(LayerVolumePanSignal, EveryFrameOfAnyBlockGetsItsGainExactly)
{
    const auto finite = [](float x) { return std::fabs(x) <= 3.4e38f ? x : 0.0f; };
    for (const int32_t frames : {13, 256, 6, 1}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        GloVolPan_c stage;
        LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
        fx.Set(GloVolPan_c::kLevel, -17);
        fx.Set(GloVolPan_c::kPan, 35);
        StereoSignal in = fxtest::StereoNoise(static_cast<size_t>(frames), 0.9f);
        for (size_t i = 2; i < in.size(); i += 5) {
            in.left[i] = std::numeric_limits<float>::quiet_NaN();
            in.right[i - 1] = -std::numeric_limits<float>::infinity();
        }
        const float fromLeft = stage.GetLeftGain();
        const float fromRight = stage.GetRightGain();
        const StereoSignal steady = fx.Render(in, {frames});
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(steady.left[i], finite(in.left[i]) * fromLeft) << i;
            ASSERT_EQ(steady.right[i], finite(in.right[i]) * fromRight) << i;
        }
        fx.Set(GloVolPan_c::kLevel, 12);
        fx.Set(GloVolPan_c::kPan, -60);
        const float toLeft = stage.GetLeftGain();
        const float toRight = stage.GetRightGain();
        const float stepLeft = (toLeft - fromLeft) / static_cast<float>(frames);
        const float stepRight = (toRight - fromRight) / static_cast<float>(frames);
        const StereoSignal moving = fx.Render(in, {frames});
        for (size_t i = 0; i < in.size(); ++i) {
            const float at = static_cast<float>(i + 1);
            ASSERT_EQ(moving.left[i], finite(in.left[i]) * (fromLeft + stepLeft * at)) << i;
            ASSERT_EQ(moving.right[i], finite(in.right[i]) * (fromRight + stepRight * at)) << i;
        }
    }
}

// A layer's reset reaches the stage as one of the layer's modules. The sound that goes on through it
// (notes released through their own release, another slot's tail) must neither click nor jump: the
// stage keeps the gains it has reached, and a gain still moving goes on moving across the next block.
// Even a restart from silence leaves it there. The output is, sample for sample, that of a stage
// that heard nothing.
TEST(LayerVolumePanSignal, ALayersResetLeavesTheSoundingStageWhereItIs)
{
    const struct {
        const char* name;
        void (*reset)(GloVolPan_c& stage);
    } routes[] = {
        {"the layer's reset", [](GloVolPan_c& stage) { stage.PrepareReset(); }},
        {"a restart from silence", [](GloVolPan_c& stage) { stage.RestartFromSilence(); }},
    };
    const StereoSignal before = fxtest::StereoNoise(300, 0.9f, 11u);
    const StereoSignal after = fxtest::StereoNoise(512, 0.9f, 12u);
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        GloVolPan_c heard, untouched;
        LayerEffectRig heardFx(heard, 44100.0f, fxtest::kZeroBlock);
        LayerEffectRig untouchedFx(untouched, 44100.0f, fxtest::kZeroBlock);
        for (LayerEffectRig* fx : {&heardFx, &untouchedFx}) {
            fx->Set(GloVolPan_c::kLevel, -17);
            fx->Set(GloVolPan_c::kPan, 35);
            fx->Render(before, {64});
            // A program's level and pan, written just before the reset: the next block moves there.
            fx->Set(GloVolPan_c::kLevel, 4);
            fx->Set(GloVolPan_c::kPan, -20);
        }
        // As the audio thread runs it, between two blocks inside the stage's busy handshake.
        ASSERT_TRUE(heard.BeginProcessing());
        route.reset(heard);
        heard.EndProcessing();
        const StereoSignal a = heardFx.Render(after, {64});
        const StereoSignal b = untouchedFx.Render(after, {64});
        for (size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ(a.left[i], b.left[i]) << i;
            ASSERT_EQ(a.right[i], b.right[i]) << i;
        }
        // The first frame after the reset is still on its way to the new gains, not already at them.
        EXPECT_NE(a.left[0], after.left[0] * heard.GetLeftGain());
    }
}

} // namespace
