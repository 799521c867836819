// The LFOs on a fake voice: every waveform's shape, the tick lengths and the carried fraction that
// keeps the period exact, symmetry, rates locked to the process tempo, the "Sync" switch, phase
// seeks, legato and stolen notes, and the voice LFO's fade-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/parameter.h"
#include "framework/process_tempo.h"
#include "framework/runtime_random.h"
#include "sources/lfo.h"
#include "sources/voice_lfo.h"
#include "tests/support/sources_voice_fixture.h"
#include "tests/support/tempo_scope.h"

namespace {

using qxtest::ModulatorVoice;

using qxtest::TempoScope;

// Lengths in ticks of the next n segments, read from the cells as each one starts.
std::vector<int32_t> SegmentLengths(ModulatorVoice& voice, int32_t n)
{
    // The voice must stand at the start of a segment when this is called: the first entry is
    // whatever ticksLeft holds then, so a call in mid-segment would report only the remainder.
    std::vector<int32_t> lengths;
    int32_t guard = 0;
    while (static_cast<int32_t>(lengths.size()) < n && guard++ < 10000000) {
        // The count is copied before Run, because running through it brings in the next segment
        // and replaces it.
        const int32_t ticks = voice.cells.ticksLeft;
        voice.Run(ticks);
        lengths.push_back(ticks);
    }
    return lengths;
}

class LfoTest : public ::testing::Test {
protected:
    // The voice is built around the LFO before the settings are written, since they go into the
    // parameter set that comes with it. Frequency is in hundredths of a hertz, so raw 100 is 1 Hz;
    // a control tick is eight samples, so 44100 Hz gives 5512.5 ticks per second.
    void Make(int32_t waveform, int32_t frequencyRaw = 100, float rate = 44100.0f)
    {
        lfo = std::make_unique<LFOSimp_c>();
        voice = std::make_unique<ModulatorVoice>(*lfo, rate);
        lfo->SetValue(0, LFOSimp_c::kWaveform, waveform);
        lfo->SetValue(0, LFOSimp_c::kFrequency, frequencyRaw);
    }
    std::unique_ptr<LFOSimp_c> lfo;
    std::unique_ptr<ModulatorVoice> voice;
};

TEST_F(LfoTest, TriangleCarriesTheFractionSoPeriodsAverageExactly)
{
    Make(LFOSimp_c::kTriangle);
    voice->NoteOn();
    // 1 Hz at 5512.5 ticks per second: segments of 1378.125 ticks.
    const std::vector<int32_t> lengths = SegmentLengths(*voice, 16);
    // A segment plays 1378 whole ticks and carries 0.125 on; after eight segments the carry
    // reaches one tick, which makes every eighth segment 1379.
    for (size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], i % 8 == 7 ? 1379 : 1378) << i;
    // 4 × 1378 = 5512, then 3 × 1378 + 1379 = 5513: two periods add up to 11025, exactly two
    // seconds of ticks, although neither is 5512.5 long.
    int32_t first = 0, second = 0;
    for (size_t i = 0; i < 4; ++i) {
        first += lengths[i];
        second += lengths[i + 4];
    }
    EXPECT_EQ(first, 5512);
    EXPECT_EQ(second, 5513);
}

TEST_F(LfoTest, SegmentsCountControlTicksAtHighRates)
{
    // Both rates divide evenly, 96000 / 32 = 3000 and 192000 / 32 = 6000, so no fraction is left
    // to carry and the segments are all equal.
    for (float rate : {96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        Make(LFOSimp_c::kTriangle, 100, rate);
        voice->NoteOn();
        // 1 Hz: a quarter of rate / 8 ticks per segment.
        for (int32_t t : SegmentLengths(*voice, 8))
            EXPECT_EQ(t, static_cast<int32_t>(rate / 32.0f));
    }
}

TEST_F(LfoTest, EveryWaveformHasItsShape)
{
    struct Case { int32_t waveform; float atQuarter; float atHalf; float atThreeQuarters; float tolerance; };
    // 1 Hz: the period is 5512.5 ticks; values read a few ticks after each point.
    const Case cases[] = {
        {LFOSimp_c::kSine, 1.0f, 0.0f, -1.0f, 0.02f},
        {LFOSimp_c::kTriangle, 1.0f, 0.0f, -1.0f, 0.01f},
        {LFOSimp_c::kSawtooth, 0.5f, 0.0f, -0.5f, 0.01f},
        {LFOSimp_c::kSquare, 1.0f, -1.0f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform);
        Make(c.waveform);
        voice->NoteOn();
        // 11025 ticks are exactly two periods, so the search for the extremes sees the whole
        // shape.
        const std::vector<float> v = voice->Run(11025);
        EXPECT_NEAR(v[1378], c.atQuarter, c.tolerance);
        // Index 2760 lies about four ticks past the midpoint at 2756.25, so the square has already
        // flipped and the sloping shapes are slightly below zero, the triangle at about -0.003.
        EXPECT_NEAR(v[2760], c.atHalf, c.tolerance + 0.001f);
        EXPECT_NEAR(v[4134], c.atThreeQuarters, c.tolerance);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_GE(*lo, -1.0f - 1e-4f);
        EXPECT_LE(*hi, 1.0f + 1e-4f);
        EXPECT_NEAR(*hi, 1.0f, 0.02f);
        EXPECT_NEAR(*lo, -1.0f, 0.02f);
    }
}

TEST_F(LfoTest, SawtoothJumpsToTheTopAndFallsEachPeriod)
{
    Make(LFOSimp_c::kSawtooth);
    voice->NoteOn();
    EXPECT_NEAR(voice->cells.value, 1.0f, 1e-6f) << "starts with a jump to +1";
    // 11024 ticks stop one short of two periods. The jump at note-on comes before the first
    // recorded value and the one at 11025 after the last, which leaves just the restart at 5512.5
    // to count.
    const std::vector<float> v = voice->Run(5512 * 2);
    int32_t jumps = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        // A restart rises by nearly 2, from -1 to +1, so a threshold of 1 separates it from the
        // falling ramp.
        if (v[i] - v[i - 1] > 1.0f)
            ++jumps;
        else
            ASSERT_LE(v[i], v[i - 1] + 1e-6f) << i;
    }
    EXPECT_EQ(jumps, 1);
}

TEST_F(LfoTest, SymmetryMovesThePeak)
{
    Make(LFOSimp_c::kTriangle);
    lfo->SetValue(0, LFOSimp_c::kSymmetry, 25);
    voice->NoteOn();
    // Symmetry 25 gives the positive half of the triangle 25 % of the period and the negative half
    // 75 %, each split evenly over two segments: 689.06 and 2067.19 ticks.
    const std::vector<int32_t> lengths = SegmentLengths(*voice, 4);
    // 12.5 %, 12.5 %, 37.5 %, 37.5 % of 5512.5 ticks.
    EXPECT_NEAR(lengths[0], 689, 1);
    EXPECT_NEAR(lengths[1], 689, 1);
    EXPECT_NEAR(lengths[2], 2067, 1);
    EXPECT_NEAR(lengths[3], 2067, 1);
}

TEST_F(LfoTest, NoteValueLocksTheRateToTheTempo)
{
    struct Case { double bpm; int32_t noteValue; double hz; };
    // " 1/4 " is raw 7; below 6 bpm the free 1 Hz plays.
    const Case cases[] = {{120.0, 7, 2.0}, {90.0, 7, 1.5}, {120.0, 10, 4.0}, {5.0, 7, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        TempoScope tempo(c.bpm);
        Make(LFOSimp_c::kTriangle);
        lfo->SetValue(0, LFOSimp_c::kNoteValue, c.noteValue);
        voice->NoteOn();
        const std::vector<int32_t> lengths = SegmentLengths(*voice, 8);
        int32_t period = 0;
        for (int32_t t : lengths)
            period += t;
        // Eight segments are two periods, hence the halving. At 120 bpm a quarter note lasts half
        // a second, 2756.25 ticks; raw 10 runs twice as fast.
        EXPECT_NEAR(period / 2.0, 5512.5 / c.hz, 1.0);
    }
    TempoScope slow(5.0);
    Make(LFOSimp_c::kTriangle);
    lfo->SetValue(0, LFOSimp_c::kNoteValue, 7);
    voice->NoteOn();
    EXPECT_NEAR(lfo->GetRate(0), 5.0 / 60.0 / 5512.5, 1e-12) << "the reported rate ignores the tempo floor";
}

TEST_F(LfoTest, RateIsReportedPerControlTick)
{
    Make(LFOSimp_c::kTriangle, 400);
    EXPECT_NEAR(lfo->GetRate(0), 4.0 / 5512.5, 1e-12);
    // Noise takes eight steps per period, and the phase seek test maps phase 0.5 to random value
    // 128, so a full phase spans 256 steps. That is 32 periods, hence the division by 32.
    lfo->SetValue(0, LFOSimp_c::kWaveform, LFOSimp_c::kNoise);
    EXPECT_NEAR(lfo->GetRate(0), 4.0 / 5512.5 / 32.0, 1e-12);
    EXPECT_EQ(lfo->GetRate(9), 0.0) << "no such set";
}

TEST_F(LfoTest, SwitchingSyncOffUnlocksTheRateAndTheSwitchReturns)
{
    Make(LFOSimp_c::kTriangle);
    lfo->SetValue(0, LFOSimp_c::kNoteValue, 7);
    // Writing 0 to the switch acts like a push button: it sets the note value to off, and the
    // switch itself then reads as on again.
    lfo->SetValue(0, LFOSimp_c::kSync, 0);
    EXPECT_EQ(lfo->GetValue(0, LFOSimp_c::kNoteValue), LFOSimp_c::kNoteValueOff);
    EXPECT_TRUE(lfo->IsOn(0, LFOSimp_c::kSync));
    EXPECT_EQ(lfo->GetDisplayText(0, LFOSimp_c::kNoteValue), "Off  ");
}

TEST_F(LfoTest, RateModulationSpeedsUpByPowersOfFour)
{
    Make(LFOSimp_c::kTriangle);
    voice->NoteOn();
    lfo->SetRateModulation(0.5f);  // twice as fast
    // The running segment keeps the length it started with, so it has to finish before the new
    // rate shows: 4^0.5 = 2, and 1378.125 / 2 = 689.06.
    voice->Run(voice->cells.ticksLeft);
    EXPECT_NEAR(voice->cells.ticksLeft, 689, 1);
}

TEST_F(LfoTest, NoiseGlidesAndSampleAndHoldStepsEightTimesPerPeriod)
{
    for (int32_t waveform : {LFOSimp_c::kNoise, LFOSimp_c::kSampleHold}) {
        SCOPED_TRACE(waveform);
        // Seeding comes before Make, so that whatever the LFO draws from this generator, while
        // being built or later, repeats from run to run.
        SeedRuntimeRandom(7);
        Make(waveform);
        voice->NoteOn();
        const std::vector<int32_t> lengths = SegmentLengths(*voice, 16);
        for (int32_t t : lengths)
            EXPECT_EQ(t, 689);
        // 22048 ticks are 32 segments of 689. Sample and hold changes at most once per segment
        // boundary, and fewer times if two neighbouring draws are equal, while noise moves within
        // its segments as well.
        const std::vector<float> v = voice->Run(5512 * 4);
        int32_t changes = 0;
        for (size_t i = 1; i < v.size(); ++i)
            changes += v[i] != v[i - 1];
        for (float x : v)
            ASSERT_TRUE(x >= -1.0001f && x <= 1.0001f) << x;
        if (waveform == LFOSimp_c::kSampleHold)
            EXPECT_LE(changes, 33);
        else
            EXPECT_GT(changes, 1000);
    }
}

TEST_F(LfoTest, PhaseSeeksLandOnTheWaveform)
{
    struct Case { int32_t waveform; float phase; float value; };
    // Phase 0.625 is halfway down the triangle's third segment, from 0 to -1, hence -0.5. Phase 1
    // reads like the start, and a phase that is not a number gives the start value too.
    const Case cases[] = {
        {LFOSimp_c::kTriangle, 0.0f, 0.0f},  {LFOSimp_c::kTriangle, 0.25f, 1.0f},
        {LFOSimp_c::kTriangle, 0.5f, 0.0f},  {LFOSimp_c::kTriangle, 0.625f, -0.5f},
        {LFOSimp_c::kTriangle, 1.0f, 0.0f},  {LFOSimp_c::kSawtooth, 0.25f, 0.5f},
        {LFOSimp_c::kSquare, 0.75f, -1.0f},  {LFOSimp_c::kTriangle, std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Make(c.waveform);
        voice->NoteOn();
        lfo->SetPhase(c.phase);
        EXPECT_NEAR(voice->cells.value, c.value, 1e-3f);
        // Even a seek that lands right on a segment boundary must leave at least one tick to play.
        EXPECT_GE(voice->cells.ticksLeft, 1);
    }
    Make(LFOSimp_c::kSampleHold);
    voice->NoteOn();
    lfo->SetPhase(0.5f);
    // The random value is scaled from 0..255 to -1..1, so 0 gives -1 and 255 gives +1.
    EXPECT_NEAR(voice->cells.value, lfo->GetRandomValue(128) / 255.0f * 2.0f - 1.0f, 1e-6f);
}

TEST_F(LfoTest, LegatoKeepsRunningAndAFreshNoteRestarts)
{
    Make(LFOSimp_c::kTriangle);
    voice->NoteOn();
    voice->Run(700);
    const float value = voice->cells.value;
    const int32_t left = voice->cells.ticksLeft;
    voice->NoteOn(62, 100, true, true);
    // Exact equality is intended: a legato note must leave the running segment untouched, not
    // recompute it.
    EXPECT_EQ(voice->cells.value, value);
    EXPECT_EQ(voice->cells.ticksLeft, left);
    voice->NoteOn(62, 100, false, false);
    EXPECT_EQ(voice->cells.value, 0.0f);
    EXPECT_EQ(lfo->GetStage(), 0);
}

TEST_F(LfoTest, FadeOutFallsToZeroAndTheWaveformRestarts)
{
    Make(LFOSimp_c::kTriangle);
    voice->NoteOn();
    voice->Run(700);
    lfo->FadeOut();
    // The fade must be over within 28 ticks, about 5 ms.
    const std::vector<float> fade = voice->Run(28);
    EXPECT_NEAR(fade.back(), 0.0f, 1e-5f);
    EXPECT_EQ(lfo->GetStage(), 0);
    const std::vector<float> after = voice->Run(1000);
    EXPECT_GT(after.back(), after.front());
    // The restarted triangle climbs 1 / 1378.125 per tick, which gives about 0.726 here; the
    // tolerance is worth some 13 ticks.
    EXPECT_NEAR(after.back(), 1001.0f / 1378.125f, 0.01f);
}

TEST_F(LfoTest, ZeroLengthWaveformHoldsInsteadOfLooping)
{
    Make(LFOSimp_c::kTriangle);
    voice->NoteOn();
    // 4^40 shrinks the whole waveform below one tick, so stepping on to an entry that lasts would
    // never end. The LFO holds its value for eight ticks instead.
    lfo->SetRateModulation(40.0f);  // every entry shorter than a tick
    lfo->NextSegment();
    EXPECT_EQ(voice->cells.ticksLeft, 8);
    EXPECT_EQ(voice->cells.step, 0.0f);
}

// --- The voice LFO --------------------------------------------------------------------------------

class VoiceLfoTest : public ::testing::Test {
protected:
    void Make()
    {
        lfo = std::make_unique<AdvLFO_c>();
        voice = std::make_unique<ModulatorVoice>(*lfo);
        // The voice LFO starts out locked to a quarter note, so the tests that count in 1 Hz
        // periods must unlock it first.
        lfo->SetValue(0, AdvLFO_c::kNoteValue, LFOSimp_c::kNoteValueOff);  // free 1 Hz
    }
    std::unique_ptr<AdvLFO_c> lfo;
    std::unique_ptr<ModulatorVoice> voice;
};

TEST_F(VoiceLfoTest, DefaultsAreSyncedToAQuarterNote)
{
    AdvLFO_c fresh;
    ModulatorVoice v(fresh);
    EXPECT_EQ(fresh.GetDisplayText(0, AdvLFO_c::kNoteValue), " 1/4 ");
    EXPECT_TRUE(fresh.IsOn(0, AdvLFO_c::kSync));
    v.NoteOn();
    // No tempo is set here: the expected 2 Hz is a quarter note at 120 bpm.
    EXPECT_NEAR(fresh.GetLfo().GetRate(0), 2.0 / 5512.5, 1e-12);
}

TEST_F(VoiceLfoTest, FadesInOverTheAttackAndStays)
{
    Make();
    lfo->SetValue(0, AdvLFO_c::kWaveform, LFOSimp_c::kSquare);
    lfo->SetValue(0, AdvLFO_c::kAttack, 1000);  // 1 s
    voice->NoteOn();
    const std::vector<float> v = voice->Run(5512 * 3);
    // The square is always at +1 or -1, so its magnitude is the fade level alone: 1378 of 5512.5
    // attack ticks give 0.25.
    EXPECT_NEAR(std::fabs(v[1377]), 0.25f, 0.01f);
    EXPECT_NEAR(std::fabs(v[2756]), 0.5f, 0.01f);
    EXPECT_NEAR(std::fabs(v[5512 + 100]), 1.0f, 0.01f);
    // The decay is left at its default of 10001, one above the longest timed value, and the level
    // stays up.
    EXPECT_NEAR(std::fabs(v[5512 * 3 - 1]), 1.0f, 0.01f);
}

TEST_F(VoiceLfoTest, DelayKeepsItSilentAndAFiniteDecayEndsAtZero)
{
    Make();
    lfo->SetValue(0, AdvLFO_c::kWaveform, LFOSimp_c::kSquare);
    lfo->SetValue(0, AdvLFO_c::kDelay, 500);
    lfo->SetValue(0, AdvLFO_c::kDecay, 500);
    voice->NoteOn();
    const std::vector<float> v = voice->Run(5512 * 2);
    // A delay of 500 ms is 2756.25 ticks; the loop stops a few ticks before its end, and the check
    // at 2760 lies just after it.
    for (int32_t i = 0; i < 2750; ++i)
        ASSERT_EQ(v[i], 0.0f) << i;
    EXPECT_GT(std::fabs(v[2760]), 0.9f);
    EXPECT_EQ(v.back(), 0.0f);
}

TEST_F(VoiceLfoTest, StartsAtItsPhaseEvenOnLegatoNotes)
{
    Make();
    lfo->SetValue(0, AdvLFO_c::kPhase, 25);
    voice->NoteOn();
    // The fade-in takes a tick of delay and a tick of attack at the least.
    std::vector<float> v = voice->Run(3);
    EXPECT_NEAR(v.back(), 1.0f, 2e-3f);
    voice->Run(2000);
    voice->NoteOn(64, 100, true, true);
    // Unlike the plain LFO, this one seeks back to its phase on a legato note. The value is read
    // from the inner LFO, so the fade level plays no part.
    EXPECT_NEAR(lfo->GetLfoSegment().value, 1.0f, 2e-3f);
}

TEST_F(VoiceLfoTest, FollowsTheInnerLfoAcrossSegments)
{
    Make();
    voice->NoteOn();
    const std::vector<float> v = voice->Run(5512 * 2);
    EXPECT_NEAR(v[1377], 1.0f, 0.01f);
    EXPECT_NEAR(v[4134], -1.0f, 0.01f);
    EXPECT_NEAR(v[5512 + 1378], 1.0f, 0.01f);
}

TEST_F(VoiceLfoTest, RestartAtPhaseSkipsTheFadeIn)
{
    Make();
    // With a 5 s attack the fade stands at about 100 / 27562 = 0.004 after 100 ticks, so a value
    // of 1 is possible only if the restart skips it.
    lfo->SetValue(0, AdvLFO_c::kAttack, 5000);
    voice->NoteOn();
    voice->Run(100);
    lfo->RestartAtPhase(0.25f);
    EXPECT_NEAR(voice->cells.value, 1.0f, 1e-3f);
}

TEST_F(VoiceLfoTest, SwitchingSyncOffUnlocksItsRate)
{
    Make();
    // Make has unlocked the rate, so it is locked again here to give the switch something to undo.
    lfo->SetValue(0, AdvLFO_c::kNoteValue, 7);
    lfo->SetValue(0, AdvLFO_c::kSync, 0);
    EXPECT_EQ(lfo->GetValue(0, AdvLFO_c::kNoteValue), LFOSimp_c::kNoteValueOff);
    EXPECT_EQ(lfo->GetDisplayText(0, AdvLFO_c::kNoteValue), " Off ");
    EXPECT_TRUE(lfo->IsOn(0, AdvLFO_c::kSync));
}

} // namespace
