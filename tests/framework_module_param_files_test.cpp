// Module parameter files and copy/paste: one stored block per .MOD file, loaded into one layer's
// set only; two process-wide clipboards shared between plug-in instances; every refusal leaves
// the set as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/module_base.h"
#include "framework/module_param_files.h"
#include "framework/parameter_set.h"
#include "platform/os/file_dialog.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "tests/support/fake_engine.h"
#include "tests/support/test_support.h"

namespace {

// The code is the first word of a stored block, so two modules with different codes let the tests
// offer one module's block to the other and expect a refusal.
constexpr int32_t kArpCode = 0x41525031;  // 'ARP1'
constexpr int32_t kEcsCode = 0x45435331;  // 'ECS1'

// A module of a row with a numeric value, a list and a text, remembering how it was told.
class Module_c : public Part_c {
public:
    explicit Module_c(int32_t code) : code(code) {}
    int32_t GetModuleCode() const override { return code; }
    // Everything is defined on row 0 between DeclareParameters and FinishDeclaration, yet the
    // tests find the same definitions in the other sets: layer 1 reads the Rate default of 10
    // without being touched.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, 4))
            return;
        DefineVersionParameter(100);
        Parameter_c* row = GetParameterRow(0);
        // The default 10 is how the tests recognise a layer that was left alone or reset, so they
        // store other numbers, such as 77 or 66.
        row[1].DefineNumeric("Rate", "", 0.0f, 0, 100, 0, 10, 0);
        // The entries are four characters each and joined without separators, so "Up" needs its
        // two blanks; the twelve characters give the values 0 to 2.
        row[2].DefineList("Order", "", 0, 2, 4, 0, "Up  DownRand", nullptr);
        row[3].DefineText("Name", false, false, "none");
        FinishDeclaration();
    }
    bool ParameterChanged(int32_t set, int32_t index) override
    {
        FakeEngine* engine = static_cast<FakeEngine*>(GetOwner());
        // The layer's state is sampled at the moment of the call, because a load has switched the
        // layer on again by the time it returns. A null owner and sets outside 0..3 are excluded
        // before the array is indexed.
        const bool layerOff = engine && set >= 0 && set < 4 && !engine->layers[set].enabled;
        told.push_back({set, index, layerOff});
        return Part_c::ParameterChanged(set, index);
    }
    struct Told {
        int32_t set, index;
        bool layerOff;
    };
    // Kept in call order; tests clear it right before the step they examine, so that front() is
    // that step's first notice.
    std::vector<Told> told;

private:
    int32_t code;
};

class ModuleFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qx::test::MakeTempDir("modfiles");
        engine.AddRow({&arp}, kModuleInstrument, 0);
        engine.AddRow({&ecs}, kModuleInstrument, 0);
        // These buffers belong to the process and outlive the fixture. Without clearing, a block
        // copied by an earlier test could still be pasted, and the expected refusal of an empty
        // clipboard would depend on test order.
        std::memset(ProcessCopyBufferA(), 0, kCopyBufferSize);
        std::memset(ProcessCopyBufferB(), 0, kCopyBufferSize);
        qx::os::SetHeadlessDialogsForTesting(true);
        qx::os::SetHeadlessMessagesForTesting(true);  // a failed save's message is recorded, never shown
    }
    std::string File(const char* name) const { return dir + "/" + name; }
    // A file that cannot be opened gives an empty vector rather than an error, so a caller checks
    // the size before reading a header from it.
    static std::vector<uint8_t> Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file is closed before a test loads it.
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    FilePath_c Path(const char* name) const { return FilePath_c(File(name)); }

    std::string dir;
    FakeEngine engine;
    Module_c arp{kArpCode};
    Module_c ecs{kEcsCode};
    // The parentheses ask for kSaveBufferSize zero bytes; braces would be read as a list of
    // elements.
    std::vector<uint8_t> save = std::vector<uint8_t>(kSaveBufferSize);
    // Declared last because it takes pointers to the engine and the save buffer, which must be
    // constructed before it and destroyed after it.
    ModuleManager_c manager{&engine, save.data(), ProcessCopyBufferA(), ProcessCopyBufferB()};
};

TEST_F(ModuleFiles, SaveThenLoadMovesOneLayersSettingsOnly)
{
    arp.SetValue(2, 1, 77);
    arp.SetValue(2, 2, 2);
    ASSERT_TRUE(manager.SaveModFile(&arp, Path("arp.mod"), 2));
    const std::vector<uint8_t> bytes = Bytes(File("arp.mod"));
    // The code and the size take eight bytes; this guard keeps both memcpy calls inside the
    // vector.
    ASSERT_GE(bytes.size(), 12u);
    int32_t tag = 0, size = 0;
    std::memcpy(&tag, bytes.data(), 4);
    std::memcpy(&size, bytes.data() + 4, 4);
    EXPECT_EQ(tag, kArpCode);
    // The size word counts the whole block including the two header words, not just what follows
    // them.
    EXPECT_EQ(static_cast<size_t>(size), bytes.size());

    arp.told.clear();
    ASSERT_TRUE(manager.LoadModFile(&arp, Path("arp.mod"), 3));
    EXPECT_EQ(arp.GetValue(3, 1), 77);
    EXPECT_EQ(arp.GetValue(3, 2), 2);
    EXPECT_EQ(arp.GetValue(1, 1), 10);  // other layers keep the default
    // The layer was off while its set was replaced and is on again; every parameter was announced.
    ASSERT_FALSE(arp.told.empty());
    EXPECT_EQ(arp.told.front().set, 3);
    EXPECT_EQ(arp.told.front().index, -1);
    EXPECT_TRUE(arp.told.front().layerOff);
    EXPECT_TRUE(engine.layers[3].enabled);
    // The order is part of the check: the layer is held first, the change is passed on and
    // reported as loaded, and only then does the hold end.
    const std::vector<std::string> calls = {"hold 3", "propagate -1", "loaded 3", "end 3"};
    EXPECT_EQ(engine.managerCalls, calls);
}

TEST_F(ModuleFiles, RefusedFilesLeaveTheSetAsItWas)
{
    ASSERT_TRUE(manager.SaveModFile(&ecs, Path("ecs.mod"), 0));
    arp.SetValue(1, 1, 42);
    ASSERT_TRUE(manager.SaveModFile(&arp, Path("good.mod"), 1));
    std::vector<uint8_t> good = Bytes(File("good.mod"));

    // Only the size word at offset 4 is changed; the code and the parameters stay valid, so the
    // refusal must come from the size.
    auto withSize = [&](int32_t size) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 4, &size, 4);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short.mod", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"zero.mod", withSize(0)},
        {"tiny.mod", withSize(8)},
        {"huge.mod", withSize(0x7FFFFFFF)},
        {"negative.mod", withSize(-12)},
        {"empty.mod", {}},
    };
    // 5 differs from the 42 stored in good.mod, so a load that got as far as this parameter would
    // show.
    arp.SetValue(1, 1, 5);
    for (const Case& c : cases) {
        Put(File(c.name), c.bytes);
        EXPECT_FALSE(manager.LoadModFile(&arp, Path(c.name), 1)) << c.name;
        EXPECT_EQ(arp.GetValue(1, 1), 5) << c.name;
    }
    // Another module's file, a missing file, an empty path, a layer the engine does not have.
    EXPECT_FALSE(manager.LoadModFile(&arp, Path("ecs.mod"), 1));
    EXPECT_FALSE(manager.LoadModFile(&arp, Path("missing.mod"), 1));
    EXPECT_FALSE(manager.LoadModFile(&arp, FilePath_c(), 1));
    // good.mod holds a matching block for this module, so the layer number alone causes this
    // refusal.
    EXPECT_FALSE(manager.LoadModFile(&arp, Path("good.mod"), 7));
    EXPECT_EQ(arp.GetValue(1, 1), 5);
    // A refusal comes before the layer is held: none of these attempts recorded even a "hold".
    EXPECT_TRUE(engine.managerCalls.empty());
}

TEST_F(ModuleFiles, AFailedSaveKeepsTheOldFile)
{
    arp.SetValue(0, 1, 11);
    ASSERT_TRUE(manager.SaveModFile(&arp, Path("keep.mod"), 0));
    const std::vector<uint8_t> before = Bytes(File("keep.mod"));
    // A folder where the save's temporary file must go makes the write fail.
    std::filesystem::create_directories(qx::os::AtomicWriteTempPath(File("keep.mod")));
    // The new value would give different bytes, so the comparison below notices a file that was
    // rewritten.
    arp.SetValue(0, 1, 99);
    EXPECT_FALSE(manager.SaveModFile(&arp, Path("keep.mod"), 0));
    EXPECT_EQ(Bytes(File("keep.mod")), before);
    EXPECT_FALSE(manager.SaveModFile(&arp, FilePath_c(), 0));
}

// The user chose the file: a failed save says which and why; a cancelled dialog (no path) says nothing.
TEST_F(ModuleFiles, AFailedSaveSaysWhy)
{
    ASSERT_TRUE(manager.SaveModFile(&arp, Path("keep.mod"), 0));
    std::filesystem::create_directories(qx::os::AtomicWriteTempPath(File("keep.mod")));
    const struct {
        const char* name;
        std::string linuxReason;
        // An empty list marks a reason worded alike on both platforms; the Windows branch then
        // compares with linuxReason.
        std::initializer_list<const char*> windowsReason;  // as wine words it, then as Windows does
    } cases[] = {
        {"keep.mod", std::string("cannot create a temporary file beside it: ") + std::strerror(EEXIST),
         {"Access denied", "Access is denied"}},
        {"no such folder/x.mod", "the folder does not exist", {}},
    };
    qx::os::TakeMessageRecords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager.SaveModFile(&arp, Path(c.name), 0));
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, "Module Save Error");
        const std::string head = "The module parameters could not be saved!\n" + qx::os::NativePath(File(c.name)) + "\n";
        // An assertion rather than an expectation: once the head matches, the text is at least
        // head.size() long and the substr calls below cannot throw.
        ASSERT_EQ(messages[0].text.substr(0, head.size()), head);
#if defined(_WIN32)
        if (c.windowsReason.size() == 0)
            EXPECT_EQ(messages[0].text.substr(head.size()), c.linuxReason);
        else
            EXPECT_TRUE(qx::test::GivesSystemReason(messages[0].text.substr(head.size()),
                                                    "cannot create a temporary file beside it", c.windowsReason));
#else
        EXPECT_EQ(messages[0].text.substr(head.size()), c.linuxReason);
#endif
    }
    EXPECT_FALSE(manager.SaveModFile(&arp, FilePath_c(), 0));
    EXPECT_TRUE(qx::os::TakeMessageRecords().empty());
}

TEST_F(ModuleFiles, CopyAndPasteReachAnotherInstance)
{
    FakeEngine otherEngine;
    Module_c otherArp{kArpCode};
    otherEngine.AddRow({&otherArp}, kModuleInstrument, 0);
    std::vector<uint8_t> otherSave(kSaveBufferSize);
    // It has its own engine and save buffer but the same two clipboards as the fixture's manager,
    // as two plug-in instances in one process have.
    ModuleManager_c other{&otherEngine, otherSave.data(), ProcessCopyBufferA(), ProcessCopyBufferB()};

    EXPECT_FALSE(other.PasteFromBufferA(&otherArp, 0));  // nothing copied yet
    arp.SetValue(1, 1, 33);
    arp.SetValue(1, 3, 0);
    ASSERT_TRUE(manager.CopyToBufferA(&arp, 1));
    otherArp.told.clear();
    ASSERT_TRUE(other.PasteFromBufferA(&otherArp, 2));
    EXPECT_EQ(otherArp.GetValue(2, 1), 33);
    // The pasted layer keeps playing, and its modules hear about the new settings.
    ASSERT_FALSE(otherArp.told.empty());
    EXPECT_FALSE(otherArp.told.front().layerOff);
    // Unlike a load from a file, a paste makes no hold, propagate or end call.
    EXPECT_EQ(otherEngine.managerCalls, std::vector<std::string>{"loaded 2"});

    // Buffer B is separate; a paste into another module kind is refused.
    EXPECT_FALSE(other.PasteFromBufferB(&otherArp, 2));
    EXPECT_FALSE(manager.PasteFromBufferA(&ecs, 0));
    // A damaged size word in the clipboard is refused.
    int32_t badSize = kCopyBufferSize + 4;
    // Only the size is overwritten, with one word more than the buffer holds. The code still
    // matches, so the size causes the refusal.
    std::memcpy(ProcessCopyBufferA() + 4, &badSize, 4);
    EXPECT_FALSE(other.PasteFromBufferA(&otherArp, 3));
}

TEST_F(ModuleFiles, CommandsRunTheDialogAndRefreshTheEditor)
{
    arp.SetValue(0, 1, 66);
    qx::os::ScriptDialogAnswers({File("cmd.mod")});
    manager.RunCommand(&arp, 0, kModuleSave, "Arpeggiator");
    const auto requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, qx::os::DialogMode::Save);
    EXPECT_EQ(requests[0].title, "Arpeggiator");
    EXPECT_EQ(manager.GetDialog().GetRegistryValueName(), "Zarkel3_MOD_Arpeggiator");
    EXPECT_STREQ(manager.GetDialog().description, "Arpeggiator Module Parameters");
    EXPECT_TRUE(std::filesystem::exists(File("cmd.mod")));

    engine.managerCalls.clear();
    qx::os::ScriptDialogAnswers({File("cmd.mod")});
    manager.RunCommand(&arp, 2, kModuleLoad, "Arpeggiator");
    qx::os::TakeDialogRequests();
    EXPECT_EQ(arp.GetValue(2, 1), 66);
    EXPECT_EQ(engine.managerCalls.back(), "refresh");
    EXPECT_EQ(engine.managerCalls.front(), "register Arpeggiator");

    // A cancelled load still refreshes; reset brings defaults back.
    engine.managerCalls.clear();
    // No answer is scripted this time, which the headless dialog treats as cancelled, so no load
    // calls stand between the two entries.
    manager.RunCommand(&arp, 2, kModuleLoad, "Arpeggiator");
    qx::os::TakeDialogRequests();
    EXPECT_EQ(engine.managerCalls, (std::vector<std::string>{"register Arpeggiator", "refresh"}));
    // The earlier load put 66 into this layer, so reading 10 proves that the reset changed it.
    manager.RunCommand(&arp, 2, kModuleReset, "Arpeggiator");
    EXPECT_EQ(arp.GetValue(2, 1), 10);

    // Without a product string the dialog never opens.
    engine.productText.clear();
    manager.RunCommand(&arp, 2, kModuleSave, "Arpeggiator");
    EXPECT_TRUE(qx::os::TakeDialogRequests().empty());
}

} // namespace
