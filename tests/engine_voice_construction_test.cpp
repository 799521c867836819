// The voice as built and set up: its children in the order group operations reach them, its
// segment cells, the matrix sources and destinations it registers, and the streams it binds.
#include <gtest/gtest.h>

#include "engine/modulation_matrix.h"
#include "tests/support/engine_voice_fixture.h"

TEST(EngineVoiceConstruction, ChildrenFollowTheVoiceLayout)
{
    QuendrixTone_c voice;
    ASSERT_EQ(voice.GetChildCount(), kVoiceChildren);
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        // For most classes the lookup order is the slot itself, but a child of class kLFOSimp is
        // found from 26 upwards, so its slot 0 is order 26.
        const int32_t order = c.module == ModuleClass_e::kLFOSimp ? 26 + c.slot : c.slot;
        EXPECT_EQ(voice.GetChild(c.child), voice.GetModule(c.module, order)) << int(c.child);
        // Needed beside the comparison above, which would also pass if both lookups returned null.
        EXPECT_NE(voice.GetChild(c.child), nullptr);
    }
    EXPECT_EQ(voice.GetModule(ModuleClass_e::kEnvDAD, 2), &voice.lfo[2].GetFadeIn());
    // Orders of this class also reach the oscillators held inside the voice's lfo members, 17
    // giving that of lfo[1], whereas order 3 matches nothing and yields null.
    EXPECT_EQ(voice.GetModule(ModuleClass_e::kLFOSimp, 17), &voice.lfo[1].GetLfo());
    EXPECT_EQ(voice.GetModule(ModuleClass_e::kLFOSimp, 3), nullptr);
}

TEST(EngineVoiceConstruction, CellsHoldZeroUntilTheFirstNote)
{
    QuendrixTone_c voice;
    for (int32_t c = 0; c < kVoiceSegmentCells; ++c) {
        EXPECT_EQ(voice.GetCell(c).value, 0.0f);
        EXPECT_EQ(voice.GetCell(c).step, 0.0f);
        EXPECT_EQ(voice.GetCell(c).ticksLeft, kSegmentHold);
    }
}

TEST(EngineVoiceConstruction, DestinationsPointAtTheirTargets)
{
    QuendrixTone_c voice;
    for (const ModulationDestination_s& d : GetModulationDestinationList()) {
        if (d.value < 0)
            continue;
        float* expected = nullptr;
        // The order of the tests matters: a live slot decides first, then a matrix depth, and
        // whatever remains is taken as a time input of an adsfr envelope.
        if (d.liveSlot >= 0)
            expected = const_cast<float*>(voice.GetLiveValues() + d.liveSlot);
        else if (d.target == DestinationTarget_e::kMatrixDepth)
            expected = voice.GetModAmount(d.slot);
        else
            expected = voice.adsfr[d.slot].GetModulationInput(d.input);
        EXPECT_EQ(voice.GetModDestination(0, d.value), expected) << int(d.value);
    }
}

TEST(EngineVoiceConstruction, SetupBindsTheSharedStreams)
{
    EngineVoiceRig rig(2);
    for (int32_t s = 0; s < kVoiceControlStreams; ++s) {
        // These compare addresses, not contents: both voices must be bound to the same memory, so
        // what one writes to a stream the other overwrites.
        EXPECT_EQ(rig.voices[0]->GetControlStream(s), rig.streamMemory[s]);
        EXPECT_EQ(rig.voices[1]->GetControlStream(s), rig.streamMemory[s]);
    }
    EXPECT_EQ(rig.voices[0]->saturator[1].GetDriveStream(), rig.streamMemory[25]);
    EXPECT_EQ(rig.voices[1]->panner[2].GetPanStream(), rig.streamMemory[20]);
    EXPECT_EQ(rig.voices[0]->analog[0].GetSyncBitTable(), rig.syncTable);
}

TEST(EngineVoiceConstruction, RenderWithoutANoteFinishesAtOnce)
{
    EngineVoiceRig rig;
    // A true result means the voice has finished; with no note started, the first call must
    // already report it.
    EXPECT_TRUE(rig.voices[0]->Render(64));
}
