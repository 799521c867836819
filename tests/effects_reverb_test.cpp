// The layer reverb: its figures, its decay against "RevTime", its predelay, its modulation and its
// memory, measured on a stereo bus pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "effects/reverb.h"
#include "framework/process_tempo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/effect_restart_cases.h"
#include "tests/support/layer_effect_rig.h"

using fxtest::OwnedEffectRig;
using fxtest::RestartCase;
using fxtest::StereoSignal;

namespace {

using ReverbFixture = OwnedEffectRig<Reverb2_c>;

// Time for the windowed level to fall from -20 dB to -50 dB below its peak, scaled to 60 dB.
double DecaySeconds(const std::vector<float>& x, double sampleRate)
{
    const size_t window = 441;
    const std::vector<double> rms = qxtest::WindowedRms(x.data(), x.size(), window);
    size_t peak = 0;
    for (size_t i = 0; i < rms.size(); ++i)
        if (rms[i] > rms[peak])
            peak = i;
    const double top = qxtest::ToDb(rms[peak]);
    size_t a = 0, b = 0;
    for (size_t i = peak; i < rms.size(); ++i) {
        const double db = qxtest::ToDb(rms[i]) - top;
        if (a == 0 && db < -20.0)
            a = i;
        if (b == 0 && db < -50.0) {
            b = i;
            break;
        }
    }
    if (a == 0 || b == 0)
        return 0.0;
    return static_cast<double>(b - a) * window / sampleRate * 2.0;
}

using ReverbSettings = std::vector<std::pair<int32_t, int32_t>>;

// A room that uses every memory: modulated combs walking their widest, six diffusers, the longest
// predelay.
const ReverbSettings kBusyRoom = {{Reverb2_c::kModulationOn, 1}, {Reverb2_c::kModFreq, 20}, {Reverb2_c::kDiffusors, 6},
                                  {Reverb2_c::kPredelay, 125}, {Reverb2_c::kRevTime, 50}};

// Each ring of the reverb: its memory and its length (the predelay's whole capacity, or only the
// part its length plays).
template <class Visit>
void ForEachRing(const Reverb2_c& reverb, Visit visit, bool wholePredelay = true)
{
    for (bool right : {false, true}) {
        for (int32_t k = 0; k < Reverb2_c::kCombPairs; ++k)
            visit(reverb.GetComb(right, k).buffer, reverb.GetComb(right, k).length);
        for (int32_t k = 0; k < Reverb2_c::kAllpassStages; ++k)
            visit(reverb.GetAllpass(right, k).buffer, reverb.GetAllpass(right, k).length);
    }
    visit(reverb.GetPredelay().buffer, wholePredelay ? reverb.GetPredelay().capacity : reverb.GetPredelay().length);
}

// Only the wet part: the output minus the dry input.
std::vector<float> WetLeft(const StereoSignal& in, const StereoSignal& out)
{
    std::vector<float> wet(out.left);
    for (size_t i = 0; i < in.size() && i < wet.size(); ++i)
        wet[i] -= in.left[i];
    return wet;
}

}  // namespace

// --- Figures ---------------------------------------------------------------------------------------

TEST(Reverb, ScalesItsDelayLinesToTheSampleRate)
{
    const int32_t left48k[] = {1215, 1318, 1390, 1501, 1548, 1648, 1695, 1786};
    const int32_t left44k[] = {1116, 1211, 1277, 1379, 1422, 1514, 1557, 1641};
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(Reverb2_c::ScaleLength(left44k[k], 48000.0f), left48k[k]) << k;
        EXPECT_EQ(Reverb2_c::ScaleLength(left44k[k], 44100.0f), left44k[k]) << k;
    }
    EXPECT_EQ(Reverb2_c::ScaleLength(5515, 48000.0f), 6003);
    ReverbFixture fx(48000.0f);
    EXPECT_EQ(fx.effect.GetComb(false, 7).length, 1786);
    EXPECT_EQ(fx.effect.GetPredelay().capacity, 6003);
    EXPECT_EQ(fx.effect.GetComb(true, 0).length, 1240);
}

struct ReverbSettingCase {
    int32_t index;
    int32_t raw;
    float feedback, combGain, tail;
};

TEST(Reverb, ComputesItsCoefficientsFromTheSettings)
{
    // index, raw value -> comb feedback, comb input gain, tail seconds (predelay 25 ms default).
    // The tail is 1.4 × (predelay + time) unless the room, at its loudest, would still sound above
    // -90 dBFS then: 0.1 s (the diffusers ring longer than the combs), 10 s (the longest comb falls
    // 60 dB in 12.8 s) and two diffusors (a louder comb input) take the time of their decay.
    const ReverbSettingCase cases[] = {
        {Reverb2_c::kRevTime, 1, 0.1349f, 0.03f, 0.3347f},
        {Reverb2_c::kRevTime, 20, 0.9047f, 0.03f, (0.025f + 2.0f) * 1.4f},
        {Reverb2_c::kRevTime, 100, 0.9802f, 0.03f, 14.4882f},
        {Reverb2_c::kDiffusors, 2, 0.9047f, 0.05f, 2.9806f},
        {Reverb2_c::kDiffusors, 6, 0.9047f, 0.01f, (0.025f + 2.0f) * 1.4f},
        {Reverb2_c::kPredelay, 125, 0.9047f, 0.03f, (0.125f + 2.0f) * 1.4f},
    };
    for (const ReverbSettingCase& c : cases) {
        ReverbFixture fx(44100.0f);
        fx.Set(c.index, c.raw);
        EXPECT_NEAR(fx.effect.GetFeedback(), c.feedback, 1e-4f) << c.index << " " << c.raw;
        EXPECT_NEAR(fx.effect.GetCombInputGain(), c.combGain, 1e-6f) << c.index << " " << c.raw;
        EXPECT_NEAR(fx.effect.GetTailSeconds(), c.tail, 1e-3f) << c.index << " " << c.raw;
    }
}

TEST(Reverb, SetsItsPredelayInSamplesAndFollowsTheTempo)
{
    struct Case {
        int32_t predelayMs, note;
        double bpm;
        int32_t samples;
    };
    // 125 ms fits the 5515-sample line; a synced 1/8 (0.25 s) halves to 0.125 s, 15/16 (1.875 s)
    // four times to 0.1171875 s.
    const Case cases[] = {{125, 9, 120.0, 5513}, {0, 9, 120.0, 0}, {25, 9, 120.0, 1103},
                          {25, 10, 120.0, 5513}, {25, 26, 120.0, 5168}, {25, 13, 60.0, 5513}};
    for (const Case& c : cases) {
        SetProcessTempo(c.bpm);
        ReverbFixture fx(44100.0f);
        fx.Set(Reverb2_c::kPredelay, c.predelayMs);
        fx.Set(Reverb2_c::kFrequency, c.note);
        fx.RenderFromInput(fxtest::StereoImpulse(8), 8);
        EXPECT_EQ(fx.effect.GetPredelay().length, c.samples) << c.predelayMs << " " << c.note;
    }
    ResetProcessTempo();
}

TEST(Reverb, RecomputesASyncedPredelayWhenTheTempoChanges)
{
    ReverbFixture fx(44100.0f);
    fx.Set(Reverb2_c::kFrequency, 13);  // 1/16: 0.125 s at 120 bpm
    fx.RenderFromInput(fxtest::StereoImpulse(8), 8);
    EXPECT_EQ(fx.effect.GetPredelay().length, 5513);
    SetProcessTempo(240.0);
    fx.effect.OnTempoChange();
    fx.RenderFromInput(fxtest::StereoImpulse(8), 8);
    EXPECT_EQ(fx.effect.GetPredelay().length, 2756);
    ResetProcessTempo();
}

TEST(Reverb, MovesAnOldProgramsWetLevelAndPlaysItAtOnce)
{
    ReverbFixture fx(44100.0f);
    EXPECT_NEAR(fx.effect.GetWetGain(), 0.16f, 1e-6f);
    fx.Set(Reverb2_c::kWetOld, 50);
    EXPECT_EQ(fx.Get(Reverb2_c::kWet), 500);
    EXPECT_EQ(fx.Get(Reverb2_c::kWetOld), -1);
    EXPECT_NEAR(fx.effect.GetWetGain(), 1.0f, 1e-6f);
    fx.Set(Reverb2_c::kWetOld, -1);
    EXPECT_EQ(fx.Get(Reverb2_c::kWet), 500);
}

TEST(Reverb, SetsCombModulationDepthsFromModFreq)
{
    for (int32_t m : {3, 10, 20}) {
        ReverbFixture fx(44100.0f);
        fx.Set(Reverb2_c::kModFreq, m);
        fx.RenderFromInput(fxtest::StereoImpulse(8), 8);
        for (int32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(fx.effect.GetComb(false, k).modulationDepth, m + 7 - k);
            EXPECT_EQ(fx.effect.GetComb(true, k).modulationDepth, m + 7 - k);
            EXPECT_GT(fx.effect.GetComb(false, k).modulationStep, 0.0f);
        }
    }
}

// --- Sound -----------------------------------------------------------------------------------------

TEST(Reverb, PassesTheDryInputUnchangedAndAddsTheDelayedWetSignal)
{
    ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
    const StereoSignal in = fxtest::StereoImpulse(4000);
    const StereoSignal out = fx.RenderFromInput(in, 4000);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
    EXPECT_FLOAT_EQ(out.right[0], 1.0f);
    // Predelay 25 ms (1103 samples) plus the first comb on each side.
    const std::vector<float> wet = WetLeft(in, out);
    EXPECT_EQ(qxtest::OnsetIndex(wet.data(), wet.size(), 1e-4), 1103u + 1116u);
    std::vector<float> wetRight(out.right);
    wetRight[0] -= 1.0f;
    EXPECT_EQ(qxtest::OnsetIndex(wetRight.data(), wetRight.size(), 1e-4), 1103u + 1139u);
}

TEST(Reverb, WetZeroLeavesOnlyTheDrySignal)
{
    ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
    fx.Set(Reverb2_c::kWet, 0);
    const StereoSignal in = fxtest::StereoNoise(3000, 0.5f);
    const StereoSignal out = fx.RenderFromInput(in, 3000);
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(out.left[i], in.left[i]) << i;
}

TEST(Reverb, DecayTimeFollowsRevTime)
{
    // A damped comb with feedback 0.001^(0.029 / T) falls 60 dB in T × length / 1279 samples; the
    // combs span 1116..1641 samples, so the sum decays in about T.
    for (int32_t raw : {5, 10, 20}) {
        ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
        fx.Set(Reverb2_c::kRevTime, raw);
        fx.Set(Reverb2_c::kDamping, 0);
        const double t = raw * 0.1;
        const size_t frames = static_cast<size_t>(44100 * (t * 1.6 + 0.3));
        const StereoSignal in = fxtest::StereoImpulse(frames);
        const StereoSignal out = fx.RenderFromInput(in, frames);
        const double measured = DecaySeconds(WetLeft(in, out), 44100.0);
        EXPECT_NEAR(measured, t, t * 0.3) << "RevTime " << t;
    }
}

TEST(Reverb, LowersTheCombInputAsDiffusorsAddGain)
{
    // Each diffuser passes noise about 1.5 times louder; the comb input falls from 0.05 at 2 stages
    // to 0.01 at 6, so the level stays within a few dB whatever the count.
    double lowest = 1e9, highest = -1e9;
    for (int32_t stages = 2; stages <= 6; ++stages) {
        ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
        fx.Set(Reverb2_c::kDiffusors, stages);
        const StereoSignal in = fxtest::StereoNoise(22050, 0.5f);
        const StereoSignal out = fx.RenderFromInput(in, 22050);
        const std::vector<float> wet = WetLeft(in, out);
        const double db = qxtest::ToDb(qxtest::Rms(wet.data() + 11025, 11025));
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    EXPECT_LT(highest - lowest, 6.0);
}

TEST(Reverb, UnusedDiffusorsKeepTheirPlace)
{
    ReverbFixture fx(44100.0f);
    fx.RenderFromInput(fxtest::StereoNoise(1000), 1000);
    const int32_t before = fx.effect.GetAllpass(false, 4).index;
    fx.Set(Reverb2_c::kDiffusors, 2);
    fx.RenderFromInput(fxtest::StereoNoise(1000), 1000);
    EXPECT_EQ(fx.effect.GetAllpass(false, 4).index, before);
    EXPECT_NE(fx.effect.GetAllpass(false, 1).index, before);
}

TEST(Reverb, ModulationKeepsWalkingAfterItsDepthIsLowered)
{
    ReverbFixture fx(44100.0f);
    fx.Set(Reverb2_c::kModulationOn, 1);
    fx.Set(Reverb2_c::kModFreq, 20);
    // Long enough for pair 7 (depth 20, 1.42 Hz) to walk its offset up to the top.
    fx.RenderFromInput(fxtest::StereoNoise(44100 / 3), 44100 / 3);
    EXPECT_GT(fx.effect.GetComb(false, 7).modulationOffset, 10);
    fx.Set(Reverb2_c::kModFreq, 3);
    fx.RenderFromInput(fxtest::StereoNoise(64), 64);
    int32_t lowest = 100, highest = -1;
    for (int32_t block = 0; block < 40; ++block) {
        fx.RenderFromInput(fxtest::StereoNoise(512), 512);
        const int32_t offset = fx.effect.GetComb(false, 7).modulationOffset;
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
        ASSERT_LE(offset, 4);  // depth 3 + 1
        ASSERT_GE(offset, 0);
    }
    EXPECT_LE(lowest, 1);
    EXPECT_GE(highest, 3);
}

TEST(Reverb, ModulationShortensTheCombDelaysSlowly)
{
    ReverbFixture plain(44100.0f, fxtest::kZeroBlock);
    ReverbFixture modulated(44100.0f, fxtest::kZeroBlock);
    modulated.Set(Reverb2_c::kModulationOn, 1);
    const StereoSignal in = fxtest::StereoNoise(44100, 0.5f);
    const StereoSignal a = plain.RenderFromInput(in, 44100);
    const StereoSignal b = modulated.RenderFromInput(in, 44100);
    // Identical until the shortest comb's output (read up to 28 samples early), then different but
    // of the same level.
    for (size_t i = 0; i < 1103 + 1116 - 28; ++i)
        ASSERT_EQ(a.left[i], b.left[i]) << i;
    const double ra = qxtest::Rms(a.left.data() + 22050, 22050);
    const double rb = qxtest::Rms(b.left.data() + 22050, 22050);
    EXPECT_NE(a.left[30000], b.left[30000]);
    EXPECT_NEAR(qxtest::ToDb(rb), qxtest::ToDb(ra), 1.0);
}

// --- Memory and life cycle -------------------------------------------------------------------------

TEST(Reverb, HoldsMemoryOnlyWhileEnabled)
{
    ReverbFixture fx(44100.0f);
    EXPECT_TRUE(fx.effect.HasAllBuffers());
    EXPECT_TRUE(fx.effect.IsActive());
    fx.effect.Disable();
    EXPECT_FALSE(fx.effect.HasAllBuffers());
    EXPECT_FALSE(fx.effect.IsActive());
    const StereoSignal out = fx.RenderFromInput(fxtest::StereoNoise(256), 256);
    EXPECT_FALSE(fx.output.HasContent());
    fx.effect.Enable();
    EXPECT_TRUE(fx.effect.HasAllBuffers());
    EXPECT_TRUE(fx.effect.IsActive());
}

TEST(Reverb, StaysSilentAtLowSampleRates)
{
    ReverbFixture at16k(16000.0f);
    EXPECT_TRUE(at16k.effect.HasAllBuffers());
    EXPECT_FALSE(at16k.effect.IsActive());
    at16k.RenderFromInput(fxtest::StereoNoise(256), 256);
    EXPECT_FALSE(at16k.output.HasContent());
    ReverbFixture at11k(11000.0f);
    EXPECT_FALSE(at11k.effect.HasAllBuffers());
}

TEST(Reverb, SizesItsLinesFor192kAndResizesOnARateChange)
{
    ReverbFixture fx(48000.0f);
    // Run until some comb write positions lie beyond the 44.1 kHz lengths.
    fx.RenderFromInput(fxtest::StereoNoise(1700), 1700);
    fx.effect.SetSampleRate(44100.0f);
    for (bool right : {false, true})
        for (int32_t k = 0; k < 8; ++k) {
            const ReverbComb_s& c = fx.effect.GetComb(right, k);
            EXPECT_LT(c.writeIndex, c.length);
            EXPECT_EQ(c.length, Reverb2_c::ScaleLength(c.baseLength, 44100.0f));
        }
    StereoSignal out = fx.RenderFromInput(fxtest::StereoNoise(4096), 4096);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
    fx.effect.SetSampleRate(192000.0f);
    EXPECT_TRUE(fx.effect.IsActive());
    EXPECT_EQ(fx.effect.GetPredelay().capacity, Reverb2_c::ScaleLength(5515, 192000.0f));
    fx.Set(Reverb2_c::kPredelay, 125);
    out = fx.RenderFromInput(fxtest::StereoImpulse(30000), 30000);
    EXPECT_EQ(fx.effect.GetPredelay().length, 24000);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size()));
}

TEST(Reverb, ResumeClearsTheReverberation)
{
    ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
    fx.RenderFromInput(fxtest::StereoNoise(8000), 8000);
    fx.effect.Resume();
    const StereoSignal out = fx.RenderFromInput(StereoSignal(256), 256);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.size(), 1e-9));
}

TEST(Reverb, ChangingThePredelayWhilePlayingDoesNotClick)
{
    ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
    StereoSignal in(44100);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = in.right[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * i / 44100.0));
    StereoSignal head(22050), tail(22050);
    std::copy(in.left.begin(), in.left.begin() + 22050, head.left.begin());
    std::copy(in.right.begin(), in.right.begin() + 22050, head.right.begin());
    std::copy(in.left.begin() + 22050, in.left.end(), tail.left.begin());
    std::copy(in.right.begin() + 22050, in.right.end(), tail.right.begin());
    const StereoSignal before = fx.RenderFromInput(head, 22050);
    fx.Set(Reverb2_c::kPredelay, 60);
    const StereoSignal after = fx.RenderFromInput(tail, 22050);
    EXPECT_EQ(fx.effect.GetPredelay().length, 2646);
    const std::vector<float> wetBefore = WetLeft(head, before);
    const std::vector<float> wetAfter = WetLeft(tail, after);
    // A click shows as a step far steeper than the wet signal's own slope at its level.
    const double steady = qxtest::LargestStep(wetBefore.data() + 11025, 11025) / qxtest::Peak(wetBefore.data() + 11025, 11025);
    const double changed = qxtest::LargestStep(wetAfter.data(), 22050) / qxtest::Peak(wetAfter.data(), 22050);
    EXPECT_LT(changed, steady * 1.5);
}

TEST(Reverb, SpreadsAMonoInputOverBothSides)
{
    ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
    const StereoSignal in = fxtest::StereoImpulse(4000);
    const StereoSignal out = fx.RenderFromInput(in, 4000, kEngineBlockSize, true);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
    EXPECT_FLOAT_EQ(out.right[0], 1.0f);
    std::vector<float> wetLeft(out.left), wetRight(out.right);
    wetLeft[0] -= 1.0f;
    wetRight[0] -= 1.0f;
    EXPECT_EQ(qxtest::OnsetIndex(wetLeft.data(), wetLeft.size(), 1e-4), 1103u + 1116u);
    EXPECT_EQ(qxtest::OnsetIndex(wetRight.data(), wetRight.size(), 1e-4), 1103u + 1139u);
}

// After half a second of full-scale noise the layer keeps the reverb running for its tail: long
// enough that the reverberation has fallen below -90 dBFS when it stops, and no longer than that
// needs. The default room keeps 1.4 × (predelay + time); rooms that ring louder or longer at its
// end get the time their slowest comb needs.
TEST(Reverb, TailEndsOnceTheReverberationIsBelowMinus90dBFS)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> settings;
        double partTail;  // 1.4 × (predelay + "RevTime")
    };
    const Case cases[] = {
        {"default", {}, (0.025 + 2.0) * 1.4},
        {"short, undamped, full wet", {{Reverb2_c::kRevTime, 1}, {Reverb2_c::kDamping, 0}, {Reverb2_c::kWet, 1000},
                                       {Reverb2_c::kPredelay, 0}}, 0.1 * 1.4},
        {"half a second, full wet", {{Reverb2_c::kRevTime, 5}, {Reverb2_c::kDamping, 0}, {Reverb2_c::kWet, 1000}},
         (0.025 + 0.5) * 1.4},
        {"longest, undamped, full wet", {{Reverb2_c::kRevTime, 100}, {Reverb2_c::kDamping, 0}, {Reverb2_c::kWet, 1000},
                                         {Reverb2_c::kDiffusors, 2}, {Reverb2_c::kPredelay, 125}}, (0.125 + 10.0) * 1.4},
        {"longest, modulated", {{Reverb2_c::kRevTime, 100}, {Reverb2_c::kDamping, 0}, {Reverb2_c::kWet, 1000},
                                {Reverb2_c::kModulationOn, 1}, {Reverb2_c::kModFreq, 20}}, (0.025 + 10.0) * 1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReverbFixture fx(44100.0f, fxtest::kZeroBlock);
        for (const auto& [index, raw] : c.settings)
            fx.Set(index, raw);
        fx.RenderFromInput(fxtest::StereoNoise(22050, 1.0f), 22050);
        const double tail = fx.effect.GetTailSeconds();
        const StereoSignal out = fx.RunTail(static_cast<size_t>(tail * 44100.0) + 44100);
        ASSERT_LE(fx.effect.GetTailSamplesLeft(), 0);
        ASSERT_GT(out.size(), 2205u);
        const size_t last = out.size() - 2205;
        const double end = std::max(qxtest::Rms(out.left.data() + last, 2205), qxtest::Rms(out.right.data() + last, 2205));
        EXPECT_LT(qxtest::ToDb(end), -90.0) << "tail " << tail << " s";
        // Never shorter than 1.4 × (predelay + time), nor much beyond twice that.
        EXPECT_GE(tail, c.partTail - 1e-3);
        EXPECT_LT(tail, 2.0 * c.partTail / 1.4 + 0.25);
    }
    ReverbFixture fx(44100.0f);
    EXPECT_NEAR(fx.effect.GetTailSeconds(), 2.835, 1e-3);
}

// --- Starting again from silence -------------------------------------------------------------------

// A reverb that has played and starts again from silence (a layer's reset, a slot that chooses it
// again or is switched on again, a host's resume) renders what a fresh one renders, sample for
// sample: silent memories, every head at its start, the combs' walking offsets at 0 and rising.
TEST(Reverb, StartsAgainFromSilenceAsAFreshReverbDoes)
{
    const std::pair<const char*, ReverbSettings> settings[] = {{"default room", {}}, {"busy room", kBusyRoom}};
    for (const auto& [name, values] : settings) {
        for (const auto& [c, resume] : fxtest::RestartAndResumeCases()) {
            SCOPED_TRACE(fxtest::Describe(c) << ", " << name << (resume ? ", host resume" : ""));
            ReverbFixture fresh(c.rate, fxtest::kZeroBlock);
            ReverbFixture used(c.rate, fxtest::kZeroBlock);
            for (const auto& [index, raw] : values) {
                fresh.Set(index, raw);
                used.Set(index, raw);
            }
            // Long enough to fill every memory and to walk the offsets away from their start.
            const size_t played = static_cast<size_t>(c.rate * 0.4f);
            used.RenderFromInput(fxtest::StereoNoise(played, 0.5f), played);
            ASSERT_GT(used.effect.GetComb(false, 7).modulationOffset + used.effect.GetComb(false, 3).writeIndex, 0);
            if (resume)
                used.effect.Resume();
            else
                fxtest::RestartAsTheAudioThread(used.effect);
            // Past the first lap of every memory, the predelay's and a comb's after it.
            const size_t frames = static_cast<size_t>(c.rate * 0.2f);
            const StereoSignal in = c.Input(frames);
            const StereoSignal expected = fresh.RenderFromInput(in, frames, c.block);
            const StereoSignal out = used.RenderFromInput(in, frames, c.block);
            ASSERT_GT(qxtest::Peak(expected.left.data() + frames / 2, frames / 2), 1e-3);
            EXPECT_EQ(fxtest::LargestDifference(out, expected), 0.0);
        }
    }
}

// The clear leaves the memories as they are (no pass over them, whatever their size): the render
// zeroes only what each block reads, and still renders the silence of a cleared reverb across the
// end of every ring's first lap, also with blocks that end between laps.
TEST(Reverb, ClearsItsMemoriesWithoutAPassOverThem)
{
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        ReverbFixture fx(rate, fxtest::kZeroBlock);
        for (const auto& [index, raw] : kBusyRoom)
            fx.Set(index, raw);
        fx.RenderFromInput(fxtest::StereoNoise(8192, 0.5f), 8192);
        constexpr float kMarker = 0.375f;
        ForEachRing(fx.effect, [&](float* ring, int32_t length) { std::fill(ring, ring + length, kMarker); });
        fxtest::RestartAsTheAudioThread(fx.effect);
        ForEachRing(fx.effect, [&](float* ring, int32_t length) {
            ASSERT_EQ(std::count(ring, ring + length, kMarker), length);
        });
        // One block reads only the slots at and just ahead of each head.
        fx.RenderFromInput(StereoSignal(64), 64, 64);
        ForEachRing(fx.effect, [&](float* ring, int32_t length) {
            ASSERT_EQ(ring[length - 1], kMarker);
            ASSERT_GE(std::count(ring, ring + length, kMarker), length - 64 - 29);
        });
        // Silence in, silence out, over several laps of the longest memory, in blocks of 100.
        const size_t frames = static_cast<size_t>(fx.effect.GetPredelay().capacity) * 3;
        const StereoSignal out = fx.RenderFromInput(StereoSignal(frames), frames, 100);
        EXPECT_EQ(qxtest::Peak(out.left.data(), frames), 0.0);
        EXPECT_EQ(qxtest::Peak(out.right.data(), frames), 0.0);
        ForEachRing(
            fx.effect, [&](float* ring, int32_t length) { ASSERT_EQ(std::count(ring, ring + length, kMarker), 0); },
            false);
    }
}

// A new predelay length clears the line the same lazy way, and still fades from the old line into
// the new one: a line that held other sound everywhere but in the 64 samples the fades take plays
// what the line plays whose old sound is still there.
TEST(Reverb, ANewPredelayLengthClearsItsLineWithoutAPassAndKeepsItsCrossFade)
{
    struct Case {
        int32_t from, to;  // milliseconds
    };
    constexpr float kMarker = 0.375f;
    constexpr int32_t kFade = PredelayLine_s::kFadeLength;
    for (const Case& c : {Case{125, 60}, Case{60, 125}, Case{25, 0}, Case{0, 25}, Case{1, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " ms to " << c.to << " ms");
        ReverbFixture plain(44100.0f, fxtest::kZeroBlock);
        ReverbFixture marked(44100.0f, fxtest::kZeroBlock);
        const StereoSignal tone = fxtest::Both(fxtest::Sine(441.0, 44100.0, 20000));
        for (ReverbFixture* fx : {&plain, &marked}) {
            fx->Set(Reverb2_c::kPredelay, c.from);
            fx->RenderFromInput(tone, 20000);
        }
        const PredelayLine_s& line = marked.effect.GetPredelay();
        for (int32_t j = 0; j < line.capacity; ++j) {
            const int32_t ahead = j < line.length ? (j - line.position + line.length) % line.length : -1;
            if (ahead < 0 || (ahead >= kFade && ahead <= line.length - kFade))
                line.buffer[j] = kMarker;
        }
        for (ReverbFixture* fx : {&plain, &marked})
            fx->Set(Reverb2_c::kPredelay, c.to);
        const StereoSignal first = plain.RenderFromInput(tone, 1);
        EXPECT_EQ(marked.RenderFromInput(tone, 1).left, first.left);
        EXPECT_EQ(line.buffer[line.capacity - 1], kMarker);
        const StereoSignal expected = plain.RenderFromInput(tone, 20000, 64);
        EXPECT_EQ(fxtest::LargestDifference(marked.RenderFromInput(tone, 20000, 64), expected), 0.0);
        EXPECT_GT(qxtest::Peak(expected.left.data() + 10000, 10000), 0.1);
    }
}
