// Note start: which module of each slot plays, how generators are synced and modulated at audio
// rate, the matrix order, the glide's starting note, the pitch-wheel ranges, the permanent LFOs'
// phases and the note's analog variations.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/global_part_parameters.h"
#include "tests/support/engine_voice_fixture.h"

namespace {

// One row of the type test. The values double as indices into the tables of expected modules, so
// they must stay within 0 to 3; the single envelope type goes to all eight envelope slots.
struct TypeCase_s {
    int32_t generatorType[4];
    int32_t filterType[2];
    int32_t envelopeType;
};

}  // namespace

TEST(EngineVoiceNoteStart, TypeParametersPickTheActiveModules)
{
    // Across the rows each filter slot meets all four of its types, and each generator slot meets
    // types 0 to 2. Type 3 appears for generator slot 0 alone, as the audio input has no row in
    // the other slots.
    const TypeCase_s cases[] = {
        {{0, 0, 0, 0}, {0, 0}, 0},
        {{1, 2, 1, 2}, {1, 2}, 1},
        {{2, 1, 2, 1}, {2, 3}, 0},
        {{3, 0, 1, 2}, {3, 1}, 1},
    };
    for (const TypeCase_s& c : cases) {
        EngineVoiceRig rig;
        QuendrixTone_c& v = *rig.voices[0];
        // The slots' type parameters lie four apart, so slot 2's is kGloGenerator0Type + 8.
        for (int32_t g = 0; g < 4; ++g)
            rig.Set(2, kGloGenerator0Type + 4 * g, c.generatorType[g]);
        rig.Set(2, 101, c.filterType[0]);
        rig.Set(2, 104, c.filterType[1]);
        for (int32_t e = 0; e < 8; ++e)
            rig.Set(2, 115 + e, c.envelopeType);
        // The note starts on layer 2, the layer the parameters were set on.
        rig.Start(0, 2, 60);
        for (int32_t g = 0; g < 4; ++g) {
            Generator_c* expected[4] = {&v.analog[g], &v.wavetable[g], &v.noise[g], &v.audioInput};
            EXPECT_EQ(v.GetActiveGenerator(g), expected[c.generatorType[g]]) << g;
            EXPECT_TRUE(v.GetActiveGenerator(g)->IsEnabled());
        }
        for (int32_t k = 0; k < 2; ++k) {
            VariatorTone_c* expected[4] = {&v.silk[k], &v.cream[k], &v.scream[k], &v.comb[k]};
            EXPECT_EQ(v.GetActiveFilter(k), expected[c.filterType[k]]) << k;
        }
        for (int32_t e = 0; e < 8; ++e) {
            // The two arms are pointers to different classes, so one is cast to the common base
            // for the conditional to compile.
            Modulator_c* expected = c.envelopeType == 0 ? static_cast<Modulator_c*>(&v.adsfr[e]) : &v.fiveStage[e];
            EXPECT_EQ(v.GetActiveEnvelope(e), expected);
            Modulator_c* other = c.envelopeType == 0 ? static_cast<Modulator_c*>(&v.fiveStage[e]) : &v.adsfr[e];
            EXPECT_FALSE(other->IsEnabled());
        }
    }
}

TEST(EngineVoiceNoteStart, OnlyTheSwitchedSyncPairIsLinked)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    // Type 0 makes the analog module the active one in every slot, and those are the modules whose
    // links are read below.
    for (int32_t g = 0; g < 4; ++g)
        rig.Set(0, kGloGenerator0Type + 4 * g, 0);
    rig.Set(0, 140, 1);
    rig.Start(0, 0, 60);
    EXPECT_TRUE(v.analog[0].IsSyncSource());
    EXPECT_TRUE(v.analog[1].IsSyncSlave());

    // The same voice starts again with the other pair switched on, so links left over from the
    // first note would show here.
    rig.Set(0, 140, 0);
    rig.Set(0, 141, 1);
    rig.Start(0, 0, 60);
    EXPECT_FALSE(v.analog[0].IsSyncSource());
    EXPECT_FALSE(v.analog[1].IsSyncSlave());
    EXPECT_TRUE(v.analog[2].IsSyncSource());
    EXPECT_TRUE(v.analog[3].IsSyncSlave());
}

TEST(EngineVoiceNoteStart, AudioRateRoutesSetRenderModes)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    for (int32_t g = 0; g < 4; ++g)
        rig.Set(0, kGloGenerator0Type + 4 * g, 0);
    rig.Set(0, 87, 3);  // slot 0 frequency-modulates slot 1
    rig.Set(0, 95, 4);  // slot 2 amplitude-modulates slot 3
    rig.Start(0, 0, 60);
    EXPECT_EQ(v.analog[0].GetAudioModulationSource(), 1);
    EXPECT_EQ(v.analog[1].GetRenderMode(), 1);
    EXPECT_EQ(v.analog[2].GetAudioModulationSource(), 2);
    EXPECT_EQ(v.analog[3].GetRenderMode(), 2);

    // Values 0 and 1 both leave the target slot at render mode 0, and the new start has to undo
    // modes 1 and 2 of the note before.
    rig.Set(0, 87, 0);
    rig.Set(0, 95, 1);
    rig.Start(0, 0, 60);
    EXPECT_EQ(v.analog[1].GetRenderMode(), 0);
    EXPECT_EQ(v.analog[3].GetRenderMode(), 0);
}

TEST(EngineVoiceNoteStart, DepthRowsComeFirstAndFollowTheirSourcesRate)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    // Row 0: velocity into pitch; row 1: LFO 1 into row 0's depth. Row 0 becomes a tick row.
    rig.Set(0, kMatrixSourceBase + 0, 2);
    rig.Set(0, kMatrixDestinationBase + 0, 1);
    rig.Set(0, kMatrixSourceBase + 1, 13);
    rig.Set(0, kMatrixDestinationBase + 1, 24);
    rig.Start(0, 0, 60);
    // Velocity alone would make row 0 a block row. Its depth now changes with the LFO at every
    // tick, so the row moves to the control list and the block list ends up empty.
    EXPECT_EQ(v.GetRoutingListLength(Tone_c::kBlockAdditive), 0);
    ASSERT_EQ(v.GetRoutingListLength(Tone_c::kControlAdditive), 2);
    // Row 1 comes first, so that the depth it writes is in place when row 0 is applied in the same
    // pass.
    EXPECT_EQ(v.GetRoutingList(Tone_c::kControlAdditive).amount[0], v.GetModAmount(1));
    EXPECT_EQ(v.GetRoutingList(Tone_c::kControlAdditive).amount[1], v.GetModAmount(0));

    // Two velocity rows changing each other's depth: both block rows, in ascending order.
    rig.Set(0, kMatrixSourceBase + 1, 2);
    // Row 1 still aims at row 0's depth (24), and row 0 now aims at row 1's (25). No order puts
    // both depths first, so the rows keep their numbering.
    rig.Set(0, kMatrixDestinationBase + 0, 25);
    rig.Start(0, 0, 60);
    ASSERT_EQ(v.GetRoutingListLength(Tone_c::kBlockAdditive), 2);
    EXPECT_EQ(v.GetRoutingList(Tone_c::kBlockAdditive).amount[0], v.GetModAmount(0));
    EXPECT_EQ(v.GetRoutingList(Tone_c::kBlockAdditive).amount[1], v.GetModAmount(1));
    // Rows 16..23 never take part.
    rig.Set(0, kMatrixSourceBase + 20, 2);
    rig.Set(0, kMatrixDestinationBase + 20, 45);
    rig.Start(0, 0, 60);
    EXPECT_EQ(v.GetRoutingListLength(Tone_c::kBlockMultiplicative), 0);
}

TEST(EngineVoiceNoteStart, GlideStartsFromTheChannelsLastKeyWhenThereIsOne)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    // The stored note is read beforehand, since the test only needs it to stay unchanged when
    // there is no key to glide from.
    const int32_t before = v.glide.GetLastNote(1);
    rig.Start(0, 1, 60);
    EXPECT_EQ(v.glide.GetLastNote(1), before);

    // Key 48 differs from the played 60, so the check tells the previous key from the new one.
    rig.layers.layers[1].lastKey[0] = 48;
    rig.layers.layers[1].freshStart = false;
    rig.Start(0, 1, 60);
    EXPECT_EQ(v.glide.GetLastNote(1), 48);
    EXPECT_TRUE(v.glide.IsHeld(1));
}

TEST(EngineVoiceNoteStart, WheelBendsOnlyWhenItsSwitchIsOn)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    rig.Start(0, 0, 60);
    EXPECT_NEAR(v.GetPitchBendUp(), 2.0f / 48.0f, 1e-6f);
    rig.Set(0, kGloDrumModeWheel, 0);
    rig.Start(0, 0, 60);
    EXPECT_EQ(v.GetPitchBendUp(), 0.0f);
    EXPECT_EQ(v.GetPitchBendDown(), 0.0f);
}

TEST(EngineVoiceNoteStart, RetriggeredLfoPhaseIsWrittenToTheLayerOnAFreshStart)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    // The control runs to 99, so 50 becomes a phase of 50 / 99, about 0.505.
    v.lfo[0].SetValue(0, AdvLFO_c::kPhase, 50);
    rig.Set(0, 149, 1);
    rig.Set(0, 81, 1);
    // Neither 0.9 here nor 0.25 below equals that phase, so a write, or a missing one, shows.
    rig.layers.layers[0].lfoPhases[0] = 0.9;
    rig.Start(0, 0, 60);
    EXPECT_NEAR(rig.layers.layers[0].lfoPhases[0], 50.0 / 99.0, 1e-6);

    // When the layer is already sounding, its running phase must survive the note start exactly.
    rig.layers.layers[0].freshStart = false;
    rig.layers.layers[0].lfoPhases[0] = 0.25;
    rig.Start(0, 0, 60);
    EXPECT_EQ(rig.layers.layers[0].lfoPhases[0], 0.25);
}

TEST(EngineVoiceNoteStart, AnalogVariationsFollowExactness)
{
    EngineVoiceRig rig;
    QuendrixTone_c& v = *rig.voices[0];
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 60);
    rig.Render(64);
    for (int32_t g = 0; g < 4; ++g)
        EXPECT_EQ(v.GetLiveValues()[4 + g], 0.0f);

    // At 90 a tenth of the full variation is left: 0.1 * 0.02 = 0.002 either way, plus a little
    // for float rounding.
    rig.Set(0, 127, 90);
    bool moved = false;
    // One draw may be zero or tiny, so the bound is checked on all 32 values but movement is asked
    // of just one.
    for (int32_t n = 0; n < 8; ++n) {
        rig.Start(0, 0, 60);
        rig.Render(64);
        for (int32_t g = 0; g < 4; ++g) {
            const float pitch = v.GetLiveValues()[4 + g];
            EXPECT_LE(std::fabs(pitch), 0.1f * 0.02f + 1e-7f);
            moved = moved || pitch != 0.0f;
        }
    }
    EXPECT_TRUE(moved);
}
