// qx::os files and folders with UTF-8 paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

std::string ReadAll(const std::string& path)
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
    EXPECT_EQ(ReadAll(path), "old contents");
    ASSERT_TRUE(WriteText(path, "new"));
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(QueryPath(AtomicWriteTempPath(path)), PathKind::Missing);

    // A folder where the temp file must go: the write fails and the old file stays.
    const std::string temp = AtomicWriteTempPath(path);
    ASSERT_TRUE(MakeFolder(temp));
    EXPECT_FALSE(WriteText(path, "lost"));
    EXPECT_EQ(ReadAll(path), "new");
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
    EXPECT_EQ(ReadAll(Join(dir, "empty")), "");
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
    EXPECT_EQ(ReadAll(path), "line 1\r\n");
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

#if !defined(_WIN32)
namespace {

bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The files of a folder whose names end in ".qxtmp": a write leaves none behind.
std::vector<std::string> TempFilesIn(const std::string& folder)
{
    std::vector<std::string> temps;
    std::vector<FolderEntry> entries;
    if (ListFolder(folder, entries))
        for (const FolderEntry& e : entries)
            if (e.name.size() > 6 && e.name.compare(e.name.size() - 6, 6, ".qxtmp") == 0)
                temps.push_back(folder + "/" + e.name);
    return temps;
}

// Runs a write on another thread and gives it five seconds, so a write that waits for a FIFO's
// reader fails the test instead of hanging it: opening the read end then releases the writer.
// `blocker` is the FIFO the write may wait on, when it is not the path itself.
bool WriteWithin(const std::string& path, const std::string& text, std::string& error, bool& returnedInTime,
                 const std::string& blocker = {})
{
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread writer([&] {
        ok = WriteFileAtomically(path, text.data(), text.size(), error);
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    returnedInTime = done.load();
    int reader = -1;
    if (!returnedInTime)
        reader = ::open((blocker.empty() ? path : blocker).c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0)
        ::close(reader);
    return ok;
}

} // namespace

TEST_F(OsFiles, WriteThroughALinkReplacesTheFileItNames)
{
    // A preset library kept elsewhere and linked into the folder a host saves to.
    const std::string library = dir + "/library";
    const std::string presets = dir + "/presets";
    ASSERT_TRUE(MakeFolder(library));
    ASSERT_TRUE(MakeFolder(presets));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link path, what it holds
        std::string file;                                        // the file the chain ends at
        bool fileExists;
    } cases[] = {
        {"absolute link", {{presets + "/a.fxp", library + "/a.fxp"}}, library + "/a.fxp", true},
        {"relative link", {{presets + "/b.fxp", "../library/b.fxp"}}, library + "/b.fxp", true},
        {"chain of links",
         {{presets + "/c.fxp", "c2.fxp"}, {presets + "/c2.fxp", library + "/c3.fxp"}, {library + "/c3.fxp", "c.fxp"}},
         library + "/c.fxp",
         true},
        {"dangling link", {{presets + "/d.fxp", "../library/d.fxp"}}, library + "/d.fxp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fileExists) {
            ASSERT_TRUE(WriteText(c.file, "old"));
            ASSERT_EQ(::chmod(c.file.c_str(), 0640), 0);
        }
        for (const auto& [link, to] : c.links)
            ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0) << link;
        const std::string saved = c.links.front().first;
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(saved, "new", 3, error)) << error;
        for (const auto& [link, to] : c.links)
            EXPECT_TRUE(IsLink(link)) << link << " is no longer a link";
        EXPECT_EQ(ReadAll(c.file), "new");
        EXPECT_EQ(ReadAll(saved), "new");
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        if (c.fileExists) {
            EXPECT_EQ(st.st_mode & 07777, 0640u) << "the linked file's permissions are kept";
        }
    }
    EXPECT_EQ(TempFilesIn(library), std::vector<std::string>{});
    EXPECT_EQ(TempFilesIn(presets), std::vector<std::string>{});

    // A loop of links names no file: refused, nothing written anywhere.
    ASSERT_EQ(::symlink("loop2", (presets + "/loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", (presets + "/loop2").c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(presets + "/loop1", "x", 1, error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_TRUE(IsLink(presets + "/loop1"));
    EXPECT_EQ(TempFilesIn(presets), std::vector<std::string>{});
}

TEST_F(OsFiles, WritesOntoDevicesAndFifosInPlace)
{
    // A node like /dev/null, made here: root may make one (tests run as root in CI).
    const std::string device = dir + "/null";
    std::string whyNot;
    if (!qx::test::MakeNullDeviceNode(device, whyNot))
        GTEST_SKIP() << whyNot;
    const std::string deviceLink = dir + "/to-null";
    ASSERT_EQ(::symlink(device.c_str(), deviceLink.c_str()), 0);
    for (const std::string& path : {device, deviceLink}) {
        std::string error;
        EXPECT_TRUE(WriteFileAtomically(path, "RIFF", 4, error)) << path << ": " << error;
        struct stat st {};
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_TRUE(IsLink(deviceLink));

    // A FIFO with a reader takes the data; one without is refused at once, not waited for.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    bool inTime = false;
    EXPECT_TRUE(WriteWithin(fifo, "through the pipe", error, inTime)) << error;
    EXPECT_TRUE(inTime);
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof(got)), 16);
    EXPECT_STREQ(got, "through the pipe");
    ::close(reader);
    EXPECT_FALSE(WriteWithin(fifo, "nobody listens", error, inTime));
    EXPECT_TRUE(inTime) << "the write waited for a reader";
    EXPECT_EQ(error, "no process reads the FIFO");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});

    // A folder is refused with a reason before anything is made.
    EXPECT_FALSE(WriteFileAtomically(dir, "x", 1, error));
    EXPECT_EQ(error, "is a folder");
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
}
#endif

#if !defined(_WIN32)
namespace {

// Runs body(i) in `count` forked children at once and gives them `seconds` together: their exit
// codes, -1 for one a signal ended, -2 for one not started, -3 for one that did not end in time
// (then it is killed). A body returns 0 when its checks held.
template <typename Body>
std::vector<int> InChildren(int count, Body body, int seconds = 10)
{
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(body(i));
        children.push_back(child);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<int> codes;
    for (const pid_t child : children) {
        if (child < 0) {
            codes.push_back(-2);
            continue;
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            codes.push_back(-3);
            continue;
        }
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

// Runs the body in a forked child, as InChildren runs one: its exit code.
template <typename Body>
int InChild(Body body)
{
    return InChildren(1, [&](int) { return body(); }).front();
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// In a forked child: become the ordinary user nobody, whose settings (where an in-place save keeps
// its copy of the old file) are in `settings`. False when the user cannot be changed here.
bool BecomeNobody(const std::string& settings)
{
    qx::test::SetEnv("QX_REGISTRY_DIR", settings);
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// A folder that nobody owns, for its settings.
std::string NobodysFolder(const std::string& path)
{
    return MakeFolder(path) && ::chown(path.c_str(), 65534, 65534) == 0 ? path : std::string();
}

// The copies that saves in place keep in the Backups folder of these settings (none when it is
// missing), sorted by name.
std::vector<std::string> CopiesIn(const std::string& settings)
{
    std::vector<std::string> names;
    std::vector<FolderEntry> entries;
    if (ListFolder(settings + "/Backups", entries))
        for (const FolderEntry& e : entries)
            names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A name may take all 255 bytes a folder allows; the temp file's name must still fit beside it.
TEST_F(OsFiles, LongestNamesSaveAndLoadBack)
{
    std::string umlauts;
    for (int i = 0; i < 127; ++i)
        umlauts += "\xC3\xBC";  // "ü"
    for (const std::string& name : {std::string(251, 'p') + ".fxb", umlauts + "x"}) {
        ASSERT_EQ(name.size(), 255u);
        const std::string path = dir + "/" + name;
        SCOPED_TRACE(path);
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, "first", 5, error)) << error;
        ASSERT_TRUE(WriteFileAtomically(path, "second", 6, error)) << error;
        EXPECT_EQ(ReadAll(path), "second");
        const std::string temp = FileName(AtomicWriteTempPath(path));
        EXPECT_EQ(temp[0], '.') << temp;
        EXPECT_LE(temp.size(), 80u) << temp;
        EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});

        // Failures after the temp file exists remove it: an abandoned stream, a folder in place
        // of the target (the rename fails).
        FileWriter writer;
        ASSERT_TRUE(writer.Open(path)) << writer.Error();
        ASSERT_TRUE(writer.Write("lost", 4));
        EXPECT_EQ(TempFilesIn(dir).size(), 1u);
        writer.Abandon();
        EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
        const std::string late = dir + "/sub/" + name;
        ASSERT_TRUE(MakeFolder(dir + "/sub"));
        ASSERT_TRUE(writer.Open(late)) << writer.Error();
        ASSERT_TRUE(MakeFolder(late));  // a folder takes the name meanwhile
        ASSERT_TRUE(writer.Write("lost", 4));
        EXPECT_FALSE(writer.Finish());
        EXPECT_EQ(TempFilesIn(dir + "/sub"), std::vector<std::string>{});
        EXPECT_EQ(ReadAll(path), "second");
        std::filesystem::remove_all(Fs(dir + "/sub"));
    }
}

// The temp file is made exclusively: what already holds its name is never opened or replaced.
TEST_F(OsFiles, TempFileNeverOpensWhatHoldsItsName)
{
    const std::string path = dir + "/song.fxb";
    ASSERT_TRUE(WriteText(path, "old"));
    const std::string temp = AtomicWriteTempPath(path);

    // A file left by another process that had this id (or has it in another container): the save
    // goes through another name, and that file stays as it was.
    ASSERT_TRUE(WriteText(dir + "/stranger", "theirs"));
    ASSERT_EQ(::rename((dir + "/stranger").c_str(), temp.c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3, error)) << error;
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ReadAll(temp), "theirs");
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{temp});
    ::unlink(temp.c_str());

    // A second name of another file is not truncated through.
    const std::string other = dir + "/other.txt";
    ASSERT_TRUE(WriteText(other, "precious"));
    ASSERT_EQ(::link(other.c_str(), temp.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "newer", 5, error)) << error;
    EXPECT_EQ(ReadAll(other), "precious");
    EXPECT_EQ(ReadAll(path), "newer");
    ::unlink(temp.c_str());

    // A FIFO there refuses the save at once instead of waiting for a reader.
    ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    bool inTime = false;
    EXPECT_FALSE(WriteWithin(path, "lost", error, inTime, temp));
    EXPECT_TRUE(inTime) << "the save waited on a FIFO at its temp name";
    EXPECT_EQ(error, std::string("cannot create a temporary file beside it: ") + std::strerror(EEXIST));
    EXPECT_EQ(ReadAll(path), "newer");
}

// A file the user may not write is not replaced, though the folder would allow the rename.
TEST_F(OsFiles, ReadOnlyFilesAreRefused)
{
    const std::string refused = std::string("cannot replace it: ") + std::strerror(EACCES);
    struct Case {
        const char* name;
        mode_t mode;
        bool ownedByNobody;
        bool nobodyMayWrite;
    } cases[] = {
        {"read-only, own", 0444, true, false},
        {"writable, own", 0644, true, true},
        {"another's, writable by the owner alone", 0644, false, false},
        {"another's, writable by all", 0666, false, true},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of two owners need root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const auto makeFiles = [&] {
        for (const Case& c : cases) {
            const std::string path = dir + "/" + c.name;
            ::unlink(path.c_str());
            ASSERT_TRUE(WriteText(path, "old"));
            const uid_t owner = c.ownedByNobody ? 65534 : 0;
            ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
    };

    // Root: a file with no write bit at all is read-only for everyone, as on Windows; the others
    // are replaced with their permissions kept.
    makeFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        std::string error;
        const bool readOnly = (c.mode & 0222) == 0;
        EXPECT_EQ(WriteFileAtomically(path, "root", 4, error), !readOnly) << error;
        EXPECT_EQ(error, readOnly ? refused : "");
        EXPECT_EQ(ReadAll(path), readOnly ? "old" : "root");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});

    // An ordinary user (nobody): the files it may not write are refused, the others replaced.
    makeFiles();
    const int child = InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 77;
        int failures = 0;
        for (const Case& c : cases) {
            const std::string path = dir + "/" + c.name;
            std::string error;
            const bool saved = WriteFileAtomically(path, "user", 4, error);
            const bool right = saved == c.nobodyMayWrite && error == (saved ? "" : refused) &&
                               ReadAll(path) == (saved ? "user" : "old");
            if (!right)
                std::fprintf(stderr, "%s: saved %d, error \"%s\", now \"%s\"\n", c.name, saved, error.c_str(),
                             ReadAll(path).c_str());
            failures += right ? 0 : 1;
        }
        return failures + static_cast<int>(TempFilesIn(dir).size()) * 10;
    });
    if (child == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(child, 0) << "failures (+10 per temp file left) as an ordinary user";
}

// A write past the file-size limit (with SIGXFSZ ignored, as a host may) fails with the reason,
// and its temp file goes; the old file stays.
TEST_F(OsFiles, FileSizeLimitFailsTheWriteAndRemovesTheTemp)
{
    const std::string path = dir + "/keep.bin";
    ASSERT_TRUE(WriteText(path, "old"));
    const int child = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 77;
        const std::vector<uint8_t> big(100000, 7);
        std::string error;
        if (WriteFileAtomically(path, big.data(), big.size(), error))
            return 1;
        if (error != std::string("cannot write: ") + std::strerror(EFBIG))
            return 2;
        return TempFilesIn(dir).empty() ? 0 : 3;
    });
    if (child == 77)
        GTEST_SKIP() << "cannot set a file-size limit";
    EXPECT_EQ(child, 0) << "1: the write succeeded, 2: another reason, 3: a temp file was left";
    EXPECT_EQ(ReadAll(path), "old");
}
#endif

#if defined(_WIN32)
// A save that fails says why in the system's words (wine's, or Windows' own), naming the step.
TEST_F(OsFiles, FailedSavesGiveTheSystemsReason)
{
    const std::initializer_list<const char*> pathNotFound = {"Path not found", "cannot find the path"};
    const std::initializer_list<const char*> accessDenied = {"Access denied", "Access is denied"};
    const std::string kept = Join(dir, "kept.fxp");
    ASSERT_TRUE(WriteText(kept, "old"));
    ASSERT_TRUE(MakeFolder(AtomicWriteTempPath(kept)));  // where the save's temp file must go
    const std::string taken = Join(dir, "taken");
    ASSERT_TRUE(MakeFolder(taken));  // a folder where the file must go: the rename is refused
    const struct {
        std::string path;
        const char* step;
        std::initializer_list<const char*> reason;
    } cases[] = {
        {Join(Join(dir, "no such folder"), "x.fxp"), "cannot create a temporary file beside it", pathNotFound},
        {kept, "cannot create a temporary file beside it", accessDenied},
        {taken, "cannot replace it", accessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(dir.size()));
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(c.path, "new", 3, error));
        EXPECT_TRUE(qx::test::GivesSystemReason(error, c.step, c.reason));
    }
    EXPECT_EQ(ReadAll(kept), "old");
}
#endif

#if !defined(_WIN32)
// A save that fails says why in the system's words, naming the step that failed: a new file is not
// "replaced", and a name the folder cannot hold is refused before a temp file is made.
TEST_F(OsFiles, FailedSavesGiveTheSystemsReason)
{
    ASSERT_TRUE(WriteText(dir + "/plain.txt", "old"));
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir + "/" + std::string(252, 'n') + ".fxp", std::string("cannot create it: ") + std::strerror(ENAMETOOLONG)},
        {dir + "/no such folder/x.fxp", std::string("cannot create it: ") + std::strerror(ENOENT)},
        {dir + "/plain.txt/x.fxp", std::string("cannot create it: ") + std::strerror(ENOTDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(dir.size()));
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(c.path, "new", 3, error));
        EXPECT_EQ(error, c.error);
        FileWriter writer;
        EXPECT_FALSE(writer.Open(c.path));
        EXPECT_EQ(writer.Error(), c.error);
        EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadAll(dir + "/plain.txt"), "old");
}

// A file the user may write in a folder the user may not (so no temp file can go beside it) is
// written in place: shorter or longer, its owner, permissions and inode kept, links followed. A
// file the user may not write, or a new file, is still refused; an abandoned write, or one past a
// file-size limit (the room is taken before any old byte is overwritten), leaves the file as it was.
TEST_F(OsFiles, FilesInAFolderTheUserMayNotWriteAreWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner in a folder of root need root to make";
    const std::string longer(5000, 'L');
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        const char* old;
        std::string text;  // what the user writes
        bool saved;
        std::string error;
    };
    const Case cases[] = {
        {"shorter.fxp", 65534, 0640, "the old contents, longer than the new", "new", true, ""},
        {"longer.fxp", 65534, 0600, "old", longer, true, ""},
        {"shared.fxp", 0, 0666, "old", "shared", true, ""},
        {"theirs.fxp", 0, 0644, "old", "lost", false, std::string("cannot replace it: ") + std::strerror(EACCES)},
        {"read-only.fxp", 65534, 0444, "old", "lost", false, std::string("cannot replace it: ") + std::strerror(EACCES)},
    };
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ino_t inodes[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(WriteText(path, c.old));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        inodes[i] = st.st_ino;
    }
    ASSERT_EQ(::symlink("longer.fxp", (dir + "/link.fxp").c_str()), 0);
    const std::string limited = dir + "/limited.fxp";
    ASSERT_TRUE(WriteText(limited, "old"));
    ASSERT_EQ(::chown(limited.c_str(), 65534, 65534), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());

    const int child = InChild([&] {
        if (!BecomeNobody(settings))
            return 77;
        int failures = 0;
        const auto check = [&](bool right, const char* what, const std::string& error) {
            if (!right)
                std::fprintf(stderr, "%s: error \"%s\"\n", what, error.c_str());
            failures += right ? 0 : 1;
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string path = dir + "/" + c.name;
            std::string error;
            const bool saved = WriteFileAtomically(path, c.text.data(), c.text.size(), error);
            struct stat st {};
            const bool kept = ::stat(path.c_str(), &st) == 0 && st.st_ino == inodes[i] && st.st_uid == c.owner &&
                              (st.st_mode & 07777) == c.mode;
            check(saved == c.saved && error == c.error && kept && ReadAll(path) == (saved ? c.text : c.old), c.name,
                  error);
        }
        std::string error;
        check(!WriteFileAtomically(dir + "/new.fxp", "new", 3, error) &&
                  error == std::string("cannot create it: ") + std::strerror(EACCES),
              "a new file", error);
        check(WriteFileAtomically(dir + "/link.fxp", "through the link", 16, error) && IsLink(dir + "/link.fxp") &&
                  ReadAll(dir + "/longer.fxp") == "through the link",
              "through a link", error);
        FileWriter writer;
        check(writer.Open(dir + "/shared.fxp") && writer.Write("lost", 4), "an abandoned write opens",
              writer.Error());
        writer.Abandon();
        check(ReadAll(dir + "/shared.fxp") == "shared", "an abandoned write", "");
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            const std::vector<uint8_t> big(100000, 7);
            check(!WriteFileAtomically(limited, big.data(), big.size(), error) &&
                      error == std::string("cannot write: ") + std::strerror(EFBIG) && ReadAll(limited) == "old",
                  "past the file-size limit", error);
        }
        // The copy of the old contents goes once the save is done (or failed with the file as it
        // was).
        check(CopiesIn(settings).empty(), "no copy kept", "");
        // Where no copy can be kept, nothing is overwritten.
        qx::test::SetEnv("QX_REGISTRY_DIR", dir + "/not nobody's");
        check(!WriteFileAtomically(dir + "/shared.fxp", "lost", 4, error) &&
                  error == "cannot keep a copy of the old file in " + dir + "/not nobody's/Backups: " +
                               std::strerror(EACCES) &&
                  ReadAll(dir + "/shared.fxp") == "shared",
              "no room for a copy", error);
        return failures + static_cast<int>(TempFilesIn(dir).size()) * 10;
    });
    if (child == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(child, 0) << "failures (+10 per temp file left) as an ordinary user";
}

// A file the user may write in a sticky folder (as /tmp) that holds it for another: the folder
// refuses the rename over it, so it is written in place, and stays that other's file.
TEST_F(OsFiles, AWritableFileInAStickyFolderIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner need root to make";
    const std::string sticky = dir + "/sticky";
    ASSERT_TRUE(MakeFolder(sticky));
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string shared = sticky + "/shared.fxp";
    ASSERT_TRUE(WriteText(shared, "old"));
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(::stat(shared.c_str(), &before), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const int child = InChild([&] {
        if (!BecomeNobody(settings))
            return 77;
        std::string error;
        if (!WriteFileAtomically(shared, "new contents", 12, error)) {
            std::fprintf(stderr, "error \"%s\"\n", error.c_str());
            return 1;
        }
        // The user's own file there is replaced as anywhere else.
        if (!WriteFileAtomically(sticky + "/own.fxp", "a", 1, error) ||
            !WriteFileAtomically(sticky + "/own.fxp", "b", 1, error) || ReadAll(sticky + "/own.fxp") != "b")
            return 2;
        return TempFilesIn(sticky).empty() && CopiesIn(settings).empty() ? 0 : 3;
    });
    if (child == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(child, 0) << "1: the save failed, 2: the user's own file, 3: a temp file or copy was left";
    EXPECT_EQ(ReadAll(shared), "new contents");
    struct stat after {};
    ASSERT_EQ(::stat(shared.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
}

namespace {

// The writes of in-place saves as FailInPlaceWrites and MeddleWithInPlaceWrites set them: ::pwrite
// until `failAfter` bytes have been written, then failing with `error` (with `once` only the first
// write that fails, so that what follows it succeeds); and once `meddleAfter` bytes have been
// written, another writer, which takes no lock, writes `meddling` into `meddled` at `meddleAt`.
struct InPlaceWrites {
    long long failAfter = -1;  // negative: no failure
    int error = 0;
    bool once = false;
    long long meddleAfter = -1;  // negative: nobody meddles
    std::string meddled{};
    off_t meddleAt = 0;
    std::string meddling{};
    long long written = 0;
} inPlaceWrites;

ssize_t TestsInPlaceWrite(int fd, const void* data, size_t size, off_t offset)
{
    InPlaceWrites& w = inPlaceWrites;
    size_t room = size;
    if (w.failAfter >= 0) {
        if (w.failAfter <= w.written) {
            if (w.once)
                w.failAfter = -1;
            errno = w.error;
            return -1;
        }
        room = std::min<size_t>(size, static_cast<size_t>(w.failAfter - w.written));
    }
    const ssize_t n = ::pwrite(fd, data, room, offset);
    if (n > 0)
        w.written += n;
    if (w.meddleAfter >= 0 && w.written >= w.meddleAfter) {
        w.meddleAfter = -1;
        const int other = ::open(w.meddled.c_str(), O_WRONLY | O_CLOEXEC);
        if (other >= 0) {
            if (::pwrite(other, w.meddling.data(), w.meddling.size(), w.meddleAt) < 0)
                std::perror("meddling");
            ::close(other);
        }
    }
    return n;
}

// From this call on, the writes of in-place saves fail with `error` once `afterBytes` bytes have
// been written (see InPlaceWrites); a negative afterBytes puts ::pwrite back. For a forked child.
void FailInPlaceWrites(long long afterBytes, int error, bool once)
{
    inPlaceWrites = InPlaceWrites{afterBytes, error, once};
    SetInPlaceWriteForTesting(afterBytes < 0 ? nullptr : &TestsInPlaceWrite);
}

// From this call on, once in-place saves have written `afterBytes` bytes, another writer writes
// `bytes` into `path` at `at`; a failure FailInPlaceWrites set stays. For a forked child.
void MeddleWithInPlaceWrites(long long afterBytes, const std::string& path, off_t at, const std::string& bytes)
{
    InPlaceWrites& w = inPlaceWrites;
    w.meddleAfter = afterBytes;
    w.meddled = path;
    w.meddleAt = at;
    w.meddling = bytes;
    SetInPlaceWriteForTesting(&TestsInPlaceWrite);
}

} // namespace

// A write of an in-place save that fails part-way: the old contents are put back from the copy,
// and where that fails too, the message names the copy, which holds them. Either way the file is
// wholly old or wholly new, or the copy is named.
TEST_F(OsFiles, AnInPlaceSaveThatFailsPartWayKeepsTheOldContents)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    std::string old(3000, 'o'), text(5000, 'n');
    old.replace(0, 10, "old header");
    text.replace(0, 10, "new header");
    const struct {
        const char* name;
        long long failAfter;  // bytes written before the failure
        bool once;            // only the first failing write fails: the old contents can be put back
        bool saved;
        bool restored;  // the failure left the file as it was
    } cases[] = {
        {"at the first byte", 0, true, false, true},
        {"part-way", 1000, true, false, true},
        {"past the old length", 4000, true, false, true},
        {"part-way, and putting the old contents back", 1000, false, false, false},
        {"at the first byte, and putting the old contents back", 0, false, false, false},
        {"past the new contents", 5000, false, true, false},
    };
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string path = dir + "/preset.fxp";
    // nobody's old preset, and no copy kept yet.
    const auto freshOldFile = [&] {
        ::unlink(path.c_str());
        std::filesystem::remove_all(settings + "/Backups");
        return WriteText(path, old) && ::chown(path.c_str(), 65534, 65534) == 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(freshOldFile());
        const int child = InChild([&] {
            if (!BecomeNobody(settings))
                return 77;
            FailInPlaceWrites(c.failAfter, EIO, c.once);
            std::string error;
            const bool saved = WriteFileAtomically(path, text.data(), text.size(), error);
            FailInPlaceWrites(-1, 0, false);
            const std::string now = ReadAll(path);
            const std::string copy = settings + "/Backups/preset.fxp";
            const std::string reason = std::string("cannot write: ") + std::strerror(EIO);
            int failures = 0;
            const auto check = [&](bool right, const char* what) {
                if (!right)
                    std::fprintf(stderr, "%s: saved %d, error \"%s\", file starts \"%.10s\" (%zu bytes)\n", what, saved,
                                 error.c_str(), now.c_str(), now.size());
                failures += right ? 0 : 1;
            };
            check(saved == c.saved, "saved");
            check(now == old || now == text || error.find(copy) != std::string::npos, "old, new, or the copy named");
            if (c.saved) {
                check(now == text && error.empty(), "wholly new");
            } else if (c.restored) {
                check(now == old && error == reason, "wholly old");
            } else {
                check(error == reason + " (written in place: the file may be damaged; its old contents are kept in " +
                                   copy + ")",
                      "the copy named");
                check(ReadAll(copy) == old, "the copy holds the old contents");
            }
            const bool copyKept = QueryPath(copy) != PathKind::Missing;
            check(copyKept == (!c.saved && !c.restored), "a copy only when it is named");
            return failures;
        });
        if (child == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(child, 0) << "failed checks, on stderr";
    }

    // A copy kept from an earlier failure is never replaced by a later one: the later gets a
    // name of its own.
    ASSERT_TRUE(freshOldFile());
    const int child = InChild([&] {
        if (!BecomeNobody(settings))
            return 77;
        std::string first, second;
        FailInPlaceWrites(1000, EIO, false);
        const bool saved = WriteFileAtomically(path, text.data(), text.size(), first);
        FailInPlaceWrites(2, EIO, false);
        const bool savedAgain = WriteFileAtomically(path, "again", 5, second);
        FailInPlaceWrites(-1, 0, false);
        const std::string copy2 = settings + "/Backups/preset (2).fxp";
        const bool right = !saved && !savedAgain && ReadAll(settings + "/Backups/preset.fxp") == old &&
                           second.find(copy2) != std::string::npos && QueryPath(copy2) == PathKind::File;
        if (!right)
            std::fprintf(stderr, "first \"%s\", second \"%s\"\n", first.c_str(), second.c_str());
        return right ? 0 : 1;
    });
    EXPECT_EQ(child, 0) << "the second failure's copy";
}

namespace {

// Writes a file of zeros until the disk is full.
void FillUp(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<char> chunk(4096, 0x55);
    while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// A save in place onto a full disk (a 1 MiB tmpfs of its own) of a sparse preset, as its owner in a
// folder of root: the copy of the old contents, or the room for the new, is refused before anything
// is overwritten, so the preset stays wholly old; with room made, the save goes through.
TEST_F(OsFiles, AnInPlaceSaveOntoAFullDiskLeavesTheFileWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string disk = dir + "/disk";
    ASSERT_TRUE(MakeFolder(disk));
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string full = std::string(": ") + std::strerror(ENOSPC);
    const struct {
        const char* name;
        size_t size;           // of the new contents
        bool copyOnTheDisk;    // the user's settings are on the full disk too
        bool filled;
        std::string error;     // "" for a save that goes through; the disk's own path follows "@"
    } cases[] = {
        {"smaller than the old file, larger than the room", 300 << 10, false, true, "cannot write" + full},
        {"larger than the old file", 900 << 10, false, true, "cannot write" + full},
        {"the copy on the full disk", 300 << 10, true, true,
         "cannot keep a copy of the old file in @/settings/Backups" + full},
        {"room made", 300 << 10, false, false, ""},
    };
    const int child = InChild([&] {
        // A disk of this process alone: the mount goes with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qxfull", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            return 77;
        int failures = 0;
        for (const auto& c : cases) {
            std::filesystem::remove_all(Fs(disk + "/settings"));
            std::filesystem::remove_all(Fs(settings + "/Backups"));
            // A 700 KiB preset, all hole but its first 4 KiB.
            std::string old(4096, 'o');
            old.replace(0, 10, "old header");
            const std::string preset = disk + "/sparse.fxp";
            ::unlink(preset.c_str());
            if (!WriteText(preset, old) || ::truncate(preset.c_str(), 700 << 10) != 0 ||
                ::chown(preset.c_str(), 65534, 65534) != 0)
                return 90;
            old.resize(700 << 10, '\0');
            const std::string userSettings = c.copyOnTheDisk ? NobodysFolder(disk + "/settings") : settings;
            ::unlink((disk + "/filler").c_str());
            if (c.filled)
                FillUp(disk + "/filler");
            std::string text(c.size, 'n');
            text.replace(0, 10, "new header");
            std::string expected = c.error;
            if (const size_t at = expected.find('@'); at != std::string::npos)
                expected.replace(at, 1, disk);
            const int saver = InChild([&] {
                if (!BecomeNobody(userSettings))
                    return 77;
                std::string error;
                const bool saved = WriteFileAtomically(preset, text.data(), text.size(), error);
                std::vector<uint8_t> bytes;
                const std::string now = ReadFileBytes(preset, bytes, 1 << 21) ? std::string(bytes.begin(), bytes.end())
                                                                              : "<unreadable>";
                const bool right = saved == expected.empty() && error == expected && now == (saved ? text : old) &&
                                   CopiesIn(userSettings).empty();
                if (!right)
                    std::fprintf(stderr, "%s: saved %d, error \"%s\", file starts \"%.10s\" (%zu bytes)\n", c.name,
                                 saved, error.c_str(), now.c_str(), now.size());
                return right ? 0 : 1;
            });
            if (saver == 77)
                return 77;
            failures += saver == 0 ? 0 : 1;
        }
        ::umount(disk.c_str());
        return failures;
    });
    if (child == 77)
        GTEST_SKIP() << "cannot mount a disk or become another user here";
    EXPECT_EQ(child, 0) << "failed cases, on stderr";
}

// Two files saved in place at once, one per thread: both saves keep their copies in the one Backups
// folder, and neither is refused because the other ended meanwhile.
TEST_F(OsFiles, SavesInPlaceOfTwoFilesAtOnceAreNeverRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner in a folder of root need root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string paths[] = {dir + "/a.fxp", dir + "/b.fxp"};
    for (const std::string& path : paths) {
        ASSERT_TRUE(WriteText(path, "old"));
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    constexpr int kSaves = 500;
    const int child = InChild([&] {
        if (!BecomeNobody(settings))
            return 77;
        std::atomic<int> refused{0};
        const auto saveMany = [&](const std::string& path) {
            for (int i = 0; i < kSaves; ++i) {
                const std::string text = path + " " + std::to_string(i);
                std::string error;
                if (!WriteFileAtomically(path, text.data(), text.size(), error) && refused.fetch_add(1) == 0)
                    std::fprintf(stderr, "%s: error \"%s\"\n", path.c_str(), error.c_str());
            }
        };
        std::thread other(saveMany, paths[1]);
        saveMany(paths[0]);
        other.join();
        if (refused.load() > 0)
            std::fprintf(stderr, "%d of %d saves refused\n", refused.load(), 2 * kSaves);
        bool whole = true;
        for (const std::string& path : paths)
            whole = whole && ReadAll(path) == path + " " + std::to_string(kSaves - 1);
        return (refused.load() > 0 ? 1 : 0) | (whole ? 0 : 2) | (CopiesIn(settings).empty() ? 0 : 4);
    });
    if (child == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(child, 0) << "1: a save was refused, 2: a file does not hold its last save, 4: a copy was left";
}

// The Backups folder holds copies of the user's files: it is readable and writable by its owner
// alone, whatever the umask, and one made open to all is narrowed.
TEST_F(OsFiles, TheBackupsFolderIsItsOwnersAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/preset.fxp";
    ASSERT_TRUE(WriteText(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const struct {
        const char* name;
        mode_t before;  // the folder's mode before the save; 0: no folder yet
    } cases[] = {
        {"made by the save", 0},
        {"there already, open to all", 0777},
        {"there already, readable by all", 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = NobodysFolder(dir + "/" + c.name);
        ASSERT_FALSE(settings.empty());
        const std::string backups = settings + "/Backups";
        if (c.before != 0) {
            ASSERT_TRUE(NobodysFolder(backups) == backups);
            ASSERT_EQ(::chmod(backups.c_str(), c.before), 0);
        }
        const int child = InChild([&] {
            if (!BecomeNobody(settings))
                return 77;
            ::umask(0);
            std::string error;
            if (!WriteFileAtomically(path, c.name, std::strlen(c.name), error)) {
                std::fprintf(stderr, "error \"%s\"\n", error.c_str());
                return 1;
            }
            return 0;
        });
        if (child == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(child, 0) << "the save failed";
        EXPECT_EQ(ReadAll(path), c.name);
        struct stat st {};
        ASSERT_EQ(::stat(backups.c_str(), &st), 0) << "the Backups folder is gone";
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(CopiesIn(settings), std::vector<std::string>{});
    }
}

// Copies left by saves that ended before they removed theirs (a crash, a kill) take all 100 names a
// file's copies may have: a save in place still goes through, its copy taking the oldest one's
// place, and the other leftovers stay as they were.
TEST_F(OsFiles, LeftoverCopiesNeverRefuseASaveInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/Pad.fxp";
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string backups = NobodysFolder(settings + "/Backups");
    ASSERT_FALSE(backups.empty());
    const auto leftover = [](int n) { return n == 1 ? std::string("Pad.fxp") : "Pad (" + std::to_string(n) + ").fxp"; };
    constexpr int kOldest = 37;
    const struct {
        const char* name;
        bool saved;  // else the write fails, and so does putting the old contents back
    } cases[] = {
        {"saved", true},
        {"failed, the copy kept", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Fs(backups));
        ASSERT_EQ(NobodysFolder(backups), backups);
        ASSERT_EQ(::chmod(backups.c_str(), 0700), 0);
        std::vector<std::string> names;
        for (int n = 1; n <= 100; ++n) {
            const std::string copy = backups + "/" + leftover(n);
            ASSERT_TRUE(WriteText(copy, "leftover " + std::to_string(n)));
            ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
            const timespec times[2] = {{1600000000 + n * 60, 0}, {n == kOldest ? 1500000000 : 1600000000 + n * 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
            names.push_back(leftover(n));
        }
        std::sort(names.begin(), names.end());
        ::unlink(path.c_str());
        ASSERT_TRUE(WriteText(path, "old"));
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        const int child = InChild([&] {
            if (!BecomeNobody(settings))
                return 77;
            if (!c.saved)
                FailInPlaceWrites(0, EIO, false);
            std::string error;
            const bool saved = WriteFileAtomically(path, "new", 3, error);
            FailInPlaceWrites(-1, 0, false);
            const std::string reused = backups + "/" + leftover(kOldest);
            const bool right = c.saved ? saved && error.empty()
                                       : !saved && error.find("kept in " + reused + ")") != std::string::npos &&
                                             ReadAll(reused) == "old";
            if (!right)
                std::fprintf(stderr, "saved %d, error \"%s\"\n", saved, error.c_str());
            return right ? 0 : 1;
        });
        if (child == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(child, 0) << "the save, or the copy its failure names";
        EXPECT_EQ(ReadAll(path), c.saved ? "new" : "old");
        if (c.saved)
            names.erase(std::find(names.begin(), names.end(), leftover(kOldest)));
        EXPECT_EQ(CopiesIn(settings), names);
        for (int n = 1; n <= 100; ++n) {
            if (n != kOldest) {
                EXPECT_EQ(ReadAll(backups + "/" + leftover(n)), "leftover " + std::to_string(n)) << leftover(n);
            }
        }
    }
}

namespace {

// Where the processes forked from a test meet: in memory they share (mapped before the fork), a
// count of the arrivals; each process waits in Meet until all have come as often as itself.
class Meeting {
public:
    explicit Meeting(int processes) : processes(processes)
    {
        void* p = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        arrived = p == MAP_FAILED ? nullptr : new (p) std::atomic<int>(0);
    }
    ~Meeting()
    {
        if (arrived)
            ::munmap(arrived, sizeof(std::atomic<int>));
    }
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    bool Ready() const { return arrived != nullptr; }
    void Meet()
    {
        arrived->fetch_add(1);
        ++met;
        while (arrived->load() < met * processes)
            ::sched_yield();
    }

private:
    const int processes;
    std::atomic<int>* arrived = nullptr;
    int met = 0;  // this process's own count: after the fork, each has its own
};

} // namespace

// One file saved in place by two processes at once, round after round, each with contents of its
// own: the saves take turns, so none is refused and the file each leaves is whole, one process's
// contents, never a mix of both.
TEST_F(OsFiles, SavesInPlaceOfOneFileByTwoProcessesTakeTurns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string path = dir + "/shared.fxp";
    ASSERT_TRUE(WriteText(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Of two lengths, so that one save's cut can land after the other's write; and no byte of one
    // equals the other's at its offset.
    std::string contents[2];
    for (size_t i = 0; i < (300u << 10); ++i)
        contents[0].push_back(static_cast<char>(i % 251));
    for (size_t i = 0; i < (250u << 10); ++i)
        contents[1].push_back(static_cast<char>(255 - i % 251));
    Meeting meeting(2);
    ASSERT_TRUE(meeting.Ready());
    constexpr int kRounds = 100;
    const std::vector<int> codes = InChildren(2, [&](int me) {
        if (!BecomeNobody(settings))
            return 77;
        int refused = 0, mixed = 0;
        for (int round = 0; round < kRounds; ++round) {
            meeting.Meet();
            std::string error;
            if (!WriteFileAtomically(path, contents[me].data(), contents[me].size(), error) && refused++ == 0)
                std::fprintf(stderr, "process %d, round %d: error \"%s\"\n", me, round, error.c_str());
            meeting.Meet();
            if (me == 0) {
                const std::string now = ReadAll(path);
                if (now != contents[0] && now != contents[1] && mixed++ == 0)
                    std::fprintf(stderr, "round %d: the file is neither process's contents\n", round);
            }
            meeting.Meet();
        }
        if (refused + mixed > 0)
            std::fprintf(stderr, "process %d: %d of %d saves refused, %d rounds mixed\n", me, refused, kRounds, mixed);
        return (refused > 0 ? 1 : 0) | (mixed > 0 ? 2 : 0) | (me == 0 && !CopiesIn(settings).empty() ? 4 : 0);
    }, 120);  // a hundred rounds of 300 KB, read back and compared, take long under ThreadSanitizer
    if (codes[0] == 77 || codes[1] == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(codes, (std::vector<int>{0, 0}))
        << "1: a save was refused, 2: the file was left mixed, 4: a copy was left";
}

// A save in place waits for a lock another program holds on the file (flock), and writes once it is
// released; one held for ever refuses the save after a bounded wait, the file as it was.
TEST_F(OsFiles, ASaveInPlaceWaitsForTheFilesLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string path = dir + "/preset.fxp";
    const struct {
        const char* name;
        bool released;  // else the lock is held until the save has returned
        std::string error;
    } cases[] = {
        {"released meanwhile", true, ""},
        {"held past the wait", false, "cannot write: another save or program kept the file locked for 5 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ASSERT_TRUE(WriteText(path, "old"));
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        Meeting meeting(2);
        ASSERT_TRUE(meeting.Ready());
        const std::vector<int> codes = InChildren(2, [&](int me) {
            if (me == 0) {  // another program, which locks the file
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                    return 1;
                meeting.Meet();
                bool untouched = true;
                if (c.released) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    untouched = ReadAll(path) == "old";
                    ::flock(fd, LOCK_UN);
                }
                meeting.Meet();
                ::close(fd);
                return untouched ? 0 : 2;
            }
            if (!BecomeNobody(settings))
                return 77;
            meeting.Meet();
            std::string error;
            const bool saved = WriteFileAtomically(path, "new", 3, error);
            meeting.Meet();
            if (saved != c.error.empty() || error != c.error) {
                std::fprintf(stderr, "saved %d, error \"%s\"\n", saved, error.c_str());
                return 3;
            }
            return 0;
        });
        if (codes[1] == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "2: written while the lock was held, 3: the save's outcome";
        EXPECT_EQ(ReadAll(path), c.released ? "new" : "old");
        EXPECT_EQ(CopiesIn(settings), std::vector<std::string>{});
    }
}

// Another program, which takes no lock, writes into a file while it is saved in place: its bytes
// are never overwritten by old contents put back, nor taken for the save's; the save fails naming
// the copy of the old contents, which stays.
TEST_F(OsFiles, ASaveInPlaceLeavesAnotherWritersBytesAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    std::string old(3000, 'o'), text(5000, 'n');
    old.replace(0, 10, "old header");
    text.replace(0, 10, "new header");
    const std::string foreign = "written by another";
    constexpr off_t kForeignAt = 2000;  // old bytes until the save's write reaches them
    const std::string failed = std::string("cannot write: ") + std::strerror(EIO);
    const struct {
        const char* name;
        long long failAfter;    // the save's write fails once so many bytes are written; -1: never
        long long meddleAfter;  // the other program writes once so many bytes are written
        std::string error;      // "@" stands for the copy's path
    } cases[] = {
        {"during a write that fails", 1000, 1000,
         failed + " (written in place, and another program wrote into the file meanwhile, so it was not put back: "
                  "its old contents are kept in @)"},
        {"after the save's last write", -1, 5000,
         "cannot write: another program wrote into the file meanwhile (written in place: its old contents are kept in "
         "@)"},
    };
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string settings = NobodysFolder(dir + "/settings");
    ASSERT_FALSE(settings.empty());
    const std::string path = dir + "/preset.fxp";
    const std::string copy = settings + "/Backups/preset.fxp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::unlink(copy.c_str());
        ASSERT_TRUE(WriteText(path, old));
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        std::string expected = c.error;
        expected.replace(expected.find('@'), 1, copy);
        const int child = InChild([&] {
            if (!BecomeNobody(settings))
                return 77;
            FailInPlaceWrites(c.failAfter, EIO, true);
            MeddleWithInPlaceWrites(c.meddleAfter, path, kForeignAt, foreign);
            std::string error;
            const bool saved = WriteFileAtomically(path, text.data(), text.size(), error);
            FailInPlaceWrites(-1, 0, false);
            if (saved || error != expected) {
                std::fprintf(stderr, "saved %d, error \"%s\"\n", saved, error.c_str());
                return 1;
            }
            return 0;
        });
        if (child == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(child, 0) << "the save's outcome";
        const std::string now = ReadAll(path);
        EXPECT_EQ(now.substr(kForeignAt, foreign.size()), foreign) << "the other program's bytes were overwritten";
        EXPECT_TRUE(ReadAll(copy) == old) << "the copy is gone or does not hold the old contents";
    }
}
#endif
