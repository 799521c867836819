// Reactions to written settings: edit layer, tuning, controller feedback, the editor keyboard,
// program and bank requests, and preset files loaded and saved by writing their paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

// Writes a setting, reports it through OnParameterChanged and checks what the engine does at once
// and what it leaves in its audio or idle queue. Drain pops a queue until Pop fails, so it returns
// the commands in order and leaves the queue empty for the next step; it does not execute them,
// which is what DrainIdleQueue does in the edit layer test. Preset reactions are checked through
// the file on disk, the probe's values and the recorded message boxes. The last test registers
// probes of its own to see which layers hear a reset.
std::vector<Command_s> Drain(CmdBuffer_c& queue)
{
    std::vector<Command_s> list;
    Command_s c;
    while (queue.Pop(&c))
        list.push_back(c);
    return list;
}

class ReactionTest : public ::testing::Test {
protected:
    // Queues and message records are emptied after open(), so the exact command and message counts
    // in the tests cover only what the test itself caused.
    void SetUp() override
    {
        engine.open();
        Drain(engine.GetAudioQueue());
        Drain(engine.GetIdleQueue());
        qx::os::TakeMessageRecords();
    }
    // The value goes in before the report, so the reaction finds the new one. Both calls use 0, as
    // the global settings have a single set.
    void WriteGlobal(int32_t parameter, int32_t value)
    {
        engine.synGlo.SetValue(0, parameter, value);
        engine.OnParameterChanged(0, &engine.synGlo, parameter);
    }
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
};

} // namespace

TEST_F(ReactionTest, EditLayerFromAControllerWaitsForTheIdleQueue)
{
    WriteGlobal(SynGlo_c::kEditInstrument, 2);
    // Outside a host call the write only queues the change: layer 0 stays the edit layer until the
    // idle queue is run.
    EXPECT_EQ(engine.GetEditInstrument(), 0);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.GetEditInstrument(), 2);
    {
        // Inside a HostCallScope the same write takes effect at once, so no drain stands between
        // it and the check.
        Synth::HostCallScope scope(engine);
        WriteGlobal(SynGlo_c::kEditInstrument, 3);
    }
    EXPECT_EQ(engine.GetEditInstrument(), 3);
}

TEST_F(ReactionTest, GlobalTuneBecomesAnOctaveOffset)
{
    // The setting counts tenths of a hertz: 4400 is 440.0 Hz and gives 0. 4662 is 466.2 Hz, about
    // 0.0834 octave up, and a quarter of that, about 0.0209, is the expected offset.
    WriteGlobal(SynGlo_c::kGlobalTune, 4400);
    EXPECT_NEAR(engine.GetGlobalTuningOffset(), 0.0f, 1e-7f);
    WriteGlobal(SynGlo_c::kGlobalTune, 4662);
    EXPECT_NEAR(engine.GetGlobalTuningOffset(), std::log2(466.2 / 440.0) / 4.0, 1e-6);
}

TEST_F(ReactionTest, ControllerModeRisingToSendSendsAllFeedbackOnce)
{
    engine.RenderStarted();
    WriteGlobal(SynGlo_c::kMidiControllerMode, 1);
    auto sent = Drain(engine.GetAudioQueue());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kCmdControllerFeedback);
    // A single command with -1 in place of a controller covers all the feedback; going back to 0
    // then queues nothing.
    EXPECT_EQ(sent[0].a, -1);
    WriteGlobal(SynGlo_c::kMidiControllerMode, 0);
    EXPECT_TRUE(Drain(engine.GetAudioQueue()).empty());
}

TEST_F(ReactionTest, KeyboardPlaysKeyAndVelocityOnTheWrittenLayer)
{
    struct Case {
        int32_t value;
        int32_t key;
        // The value packs key * 1000 + velocity: 60100 is key 60 at velocity 100. 130127 splits
        // into key 130 and velocity 127, and the key is limited to 127.
        int32_t velocity;
    } cases[] = {{60100, 60, 100}, {130127, 127, 127}};
    engine.sysGloPadVelocity(true);
    for (const Case& c : cases) {
        engine.synGlo.SetValue(0, SynGlo_c::kKeyboard, c.value);
        // The value sits in set 0, but the first argument names layer 2, and that is the layer the
        // queued command carries.
        engine.OnParameterChanged(2, &engine.synGlo, SynGlo_c::kKeyboard);
        auto sent = Drain(engine.GetAudioQueue());
        ASSERT_EQ(sent.size(), 1u) << c.value;
        EXPECT_EQ(sent[0].a, 2);
        EXPECT_EQ(sent[0].midi[1], c.key);
        EXPECT_EQ(sent[0].midi[2], c.velocity);
    }
    // Splits into key 200 and velocity 0, and no note is queued.
    WriteGlobal(SynGlo_c::kKeyboard, 200000);
    EXPECT_TRUE(Drain(engine.GetAudioQueue()).empty());
}

TEST_F(ReactionTest, ProgramAndBankChangesAreDeferred)
{
    engine.synGloIns.SetValue(1, SynGloIns_c::kProgram, 5);
    engine.OnParameterChanged(1, &engine.synGloIns, SynGloIns_c::kProgram);
    engine.synGloIns.SetValue(1, SynGloIns_c::kBank, 2);
    engine.OnParameterChanged(1, &engine.synGloIns, SynGloIns_c::kBank);
    WriteGlobal(SynGlo_c::kProgram, 7);
    // Popped without being run, the three requests appear in the order they were written.
    // getProgram() already reports 7 although its command has not been carried out.
    const auto queued = Drain(engine.GetIdleQueue());
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].code, kCmdSelectProgram);
    EXPECT_EQ(queued[0].b, 5);
    EXPECT_EQ(queued[1].code, kCmdSelectBank);
    EXPECT_EQ(queued[2].code, kCmdSelectMultiProgram);
    EXPECT_EQ(engine.getProgram(), 7);
}

TEST_F(ReactionTest, PresetPathsSaveAndLoad)
{
    const std::string folder = MakeTempDir("reactions");
    const std::string path = folder + "/saved.fxp";
    // Saved from layer 1 and loaded into layer 3, so 1234 can reach layer 3 only through the file.
    engine.probe.SetValue(1, 1, 1234);
    engine.synGloIns.SetText(1, SynGloIns_c::kPresetSavePath, path);
    engine.OnParameterChanged(1, &engine.synGloIns, SynGloIns_c::kPresetSavePath);
    ASSERT_EQ(qx::os::QueryPath(path), qx::os::PathKind::File);
    engine.synGloIns.SetText(3, SynGloIns_c::kPresetLoadPath, path);
    engine.OnParameterChanged(3, &engine.synGloIns, SynGloIns_c::kPresetLoadPath);
    EXPECT_EQ(engine.probe.GetValue(3, 1), 1234);
    // An empty path does nothing.
    engine.synGloIns.SetText(0, SynGloIns_c::kPresetLoadPath, "");
    engine.OnParameterChanged(0, &engine.synGloIns, SynGloIns_c::kPresetLoadPath);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(ReactionTest, UnreadablePresetShowsTheShortenedPath)
{
    const std::string path = "/nowhere/" + std::string(40, 'a') + "/missing-preset.fxp";  // over 48 characters
    engine.synGloIns.SetText(0, SynGloIns_c::kPresetLoadPath, path);
    engine.OnParameterChanged(0, &engine.synGloIns, SynGloIns_c::kPresetLoadPath);
    const auto messages = qx::os::TakeMessageRecords();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Nevrolt Load Error");
    const std::string stored = qx::os::NativePath(FilePath_c(path).Text());  // as the system writes it
    // The shortened form keeps the first 16 and the last 29 characters around three dots, 48 in
    // all. Only the start of the message is compared, so further text may follow it.
    const std::string expected =
        "This preset could not be loaded!\n" + stored.substr(0, 16) + "..." + stored.substr(stored.size() - 29);
    EXPECT_EQ(messages[0].text.substr(0, expected.size()), expected);
    EXPECT_EQ(Synth::ShortenPathForMessage("short.fxp"), "short.fxp");
}

TEST_F(ReactionTest, WholeLayerChangeReappliesSettingsWithoutLoadingPresets)
{
    // Loading this missing file would leave a message, so the empty record list at the end shows
    // that no load was tried. The tuning is written without a report, leaving it to InitInstrument
    // to apply it.
    engine.synGloIns.SetText(0, SynGloIns_c::kPresetLoadPath, "/nowhere/x.fxp");
    engine.synGlo.SetValue(0, SynGlo_c::kGlobalTune, 4153);
    engine.InitInstrument(0);
    EXPECT_LT(engine.GetGlobalTuningOffset(), 0.0f);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

namespace {

// One object per layer, as a layer effect's row: each bound to its layer, recording the updates it
// hears.
class BoundProbe_c : public StateProbe_c {
public:
    BoundProbe_c() : StateProbe_c(MakeFourCharCode("TBND")) {}
    // Binding and activity are set separately, so a probe can be bound to the reset layer and
    // still be inactive.
    void Serve(int32_t set, bool active)
    {
        BindCurrentSet(set);
        SetActiveFlag(active);
    }
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override
    {
        if (reason == kUpdateInstrumentReset)
            resets.push_back({set, index});
    }
    std::vector<std::pair<int32_t, int32_t>> resets;
};

} // namespace

TEST(LayerResetUpdate, IsHeardByTheActiveObjectsServingThatLayerOnly)
{
    // The probes outlive the engine that holds their row.
    BoundProbe_c probes[4];
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
    engine.open();
    int32_t row = -1;
    // The row is given its first element and the size of one, so the four probes must lie in one
    // array of exactly this type.
    engine.RegisterModuleArray(&row, &probes[0], static_cast<intptr_t>(sizeof(BoundProbe_c)), 0, 4, kModuleInstrument);
    ASSERT_GE(row, 0);
    probes[0].Serve(0, true);
    probes[1].Serve(2, true);
    probes[2].Serve(2, false);  // bound, but not active: hears nothing
    probes[3].Serve(3, true);
    engine.InitInstrument(2);
    EXPECT_TRUE(probes[0].resets.empty());
    // Exactly one reset, for set 2 with index -1; a second delivery would fail the comparison too.
    EXPECT_EQ(probes[1].resets, (std::vector<std::pair<int32_t, int32_t>>{{2, -1}}));
    EXPECT_TRUE(probes[2].resets.empty());
    EXPECT_TRUE(probes[3].resets.empty());
}
