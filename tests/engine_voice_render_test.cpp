// The render's control values as the modules receive them in the shared streams: unison level,
// series and balanced filter levels, the filter envelope's reach, the tick phase and when a voice
// has finished.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/global_part_parameters.h"
#include "tests/support/engine_voice_fixture.h"

namespace {

constexpr int32_t kLast = kControlStreamLength - 1;

float AmpOf(QuendrixTone_c& v)
{
    return v.GetLiveValues()[21] * v.GetCell(QuendrixTone_c::kAmpEnvelopeSlot).value;
}

}  // namespace

TEST(EngineVoiceRender, UnisonPlaysAtTheReducedLevel)
{
    float level[2] = {};
    for (int32_t unison = 0; unison < 2; ++unison) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, kGloSpread0, unison ? 1000 : 0);
        rig.Start(0, 0, 60);
        rig.Render(2048);
        level[unison] = rig.voices[0]->GetLiveValues()[0];
    }
    EXPECT_NEAR(level[1] / level[0], 0.44f, 1e-6f);
}

TEST(EngineVoiceRender, SeriesFiltersCarryTheLevelInTheSecond)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, 103, 0);
    rig.Set(0, 105, 1);
    rig.Set(0, 106, 1);
    rig.Set(0, kGloFilterBalance, 50);
    rig.Start(0, 0, 60);
    EngineVoiceRig::Output_s out = rig.Render(4096);
    QuendrixTone_c& v = *rig.voices[0];
    EXPECT_TRUE(v.IsSeries());
    EXPECT_EQ(rig.streamMemory[14][kLast], 0.5f);
    EXPECT_NEAR(rig.streamMemory[17][kLast], AmpOf(v), 1e-6f);
    double energy = 0.0;
    for (float x : out.left)
        energy += double(x) * x;
    EXPECT_GT(energy, 1e-3);
}

TEST(EngineVoiceRender, FilterBalanceMovesTheLevelToTheSecondFilter)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, kGloFilterBalance, 100);
    rig.Start(0, 0, 60);
    rig.Render(2048);
    QuendrixTone_c& v = *rig.voices[0];
    EXPECT_EQ(rig.streamMemory[14][kLast], 0.0f);
    EXPECT_NEAR(rig.streamMemory[17][kLast], 2.0f * AmpOf(v), 1e-6f);
}

TEST(EngineVoiceRender, FilterEnvelopeAtFullDepthReachesTheTopOrTheBottom)
{
    for (int32_t inverted = 0; inverted < 2; ++inverted) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, 109, inverted);
        rig.Start(0, 0, 60);
        rig.Render(256);
        QuendrixTone_c& v = *rig.voices[0];
        const float env = v.GetCell(5).value;
        const float cutoff = v.GetLiveValues()[16];
        const float expected = ((inverted ? 0.0f : 1.0f) - cutoff) * env + cutoff;
        EXPECT_NEAR(rig.streamMemory[12][kLast], expected, 1e-5f) << inverted;
    }
}

TEST(EngineVoiceRender, OneFrameChunksCarryTheTickPhase)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 60);
    QuendrixTone_c& v = *rig.voices[0];
    rig.Render(1, 1);
    EXPECT_EQ(v.GetTickPhase(), 7);
    const int32_t ticksBefore = v.GetCell(QuendrixTone_c::kFirstLfoCell).ticksLeft;
    rig.Render(1, 1);
    EXPECT_EQ(v.GetTickPhase(), 6);
    // The running LFO segment was lengthened by a tick and then moved by one.
    EXPECT_EQ(v.GetCell(QuendrixTone_c::kFirstLfoCell).ticksLeft, ticksBefore);
}

TEST(EngineVoiceRender, VoiceWithEveryGeneratorOffFinishesAtOnce)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, 86, 0);
    rig.Start(0, 0, 60);
    EXPECT_TRUE(rig.voices[0]->Render(256));
}
