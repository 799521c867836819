// Preset folders and program numbers: a library of bank folders, programs selected, stepped and
// named for the host, refused presets that change nothing, stored paths relocated into the library,
// and host program changes guarded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

// Fixture with one engine, one temporary library and the edit on layer 0. The tests tell which
// preset is loaded by reading parameter 1 of the probe, since each preset file is written with a
// different value there.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered presets go to the settings store: a store of the test's own.
        userStore.emplace("QX_REGISTRY_DIR", MakeTempDir("browser_reg"));
        // Opened after the variable is set, so that settings touched while opening already go to
        // the test's own store.
        engine.open();
        library = MakeTempDir("library");
        bankA = library + "/Bank A";
        qx::os::MakeFolder(bankA);
        qx::os::MakeFolder(library + "/Bank B");
        // Presets with distinct cutoffs, named to test the order and odd names.
        const char* names[] = {"b second.fxp", "A first.FXP", "c \xC3\xA9t\xC3\xA9.fxp",
                               "a long name of forty characters exactly!.fxp"};
        // Values follow the writing order, not the list order. Sorted without regard to case the
        // list is "A first" 1001, "a long name..." 1003, "b second" 1000, "c été" 1002, so program
        // numbers 0 to 3 give 1001, 1003, 1000, 1002. A mix-up of the two orders shows at once.
        for (int32_t i = 0; i < 4; ++i) {
            engine.probe.SetValue(0, 1, 1000 + i);
            ASSERT_TRUE(engine.WriteFxpFile(0, FilePath_c(bankA + "/" + names[i])));
        }
        std::filesystem::create_directories(std::filesystem::u8path(bankA + "/not a preset.txt"));
        for (int32_t i = 0; i < 4; ++i) {
            engine.GetProgramList(i)->Configure("fxp", kMaxFolderEntries, false);
            engine.GetBankList(i)->Configure("", kMaxFolderEntries, false);
        }
        // Layer 0 alone gets its bank list filled. The other layers are configured but start with
        // empty lists, which later tests rely on.
        engine.GetBankList(0)->Rescan(FilePath_c(library), true);
        // Drops whatever the setup reported, so a test that counts messages sees its own.
        qx::os::TakeMessageRecords();
    }
    void TearDown() override { userStore.reset(); }
    // Optional because the variable can be set only after SetUp has made the folder; TearDown ends
    // it before the other members are destroyed.
    std::optional<qx::test::ScopedEnv> userStore;
    // Declared before the engine, so it exists when the engine is constructed with the callback
    // and is destroyed after it.
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
    std::string library;
    std::string bankA;
};

} // namespace

TEST_F(BrowserTest, SelectingABankLoadsItsFirstPresetInListOrder)
{
    ASSERT_EQ(engine.GetBankList(0)->GetCount(), 2);
    engine.SelectBank(0, 0, false);
    EXPECT_EQ(engine.GetProgramList(0)->GetCount(), 4);  // the .txt folder and other files are not listed
    EXPECT_EQ(engine.GetProgramList(0)->GetEntryBaseName(0), "A first");
    // 1001 was the second file written, so the first preset is taken by sorted name. It also shows
    // that the upper-case extension .FXP matches the "fxp" filter.
    EXPECT_EQ(engine.probe.GetValue(0, 1), 1001);
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 0);
    EXPECT_EQ(engine.GetCurrentBankNumber(), 0);
}

// Walks the numbers 0, 1, 2, 3 and then tries to leave the list. Checking the probe as well as the
// number proves that a preset was really loaded, not just counted.
TEST_F(BrowserTest, SelectingAndSteppingPrograms)
{
    engine.SelectBank(0, 0, false);
    engine.SelectProgram(0, 1);
    EXPECT_EQ(engine.probe.GetValue(0, 1), 1003);  // "a long name..." sorts second
    engine.StepProgram(0, true);
    EXPECT_EQ(engine.probe.GetValue(0, 1), 1000);  // "b second"
    engine.StepProgram(0, true);
    engine.StepProgram(0, true);  // past the last: stays
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 3);
    // Another layer than the edit layer, and numbers outside the list, change nothing.
    engine.SelectProgram(1, 0);
    // The list holds programs 0 to 3, so 99 has no entry. The request is dropped without a
    // message, unlike a preset that exists but cannot be read.
    engine.SelectProgram(0, 99);
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 3);
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(BrowserTest, ProgramNamesForTheHostAreCutAndUnknownPastTheList)
{
    engine.SelectBank(0, 0, false);
    char text[64];
    ASSERT_TRUE(engine.getProgramNameIndexed(0, 1, text));
    EXPECT_STREQ(text, "a long name of forty charac");  // 27 characters
    // Number 50 is past the four listed presets but still answered, with a placeholder text.
    // Number 300 is refused with false, so a caller must check the result before using the text.
    ASSERT_TRUE(engine.getProgramNameIndexed(0, 50, text));
    EXPECT_STREQ(text, "unknown");
    EXPECT_FALSE(engine.getProgramNameIndexed(0, 300, text));
    EXPECT_TRUE(engine.IsDefaultLibraryLoaded());
}

TEST_F(BrowserTest, PresetOutsideTheBankShowsTheBankWithProgramZero)
{
    const std::string outside = MakeTempDir("outside") + "/elsewhere.fxp";
    ASSERT_TRUE(engine.WriteFxpFile(0, FilePath_c(outside)));
    // Moves the number to 2 first, so that the 0 expected for the outside file is a real change
    // and not the starting value.
    engine.SyncPresetListsToPath(0, FilePath_c(bankA + "/b second.fxp"));
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 2);
    engine.SyncPresetListsToPath(0, FilePath_c(outside));
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 0);
}

TEST_F(BrowserTest, StoredPathsAreRelocatedIntoTheLibraryAndNeverEscapeIt)
{
    engine.GetSysGloForTest().SetPath(0, SysGlo_c::kDefaultLibraryPath, FilePath_c(library));
    // The bank folder and the file name survive, and everything before them is replaced by the
    // library folder. Backslashes must be understood on all platforms, because the path may have
    // been stored on another system.
    FilePath_c stored("C:\\Old Machine\\Library\\Bank A\\b second.fxp");
    engine.RelocateToLibrary(stored);
    EXPECT_EQ(stored.Text(), FilePath_c(library + "/Bank A/b second.fxp").Text());
    // Keeping the last two parts here would give "..\secret.fxp", a place above the library. The
    // path is emptied instead, so nothing can be loaded from it.
    FilePath_c climbing("..\\..\\secret.fxp");
    engine.RelocateToLibrary(climbing);
    EXPECT_TRUE(climbing.IsEmpty());
}

TEST_F(BrowserTest, HostProgramChangesRightAfterAChunkAreDropped)
{
    engine.SelectBank(0, 0, false);
    // Switched on so that the setting cannot be the reason why the program change is dropped.
    engine.synGlo.SetOn(0, SynGlo_c::kAllowHostProgram, true);
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data, false);
    // Copied because the chunk memory belongs to the engine, which is about to be told to load the
    // same data.
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    ASSERT_GT(engine.setChunk(bank.data(), size, false), 0);
    // Read after setChunk, since loading a bank may itself set the program number.
    const int32_t before = engine.synGloIns.GetValue(0, SynGloIns_c::kProgram);
    engine.setProgram(2);
    // setProgram leaves the work to the idle queue. Without draining it the number would stay the
    // same even if the change were accepted, and the test would prove nothing.
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), before);
}

// Makes the same request twice with just the setting changed in between: refused at first, then
// program 2, "b second" with 1000. The number reported back to the host must follow.
TEST_F(BrowserTest, HostProgramChangeNeedsTheSettingAndSelectsTheProgram)
{
    engine.SelectBank(0, 0, false);
    engine.synGlo.SetOn(0, SynGlo_c::kAllowHostProgram, false);
    engine.setProgram(2);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 0);
    engine.synGlo.SetOn(0, SynGlo_c::kAllowHostProgram, true);
    engine.setProgram(2);
    engine.DrainIdleQueue();
    EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 2);
    EXPECT_EQ(engine.probe.GetValue(0, 1), 1000);
    EXPECT_EQ(engine.getProgram(), 2);
}

// A damaged preset chosen from the browsed bank (or a bank whose first preset is damaged) is refused
// and changes nothing: the sound, the program and bank numbers, the host's number, the list and the
// layer's preset path stay on the preset that is loaded.
TEST_F(BrowserTest, ARefusedPresetNeverBecomesTheCurrentProgram)
{
    const std::vector<uint8_t> damaged(100, 0x5A);
    // Sorts after "c été" and so becomes program 4, one step past the last good preset. The file
    // in Bank B is alone there and so is that bank's first preset.
    ASSERT_TRUE(qx::os::WriteFileAtomically(bankA + "/d damaged.fxp", damaged.data(), damaged.size()));
    ASSERT_TRUE(qx::os::WriteFileAtomically(library + "/Bank B/a damaged.fxp", damaged.data(), damaged.size()));
    engine.synGlo.SetOn(0, SynGlo_c::kAllowHostProgram, true);
    // One way of choosing a damaged preset. Each runs against the same starting state and the same
    // checks.
    struct Case {
        const char* how;
        std::function<void()> choose;
    };
    const Case cases[] = {
        {"selected", [&] { engine.SelectProgram(0, 4); }},
        {"host program change",
         [&] {
             engine.setProgram(4);
             engine.DrainIdleQueue();
         }},
        {"program setting written",
         [&] {
             // Here the number is already 4 when the load is tried, so the refusal must put 3 back
             // and not merely leave the number alone.
             engine.synGloIns.SetValue(0, SynGloIns_c::kProgram, 4);
             engine.OnParameterChanged(0, &engine.synGloIns, SynGloIns_c::kProgram);
             engine.DrainIdleQueue();
         }},
        {"stepped onto", [&] { engine.StepProgram(0, true); }},
        {"bank whose first preset is damaged", [&] { engine.SelectBank(0, 1, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Starts each case again from a good preset, so that a failure in one case does not spill
        // into the next. Selecting the bank also lists the damaged file, which is why the count
        // below is 5.
        engine.SelectBank(0, 0, false);
        engine.SelectProgram(0, 3);  // "c été", the last sound one
        ASSERT_EQ(engine.probe.GetValue(0, 1), 1002);
        const std::string loaded = engine.synGloIns.GetText(0, SynGloIns_c::kPresetLoadPath);
        // Emptied just before the choice, so the single message expected below comes from the
        // refusal itself.
        qx::os::TakeMessageRecords();
        c.choose();
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find("could not be loaded"), std::string::npos);
        EXPECT_EQ(engine.probe.GetValue(0, 1), 1002);
        EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 3);
        EXPECT_EQ(engine.synGloIns.GetValue(0, SynGloIns_c::kBank), 0);
        EXPECT_EQ(engine.getProgram(), 3);
        EXPECT_EQ(engine.synGloIns.GetText(0, SynGloIns_c::kPresetLoadPath), loaded);
        EXPECT_EQ(engine.GetProgramList(0)->GetCount(), 5);
        EXPECT_EQ(engine.GetProgramList(0)->GetEntryBaseName(3), "c \xC3\xA9t\xC3\xA9");
    }
}

TEST_F(BrowserTest, RememberedPresetIsKeptWhenAskedTo)
{
    const FilePath_c first(bankA + "/b second.fxp");
    const FilePath_c other(bankA + "/A first.FXP");
    // False overwrites what is remembered, including anything left by an earlier test in the same
    // process. With true the next call returns the old path, and with false again the new one
    // replaces it.
    engine.RememberPresetPath(first, false);
    EXPECT_EQ(engine.RememberPresetPath(other, true).Text(), first.Text());
    EXPECT_EQ(engine.RememberPresetPath(other, false).Text(), other.Text());
}

TEST_F(BrowserTest, BankLoadRelocatesStoredPresetPathsIntoTheLibrary)
{
    engine.GetSysGloForTest().SetPath(0, SysGlo_c::kDefaultLibraryPath, FilePath_c(library));
    // Layer 2 has no scanned bank list, so the program number 2 expected at the end shows that
    // loading the bank also found the library folder and listed its presets for this layer.
    engine.synGloIns.SetText(2, SynGloIns_c::kPresetLoadPath, "D:\\Other\\Bank A\\b second.fxp");
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data, false);
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    ASSERT_GT(engine.setChunk(bank.data(), size, false), 0);
    EXPECT_EQ(engine.synGloIns.GetText(2, SynGloIns_c::kPresetLoadPath),
              FilePath_c(bankA + "/b second.fxp").Text());
    EXPECT_EQ(engine.synGloIns.GetValue(2, SynGloIns_c::kProgram), 2);
}

TEST_F(BrowserTest, HostProgramChangeToTheCurrentNumberDoesNothing)
{
    engine.SelectBank(0, 0, false);
    engine.SelectProgram(0, 1);
    // Program 1 holds 1003, so 25 can survive only if no load took place.
    engine.probe.SetValue(0, 1, 25);  // a reload would overwrite this
    engine.ChangeProgramFromHost(1);
    EXPECT_EQ(engine.probe.GetValue(0, 1), 25);
}

TEST_F(BrowserTest, DroppedHostProgramChangeAsksTheHostToRedraw)
{
    engine.SelectBank(0, 0, false);
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data, false);
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    ASSERT_GT(engine.setChunk(bank.data(), size, false), 0);
    // Forgets the calls made while the bank was loaded, so the one display update counted below
    // belongs to the dropped change. The host may already show the number it asked for and needs
    // to read the real one again.
    host.ClearCalls();
    engine.ChangeProgramFromHost(3);
    EXPECT_EQ(host.Count(audioMasterUpdateDisplay), 1);
    EXPECT_NE(engine.synGloIns.GetValue(0, SynGloIns_c::kProgram), 3);
}

// The command carries the map entry in a and the value in b. 777 arrives unscaled in layer 0,
// parameter 1, and the engine reacts once; earlier reactions are cleared so the count is exact.
TEST_F(BrowserTest, IdleHostValueCommandSetsARawValueByMapEntry)
{
    Command_s command;
    command.code = kCmdHostValue;
    command.a = kEntryCutoff;
    command.b = 777;
    engine.reactions.clear();
    engine.ExecuteIdleCommand(command);
    EXPECT_EQ(engine.probe.GetValue(0, 1), 777);
    EXPECT_EQ(engine.reactions.size(), 1u);
}

TEST_F(BrowserTest, APresetSavedIntoTheBrowsedBankIsListedAtOnce)
{
    engine.SelectBank(0, 0, false);
    ASSERT_EQ(engine.GetProgramList(0)->GetCount(), 4);
    // Saving is enough to refresh the list: the count goes from 4 to 5 with no new bank selection,
    // and the new file takes number 4 by its name.
    ASSERT_TRUE(engine.WriteFxpFile(0, FilePath_c(bankA + "/d fifth.fxp")));
    EXPECT_EQ(engine.GetProgramList(0)->GetCount(), 5);
    EXPECT_EQ(engine.GetProgramList(0)->GetEntryBaseName(4), "d fifth");
    // Another layer browses elsewhere (nothing loaded yet): its list is left alone.
    EXPECT_EQ(engine.GetProgramList(1)->GetCount(), 0);
}

TEST_F(BrowserTest, DefaultLibraryPathIsTheLibraryOfTheDefaultPreset)
{
    // The library is two levels above the preset: the file name and the bank folder are taken off.
    engine.SetDefaultPresetPath(FilePath_c(bankA + "/A first.FXP"));
    EXPECT_EQ(engine.GetDefaultLibraryPath().Text(), FilePath_c(library).Text());
}

TEST_F(BrowserTest, KitFilesAreFoundInTheFolderAndHandedOnRemembered)
{
    // Records the path instead of loading it, so the search can be tested with files that hold a
    // single byte.
    class KitEngine : public StateEngine {
    public:
        using StateEngine::StateEngine;
        void LoadKitFile(const FilePath_c& path) override { loaded.push_back(path.Text()); }
        std::vector<std::string> loaded;
    };
    KitEngine kits{FakeHost::Callback()};
    kits.open();
    const std::string folder = MakeTempDir("kits");
    // The text file sorts first but is no kit. Of the two kits "b pads.fxb" comes first by name
    // although it is written last, so neither writing order nor extension decides.
    for (const char* name : {"0 notes.txt", "c drums.kit", "b pads.fxb"})
        ASSERT_TRUE(qx::os::WriteFileAtomically(folder + "/" + name, "x", 1));
    const std::string empty = MakeTempDir("no_kits");
    ASSERT_TRUE(qx::os::WriteFileAtomically(empty + "/readme.txt", "x", 1));

    // A folder without kits loads nothing, yet the default library counts as loaded afterwards.
    kits.FindAndLoadKitFile(FilePath_c(empty));
    EXPECT_TRUE(kits.loaded.empty());
    EXPECT_TRUE(kits.IsDefaultLibraryLoaded());
    // The process remembers one preset: a kit replaces it only when none is remembered yet.
    const FilePath_c remembered = kits.RememberPresetPath(FilePath_c(), true);
    kits.FindAndLoadKitFile(FilePath_c(folder));
    ASSERT_EQ(kits.loaded.size(), 1u);
    // Either outcome is right, depending on whether a test run earlier in this process left a
    // remembered preset. This keeps the test valid alone and in any order.
    EXPECT_EQ(kits.loaded[0], remembered.IsEmpty() ? FilePath_c(folder + "/b pads.fxb").Text() : remembered.Text());
}
