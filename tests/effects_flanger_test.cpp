// The layer flanger: its figures, and the delay sweep (depth, rate, phase, panning) measured from
// the output with a train of clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/flanger.h"
#include "framework/process_tempo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/effect_restart_cases.h"
#include "tests/support/layer_effect_rig.h"

using fxtest::OwnedEffectRig;
using fxtest::RestartCase;
using fxtest::StereoSignal;

namespace {

using FlangerFixture = OwnedEffectRig<Flanger1_c>;

constexpr size_t kClickSpacing = 256;

StereoSignal Clicks(size_t frames)
{
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; i += kClickSpacing)
        s.left[i] = s.right[i] = 1.0f;
    return s;
}

// The wet delay after each click in samples: the centre of the wet energy between two clicks.
std::vector<double> MeasuredDelays(const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<double> delays;
    for (size_t start = 0; start + kClickSpacing <= out.size(); start += kClickSpacing) {
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 1; i < kClickSpacing; ++i) {
            const double w = std::fabs(static_cast<double>(out[start + i]) - in[start + i]);
            sum += w;
            weighted += w * static_cast<double>(i);
        }
        delays.push_back(sum > 0.0 ? weighted / sum : 0.0);
    }
    return delays;
}

// Cycles per second of a measured sweep, from its rising crossings of the middle value.
double SweepRate(const std::vector<double>& delays, double secondsPerPoint)
{
    double lo = 1e9, hi = -1e9;
    for (size_t i = 4; i < delays.size(); ++i) {
        lo = std::min(lo, delays[i]);
        hi = std::max(hi, delays[i]);
    }
    const double mid = 0.5 * (lo + hi);
    std::vector<double> crossings;
    for (size_t i = 5; i < delays.size(); ++i)
        if (delays[i - 1] < mid && delays[i] >= mid)
            crossings.push_back(static_cast<double>(i - 1) + (mid - delays[i - 1]) / (delays[i] - delays[i - 1]));
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) / ((crossings.back() - crossings.front()) * secondsPerPoint);
}

// A flanger without feedback, full wet, a 2 ms delay swept by half at 1 Hz.
void SetMeasurableSweep(FlangerFixture& fx)
{
    fx.Set(Flanger1_c::kFeed, 0);
    fx.Set(Flanger1_c::kWet, 100);
    fx.Set(Flanger1_c::kTime, 200);
    fx.Set(Flanger1_c::kTimeDepth, 500);
    fx.Set(Flanger1_c::kFrequency, Flanger1_c::kFrequencyOff);
    fx.Set(Flanger1_c::kModRate, 1000);
}

using FlangerSettings = std::vector<std::pair<int32_t, int32_t>>;

// The longest, fastest free sweep with panning, phase and strong feedback.
const FlangerSettings kWideSweep = {{Flanger1_c::kTime, 8500},      {Flanger1_c::kTimeDepth, 999},
                                    {Flanger1_c::kPanDepth, 999},   {Flanger1_c::kFeed, 900},
                                    {Flanger1_c::kPhase, 90},       {Flanger1_c::kFrequency, Flanger1_c::kFrequencyOff},
                                    {Flanger1_c::kModRate, 5000}};

void Apply(FlangerFixture& fx, const FlangerSettings& settings)
{
    for (const auto& [index, raw] : settings)
        fx.Set(index, raw);
}

}  // namespace

// --- Figures ---------------------------------------------------------------------------------------

TEST(Flanger, SizesItsLineForTwice85MsAtEveryRate)
{
    const std::pair<float, int32_t> cases[] = {{22050.0f, 4096},  {44100.0f, 8192},  {48000.0f, 8192},
                                               {88200.0f, 16384}, {96000.0f, 16384}, {192000.0f, 32768}};
    for (const auto& [rate, size] : cases) {
        EXPECT_EQ(Flanger1_c::LineSizeFor(rate), size) << rate;
        FlangerFixture fx(rate);
        EXPECT_EQ(fx.effect.GetLineSize(), size) << rate;
        // The longest sweep (85 ms × 1.999 + 8 samples) stays inside the line.
        EXPECT_LT(rate * 0.085f * 1.999f + 8.0f, static_cast<float>(size)) << rate;
    }
}

TEST(Flanger, ComputesItsCoefficientsFromTheSettings)
{
    struct Case {
        int32_t index, raw;
        float wet, feedback, lfoRate, tail;
    };
    // Defaults: wet 0.5, Feed 0.5 × 0.975, one cycle per quarter note (2 Hz at 120 bpm).
    // Tail: the longest loop (Time × (1 + depth) + 8 samples) × 6.5 / -log10(Feed + 0.0001) + 0.1.
    const double loop = 0.004 * 1.25 + 8.0 / 44100.0;
    const Case cases[] = {
        {Flanger1_c::kWet, 50, 0.5f, 0.4875f, 2.0f, static_cast<float>(loop * 6.5 / -std::log10(0.5001) + 0.1)},
        {Flanger1_c::kInvertWet, 1, -0.5f, 0.4875f, 2.0f, static_cast<float>(loop * 6.5 / -std::log10(0.5001) + 0.1)},
        {Flanger1_c::kInvertFeedback, 1, 0.5f, -0.5f, 2.0f, static_cast<float>(loop * 6.5 / -std::log10(0.5001) + 0.1)},
        {Flanger1_c::kFeed, 0, 0.5f, 0.0f, 2.0f, static_cast<float>(loop * 6.5 / 4.0 + 0.1)},
        {Flanger1_c::kFrequency, 10, 0.5f, 0.4875f, 4.0f, static_cast<float>(loop * 6.5 / -std::log10(0.5001) + 0.1)},
        {Flanger1_c::kFrequency, -13, 0.5f, 0.4875f, 0.4f, static_cast<float>(loop * 6.5 / -std::log10(0.5001) + 0.1)},
    };
    for (const Case& c : cases) {
        FlangerFixture fx(44100.0f);
        fx.Set(c.index, c.raw);
        EXPECT_FLOAT_EQ(fx.effect.GetWet(), c.wet) << c.index;
        EXPECT_FLOAT_EQ(fx.effect.GetFeedback(), c.feedback) << c.index;
        EXPECT_NEAR(fx.effect.GetLfoRate(), c.lfoRate, 1e-5f) << c.index;
        EXPECT_NEAR(fx.effect.GetTailSeconds(), c.tail, 1e-4f) << c.index;
        EXPECT_NEAR(fx.effect.GetDelaySamples(), 176.4f, 1e-3f);
    }
}

TEST(Flanger, FollowsTheTempoWhenSynced)
{
    FlangerFixture fx(44100.0f);
    SetProcessTempo(90.0);
    fx.effect.OnTempoChange();
    EXPECT_NEAR(fx.effect.GetLfoRate(), 1.5f, 1e-5f);
    ResetProcessTempo();
    fx.effect.OnTempoChange();
    EXPECT_NEAR(fx.effect.GetLfoRate(), 2.0f, 1e-5f);
}

TEST(Flanger, ReadsBetweenNeighboursAlsoBelowPositionZero)
{
    float line[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    EXPECT_FLOAT_EQ(Flanger1_c::ReadTap(line, 7, 2.25), 2.25f);
    // -2.25 lies between -3 (index 5) and -2 (index 6), a quarter of the way from -3.
    EXPECT_FLOAT_EQ(Flanger1_c::ReadTap(line, 7, -2.25), 5.75f);
    EXPECT_FLOAT_EQ(Flanger1_c::ReadTap(line, 7, -0.5), 3.5f);  // between 7 and 0
}

// --- The sweep, measured -----------------------------------------------------------------------------

TEST(Flanger, SweepsTheDelayByItsDepth)
{
    FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
    SetMeasurableSweep(fx);
    const size_t frames = 44100 * 2;
    const StereoSignal in = Clicks(frames);
    const StereoSignal out = fx.RenderFromInput(in, frames);
    const std::vector<double> delays = MeasuredDelays(out.left, in.left);
    double lo = 1e9, hi = -1e9;
    for (size_t i = 4; i < delays.size(); ++i) {
        lo = std::min(lo, delays[i]);
        hi = std::max(hi, delays[i]);
    }
    // 88.2 samples × (1 ± 0.5) + 8 samples of glide.
    EXPECT_NEAR(lo, 44.1 + 8.0, 2.0);
    EXPECT_NEAR(hi, 132.3 + 8.0, 2.0);
}

TEST(Flanger, SweepRateDoesNotDependOnChunkLengths)
{
    const size_t frames = 44100 * 4;
    const StereoSignal in = Clicks(frames);
    StereoSignal whole;
    for (int32_t chunk : {256, 1, 3, 12, 100}) {
        FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
        SetMeasurableSweep(fx);
        const StereoSignal out = fx.RenderFromInput(in, frames, chunk);
        const double rate = SweepRate(MeasuredDelays(out.left, in.left), kClickSpacing / 44100.0);
        EXPECT_NEAR(rate, 1.0, 0.02) << "chunks of " << chunk;
        if (chunk == 256)
            whole = out;
        else
            for (size_t i = 0; i < frames; ++i)
                ASSERT_EQ(out.left[i], whole.left[i]) << "chunks of " << chunk << " at " << i;
    }
}

TEST(Flanger, PhaseSetsTheRightSweepAgainstTheLeft)
{
    for (int32_t phase : {0, 180}) {
        FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
        SetMeasurableSweep(fx);
        fx.Set(Flanger1_c::kPhase, phase);
        const size_t frames = 44100;
        const StereoSignal in = Clicks(frames);
        const StereoSignal out = fx.RenderFromInput(in, frames);
        const std::vector<double> left = MeasuredDelays(out.left, in.left);
        const std::vector<double> right = MeasuredDelays(out.right, in.right);
        for (size_t i = 4; i < left.size(); ++i) {
            if (phase == 0)
                ASSERT_NEAR(left[i], right[i], 0.01) << i;
            else  // half a cycle apart: the two delays mirror around the set delay (+8)
                ASSERT_NEAR(left[i] + right[i], 2.0 * (88.2 + 8.0), 3.0) << i;
        }
    }
}

TEST(Flanger, PansTheWetSignalWithTheSweep)
{
    FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
    SetMeasurableSweep(fx);
    fx.Set(Flanger1_c::kPhase, 0);
    fx.Set(Flanger1_c::kPanDepth, 999);
    const size_t frames = 44100;
    const StereoSignal in = Clicks(frames);
    const StereoSignal out = fx.RenderFromInput(in, frames);
    const std::vector<double> delays = MeasuredDelays(out.left, in.left);
    // At the longest delay (top of the triangle) the left wet is loud and the right nearly gone.
    size_t top = 4;
    for (size_t i = 4; i < delays.size(); ++i)
        if (delays[i] > delays[top])
            top = i;
    double left = 0.0, right = 0.0;
    for (size_t i = 1; i < kClickSpacing; ++i) {
        left += std::fabs(out.left[top * kClickSpacing + i]);
        right += std::fabs(out.right[top * kClickSpacing + i]);
    }
    EXPECT_GT(left, 1.8);
    EXPECT_LT(right, 0.1);
}

TEST(Flanger, InvertsTheWetSignalOnlyWithTheFirstSwitch)
{
    FlangerFixture plain(44100.0f, fxtest::kZeroBlock);
    FlangerFixture inverted(44100.0f, fxtest::kZeroBlock);
    plain.Set(Flanger1_c::kFeed, 0);
    inverted.Set(Flanger1_c::kFeed, 0);
    inverted.Set(Flanger1_c::kInvertWet, 1);
    const StereoSignal in = fxtest::StereoNoise(4096, 0.5f);
    const StereoSignal a = plain.RenderFromInput(in, 4096);
    const StereoSignal b = inverted.RenderFromInput(in, 4096);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(a.left[i] - in.left[i], -(b.left[i] - in.left[i]), 1e-6) << i;
}

TEST(Flanger, FeedsTheLeftInputToBothOutputs)
{
    FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
    StereoSignal in(4096);
    in.left[0] = 1.0f;
    const StereoSignal out = fx.RenderFromInput(in, 4096);
    EXPECT_GT(qxtest::Peak(out.right.data(), out.size()), 0.1);
}

TEST(Flanger, RebasesItsPositionsWithoutAStep)
{
    FlangerFixture a(44100.0f, fxtest::kZeroBlock);
    FlangerFixture b(44100.0f, fxtest::kZeroBlock);
    // b runs just short of the rebase point; both then hear the same signal.
    b.effect.SkipAheadForTest(Flanger1_c::kRebaseBit - 8192 - 1000);
    const StereoSignal in = fxtest::StereoNoise(8192, 0.5f);
    const StereoSignal outA = a.RenderFromInput(in, 8192);
    const StereoSignal outB = b.RenderFromInput(in, 8192);
    EXPECT_LT(b.effect.GetWriteIndex(), Flanger1_c::kRebaseBit);
    EXPECT_GE(b.effect.GetWriteIndex(), b.effect.GetLineSize());
    for (size_t i = 0; i < 8192; ++i)
        ASSERT_NEAR(outA.left[i], outB.left[i], 1e-4) << i;
}

TEST(Flanger, WithoutALineItStaysSilent)
{
    Flanger1_c flanger;
    EXPECT_FALSE(flanger.UpdateActive());
    flanger.SetSampleRate(0.0f);
    EXPECT_EQ(flanger.GetLineSize(), 0);
    EXPECT_FLOAT_EQ(flanger.GetTailSeconds(), 0.0f);
}

TEST(Flanger, DisableRefillsTheLine)
{
    FlangerFixture fx(44100.0f, fxtest::kZeroBlock);
    fx.RenderFromInput(fxtest::StereoNoise(4096), 4096);
    fx.effect.Disable();
    fx.effect.Enable();
    fx.effect.UpdateActiveAndNotify(kUpdateEnabled);
    const StereoSignal out = fx.RenderFromInput(StereoSignal(2048), 2048);
    EXPECT_LT(qxtest::Peak(out.left.data(), out.size()), 1e-6);
}

// --- Starting again from silence -------------------------------------------------------------------

// A flanger that has played and starts again from silence (a layer's reset, a slot that chooses it
// again or is switched on again, a host's resume) renders what a fresh one renders, sample for
// sample: the line as its guard fill left it, the head, the taps, the sweep and the control count
// where a fresh one's stand.
TEST(Flanger, StartsAgainFromSilenceAsAFreshFlangerDoes)
{
    const std::pair<const char*, FlangerSettings> settings[] = {{"default", {}}, {"wide sweep", kWideSweep}};
    for (const auto& [name, values] : settings) {
        for (const auto& [c, resume] : fxtest::RestartAndResumeCases()) {
            SCOPED_TRACE(fxtest::Describe(c) << ", " << name << (resume ? ", host resume" : ""));
            FlangerFixture fresh(c.rate, fxtest::kZeroBlock);
            FlangerFixture used(c.rate, fxtest::kZeroBlock);
            Apply(fresh, values);
            Apply(used, values);
            // Past a whole line, the sweep well into its cycle and the control count mid-step.
            const size_t played = static_cast<size_t>(c.rate * 0.4f) + 3;
            used.RenderFromInput(fxtest::StereoNoise(played, 0.5f), played);
            if (resume)
                used.effect.Resume();
            else
                fxtest::RestartAsTheAudioThread(used.effect);
            // Past the first lap of the line.
            const size_t frames = static_cast<size_t>(used.effect.GetLineSize()) * 2;
            const StereoSignal in = c.Input(frames);
            const StereoSignal expected = fresh.RenderFromInput(in, frames, c.block);
            const StereoSignal out = used.RenderFromInput(in, frames, c.block);
            const std::vector<float> wet = fxtest::WetPart(expected.left, in.left);
            ASSERT_GT(qxtest::Peak(wet.data(), wet.size()), 1e-3);
            EXPECT_EQ(fxtest::LargestDifference(out, expected), 0.0);
        }
    }
}

// The clear leaves the line as it is (no pass over it, whatever its size); the render reads the slots
// not written since as the guard fill would have left them, also in the block in which the head
// comes round and the mark is spent. The reference is a fresh flanger whose line holds that fill.
TEST(Flanger, ClearsItsLineWithoutAPassOverIt)
{
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        FlangerFixture filled(rate, fxtest::kZeroBlock);
        FlangerFixture used(rate, fxtest::kZeroBlock);
        Apply(filled, kWideSweep);
        Apply(used, kWideSweep);
        filled.effect.FillClearedLineForTest();
        used.RenderFromInput(fxtest::StereoNoise(20000, 0.5f), 20000);
        const int32_t size = used.effect.GetLineSize();
        float* line = used.effect.GetLineForTest();
        constexpr float kMarker = 0.375f;
        std::fill(line, line + size, kMarker);
        fxtest::RestartAsTheAudioThread(used.effect);
        EXPECT_EQ(std::count(line, line + size, kMarker), size);
        // Up to 50 samples before the head comes round, then blocks of 100: the mark is spent in
        // the middle of the first.
        const size_t lap = static_cast<size_t>(size) - 50;
        const StereoSignal in = fxtest::Both(fxtest::Sine(441.0, rate, 3 * static_cast<size_t>(size)));
        const StereoSignal head{fxtest::Both(fxtest::Slice(in.left, 0, lap))};
        const StereoSignal rest{fxtest::Both(fxtest::Slice(in.left, lap, in.size()))};
        EXPECT_EQ(fxtest::LargestDifference(used.RenderFromInput(head, lap, 100), filled.RenderFromInput(head, lap, 100)),
                  0.0);
        EXPECT_TRUE(used.effect.IsClearPending());
        const StereoSignal expected = filled.RenderFromInput(rest, rest.size(), 100);
        EXPECT_EQ(fxtest::LargestDifference(used.RenderFromInput(rest, rest.size(), 100), expected), 0.0);
        EXPECT_FALSE(used.effect.IsClearPending());
        EXPECT_EQ(std::count(line, line + size, kMarker), 0);
    }
}
