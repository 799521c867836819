// qxhost saving a bank where the file system is unkind: the longest legal name, a read-only file,
// a file-size limit. The built tool is run as a user runs it (Linux).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/files.h"
#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"

namespace {

using namespace qx::host;
using qx::test::Quote;

constexpr uid_t kNobody = 65534;

// What a child process is made to be before it runs the tool.
struct ChildLimits {
    rlim_t maxFileBytes = RLIM_INFINITY;
    bool asNobody = false;
    std::string settings;  // the user's settings folder (where a save in place keeps its copy), if set
};

struct LimitedRun {
    int code = -1;    // the exit code; -1 when a signal ended the tool, -3 when it did not end in time
    int signal = 0;   // the signal that ended it
    std::string err;
};

// Runs qxhost with the arguments (shell-quoted) in a child that sets the limits first: its exit
// code and stderr. A minute at most, then it is killed.
LimitedRun RunLimited(const std::string& args, const ChildLimits& limits, const std::string& errFile)
{
    const std::string command =
        "exec " + Quote(qx::test::BinDir() + "/qxhost") + " " + args + " >/dev/null 2>" + Quote(errFile);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (limits.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(77);
        if (!limits.settings.empty())
            ::setenv("QX_REGISTRY_DIR", limits.settings.c_str(), 1);
        const rlimit fileSize{limits.maxFileBytes, limits.maxFileBytes};
        if (limits.maxFileBytes != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(78);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    LimitedRun r;
    if (child < 0)
        return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        r.code = -3;
    } else if (WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadWholeFile(errFile, 1 << 20, bytes, error))
        r.err.assign(bytes.begin(), bytes.end());
    return r;
}

std::vector<std::string> TempFilesIn(const std::string& folder)
{
    std::vector<std::string> temps;
    std::vector<qx::os::FolderEntry> entries;
    if (qx::os::ListFolder(folder, entries))
        for (const qx::os::FolderEntry& e : entries)
            if (e.name.size() > 6 && e.name.compare(e.name.size() - 6, 6, ".qxtmp") == 0)
                temps.push_back(e.name);
    return temps;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path, 1 << 24, bytes, error)) << error;
    return bytes;
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

} // namespace

// A bank saved under a 255-byte name (the most a folder allows) loads back.
TEST(HostSaveFiles, BankUnderTheLongestNameSavesAndLoads)
{
    const std::string dir = qx::test::MakeTempDir("host_long_name");
    const std::string fixture = Quote(qx::test::PluginFile("qx_fixture"));
    const std::string bank = dir + "/" + std::string(250, 'b') + ".bank";
    ASSERT_EQ(bank.size() - dir.size() - 1, 255u);
    const qx::test::ToolRun save = qx::test::RunQxHost(fixture + " --save-bank " + Quote(bank));
    EXPECT_EQ(save.code, kExitOk) << save.err;
    const qx::test::ToolRun load = qx::test::RunQxHost(fixture + " --load-bank " + Quote(bank));
    EXPECT_EQ(load.code, kExitOk) << load.err;
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
}

// A read-only bank is not replaced: the usual write error, exit code 5, the old bytes kept; for an
// ordinary user and for root alike (a file without any write bit).
TEST(HostSaveFiles, ReadOnlyBankIsRefused)
{
    const std::string dir = qx::test::MakeTempDir("host_read_only");
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string fixture = Quote(qx::test::PluginFile("qx_fixture"));
    const std::string bank = dir + "/keep.bank";
    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as the test's user");
        std::string error;
        ::unlink(bank.c_str());
        ASSERT_TRUE(WriteWholeFile(bank, kOld, error)) << error;
        if (asNobody) {
            ASSERT_EQ(::chown(bank.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(bank.c_str(), 0444), 0);
        ChildLimits limits;
        limits.asNobody = asNobody;
        const LimitedRun run = RunLimited(fixture + " --save-bank " + Quote(bank), limits,
                                   dir + (asNobody ? "/nobody.err" : "/err"));
        if (run.code == 77)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(run.code, kExitWrite) << run.err;
        EXPECT_EQ(run.err, "qxhost: error: bank: cannot write " + bank + ": cannot replace it: " +
                               std::strerror(EACCES) + "\n");
        EXPECT_EQ(FileBytes(bank), kOld);
        EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
    }
}

// In a folder an ordinary user may not write, the user's own bank is saved in place (no temporary
// file can go beside it) and loads back; a new bank there is refused with the system's reason.
TEST(HostSaveFiles, BankInAFolderTheUserMayNotWriteIsSavedInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another owner in a folder of root needs root to make";
    const std::string dir = qx::test::MakeTempDir("host_in_place");
    const std::string errors = qx::test::MakeTempDir("host_in_place_errors");
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(errors.c_str(), 0777), 0);
    const std::string fixture = Quote(qx::test::PluginFile("qx_fixture"));
    const std::string bank = dir + "/mine.bank";
    std::string error;
    ASSERT_TRUE(WriteWholeFile(bank, kOld, error)) << error;
    ASSERT_EQ(::chown(bank.c_str(), kNobody, kNobody), 0);
    const std::string settings = qx::test::MakeTempDir("host_in_place_settings");
    ASSERT_EQ(::chown(settings.c_str(), kNobody, kNobody), 0);
    ChildLimits limits;
    limits.asNobody = true;
    limits.settings = settings;
    const LimitedRun save = RunLimited(fixture + " --save-bank " + Quote(bank), limits, errors + "/save.err");
    if (save.code == 77)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(save.code, kExitOk) << save.err;
    EXPECT_NE(FileBytes(bank), kOld);
    const LimitedRun load = RunLimited(fixture + " --load-bank " + Quote(bank), limits, errors + "/load.err");
    EXPECT_EQ(load.code, kExitOk) << load.err;

    const std::string fresh = dir + "/new.bank";
    const LimitedRun refused = RunLimited(fixture + " --save-bank " + Quote(fresh), limits, errors + "/new.err");
    EXPECT_EQ(refused.code, kExitWrite) << refused.err;
    EXPECT_EQ(refused.err, "qxhost: error: bank: cannot write " + fresh + ": cannot create it: " +
                               std::strerror(EACCES) + "\n");
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
}

// Under a file-size limit smaller than the bank: a write error, not a death by SIGXFSZ, and no
// temporary file left.
TEST(HostSaveFiles, FileSizeLimitIsAWriteError)
{
    const std::string dir = qx::test::MakeTempDir("host_size_limit");
    const std::string bank = dir + "/keep.bin";
    std::string error;
    ASSERT_TRUE(WriteWholeFile(bank, kOld, error)) << error;
    ChildLimits limits;
    limits.maxFileBytes = 8 * 1024;  // ulimit -f 8
    const LimitedRun run = RunLimited(Quote(qx::test::PluginFile("Zarkel2")) + " --save-bank " + Quote(bank), limits,
                               dir + "/err");
    ASSERT_NE(run.code, 78) << "cannot set a file-size limit";
    EXPECT_EQ(run.signal, 0) << "qxhost died by signal " << run.signal;
    EXPECT_EQ(run.code, kExitWrite) << run.err;
    // Its one line first: a sanitizer build may add its leak checker's summary after it.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "qxhost: error: bank: cannot write " + bank + ": cannot write: " + std::strerror(EFBIG) + "\n")
        << run.err;
    EXPECT_EQ(FileBytes(bank), kOld);
    EXPECT_EQ(TempFilesIn(dir), std::vector<std::string>{});
}
#endif
