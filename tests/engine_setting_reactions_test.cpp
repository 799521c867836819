// The engine's reactions to settings written from outside the sound: note names on the key zones,
// the global pitch-bend amounts passed to every layer, a chord memory switched off letting go of its
// notes, and the program-step commands of the multi and of a layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command_codes.h"
#include "framework/parameter.h"
#include "plugin/chord_memory.h"
#include "tests/support/engine_presets_fixture.h"

namespace {

class EngineReactionsTest : public enginetest::EnginePresetsTest {};

bool ShowsNoteNames(Quendrix_c& e, int32_t layer, int32_t parameter)
{
    return (e.GetSynGloIns().GetParameter(layer, parameter)->GetFlags() & kFlagNoteNames) != 0;
}

}  // namespace

TEST_F(EngineReactionsTest, NoteDisplayTypeChoosesNamesOrNumbersForEveryKeyZone)
{
    Quendrix_c& e = *engine;
    SysGlo_c& sys = e.GetSysGlo();
    for (int32_t type : {1, 0, 2}) {
        sys.SetValue(0, SysGlo_c::kNoteDisplayType, type);
        e.OnParameterChanged(0, &sys, SysGlo_c::kNoteDisplayType);
        for (int32_t l = 0; l < 4; ++l) {
            EXPECT_EQ(ShowsNoteNames(e, l, SynGloIns_c::kNoteLow), type == 0) << type << " layer " << l;
            EXPECT_EQ(ShowsNoteNames(e, l, SynGloIns_c::kNoteHigh), type == 0) << type << " layer " << l;
        }
    }
}

TEST_F(EngineReactionsTest, ResumeAppliesTheNoteDisplayTypeAgain)
{
    Quendrix_c& e = *engine;
    SysGlo_c& sys = e.GetSysGlo();
    for (int32_t type : {1, 0}) {
        // Stored without its reaction, as a registry load does; the next resume applies it.
        sys.SetValue(0, SysGlo_c::kNoteDisplayType, type);
        e.suspend();
        e.resume();
        for (int32_t l = 0; l < 4; ++l)
            EXPECT_EQ(ShowsNoteNames(e, l, SynGloIns_c::kNoteLow), type == 0) << type << " layer " << l;
    }
}

TEST_F(EngineReactionsTest, GlobalPitchBendAmountsReachEveryLayer)
{
    Quendrix_c& e = *engine;
    SynGlo_c& glo = e.GetSynGlo();
    SynGloIns_c& ins = e.GetSynGloIns();
    struct Case {
        int32_t global;
        int32_t perLayer;
        int32_t value;
    } cases[] = {{SynGlo_c::kPitchBendUp, SynGloIns_c::kPitchBendUp, 7},
                 {SynGlo_c::kPitchBendDown, SynGloIns_c::kPitchBendDown, 12}};
    for (const Case& c : cases) {
        glo.SetValue(0, c.global, c.value);
        e.OnParameterChanged(0, &glo, c.global);
        for (int32_t l = 0; l < 4; ++l)
            EXPECT_EQ(ins.GetValue(l, c.perLayer), c.value) << c.global << " layer " << l;
    }
    // The layer settings' own parameter 31 ("Output Selection") is no pitch-bend amount.
    ins.SetValue(1, SynGloIns_c::kPitchBendUp, 3);
    glo.SetValue(0, SynGlo_c::kPitchBendUp, 9);
    e.OnParameterChanged(1, &ins, SynGloIns_c::kOutputSelection);
    EXPECT_EQ(ins.GetValue(1, SynGloIns_c::kPitchBendUp), 3);
}

TEST_F(EngineReactionsTest, AChordMemorySwitchedOffReleasesItsLayersNotes)
{
    Quendrix_c& e = *engine;
    ChordMem_c& chords = e.GetLayer(1).GetChordMemory();
    struct Case {
        const char* what;
        int32_t parameter;
        int32_t value;
        bool released;
    } cases[] = {
        {"mode play", ChordMem_c::kMode, ChordMem_c::kModePlay, false},
        {"mode off", ChordMem_c::kMode, ChordMem_c::kModeOff, true},
        {"switch on", ChordMem_c::kOnOff, 1, false},
        {"switch off", ChordMem_c::kOnOff, 0, true},
    };
    for (const Case& c : cases) {
        ReleasedLayers(e);
        chords.SetValue(1, c.parameter, c.value);
        e.OnParameterChanged(1, &chords, c.parameter);
        EXPECT_EQ(ReleasedLayers(e), c.released ? std::vector<int32_t>{1} : std::vector<int32_t>{}) << c.what;
    }
}

TEST_F(EngineReactionsTest, ProgramStepCommandsStepTheMultiOrTheChosenLayer)
{
    Quendrix_c& e = *engine;
    const std::string multis = Folder("Multis/Set");
    const std::string layers = Folder("Layers/Set");
    for (int32_t k = 0; k < 2; ++k) {
        SetMarkers(e, 20 * (k + 1));
        ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(multis + "/m" + std::to_string(k) + ".fxp")));
        ASSERT_TRUE(e.WriteFxpFile(0, FilePath_c(layers + "/p" + std::to_string(k) + ".fxp")));
    }
    e.GetMultiProgramList()->Rescan(FilePath_c(multis), false);
    e.GetProgramList(2)->Rescan(FilePath_c(layers), false);
    SetMarkers(e, 50);

    // b = 1: the multi program steps, from the first to the last and no further.
    EXPECT_TRUE(e.HandleCommand(kCmdProgramForward, 0, 1, nullptr));
    EXPECT_EQ(e.GetSynGlo().GetValue(0, SynGlo_c::kProgram), 1);
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{40, 41, 42, 43}));
    EXPECT_TRUE(e.HandleCommand(kCmdProgramBackward, 0, 1, nullptr));
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{20, 21, 22, 23}));

    // Otherwise layer a becomes the edit layer and its program steps.
    EXPECT_TRUE(e.HandleCommand(kCmdProgramForward, 2, 0, nullptr));
    EXPECT_EQ(e.GetEditInstrument(), 2);
    EXPECT_EQ(e.GetSynGloIns().GetValue(2, SynGloIns_c::kProgram), 1);
    EXPECT_EQ(Marker(e)->GetValue(2, 10), 40);
    EXPECT_TRUE(e.HandleCommand(kCmdProgramBackward, -1, 0, nullptr));
    EXPECT_EQ(e.GetEditInstrument(), 2);
    EXPECT_EQ(Marker(e)->GetValue(2, 10), 20);
}
