// The tempo-synced step gate: step length and smoothing figures, the two patterns chopping a
// steady signal (transport stopped), the pull to the host's bar while the transport plays, the
// link of the patterns, stored pattern texts of any length, and loud or broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "effects/step_gate.h"
#include "framework/parameter.h"
#include "framework/render_thread.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::Both;
using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// A gate with its layer, run by the fixture; 120 beats per minute unless a test says otherwise.
struct GateRig {
    explicit GateRig(float rate = 44100.0f) : fx(gate, rate, fxtest::kZeroBlock)
    {
        gate.SetLayer(fx.engine.GetLayerObject(0));
    }
    Gator_c gate;
    LayerEffectRig fx;
};

// The level of each step of a render of a steady 1.0, read at three quarters of the step.
std::vector<float> StepLevels(const std::vector<float>& out, double stepFrames, int32_t steps)
{
    std::vector<float> levels;
    for (int32_t k = 0; k < steps; ++k)
        levels.push_back(out[static_cast<size_t>((k + 0.75) * stepFrames)]);
    return levels;
}

TEST(StepGate, DefaultFiguresAt120BeatsPerMinute)
{
    GateRig rig;
    EXPECT_FLOAT_EQ(rig.gate.GetStepBeats(), 0.25f);
    EXPECT_FLOAT_EQ(rig.gate.GetStepFrames(), 5512.5f);
    EXPECT_NEAR(rig.gate.GetSmoothing(), 0.020062f, 1e-6f);
    EXPECT_STREQ(rig.gate.GetPattern(0), "1010101010101010");
    EXPECT_EQ(rig.gate.GetLinkMode(), Gator_c::kLinkOn);
    EXPECT_FLOAT_EQ(rig.gate.GetControlValue(0), 1.0f);
    EXPECT_EQ(rig.gate.GetControlValue(1), 0.0f);
}

struct SmoothCase {
    int32_t smoothRaw;
    float rate;
    float factor;
};

class StepGateSmoothing : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(StepGateSmoothing, FactorFollowsSmoothAndRate)
{
    GateRig rig(GetParam().rate);
    rig.fx.Set(Gator_c::kSmooth, GetParam().smoothRaw);
    EXPECT_NEAR(rig.gate.GetSmoothing(), GetParam().factor, GetParam().factor * 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Table, StepGateSmoothing,
                         ::testing::Values(SmoothCase{0, 44100.0f, 0.0226757f}, SmoothCase{5, 44100.0f, 0.0200623f},
                                           SmoothCase{100, 44100.0f, 0.000181406f},
                                           SmoothCase{0, 192000.0f, 0.00520833f}));

struct StepCase {
    int32_t frequencyRaw;
    double tempo;
    float rate;
    float stepFrames;
};

class StepGateLength : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepGateLength, StepLastsItsNoteValueAtTheHostTempo)
{
    const StepCase& c = GetParam();
    GateRig rig(c.rate);
    rig.fx.engine.tempo = c.tempo;
    rig.fx.Set(Gator_c::kFrequency, c.frequencyRaw);
    EXPECT_NEAR(rig.gate.GetStepFrames(), c.stepFrames, c.stepFrames * 1e-6f);
}

// "1/1" 4 beats, "1/4" 1 beat, "1/16" 0.25, "1/32T" 0.083333 (as the note table stores it).
INSTANTIATE_TEST_SUITE_P(Table, StepGateLength,
                         ::testing::Values(StepCase{1, 120.0, 44100.0f, 88200.0f}, StepCase{7, 120.0, 44100.0f, 22050.0f},
                                           StepCase{13, 120.0, 44100.0f, 5512.5f},
                                           StepCase{13, 90.0, 192000.0f, 32000.0f},
                                           StepCase{17, 120.0, 44100.0f, 0.083333f * 22050.0f}));

TEST(StepGate, TempoChangeRecomputesOnlyTheStepLength)
{
    GateRig rig;
    Parameter_c* row = rig.gate.GetCurrentRow();
    row[Gator_c::kWet].SetValueClamped(0);  // changed without a notification
    rig.fx.engine.tempo = 60.0;
    rig.gate.OnTempoChange();
    EXPECT_FLOAT_EQ(rig.gate.GetStepFrames(), 11025.0f);
    EXPECT_EQ(rig.gate.GetControlValue(0), 0.0f);  // the row reads 0 ...
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 22050)));
    EXPECT_LT(out.left[static_cast<size_t>(1.5 * 11025)], 0.001f);  // ... but the gate still gates
}

TEST(StepGate, StepGains)
{
    EXPECT_EQ(Gator_c::StepGain('1', 1.0f), 1.0f);
    EXPECT_EQ(Gator_c::StepGain('1', 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(Gator_c::StepGain('0', 1.0f), 1e-7f);
    EXPECT_FLOAT_EQ(Gator_c::StepGain('0', 0.0f), 1.0000001f);
    EXPECT_FLOAT_EQ(Gator_c::StepGain(' ', 0.5f), 0.25f + 1e-7f);
}

TEST(StepGate, PatternsChopASteadySignalStepByStep)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "1100101011110000");
    rig.fx.SetText(Gator_c::kSecondPattern, "0001000100010001");
    rig.gate.Resume();
    const double s = 5512.5;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, static_cast<size_t>(16 * s))));
    const std::vector<float> left = StepLevels(out.left, s, 16);
    const std::vector<float> right = StepLevels(out.right, s, 16);
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(left[static_cast<size_t>(k)], "1100101011110000"[k] == '1' ? 1.0f : 0.0f, 1e-3f) << k;
        EXPECT_NEAR(right[static_cast<size_t>(k)], "0001000100010001"[k] == '1' ? 1.0f : 0.0f, 1e-3f) << k;
    }
}

// The first step plays at once after a resume, open steps glide in without a click, and a step
// changes a tenth of a step before its nominal start.
TEST(StepGate, StepsSwitchATenthEarlyAndGlide)
{
    GateRig rig;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 6000)));
    EXPECT_GT(out.left[400], 0.99f);
    EXPECT_LT(qxtest::LargestStep(out.left.data(), out.size()), 0.05);
    // Half way down between the early switch (frame 4961) and the nominal start (5512).
    size_t half = 4000;
    while (half < out.size() && out.left[half] > 0.5f)
        ++half;
    EXPECT_GT(half, 4961u);
    EXPECT_LT(half, 5100u);
}

TEST(StepGate, WetZeroLeavesThePatternInaudible)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kWet, 0);
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(0.5, 4 * 5513)));
    EXPECT_NEAR(qxtest::Peak(out.left.data() + 1000, out.size() - 1000), 0.5, 1e-5);
    EXPECT_GT(*std::min_element(out.left.begin() + 1000, out.left.end()), 0.49999f);
}

TEST(StepGate, InvertPatternTurnsEverythingButOnesIntoOnes)
{
    Gator_c gate;
    char text[] = "10 x1";
    gate.InvertPattern(text);
    EXPECT_STREQ(text, "01110");
    gate.InvertPattern(nullptr);
}

TEST(StepGate, LinkMakesTheSecondPatternFollowTheFirstAndBack)
{
    GateRig rig;  // "link" by default
    rig.fx.SetText(Gator_c::kFirstPattern, "1100110011001100");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kSecondPattern].GetText(), "1100110011001100");
    EXPECT_STREQ(rig.gate.GetPattern(1), "1100110011001100");  // the render has it at once
    rig.fx.SetText(Gator_c::kSecondPattern, "1111000011110000");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kFirstPattern].GetText(), "1111000011110000");
    EXPECT_STREQ(rig.gate.GetPattern(0), "1111000011110000");
}

TEST(StepGate, CrossLinkMakesTheSecondPatternTheInverse)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkInverse);
    rig.fx.SetText(Gator_c::kFirstPattern, "1100000000000000");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kSecondPattern].GetText(), "0011111111111111");
    EXPECT_STREQ(rig.gate.GetPattern(1), "0011111111111111");
    rig.fx.SetText(Gator_c::kSecondPattern, "0000000000000001");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kFirstPattern].GetText(), "1111111111111110");
}

TEST(StepGate, LinkOffLeavesThePartnerAlone)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "1111111111111111");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kSecondPattern].GetText(), "1010101010101010");
}

TEST(StepGate, AWriteOnTheAudioThreadLeavesThePatternTextsAlone)
{
    // A controller writes from the render, which never copies texts: the patterns the render plays
    // and the linked partner follow at the next write off the audio thread.
    GateRig rig;
    rig.gate.GetCurrentRow()[Gator_c::kFirstPattern].SetText("1100110011001100");
    SetRenderThread(true);
    rig.fx.Set(Gator_c::kFirstPattern, 0);
    rig.fx.Set(Gator_c::kWet, 50);
    SetRenderThread(false);
    EXPECT_STREQ(rig.gate.GetPattern(0), "1010101010101010");
    EXPECT_EQ(rig.gate.GetCurrentRow()[Gator_c::kSecondPattern].GetText(), "1010101010101010");
    rig.fx.Set(Gator_c::kFirstPattern, 0);
    EXPECT_STREQ(rig.gate.GetPattern(0), "1100110011001100");
    EXPECT_STREQ(rig.gate.GetPattern(1), "1100110011001100");
}

// Texts from stored programs: a long one is cut to 16 steps, a short one filled with off steps.
TEST(StepGate, PatternTextsOfAnyLengthBecomeSixteenSteps)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "11111111111111110000111100001111");
    rig.fx.SetText(Gator_c::kSecondPattern, "101");
    EXPECT_STREQ(rig.gate.GetPattern(0), "1111111111111111");
    EXPECT_STREQ(rig.gate.GetPattern(1), "1010000000000000");
    EXPECT_EQ(std::strlen(rig.gate.GetPattern(1)), 16u);
}

struct SyncCase {
    const char* what;
    float phase;
    float stepFrames;
    float stepBeats;
    Gator_c::BarPosition_s host;
    float expected;
};

class StepGateSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(StepGateSync, PullsThePhaseToTheHostsStep)
{
    const SyncCase& c = GetParam();
    EXPECT_FLOAT_EQ(Gator_c::SyncPhase(c.phase, c.stepFrames, c.stepBeats, c.host), c.expected) << c.what;
}

constexpr float kS16 = 5512.5f;  // "1/16" at 120 beats per minute, 44.1 kHz
constexpr float kS8 = 11025.0f;  // "1/8"
constexpr int32_t kBar = 88200;

INSTANTIATE_TEST_SUITE_P(
    Table, StepGateSync,
    ::testing::Values(
        SyncCase{"16 steps a bar: to the host's step and frame", 3 * kS16 + 100, kS16, 0.25f,
                 {kBar, static_cast<int32_t>(5 * kS16 + 200.5f), 4, 4}, 5 * kS16 + 200},
        SyncCase{"16 steps a bar: back into the first bar", 20 * kS16 + 50, kS16, 0.25f,
                 {kBar, static_cast<int32_t>(2 * kS16 + 50.5f), 4, 4}, 2 * kS16 + 50},
        SyncCase{"8 steps a bar: the bar at or after the gate's own", 10 * kS8, kS8, 0.5f,
                 {kBar, static_cast<int32_t>(3 * kS8), 4, 4}, 11 * kS8},
        SyncCase{"8 steps a bar: bar start on a bar of the pattern", 8 * kS8 + 7, kS8, 0.5f, {kBar, 0, 4, 4},
                 8 * kS8},
        SyncCase{"8 steps a bar: bar start mid-bar of the gate", 5 * kS8 + 100, kS8, 0.5f, {kBar, 10, 4, 4}, 10},
        SyncCase{"8 steps a bar: bar start too near a step edge", 5 * kS8 + 100, kS8, 0.5f, {kBar, 2, 4, 4},
                 5 * kS8 + 100},
        SyncCase{"no step fits a bar of 3/4 at 1/1", 12345.0f, 88200.0f, 4.0f, {66150, 1000, 3, 4}, 12345.0f},
        SyncCase{"bar of no length", 12345.0f, kS16, 0.25f, {0, 1000, 4, 4}, 12345.0f},
        SyncCase{"step of no length", 12345.0f, 0.0f, 0.25f, {kBar, 1000, 4, 4}, 12345.0f}));

// While the transport plays, the gate's pattern runs with the host's bar: started in the middle of
// the bar, the single open step sounds when the host's next bar begins.
TEST(StepGate, FollowsTheHostBarWhileTheTransportPlays)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "1000000000000000");
    rig.gate.Resume();
    rig.fx.engine.playing = true;
    rig.fx.engine.hostFrame = 5 * 5512.5;  // the host is at step 5 of its bar
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 88200)));
    const size_t on = qxtest::OnsetIndex(out.left.data(), out.size(), 0.5);
    const double barStart = 11 * 5512.5;  // frames until the host's next bar
    EXPECT_GT(static_cast<double>(on), barStart - 0.1 * 5512.5 - 8);
    EXPECT_LT(static_cast<double>(on), barStart);
}

// "1/8" steps in 4/4: the 16 steps span two bars, and the gate keeps the bar of its pattern at or
// after its own position. Started at the host's third eighth, the gate joins there, so its open
// step 0 comes after the rest of the two-bar pattern (13 steps), not at the host's next bar.
TEST(StepGate, KeepsItsTwoBarPatternWithTheHostsEighths)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kFrequency, 10);  // "1/8": 11025 frames
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "1000000000000000");
    rig.gate.Resume();
    rig.fx.engine.playing = true;
    rig.fx.engine.hostFrame = 3 * 11025.0 + 500;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 2 * 88200)));
    const size_t on = qxtest::OnsetIndex(out.left.data(), out.size(), 0.5);
    EXPECT_GT(static_cast<double>(on), 13 * 11025.0 - 500 - 0.1 * 11025 - 8);
    EXPECT_LT(static_cast<double>(on), 13 * 11025.0 - 500);
}

// A host in its pre-roll reports positions before the bar: the gate still runs its steps.
TEST(StepGate, HostPositionsBeforeTheSongStartAreHarmless)
{
    GateRig rig;
    rig.fx.engine.playing = true;
    rig.fx.engine.hostFrame = -30000.0;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 60000)), {100});
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    EXPECT_GE(rig.gate.GetPhase(), 0.0f);
    EXPECT_GT(qxtest::Peak(out.left.data(), out.size()), 0.99);
    EXPECT_GE(rig.gate.GetStepPosition(), 0);
    EXPECT_LT(rig.gate.GetStepPosition(), 16);
}

TEST(StepGate, RunsFromItsOwnPhaseWhileTheTransportIsStopped)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
    rig.fx.SetText(Gator_c::kFirstPattern, "1000000000000000");
    rig.gate.Resume();
    rig.fx.engine.hostFrame = 5 * 5512.5;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(1.0, 2000)));
    EXPECT_GT(out.left[1000], 0.99f);
    // Long free running keeps the phase within the 16 steps.
    rig.fx.Render(Both(fxtest::Constant(1.0, 300000)));
    EXPECT_LT(rig.gate.GetPhase(), 16 * 5512.5f);
}

TEST(StepGate, ChunkLengthsDoNotChangeTheSoundWhileStopped)
{
    const StereoSignal in = Both(fxtest::Noise(30000, 12345, 1.0));
    GateRig a;
    a.fx.Set(Gator_c::kFrequency, 15);  // "1/32": 2756.25 frames
    const StereoSignal reference = a.fx.Render(in, {256});
    for (const int32_t chunk : {1, 3, 12, 100}) {
        GateRig b;
        b.fx.Set(Gator_c::kFrequency, 15);
        EXPECT_EQ(fxtest::LargestDifference(b.fx.Render(in, {chunk}), reference), 0.0) << chunk;
    }
}

TEST(StepGate, MonoInputFeedsBothPatterns)
{
    GateRig rig;
    rig.fx.Set(Gator_c::kLink, Gator_c::kLinkInverse);
    rig.fx.SetText(Gator_c::kFirstPattern, "1111111111111111");
    const StereoSignal out = rig.fx.Render(Both(fxtest::Constant(0.5, 2000)), {256}, true);
    EXPECT_NEAR(out.left[1500], 0.5f, 1e-4f);
    EXPECT_LT(out.right[1500], 1e-4f);
}

struct Extreme {
    float rate;
    bool broken;
};

class StepGateExtremes : public ::testing::TestWithParam<Extreme> {};

TEST_P(StepGateExtremes, OutputStaysFiniteAndBounded)
{
    const Extreme& c = GetParam();
    GateRig rig(c.rate);
    rig.fx.Set(Gator_c::kFrequency, 17);
    rig.fx.Set(Gator_c::kSmooth, 0);
    rig.fx.engine.playing = true;
    const size_t n = static_cast<size_t>(c.rate);
    std::vector<float> x = fxtest::Noise(n, 12345, 1.0);
    for (size_t i = 0; i < n; ++i) {
        x[i] *= 15.85f;
        if (c.broken && i % 777 == 3)
            x[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    }
    const StereoSignal out = rig.fx.Render(Both(x), {100});
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    EXPECT_TRUE(qxtest::AllFinite(out.right.data(), out.size()));
    EXPECT_LT(qxtest::Peak(out.left.data(), out.size()), 15.85 * 1.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, StepGateExtremes,
                         ::testing::Values(Extreme{44100.0f, false}, Extreme{44100.0f, true},
                                           Extreme{192000.0f, false}, Extreme{192000.0f, true}));

TEST(StepGate, FallsSilentWithinItsTail)
{
    GateRig rig;
    EXPECT_FLOAT_EQ(rig.gate.GetTailSeconds(), 0.1f);
    StereoSignal in(44100);
    std::fill_n(in.left.begin(), 20000, 0.7f);
    std::fill_n(in.right.begin(), 20000, 0.7f);
    const StereoSignal out = rig.fx.RenderWithTail(in);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data() + 20000 + 4410, 44100 - 20000 - 4410));
}

TEST(StepGate, WithoutParameterRowUpdatesNothing)
{
    Gator_c gate;
    gate.Update(kUpdateParameter, 0, -1);
    EXPECT_EQ(gate.GetControlValue(0), 0.0f);
    EXPECT_EQ(gate.GetStepFrames(), 0.0f);
    EXPECT_TRUE(gate.IsTempoSynced());
}

// Without a host the engine services know no bar position.
TEST(StepGate, EngineServicesWithoutHostTime)
{
    FakeEngine engine;
    int32_t length = 0, position = 0, numerator = 0, denominator = 0;
    EXPECT_FALSE(engine.GetBarPosition(nullptr, &length, &position, &numerator, &denominator));
}

} // namespace
