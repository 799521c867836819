// Settings whose reactions read or write files or the registry, or show a message, written by a
// MIDI controller's assignment during the render: the audio thread only queues the reaction, and
// the next idle drain on the user-interface side carries it out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/host_parameter_table.h"
#include "framework/settings_registry.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/controller_assignments.h"
#include "plugin/tuning_table.h"
#include "tests/support/engine_rig.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_support.h"

using enginetest::EngineRig;

namespace {

// The host-parameter entries of the settings (fixed layers: the layer's entry is first + layer).
constexpr int32_t kPresetLoadEntry = 920;
constexpr int32_t kPresetSaveEntry = 924;
constexpr int32_t kMultiLoadEntry = 936;
constexpr int32_t kMultiSaveEntry = 937;
constexpr int32_t kTuningPathEntry = 948;
constexpr int32_t kTuningLoadEntry = 949;
constexpr int32_t kNoteDisplayEntry = 730;
constexpr uint8_t kController = 20;

std::string EqualTun(double stepCents)
{
    std::string text = "[Tuning]\n";
    for (int n = 0; n < 128; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(n * stepCents) + "\n";
    return text;
}

class ControllerFileWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qx::os::SetHeadlessMessagesForTesting(true);  // messages are recorded, never shown
        dir = qx::test::MakeTempDir("controller_file_writes");
        qx::os::TakeMessageRecords();
        // The system settings and assignments these tests store must not reach the next test: on
        // Windows they are in the user's registry, which the sandbox cannot move.
        registry.Forget(rig.Engine().GetSysGlo().GetValueName());
        registry.Forget(rig.Engine().GetControllerAssignments().GetValueName());
    }

    // The controller drives the entry in the layer, as a learned assignment does.
    void Assign(int32_t entry, int32_t layer)
    {
        Quendrix_c& e = rig.Engine();
        e.GetControllerAssignments().ClearAll();
        ASSERT_LT(e.GetControllerAssignments().AddAssignment(0, kController, layer, entry, false, 0),
                  ECS2_c::kAssignmentCount);
        e.DrainIdleQueue();
    }
    // One controller message rendered: its write happens on the audio thread.
    void MoveController()
    {
        rig.Midi(0xB0, kController, 127);
        rig.Render(64);
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(qx::os::WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return path;
    }
    // The "A c" curve of the first ADSFR envelope: a per-layer value every program carries.
    Part_c& Marker() { return *rig.Engine().FindModuleObject(ModuleClass_e::kEnvADSFR, 0); }
    std::vector<int32_t> Markers()
    {
        std::vector<int32_t> v;
        for (int32_t l = 0; l < 4; ++l)
            v.push_back(Marker().GetValue(l, 10));
        return v;
    }
    void SetMarkers(int32_t base)
    {
        for (int32_t l = 0; l < 4; ++l)
            Marker().SetValue(l, 10, base + l);
    }
    std::vector<uint8_t> StoredSystemSettings()
    {
        std::vector<uint8_t> bytes;
        ReadRegistryHexBlob(rig.Engine().GetSysGlo().GetValueName(), bytes);
        return bytes;
    }

    qx::test::RegistrySandbox registry{"ControllerFileWrites"};
    EngineRig rig;
    std::string dir;
};

}  // namespace

TEST_F(ControllerFileWritesTest, FileSettingsWrittenInTheRenderActAtTheNextIdleDrain)
{
    Quendrix_c& e = rig.Engine();
    NoteFreqTable_c& tuning = e.GetTuning();
    struct Case {
        const char* name;
        int32_t entry;
        int32_t layer;
        Part_c* module;  // what the entry addresses
        int32_t parameter;
        std::function<void()> prepare;  // the stored path (no reaction) and what it names
        std::function<bool()> acted;    // whether the file was read or written
    } cases[] = {
        {"tuning load command", kTuningLoadEntry, 0, &tuning, NoteFreqTable_c::kLoadCommand,
         [&] { tuning.GetParaSet()->SetText(0, NoteFreqTable_c::kLoadCommand, Write("a.tun", EqualTun(1200.0 / 19.0))); },
         [&] { return tuning.GetNotesPerOctave() == 19; }},
        {"tuning file path", kTuningPathEntry, 0, &tuning, NoteFreqTable_c::kFilePath,
         [&] { tuning.GetParaSet()->SetText(0, NoteFreqTable_c::kFilePath, Write("b.tun", EqualTun(1200.0 / 17.0))); },
         [&] { return tuning.GetNotesPerOctave() == 17; }},
        {"layer preset load path", kPresetLoadEntry + 2, 2, &e.GetSynGloIns(), SynGloIns_c::kPresetLoadPath,
         [&] {
             SetMarkers(50);
             const std::string path = dir + "/layer.fxp";
             ASSERT_TRUE(e.WriteFxpFile(0, FilePath_c(path)));
             SetMarkers(60);
             e.GetSynGloIns().GetParaSet()->SetText(2, SynGloIns_c::kPresetLoadPath, path);
         },
         [&] { return Markers()[2] == 50; }},
        {"layer preset save path", kPresetSaveEntry + 1, 1, &e.GetSynGloIns(), SynGloIns_c::kPresetSavePath,
         [&] { e.GetSynGloIns().GetParaSet()->SetText(1, SynGloIns_c::kPresetSavePath, dir + "/saved.fxp"); },
         [&] { return qx::os::QueryPath(dir + "/saved.fxp") == qx::os::PathKind::File; }},
        {"multi load path", kMultiLoadEntry, 0, &e.GetSynGlo(), SynGlo_c::kMultiLoad,
         [&] {
             SetMarkers(30);
             const std::string path = dir + "/multi.fxp";
             ASSERT_TRUE(e.WriteMultiPreset(FilePath_c(path)));
             SetMarkers(40);
             e.GetSynGlo().GetParaSet()->SetText(0, SynGlo_c::kMultiLoad, path);
         },
         [&] { return Markers() == std::vector<int32_t>{30, 31, 32, 33}; }},
        {"multi save path", kMultiSaveEntry, 0, &e.GetSynGlo(), SynGlo_c::kMultiSave,
         [&] { e.GetSynGlo().GetParaSet()->SetText(0, SynGlo_c::kMultiSave, dir + "/saved-multi.fxp"); },
         [&] { return qx::os::QueryPath(dir + "/saved-multi.fxp") == qx::os::PathKind::File; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t layer = -1;
        ASSERT_TRUE(e.LookUpHostParameter(c.entry, &module, &parameter, &layer));
        ASSERT_EQ(module, c.module);
        ASSERT_EQ(parameter, c.parameter);
        ASSERT_EQ(layer, c.layer);
        c.prepare();
        ASSERT_FALSE(c.acted());
        Assign(c.entry, c.layer);
        MoveController();
        MoveController();  // a second move in the meantime asks for the same reaction
        EXPECT_FALSE(c.acted());
        EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
        e.DrainIdleQueue();
        EXPECT_TRUE(c.acted());
        EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
    }
}

TEST_F(ControllerFileWritesTest, ARefusedTuningFromTheRenderIsReportedOnTheUserInterfaceSide)
{
    Quendrix_c& e = rig.Engine();
    e.GetTuning().GetParaSet()->SetText(0, NoteFreqTable_c::kLoadCommand, Write("bad.tun", "note 60=-5\n"));
    Assign(kTuningLoadEntry, 0);
    MoveController();
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
    e.DrainIdleQueue();
    const auto messages = qx::os::TakeMessageRecords();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, NoteFreqTable_c::kLoadCaption);
    EXPECT_NE(messages[0].text.find("bad.tun"), std::string::npos);
    EXPECT_EQ(e.GetTuning().GetText(0, NoteFreqTable_c::kFilePath), NoteFreqTable_c::kDefaultTableName);
}

TEST_F(ControllerFileWritesTest, ASystemSettingFromTheRenderIsStoredOnTheUserInterfaceSide)
{
    // The value acts at once; the registry, where the system settings live, waits.
    Quendrix_c& e = rig.Engine();
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    ASSERT_TRUE(e.LookUpHostParameter(kNoteDisplayEntry, &module, &parameter, &layer));
    ASSERT_EQ(module, &e.GetSysGlo());
    ASSERT_EQ(parameter, SysGlo_c::kNoteDisplayType);
    ASSERT_EQ(e.GetSysGlo().GetValue(0, SysGlo_c::kNoteDisplayType), 0);
    Assign(kNoteDisplayEntry, 0);
    const std::vector<uint8_t> before = StoredSystemSettings();
    MoveController();
    EXPECT_EQ(e.GetSysGlo().GetValue(0, SysGlo_c::kNoteDisplayType), 1);
    EXPECT_EQ(StoredSystemSettings(), before);
    e.DrainIdleQueue();
    const std::vector<uint8_t> after = StoredSystemSettings();
    EXPECT_NE(after, before);
    EXPECT_FALSE(after.empty());
}
