// qx::os files and folders with UTF-8 paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/os/files.h"
#include "tests/support/test_support.h"

using namespace qx::os;

namespace {

// Paths here are joined with the other system's separator: every function must accept it
// ('\' from stored data on Linux; '/' on Windows).
#if defined(_WIN32)
constexpr char kForeignSeparator = '/';
#else
constexpr char kForeignSeparator = '\\';
#endif

std::string Join(const std::string& a, const std::string& b) { return a + kForeignSeparator + b; }

std::filesystem::path Fs(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool WriteText(const std::string& path, const std::string& text)
{
    return WriteFileAtomically(path, text.data(), text.size());
}

std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, 1 << 20))
        return "<unreadable>";
    return std::string(bytes.begin(), bytes.end());
}

class OsFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = qx::test::MakeTempDir("os_files"); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(Fs(dir), ec);
    }
    std::string dir;
};

} // namespace

TEST(OsPaths, NativePathMapsSeparators)
{
#if defined(_WIN32)
    EXPECT_EQ(NativePath("C:/a/b\\c"), "C:\\a\\b\\c");
#else
    EXPECT_EQ(NativePath("\\tmp\\a/b"), "/tmp/a/b");
#endif
    EXPECT_EQ(NativePath(""), "");
}

TEST_F(OsFiles, AtomicWriteReplacesOrKeepsTheOldFile)
{
    const std::string path = Join(dir, "preset.fxp");
    ASSERT_TRUE(WriteText(path, "old contents"));
    EXPECT_EQ(ReadText(path), "old contents");
    ASSERT_TRUE(WriteText(path, "new"));
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(QueryPath(AtomicWriteTempPath(path)), PathKind::Missing);

    // A folder where the temp file must go: the write fails and the old file stays.
    const std::string temp = AtomicWriteTempPath(path);
    ASSERT_TRUE(MakeFolder(temp));
    EXPECT_FALSE(WriteText(path, "lost"));
    EXPECT_EQ(ReadText(path), "new");
    std::filesystem::remove(Fs(NativePath(temp)));

    // A folder where the target must go: the rename fails, the temp file is cleaned up.
    const std::string folderTarget = Join(dir, "taken");
    ASSERT_TRUE(MakeFolder(folderTarget));
    EXPECT_FALSE(WriteText(folderTarget, "x"));
    EXPECT_EQ(QueryPath(folderTarget), PathKind::Folder);
    EXPECT_EQ(QueryPath(AtomicWriteTempPath(folderTarget)), PathKind::Missing);

    // A missing folder: nothing is created.
    EXPECT_FALSE(WriteText(Join(Join(dir, "nowhere"), "f"), "x"));
    EXPECT_FALSE(WriteText("", "x"));

    // Empty data is a valid (empty) file.
    ASSERT_TRUE(WriteFileAtomically(Join(dir, "empty"), nullptr, 0));
    EXPECT_EQ(ReadText(Join(dir, "empty")), "");
}

TEST_F(OsFiles, ReadRefusesLargerFilesAndLeavesOutAlone)
{
    const std::string path = Join(dir, "ten");
    ASSERT_TRUE(WriteText(path, "0123456789"));
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(ReadFileBytes(path, out, 9));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(ReadFileBytes(Join(dir, "missing"), out, 100));
    EXPECT_FALSE(ReadFileBytes(dir, out, 100));  // a folder
    EXPECT_EQ(out.size(), 3u);
    ASSERT_TRUE(ReadFileBytes(path, out, 10));
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
}

TEST_F(OsFiles, QueryPathKinds)
{
    const std::string file = Join(dir, "f.txt");
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_EQ(QueryPath(file), PathKind::File);
    EXPECT_EQ(QueryPath(dir), PathKind::Folder);
    EXPECT_EQ(QueryPath(Join(dir, "missing")), PathKind::Missing);
    EXPECT_EQ(QueryPath(Join(Join(dir, "no_folder"), "x")), PathKind::Missing);
}

TEST_F(OsFiles, ListMakeRemove)
{
    ASSERT_TRUE(MakeFolder(Join(dir, "Pads")));
    ASSERT_TRUE(MakeFolder(Join(dir, ".svn")));
    ASSERT_TRUE(WriteText(Join(dir, "b.fxp"), "b"));
    ASSERT_TRUE(WriteText(Join(dir, "a"), "a"));
    std::vector<FolderEntry> entries{{"stale", false}};
    ASSERT_TRUE(ListFolder(dir, entries));
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 4u);  // no "." or ".."
    EXPECT_EQ(entries[0].name, ".svn");
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_EQ(entries[1].name, "Pads");
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(entries[2].name, "a");
    EXPECT_FALSE(entries[2].isFolder);
    EXPECT_EQ(entries[3].name, "b.fxp");
    EXPECT_FALSE(entries[3].isFolder);
    EXPECT_FALSE(ListFolder(Join(dir, "missing"), entries));

    // Nested folders in one call; an existing folder is fine; a file is not a folder.
    const std::string deep = Join(Join(Join(dir, "x"), "y"), "z");
    EXPECT_TRUE(MakeFolder(deep));
    EXPECT_EQ(QueryPath(deep), PathKind::Folder);
    EXPECT_TRUE(MakeFolder(deep));
    EXPECT_FALSE(MakeFolder(Join(dir, "a")));

    EXPECT_TRUE(RemoveFile(Join(dir, "a")));
    EXPECT_EQ(QueryPath(Join(dir, "a")), PathKind::Missing);
    EXPECT_FALSE(RemoveFile(Join(dir, "a")));
    EXPECT_FALSE(RemoveFile(deep));  // folders are not removed
}

TEST_F(OsFiles, NonAsciiNamesAndOpenFile)
{
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80.tun";  // "Grüße 😀.tun"
    const std::string path = Join(dir, name);
    std::FILE* f = OpenFile(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("line 1\r\n", f);
    std::fclose(f);
    EXPECT_EQ(ReadText(path), "line 1\r\n");
    f = OpenFile(path, "rb");
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    ASSERT_NE(std::fgets(buf, sizeof(buf), f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buf, "line 1\r\n");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_EQ(OpenFile(Join(dir, "missing"), "rb"), nullptr);
    EXPECT_EQ(OpenFile("", "rb"), nullptr);
}

TEST_F(OsFiles, CurrentFolder)
{
    const std::string before = CurrentFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(SetCurrentFolder(dir));
    EXPECT_TRUE(std::filesystem::equivalent(Fs(CurrentFolder()), Fs(NativePath(dir))));
    ASSERT_TRUE(WriteText("relative.txt", "r"));  // relative paths follow the current folder
    EXPECT_EQ(QueryPath(Join(dir, "relative.txt")), PathKind::File);
    EXPECT_FALSE(SetCurrentFolder(Join(dir, "missing")));
    EXPECT_FALSE(SetCurrentFolder(""));
    ASSERT_TRUE(SetCurrentFolder(before));
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(OsModule, OwnModulePathNamesTheTestProgram)
{
    const std::string self = OwnModulePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(QueryPath(self), PathKind::File);
    const std::filesystem::path p = Fs(self);
    EXPECT_TRUE(p.is_absolute());
    const std::u8string file = p.filename().u8string();
#if defined(_WIN32)
    EXPECT_EQ(std::string(file.begin(), file.end()), "qx_os_tests.exe");
#else
    EXPECT_EQ(std::string(file.begin(), file.end()), "qx_os_tests");
#endif
}

namespace {

// A path kind for the checked open, made in the test's folder (or a system path).
struct PathCase {
    const char* name;
    ReadOpenResult expected;
};

#if !defined(_WIN32)
// Opens on another thread and waits a bounded time, so a regression fails instead of hanging:
// a reader blocked on a FIFO is released by opening its write end.
ReadOpenResult OpenWithin(const std::string& path, uint64_t limit, bool& returnedInTime)
{
    ReadOpenResult result = ReadOpenResult::Error;
    std::atomic<bool> done{false};
    std::thread opener([&] {
        if (std::FILE* f = OpenRegularFileForReading(path, limit, &result))
            std::fclose(f);
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    returnedInTime = done.load();
    if (!returnedInTime) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        opener.join();
        if (fd >= 0)
            ::close(fd);
    } else {
        opener.join();
    }
    return result;
}
#endif

} // namespace

TEST_F(OsFiles, CheckedOpenTakesOnlyRegularFilesWithinTheLimit)
{
    ASSERT_TRUE(WriteText(dir + "/small.txt", "12345"));
    ASSERT_TRUE(WriteText(dir + "/big.txt", std::string(2000, 'x')));
    ASSERT_TRUE(MakeFolder(dir + "/folder"));
    std::vector<std::pair<std::string, ReadOpenResult>> cases = {
        {dir + "/small.txt", ReadOpenResult::Opened},
        {dir + "/missing.txt", ReadOpenResult::Missing},
        {dir + "/folder", ReadOpenResult::NotAFile},
        {dir + "/big.txt", ReadOpenResult::TooLarge},
        {"", ReadOpenResult::Missing},
#if defined(_WIN32)
        {"NUL", ReadOpenResult::NotAFile},
#else
        {"/dev/zero", ReadOpenResult::NotAFile},
        {"/dev/null", ReadOpenResult::NotAFile},
        {dir + "/fifo", ReadOpenResult::NotAFile},
#endif
    };
#if !defined(_WIN32)
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // A link to each kind is the kind it points at.
    const size_t direct = cases.size();
    for (size_t i = 0; i < direct; ++i) {
        if (cases[i].first.empty())
            continue;
        const std::string link = dir + "/link" + std::to_string(i);
        ASSERT_EQ(::symlink(cases[i].first.c_str(), link.c_str()), 0);
        cases.push_back({link, cases[i].second});
    }
#endif
    for (const auto& [path, expected] : cases) {
#if defined(_WIN32)
        ReadOpenResult result = ReadOpenResult::Error;
        std::FILE* f = OpenRegularFileForReading(path, 1000, &result);
        if (f)
            std::fclose(f);
#else
        bool inTime = false;
        const ReadOpenResult result = OpenWithin(path, 1000, inTime);
        EXPECT_TRUE(inTime) << path << " blocked the opening thread";
#endif
        EXPECT_EQ(result, expected) << path << ": " << DescribeReadOpenResult(result);
    }
    // The bound is inclusive, and whole-file reads use the same check.
    std::vector<uint8_t> bytes{9};
    EXPECT_TRUE(ReadFileBytes(dir + "/big.txt", bytes, 2000));
    EXPECT_EQ(bytes.size(), 2000u);
    bytes = {9};
    EXPECT_FALSE(ReadFileBytes(dir + "/big.txt", bytes, 1999));
    EXPECT_EQ(bytes, std::vector<uint8_t>{9});
}
