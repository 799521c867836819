// A note of the voice as a musician hears it: at the tuning table's pitch, shaped by the amplitude
// envelope, ended by its release; the matrix moving a destination; hostile values kept out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/global_part_parameters.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_voice_fixture.h"

using namespace qxtest;

namespace {

constexpr double kRate = EngineVoiceRig::kRate;

double PitchOf(const std::vector<float>& x, size_t from, size_t n)
{
    return PeakFrequency(x.data() + from, n, kRate, 50.0);
}

}  // namespace

TEST(EngineVoiceSound, NoteSoundsAtTheTuningPitchAndEndsAfterRelease)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 69, 100);
    EngineVoiceRig::Output_s held = rig.Render(22050);
    ASSERT_TRUE(AllFinite(held.left.data(), held.left.size()));
    EXPECT_GT(Rms(held.left.data() + 11025, 11025), 0.01);
    EXPECT_NEAR(Cents(PitchOf(held.left, 4096, 16384), 440.0), 0.0, 10.0);
    EXPECT_FALSE(held.finished[0]);

    rig.Release(0, 69);
    EngineVoiceRig::Output_s released = rig.Render(5 * 44100);
    EXPECT_TRUE(released.finished[0]);
    const size_t end = EndIndex(released.left.data(), released.left.size(), 1e-4);
    EXPECT_LT(end, released.left.size());
}

TEST(EngineVoiceSound, OctaveUpWhenTheKeyIsAnOctaveUp)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 81, 100);
    EngineVoiceRig::Output_s out = rig.Render(22050);
    EXPECT_NEAR(Cents(PitchOf(out.left, 4096, 16384), 880.0), 0.0, 10.0);
}

TEST(EngineVoiceSound, AttackRisesAndSustainHolds)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 57, 127);
    EngineVoiceRig::Output_s out = rig.Render(44100);
    const std::vector<double> rms = WindowedRms(out.left.data(), out.left.size(), 2205);
    ASSERT_GE(rms.size(), 20u);
    // Starts from silence, then settles: the last windows stay within 1 dB.
    const double peak = Peak(out.left.data(), out.left.size());
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(std::fabs(out.left[0]), 0.05 * peak);
    EXPECT_LT(rms[0], rms[10] + 1e-9);
    EXPECT_NEAR(ToDb(rms[18]), ToDb(rms[19]), 1.0);
}

TEST(EngineVoiceSound, MatrixRowMovesThePitchByItsAmount)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    // Row 0: velocity (1.0 at 127 with a linear curve) into "Osc 1$Pitch": 0.25 is 12 semitones.
    rig.Set(0, kMatrixSourceBase + 0, 2);
    rig.Set(0, kMatrixAmountBase + 0, 2500);
    rig.Set(0, kMatrixDestinationBase + 0, 1);
    rig.Start(0, 0, 69, 127);
    EngineVoiceRig::Output_s out = rig.Render(22050);
    EXPECT_NEAR(Cents(PitchOf(out.left, 4096, 16384), 880.0), 0.0, 10.0);
}

TEST(EngineVoiceSound, HostileControlValuesNeverReachTheOutput)
{
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f};
    for (float h : hostile) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, 90, 1);  // a second generator, wavetable
        rig.Set(0, 89, 1);
        rig.Set(0, 105, 1);
        rig.Set(0, 104, 2);
        for (float& s : rig.layers.layers[0].sources)
            s = h;
        rig.layers.layers[0].pitchWheel = h;
        rig.layers.layers[0].volume = h;
        rig.layers.layers[0].pan = h;
        rig.layers.masterTuning = h;
        // Every matrix row reads a layer source into a destination.
        for (int32_t r = 0; r < 16; ++r) {
            rig.Set(0, kMatrixSourceBase + r, 4 + (r % 9));
            rig.Set(0, kMatrixAmountBase + r, 10000);
            rig.Set(0, kMatrixDestinationBase + r, (r * 3) % 47);
        }
        // Every LFO speed is modulated too, and the LFOs reach their next segments.
        for (int32_t i = 0; i < 4; ++i) {
            rig.Set(0, kMatrixSourceBase + 12 + i, 4 + i);
            rig.Set(0, kMatrixDestinationBase + 12 + i, 28 + i);
            rig.voices[0]->lfo[i].SetValue(0, AdvLFO_c::kSync, 0);
            rig.voices[0]->lfo[i].SetValue(0, AdvLFO_c::kFrequency, 3200);
        }
        rig.Start(0, 0, 60, 100);
        EngineVoiceRig::Output_s out = rig.Render(8192, 100);
        EXPECT_TRUE(AllFinite(out.left.data(), out.left.size())) << h;
        EXPECT_TRUE(AllFinite(out.right.data(), out.right.size())) << h;
        for (int32_t s = 0; s < kVoiceControlStreams; ++s)
            for (int32_t i = 0; i < kControlStreamLength; ++i)
                EXPECT_TRUE(std::isfinite(rig.streamMemory[s][i])) << s;
    }
}

TEST(EngineVoiceSound, MatrixRowsRouteSourcesToTheirDestinations)
{
    struct Case_s {
        int32_t source;
        int32_t destination;
        int32_t liveSlot;
        bool additive;
    };
    // Layer sources (mod wheel, CC16, foot) and a note source, additive and multiplicative targets.
    const Case_s cases[] = {
        {5, 16, 16, true},    // "Modulation Wheel" -> "Fil 1$Cutoff    "
        {9, 7, 13, true},     // "CC16 Controller " -> "Osc 2$Balance   "
        {7, 45, 21, false},   // "Foot Controller " -> "Main $Amplitude "
        {2, 12, 3, false},    // "Velocity        " -> "Osc 4$Amplitude "
        {8, 46, 22, true},    // "ExpressionContr " -> "Main $Pitch     "
    };
    for (const Case_s& c : cases) {
        float value[2] = {};
        float sourceValue = 0.0f;
        for (int32_t routed = 0; routed < 2; ++routed) {
            EngineVoiceRig rig;
            rig.UsePlainPatch(0);
            for (float& s : rig.layers.layers[0].sources)
                s = 0.5f;
            if (routed) {
                rig.Set(0, kMatrixSourceBase + 3, c.source);
                rig.Set(0, kMatrixAmountBase + 3, 4000);
                rig.Set(0, kMatrixDestinationBase + 3, c.destination);
            }
            rig.Start(0, 0, 60, 127);
            rig.Render(256);
            QuendrixTone_c& v = *rig.voices[0];
            value[routed] = v.GetLiveValues()[c.liveSlot];
            sourceValue = c.source == 2 ? v.GetSources().velocityBipolar : 0.5f;
        }
        const float expected =
            c.additive ? value[0] + sourceValue * 0.4f : value[0] * (1.0f + sourceValue * 0.4f);
        if (c.liveSlot == 16)  // the cutoff also follows the smoothed control every tick
            EXPECT_NEAR(value[1] - value[0], sourceValue * 0.4f, 1e-4f) << c.source;
        else
            EXPECT_NEAR(value[1], expected, 1e-5f) << c.source << " -> " << c.destination;
    }
}

TEST(EngineVoiceSound, ExtremeSettingsOfEveryGlobalParameterStayFinite)
{
    for (float extreme : {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EngineVoiceRig rig;
        for (int32_t i = 0; i < kGlobalParameterCount; ++i)
            rig.global.SetNormalized(0, i, extreme);
        rig.Set(0, 86, 1);  // at least one generator sounds
        rig.Start(0, 0, 60, 127);
        EngineVoiceRig::Output_s out = rig.Render(8192, 77);
        EXPECT_TRUE(AllFinite(out.left.data(), out.left.size())) << extreme;
        EXPECT_TRUE(AllFinite(out.right.data(), out.right.size())) << extreme;
    }
}
