// qx::os message boxes and file dialogs in their headless, scriptable form (always on Linux;
// switched on for the Windows build, which otherwise shows real boxes).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"

using namespace qx::os;

namespace {

// These tests run message boxes and file dialogs without a screen: answers are queued beforehand,
// each call uses up the next one, and the calls are recorded for the test to take. Scripts and
// records outlive a single test, so the fixture switches to headless mode and then empties all
// four before each one. An empty queue means No for a question and cancel for a dialog.
class OsUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHeadlessMessagesForTesting(true);
        SetHeadlessDialogsForTesting(true);
        TakeMessageRecords();
        TakeDialogRequests();
        ScriptYesNoAnswers({});
        ScriptDialogAnswers({});
    }
};

} // namespace

TEST_F(OsUi, MessagesAreRecordedAndQuestionsDefaultToNo)
{
    ShowErrorMessage("Bank Load Error", "The file is damaged.");
    ShowMessage("Nevrolt", "Saved.");
    EXPECT_FALSE(AskYesNo("Clear ECS", "Clear all assignments ?"));  // nothing scripted: No

    ScriptYesNoAnswers({true, false});
    EXPECT_TRUE(AskYesNo("Q1", "first"));
    EXPECT_FALSE(AskYesNo("Q2", "second"));
    EXPECT_FALSE(AskYesNo("Q3", "script used up"));

    const std::vector<MessageRecord> r = TakeMessageRecords();
    // Two messages and four questions: a question is recorded whether or not an answer was
    // scripted for it.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind, MessageKind::Error);
    EXPECT_EQ(r[0].caption, "Bank Load Error");
    EXPECT_EQ(r[0].text, "The file is damaged.");
    EXPECT_EQ(r[1].kind, MessageKind::Info);
    EXPECT_EQ(r[1].caption, "Nevrolt");
    EXPECT_EQ(r[2].kind, MessageKind::Question);
    EXPECT_FALSE(r[2].answer);
    EXPECT_TRUE(r[3].answer);
    EXPECT_EQ(r[3].caption, "Q1");
    EXPECT_FALSE(r[4].answer);
    EXPECT_EQ(r[5].text, "script used up");
    // Taking the records also clears them.
    EXPECT_TRUE(TakeMessageRecords().empty());
}

TEST_F(OsUi, MessagesFromSeveralThreads)
{
    constexpr int kThreads = 4, kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i)
                ShowErrorMessage("Thread", "message");
        });
    for (auto& th : threads)
        th.join();
    // The threads are joined first, so all 32 records are in. Only the count is checked, since
    // their order is open.
    EXPECT_EQ(TakeMessageRecords().size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(OsUi, DialogsCancelUnlessScripted)
{
    DialogRequest req;
    req.mode = DialogMode::Save;
    req.title = "Save Preset";
    req.filterText = "FXP files";
    req.extensions = {"fxp", "*.fxb"};
    req.defaultExtension = "*.fxp";
    req.initialFolder = "/presets";

    // The text put in first shows that a cancelled dialog leaves the caller's string alone.
    std::string chosen = "unchanged";
    EXPECT_FALSE(RunFileDialog(req, chosen));  // nothing scripted: cancelled
    EXPECT_EQ(chosen, "unchanged");

    // nullopt is a cancel that uses up a place in the script.
    ScriptDialogAnswers({std::string("/presets/a.fxp"), std::nullopt});
    EXPECT_TRUE(RunFileDialog(req, chosen));
    EXPECT_EQ(chosen, "/presets/a.fxp");
    // The same request object is changed and used again. The first record must still say Save
    // below, so records are copies.
    req.mode = DialogMode::Folder;
    chosen = "kept";
    EXPECT_FALSE(RunFileDialog(req, chosen));  // scripted cancel
    EXPECT_EQ(chosen, "kept");
    EXPECT_FALSE(RunFileDialog(req, chosen));  // script used up

    const std::vector<DialogRequest> seen = TakeDialogRequests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].mode, DialogMode::Save);
    EXPECT_EQ(seen[0].title, "Save Preset");
    EXPECT_EQ(seen[0].filterText, "FXP files");
    // Extensions are recorded as they were given, with or without "*.".
    EXPECT_EQ(seen[0].extensions, (std::vector<std::string>{"fxp", "*.fxb"}));
    EXPECT_EQ(seen[0].initialFolder, "/presets");
    EXPECT_EQ(seen[2].mode, DialogMode::Folder);
    EXPECT_TRUE(TakeDialogRequests().empty());
}

TEST_F(OsUi, FilterStringHasEmbeddedNuls)
{
    DialogRequest req;
    req.filterText = "Presets";
    req.extensions = {"*.fxp", "fxb", "", ".tun"};
    // Each extension becomes "*.ext" whatever its form, and the empty one is left out. The length
    // is 7 + 1 + 17 + 2 = 27, and it must be given because a plain literal would stop at the first
    // NUL.
    EXPECT_EQ(BuildDialogFilter(req), std::string("Presets\0*.fxp;*.fxb;*.tun\0\0", 27));
    req.extensions.clear();
    req.filterText = "Any File";
    // With no extensions the pattern is "*.*": 8 + 1 + 3 + 2 = 14.
    EXPECT_EQ(BuildDialogFilter(req), std::string("Any File\0*.*\0\0", 14));
}
