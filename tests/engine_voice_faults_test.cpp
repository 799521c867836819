// The voice where a literal reading would go wrong: a voice taken by another layer keeps no module
// of its previous note, exhausted segments never stall or divide by zero, a silent sync source
// leaves no edges in any sub-voice, voices leak nothing to each other through the shared streams,
// and envelope-time inputs never accumulate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/global_part_parameters.h"
#include "framework/runtime_random.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_voice_fixture.h"

using namespace qxtest;

TEST(EngineVoiceFaults, VoiceTakenByAnotherLayerSelectsThatLayersModules)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.UsePlainPatch(1);
    rig.Set(1, kGloGenerator0Type, 1);  // wavetable
    rig.Set(1, 101, 2);                 // Scream
    rig.Set(1, 115 + 7, 1);             // five-stage amplitude envelope
    rig.Set(1, 159, 6000);              // "AnaDri"
    QuendrixTone_c& v = *rig.voices[0];

    rig.Start(0, 0, 60);
    rig.Render(1024);
    EXPECT_EQ(v.GetActiveGenerator(0), &v.analog[0]);

    rig.Start(0, 1, 64, 100, true);
    EXPECT_EQ(v.GetActiveGenerator(0), &v.wavetable[0]);
    EXPECT_EQ(v.GetActiveFilter(0), &v.scream[0]);
    EXPECT_EQ(v.GetActiveEnvelope(7), &v.fiveStage[7]);
    EXPECT_FALSE(v.analog[0].IsEnabled());
    EXPECT_FALSE(v.silk[0].IsEnabled());
    EXPECT_TRUE(v.wavetable[0].IsEnabled());
    EXPECT_NEAR(v.analog[0].GetDrift().GetDepth(), 6000 * 8.333333333333e-7, 1e-7);
    EngineVoiceRig::Output_s out = rig.Render(8192);
    EXPECT_GT(Rms(out.left.data() + 4096, 4096), 1e-3);
}

TEST(EngineVoiceFaults, VoiceTakenBySameLayerKeepsItsModulesUnlessTheTypesChanged)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    QuendrixTone_c& v = *rig.voices[0];
    rig.Start(0, 0, 60);
    rig.Render(512);
    rig.Start(0, 0, 62, 100, true);
    EXPECT_EQ(v.GetActiveGenerator(0), &v.analog[0]);
    EXPECT_TRUE(v.analog[0].IsEnabled());

    rig.Set(0, kGloGenerator0Type, 2);
    rig.Start(0, 0, 64, 100, true);
    EXPECT_EQ(v.GetActiveGenerator(0), &v.noise[0]);
    EXPECT_FALSE(v.analog[0].IsEnabled());
}

TEST(EngineVoiceFaults, ExhaustedSegmentsNeverStallOrDivideByZero)
{
    for (int32_t ticksLeft : {0, -1, -5}) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.UseEverySlot(0);
        rig.Start(0, 0, 60);
        QuendrixTone_c& v = *rig.voices[0];
        rig.Render(256);
        for (int32_t c = 0; c < QuendrixTone_c::kMovingCells; ++c) {
            v.GetCells()[c].ticksLeft = ticksLeft;
            v.GetCells()[c].step = 1.0f;
        }
        // One-frame chunks push the tick phase past a tick: every running segment is lengthened.
        for (int32_t chunk = 0; chunk < 64; ++chunk) {
            for (auto& s : rig.streamMemory)
                s[0] = std::nanf("");
            rig.Render(1, 1);
            for (int32_t s = 0; s < kVoiceControlStreams; ++s)
                ASSERT_TRUE(std::isfinite(rig.streamMemory[s][0])) << ticksLeft << " stream " << s;
            for (int32_t c = 0; c < QuendrixTone_c::kMovingCells; ++c) {
                ASSERT_TRUE(std::isfinite(v.GetCells()[c].value));
                ASSERT_TRUE(std::isfinite(v.GetCells()[c].step));
            }
        }
        // The amplitude envelope still moves: the note goes on sounding.
        EngineVoiceRig::Output_s out = rig.Render(4096);
        EXPECT_TRUE(AllFinite(out.left.data(), out.left.size()));
        EXPECT_GT(Rms(out.left.data(), out.left.size()), 1e-3) << ticksLeft;
    }
}

TEST(EngineVoiceFaults, EveryChunkWritesAllItsTicks)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.UseEverySlot(0);
    rig.Start(0, 0, 60);
    for (int32_t frames : {256, 200, 17, 8, 1}) {
        for (auto& s : rig.streamMemory)
            std::fill(std::begin(s), std::end(s), std::nanf(""));
        rig.Render(frames, frames);
        const int32_t ticks = (frames + 7) / 8;
        for (int32_t s = 0; s < kVoiceControlStreams; ++s)
            for (int32_t i = 0; i < ticks; ++i)
                ASSERT_TRUE(std::isfinite(rig.streamMemory[s][i])) << frames << " " << s << " " << i;
    }
}

TEST(EngineVoiceFaults, SilentSyncSourceClearsEverySubVoiceOfItsSlave)
{
    for (bool unison : {false, true}) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, 86, 0);  // slot 0 (the sync source) off
        rig.Set(0, 90, 1);  // slot 1 plays, synced to slot 0
        rig.Set(0, 140, 1);
        rig.Set(0, 94, 1);  // slot 2 plays (not a sync source), so only slot 0 clears the bits
        if (unison) {
            rig.Set(0, kGloSpread0, 2000);
            rig.Set(0, kGloSpread0 + 1, 2000);
        }
        rig.Start(0, 0, 60);
        for (auto& a : rig.syncBits)
            std::memset(a, 0xff, sizeof(a));
        rig.Render(256);
        for (int32_t a = 0; a < Generator_c::kMaxSubVoices; ++a)
            for (int32_t i = 0; i < 32; ++i)
                ASSERT_EQ(rig.syncBits[a][i], 0) << "unison " << unison << " array " << a << " byte " << i;
    }
}

// `render` plays the chosen voices of a two-voice rig; both voices must sound, and together they
// must sound as the sum of each alone.
template <typename Render>
void ExpectPairIsSumOfEachAlone(const Render& render)
{
    const EngineVoiceRig::Output_s both = render(std::vector<int32_t>{0, 1});
    const EngineVoiceRig::Output_s first = render(std::vector<int32_t>{0});
    const EngineVoiceRig::Output_s second = render(std::vector<int32_t>{1});
    ASSERT_GT(Rms(first.left.data(), first.left.size()), 1e-3);
    ASSERT_GT(Rms(second.left.data(), second.left.size()), 1e-3);
    double worst = 0.0;
    for (size_t i = 0; i < both.left.size(); ++i) {
        worst = std::max(worst, std::fabs(double(both.left[i]) - first.left[i] - second.left[i]));
        worst = std::max(worst, std::fabs(double(both.right[i]) - first.right[i] - second.right[i]));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(EngineVoiceFaults, SilentSyncSourceClearsAgainAfterAnotherVoiceWroteTheBits)
{
    // Voice 0 plays a sync source (slot 0) with its synced slot 1; voice 1 plays only a slot 1
    // synced to its silent slot 0. Both share the sync rows, so voice 1 must clear what voice 0
    // wrote in every chunk, though it cleared the rows in the chunk before.
    auto render = [](std::vector<int32_t> which) {
        SeedRuntimeRandom(7);
        EngineVoiceRig rig(2);
        for (int32_t layer : {0, 1}) {
            rig.UsePlainPatch(layer);
            rig.Set(layer, kGloGenerator1Type, 0);  // analog: the generator that follows sync bits
            rig.Set(layer, kGloGenerator1On, 1);
            rig.Set(layer, 140, 1);                 // slot 1 synced to slot 0
        }
        rig.Set(1, kGloGenerator0On, 0);
        rig.Start(0, 0, 60, 90);
        rig.Start(1, 1, 67, 110);
        return rig.Render(4096, 256, which);
    };
    ExpectPairIsSumOfEachAlone(render);
}

TEST(EngineVoiceFaults, TwoVoicesRenderAsEachAlone)
{
    // Voice 0 on layer 0: analog, Silk, into effect 0. Voice 1 on layer 1: wavetable, Scream, a
    // modulated cutoff and another level, into effect 1.
    auto prepare = [](EngineVoiceRig& rig) {
        rig.UsePlainPatch(0);
        rig.UsePlainPatch(1);
        rig.Set(1, kGloGenerator0Type, 1);
        rig.Set(1, 101, 2);
        rig.Set(1, 103, 2);
        rig.Set(1, 88, -60);
        rig.Set(1, kMatrixSourceBase, 13);  // LFO 1 into the cutoff of filter 1
        rig.Set(1, kMatrixAmountBase, 3000);
        rig.Set(1, kMatrixDestinationBase, 16);
    };
    auto render = [&](std::vector<int32_t> which) {
        SeedRuntimeRandom(7);
        EngineVoiceRig rig(2);
        prepare(rig);
        rig.Start(0, 0, 60, 90);
        rig.Start(1, 1, 67, 110);
        return rig.Render(8192, 256, which);
    };
    ExpectPairIsSumOfEachAlone(render);
}

TEST(EngineVoiceFaults, EnvelopeTimeInputsStartFromZeroAtEveryApplication)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    // Velocity (block rate) and LFO 1 (tick rate) both into the amplitude envelope's attack.
    rig.Set(0, kMatrixSourceBase + 0, 2);
    rig.Set(0, kMatrixAmountBase + 0, 5000);
    rig.Set(0, kMatrixDestinationBase + 0, 41);
    rig.Set(0, kMatrixSourceBase + 1, 13);
    rig.Set(0, kMatrixAmountBase + 1, 2000);
    rig.Set(0, kMatrixDestinationBase + 1, 41);
    rig.Start(0, 0, 60, 127);
    QuendrixTone_c& v = *rig.voices[0];
    const float velocity = v.GetSources().velocityBipolar;
    float lfoRange = 0.0f;
    for (int32_t chunk = 0; chunk < 200; ++chunk) {
        rig.Render(256);
        const float attack = *v.adsfr[7].GetModulationInput(0);
        const float lfo = v.GetCell(QuendrixTone_c::kFirstLfoCell).value;
        ASSERT_NEAR(attack, velocity * 0.5f + lfo * 0.2f, 0.2f * 0.05f + 1e-5f) << chunk;
        lfoRange = std::max(lfoRange, std::fabs(lfo));
    }
    EXPECT_GT(lfoRange, 0.5f);
}
