// The engine's hooks for layers, programs, preset files and multis: the defaults of fresh layers,
// loaded programs that keep the layer's settings and have older envelopes upgraded, layer programs
// kept apart from multis, multis saved and loaded through their paths, the multi lists following a
// loaded multi, refused multis that leave the program numbers alone, the default library, the wave
// displays on the edit layer, and the activity entry preset files nudge for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/host_parameter_table.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "platform/os/message_box.h"
#include "sources/envelope_adsfr.h"
#include "tests/support/engine_presets_fixture.h"

using enginetest::EnginePresetsTest;

namespace {

// The caption must match exactly, while the text need only contain the given piece. An empty text
// therefore matches whatever the message says, which the size test uses to check the caption
// alone.
bool ShownMessage(const std::vector<qx::os::MessageRecord>& records, const std::string& caption,
                  const std::string& text)
{
    for (const auto& r : records)
        if (r.caption == caption && r.text.find(text) != std::string::npos)
            return true;
    return false;
}

// A block that only fills space; the engine accepts its tag as a former module's.
void AppendFiller(std::vector<uint8_t>& chunk, int32_t bytes)
{
    // The block starts with three little-endian words: tag, size and zero. The size counts these
    // 12 bytes too, so a filler of 64 has 52 bytes of zeros behind its header, and bytes must be
    // at least 12 or the writes run past the end of the chunk.
    const size_t at = chunk.size();
    chunk.resize(at + static_cast<size_t>(bytes), 0);
    WriteWordLE(chunk.data() + at, MakeFourCharCode("GO01"));
    WriteWordLE(chunk.data() + at + 4, bytes);
    WriteWordLE(chunk.data() + at + 8, 0);
}

}  // namespace

TEST_F(EnginePresetsTest, FreshLayersGetTheProductsDefaults)
{
    Quendrix_c& e = *engine;
    SynGloIns_c& ins = e.GetSynGloIns();
    Part_c* fiveStage = e.FindModuleObject(ModuleClass_e::kEnv5s, 3);
    Part_c* adsfr = e.FindModuleObject(ModuleClass_e::kEnvADSFR, 0);
    for (int32_t l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        // Channels 0 to 15 are single MIDI channels; 16 lets the layer hear all of them.
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kChannel), 16);
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kOutputSelection), 0);
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kSolo), 0);
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kProgram), l);
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kEdited), l == 0 ? 1 : 0);
        // Layer 0 plays at once; the others wait muted and quieter.
        EXPECT_EQ(ins.GetValue(l, SynGloIns_c::kMute), l == 0 ? 0 : 1);
        if (l > 0) {
            EXPECT_EQ(e.GetLayer(l).volPan.GetValue(l, 1), -60);
        }
        EXPECT_EQ(e.GetGlobalPart().GetValue(l, 77), 1);
        EXPECT_EQ(fiveStage->GetValue(l, 9), 10000);
        EXPECT_EQ(adsfr->GetValue(l, 5), 10000);
    }
    // The edit layer is chosen by a number from 0, so a maximum of 3 matches the four layers.
    EXPECT_EQ(e.GetSynGlo().GetParameter(0, SynGlo_c::kEditInstrument)->GetMaximum(), 3);
}

TEST_F(EnginePresetsTest, ALoadedProgramKeepsTheLayersSettingsAndStraightensOlderEnvelopes)
{
    Quendrix_c& e = *engine;
    SynGloIns_c& ins = e.GetSynGloIns();
    Part_c* older = e.FindModuleObject(ModuleClass_e::kEnvADSFR, 3);
    Part_c* newer = e.FindModuleObject(ModuleClass_e::kEnvADSFR, 4);
    // Switching the logarithmic decay off is what marks this envelope as an older one. The other
    // envelope keeps its switch untouched and serves as the control: its curves must come through
    // the load unchanged.
    older->SetValue(1, EnvADSFR_c::kLogDecay, 0);
    const int32_t curves[] = {EnvADSFR_c::kAttackCurve, EnvADSFR_c::kDecayCurve, EnvADSFR_c::kFallCurve,
                              EnvADSFR_c::kReleaseCurve};
    for (int32_t k = 0; k < 4; ++k) {
        older->SetValue(1, curves[k], 40 + k);
        newer->SetValue(1, curves[k], 60 + k);
    }
    // Taken after the envelopes are set, so the program holds curves 40 to 43 in the older one and
    // 60 to 63 in the newer. Both ways of loading below use these same bytes.
    const std::vector<uint8_t> program = LayerProgram(e, 1);
    ASSERT_FALSE(program.empty());
    const std::string file = Folder("Bank") + "/older.fxp";
    ASSERT_TRUE(WriteRawPreset(file, program));

    struct Case {
        const char* how;
        int32_t layer;
    } cases[] = {{"chunk", 1}, {"file", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Channel 3 and solo are set just before the load and differ from the fresh values 16 and
        // 0, so a load that reset the layer's settings would show.
        ins.SetValue(c.layer, SynGloIns_c::kChannel, 3);
        ins.SetValue(c.layer, SynGloIns_c::kSolo, 1);
        const int32_t loaded = std::string(c.how) == "chunk"
                                   ? e.SetInstrumentProgramChunk(c.layer, program.data(), static_cast<int32_t>(program.size()))
                                   : e.ReadFxpFile(c.layer, FilePath_c(file));
        // Both calls return the number of chunk bytes they took, without the preset file's own
        // header, so one expectation serves for either way.
        EXPECT_EQ(loaded, static_cast<int32_t>(program.size()));
        // The program carries no layer settings: the layer's channel and solo stay.
        EXPECT_EQ(ins.GetValue(c.layer, SynGloIns_c::kChannel), 3);
        EXPECT_EQ(ins.GetValue(c.layer, SynGloIns_c::kSolo), 1);
        EXPECT_TRUE(older->IsOn(c.layer, EnvADSFR_c::kLogDecay));
        // The upgrade replaces 40 to 43 by 100 in all four curves. On layer 2 the values 60 to 63
        // also prove that the program really arrived, since they were set on layer 1 alone.
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(older->GetValue(c.layer, curves[k]), 100);
            EXPECT_EQ(newer->GetValue(c.layer, curves[k]), 60 + k);
        }
    }
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(EnginePresetsTest, ABankLoadKeepsTheStoredLayerSettings)
{
    Quendrix_c& e = *engine;
    // Layers 0 to 3 get channels 4 to 7, all different from each other and from the default 16, so
    // neither swapped layers nor a fall back to defaults can pass.
    for (int32_t l = 0; l < 4; ++l)
        e.GetSynGloIns().SetValue(l, SynGloIns_c::kChannel, l + 4);
    e.GetSynGloIns().SetValue(2, SynGloIns_c::kSolo, 1);
    void* data = nullptr;
    const VstInt32 size = e.getChunk(&data, false);
    ASSERT_GT(size, 0);
    // getChunk hands out memory that belongs to the plug-in, so the bytes are copied before
    // another engine comes into play.
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    Quendrix_c& fresh = *MakeEngine();
    ASSERT_EQ(fresh.setChunk(const_cast<uint8_t*>(bank.data()), size, false), size);
    for (int32_t l = 0; l < 4; ++l)
        EXPECT_EQ(fresh.GetSynGloIns().GetValue(l, SynGloIns_c::kChannel), l + 4);
    EXPECT_EQ(fresh.GetSynGloIns().GetValue(2, SynGloIns_c::kSolo), 1);
}

TEST_F(EnginePresetsTest, ProgramChunksAcceptFormerModuleBlocksAndRefuseUnknownOnes)
{
    Quendrix_c& e = *engine;
    void* none = nullptr;
    // A null place for the data pointer is answered with -2 instead of being written through.
    EXPECT_EQ(e.GetInstrumentProgramChunk(0, nullptr), -2);
    EXPECT_EQ(none, nullptr);
    for (int32_t tag : {MakeFourCharCode("GO01"), MakeFourCharCode("TM00"), MakeFourCharCode("VF00")})
        EXPECT_TRUE(e.AcceptUnknownChunkTag(tag, 0)) << tag;
    EXPECT_FALSE(e.AcceptUnknownChunkTag(MakeFourCharCode("XX01"), 0));

    std::vector<uint8_t> program = LayerProgram(e, 0);
    AppendFiller(program, 64);
    EXPECT_EQ(e.SetInstrumentProgramChunk(0, program.data(), static_cast<int32_t>(program.size())),
              static_cast<int32_t>(program.size()));
    // The filler is the last 64 bytes, so its tag sits at size - 64. Changing this one word makes
    // the call return 0, although the layer program in front of it is the same as in the accepted
    // chunk.
    WriteWordLE(program.data() + program.size() - 64, MakeFourCharCode("XX01"));
    EXPECT_EQ(e.SetInstrumentProgramChunk(0, program.data(), static_cast<int32_t>(program.size())), 0);
}

TEST_F(EnginePresetsTest, ALayerPresetLoadDecidesBetweenProgramAndMultiAt16384Bytes)
{
    Quendrix_c& e = *engine;
    SetMarkers(e, 20);
    // SetMarkers gives layer l the base plus l, so layer 1's program carries 21. Found on layer 2
    // after a load, 21 means the program was applied, while 52 from the later base of 50 means the
    // layer was left alone.
    std::vector<uint8_t> program = LayerProgram(e, 1);
    // The filler needs room for its 12-byte header below the limit. Without this check a grown
    // layer program would ask AppendFiller for a block too small to hold one.
    ASSERT_LE(program.size() + 12, static_cast<size_t>(Quendrix_c::kLargestLayerProgram))
        << "a layer program no longer leaves room for the filler";
    const size_t filler = program.size();
    // Fills the chunk up to the limit exactly: a program of 10000 bytes would get a filler of
    // 6384. One byte more, 16385, and the same content counts as a multi.
    AppendFiller(program, Quendrix_c::kLargestLayerProgram - static_cast<int32_t>(program.size()));
    ASSERT_EQ(program.size(), 16384u);
    std::vector<uint8_t> oneMore = program;
    oneMore.push_back(0);
    std::vector<uint8_t> damaged = program;
    // A block size of 8 is smaller than the 12-byte header it includes, so the chunk cannot be
    // walked. Its total length stays 16384, so it is still judged as a layer program and gets the
    // load error, not the refusal meant for multis.
    WriteWordLE(damaged.data() + filler + 4, 8);  // the filler's size below a header

    const std::string bank = Folder("Sizes");
    struct Case {
        const char* name;
        const std::vector<uint8_t>* chunk;
        bool applied;
        const char* caption;  // the message shown, or none
    } cases[] = {
        {"exact.fxp", &program, true, nullptr},
        {"damaged.fxp", &damaged, false, "Nevrolt Load Error"},  // a layer program, refused
        {"one more.fxp", &oneMore, false, "Load Layer"},         // a multi, not for a layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case; otherwise the 21 from the first load would still be on layer 2
        // when the refused chunks are checked.
        SetMarkers(e, 50);
        const std::string path = bank + "/" + c.name;
        ASSERT_TRUE(WriteRawPreset(path, *c.chunk));
        WriteLayerLoadPath(e, 2, path);
        EXPECT_EQ(Marker(e)->GetValue(2, 10), c.applied ? 21 : 52);
        const auto records = qx::os::TakeMessageRecords();
        EXPECT_EQ(records.size(), c.caption ? 1u : 0u);
        if (c.caption) {
            EXPECT_TRUE(ShownMessage(records, c.caption, ""));
        }
    }
}

TEST_F(EnginePresetsTest, AMultiOfferedToALayerIsRefusedAndTheLayerKeepsItsProgram)
{
    Quendrix_c& e = *engine;
    SetMarkers(e, 30);
    const std::string multi = Folder("Multis/Mine") + "/whole.fxp";
    ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(multi)));
    SetMarkers(e, 70);
    // The results of this call and the next are dropped on purpose: they clear what the
    // preparation left behind, so the checks below see what the load alone caused.
    ReleasedLayers(e);
    qx::os::TakeMessageRecords();

    WriteLayerLoadPath(e, 2, multi);
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{70, 71, 72, 73}));
    const auto records = qx::os::TakeMessageRecords();
    ASSERT_EQ(records.size(), 1u);  // the refusal alone, no second "could not be loaded"
    EXPECT_EQ(records[0].caption, "Load Layer");
    EXPECT_EQ(records[0].text, "You cannot load a Multi Presets into a Layer!");
    // Even a refused load releases the layer it was aimed at, and no other.
    EXPECT_EQ(ReleasedLayers(e), std::vector<int32_t>{2});
    // An empty path is answered with -1, which keeps it apart from the byte counts returned by
    // loads that worked.
    EXPECT_EQ(e.ReadFxpFile(2, FilePath_c()), -1);
    // Outside a layer's own path reaction a multi is welcome.
    EXPECT_GT(e.ReadFxpFile(2, FilePath_c(multi)), 16384);
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{30, 31, 32, 33}));
}

TEST_F(EnginePresetsTest, MultiSaveAndMultiLoadGoThroughFilesAndKeepTheTuning)
{
    Quendrix_c& e = *engine;
    SynGlo_c& glo = e.GetSynGlo();
    SetMarkers(e, 40);
    e.GetSynGloIns().SetValue(3, SynGloIns_c::kChannel, 7);
    const std::string path = Folder("Library/Evening") + "/calm.fxp";
    Folder("Library/Morning");
    // Writing the path is the whole request: the engine reacts to the changed parameter by saving
    // the multi there.
    WriteGlobalPath(e, SynGlo_c::kMultiSave, path);
    std::vector<uint8_t> image;
    ASSERT_TRUE(qx::os::ReadFileBytes(path, image, 1 << 24));
    // A preset file has a 60-byte header before its chunk. An image above 60 + 16384 bytes
    // therefore holds a chunk too large to be taken for a layer program.
    EXPECT_GT(image.size(), 60u + 16384u);  // the whole multi, not layer 0's program

    // Everything the file should bring back is changed first, so the values 40 to 43 and channel 7
    // can come from the load alone. The global tune and the tuning switch are changed as well, but
    // these must survive it.
    SetMarkers(e, 90);
    e.GetSynGloIns().SetValue(3, SynGloIns_c::kChannel, 2);
    glo.SetValue(0, SynGlo_c::kGlobalTune, 4500);
    // Flipped from whatever it is now, 0 to 1 or 1 to 0, so the check does not depend on the
    // default.
    const int32_t tuningSwitch = 1 - e.GetTuning().GetValue(0, NoteFreqTable_c::kOnOff);
    e.GetTuning().SetValue(0, NoteFreqTable_c::kOnOff, tuningSwitch);
    WriteGlobalPath(e, SynGlo_c::kMultiLoad, path);
    // A multi brings neither the global tuning nor the tuning table.
    EXPECT_EQ(e.GetTuning().GetValue(0, NoteFreqTable_c::kOnOff), tuningSwitch);
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{40, 41, 42, 43}));
    EXPECT_EQ(e.GetSynGloIns().GetValue(3, SynGloIns_c::kChannel), 7);
    EXPECT_EQ(glo.GetValue(0, SynGlo_c::kGlobalTune), 4500);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
    // The multi lists show the file's bank and the banks beside it.
    EXPECT_EQ(e.GetMultiProgramList()->GetCount(), 1);
    // Entries are named without folder and extension. The empty Morning folder still counts as a
    // bank, and Evening sorts before it, which gives the file's bank the number 0.
    EXPECT_EQ(e.GetMultiProgramList()->GetEntryBaseName(0), "calm");
    EXPECT_EQ(e.GetMultiBankList()->GetCount(), 2);
    EXPECT_EQ(glo.GetValue(0, SynGlo_c::kBank), 0);
}

TEST_F(EnginePresetsTest, AFileHoldingAMultiPointsTheMultiListsAtItsFolders)
{
    Quendrix_c& e = *engine;
    const std::string bank = Folder("Lib/B Bank");
    Folder("Lib/A Bank");
    Folder("Lib/C Bank");
    ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(bank + "/one.fxp")));
    ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(bank + "/two.fxp")));
    // A layer preset in the same folder is no multi: the lists stay where they were.
    ASSERT_TRUE(e.WriteFxpFile(0, FilePath_c(bank + "/layer.fxp")));
    EXPECT_GT(e.ReadFxpFile(0, FilePath_c(bank + "/layer.fxp")), 0);
    // The folder is still empty here because loading a layer preset leaves the lists alone, even
    // though multis lie beside it.
    EXPECT_TRUE(e.GetMultiProgramList()->GetFolder().IsEmpty());

    EXPECT_GT(e.ReadFxpFile(0, FilePath_c(bank + "/two.fxp")), 16384);
    EXPECT_EQ(e.GetMultiProgramList()->GetFolder().Text(), FilePath_c(bank).Text());
    // The list counts the preset files in the folder without telling layer presets from multis:
    // one, two and layer make three.
    EXPECT_EQ(e.GetMultiProgramList()->GetCount(), 3);
    EXPECT_EQ(e.GetMultiBankList()->GetFolder().Text(), FilePath_c(data + "/Lib").Text());
    EXPECT_EQ(e.GetMultiBankList()->GetCount(), 3);
    EXPECT_EQ(e.GetMultiBankList()->GetEntryBaseName(1), "B Bank");
}

TEST_F(EnginePresetsTest, AHostBankPointsTheMultiListsAtItsMultiInTheCurrentLibrary)
{
    const std::string night = Folder("Lib/Night");
    Folder("Lib/Day");
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(night + "/owl.fxp")));
    // A project from another machine names its multi where this one keeps none.
    engine->GetSynGlo().SetText(0, SynGlo_c::kMultiLoad, "D:\\Elsewhere\\Night\\owl.fxp");
    void* chunk = nullptr;
    const VstInt32 size = engine->getChunk(&chunk, false);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> bank(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);

    Quendrix_c& fresh = *MakeEngine();
    // The library path has to be set before the chunk, because the multi's stored path is resolved
    // while the chunk is loaded. The folder and file names at its end, Night and owl.fxp, are
    // found again below this library.
    fresh.GetSysGlo().SetPath(0, SysGlo_c::kDefaultLibraryPath, FilePath_c(data + "/Lib"));
    ASSERT_EQ(fresh.setChunk(bank.data(), size, false), size);
    EXPECT_EQ(fresh.GetMultiLoadPath().Text(), FilePath_c(night + "/owl.fxp").Text());
    EXPECT_EQ(fresh.GetMultiProgramList()->GetFolder().Text(), FilePath_c(night).Text());
    EXPECT_EQ(fresh.GetMultiProgramList()->GetCount(), 1);
    EXPECT_EQ(fresh.GetSynGlo().GetValue(0, SynGlo_c::kBank), 1);  // "Day", then "Night"
}

TEST_F(EnginePresetsTest, TheDefaultLibraryIsTheAmbientSoundsFolderBelowTheDataFolder)
{
    const std::string ambient = Folder("Zarkel3Banks/Ambient Sounds");
    Folder("Zarkel3Banks/Other");
    SetMarkers(*engine, 60);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(ambient + "/1 dawn.fxp")));
    SetMarkers(*engine, 80);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(ambient + "/2 dusk.fxp")));

    // Left without a resume, so that the library is still closed and the name query below is what
    // opens it.
    Quendrix_c& fresh = *MakeEngine(Library::kNotResumed);
    EXPECT_FALSE(fresh.IsDefaultLibraryLoaded());
    char name[64] = {};
    // The host's first question for a program name opens the library.
    ASSERT_TRUE(fresh.getProgramNameIndexed(0, 1, name));
    EXPECT_STREQ(name, "2 dusk");
    EXPECT_TRUE(fresh.IsDefaultLibraryLoaded());
    EXPECT_EQ(fresh.GetMultiProgramList()->GetCount(), 2);
    // Asking for the name at index 1 does not select that multi: the sound is that of the first
    // one, with markers 60 to 63, not the 80 to 83 of the second.
    EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{60, 61, 62, 63}));
    EXPECT_EQ(fresh.GetMultiLoadPath().Text(), FilePath_c(ambient + "/1 dawn.fxp").Text());
    // The resume that follows does not load it again.
    SetMarkers(fresh, 20);
    fresh.resume();
    EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{20, 21, 22, 23}));
}

TEST_F(EnginePresetsTest, WaveDisplaysFollowTheEditLayer)
{
    Quendrix_c& e = *engine;
    Part_c* wave = e.FindModuleObject(ModuleClass_e::kWaveROM3C, 1);
    ASSERT_NE(wave, nullptr);
    wave->SetValue(2, WaveROM3C_c::kParamWave1, 17);
    e.SelectEditInstrument(2);
    const float* shown = e.GetWaveDisplayTable(1);
    ASSERT_NE(shown, nullptr);
    // Compared by address: the display shows the module's own table for the edit layer, not a copy
    // of it.
    EXPECT_EQ(shown, e.GetWaveModule(1).GetSlotTable(2, 60));
    // Another layer's wave changes leave the display on the edit layer.
    wave->SetValue(3, WaveROM3C_c::kParamWave1, 40);
    e.OnParameterChanged(3, wave, WaveROM3C_c::kParamWave1);
    EXPECT_EQ(e.GetWaveDisplayTable(1), e.GetWaveModule(1).GetSlotTable(2, 60));
    wave->SetValue(2, WaveROM3C_c::kParamWave1, 41);
    e.OnParameterChanged(2, wave, WaveROM3C_c::kParamWave1);
    EXPECT_EQ(e.GetWaveDisplayTable(1), e.GetWaveModule(1).GetSlotTable(2, 60));
    EXPECT_EQ(std::memcmp(e.GetWaveDisplayTable(1), e.GetWaveModule(1).GetSlotTable(2, 60), 1024 * sizeof(float)), 0);
}

TEST_F(EnginePresetsTest, SavingBeforeAnyLibraryWasOpenedKeepsTheSoundBeingSaved)
{
    const std::string ambient = Folder("Zarkel3Banks/Ambient Sounds");
    SetMarkers(*engine, 60);
    ASSERT_TRUE(engine->WriteMultiPreset(FilePath_c(ambient + "/default.fxp")));

    Quendrix_c& fresh = *MakeEngine(Library::kNotResumed);
    // These markers stand for unsaved work. If the save opened the default library first, its
    // multi would replace them with 60 to 63 and the file would hold the wrong sound.
    SetMarkers(fresh, 30);
    const std::string file = Folder("Mine") + "/own.fxp";
    ASSERT_TRUE(fresh.WriteFxpFile(1, FilePath_c(file)));
    EXPECT_EQ(Markers(fresh), (std::vector<int32_t>{30, 31, 32, 33}));
    EXPECT_FALSE(fresh.IsDefaultLibraryLoaded());
    EXPECT_GT(fresh.ReadFxpFile(3, FilePath_c(file)), 0);
    // Layer 1 was saved with 31, and layer 3 held 33 before the read, so 31 here proves that the
    // file carries the sound as it was at the save.
    EXPECT_EQ(Marker(fresh)->GetValue(3, 10), 31);
}

TEST_F(EnginePresetsTest, AMultiLoadThatCannotBeReadLeavesTheSoundAsItWas)
{
    Quendrix_c& e = *engine;
    const std::string bank = Folder("Broken");
    // At 20000 bytes the chunk is above the 16384 limit and is treated as a multi; its content of
    // nothing but sevens has no valid block.
    std::vector<uint8_t> notAChunk(20000, 7);
    ASSERT_TRUE(WriteRawPreset(bank + "/garbage.fxp", notAChunk));
    struct Case {
        const char* what;
        std::string path;
        bool told;
    } cases[] = {
        {"empty path", "", false},
        {"missing file", bank + "/missing.fxp", true},
        {"damaged multi", bank + "/garbage.fxp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMarkers(e, 110);
        // A fresh layer 1 is muted. Unmuting it here means that a failed load which fell back to
        // defaults would be caught by the mute check, even if the markers stayed.
        e.GetSynGloIns().SetValue(1, SynGloIns_c::kMute, 0);
        WriteGlobalPath(e, SynGlo_c::kMultiLoad, c.path);
        EXPECT_EQ(Markers(e), (std::vector<int32_t>{110, 111, 112, 113}));
        EXPECT_EQ(e.GetSynGloIns().GetValue(1, SynGloIns_c::kMute), 0);
        EXPECT_EQ(qx::os::TakeMessageRecords().size(), c.told ? 1u : 0u);
    }
}

// A damaged multi chosen from the library is refused and keeps the sound; the host's program number
// and the settings' numbers stay on the multi that is loaded, however the choice was made.
TEST_F(EnginePresetsTest, ARefusedMultiNeverBecomesTheCurrentProgram)
{
    Quendrix_c& e = *engine;
    SynGlo_c& glo = e.GetSynGlo();
    const std::string good = Folder("Lib/Good");
    const std::string broken = Folder("Lib/Broken");
    SetMarkers(e, 40);
    ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(good + "/1 one.fxp")));
    SetMarkers(e, 70);
    ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(good + "/3 three.fxp")));
    const std::vector<uint8_t> notAChunk(20000, 7);
    // The leading digits fix the order in the list: index 0 is "1 one", index 1 the damaged file
    // and index 2 "3 three". Choosing program 1 below therefore hits the damaged one.
    ASSERT_TRUE(WriteRawPreset(good + "/2 damaged.fxp", notAChunk));
    ASSERT_TRUE(WriteRawPreset(broken + "/1 damaged.fxp", notAChunk));
    // Host program changes need this setting, or setProgram would not lead to a load.
    glo.SetOn(0, SynGlo_c::kAllowHostProgram, true);

    struct Case {
        const char* how;
        std::function<void()> choose;
    };
    const Case cases[] = {
        {"host program change",
         [&] {
             e.setProgram(1);
             // The change is carried out from the idle queue, so it has to be drained before there
             // is a result to check.
             e.DrainIdleQueue();
         }},
        {"program setting written",
         [&] {
             glo.SetValue(0, SynGlo_c::kProgram, 1);
             e.OnParameterChanged(0, &glo, SynGlo_c::kProgram);
             e.DrainIdleQueue();
         }},
        {"bank whose first multi is damaged", [&] { e.SelectMultiBank(0); }},
        {"bank setting written",
         [&] {
             glo.SetValue(0, SynGlo_c::kBank, 0);
             e.OnParameterChanged(0, &glo, SynGlo_c::kBank);
             e.DrainIdleQueue();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case starts from the same loaded multi, program 0 in bank 1. The checks that follow
        // stop the test if that state is not reached, because the later comparisons would then
        // mean nothing.
        WriteGlobalPath(e, SynGlo_c::kMultiLoad, good + "/1 one.fxp");
        ASSERT_EQ(Markers(e), (std::vector<int32_t>{40, 41, 42, 43}));
        ASSERT_EQ(e.getProgram(), 0);
        ASSERT_EQ(glo.GetValue(0, SynGlo_c::kBank), 1);  // "Broken", then "Good"
        qx::os::TakeMessageRecords();
        c.choose();
        EXPECT_TRUE(ShownMessage(qx::os::TakeMessageRecords(), "Nevrolt Load Error", "could not be loaded"));
        EXPECT_EQ(Markers(e), (std::vector<int32_t>{40, 41, 42, 43}));
        EXPECT_EQ(e.getProgram(), 0);
        // Two of the cases wrote 1 to the program or 0 to the bank themselves, so these checks
        // show that the engine put the old numbers back, not just that it left them alone.
        EXPECT_EQ(glo.GetValue(0, SynGlo_c::kProgram), 0);
        EXPECT_EQ(glo.GetValue(0, SynGlo_c::kBank), 1);
        // Still the three files of "Good"; the list of "Broken" would have one entry.
        EXPECT_EQ(e.GetMultiProgramList()->GetCount(), 3);
        char name[64] = {};
        e.getProgramName(name);
        EXPECT_STREQ(name, "1 one");
    }
    // A sound choice afterwards is taken as before.
    e.setProgram(2);
    e.DrainIdleQueue();
    EXPECT_EQ(Markers(e), (std::vector<int32_t>{70, 71, 72, 73}));
    EXPECT_EQ(e.getProgram(), 2);
    EXPECT_EQ(glo.GetValue(0, SynGlo_c::kProgram), 2);
}

TEST_F(EnginePresetsTest, PresetFilesNudgeTheActivityEntryForTheHost)
{
    Quendrix_c& e = *engine;
    const float shown = e.getParameter(kPresetActivityEntry);
    const std::string file = Folder("Mine") + "/own.fxp";
    // Picks the values sent to the host for the activity entry, in the order they were sent, then
    // empties the whole record so that the next call covers the next file operation alone.
    const auto activity = [] {
        std::vector<float> values;
        for (const Automation& a : Automations())
            if (a.entry == kPresetActivityEntry)
                values.push_back(a.value);
        Automations().clear();
        return values;
    };
    // A save: 1.0, then a value that changes from save to save.
    ASSERT_TRUE(e.WriteFxpFile(1, FilePath_c(file)));
    const std::vector<float> saved = activity();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], 1.0f);
    EXPECT_GE(saved[1], 0.0f);
    EXPECT_LE(saved[1], 1.0f);
    // A read: 1.0, then 0.0, also when it fails.
    for (const std::string& path : {file, Folder("Mine") + "/missing.fxp"}) {
        SCOPED_TRACE(path);
        e.ReadFxpFile(1, FilePath_c(path));
        EXPECT_EQ(activity(), (std::vector<float>{1.0f, 0.0f}));
    }
    // The engine's own value behind the entry is left alone.
    EXPECT_EQ(e.getParameter(kPresetActivityEntry), shown);
}
