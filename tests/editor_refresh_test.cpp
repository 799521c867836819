// The refresh: engine changes queued from any thread reach the controls at the next idle, newest
// first, each once, nothing lost; more than 64 distinct changes become one full refresh; notes for
// the keyboard displays wait for the idle as well; nothing happens before the editor is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "tests/support/editor_rig.h"

using editortest::AttachedEditor;
using editortest::EngineUnderHost;
using qx::test::FakeHost;

TEST(EditorRefreshQueue, KeepsEachEntryOnceAndGivesTheNewestFirst)
{
    ParameterRefreshQueue_c queue(1030);
    std::vector<int32_t> taken;
    EXPECT_FALSE(queue.HasWork());
    for (int32_t entry : {10, 20, 10, 30, 1029})
        EXPECT_TRUE(queue.Queue(entry));
    for (int32_t entry : {-1, 1030, 8192})
        EXPECT_FALSE(queue.Queue(entry));
    EXPECT_TRUE(queue.HasWork());
    EXPECT_FALSE(queue.Take(taken));
    EXPECT_EQ(taken, (std::vector<int32_t>{1029, 30, 20, 10}));
    EXPECT_FALSE(queue.HasWork());
    EXPECT_FALSE(queue.Take(taken));
    EXPECT_TRUE(taken.empty());
}

TEST(EditorRefreshQueue, MoreThanSixtyFourDistinctEntriesBecomeOneFullRefresh)
{
    ParameterRefreshQueue_c queue(1030);
    std::vector<int32_t> taken;
    for (int32_t entry = 0; entry < 64; ++entry)
        queue.Queue(entry);
    queue.Queue(5);  // a repeat is no new entry
    EXPECT_FALSE(queue.Take(taken));
    EXPECT_EQ(taken.size(), 64u);
    for (int32_t entry = 0; entry < 65; ++entry)
        queue.Queue(entry);
    EXPECT_TRUE(queue.Take(taken));
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(queue.HasWork());
    queue.Queue(3);
    queue.RequestFull();
    EXPECT_TRUE(queue.Take(taken));
    queue.Queue(4);
    queue.Clear();
    EXPECT_FALSE(queue.HasWork());
}

TEST(EditorRefreshQueue, AnEntryQueuedAgainWhileATakeRunsIsStillCountedAfterIt)
{
    // An automation thread queues entry 1 once for each take the editor thread begins. The take
    // clears that entry's stamp at the start of its pass over a long table, so the next queue mostly
    // lands while the pass goes on: it must stay counted for the take after, or the entry would stay
    // marked as queued with nothing counted, and no later queue of it would ever reach the editor.
    constexpr int32_t kEntries = 1 << 16;
    constexpr int kQueues = 200;
    ParameterRefreshQueue_c queue(kEntries);
    std::atomic<int> takesBegun{0};
    std::atomic<bool> automationDone{false};
    std::jthread automation([&](std::stop_token stop) {
        for (int n = 0; n < kQueues; ++n) {
            const int seen = takesBegun.load();
            queue.Queue(1);
            while (takesBegun.load() == seen && !stop.stop_requested())
                std::this_thread::yield();
        }
        automationDone.store(true);
    });
    // The editor thread takes without a pause: two busy threads soon run side by side, which a queue
    // landing inside a take needs.
    std::vector<int32_t> taken;
    while (!automationDone.load() || queue.HasWork()) {
        takesBegun.fetch_add(1);
        queue.Take(taken);
    }
    automation.join();
    // Nothing is left over: queued once more, the entry is counted and the next take gives it.
    EXPECT_TRUE(queue.Queue(1));
    EXPECT_TRUE(queue.HasWork());
    EXPECT_FALSE(queue.Take(taken));
    EXPECT_EQ(taken, std::vector<int32_t>{1});
    EXPECT_FALSE(queue.HasWork());
}

namespace {

class EditorRefresh : public editortest::EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        ASSERT_TRUE(editor->OpenBuilt());
        editor->idle();  // the opening refresh
        editor->TakeUpdates();
        editor->fullRefreshes = 0;
    }
    // Runs f on a thread of its own (a host or audio thread).
    template <class F>
    static void OnOtherThread(F f)
    {
        std::thread t(f);
        t.join();
    }

    FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    AttachedEditor editor{engine.get()};
};

// A keyboard display that records what it is shown and on which thread.
class RecordingKeyboard final : public KeyboardDisplay_i {
public:
    void ShowKey(int32_t key, int32_t velocity) override
    {
        calls.push_back(std::to_string(key) + "/" + std::to_string(velocity));
        threads.push_back(std::this_thread::get_id());
    }
    void ClearKeys() override
    {
        calls.push_back("clear");
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

} // namespace

TEST_F(EditorRefresh, ChangesFromOtherThreadsAreShownNewestFirstAtTheNextIdle)
{
    OnOtherThread([&] {
        for (int32_t tag : {10, 20, 10, 30})
            engine->RefreshEditorParameter(tag, true);  // not the editor thread: only queued
    });
    EXPECT_TRUE(editor->TakeUpdates().empty());
    editor->idle();
    EXPECT_EQ(editor->TakeUpdates(), (std::vector<int32_t>{30, 20, 10}));
    editor->idle();
    EXPECT_TRUE(editor->TakeUpdates().empty());
    for (std::thread::id id : editor->updateThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(EditorRefresh, ChangesMadeInsideAnEditorCallAreShownAtOnce)
{
    editor->ParameterChanged(40, true);
    EXPECT_EQ(editor->TakeUpdates(), std::vector<int32_t>{40});
    editor->ParameterChanged(41, false);
    EXPECT_TRUE(editor->TakeUpdates().empty());
    editor->idle();
    EXPECT_EQ(editor->TakeUpdates(), (std::vector<int32_t>{41, 40}));
}

TEST_F(EditorRefresh, SixtyFifthDistinctChangeTurnsIntoOneFullRefresh)
{
    for (int32_t tag = 100; tag < 164; ++tag)
        editor->ParameterChanged(tag, false);
    editor->idle();
    EXPECT_EQ(editor->TakeUpdates().size(), 64u);
    EXPECT_EQ(editor->fullRefreshes, 0);
    for (int32_t tag = 100; tag < 165; ++tag)
        editor->ParameterChanged(tag, false);
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    // Every control once, in order, and no queued tag separately.
    std::vector<int32_t> every(static_cast<size_t>(editor->GetParameterCount()));
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(editor->TakeUpdates(), every);
}

TEST_F(EditorRefresh, ChangesArrivingDuringAPassWaitForTheNextIdle)
{
    // While a full refresh runs, another thread changes a parameter and asks for a full refresh.
    bool once = false;
    editor->onUpdate = [&](int32_t tag) {
        if (tag != 500 || once)
            return;
        once = true;
        OnOtherThread([&] {
            editor->ParameterChanged(7, false);
            editor->RequestFullRefresh();
        });
    };
    editor->RequestFullRefresh();
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    editor->onUpdate = nullptr;
    editor->TakeUpdates();
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 2);
    editor->TakeUpdates();

    // The same for a tag queued while queued tags are applied.
    editor->onUpdate = [&](int32_t tag) {
        if (tag == 8)
            OnOtherThread([&] { editor->ParameterChanged(9, false); });
    };
    editor->ParameterChanged(8, false);
    editor->idle();
    EXPECT_EQ(editor->TakeUpdates(), std::vector<int32_t>{8});
    editor->idle();
    EXPECT_EQ(editor->TakeUpdates(), std::vector<int32_t>{9});
}

TEST_F(EditorRefresh, NothingIsLostWhileTheAudioAndAHostThreadChangeParametersDuringIdle)
{
    // The audio thread plays notes (voice counts and notes for the editor) and tells of display
    // changes; a host thread automates; each tells of its own tags once, while the editor idles.
    std::atomic<bool> stop{false};
    std::vector<int32_t> audioTags(200), hostTags(200);
    std::iota(audioTags.begin(), audioTags.end(), 200);
    std::iota(hostTags.begin(), hostTags.end(), 600);
    std::thread audio([&] {
        for (int32_t tag : audioTags) {
            engine->NoteOn(0, NoteC_c(60 + tag % 12, 100, 0), NoteC_c(60 + tag % 12, 100, 0));
            engine->RefreshEditorParameter(tag, false);
            engine->NoteOff(0, NoteC_c(60 + tag % 12, 0, 0));
            std::this_thread::yield();
        }
    });
    std::thread automation([&] {
        for (int32_t tag : hostTags) {
            editor->ParameterChanged(tag, true);
            std::this_thread::yield();
        }
    });
    std::thread watcher([&] {
        audio.join();
        automation.join();
        stop.store(true);
    });
    std::set<int32_t> shown;
    while (!stop.load()) {
        editor->idle();
        for (int32_t tag : editor->TakeUpdates())
            shown.insert(tag);
    }
    watcher.join();
    editor->idle();
    for (int32_t tag : editor->TakeUpdates())
        shown.insert(tag);
    // A full refresh (more than 64 changes between two passes) shows every tag too.
    for (int32_t tag : audioTags)
        EXPECT_TRUE(shown.count(tag)) << tag;
    for (int32_t tag : hostTags)
        EXPECT_TRUE(shown.count(tag)) << tag;
    editor->idle();
    EXPECT_TRUE(editor->TakeUpdates().empty());
    for (std::thread::id id : editor->updateThreads)
        ASSERT_EQ(id, std::this_thread::get_id());
}

TEST_F(EditorRefresh, NotesFromTheAudioThreadReachTheKeyboardDisplaysAtIdle)
{
    RecordingKeyboard keyboard;
    editor->SetKeyboardDisplay(0, &keyboard);
    OnOtherThread([&] {
        engine->NoteOn(0, NoteC_c(64, 90, 0), NoteC_c(64, 90, 0));
        engine->NoteOn(0, NoteC_c(67, 80, 1), NoteC_c(67, 80, 1));  // channel 1: the second display
        engine->AllNotesOff();
        engine->NoteOn(0, NoteC_c(72, 70, 0), NoteC_c(72, 70, 0));
    });
    EXPECT_TRUE(keyboard.calls.empty());
    editor->idle();
    EXPECT_EQ(keyboard.calls, (std::vector<std::string>{"clear", "64/0", "72/70"}));
    for (std::thread::id id : keyboard.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    editor->SetKeyboardDisplay(0, nullptr);
}

TEST_F(EditorRefresh, ChangesToTheKnobModeFromAnotherThreadRefreshEverything)
{
    OnOtherThread([&] { editor->ParameterChanged(editortest::kKnobModeEntry, false); });
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    editor->ParameterChanged(editortest::kKnobModeEntry, false);  // the editor thread applies it at once
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    EXPECT_EQ(editor->TakeUpdates().back(), editortest::kKnobModeEntry);
}

TEST(EditorRefreshBeforeBuilt, IdleAndRequestsDoNothingUntilTheEditorIsBuilt)
{
    FakeHost host;
    EngineUnderHost engine(host);
    AttachedEditor editor(engine.get());
    ASSERT_TRUE(editor->open(nullptr));
    engine->PostIdleCommand(kCmdNothing62, 0, 0, nullptr, nullptr, kPushAppend);
    editor->ParameterChanged(3, true);
    editor->RequestFullRefresh();
    editor->idle();
    EXPECT_EQ(engine->GetIdleQueue().GetPendingCount(), 1);  // the engine's idle queue waits too
    EXPECT_TRUE(editor->GetFrame()->lastPainted().empty());  // and the kit's idle
    EXPECT_TRUE(editor->TakeUpdates().empty());
    editor->SetBuilt(true);
    editor->idle();
    EXPECT_EQ(engine->GetIdleQueue().GetPendingCount(), 0);
    EXPECT_TRUE(editor->TakeUpdates().empty());  // nothing was kept from before
    EXPECT_FALSE(editor->GetFrame()->lastPainted().empty());
}
