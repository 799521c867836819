// Preset files: the header around the chunk, round trips, accepted IDs, and files refused whole
// (the layer stays as it was and the user is told which file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "framework/chunk_block.h"
#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/fxp_file.h"
#include "tests/support/shell_state_fixture.h"
#include "tests/support/test_support.h"

using namespace qx::test;

namespace {

using Bytes = std::vector<uint8_t>;

// A failed read is not reported here, so callers check the size or compare the contents before
// indexing into the bytes.
Bytes ReadAll(const std::string& path)
{
    Bytes out;
    qx::os::ReadFileBytes(path, out, 1 << 24);
    return out;
}

// A failed ASSERT leaves just this helper: the test is marked as failed but carries on. The macro
// also needs the function to return void.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(qx::os::WriteFileAtomically(path, bytes.data(), bytes.size()));
}

// Reads the four bytes from at onwards, which must all exist. The bytes 00 00 01 2C give 300. The
// widening to uint32_t comes before the shift, so a first byte of 0x80 or more does not run into
// the sign bit of an int.
uint32_t BigEndian(const Bytes& b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Two separate instances: engine writes the files and other reads them, so a value found in other
// can only have come through the file.
class PresetFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.open();
        other.open();
        folder = MakeTempDir("presets");
        // Layers 0 to 3 get 300 to 303, so a value read back tells which layer was saved. The text
        // on layer 1 checks that strings travel too.
        for (int32_t layer = 0; layer < 4; ++layer)
            engine.probe.SetValue(layer, 1, 300 + layer);
        engine.probe.SetText(1, 3, "glass");
        qx::os::TakeMessageRecords();
    }
    FilePath_c Path(const std::string& name) { return FilePath_c(folder + "/" + name); }
    FakeHost host;
    StateEngine engine{FakeHost::Callback()};
    StateEngine other{FakeHost::Callback()};
    std::string folder;
};

} // namespace

TEST_F(PresetFileTest, HeaderIsBigEndianAroundTheLittleEndianChunk)
{
    ASSERT_TRUE(engine.WriteFxpFile(1, Path("one.fxp")));
    const Bytes file = ReadAll(Path("one.fxp").Text());
    // Guards the fixed offsets below: the header takes 60 bytes and the chunk must follow it.
    ASSERT_GT(file.size(), 60u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "CcnK");
    EXPECT_EQ(BigEndian(file, 4), 0u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "FPCh");
    EXPECT_EQ(BigEndian(file, 12), 1u);
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "Zrk3");  // the own ID, in reading order
    EXPECT_EQ(BigEndian(file, 20), 1u);
    EXPECT_EQ(BigEndian(file, 24), 1u);
    // The last byte before the chunk size at 56, so the text field in front of it is always
    // terminated.
    EXPECT_EQ(file[55], 0);
    // The size counts the chunk without the header: a file of 160 bytes would say 100 here.
    EXPECT_EQ(BigEndian(file, 56), file.size() - 60);
    // The chunk's first block: tag reversed on disk, little-endian size.
    EXPECT_EQ(std::string(file.begin() + 60, file.begin() + 64), "BRPT");
    // The first block spans the whole chunk, its own tag and size word included, so both sizes
    // agree although their byte orders differ.
    EXPECT_EQ(static_cast<size_t>(ReadWordLE(&file[64])), file.size() - 60);
}

TEST_F(PresetFileTest, WrittenFileReadsBackIntoAnotherInstance)
{
    ASSERT_TRUE(engine.WriteFxpFile(1, Path("two.fxp")));
    // Saved from layer 1 and loaded into layer 2, so the file must not be tied to the layer it
    // came from. 301 is layer 1's value.
    EXPECT_GT(other.ReadFxpFile(2, Path("two.fxp")), 0);
    EXPECT_EQ(other.probe.GetValue(2, 1), 301);
    EXPECT_EQ(other.probe.GetText(2, 3), "glass");
    EXPECT_EQ(other.synGloIns.GetText(2, SynGloIns_c::kPresetLoadPath), Path("two.fxp").Text());
    void* a = nullptr;
    void* b = nullptr;
    // The two chunks come from different engines, so both pointers can be compared without
    // copying. Equal bytes show that nothing the chunk stores was lost, beyond the two values
    // checked above.
    const int32_t na = engine.GetInstrumentProgramChunk(1, &a);
    const int32_t nb = other.GetInstrumentProgramChunk(2, &b);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(na)), 0);
}

TEST_F(PresetFileTest, OddFileNamesWork)
{
    for (const char* name : {"with spaces.fxp", "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA.FXP", "no extension"}) {
        ASSERT_TRUE(engine.WriteFxpFile(0, Path(name))) << name;
        EXPECT_GT(other.ReadFxpFile(0, Path(name)), 0) << name;
        EXPECT_EQ(other.probe.GetValue(0, 1), 300) << name;
        // Moves the value away from 300, so the next name cannot pass on what this one loaded.
        other.probe.SetValue(0, 1, 20);
    }
}

TEST_F(PresetFileTest, IdsAreAcceptedInEitherByteOrderAndOthersRefused)
{
    ASSERT_TRUE(engine.WriteFxpFile(0, Path("id.fxp")));
    Bytes file = ReadAll(Path("id.fxp").Text());
    // Turns the ID at bytes 16 to 19 into "3krZ" and leaves the rest of the header as it was.
    std::reverse(file.begin() + 16, file.begin() + 20);
    WriteAll(Path("reversed.fxp").Text(), file);
    EXPECT_GT(other.ReadFxpFile(0, Path("reversed.fxp")), 0);
    std::memcpy(&file[16], "Zrk1", 4);  // an earlier product of the same kind
    WriteAll(Path("older.fxp").Text(), file);
    EXPECT_GT(other.ReadFxpFile(0, Path("older.fxp")), 0);
    std::memcpy(&file[16], "Abcd", 4);
    WriteAll(Path("foreign.fxp").Text(), file);
    // A value that the file does not hold, so a refused load that still wrote something would be
    // seen.
    other.probe.SetValue(0, 1, 20);
    EXPECT_EQ(other.ReadFxpFile(0, Path("foreign.fxp")), 0);
    EXPECT_EQ(other.probe.GetValue(0, 1), 20);
}

TEST_F(PresetFileTest, DamagedFilesAreRefusedWholeAndNamed)
{
    ASSERT_TRUE(engine.WriteFxpFile(1, Path("good.fxp")));
    const Bytes good = ReadAll(Path("good.fxp").Text());
    // Returns a copy of the good file with n as its big-endian chunk size, leaving the chunk
    // itself intact.
    const auto withSize = [&](uint32_t n) {
        Bytes b = good;
        b[56] = static_cast<uint8_t>(n >> 24);
        b[57] = static_cast<uint8_t>(n >> 16);
        b[58] = static_cast<uint8_t>(n >> 8);
        b[59] = static_cast<uint8_t>(n);
        return b;
    };
    // The name is also the file's name on disk and the text looked for in the message.
    struct Case {
        const char* name;
        Bytes data;
    };
    ASSERT_GT(good.size(), 80u);
    // The header now promises one byte more than the file holds.
    const Bytes shortByOne(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 1));
    Bytes badBlock = good;
    WriteWordLE(&badBlock[64], 1 << 20);  // the block's size word points past the data
    Bytes bank = good;
    // The header stays valid and just the first block's tag changes, so the refusal has to come
    // from looking inside the chunk.
    WriteWordLE(&bank[60], MakeFourCharCode("SYG0"));  // not a layer program
    // The header's marks: only a program file holding an opaque chunk is one of ours.
    const auto withMark = [&](size_t at, const char* mark) {
        Bytes b = good;
        std::memcpy(&b[at], mark, 4);
        return b;
    };
    // The sizes test the edges: 0x80000000 is negative as a signed number, 0x7FFFFFFF would
    // overflow if the 60 header bytes were added to it in 32 bits, and the size of the whole file
    // claims 60 bytes more than follow the header.
    const std::vector<Case> cases = {
        {"header only.fxp", Bytes(good.begin(), good.begin() + 40)},
        {"short by one.fxp", shortByOne},
        {"size zero.fxp", withSize(0)},
        {"size negative.fxp", withSize(0x80000000u)},
        {"size huge.fxp", withSize(0x7FFFFFFFu)},
        {"size past the data.fxp", withSize(static_cast<uint32_t>(good.size()))},
        {"bad block.fxp", badBlock},
        {"bank inside.fxp", bank},
        {"binary noise.fxp", Bytes(300, 0xA5)},
        {"magic CcnL.fxp", withMark(0, "CcnL")},
        {"parameter list.fxp", withMark(8, "FxCk")},
        {"bank file.fxp", withMark(8, "FBCh")},
        {"bank of lists.fxp", withMark(8, "FxBk")},
        {"kind zero.fxp", withMark(8, "\0\0\0\0")},
    };
    void* chunk = nullptr;
    const int32_t n = other.GetInstrumentProgramChunk(1, &chunk);
    // A copy, because the same engine is asked for its chunk again after each file and may reuse
    // the memory.
    const Bytes before(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + n);
    for (const Case& c : cases) {
        WriteAll(Path(c.name).Text(), c.data);
        qx::os::TakeMessageRecords();
        EXPECT_EQ(other.ReadFxpFile(1, Path(c.name)), 0) << c.name;
        const int32_t m = other.GetInstrumentProgramChunk(1, &chunk);
        // Compares the whole layer and not one value, so a load that stopped halfway would be
        // noticed.
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + m), before) << c.name;
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_FALSE(messages.empty()) << c.name;
        EXPECT_NE(messages.back().text.find("This preset could not be loaded!"), std::string::npos);
        EXPECT_NE(messages.back().text.find(c.name), std::string::npos) << messages.back().text;
    }
    // A file that does not exist and an empty path give 0 as well, the same result as a damaged
    // file.
    EXPECT_EQ(other.ReadFxpFile(1, Path("missing.fxp")), 0);
    EXPECT_EQ(other.ReadFxpFile(1, FilePath_c()), 0);
}

TEST_F(PresetFileTest, ActivityEntryEndsAtZeroAfterEveryRead)
{
    host.ClearCalls();
    other.ReadFxpFile(0, Path("missing.fxp"));
    std::vector<HostCall> automations;
    // Picks out the automation calls, as a read may make other calls to the host too.
    for (const HostCall& c : host.Calls())
        if (c.opcode == audioMasterAutomate)
            automations.push_back(c);
    // One call at the start with 1 and one at the end with 0. The missing file takes the early way
    // out, where a forgotten reset would leave the entry on.
    ASSERT_EQ(automations.size(), 2u);
    EXPECT_EQ(automations[0].index, kEntryActivity);
    EXPECT_EQ(automations[0].opt, 1.0f);
    EXPECT_EQ(automations[1].opt, 0.0f);
}

TEST_F(PresetFileTest, FailedSaveKeepsThePreviousFileAndSaysSo)
{
    EXPECT_FALSE(engine.WriteFxpFile(0, Path("no such folder/x.fxp")));
    const auto messages = qx::os::TakeMessageRecords();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().text.find("x.fxp"), std::string::npos);
    // The save must not create the missing folder or leave part of a file behind.
    EXPECT_EQ(qx::os::QueryPath(Path("no such folder/x.fxp").Text()), qx::os::PathKind::Missing);
}

// The message names the file and, on a line of its own, the system's reason.
TEST_F(PresetFileTest, FailedSaveSaysWhy)
{
    // A good save first, so the last case has an existing file to endanger; its bytes are compared
    // at the end.
    ASSERT_TRUE(engine.WriteFxpFile(0, Path("kept.fxp")));
    const Bytes kept = ReadAll(Path("kept.fxp").Text());
    // A folder where the save's temporary file must go.
    ASSERT_TRUE(qx::os::MakeFolder(qx::os::AtomicWriteTempPath(Path("kept.fxp").Text())));
    // Windows' reasons as wine words them, then as Windows does.
    const std::initializer_list<const char*> pathNotFound = {"Path not found", "cannot find the path"};
    const std::initializer_list<const char*> accessDenied = {"Access denied", "Access is denied"};
    // Wine finds no file by a name longer than the folder holds; Windows calls it too long.
    const std::initializer_list<const char*> nameTooLong = {"File not found", "is too long"};
    // Each row gives one cause of failure with the wording for both systems. The long name has 252
    // + 4 = 256 characters, one more than the 255 bytes that common Linux file systems allow. The
    // kept.fxp row fails because its temporary name is taken by a folder.
    const struct {
        std::string name;
        int linuxError;
        const char* linuxStep;
        std::initializer_list<const char*> windowsReason;
    } cases[] = {
        {"no such folder/x.fxp", ENOENT, "cannot create it", pathNotFound},
        {std::string(252, 'n') + ".fxp", ENAMETOOLONG, "cannot create it", nameTooLong},
        {"kept.fxp", EEXIST, "cannot create a temporary file beside it", accessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        qx::os::TakeMessageRecords();
        EXPECT_FALSE(engine.WriteFxpFile(0, Path(c.name)));
        const auto messages = qx::os::TakeMessageRecords();
        ASSERT_EQ(messages.size(), 1u);
        const std::string head = "The preset could not be saved!\n" + qx::os::NativePath(Path(c.name).Text()) + "\n";
        // An ASSERT, because substr in the next step throws when the text is shorter than the
        // head.
        ASSERT_EQ(messages[0].text.substr(0, head.size()), head);
        const std::string reason = messages[0].text.substr(head.size());
#if defined(_WIN32)
        EXPECT_TRUE(GivesSystemReason(reason, "cannot create a temporary file beside it", c.windowsReason));
        // The reason must fit on one line, without the line break that system texts may end with.
        EXPECT_EQ(reason.find('\n'), std::string::npos);
#else
        EXPECT_EQ(reason, std::string(c.linuxStep) + ": " + std::strerror(c.linuxError));
#endif
    }
    // The failed save over kept.fxp left the earlier contents untouched.
    EXPECT_EQ(ReadAll(Path("kept.fxp").Text()), kept);
}

TEST_F(PresetFileTest, MessagesWritePathsWithTheSystemsSeparator)
{
#if defined(_WIN32)
    const char separator = '\\', foreign = '/';
#else
    const char separator = '/', foreign = '\\';
#endif
    WriteAll(Path("noise.fxp").Text(), Bytes(300, 0xA5));
    qx::os::TakeMessageRecords();
    // One failed load and one failed save, in this order, because the messages are matched to
    // their file names by position below.
    EXPECT_EQ(other.ReadFxpFile(1, Path("noise.fxp")), 0);
    EXPECT_FALSE(engine.WriteFxpFile(0, Path("no such folder/x.fxp")));
    const auto messages = qx::os::TakeMessageRecords();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& [message, file] : {std::pair{messages[0], "noise.fxp"}, std::pair{messages[1], "x.fxp"}}) {
        SCOPED_TRACE(message.text);
        // The separator must stand directly before the file name, and the other system's separator
        // must appear nowhere in the message. The test builds its paths with '/', so on Windows
        // they have to be converted for display.
        EXPECT_NE(message.text.find(separator + std::string(file)), std::string::npos);
        EXPECT_EQ(message.text.find(foreign), std::string::npos);
    }
}

TEST(PresetFileIds, ListWalk)
{
    // Finds an entry in the middle of the list, so the walk has to go on past the first comma.
    EXPECT_TRUE(IsFxpIdListed("Zrk1,Zrk2,Zrk3", MakeFourCharCode("Zrk2")));
    EXPECT_TRUE(IsFxpIdListed("Zrk1,Zrk2,Zrk3", static_cast<int32_t>(0x336B725Au)));  // "Zrk3" reversed
    EXPECT_FALSE(IsFxpIdListed("Zrk1,Zrk2,Zrk3", MakeFourCharCode("Zrk4")));
    // An entry shorter than four characters matches nothing, not even a code padded with zeros.
    EXPECT_FALSE(IsFxpIdListed("Zr", MakeFourCharCode("Zr\0\0")));
    // The last entry is the one written into new files, as the header test sees at byte 16; the
    // entries before it are only accepted when reading.
    EXPECT_EQ(OwnFxpId("Zrk1,Zrk2,Zrk3"), MakeFourCharCode("Zrk3"));
}
