// Settings in the registry (hex blobs, paths), message boxes and the file dialogs. Linux uses a
// temp registry folder; Windows (wine) the test prefix's registry with unique value names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/message_box.h"
#include "framework/settings_registry.h"
#include "platform/os/file_dialog.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "platform/os/registry.h"
#include "tests/support/fake_engine.h"
#include "tests/support/test_support.h"

namespace {

// Any owner will do: the dialog only needs to know it has one.
EngineServices* FakeOwner()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // pointer stays valid for each dialog that holds it, including one whose destructor runs at
    // the end of a test.
    static FakeEngine owner;
    return &owner;
}

// Message records, dialog requests and scripted answers are shared by the whole program, not held
// per test. The fixture therefore empties them on both sides of a test, and it removes from the
// registry each value name that Name() handed out.
class FwSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
#if !defined(_WIN32)
        // The overrides must be in place before the first registry call of the test. They sit in
        // optionals so that they can begin here and end at a chosen point in TearDown.
        userStore.emplace("QX_REGISTRY_DIR", qx::test::MakeTempDir("fw_reg_user"));
        machineStore.emplace("QX_REGISTRY_MACHINE_DIR", qx::test::MakeTempDir("fw_reg_machine"));
#endif
        qx::os::SetHeadlessMessagesForTesting(true);  // never a real box or dialog in tests
        qx::os::SetHeadlessDialogsForTesting(true);
        // Taking the records also empties them. Leftovers from an earlier test would upset the
        // exact counts below, such as the 7 messages or the single dialog request.
        qx::os::TakeMessageRecords();
        qx::os::TakeDialogRequests();
        // An empty script drops answers that an earlier test queued but did not use up. From here
        // an unscripted question is answered No.
        qx::os::ScriptDialogAnswers({});
        qx::os::ScriptYesNoAnswers({});
    }
    void TearDown() override
    {
        // This has to run before the stores are reset: on Linux the values lie in the temp
        // folders, and once the overrides end the same calls would reach the program's own store.
        // Both layers are cleared for each name, whether or not the test wrote to them.
        for (const std::string& n : created) {
            qx::os::DeleteRegistryValue(kRegistryKey, n);
            qx::os::DeleteMachineRegistryValue(kRegistryKey, n);
        }
        machineStore.reset();
        userStore.reset();
        qx::os::TakeMessageRecords();
        qx::os::TakeDialogRequests();
    }
    // The clock part keeps runs apart that share one registry, and the counter keeps names apart
    // within a run even if the clock has not moved between two calls. The name is returned by
    // value, because a later push_back may move the strings in the vector.
    std::string Name(const std::string& base)
    {
        static int counter = 0;
        created.push_back("FwTest" + base + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) +
                          "_" + std::to_string(counter++));
        return created.back();
    }
    std::vector<std::string> created;
    std::optional<qx::test::ScopedEnv> userStore, machineStore;  // the program's store comes back
};

} // namespace

// Two digits stand for each byte. The decoder accepts both letter cases and leaves the output
// empty when it refuses a text.
TEST(FwHex, EncodesUpperCaseAndRefusesBadText)
{
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(EncodeHexText(bytes, 3), "00AB7F");
    EXPECT_EQ(EncodeHexText(bytes, 0), "");

    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeHexText("00AB7F", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
    ASSERT_TRUE(DecodeHexText("00ab7f", out));  // lower-case digits keep their value
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
    ASSERT_TRUE(DecodeHexText("", out));
    EXPECT_TRUE(out.empty());

    // Only the first text has an odd length. The others have an even one, so the digit check
    // itself must refuse them: a letter past F, an inner space, a sign, a 0x prefix as number
    // parsers accept it, and bytes above 127.
    for (const char* bad : {"00AB7", "0G", "12 4", "-1", "0x12", "\xC3\xA4\xC3\xA4"}) {
        // Filled beforehand, so that an empty vector afterwards shows the decoder cleared it.
        out = {1, 2, 3};
        EXPECT_FALSE(DecodeHexText(bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST_F(FwSettings, HexBlobsRoundTripThroughTheRegistry)
{
    const std::string name = Name("SysGlo");
    std::vector<uint8_t> block(20000);  // larger than the first read buffer once encoded
    // The cast keeps the low 8 bits: i = 0, 1, 2 give 3, 10 and 17, which is the "030A11" checked
    // below. Since 7 is odd, the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(WriteRegistryHexBlob(name, block.data(), static_cast<int32_t>(block.size())));
    std::string text;
    ASSERT_TRUE(ReadRegistryString(name, text));
    EXPECT_EQ(text.substr(0, 6), "030A11");
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadRegistryHexBlob(name, back));
    EXPECT_EQ(back, block);

    ASSERT_TRUE(WriteRegistryHexBlob(name, nullptr, 0));  // an empty block is an empty value
    ASSERT_TRUE(ReadRegistryString(name, text));
    EXPECT_EQ(text, "");
    // A null pointer is accepted only together with a length of 0. The length is signed, so a
    // negative one has to be refused as well.
    EXPECT_FALSE(WriteRegistryHexBlob(name, nullptr, 4));
    EXPECT_FALSE(WriteRegistryHexBlob(name, block.data(), -1));

    ASSERT_TRUE(WriteRegistryString(name, "00AB7"));  // damaged: refused, not half-read
    back = {9};
    EXPECT_FALSE(ReadRegistryHexBlob(name, back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(ReadRegistryHexBlob(Name("Missing"), back));
}

TEST_F(FwSettings, StringsFallBackToTheMachineLayer)
{
    const std::string name = Name("Zarkel3_MOD_Osc");
    // The old content shows that a failed read empties the text instead of leaving it as it was.
    std::string text = "stale";
    EXPECT_FALSE(ReadRegistryString(name, text));
    EXPECT_EQ(text, "");
    // The skip leaves the test body here, so the path checks further down do not run either.
    // TearDown still does.
    if (!qx::os::WriteMachineRegistryString(kRegistryKey, name, "machine"))
        GTEST_SKIP() << "the machine layer is not writable here";
    ASSERT_TRUE(ReadRegistryString(name, text));
    EXPECT_EQ(text, "machine");
    // The machine value is not deleted first, so reading "user" back shows that the user layer is
    // asked before the machine layer.
    ASSERT_TRUE(WriteRegistryString(name, "user"));
    ASSERT_TRUE(ReadRegistryString(name, text));
    EXPECT_EQ(text, "user");

    FilePath_c path;
    // Read back as a path, the forward slashes have become backslashes and the question mark,
    // which a file name may not hold, an underscore.
    ASSERT_TRUE(WriteRegistryString(name, "C:/Presets/a?"));
    ASSERT_TRUE(ReadRegistryPath(name, path));
    EXPECT_EQ(path.Text(), "C:\\Presets\\a_");
    // The path still holds the previous result here, so the failed read has to empty it.
    EXPECT_FALSE(ReadRegistryPath(Name("Missing"), path));
    EXPECT_TRUE(path.IsEmpty());
}

TEST_F(FwSettings, MessageBoxesAreRecordedAndQuestionsScripted)
{
    ShowErrorMessage("Load", "Bad chunk");
    ShowErrorMessage(nullptr, nullptr);
    ShowErrorBox("Cap", "Text");
    EXPECT_FALSE(ShowMessageBox("Cap", "Error box", false));
    // Two answers serve three questions. They are used up in order: Q1 gets true, Q2 gets false,
    // and Q3 finds none left.
    qx::os::ScriptYesNoAnswers({true, false});
    EXPECT_TRUE(AskYesNo("Q1", "Sure ?"));
    EXPECT_FALSE(ShowMessageBox("Q2", "Really ?", true));
    EXPECT_FALSE(AskYesNo("Q3", "Default ?"));  // unscripted: the safe No

    const std::vector<qx::os::MessageRecord> records = qx::os::TakeMessageRecords();
    // Four plain messages come first and three questions after them, so index 4 is Q1. The null
    // caption at index 1 is recorded as an empty string.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].kind, qx::os::MessageKind::Error);
    EXPECT_EQ(records[0].caption, "Load");
    EXPECT_EQ(records[0].text, "Bad chunk");
    EXPECT_EQ(records[1].caption, "");
    EXPECT_EQ(records[4].kind, qx::os::MessageKind::Question);
    EXPECT_TRUE(records[4].answer);
}

TEST_F(FwSettings, DialogDefaultsAndFilter)
{
    FileDialog_c dialog(FakeOwner());
    EXPECT_STREQ(dialog.title, "File Dialog");
    EXPECT_STREQ(dialog.description, "Any File");
    EXPECT_EQ(dialog.mode, kDialogOpen);
    EXPECT_EQ(dialog.GetRegistryValueName(), "FileDialog");
    EXPECT_EQ(dialog.GetExtensions().entries, (std::vector<std::string>{"*.*"}));

    const std::string value = Name("Dlg");
    dialog.SetRegistryValueName(value.c_str());
    // A null name is ignored, and the name set just before it stays.
    dialog.SetRegistryValueName(nullptr);
    EXPECT_EQ(dialog.GetRegistryValueName(), value);
    dialog.SetExtensionsText("*.fxp *.fxb");
    dialog.description = "Presets";
    qx::os::ScriptDialogAnswers({std::nullopt});
    EXPECT_TRUE(dialog.Run().IsEmpty());  // cancelled
    const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The filter holds NUL characters inside, so its length must be given: 7 + 1 for the
    // description, 11 + 1 for the patterns and one closing NUL make 21. The spaces of the
    // extension text have become semicolons.
    EXPECT_EQ(qx::os::BuildDialogFilter(requests[0]), std::string("Presets\0*.fxp;*.fxb\0\0", 21));
    EXPECT_EQ(requests[0].defaultExtension, "*.fxp");
    EXPECT_EQ(requests[0].title, "File Dialog");
    EXPECT_EQ(requests[0].mode, qx::os::DialogMode::Open);
    std::string stored;
    EXPECT_FALSE(ReadRegistryString(value, stored));  // a cancel stores nothing

    // With no extensions, or with a null owner as in the next case, Run returns an empty path
    // before it asks for a dialog. The empty request list below covers both.
    ExtensionList_s none;
    dialog.SetExtensions(none);
    EXPECT_TRUE(dialog.Run().IsEmpty());  // nothing shown
    FileDialog_c orphan(nullptr);
    EXPECT_TRUE(orphan.Run().IsEmpty());
    EXPECT_TRUE(qx::os::TakeDialogRequests().empty());

    // A length of 4 counts the literal's own terminator, so the inner NUL and the last one are
    // both converted. A length of -1 means up to and including the first NUL, here 3 units.
    const std::u16string wide = Utf8CStringToWide("a\0b", 4);
    EXPECT_EQ(wide, std::u16string(u"a\0b\0", 4));
    EXPECT_EQ(Utf8CStringToWide("ab", -1), std::u16string(u"ab\0", 3));
}

TEST_F(FwSettings, DialogRemembersTheChosenFolder)
{
    const FilePath_c dir(qx::test::MakeTempDir("fw_dialog"));
    const FilePath_c sub = CombinePathText(dir, "Pads");
    ASSERT_TRUE(qx::os::MakeFolder(sub.Text()));
    const std::string value = Name("DlgRemember");
    {
        // The inner block ends the dialog's life before the last read, so that the write made by
        // its destructor can be seen.
        FileDialog_c dialog(FakeOwner());
        dialog.SetRegistryValueName(value.c_str());
        // Written after the dialog was built and named, so it is Run that reads the start folder
        // from the registry.
        ASSERT_TRUE(WriteRegistryString(value, dir.Text()));
        qx::os::ScriptDialogAnswers({CombinePathText(sub, "Warm.fxp").Text()});
        const FilePath_c chosen = dialog.Run();
        EXPECT_EQ(chosen.Text(), CombinePathText(sub, "Warm.fxp").Text());
        const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(FilePath_c(requests[0].initialFolder).Text(), dir.Text());  // opened where it was
        std::string stored;
        ASSERT_TRUE(ReadRegistryString(value, stored));
        EXPECT_EQ(stored, sub.Text());  // written at once

        // For a file the registry gets the parent folder; in folder mode it gets the answer
        // itself.
        dialog.mode = kDialogFolder;
        qx::os::ScriptDialogAnswers({dir.Text()});
        EXPECT_EQ(dialog.Run().Text(), dir.Text());
        ASSERT_TRUE(ReadRegistryString(value, stored));
        EXPECT_EQ(stored, dir.Text());  // a chosen folder is remembered itself
        // Changed behind the dialog's back, so that the value written on destruction cannot be
        // mistaken for the one Run stored.
        ASSERT_TRUE(WriteRegistryString(value, "elsewhere"));
    }
    std::string stored;
    ASSERT_TRUE(ReadRegistryString(value, stored));
    EXPECT_EQ(stored, dir.Text());  // destruction stores the last folder
}

TEST_F(FwSettings, DialogWithAStartFolderLeavesTheRegistryAlone)
{
    const FilePath_c dir(qx::test::MakeTempDir("fw_dialog_start"));
    const std::string value = Name("DlgStart");
    // It differs from the start folder, so it would show up in the request if the registry were
    // still consulted. The last read happens while the dialog is alive, so this test covers Run
    // and not the destructor.
    ASSERT_TRUE(WriteRegistryString(value, "C:\\Remembered"));
    FileDialog_c dialog(FakeOwner());
    dialog.SetRegistryValueName(value.c_str());
    dialog.SetStartFolder(dir);
    qx::os::ScriptDialogAnswers({CombinePathText(dir, "a.fxp").Text()});
    EXPECT_EQ(dialog.Run().Text(), CombinePathText(dir, "a.fxp").Text());
    const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FilePath_c(requests[0].initialFolder).Text(), dir.Text());
    std::string stored;
    ASSERT_TRUE(ReadRegistryString(value, stored));
    EXPECT_EQ(stored, "C:\\Remembered");
}

TEST_F(FwSettings, SavingOverAFileAsksFirst)
{
    const FilePath_c dir(qx::test::MakeTempDir("fw_dialog_save"));
    const FilePath_c file = CombinePathText(dir, "Lead.fxp");
    ASSERT_TRUE(qx::os::WriteFileAtomically(file.Text(), "old", 3));
    FileDialog_c dialog(FakeOwner());
    dialog.SetRegistryValueName(Name("DlgSave").c_str());
    dialog.mode = kDialogSave;
    dialog.title = "Save Preset";

    // Three files but only two answers: the first Run meets No, the second Yes. If the third asked
    // as well, it would get the default No and return an empty path.
    qx::os::ScriptDialogAnswers({file.Text(), file.Text(), CombinePathText(dir, "New.fxp").Text()});
    qx::os::ScriptYesNoAnswers({false, true});
    EXPECT_TRUE(dialog.Run().IsEmpty());  // No: nothing chosen
    EXPECT_EQ(dialog.Run().Text(), file.Text());  // Yes: the caller overwrites
    EXPECT_EQ(dialog.Run().Text(), CombinePathText(dir, "New.fxp").Text());  // new file: no question
    const std::vector<qx::os::MessageRecord> records = qx::os::TakeMessageRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].caption, "Save Preset");
    EXPECT_EQ(records[0].text, "Overwrite existing file ?");
    std::vector<uint8_t> bytes;
    // After the Yes the file still holds its old 3 bytes, so the dialog only asks and leaves the
    // writing to its caller.
    ASSERT_TRUE(qx::os::ReadFileBytes(file.Text(), bytes, 100));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

#if !defined(_WIN32)
// The dialog as a Linux desktop without zenity or kdialog shows it: the kit's window, here a
// stand-in that answers the name as the user typed it.
std::string gTypedName;
// The hook is a plain function pointer that cannot carry data, so the name reaches it through the
// global.
std::optional<std::string> TypedNameDialog(const qx::os::DialogRequest&) { return gTypedName; }

TEST_F(FwSettings, ANameTypedWithoutItsExtensionIsAskedAboutAsTheFileItWillBe)
{
    // The extension is added before the question: asking about "Lead" would let "Lead.fxp" go
    // over without a word.
    const FilePath_c dir(qx::test::MakeTempDir("fw_dialog_typed"));
    const FilePath_c file = CombinePathText(dir, "Lead.fxp");
    ASSERT_TRUE(qx::os::WriteFileAtomically(file.Text(), "old", 3));
    // PATH points at an empty folder, so no chooser program is found even where one is installed.
    qx::test::ScopedEnv noChooser("PATH", qx::test::MakeTempDir("fw_no_chooser"));
    qx::test::ScopedEnv display("DISPLAY", ":77");
    // Only the dialogs leave headless mode. Message boxes stay in it, so the overwrite question
    // still takes its answer from the script.
    qx::os::SetHeadlessDialogsForTesting(false);
    qx::os::SetKitFileDialog(&TypedNameDialog);
    gTypedName = qx::os::NativePath(CombinePathText(dir, "Lead").Text());
    FileDialog_c dialog(FakeOwner());
    dialog.SetRegistryValueName(Name("DlgTyped").c_str());
    dialog.SetExtensionsText("*.fxp");
    dialog.mode = kDialogSave;
    dialog.title = "Export Sound Program";
    qx::os::ScriptYesNoAnswers({false, true});
    const FilePath_c refused = dialog.Run();
    const FilePath_c accepted = dialog.Run();
    // Both runs are over before any check, and the shared switches are put back first. SetUp sets
    // the headless modes anew but not this hook, so without this line it would stay installed for
    // later tests.
    qx::os::SetKitFileDialog(nullptr);
    qx::os::SetHeadlessDialogsForTesting(true);
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(accepted.Text(), file.Text());
    const std::vector<qx::os::MessageRecord> records = qx::os::TakeMessageRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "Overwrite existing file ?");
}
#endif
