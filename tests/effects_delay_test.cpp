// The layer delay: delay times to the sample (also synced to the process-wide tempo), feedback
// decay, the modulated taps, stored-form conversions, chunking, bad input, tails, a start again
// from silence on every route that leads there, and a rate change while another thread renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "effects/delay.h"
#include "framework/parameter.h"
#include "framework/process_tempo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/effect_restart_cases.h"
#include "tests/support/layer_effect_rig.h"
#include "tests/support/tempo_scope.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

using qxtest::TempoScope;

// Wet only, no feedback, no modulation, plain line: the echo shows the delay.
void Dry(LayerEffectRig& rig, int32_t timeTenthsMs)
{
    rig.Set(Delay2_c::kTime, timeTenthsMs);
    rig.Set(Delay2_c::kFeed, 0);
    rig.Set(Delay2_c::kWet, 100);
}

// Index of the largest magnitude from `from` on.
size_t LoudestAfter(const std::vector<float>& x, size_t from)
{
    size_t best = from;
    for (size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    }
    return best;
}

TEST(Delay, NumbersOfItsSettings)
{
    struct LineCase {
        float rate;
        int32_t length;
    };
    for (const LineCase& c : {LineCase{44100.0f, 32768}, LineCase{48000.0f, 32768}, LineCase{96000.0f, 65536},
                              LineCase{192000.0f, 131072}}) {
        Delay2_c fx;
        LayerEffectRig rig(fx, c.rate);
        EXPECT_EQ(fx.GetLineLength(), c.length) << c.rate;
        // The longest time, 680 ms, fits at every rate.
        rig.Set(Delay2_c::kTime, 6800);
        EXPECT_FLOAT_EQ(fx.GetDelaySamples(), 0.68f * c.rate) << c.rate;
    }
    Delay2_c fx;
    LayerEffectRig rig(fx);
    // Stored settings of the earlier form are converted when all parameters change: the sync
    // switch unlocks the time-sync list (Off), the old filter value moves over negated.
    EXPECT_EQ(fx.GetValue(0, Delay2_c::kTimeSync), Delay2_c::kTimeSyncOff);
    EXPECT_EQ(fx.GetValue(0, Delay2_c::kSync), 1);
    fx.GetParameter(0, Delay2_c::kFilterOld)->SetValueClamped(50);
    fx.ParameterChanged(0, -1);
    EXPECT_EQ(fx.GetValue(0, Delay2_c::kFilter), -50);
    EXPECT_EQ(fx.GetValue(0, Delay2_c::kFilterOld), 0);
    EXPECT_TRUE(fx.IsFilterLowPass());
    EXPECT_NEAR(fx.GetFilterCoefficient(), 0.5f * 0.996f + 0.04f, 1e-6);
    EXPECT_FLOAT_EQ(fx.GetFeedbackGain(), 0.2f);
    // 1 Hz: 512 table entries per second, advanced every 8 samples.
    EXPECT_NEAR(fx.GetLfoStep(), 512.0f * 8.0f / 44100.0f, 1e-6);

    // Feed 0.40 at 100 ms: 15.07 repeats take an echo 120 dB down.
    EXPECT_NEAR(fx.GetTailSeconds(), -6.0 / std::log10(0.4001) * 0.1 + 0.1, 1e-4);
    {
        // A half note at 60 BPM (2 s) is halved twice to fit the 0.743 s line.
        TempoScope tempo(60.0);
        rig.Set(Delay2_c::kTimeSync, 4);
        EXPECT_FLOAT_EQ(fx.GetDelaySamples(), 0.5f * 44100.0f);
    }
}

TEST(Delay, EchoArrivesExactlyOneDelayLater)
{
    for (int32_t tenths : {10, 1000, 2501, 6800}) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        Dry(rig, tenths);
        const size_t at = 1000;
        const size_t delay = static_cast<size_t>(std::lround(tenths * 4.41));
        const std::vector<float> x = fxtest::Impulse(at + delay + 2000, at);
        const StereoSignal y = rig.Run(x);
        const std::vector<float> wet = fxtest::WetPart(y.left, x);
        // A whole-sample delay reads without interpolation: one clean sample.
        EXPECT_EQ(LoudestAfter(wet, at + 1), at + delay) << tenths;
        EXPECT_NEAR(wet[at + delay], 1.0f, std::fabs(tenths * 4.41 - delay) + 0.005) << tenths;
        EXPECT_EQ(LoudestAfter(fxtest::WetPart(y.right, x), at + 1), at + delay) << tenths;
    }
}

TEST(Delay, SyncedTimeFollowsTheProcessTempo)
{
    TempoScope tempo(120.0);
    Delay2_c fx;
    LayerEffectRig rig(fx);
    Dry(rig, 1000);
    rig.Set(Delay2_c::kTimeSync, 10);  // " 1/8 ": half a beat
    EXPECT_FLOAT_EQ(fx.GetDelaySamples(), 11025.0f);
    std::vector<float> x = fxtest::Impulse(20000, 100);
    EXPECT_EQ(LoudestAfter(fxtest::WetPart(rig.Run(x).left, x), 101), 100u + 11025u);

    // A new tempo reaches the delay at once; the taps glide to it.
    SetProcessTempo(100.0);
    fx.OnTempoChange();
    EXPECT_FLOAT_EQ(fx.GetDelaySamples(), 13230.0f);
    rig.Run(std::vector<float>(3 * 44100, 0.0f));
    x = fxtest::Impulse(20000, 100);
    EXPECT_NEAR(static_cast<double>(LoudestAfter(fxtest::WetPart(rig.Run(x).left, x), 101)), 100.0 + 13230.0, 1.0);
}

TEST(Delay, ChangedTimeGlidesWithBoundedTapSpeed)
{
    Delay2_c fx;
    LayerEffectRig rig(fx);
    Dry(rig, 1000);
    rig.Run(std::vector<float>(8820, 0.0f));
    EXPECT_DOUBLE_EQ(fx.GetReadSpeed(0), 1.0);
    // 100 ms -> 200 ms leaves each tap 4410 samples short: it slows to a quarter speed...
    rig.Set(Delay2_c::kTime, 2000);
    rig.Run(std::vector<float>(16, 0.0f));
    EXPECT_DOUBLE_EQ(fx.GetReadSpeed(0), 0.25);
    // ...until the error is below about 4000 samples, then returns to 1 in proportion.
    rig.Run(std::vector<float>(44100 * 2, 0.0f));
    EXPECT_NEAR(fx.GetReadSpeed(0), 1.0, 1e-4);
    EXPECT_NEAR(fx.GetWritePosition() - fx.GetReadPosition(0), 8820.0, 1.0);
}

TEST(Delay, EachRepeatIsTheFeedbackTimesThePrevious)
{
    for (int32_t feed : {40, 70, 99}) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        Dry(rig, 100);  // 10 ms = 441 samples
        rig.Set(Delay2_c::kFeed, feed);
        const std::vector<float> x = fxtest::Impulse(441 * 6 + 100, 10);
        const std::vector<float> wet = fxtest::WetPart(rig.Run(x).left, x);
        for (int32_t k = 1; k < 5; ++k)
            EXPECT_NEAR(wet[10 + 441 * (k + 1)] / wet[10 + 441 * k], feed / 100.0, 1e-4) << feed << " repeat " << k;
    }
}

TEST(Delay, FeedbackFiltersShapeTheRepeats)
{
    // Low-pass: each repeat of a noise burst carries less treble; high-pass: less bass.
    auto repeats = [](int32_t filter) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        Dry(rig, 500);  // 2205 samples
        rig.Set(Delay2_c::kFeed, 90);
        rig.Set(Delay2_c::kFilter, filter);
        std::vector<float> x = fxtest::Noise(2205 * 4, 9, 0.5);
        std::fill(x.begin() + 2000, x.end(), 0.0f);
        const std::vector<float> wet = fxtest::WetPart(rig.Run(x).left, x);
        return std::vector<double>{qxtest::LargestStep(wet.data() + 2205, 2000) / qxtest::Peak(wet.data() + 2205, 2000),
                                   qxtest::LargestStep(wet.data() + 3 * 2205, 2000) /
                                       qxtest::Peak(wet.data() + 3 * 2205, 2000)};
    };
    const std::vector<double> dark = repeats(-60);
    EXPECT_LT(dark[1], 0.7 * dark[0]);
    const std::vector<double> plain = repeats(0);
    EXPECT_NEAR(plain[1], plain[0], 0.15 * plain[0]);
}

TEST(Delay, ModulationSwingsTheTwoTapsInOppositeDirectionsAtTheModRate)
{
    for (double hz : {0.5, 2.0}) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        Dry(rig, 200);
        rig.Set(Delay2_c::kModRate, static_cast<int32_t>(hz * 100));
        rig.Set(Delay2_c::kModDepth, 500);
        const size_t n = 44100 * 4;
        const std::vector<float> x = fxtest::Sine(1000.0, 44100.0, n);
        const StereoSignal y = rig.Run(x);
        const std::vector<double> left = fxtest::FrequencyTrack(fxtest::Slice(fxtest::WetPart(y.left, x), 22050, n), 44100.0, 441);
        const std::vector<double> right = fxtest::FrequencyTrack(fxtest::Slice(fxtest::WetPart(y.right, x), 22050, n), 44100.0, 441);
        EXPECT_NEAR(fxtest::ModulationRate(left, 100.0), hz, 0.1 * hz) << hz;
        double correlation = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            correlation += (left[i] - 1000.0) * (right[i] - 1000.0);
        EXPECT_LT(correlation, 0.0);
        // Half the 20 ms delay swung at this rate moves the taps by at most 6 % (less, as they
        // glide after their targets).
        const auto [low, high] = std::minmax_element(left.begin(), left.end());
        EXPECT_GT(*high - *low, 1.0);
        EXPECT_LT(*high - *low, 2.0 * 1000.0 * 6.2831853 * hz * 441.0 / 44100.0 + 5.0);
    }
}

TEST(Delay, SyncedModulationRateFollowsTheTempo)
{
    TempoScope tempo(120.0);
    Delay2_c fx;
    LayerEffectRig rig(fx);
    Dry(rig, 200);
    rig.Set(Delay2_c::kModDepth, 500);
    rig.Set(Delay2_c::kRateSync, 7);  // " 1/4 " at 120 BPM: 2 Hz
    EXPECT_NEAR(fx.GetLfoStep(), 2.0f * 512.0f * 8.0f / 44100.0f, 1e-6);
}

TEST(Delay, ChunkLengthsDoNotChangeTheSoundOrTheModulationRate)
{
    const std::vector<float> x = fxtest::Noise(30000, 21, 0.5);
    StereoSignal reference;
    for (const std::vector<int32_t>& chunks :
         std::vector<std::vector<int32_t>>{{256}, {1}, {3}, {12}, {100}, {13, 1, 255}}) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        rig.Set(Delay2_c::kTime, 150);
        rig.Set(Delay2_c::kFeed, 80);
        rig.Set(Delay2_c::kModRate, 200);
        rig.Set(Delay2_c::kModDepth, 990);
        rig.Set(Delay2_c::kFilter, 40);
        const StereoSignal y = rig.Run(x, nullptr, chunks);
        if (reference.size() == 0)
            reference = y;
        EXPECT_LE(fxtest::LargestDifference(y, reference), 1e-5) << "chunks of " << chunks[0];
    }
}

TEST(Delay, PositionsAreRebasedWithoutAClick)
{
    // 32 line lengths: the write position is pulled back by 30 lengths during this render.
    Delay2_c fx;
    LayerEffectRig rig(fx);
    rig.Set(Delay2_c::kTime, 1003);
    rig.Set(Delay2_c::kFeed, 0);
    const size_t n = 33 * 32768;
    const std::vector<float> x = fxtest::Sine(300.0, 44100.0, n, 0.5);
    const StereoSignal y = rig.Run(x);
    EXPECT_LT(fx.GetWritePosition(), 32 * 32768);
    const std::vector<float> wet = fxtest::WetPart(y.left, x);
    // A 300 Hz sine of 0.5 × 0.4 steps at most 0.00855 per sample.
    EXPECT_LT(qxtest::LargestStep(wet.data() + 44100, n - 44100), 0.0086);
}

void Extreme(LayerEffectRig& rig, int32_t filter)
{
    rig.Set(Delay2_c::kTime, 6800);
    rig.Set(Delay2_c::kFeed, 99);
    rig.Set(Delay2_c::kWet, 100);
    rig.Set(Delay2_c::kModRate, 200);
    rig.Set(Delay2_c::kModDepth, 990);
    rig.Set(Delay2_c::kFilter, filter);
}

TEST(Delay, SurvivesLoudAndBrokenInputAtExtremeSettings)
{
    for (float rate : {44100.0f, 192000.0f}) {
        for (fxtest::BadInput kind : {fxtest::BadInput::kLoud, fxtest::BadInput::kNaN, fxtest::BadInput::kInfinity}) {
            for (int32_t filter : {0, -100, 100}) {
                Delay2_c fx;
                LayerEffectRig rig(fx, rate);
                Extreme(rig, filter);
                const std::vector<float> bad = fxtest::BadSignal(kind, rate, static_cast<size_t>(rate * 2));
                const StereoSignal y = rig.Run(bad, bad);
                EXPECT_TRUE(fxtest::Finite(y));
                EXPECT_LT(fxtest::PeakOf(y), 2e5);
                fx.Resume();
                EXPECT_TRUE(fxtest::Finite(rig.Run(fxtest::Sine(440.0, rate, 4096))));
            }
        }
    }
}

TEST(Delay, EchoesFallBelowMinus120DecibelsWithinTheTail)
{
    // The strongest feedback with a short time, and a moderate one with the longest time.
    struct TailCase {
        int32_t time;
        int32_t feed;
        int32_t depth;
    };
    for (const TailCase& c : {TailCase{100, 99, 0}, TailCase{6800, 60, 0}, TailCase{300, 90, 990}}) {
        Delay2_c fx;
        LayerEffectRig rig(fx);
        rig.Set(Delay2_c::kTime, c.time);
        rig.Set(Delay2_c::kFeed, c.feed);
        rig.Set(Delay2_c::kWet, 100);
        rig.Set(Delay2_c::kModDepth, c.depth);
        rig.Run(fxtest::Sine(440.0, 44100.0, 4410, 1.0), nullptr, {kEngineBlockSize}, true);
        const float tail = fx.GetTailSeconds();
        const StereoSignal y = rig.RunTail(static_cast<size_t>(tail * 44100.0f) + 44100);
        // It processes for its tail and then stops...
        EXPECT_NEAR(static_cast<double>(y.size()), tail * 44100.0, 256.0) << c.time;
        // ...by which time the echoes are below -120 dBFS.
        const size_t last = std::min<size_t>(2048, y.size());
        EXPECT_TRUE(qxtest::IsSilent(y.left.data() + y.size() - last, last)) << c.time << " " << c.feed;
        EXPECT_TRUE(qxtest::IsSilent(y.right.data() + y.size() - last, last)) << c.time << " " << c.feed;
    }
}

TEST(Delay, DisableFreesTheLineAndEnableBringsItBack)
{
    Delay2_c fx;
    LayerEffectRig rig(fx);
    EXPECT_GT(fx.GetLineLength(), 0);
    EXPECT_TRUE(fx.Disable());
    EXPECT_EQ(fx.GetLineLength(), 0);
    EXPECT_FALSE(fx.IsActive());
    const std::vector<float> x = fxtest::Impulse(1000, 10);
    EXPECT_TRUE(qxtest::IsSilent(rig.Run(x).left.data(), 1000));
    fx.Enable();
    EXPECT_EQ(fx.GetLineLength(), 32768);
    EXPECT_TRUE(fx.IsActive());
}

struct DelaySettings {
    const char* name;
    int32_t time, feed, modRate, modDepth, filter;
};

void Apply(LayerEffectRig& rig, const DelaySettings& s)
{
    rig.Set(Delay2_c::kTime, s.time);
    rig.Set(Delay2_c::kFeed, s.feed);
    rig.Set(Delay2_c::kWet, 100);
    rig.Set(Delay2_c::kModRate, s.modRate);
    rig.Set(Delay2_c::kModDepth, s.modDepth);
    rig.Set(Delay2_c::kFilter, s.filter);
}

// After a restart, a delay renders what a fresh one with the same settings renders from the same
// input, sample for sample: the taps, their speeds, the LFO, the control tick and the loop filters
// stand where a fresh object's stand, and the line reads as a freshly cleared one, also after its
// mark is spent in mid-block and where the deepest modulation reads more than a line back.
TEST(Delay, RestartedFromSilenceItRendersWhatAFreshDelayRenders)
{
    const DelaySettings settings[] = {
        {"swept, low-pass loop", 1503, 80, 150, 500, -60},
        {"longest, deepest, high-pass loop", 6800, 99, 200, 990, 40},
    };
    fxtest::ExpectRestartedDelaySoundsFresh<Delay2_c, DelaySettings>(
        settings, [](LayerEffectRig& rig, const DelaySettings& s) { Apply(rig, s); }, 1.2, 0.8);
}

// A restart marks the line instead of passing over it: what the line held is still in memory
// afterwards, and yet the delay echoes a cleared line.
TEST(Delay, ARestartLeavesTheLineInMemoryButEchoesSilence)
{
    for (float rate : {44100.0f, 96000.0f}) {
        Delay2_c fx;
        LayerEffectRig rig(fx, rate);
        Dry(rig, 1000);
        // Without feedback, a constant input leaves its value in every slot of the line.
        const int32_t length = fx.GetLineLength();
        rig.Run(fxtest::Constant(0.25, static_cast<size_t>(length) + 1000));
        ASSERT_EQ(std::count(fx.GetLine(), fx.GetLine() + length, 0.25f), length) << rate;
        fxtest::RestartAsTheAudioThread(fx);
        EXPECT_EQ(std::count(fx.GetLine(), fx.GetLine() + length, 0.25f), length) << rate;
        // Silence in: only the guard fill's ±1e-7 comes back, never the 0.25 held in memory.
        const StereoSignal y = rig.Run(std::vector<float>(static_cast<size_t>(length) + 1000, 0.0f));
        EXPECT_LT(fxtest::PeakOf(y), 1e-6) << rate;
    }
}

// Render on one thread while another changes the sample rate and the parameters: the line is
// replaced only while no block runs.
TEST(DelayThreads, RateAndParameterChangesWhileRendering)
{
    Delay2_c fx;
    LayerEffectRig rig(fx);
    rig.Set(Delay2_c::kModDepth, 500);
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        const std::vector<float> x = fxtest::Noise(2048, 1, 0.5);
        while (!stop.load())
            rig.Run(x);
    });
    const float rates[] = {48000.0f, 96000.0f, 192000.0f, 44100.0f};
    for (int32_t round = 0; round < 12; ++round) {
        fx.SetSampleRate(rates[round % 4]);
        fx.SetValue(0, Delay2_c::kTime, 100 + round * 400);
        fx.SetValue(0, Delay2_c::kFeed, round * 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    renderer.join();
    EXPECT_EQ(fx.GetLineLength(), 32768);
}

} // namespace
