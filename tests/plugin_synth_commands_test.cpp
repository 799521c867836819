// The idle queue, its drain and the process-wide drain guard, the engine commands of the editor and
// the choice of the edit layer.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "tests/support/fake_host.h"

using qx::test::FakeHost;
using qx::test::TestEngine;

namespace {

// Logs what passes through the engine. The idle commands are still carried out by the base class,
// so a test sees both the order of the codes and their effects.
class CommandEngine : public TestEngine {
public:
    using TestEngine::TestEngine;
    void ExecuteIdleCommand(const Command_s& command) override
    {
        codes.push_back(command.code);
        // An empty std::function throws when called, hence the test. The hook runs inside the
        // drain, before the command takes effect, which lets a test post or drain again from
        // there.
        if (onExecute)
            onExecute(command);
        TestEngine::ExecuteIdleCommand(command);
    }
    bool HandleCommand(char code, int32_t a, int32_t b, void* data) override
    {
        handled.push_back(code);
        return TestEngine::HandleCommand(code, a, b, data);
    }
    // Not passed on, so no note is played. Both lists grow together and the same index belongs to
    // the same call.
    void PlayPreviewNote(int32_t id, Note_c note) override
    {
        previewIds.push_back(id);
        previewNotes.push_back(note);
    }
    std::vector<char> codes;
    std::vector<char> handled;
    std::vector<int32_t> previewIds;
    std::vector<Note_c> previewNotes;
    std::function<void(const Command_s&)> onExecute;
};

class IdleQueueTest : public ::testing::Test {
protected:
    void SetUp() override { engine.open(); }
    // Declared before the engine: members are built in order and destroyed in reverse, and the
    // engine asks its host questions while it is being constructed.
    FakeHost host;
    CommandEngine engine{FakeHost::Callback()};
};

} // namespace

TEST_F(IdleQueueTest, HoldsAtMost639Commands)
{
    for (int i = 0; i < 639; ++i)
        ASSERT_TRUE(engine.PostIdleCommand(90, static_cast<int16_t>(i), 0, nullptr, nullptr, kPushAppend)) << i;
    // The 640th post is refused and leaves the 639 waiting commands as they were; the drain then
    // runs each of them.
    EXPECT_FALSE(engine.PostIdleCommand(90, 639, 0, nullptr, nullptr, kPushAppend));
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.codes.size(), 639u);
    EXPECT_EQ(engine.GetIdleQueue().GetPendingCount(), 0);
}

TEST_F(IdleQueueTest, MeterUpdatesKeepOnlyTheLatestValue)
{
    double first = 0.25, latest = 0.75;
    Part_c* meter = &engine.GetSynGloIns();
    // Both posts name the same meter cell; only the latest is pending when the drain comes.
    ASSERT_TRUE(engine.PostIdleCommand(28, 0, SynGloIns_c::kMasterVolume, meter, &first, kPushReplace));
    ASSERT_TRUE(engine.PostIdleCommand(28, 0, SynGloIns_c::kMasterVolume, meter, &first, kPushReplace));
    EXPECT_EQ(engine.GetIdleQueue().GetPendingCount(), 1);
    // Changed after both posts and still effective: the command carries the address of the value,
    // which is read at the drain. The variable therefore has to outlive the drain.
    first = latest;
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.codes.size(), 1u);
    EXPECT_NEAR(engine.GetSynGloIns().GetNormalized(0, SynGloIns_c::kMasterVolume), 0.75f, 0.02f);
}

TEST_F(IdleQueueTest, CommandsPostedDuringADrainRunInTheSameDrain)
{
    engine.onExecute = [this](const Command_s& c) {
        // Only the command with a = 0 posts a follow-up, and that one has a = 1. Without this test
        // each command would post another and the drain would not end.
        if (c.a == 0)
            engine.PostIdleCommand(90, 1, 0, nullptr, nullptr, kPushAppend);
    };
    engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.codes.size(), 2u);
}

TEST_F(IdleQueueTest, DrainGuardIsProcessWide)
{
    CommandEngine other(FakeHost::Callback());
    other.open();
    other.PostIdleCommand(90, 7, 0, nullptr, nullptr, kPushAppend);
    engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    engine.PostIdleCommand(90, 1, 0, nullptr, nullptr, kPushAppend);
    // Runs for both commands of this engine. A nested drain that went ahead would execute the
    // second command from within the first, or run the other engine's command, and the counts
    // below would differ.
    engine.onExecute = [&](const Command_s& c) {
        // Another instance, and this one again, while this drain runs: both return at once.
        other.DrainIdleQueue();
        engine.DrainIdleQueue();
    };
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.codes.size(), 2u);
    EXPECT_TRUE(other.codes.empty());
    EXPECT_EQ(other.GetIdleQueue().GetPendingCount(), 1);
    // The hook holds other by reference, and the fixture's engine outlives that local object.
    engine.onExecute = nullptr;
    other.DrainIdleQueue();
    EXPECT_EQ(other.codes.size(), 1u);
}

TEST_F(IdleQueueTest, BusyEngineLockLeavesTheCommandsForLater)
{
    engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    // Kept to show that a drain which cannot get the lock does not count as an idle call.
    const uint32_t lastIdle = engine.GetLastIdleTime();
    qx::os::InstallFakeClock(1000);
    std::atomic<bool> held{false}, release{false};
    // The lock is held from another thread until release is set, as a render in progress would
    // hold it.
    std::thread holder([&] {
        engine.GetEngineLock().Lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        engine.GetEngineLock().Unlock();
    });
    // Waits until the holder really has the lock; otherwise the drain could get there first and
    // succeed.
    while (!held)
        std::this_thread::yield();
    engine.DrainIdleQueue();  // gives up after its 5 s (fake clock: no real wait)
    release = true;
    holder.join();
    qx::os::RemoveFakeClock();
    EXPECT_TRUE(engine.codes.empty());
    EXPECT_EQ(engine.GetIdleQueue().GetPendingCount(), 1);
    EXPECT_EQ(engine.GetLastIdleTime(), lastIdle);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.codes.size(), 1u);
}

TEST_F(IdleQueueTest, ErrorMessagesAreShownAndTheirTextFreed)
{
    // Discards the messages left by earlier tests, so that the count of one below belongs to this
    // test.
    qx::os::TakeMessageRecords();
    ASSERT_TRUE(engine.PostErrorMessage("Load Layer", "The file is damaged."));
    engine.DrainIdleQueue();
    const auto records = qx::os::TakeMessageRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, qx::os::MessageKind::Error);
    EXPECT_EQ(records[0].caption, "Load Layer");
    EXPECT_EQ(records[0].text, "The file is damaged.");
    // A full queue refuses the message and the poster keeps (and frees) its copy.
    for (int i = 0; i < 639; ++i)
        engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    // The 639 commands have filled the queue, so the message has no place and false tells the
    // poster that the text is still its own to free.
    EXPECT_FALSE(engine.PostErrorMessage("Load Layer", "Lost"));
    engine.DrainIdleQueue();
}

TEST_F(IdleQueueTest, FxIdleAndTheTimerDrainInsideAHostCall)
{
    // -1 means that the hook has not run. During the drain the host call count must be 1, and it
    // must be back at 0 afterwards.
    int32_t callsSeen = -1;
    engine.onExecute = [&](const Command_s&) { callsSeen = engine.GetHostCallCount(); };
    engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    EXPECT_EQ(engine.fxIdle(), 1);
    EXPECT_EQ(callsSeen, 1);
    callsSeen = -1;
    engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend);
    Synth::OnIdleTimer(&engine, 0, 0, 0);
    EXPECT_EQ(callsSeen, 1);
    EXPECT_EQ(engine.GetHostCallCount(), 0);
    // A timer call without an engine must simply return.
    Synth::OnIdleTimer(nullptr, 0, 0, 0);
}

TEST_F(IdleQueueTest, EngineCommands)
{
    struct Case {
        char code;
        int32_t a;
        int32_t b;
        bool answer;
    };
    // Program stepping and preset paths (13, 15, 16) answer "not handled" in the shell alone; the
    // editor's frames (51, 63, 64) are handled, with or without an editor.
    const Case cases[] = {
        {5, 0, VKEY_LEFT, true}, {5, 0, VKEY_RIGHT, true}, {5, 0, VKEY_UP, false}, {13, -1, 0, false},
        {15, 0, 0, false},       {16, 0, 0, false},        {51, 0, 0, true},       {62, 0, 0, true},
        {63, 0, 0, true},        {64, 0, 0, true},         {91, 0, 0, true},       {6, 0, 0, false},
        {50, 0, 0, false},       {99, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.HandleCommand(c.code, c.a, c.b, nullptr), c.answer) << int(c.code);
    // Each command has to undo any host call it counted, whether it was handled or not.
    EXPECT_EQ(engine.GetHostCallCount(), 0);
}

TEST_F(IdleQueueTest, ArrowKeysStepThePrograms)
{
    // Left becomes command 16 and right 15. The key counts as handled although the shell alone
    // answers false to both commands; key 12 is refused and reaches no command at all.
    EXPECT_TRUE(engine.HandleEditorKey(VKEY_LEFT));
    EXPECT_TRUE(engine.HandleEditorKey(VKEY_RIGHT));
    EXPECT_FALSE(engine.HandleEditorKey(12));
    ASSERT_EQ(engine.handled.size(), 2u);
    EXPECT_EQ(engine.handled[0], 16);
    EXPECT_EQ(engine.handled[1], 15);
}

TEST_F(IdleQueueTest, PreviewPadsPassTheirIdUnchanged)
{
    Note_c pad(60, 100);
    EXPECT_TRUE(engine.HandleCommand(61, -1, 0, &pad));
    EXPECT_TRUE(engine.HandleCommand(61, 954, 0, &pad));
    // Answers true but plays nothing, so only the two calls with a note are in the list, with ids
    // -1 and 954 as they were passed.
    EXPECT_TRUE(engine.HandleCommand(61, 953, 0, nullptr));  // no note: nothing to play
    ASSERT_EQ(engine.previewIds.size(), 2u);
    EXPECT_EQ(engine.previewIds[0], -1);
    EXPECT_EQ(engine.previewIds[1], 954);
    EXPECT_EQ(engine.previewNotes[1].key, 60);
    EXPECT_EQ(engine.previewNotes[1].velocity, 100);
}

TEST_F(IdleQueueTest, UnknownCodesGoToTheCommandHandler)
{
    engine.PostIdleCommand(93, 1, 2, nullptr, nullptr, kPushAppend);
    // Carried out by the idle queue itself, so it does not show up in handled; only 93, which the
    // queue does not know, is passed to HandleCommand.
    engine.PostIdleCommand(kCmdHostProgram, 0, 3, nullptr, nullptr, kPushAppend);
    engine.DrainIdleQueue();
    ASSERT_EQ(engine.handled.size(), 1u);
    EXPECT_EQ(engine.handled[0], 93);
}

TEST_F(IdleQueueTest, EditLayerSelection)
{
    struct Step {
        int32_t request;
        int32_t editLayer;
    };
    // Requests are clamped to the four layers: 7 becomes 3 and -2 becomes 0. After each step
    // exactly one layer carries the edited mark, and repeating 2 keeps it there.
    const Step steps[] = {{7, 3}, {-2, 0}, {2, 2}, {2, 2}};
    for (const Step& s : steps) {
        engine.SelectEditInstrument(s.request);
        EXPECT_EQ(engine.GetEditInstrument(), s.editLayer) << s.request;
        EXPECT_EQ(engine.GetSynGlo().GetValue(0, SynGlo_c::kEditInstrument), s.editLayer);
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(engine.GetSynGloIns().GetValue(k, SynGloIns_c::kEdited), k == s.editLayer ? 1 : 0);
    }
    // The same layer again changes nothing, not even a setting someone else wrote.
    engine.GetSynGloIns().SetValue(0, SynGloIns_c::kEdited, 1);
    // Layer 2 is already selected, so the call returns before rewriting the marks and the 1 just
    // written to layer 0 stays.
    engine.SelectEditInstrument(2);
    EXPECT_EQ(engine.GetSynGloIns().GetValue(0, SynGloIns_c::kEdited), 1);
    // Through the idle queue.
    engine.PostIdleCommand(kCmdSelectEditLayer, 1, 0, nullptr, nullptr, kPushAppend);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.GetEditInstrument(), 1);
}
