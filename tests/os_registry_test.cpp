// qx::os settings store. Linux: the file-backed store in temp folders (QX_REGISTRY_DIR and
// QX_REGISTRY_MACHINE_DIR). Windows (wine): the real registry, under a test key of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "tests/support/test_support.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

using namespace qx::os;

namespace {

// Each test passes string values through the read, write and delete calls of the store, mostly
// under this one key. Off Windows the fixture points the store at fresh temp folders before each
// test, so a test begins with no values, and several tests write or read the user.reg file
// directly to check its format. Elsewhere the key outlives the run, so names made with Name() are
// noted and TearDown deletes them from both layers. One test starts this program a second time to
// show that values pass between processes.
const std::string kKey = "Software\\Nevrolt\\QxOsTests";

using qx::test::SetEnv;
using qx::test::UnsetEnv;

// The counter keeps two calls within one clock tick apart; the clock part makes a clash with names
// from another run unlikely.
std::string Unique(const std::string& base)
{
    static int counter = 0;
    return base + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) + "_" +
           std::to_string(counter++);
}

#if !defined(_WIN32)
// Going through u8string makes the path constructor read the bytes as UTF-8.
std::filesystem::path FsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
#endif

// Runs this test program again with a gtest filter; returns its exit code.
int RunSelf(const std::string& filter)
{
    const std::string self = OwnModulePath();
    const std::string arg = "--gtest_filter=" + filter;
#if defined(_WIN32)
    // _spawnl joins its arguments with spaces into one command line, so a program path with spaces
    // needs quotes there; the file to start is passed without them.
    const std::string quoted = "\"" + self + "\"";
    return static_cast<int>(_spawnl(_P_WAIT, self.c_str(), quoted.c_str(), arg.c_str(), nullptr));
#else
    // The single quotes keep the shell from expanding the path or the filter. The child's output
    // is dropped so that its test report does not mix with this one.
    const int rc = std::system(("'" + self + "' '" + arg + "' >/dev/null 2>&1").c_str());
    // system() returns a wait status, not an exit code, so the code has to be unpacked. A call
    // that failed or a shell that did not exit normally gives -1, which cannot pass for success.
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
#endif
}

class OsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
#if !defined(_WIN32)
        userDir = qx::test::MakeTempDir("os_reg_user");
        machineDir = qx::test::MakeTempDir("os_reg_machine");
        userStore.emplace("QX_REGISTRY_DIR", userDir);
        machineStore.emplace("QX_REGISTRY_MACHINE_DIR", machineDir);
#endif
    }
    void TearDown() override
    {
        // This must run before the stores are reset below, or the deletes would go to the
        // program's own store. A test that stopped at a failed ASSERT leaves its values behind, so
        // both layers are tried and the results ignored: the value may be gone already.
        for (const std::string& n : created) {
            DeleteRegistryValue(kKey, n);
            DeleteMachineRegistryValue(kKey, n);
        }
#if !defined(_WIN32)
        machineStore.reset();
        userStore.reset();
        // With an error_code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(FsPath(userDir), ec);
        std::filesystem::remove_all(FsPath(machineDir), ec);
#endif
    }
    // Makes a unique name and notes it for TearDown. It returns a copy, because a later call can
    // move the strings inside the vector.
    std::string Name(const std::string& base)
    {
        created.push_back(Unique(base));
        return created.back();
    }

    std::string userDir, machineDir;
    // Optional, because the folder names exist only once SetUp has run, and TearDown has to end
    // the overrides at a set point.
    std::optional<qx::test::ScopedEnv> userStore, machineStore;  // the program's store comes back
    // A name derived from another one has to be added by hand, as PersistsAcrossProcesses does for
    // its reply.
    std::vector<std::string> created;
};

} // namespace

TEST_F(OsRegistry, WriteReadDelete)
{
    const std::string name = Name("Zarkel3SysGlo");
    std::string value = "stale";
    EXPECT_FALSE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "");  // emptied when missing

    ASSERT_TRUE(WriteRegistryString(kKey, name, "00AB7F"));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "00AB7F");

    // Case-insensitive key and name, as in the Windows registry.
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(ReadRegistryString("SOFTWARE\\NEVROLT\\QXOSTESTS", upper, value));
    EXPECT_EQ(value, "00AB7F");

    // Replacing, odd characters, empty text and a long hex value (above the 32,768-byte buffer).
    const std::string odd = "tab\there\nnew line\\back\\slash\r\x01 Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
    // Tab, line feed and backslash have a meaning of their own in the store file, so this text
    // comes back whole only if they are escaped on writing.
    ASSERT_TRUE(WriteRegistryString(kKey, name, odd));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, odd);
    // An empty value still exists: the read must return true, unlike for a missing name. The 'x'
    // put in first shows that the read itself empties the string.
    ASSERT_TRUE(WriteRegistryString(kKey, name, ""));
    value.assign(1, 'x');
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "");
    std::string hex(40000, '0');
    for (size_t i = 0; i < hex.size(); ++i)
        hex[i] = "0123456789ABCDEF"[i % 16];
    ASSERT_TRUE(WriteRegistryString(kKey, name, hex));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, hex);

    const std::string other = Name("Zarkel3ECS2");
    // A second name under the same key must leave the first alone, and further down deleting the
    // first must leave the second.
    ASSERT_TRUE(WriteRegistryString(kKey, other, "second"));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, hex);

    EXPECT_TRUE(DeleteRegistryValue(kKey, name));
    EXPECT_FALSE(ReadRegistryString(kKey, name, value));
    // Delete reports whether there was a value to remove, so a repeat returns false.
    EXPECT_FALSE(DeleteRegistryValue(kKey, name));
    ASSERT_TRUE(ReadRegistryString(kKey, other, value));
    EXPECT_EQ(value, "second");
}

TEST_F(OsRegistry, MachineLayerIsTheFallback)
{
    const std::string name = Name("FileDialog");
    // Writing to the machine layer can need higher rights, so a refusal skips the test instead of
    // failing it.
    if (!WriteMachineRegistryString(kKey, name, "machine"))
        GTEST_SKIP() << "the machine layer is not writable here";
    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "machine");
    ASSERT_TRUE(WriteRegistryString(kKey, name, "user"));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "user");  // the user layer wins
    // A successful delete does not mean the next read fails: it uncovers the machine value again.
    ASSERT_TRUE(DeleteRegistryValue(kKey, name));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "machine");
    EXPECT_FALSE(DeleteRegistryValue(kKey, name));  // delete touches the user layer only
    ASSERT_TRUE(DeleteMachineRegistryValue(kKey, name));
    EXPECT_FALSE(ReadRegistryString(kKey, name, value));
}

// The second process: reads what the first wrote and answers with a value of its own.
TEST(OsRegistryChild, ReadsAndAnswers)
{
    // This is a plain TEST, not one on the fixture: the child must use the store folders inherited
    // from the parent, and SetUp would give it new, empty ones.
    const char* name = std::getenv("QX_OS_TEST_CHILD_NAME");
    if (!name || !*name)
        GTEST_SKIP() << "only run as the child of OsRegistry.PersistsAcrossProcesses";
    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "from the parent");
    // The reply includes the value that was read, so one comparison in the parent proves both
    // directions.
    ASSERT_TRUE(WriteRegistryString(kKey, std::string(name) + "_reply", "from the child " + value));
}

TEST_F(OsRegistry, PersistsAcrossProcesses)
{
    const std::string name = Name("Persist");
    created.push_back(name + "_reply");
    ASSERT_TRUE(WriteRegistryString(kKey, name, "from the parent"));
    // Set before the start, since the child inherits the environment, and removed before the
    // ASSERT, so that a failure cannot leave it set.
    SetEnv("QX_OS_TEST_CHILD_NAME", name);
    const int rc = RunSelf("OsRegistryChild.ReadsAndAnswers");
    UnsetEnv("QX_OS_TEST_CHILD_NAME");
    // A skipped child also exits with 0, so only reading the reply below proves that it did its
    // work.
    ASSERT_EQ(rc, 0);
    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, name + "_reply", value));
    EXPECT_EQ(value, "from the child from the parent");
}

#if !defined(_WIN32)

// A failed write returns false and keeps the old file and value.
TEST_F(OsRegistry, FailedWriteKeepsTheOldValue)
{
    const std::string name = Name("Zarkel3SysGlo");
    ASSERT_TRUE(WriteRegistryString(kKey, name, "old"));
    const std::string userFile = userDir + "/user.reg";
    const std::string temp = AtomicWriteTempPath(userFile);
    ASSERT_TRUE(MakeFolder(temp));  // a folder where the temp file must go
    EXPECT_FALSE(WriteRegistryString(kKey, name, "new"));
    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "old");
    // With the obstacle gone the same write must succeed, so the failed one left nothing that
    // blocks later writes.
    std::filesystem::remove(FsPath(temp));
    ASSERT_TRUE(WriteRegistryString(kKey, name, "new"));
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "new");

    // An unreadable store is never replaced: a folder in place of the user file.
    const std::string otherDir = qx::test::MakeTempDir("os_reg_blocked");
    ASSERT_TRUE(MakeFolder(otherDir + "/user.reg"));
    // Changing the variable in mid-test relies on the store looking it up again for each call.
    SetEnv("QX_REGISTRY_DIR", otherDir);
    EXPECT_FALSE(WriteRegistryString(kKey, name, "x"));
    EXPECT_FALSE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(QueryPath(otherDir + "/user.reg"), PathKind::Folder);
    // Back to the fixture's folder, so that TearDown deletes from the right store.
    SetEnv("QX_REGISTRY_DIR", userDir);
    std::error_code ec;
    std::filesystem::remove_all(FsPath(otherDir), ec);
}

// A store file kept elsewhere and linked in (a dotfiles folder) stays a link: the file it names
// takes the new values.
TEST_F(OsRegistry, StoreFileThatIsALinkStaysALink)
{
    const std::string dotfiles = qx::test::MakeTempDir("os_reg_dotfiles");
    const std::string kept = dotfiles + "/user.reg";
    const std::string userFile = userDir + "/user.reg";
    // The target starts empty, so the text found in it later can only have come through the link.
    ASSERT_TRUE(WriteFileAtomically(kept, "", 0));
    std::filesystem::create_symlink(FsPath(kept), FsPath(userFile));
    const std::string name = Name("Linked");
    ASSERT_TRUE(WriteRegistryString(kKey, name, "through the link"));
    // is_symlink looks at the link itself. Renaming a new file over it would have left a plain
    // file here.
    EXPECT_TRUE(std::filesystem::is_symlink(FsPath(userFile)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(kept, bytes, 1 << 20));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("through the link"), std::string::npos);
    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, name, value));
    EXPECT_EQ(value, "through the link");
    std::error_code ec;
    std::filesystem::remove_all(FsPath(dotfiles), ec);
}

// Odd lines in a store file are skipped; the rest is read, and a rewrite keeps it.
TEST_F(OsRegistry, OddFileContentIsSkipped)
{
    // A usable line is key, name and value split by two tabs, with each backslash doubled in the
    // file and doubled again in these literals. The garbage entry needs its explicit length
    // because it has a NUL in the middle.
    const std::string lines[] = {
        "# comment",
        "",
        "no tabs at all",
        "one\ttab only",
        "Software\\\\Nevrolt\\\\QxOsTests\tBad\tescape \\q",
        "Software\\\\Nevrolt\\\\QxOsTests\tTooMany\ta\tb",
        "Software\\\\Nevrolt\\\\QxOsTests\tShortHex\t\\x4",
        std::string("\xFF\xFE\x00\x01garbage", 12),
        "Software\\\\Nevrolt\\\\QxOsTests\tGood\tline one\\nline two\\ttab\\\\\r",
        "Software\\\\Nevrolt\\\\QxOsTests\tDup\tfirst",
        "Software\\\\Nevrolt\\\\QxOsTests\tdup\tsecond",
        "Software\\\\Nevrolt\\\\QxOsTests\tNoNewline\tend",
    };
    std::string text;
    // Line feeds go only between lines, so the last entry ends with the file.
    for (size_t i = 0; i < std::size(lines); ++i)
        text += lines[i] + (i + 1 < std::size(lines) ? "\n" : "");
    const std::string userFile = userDir + "/user.reg";
    ASSERT_TRUE(WriteFileAtomically(userFile, text.data(), text.size()));

    std::string value;
    ASSERT_TRUE(ReadRegistryString(kKey, "Good", value));
    // The escapes are decoded, and the raw carriage return that ended the line is not part of the
    // value.
    EXPECT_EQ(value, "line one\nline two\ttab\\");
    ASSERT_TRUE(ReadRegistryString(kKey, "DUP", value));
    EXPECT_EQ(value, "second");
    ASSERT_TRUE(ReadRegistryString(kKey, "NoNewline", value));
    EXPECT_EQ(value, "end");
    // A line with an unknown escape, a fourth field or a one-digit \x is dropped whole, not read
    // in part.
    EXPECT_FALSE(ReadRegistryString(kKey, "Bad", value));
    EXPECT_FALSE(ReadRegistryString(kKey, "TooMany", value));
    EXPECT_FALSE(ReadRegistryString(kKey, "ShortHex", value));

    ASSERT_TRUE(WriteRegistryString(kKey, "Added", "new"));
    ASSERT_TRUE(ReadRegistryString(kKey, "Good", value));
    EXPECT_EQ(value, "line one\nline two\ttab\\");
    ASSERT_TRUE(ReadRegistryString(kKey, "Added", value));
    EXPECT_EQ(value, "new");

    // A binary file with no line end at all is not a crash, just no values.
    std::string junk(100000, '\0');
    // 7919 is odd, so the low byte runs through all 256 values in every 256 bytes: 0, 239, 222 and
    // so on.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) & 0xFF);
    ASSERT_TRUE(WriteFileAtomically(userFile, junk.data(), junk.size()));
    // The file changed without a store call, so values from the earlier reads must not be served
    // again.
    EXPECT_FALSE(ReadRegistryString(kKey, "Good", value));
}

// A value named again by a later line (in any case) is one entry: the last line's value, names and
// case in the place of the first, and a rewrite keeps that order. A key and name that only join to
// the same text are two values.
TEST_F(OsRegistry, RepeatedValuesKeepTheLastLineInTheFirstPlace)
{
    const std::string k = "Software\\\\Nevrolt\\\\QxOsTests";
    const std::string lower = "software\\\\nevrolt\\\\qxostests";
    // Alpha appears with 1, 3 and 8, so it keeps the first place with 8. Key "...QxOsTestsA" with
    // name "b" and key "...QxOsTests" with name "Ab" both join to "...QxOsTestsAb", yet stay apart
    // as 5 and 6.
    const std::string text = k + "\tAlpha\t1\n" +
                             k + "\tBeta\t2\n" +
                             lower + "\tALPHA\t3\n" +
                             k + "\tGamma\t4\n" +
                             k + "A\tb\t5\n" +
                             k + "\tAb\t6\n" +
                             k + "\tbeta\t7\n" +
                             k + "\tAlpha\t8\n" +
                             k + "\tGamma\t9\n";
    const std::string userFile = userDir + "/user.reg";
    ASSERT_TRUE(WriteFileAtomically(userFile, text.data(), text.size()));

    const struct {
        std::string key, name, value;
    } reads[] = {
        {kKey, "alpha", "8"}, {kKey, "BETA", "7"}, {kKey, "Gamma", "9"}, {kKey + "A", "b", "5"}, {kKey, "Ab", "6"},
    };
    std::string value;
    for (const auto& r : reads) {
        ASSERT_TRUE(ReadRegistryString(r.key, r.name, value)) << r.name;
        EXPECT_EQ(value, r.value) << r.name;
    }

    ASSERT_TRUE(WriteRegistryString(kKey, "Added", "new"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(userFile, bytes, 1u << 20));
    // The write adds the heading line, which the input lacked, and puts the new value last. Beta
    // is now spelled "beta", as on its last line.
    const std::string expected = "# Quendrix settings store 1\n" +
                                 k + "\tAlpha\t8\n" +
                                 k + "\tbeta\t7\n" +
                                 k + "\tGamma\t9\n" +
                                 k + "A\tb\t5\n" +
                                 k + "\tAb\t6\n" +
                                 k + "\tAdded\tnew\n";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(OsRegistry, DefaultLocationFollowsXdgConfigHome)
{
    UnsetEnv("QX_REGISTRY_DIR");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because changing the variable can invalidate the pointer from getenv.
    // Later the pointer only tells unset from set.
    const std::string saved = oldXdg ? oldXdg : "";
    SetEnv("XDG_CONFIG_HOME", userDir);
    // EXPECT, not ASSERT, so that a failure still reaches the lines that restore the environment.
    EXPECT_TRUE(WriteRegistryString(kKey, "Where", "xdg"));
    EXPECT_EQ(QueryPath(userDir + "/Nevrolt/user.reg"), PathKind::File);
    if (oldXdg)
        SetEnv("XDG_CONFIG_HOME", saved);
    else
        UnsetEnv("XDG_CONFIG_HOME");
    SetEnv("QX_REGISTRY_DIR", userDir);
}

#endif
