// The program library and the product's hooks: every route a load or save takes (host chunks, preset
// files, library folders) reaches the loaders and readers a product overrides on `Synth`, in the
// order the load takes them, so an engine's own handling applies whichever way a program arrives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

// Records, in order, each overridable hook the library reached, then does what the shell does.
class HookedEngine : public StateEngine {
public:
    using StateEngine::StateEngine;

    int32_t SetInstrumentProgramChunk(int32_t slot, const void* data, int32_t size) override
    {
        calls.push_back("SetInstrumentProgramChunk");
        return StateEngine::SetInstrumentProgramChunk(slot, data, size);
    }
    int32_t GetInstrumentProgramChunk(int32_t slot, void** out) override
    {
        calls.push_back("GetInstrumentProgramChunk");
        return StateEngine::GetInstrumentProgramChunk(slot, out);
    }
    int32_t ReadBankChunk(const void* data, int32_t size, bool skipControllersAndTuning) override
    {
        calls.push_back("ReadBankChunk");
        return StateEngine::ReadBankChunk(data, size, skipControllersAndTuning);
    }
    void InitInstrumentSlots(int32_t first, int32_t end) override
    {
        calls.push_back("InitInstrumentSlots");
        StateEngine::InitInstrumentSlots(first, end);
    }
    void OnInstrumentProgramsLoaded(int32_t first, int32_t end) override
    {
        calls.push_back("OnInstrumentProgramsLoaded");
        StateEngine::OnInstrumentProgramsLoaded(first, end);
    }
    int32_t ReadFxpFile(int32_t layer, const FilePath_c& path) override
    {
        calls.push_back("ReadFxpFile");
        return StateEngine::ReadFxpFile(layer, path);
    }
    void LoadInstrumentLibraries(const FilePath_c& folder, bool keep) override
    {
        calls.push_back("LoadInstrumentLibraries");
        StateEngine::LoadInstrumentLibraries(folder, keep);
    }

    std::vector<std::string> calls;
};

class ProgramLibraryHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered presets go to the settings store: a store of the test's own.
        userStore.emplace("QX_REGISTRY_DIR", MakeTempDir("library_hooks_reg"));
        source.open();
        target.open();
        qx::os::TakeMessageRecords();
    }
    void TearDown() override { userStore.reset(); }

    std::vector<uint8_t> Chunk(bool preset)
    {
        void* data = nullptr;
        const VstInt32 size = source.getChunk(&data, preset);
        if (size <= 0 || !data)
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    std::optional<ScopedEnv> userStore;
    FakeHost host;
    HookedEngine source{FakeHost::Callback()};
    HookedEngine target{FakeHost::Callback()};
};

} // namespace

TEST_F(ProgramLibraryHooksTest, HostChunksReachTheOverriddenLoaders)
{
    source.probe.SetValue(1, 1, 4321);
    source.SelectEditInstrument(1);
    std::vector<uint8_t> program = Chunk(true);
    std::vector<uint8_t> bank = Chunk(false);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(bank.empty());
    EXPECT_EQ(source.calls, std::vector<std::string>{"GetInstrumentProgramChunk"});

    // A bank: the modules' reset initialises the slots, then the bank reader, one program setter
    // per layer and the programs-loaded hook.
    ASSERT_GT(target.setChunk(bank.data(), static_cast<VstInt32>(bank.size()), false), 0);
    std::vector<std::string> expected{"InitInstrumentSlots", "OnInstrumentProgramsLoaded", "ReadBankChunk"};
    expected.insert(expected.end(), static_cast<size_t>(target.GetInstrumentCount()), "SetInstrumentProgramChunk");
    expected.push_back("OnInstrumentProgramsLoaded");
    EXPECT_EQ(target.calls, expected);
    EXPECT_EQ(target.probe.GetValue(1, 1), 4321);

    // A layer program: the setter alone.
    target.calls.clear();
    target.probe.SetValue(1, 1, 20);
    target.SelectEditInstrument(1);
    ASSERT_GT(target.setChunk(program.data(), static_cast<VstInt32>(program.size()), true), 0);
    EXPECT_EQ(target.calls, std::vector<std::string>{"SetInstrumentProgramChunk"});
    EXPECT_EQ(target.probe.GetValue(1, 1), 4321);
}

TEST_F(ProgramLibraryHooksTest, PresetFilesAndLibraryFoldersReachTheOverriddenReaders)
{
    const std::string library = MakeTempDir("library_hooks");
    const std::string bank = library + "/Bank A";
    qx::os::MakeFolder(bank);
    source.probe.SetValue(0, 1, 1234);
    ASSERT_TRUE(source.WriteFxpFile(0, FilePath_c(bank + "/first.fxp")));
    EXPECT_EQ(source.calls, std::vector<std::string>{"GetInstrumentProgramChunk"});

    // Opening a library loads its first preset into every layer through the overridden reader,
    // and the reader through the overridden setter.
    for (int32_t i = 0; i < target.GetInstrumentCount(); ++i)
        target.GetProgramList(i)->Configure("fxp", kMaxFolderEntries, false);
    target.OpenLibraryFolder(FilePath_c(bank), false);
    std::vector<std::string> expected{"LoadInstrumentLibraries"};
    for (int32_t i = 0; i < target.GetInstrumentCount(); ++i) {
        expected.push_back("ReadFxpFile");
        expected.push_back("SetInstrumentProgramChunk");
    }
    EXPECT_EQ(target.calls, expected);
    for (int32_t i = 0; i < target.GetInstrumentCount(); ++i)
        EXPECT_EQ(target.probe.GetValue(i, 1), 1234) << "layer " << i;
}
