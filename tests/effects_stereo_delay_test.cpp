// The layer stereo delay: times per channel to the sample (also synced to the process-wide
// tempo), linked feedback, channel routing by width and crossdelay, the echo filters, chunking,
// bad input, tails, a start again from silence on every route that leads there, and a rate change
// while another thread renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "effects/stereo_delay.h"
#include "framework/process_tempo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/effect_restart_cases.h"
#include "tests/support/layer_effect_rig.h"
#include "tests/support/tempo_scope.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

using qxtest::TempoScope;

// Times in milliseconds (no sync), full wet, no filtering of the band.
void Times(LayerEffectRig& rig, int32_t leftMs, int32_t rightMs)
{
    rig.Set(DelayStereo_c::kSyncL, DelayStereo_c::kSyncOff);
    rig.Set(DelayStereo_c::kSyncR, DelayStereo_c::kSyncOff);
    rig.Set(DelayStereo_c::kTimeL, leftMs);
    rig.Set(DelayStereo_c::kTimeR, rightMs);
    rig.Set(DelayStereo_c::kWet, 100);
}

// Positions of the samples above `threshold` in the wet part of a channel.
std::vector<size_t> EchoesOf(const std::vector<float>& out, const std::vector<float>& in, float threshold = 0.01f)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i] - in[i]) > threshold)
            at.push_back(i);
    }
    return at;
}

TEST(StereoDelay, NumbersOfItsSettings)
{
    TempoScope tempo(120.0);
    for (const auto& [rate, length] : {std::pair{44100.0f, 65536}, std::pair{96000.0f, 131072}, std::pair{192000.0f, 262144}}) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx, rate);
        EXPECT_EQ(fx.GetLineLength(), length) << rate;
        Times(rig, 1300, 1300);
        // The longest time fits without halving.
        EXPECT_EQ(fx.GetDelaySamples(0), static_cast<int32_t>(1.3 * rate + 0.5)) << rate;
    }
    DelayStereo_c fx;
    LayerEffectRig rig(fx);
    // Defaults: synced to 1/16 and 1/8 (125 and 250 ms at 120 BPM), feedback 0.40 linked: the
    // shorter left line feeds back 0.40^(5513/11025).
    EXPECT_EQ(fx.GetDelaySamples(0), 5513);
    EXPECT_EQ(fx.GetDelaySamples(1), 11025);
    EXPECT_NEAR(fx.GetFeedback(0), std::pow(0.4, 5513.0 / 11025.0), 1e-6);
    EXPECT_FLOAT_EQ(fx.GetFeedback(1), 0.4f);
    EXPECT_NEAR(fx.GetHighPassCoefficient(), 16.0f / 44100.0f, 1e-7);
    EXPECT_NEAR(fx.GetLowPassCoefficient(), 44000.0f / 44100.0f, 1e-6);
    EXPECT_FLOAT_EQ(fx.GetDirectShare(), 1.0f);
    EXPECT_FLOAT_EQ(fx.GetCrossShare(), 0.0f);
    rig.Set(DelayStereo_c::kStereo, 0);
    EXPECT_FLOAT_EQ(fx.GetDirectShare(), 0.5f);
    EXPECT_FLOAT_EQ(fx.GetCrossShare(), 0.5f);
    rig.Set(DelayStereo_c::kFeedbackLink, 0);
    EXPECT_FLOAT_EQ(fx.GetFeedback(0), 0.4f);
    // Tail: the longer time × the repeats that take an echo 120 dB down.
    EXPECT_NEAR(fx.GetTailSeconds(), 0.25 * -6.0 / std::log10(0.4001) + 0.1, 1e-4);
}

TEST(StereoDelay, EachChannelEchoesExactlyItsOwnTime)
{
    for (const auto& [left, right] : {std::pair{1, 2}, std::pair{125, 250}, std::pair{700, 333}, std::pair{1300, 1}}) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx);
        Times(rig, left, right);
        rig.Set(DelayStereo_c::kFeed, 0);
        const size_t at = 300;
        // Taps read whole samples: a fractional delay is heard at the next whole sample.
        const size_t dl = static_cast<size_t>(std::ceil(left * 44.1 - 1e-9));
        const size_t dr = static_cast<size_t>(std::ceil(right * 44.1 - 1e-9));
        const std::vector<float> x = fxtest::Impulse(at + std::max(dl, dr) + 100, at);
        const StereoSignal y = rig.Run(x, x);
        EXPECT_EQ(EchoesOf(y.left, x), std::vector<size_t>{at + dl}) << left;
        EXPECT_EQ(EchoesOf(y.right, x), std::vector<size_t>{at + dr}) << right;
    }
}

TEST(StereoDelay, SyncedTimesFollowTheProcessTempo)
{
    TempoScope tempo(100.0);
    DelayStereo_c fx;
    LayerEffectRig rig(fx);
    rig.Set(DelayStereo_c::kWet, 100);
    rig.Set(DelayStereo_c::kFeed, 0);
    rig.Set(DelayStereo_c::kSyncL, 10);  // " 1/8 " at 100 BPM: 0.3 s
    rig.Set(DelayStereo_c::kSyncR, 7);   // " 1/4 ": 0.6 s
    std::vector<float> x = fxtest::Impulse(30000, 100);
    StereoSignal y = rig.Run(x, x);
    EXPECT_EQ(EchoesOf(y.left, x), std::vector<size_t>{100 + 13230});
    EXPECT_EQ(EchoesOf(y.right, x), std::vector<size_t>{100 + 26460});
    // The taps read the tempo at every tick and glide to a new one.
    SetProcessTempo(120.0);
    fx.OnTempoChange();
    EXPECT_EQ(fx.GetDelaySamples(0), 11025);
    rig.Run(std::vector<float>(4 * 44100, 0.0f), std::vector<float>(4 * 44100, 0.0f));
    x = fxtest::Impulse(30000, 100);
    y = rig.Run(x, x);
    ASSERT_FALSE(EchoesOf(y.left, x).empty());
    EXPECT_NEAR(static_cast<double>(EchoesOf(y.left, x)[0]), 100.0 + 11025.0, 1.0);
}

TEST(StereoDelay, LinkedFeedbackMakesBothSidesDecayEquallyFastPerSecond)
{
    DelayStereo_c fx;
    LayerEffectRig rig(fx);
    Times(rig, 50, 100);
    rig.Set(DelayStereo_c::kFeed, 50);
    const std::vector<float> x = fxtest::Impulse(44100, 10);
    const StereoSignal y = rig.Run(x, x);
    // Left repeats every 2205 samples at 0.5^(1/2) each, right every 4410 at 0.5.
    const double left = y.left[10 + 2205 * 5] / y.left[10 + 2205];
    const double right = y.right[10 + 4410 * 3] / y.right[10 + 4410];
    EXPECT_NEAR(qxtest::ToDb(left), qxtest::ToDb(right), 0.05);
    EXPECT_NEAR(right, 0.25, 0.01);
}

TEST(StereoDelay, WidthRoutesTheEchoesBetweenTheChannels)
{
    struct RoutingCase {
        int32_t stereo;
        int32_t crossdelay;
        std::vector<size_t> left;
        std::vector<size_t> right;
    };
    // A left-only impulse at 10; left time 441, right time 882 samples, feedback 0.5 unlinked;
    // echoes above 0.05.
    const RoutingCase cases[] = {
        // Full width: the echoes stay left.
        {100, 0, {451, 892, 1333, 1774, 2215}, {}},
        // Negative width swaps the echo channels.
        {-100, 0, {}, {451, 892, 1333, 1774, 2215}},
        // Width 0: both channels hear the mean, at half level.
        {0, 0, {451, 892, 1333, 1774}, {451, 892, 1333, 1774}},
        // Swapped with crossdelay the lines feed each other: ping-pong, the right line's 882
        // samples between the left line's 441.
        {-100, 1, {1333}, {451, 1774}},
    };
    for (const RoutingCase& c : cases) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx);
        Times(rig, 10, 20);
        rig.Set(DelayStereo_c::kFeed, 50);
        rig.Set(DelayStereo_c::kFeedbackLink, 0);
        rig.Set(DelayStereo_c::kStereo, c.stereo);
        rig.Set(DelayStereo_c::kCrossdelay, c.crossdelay);
        const std::vector<float> x = fxtest::Impulse(2300, 10);
        const std::vector<float> silent(2300, 0.0f);
        const StereoSignal y = rig.Run(x, silent);
        EXPECT_EQ(EchoesOf(y.left, x, 0.05f), c.left) << c.stereo << " cross " << c.crossdelay;
        EXPECT_EQ(EchoesOf(y.right, silent, 0.05f), c.right) << c.stereo << " cross " << c.crossdelay;
    }
}

TEST(StereoDelay, FiltersInTheLoopDarkenEveryRepeat)
{
    auto brightness = [](int32_t inLoop, size_t repeat) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx);
        Times(rig, 50, 50);
        rig.Set(DelayStereo_c::kFeed, 90);
        rig.Set(DelayStereo_c::kCutLo, 2000);
        rig.Set(DelayStereo_c::kFiltersInFeedback, inLoop);
        std::vector<float> x = fxtest::Noise(2205 * 5, 4, 0.5);
        std::fill(x.begin() + 1500, x.end(), 0.0f);
        const std::vector<float> wet = fxtest::WetPart(rig.Run(x, x).left, x);
        const float* echo = wet.data() + 2205 * repeat;
        return qxtest::LargestStep(echo, 1500) / qxtest::Peak(echo, 1500);
    };
    // On the output only, every repeat has the same colour; in the loop each pass darkens it.
    EXPECT_NEAR(brightness(0, 3), brightness(0, 1), 0.1 * brightness(0, 1));
    EXPECT_LT(brightness(1, 3), 0.8 * brightness(1, 1));
}

TEST(StereoDelay, ChunkLengthsDoNotChangeTheResult)
{
    const std::vector<float> l = fxtest::Noise(30000, 31, 0.5), r = fxtest::Noise(30000, 32, 0.5);
    StereoSignal reference;
    for (const std::vector<int32_t>& chunks :
         std::vector<std::vector<int32_t>>{{256}, {1}, {3}, {12}, {100}, {13, 1, 255}}) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx);
        Times(rig, 7, 13);
        rig.Set(DelayStereo_c::kFeed, 90);
        rig.Set(DelayStereo_c::kStereo, -50);
        rig.Set(DelayStereo_c::kCrossdelay, 1);
        rig.Set(DelayStereo_c::kFiltersInFeedback, 1);
        rig.Set(DelayStereo_c::kCutHi, 200);
        const StereoSignal y = rig.Run(l, r, chunks);
        if (reference.size() == 0)
            reference = y;
        EXPECT_LE(fxtest::LargestDifference(y, reference), 2.5e-7) << "chunks of " << chunks[0];
    }
}

TEST(StereoDelay, PositionsAreRebasedWithoutAClick)
{
    DelayStereo_c fx;
    LayerEffectRig rig(fx);
    Times(rig, 100, 200);
    rig.Set(DelayStereo_c::kFeed, 0);
    const size_t n = 17 * 65536;
    const std::vector<float> x = fxtest::Sine(300.0, 44100.0, n, 0.5);
    const StereoSignal y = rig.Run(x, x);
    EXPECT_LT(fx.GetWritePosition(), 16 * 65536);
    const std::vector<float> wet = fxtest::WetPart(y.left, x);
    EXPECT_LT(qxtest::LargestStep(wet.data() + 44100, n - 44100), 0.0215);
}

TEST(StereoDelay, SurvivesLoudAndBrokenInputAtExtremeSettings)
{
    for (float rate : {44100.0f, 192000.0f}) {
        for (fxtest::BadInput kind : {fxtest::BadInput::kLoud, fxtest::BadInput::kNaN, fxtest::BadInput::kInfinity}) {
            for (int32_t cross : {0, 1}) {
                DelayStereo_c fx;
                LayerEffectRig rig(fx, rate);
                Times(rig, 1300, 1);
                rig.Set(DelayStereo_c::kFeed, 99);
                rig.Set(DelayStereo_c::kStereo, -100);
                rig.Set(DelayStereo_c::kCrossdelay, cross);
                rig.Set(DelayStereo_c::kFiltersInFeedback, 1 - cross);
                rig.Set(DelayStereo_c::kCutHi, 11000);
                const std::vector<float> bad = fxtest::BadSignal(kind, rate, static_cast<size_t>(rate * 2));
                const StereoSignal y = rig.Run(bad, fxtest::Slice(bad, 0, bad.size()));
                EXPECT_TRUE(fxtest::Finite(y));
                EXPECT_LT(fxtest::PeakOf(y), 2e5);
                fx.Resume();
                const std::vector<float> normal = fxtest::Sine(440.0, rate, 4096);
                EXPECT_TRUE(fxtest::Finite(rig.Run(normal, normal)));
            }
        }
    }
}

TEST(StereoDelay, EchoesFallBelowMinus120DecibelsWithinTheTail)
{
    for (const auto& [time, feed] : {std::pair{10, 99}, std::pair{1300, 60}}) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx);
        Times(rig, time, time / 2 + 1);
        rig.Set(DelayStereo_c::kFeed, feed);
        const std::vector<float> x = fxtest::Sine(440.0, 44100.0, 4410, 1.0);
        rig.Run(x, &x, {kEngineBlockSize}, true);
        const float tail = fx.GetTailSeconds();
        const StereoSignal y = rig.RunTail(static_cast<size_t>(tail * 44100.0f) + 44100);
        EXPECT_NEAR(static_cast<double>(y.size()), tail * 44100.0, 256.0) << time;
        const size_t last = std::min<size_t>(2048, y.size());
        EXPECT_TRUE(qxtest::IsSilent(y.left.data() + y.size() - last, last)) << time;
        EXPECT_TRUE(qxtest::IsSilent(y.right.data() + y.size() - last, last)) << time;
    }
}

struct StereoDelaySettings {
    const char* name;
    int32_t leftMs, rightMs, feed, stereo, cross, inLoop, cutLo, cutHi;
};

void Apply(LayerEffectRig& rig, const StereoDelaySettings& s)
{
    Times(rig, s.leftMs, s.rightMs);
    rig.Set(DelayStereo_c::kFeed, s.feed);
    rig.Set(DelayStereo_c::kStereo, s.stereo);
    rig.Set(DelayStereo_c::kCrossdelay, s.cross);
    rig.Set(DelayStereo_c::kFiltersInFeedback, s.inLoop);
    rig.Set(DelayStereo_c::kCutLo, s.cutLo);
    rig.Set(DelayStereo_c::kCutHi, s.cutHi);
}

// After a restart, a stereo delay renders what a fresh one with the same settings renders from
// the same input, sample for sample: the head, the taps, their speeds, the control tick and the
// echo filters stand where a fresh object's stand, and both lines read as freshly cleared ones,
// also after their mark is spent in mid-block.
TEST(StereoDelay, RestartedFromSilenceItRendersWhatAFreshStereoDelayRenders)
{
    const StereoDelaySettings settings[] = {
        {"ping-pong, filters in the loops", 333, 1300, 90, -50, 1, 1, 3000, 200},
        {"short and longest, plain loops", 7, 1300, 99, 100, 0, 0, 22000, 8},
    };
    fxtest::ExpectRestartedDelaySoundsFresh<DelayStereo_c, StereoDelaySettings>(
        settings, [](LayerEffectRig& rig, const StereoDelaySettings& s) { Apply(rig, s); }, 1.6, 1.5);
}

// A restart marks the lines instead of passing over them: what they held is still in memory
// afterwards, and yet the delay echoes cleared lines.
TEST(StereoDelay, ARestartLeavesTheLinesInMemoryButEchoesSilence)
{
    for (float rate : {44100.0f, 96000.0f}) {
        DelayStereo_c fx;
        LayerEffectRig rig(fx, rate);
        Times(rig, 100, 200);
        rig.Set(DelayStereo_c::kFeed, 0);
        // Without feedback, constant inputs leave their values in every slot of the lines.
        const int32_t length = fx.GetLineLength();
        const size_t n = static_cast<size_t>(length) + 1000;
        rig.Run(fxtest::Constant(0.25, n), fxtest::Constant(-0.5, n));
        ASSERT_EQ(std::count(fx.GetLine(0), fx.GetLine(0) + length, 0.25f), length) << rate;
        ASSERT_EQ(std::count(fx.GetLine(1), fx.GetLine(1) + length, -0.5f), length) << rate;
        fxtest::RestartAsTheAudioThread(fx);
        EXPECT_EQ(std::count(fx.GetLine(0), fx.GetLine(0) + length, 0.25f), length) << rate;
        EXPECT_EQ(std::count(fx.GetLine(1), fx.GetLine(1) + length, -0.5f), length) << rate;
        // Silence in: only the guard fill's ±1e-7 comes back, never what is held in memory.
        const std::vector<float> silence(n, 0.0f);
        EXPECT_LT(fxtest::PeakOf(rig.Run(silence, silence)), 1e-6) << rate;
    }
}

TEST(StereoDelayThreads, RateAndParameterChangesWhileRendering)
{
    DelayStereo_c fx;
    LayerEffectRig rig(fx);
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        const std::vector<float> x = fxtest::Noise(2048, 1, 0.5);
        while (!stop.load())
            rig.Run(x, x);
    });
    const float rates[] = {48000.0f, 96000.0f, 192000.0f, 44100.0f};
    for (int32_t round = 0; round < 12; ++round) {
        fx.SetSampleRate(rates[round % 4]);
        fx.SetValue(0, DelayStereo_c::kTimeL, 10 + round * 100);
        fx.SetValue(0, DelayStereo_c::kStereo, round * 15 - 90);
        fx.SetValue(0, DelayStereo_c::kCrossdelay, round & 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    renderer.join();
    EXPECT_EQ(fx.GetLineLength(), 65536);
}

} // namespace
