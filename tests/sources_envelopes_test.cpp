// The voice envelopes on a fake voice: stage times in control ticks at 44.1 and 192 kHz, curves,
// tempo-synced times, key and velocity scaling, releases from any stage, legato and stolen notes,
// the five-point envelope's loop and release, and the LFO fade-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/parameter.h"
#include "framework/process_tempo.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_delay_attack_decay.h"
#include "sources/envelope_five_point.h"
#include "tests/support/sources_voice_fixture.h"
#include "tests/support/tempo_scope.h"

namespace {

using qxtest::ModulatorVoice;

// Ticks played until the envelope leaves a stage; -1 when it does not within limit.
int32_t TicksInStage(ModulatorVoice& voice, int32_t stageNow, int32_t limit)
{
    for (int32_t i = 1; i <= limit; ++i) {
        voice.Tick();
        // The stage is read after the tick, so the tick that leaves the stage is counted too: a
        // stage of 551 ticks returns 551.
        if (voice.module.GetStage() != stageNow)
            return i;
    }
    return -1;
}

// Ticks played until the segment holds (the sustain point); -1 when not within limit.
int32_t TicksUntilHeld(ModulatorVoice& voice, int32_t limit)
{
    for (int32_t i = 1; i <= limit; ++i) {
        voice.Tick();
        // The last point of the five-point envelope keeps its stage number while it sustains, so a
        // stage change cannot mark its end; the remaining count being set to the hold value does.
        if (voice.cells.ticksLeft == kSegmentHold)
            return i;
    }
    return -1;
}

using qxtest::TempoScope;

class AdsfrTest : public ::testing::Test {
protected:
    // Builds a new envelope and a new voice around it, so a second call inside one test starts
    // from default settings and every Set has to be repeated after it.
    void Make(float rate)
    {
        env = std::make_unique<EnvADSFR_c>();
        voice = std::make_unique<ModulatorVoice>(*env, rate);
    }
    void Set(int32_t index, int32_t raw) { env->SetValue(0, index, raw); }
    // Straight stages, so times are exact tick counts.
    void MakeLinear(float rate)
    {
        // Make comes first because it replaces the envelope, and the switch set below would be
        // lost with the old one.
        Make(rate);
        Set(EnvADSFR_c::kLogDecay, 0);
    }

    // Declared before the voice that is built on it: members are destroyed in reverse order, so
    // the voice goes while its envelope still exists.
    std::unique_ptr<EnvADSFR_c> env;
    std::unique_ptr<ModulatorVoice> voice;
};

TEST_F(AdsfrTest, StageTimesAreWholeControlTicksAtEveryRate)
{
    struct Case { float rate; int32_t attackRaw, decayRaw, releaseRaw; int32_t attack, decay, release; };
    // Ticks = truncate (seconds × rate / 8).
    const Case cases[] = {
        {44100.0f, 100, 200, 50, 551, 1102, 275},
        {48000.0f, 100, 200, 50, 600, 1200, 300},
        {192000.0f, 100, 200, 50, 2400, 4800, 1200},
        {44100.0f, 1, 1, 1, 5, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MakeLinear(c.rate);
        // Raw times are thousandths of a second: 100 is 0.1 s, and 0.1 × 44100 / 8 = 551.25 is cut
        // to 551 ticks. A raw 1 gives 5.51, so 5 ticks.
        Set(EnvADSFR_c::kAttackTime, c.attackRaw);
        Set(EnvADSFR_c::kDecayTime, c.decayRaw);
        Set(EnvADSFR_c::kReleaseTime, c.releaseRaw);
        Set(EnvADSFR_c::kSustainLevel, 500);
        voice->NoteOn();
        // The stages are 0 attack, 1 decay, 2 sustain and 3 release. Each measurement starts on
        // the tick where the one before it stopped, so these calls must stay in this order.
        EXPECT_EQ(TicksInStage(*voice, 0, 100000), c.attack);
        EXPECT_EQ(TicksInStage(*voice, 1, 100000), c.decay);
        EXPECT_NEAR(voice->cells.value, 0.5f, 1e-3f);
        EXPECT_EQ(env->GetStage(), 2);
        voice->Run(1000);
        EXPECT_NEAR(voice->cells.value, 0.5f, 1e-3f) << "the sustain holds";
        voice->NoteOff();
        // A release from the sustain takes its whole set time although it starts at 0.5; only a
        // release during the attack is shortened in proportion to the level.
        EXPECT_EQ(TicksInStage(*voice, 3, 100000), c.release);
        EXPECT_TRUE(env->IsEnded());
        EXPECT_EQ(voice->cells.value, 0.0f);
    }
}

TEST_F(AdsfrTest, DefaultEnvelopeRisesAtOnceHoldsAndEndsSoonAfterRelease)
{
    Make(44100.0f);
    voice->NoteOn();
    EXPECT_EQ(TicksInStage(*voice, 0, 100), 5);
    // The attack took 5 ticks and five more finish the default decay, so the envelope has just
    // reached its sustain.
    voice->Run(5);
    EXPECT_EQ(env->GetStage(), 2);
    EXPECT_NEAR(voice->cells.value, 1.0f, 1e-4f);
    voice->Run(20000);
    EXPECT_NEAR(voice->cells.value, 1.0f, 1e-4f);
    EXPECT_FALSE(env->IsEnded());
    voice->NoteOff();
    const int32_t ticks = voice->TicksUntilEnded(100);
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 6);
    EXPECT_EQ(voice->cells.value, 0.0f);
}

TEST_F(AdsfrTest, HeldSustainDoesNotOverflowTheTickCountAtHighRates)
{
    // The two highest rates are the point of the test: 99999 s at 192 kHz is 99999 × 24000 =
    // 2,399,976,000 ticks, above the 32-bit limit of 2,147,483,647, while 96 kHz gives
    // 1,199,988,000 and fits. The expected value is therefore limited in double before it is cast.
    for (float rate : {44100.0f, 96000.0f, 176400.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        MakeLinear(rate);
        Set(EnvADSFR_c::kSustainLevel, 700);
        voice->NoteOn();
        TicksInStage(*voice, 0, 1000);
        TicksInStage(*voice, 1, 1000);
        // The remaining count is compared right on entering the sustain, before any further tick
        // can change it.
        ASSERT_EQ(env->GetStage(), 2);
        // 99999 s in ticks, at most the hold count: never negative or a single tick.
        EXPECT_EQ(voice->cells.ticksLeft,
                  static_cast<int32_t>(std::min(99999.0 * (rate / 8.0f), static_cast<double>(kSegmentHold))));
        voice->Run(50000);
        EXPECT_EQ(env->GetStage(), 2);
        EXPECT_NEAR(voice->cells.value, 0.7f, 1e-3f);
        voice->NoteOff();
        EXPECT_GT(voice->TicksUntilEnded(1000), 0);
    }
}

TEST_F(AdsfrTest, CurvesBendTheStageAndKeepItsLength)
{
    // Raw 33 is c = 0.33, so k = 3.03 and 0.5^3.03 = 0.122. Above 1 the mirror uses 2 - c: raw 185
    // gives k = 1 / 0.15 = 6.67, and 1 - 0.5^6.67 = 0.990.
    struct Case { int32_t curveRaw; float atHalf; float tolerance; };
    // A decay of 1 s from 1 to 0: level at half time = 0.5^k, k = 1 / c (c <= 1) or the mirror.
    const Case cases[] = {{33, 0.122f, 0.03f}, {100, 0.5f, 0.03f}, {185, 1.0f - 0.0098f, 0.03f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curveRaw);
        Make(44100.0f);
        Set(EnvADSFR_c::kDecayTime, 1000);
        Set(EnvADSFR_c::kSustainLevel, 0);
        Set(EnvADSFR_c::kFallTime, 1);  // a rise keeps the envelope alive at 0
        Set(EnvADSFR_c::kDecayCurve, c.curveRaw);
        voice->NoteOn();
        TicksInStage(*voice, 0, 100);
        ASSERT_EQ(env->GetStage(), 1);
        // A curved stage is played in 32 pieces, and so is raw 100, whose shape is straight,
        // because Make leaves kLogDecay at its default.
        EXPECT_EQ(env->GetPieceCount(), 32);
        // One second is 5512 ticks, so 2756 is exactly half. The remaining half is measured below,
        // which shows that the curve bends the level without moving the end of the stage.
        const std::vector<float> decay = voice->Run(2756);
        EXPECT_NEAR(decay.back(), c.atHalf, c.tolerance);
        EXPECT_EQ(TicksInStage(*voice, 1, 10000), 5512 - 2756);
        EXPECT_NEAR(voice->cells.value, 0.0f, 1e-3f);
    }
}

TEST_F(AdsfrTest, SyncedTimesCountEighthNotesOfTheProcessTempo)
{
    struct Case { double bpm; int32_t unitsRaw; int32_t ticks; };
    // A raw 100 is one eighth note: at 120 bpm that is 0.25 s, or 1378.1 ticks, cut to 1378. At
    // 240 bpm a raw 50 is half of 0.125 s, which gives 344.
    const Case cases[] = {{120.0, 100, 1378}, {90.0, 100, 1837}, {120.0, 400, 5512}, {240.0, 50, 344}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        TempoScope tempo(c.bpm);
        MakeLinear(44100.0f);
        Set(EnvADSFR_c::kSync, 1);
        Set(EnvADSFR_c::kAttackSync, c.unitsRaw);
        Set(EnvADSFR_c::kAttackTime, 10000);  // not read while synced
        voice->NoteOn(60, 127);
        EXPECT_EQ(TicksInStage(*voice, 0, 100000), c.ticks);
    }
}

TEST_F(AdsfrTest, KeyAndVelocityScaleTheTimes)
{
    // Key 60 is the neutral key: with the pitch scale at 100, key 72 halves the times and key 48
    // doubles them. The first case plays key 72 with the scale at 0 and must keep the plain times.
    struct Case { int32_t pitchScale, velocityScale, key, velocity; int32_t attack, decay; };
    // Attack 0.1 s (551 ticks), decay 0.2 s (1102). Pitch scale 100: an octave up halves the
    // times. Velocity scale 100 at 127 (factor 4.024): the attack is divided, and with
    // "Velocity Attack" on the decay is not scaled.
    const Case cases[] = {
        {0, 0, 72, 100, 551, 1102},
        {100, 0, 72, 100, 275, 551},
        {100, 0, 48, 100, 1102, 2205},
        {0, 100, 60, 127, 136, 1102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        MakeLinear(44100.0f);
        Set(EnvADSFR_c::kAttackTime, 100);
        Set(EnvADSFR_c::kDecayTime, 200);
        Set(EnvADSFR_c::kSustainLevel, 500);
        Set(EnvADSFR_c::kPitchScale, c.pitchScale);
        Set(EnvADSFR_c::kVelocityScale, c.velocityScale);
        voice->NoteOn(c.key, c.velocity);
        // One tick of tolerance covers the truncation of a scaled time, such as 551.25 / 4.024 =
        // 136.99, which is expected as 136.
        EXPECT_NEAR(TicksInStage(*voice, 0, 100000), c.attack, 1);
        EXPECT_NEAR(TicksInStage(*voice, 1, 100000), c.decay, 1);
    }
}

TEST_F(AdsfrTest, ModulationInputsScaleStageTimes)
{
    struct Case { float input; int32_t ticks; };
    // 551 ticks × P(-a)^4, a = clamp (input / 2, -1, 1): +1 gives 0.25085, -1 gives 4.02401, the
    // largest inputs 1/16.
    const Case cases[] = {{0.0f, 551}, {1.0f, 138}, {-1.0f, 2218}, {8.0f, 34}, {std::nanf(""), 551}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        MakeLinear(44100.0f);
        Set(EnvADSFR_c::kAttackTime, 100);
        voice->NoteOn();
        *env->GetModulationInput(0) = c.input;
        // The note start has already entered the attack with the input still at 0. Entering the
        // stage again makes the envelope take its length from the new input.
        env->EnterStage(0);
        EXPECT_NEAR(TicksInStage(*voice, 0, 100000), c.ticks, 1);
    }
}

TEST_F(AdsfrTest, ReleaseDuringTheAttackKeepsTheSlopeOfAFullRelease)
{
    MakeLinear(44100.0f);
    Set(EnvADSFR_c::kAttackTime, 200);   // 1102 ticks
    Set(EnvADSFR_c::kReleaseTime, 100);  // 551 ticks from full level
    voice->NoteOn();
    voice->Run(551);
    EXPECT_NEAR(voice->cells.value, 0.5f, 1e-3f);
    voice->NoteOff();
    EXPECT_TRUE(env->IsReleaseFromStart());
    // The release starts at level 0.5 and falls as steeply as one from full level, so it needs
    // half the time: 551.25 × 0.5 = 275.6, cut to 275.
    EXPECT_EQ(TicksInStage(*voice, 3, 10000), 275);
    EXPECT_TRUE(env->IsEnded());
}

TEST_F(AdsfrTest, CurvedReleaseDuringTheAttackContinuesFromTheCurrentLevel)
{
    Make(44100.0f);
    Set(EnvADSFR_c::kAttackTime, 200);
    Set(EnvADSFR_c::kReleaseTime, 500);
    voice->NoteOn();
    voice->Run(300);
    const float level = voice->cells.value;
    voice->NoteOff();
    // The note-off itself must not move the output; a jump here would be heard as a click.
    EXPECT_NEAR(voice->cells.value, level, 1e-3f);
    const std::vector<float> release = voice->Run(4000);
    // The level may never climb during the release, apart from a small allowance for rounding. A
    // release that restarted from full level would fail here.
    for (size_t i = 1; i < release.size(); ++i)
        ASSERT_LE(release[i], release[i - 1] + 2e-4f) << i;
    EXPECT_TRUE(env->IsEnded());
}

TEST_F(AdsfrTest, FallAndRiseInTheSustain)
{
    struct Case { int32_t fallRaw; int32_t sustainRaw; bool ends; float level; int32_t ticks; };
    const Case cases[] = {
        {-1000, 500, true, 0.0f, 55},  // -10: down to 0 in 0.01 s, then ended
        {1000, 500, false, 1.0f, 55},  // +10: up to 1 in 0.01 s, then held
        {0, 0, true, 0.0f, 0},         // sustain 0 without a fall: ends on entering the sustain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallRaw);
        MakeLinear(44100.0f);
        Set(EnvADSFR_c::kFallTime, c.fallRaw);
        Set(EnvADSFR_c::kSustainLevel, c.sustainRaw);
        voice->NoteOn();
        // The default attack and decay take 5 ticks each, so ten ticks end exactly on entering the
        // sustain and the fall or rise is timed from its first tick.
        voice->Run(10);
        if (c.ticks == 0) {
            EXPECT_TRUE(env->IsEnded());
            continue;
        }
        ASSERT_EQ(env->GetStage(), 2);
        if (c.ends) {
            EXPECT_EQ(TicksInStage(*voice, 2, 100), c.ticks);
        } else {
            EXPECT_EQ(voice->TicksUntilAtLeast(1.0f - 1e-4f, 100), c.ticks);
            // Having reached the top, the rise must not end the envelope: -1 means that the
            // sustain stage was not left within the limit.
            EXPECT_EQ(TicksInStage(*voice, 2, 1000), -1);
        }
        EXPECT_EQ(env->IsEnded(), c.ends);
        EXPECT_NEAR(voice->cells.value, c.level, 1e-3f);
    }
}

TEST_F(AdsfrTest, LegatoLeavesTheEnvelopeAndAStolenVoiceAttacksFromWhereItIs)
{
    MakeLinear(44100.0f);
    Set(EnvADSFR_c::kAttackTime, 100);
    voice->NoteOn();
    voice->Run(200);
    const float level = voice->cells.value;
    // The last two arguments are the stolen voice and legato. With both set the running attack
    // goes on untouched, so full level comes after the remaining 351 ticks.
    voice->NoteOn(62, 100, true, true);
    EXPECT_EQ(env->GetStage(), 0);
    EXPECT_EQ(voice->cells.value, level);
    EXPECT_EQ(voice->TicksUntilAtLeast(1.0f - 1e-4f, 1000), 551 - 200);

    MakeLinear(44100.0f);
    Set(EnvADSFR_c::kAttackTime, 100);
    Set(EnvADSFR_c::kSustainLevel, 500);
    voice->NoteOn();
    voice->Run(2000);
    // Stolen without legato: the attack starts again, but from the held 0.5 and not from 0, so the
    // first new value is already above 0.5.
    voice->NoteOn(62, 100, true, false);
    EXPECT_NEAR(voice->cells.value, 0.5f, 1e-3f);
    EXPECT_EQ(env->GetStage(), 0);
    const std::vector<float> attack = voice->Run(100);
    EXPECT_GT(attack.front(), 0.5f);
}

TEST_F(AdsfrTest, FadeOutEndsTheEnvelopeInFiveMilliseconds)
{
    Make(44100.0f);
    Set(EnvADSFR_c::kDecayTime, 5000);
    Set(EnvADSFR_c::kSustainLevel, 0);
    voice->NoteOn();
    voice->Run(500);
    // After 500 ticks of a five-second decay the level is still high, so only the fade can end the
    // envelope this soon: 0.005 × 5512.5 = 27.6 ticks.
    env->FadeOut();
    const int32_t ticks = voice->TicksUntilEnded(100);
    EXPECT_NEAR(ticks, 28, 1);
    EXPECT_EQ(voice->cells.value, 0.0f);
    voice->Run(100);
    EXPECT_EQ(voice->cells.value, 0.0f);
}

TEST_F(AdsfrTest, UnboundOrUndeclaredEnvelopeDoesNothing)
{
    // No voice is built around this envelope, so it has no cells to write to. Each call has to
    // return without using them and leave the envelope ended.
    EnvADSFR_c loose;
    loose.SetSampleRate(44100.0f);
    loose.NoteOn(0, Note_c(60, 100), false, false);
    loose.NoteOff(0, Note_c(60, 0));
    loose.NextSegment();
    EXPECT_TRUE(loose.IsEnded());
}

// --- Five-point envelope --------------------------------------------------------------------------

class FivePointTest : public ::testing::Test {
protected:
    void Make(float rate = 44100.0f)
    {
        env = std::make_unique<Env5s_c>();
        voice = std::make_unique<ModulatorVoice>(*env, rate);
    }
    void Set(int32_t index, int32_t raw) { env->SetValue(0, index, raw); }
    void SetPoint(int32_t k, int32_t timeRaw, int32_t levelPercent)
    {
        // Time and level settings alternate, so point k lies 2 × k after the first of its kind.
        // The sync settings lie next to each other and are indexed by k alone.
        Set(Env5s_c::kP0Time + 2 * k, timeRaw);
        Set(Env5s_c::kP0Level + 2 * k, levelPercent);
    }

    std::unique_ptr<Env5s_c> env;
    std::unique_ptr<ModulatorVoice> voice;
};

TEST_F(FivePointTest, PlaysItsPointsHoldsTheLastAndReleases)
{
    Make();
    SetPoint(0, 100, 100);
    SetPoint(1, 200, 20);
    SetPoint(2, 100, 80);
    SetPoint(3, 100, 60);
    Set(Env5s_c::kReleaseTime, 100);
    voice->NoteOn();
    const int32_t expected[] = {551, 1102, 551, 551};
    const float levels[] = {1.0f, 0.2f, 0.8f, 0.6f};
    for (int32_t k = 0; k < 4; ++k) {
        // The fourth point does not lead to another stage until the note is released, so its
        // arrival is recognised by the hold count.
        EXPECT_EQ(k < 3 ? TicksInStage(*voice, k, 10000) : TicksUntilHeld(*voice, 10000), expected[k]) << k;
        EXPECT_NEAR(voice->cells.value, levels[k], 1e-3f) << k;
    }
    EXPECT_EQ(env->GetStage(), 3);
    voice->Run(5000);
    EXPECT_NEAR(voice->cells.value, 0.6f, 1e-3f);
    voice->NoteOff();
    // The note-off enters the release stage at once, without waiting for a tick.
    EXPECT_EQ(env->GetStage(), 4);
    EXPECT_EQ(TicksInStage(*voice, 4, 10000), 551);
    EXPECT_TRUE(env->IsEnded());
}

TEST_F(FivePointTest, LoopCyclesUntilNoteOffAndTheReleaseEndsAtZero)
{
    Make();
    for (int32_t k = 0; k < 4; ++k)
        SetPoint(k, 10, k % 2 == 0 ? 100 : 0);  // 55 ticks each
    Set(Env5s_c::kLoop, 1);
    Set(Env5s_c::kReleaseLevel, 50);
    voice->NoteOn();
    // Five rounds of four points at 55 ticks each. Points 0 and 2 reach full level, so each round
    // has two peaks and ten are expected in all.
    const std::vector<float> values = voice->Run(55 * 4 * 5);
    int32_t peaks = 0;
    for (size_t i = 1; i + 1 < values.size(); ++i)
        peaks += values[i] > 0.99f && values[i + 1] < values[i];
    EXPECT_EQ(peaks, 10);
    EXPECT_FALSE(env->IsEnded());
    voice->NoteOff();
    EXPECT_EQ(TicksInStage(*voice, 4, 1000), 5);
    EXPECT_TRUE(env->IsEnded());
    EXPECT_EQ(voice->cells.value, 0.0f) << "the release level drops to 0 at the end";
}

TEST_F(FivePointTest, ZeroLengthLoopHoldsTheSustainInsteadOfHanging)
{
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync);
        // In the unsynced case a raw time of 1 is 0.001 s, which at one tick per second is cut to
        // 0 ticks.
        Make(sync ? 44100.0f : 8.0f);  // a control rate of 1: every point has zero length
        Set(Env5s_c::kLoop, 1);
        Set(Env5s_c::kSync, sync ? 1 : 0);
        for (int32_t k = 0; k < 4; ++k) {
            Set(Env5s_c::kP0Sync + k, 0);
            SetPoint(k, 1, 30 + 10 * k);
        }
        // With every point empty, a loop that kept looking for the next point with a length would
        // never return from the note start. The envelope must stop at the last point and hold its
        // level, 30 + 10 × 3 = 60 percent.
        voice->NoteOn();
        EXPECT_EQ(env->GetStage(), 3);
        EXPECT_NEAR(voice->cells.value, 0.6f, 1e-4f);
        EXPECT_EQ(voice->cells.ticksLeft, kSegmentHold);
        voice->NoteOff();
        // Zero ticks are accepted because at the control rate of 1 a short release has no length
        // either.
        EXPECT_GE(voice->TicksUntilEnded(2000), 0);
    }
}

TEST_F(FivePointTest, ZeroSyncTimeJumpsToItsLevel)
{
    TempoScope tempo(120.0);
    Make();
    Set(Env5s_c::kSync, 1);
    Set(Env5s_c::kP0Sync, 0);
    Set(Env5s_c::kP1Sync, 100);  // 1378 ticks at 120 bpm
    SetPoint(0, 1, 70);
    SetPoint(1, 1, 20);
    // The empty first point is passed within the note start, before any tick: its level of 0.7 is
    // taken at once and the second point begins with its full count.
    voice->NoteOn();
    EXPECT_EQ(env->GetStage(), 1);
    EXPECT_NEAR(voice->cells.value, 0.7f, 1e-6f);
    EXPECT_EQ(voice->cells.ticksLeft, 1378);
}

TEST_F(FivePointTest, KeyScalingAppliesToEveryPoint)
{
    Make();
    Set(Env5s_c::kPitchScale, 100);
    for (int32_t k = 0; k < 4; ++k)
        SetPoint(k, 100, 50);
    // Key 72 is an octave above the neutral key, so each point's 551.25 ticks become 275.6.
    voice->NoteOn(72);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(k < 3 ? TicksInStage(*voice, k, 10000) : TicksUntilHeld(*voice, 10000), 275, 1) << k;
}

// --- Delay, attack, decay -------------------------------------------------------------------------

TEST(FadeIn, WaitsRisesAndHoldsOrDecays)
{
    struct Case { int32_t decayRaw; bool holds; };
    // A decay of 10001 means hold, while 100 is an ordinary 0.1 s.
    for (const Case& c : {Case{10001, true}, Case{100, false}}) {
        SCOPED_TRACE(c.decayRaw);
        EnvDAD_c env;
        ModulatorVoice voice(env);
        env.SetValue(0, EnvDAD_c::kDelayTime, 100);   // 551 ticks
        env.SetValue(0, EnvDAD_c::kAttackTime, 200);  // 1102 ticks
        env.SetValue(0, EnvDAD_c::kDecayTime, c.decayRaw);
        voice.NoteOn();
        EXPECT_EQ(TicksInStage(voice, 0, 10000), 551);
        EXPECT_EQ(voice.cells.value, 0.0f);
        EXPECT_EQ(TicksInStage(voice, 1, 10000), 1102);
        EXPECT_NEAR(voice.cells.value, 1.0f, 1e-3f);
        if (c.holds) {
            // These 100000 ticks are about 18 s, longer than the 10 s that 10001 would last as a
            // time, so a slow decay could not pass for a hold.
            voice.Run(100000);
            EXPECT_NEAR(voice.cells.value, 1.0f, 1e-3f);
            EXPECT_FALSE(env.IsEnded());
        } else {
            EXPECT_EQ(TicksInStage(voice, 2, 10000), 551);
            EXPECT_TRUE(env.IsEnded());
            EXPECT_EQ(voice.cells.value, 0.0f);
        }
    }
}

} // namespace
