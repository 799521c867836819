// The file dialogs of Linux with a display: the desktop's chooser run as a child process, here a
// stand-in script named zenity or kdialog, put first on PATH, that records the arguments it got and
// answers as the test tells it through the environment; the GUI kit's dialog where no chooser is
// installed; no dialog without a display.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_dialog.h"
#include "tests/support/test_support.h"

using namespace qx::os;
using qx::test::ScopedEnv;

namespace {

// Writes its own name and then each argument on a line of the file $QX_CHOOSER_ARGS, whether
// the test's marked descriptor and its stdin reached it, and its blocked and ignored signals (as
// /proc shows them) to $QX_CHOOSER_ARGS.signals; then answers $QX_CHOOSER_ANSWER on stdout
// and exits with $QX_CHOOSER_STATUS ("killed": ends itself with SIGKILL). With $QX_CHOOSER_LINGER
// set it first leaves a sleeper of that many seconds behind on its stdout, as a chooser's helper
// daemon may, and writes the sleeper's pid to $QX_CHOOSER_ARGS.sleeper. Only the shell's own
// commands: PATH holds nothing else.
constexpr const char* kStandIn = R"(#!/bin/sh
{
  printf '%s\n' "${0##*/}"
  printf '%s\n' "$@"
} > "$QX_CHOOSER_ARGS"
{
  if [ -e "/proc/$$/fd/$QX_CHOOSER_MARKED_FD" ]; then echo "marked fd open"; else echo "marked fd closed"; fi
  if [ /proc/$$/fd/0 -ef /dev/null ]; then echo "stdin null"; else echo "stdin other"; fi
} > "$QX_CHOOSER_ARGS.fds"
while read -r key value; do
  case "$key" in SigBlk:|SigIgn:) printf '%s %s\n' "$key" "$value";; esac
done < /proc/$$/status > "$QX_CHOOSER_ARGS.signals"
if [ "$QX_CHOOSER_STATUS" = killed ]; then kill -9 $$; fi
if [ -n "$QX_CHOOSER_LINGER" ]; then
  /bin/sleep "$QX_CHOOSER_LINGER" &
  echo $! > "$QX_CHOOSER_ARGS.sleeper"
fi
if [ -n "$QX_CHOOSER_ANSWER" ]; then printf '%s\n' "$QX_CHOOSER_ANSWER"; fi
exit "${QX_CHOOSER_STATUS:-0}"
)";

// Each run appended to $QX_CHOOSER_ARGS: its name and arguments, a line each, and a line "-".
// Tied to a window (--attach), it prints $QX_ATTACHED_ANSWER and exits with $QX_ATTACHED_STATUS,
// with 255 saying on stderr what zenity 3.90 says when it refuses an option; else it answers as
// above.
constexpr const char* kAttachStandIn = R"(#!/bin/sh
{
  printf '%s\n' "${0##*/}"
  printf '%s\n' "$@"
  printf -- '-\n'
} >> "$QX_CHOOSER_ARGS"
for a in "$@"; do
  case "$a" in
    --attach*)
      if [ -n "$QX_ATTACHED_ANSWER" ]; then printf '%s\n' "$QX_ATTACHED_ANSWER"; fi
      if [ "$QX_ATTACHED_STATUS" = 255 ]; then
        echo "This option is not available. Please see --help for all possible usages." >&2
      fi
      exit "$QX_ATTACHED_STATUS";;
  esac
done
if [ -n "$QX_CHOOSER_ANSWER" ]; then printf '%s\n' "$QX_CHOOSER_ANSWER"; fi
exit "${QX_CHOOSER_STATUS:-0}"
)";

// Stays open until it is told to end: writes "<its pid> <its sleeper's pid>" to
// $QX_CHOOSER_ARGS.started once it waits, then, at a TERM, "TERM" to $QX_CHOOSER_ARGS.ended and
// ends; after half a minute untold it writes "not told" there instead.
constexpr const char* kWaitingStandIn = R"(#!/bin/sh
trap 'echo TERM > "$QX_CHOOSER_ARGS.ended"; kill $sleeper; exit 0' TERM
/bin/sleep 30 &
sleeper=$!
echo "$$ $sleeper" > "$QX_CHOOSER_ARGS.started"
wait $sleeper
echo "not told" > "$QX_CHOOSER_ARGS.ended"
)";

// The kit's owner look-up as the tests give it: every owner is held by window 4242.
unsigned long OwnerStandIn(void*) { return 4242; }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What the kit's dialog answers in the tests, and the requests it saw.
std::optional<std::string> gKitAnswer;
std::vector<DialogRequest> gKitRequests;

std::optional<std::string> KitStandIn(const DialogRequest& request)
{
    gKitRequests.push_back(request);
    return gKitAnswer;
}

class FileChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qx::test::MakeTempDir("file_chooser");
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        // A folder whose name a shell would take apart: blanks, quotes, a variable, non-ASCII.
        folder = dir + "/Sounds of 'Ümlaut' \"$HOME\" – ½";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        env.push_back(std::make_unique<ScopedEnv>("PATH", bin));
        env.push_back(std::make_unique<ScopedEnv>("DISPLAY", ":77"));
        env.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", ""));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
        env.push_back(std::make_unique<ScopedEnv>("KDE_FULL_SESSION", ""));
        env.push_back(std::make_unique<ScopedEnv>("QX_CHOOSER_ARGS", dir + "/args.txt"));
        env.push_back(std::make_unique<ScopedEnv>("QX_CHOOSER_ANSWER", ""));
        env.push_back(std::make_unique<ScopedEnv>("QX_CHOOSER_STATUS", "0"));
        env.push_back(std::make_unique<ScopedEnv>("QX_CHOOSER_MARKED_FD", "999"));
        env.push_back(std::make_unique<ScopedEnv>("QX_CHOOSER_LINGER", ""));
        env.push_back(std::make_unique<ScopedEnv>("QX_ATTACHED_ANSWER", ""));
        env.push_back(std::make_unique<ScopedEnv>("QX_ATTACHED_STATUS", "1"));
        SetHeadlessDialogsForTesting(false);
        TakeDialogRequests();
        SetKitFileDialog(nullptr);
        gKitAnswer.reset();
        gKitRequests.clear();
    }
    void TearDown() override
    {
        SetHeadlessDialogsForTesting(true);
        SetKitFileDialog(nullptr);
        env.clear();
    }

    void Install(const std::string& name, const char* script = kStandIn)
    {
        const std::string path = bin + "/" + name;
        std::ofstream(path) << script;
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    // No chooser on PATH.
    void RemoveChoosers()
    {
        unlink((bin + "/zenity").c_str());
        unlink((bin + "/kdialog").c_str());
    }
    // Runs the dialog: `path` chosen or nothing, and `reason` on stderr (nothing when empty).
    void ExpectRun(const DialogRequest& request, bool chosen, const std::string& path, const std::string& reason)
    {
        std::string answer = "untouched";
        ::testing::internal::CaptureStderr();
        const bool ok = RunFileDialog(request, answer);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, chosen);
        EXPECT_EQ(answer, chosen ? path : "untouched");
        if (reason.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(reason), std::string::npos) << err;
    }
    void Answer(const std::string& path, const std::string& status = "0")
    {
        qx::test::SetEnv("QX_CHOOSER_ANSWER", path);
        qx::test::SetEnv("QX_CHOOSER_STATUS", status);
    }
    // The chooser's name and arguments as it received them; empty when it did not run.
    std::vector<std::string> Received()
    {
        std::vector<std::string> lines = Lines(ReadText(dir + "/args.txt"));
        unlink((dir + "/args.txt").c_str());
        return lines;
    }
    DialogRequest Request(DialogMode mode) const
    {
        DialogRequest r;
        r.mode = mode;
        r.title = "Export 'Sound' Program – Ü";
        r.filterText = "VSTi Standard FXP format";
        r.extensions = {"*.fxp"};
        r.defaultExtension = "*.fxp";
        r.initialFolder = folder;
        return r;
    }

    std::string dir, bin, folder;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(FileChooser, EachChooserGetsTheTitleFolderAndFilterAsArgumentsOfTheirOwn)
{
    const std::string title = "--title=Export 'Sound' Program – Ü";
    struct Case {
        const char* chooser;
        DialogMode mode;
        std::vector<std::string> extensions;
        const char* description;
        std::vector<std::string> expected;  // after the chooser's name
    };
    const std::vector<Case> cases = {
        {"zenity", DialogMode::Open, {"*.fxp"}, "VSTi Standard FXP format",
         {"--file-selection", title, "--filename=" + folder + "/", "--file-filter=VSTi Standard FXP format | *.fxp"}},
        {"zenity", DialogMode::Save, {"*.fxp", "fxb"}, "Presets",
         {"--file-selection", title, "--save", "--filename=" + folder + "/", "--file-filter=Presets | *.fxp *.fxb"}},
        {"zenity", DialogMode::Folder, {"*.*"}, "Any File", {"--file-selection", title, "--directory", "--filename=" + folder + "/"}},
        // "*.*" is every file, which is "*" on Linux; a '|' would end the description early.
        {"zenity", DialogMode::Open, {"*.*"}, "Any | File", {"--file-selection", title, "--filename=" + folder + "/", "--file-filter=Any   File | *"}},
        {"kdialog", DialogMode::Open, {"*.fxp"}, "VSTi Standard FXP format",
         {"--title", title.substr(8), "--getopenfilename", folder, "*.fxp|VSTi Standard FXP format"}},
        {"kdialog", DialogMode::Save, {"*.tun"}, "TUN format",
         {"--title", title.substr(8), "--getsavefilename", folder, "*.tun|TUN format"}},
        {"kdialog", DialogMode::Folder, {"*.*"}, "Any File", {"--title", title.substr(8), "--getexistingdirectory", folder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chooser) + " mode " + std::to_string(static_cast<int>(c.mode)));
        RemoveChoosers();
        Install(c.chooser);
        DialogRequest request = Request(c.mode);
        request.extensions = c.extensions;
        request.filterText = c.description;
        Answer(folder + "/x.fxp");
        std::string chosen;
        EXPECT_TRUE(RunFileDialog(request, chosen));
        std::vector<std::string> expected = {c.chooser};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(Received(), expected);
    }
    // Each request is still recorded as the headless runs record it.
    EXPECT_EQ(TakeDialogRequests().size(), cases.size());
}

TEST_F(FileChooser, AStartFolderKeptWithBackslashesOpensAsTheFolderItNames)
{
    // The last folder comes back from the settings store in the stored paths' form.
    std::string stored = folder;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    for (const char* chooser : {"zenity", "kdialog"}) {
        SCOPED_TRACE(chooser);
        RemoveChoosers();
        Install(chooser);
        DialogRequest request = Request(DialogMode::Open);
        request.initialFolder = stored;
        Answer(folder + "/a.fxp");
        std::string chosen;
        EXPECT_TRUE(RunFileDialog(request, chosen));
        const std::vector<std::string> received = Received();
        const std::string expected = std::string(chooser) == "zenity" ? "--filename=" + folder + "/" : folder;
        EXPECT_EQ(std::count(received.begin(), received.end(), expected), 1) << ::testing::PrintToString(received);
    }
    // The kit's dialog is handed the same folder.
    unlink((bin + "/kdialog").c_str());
    SetKitFileDialog(&KitStandIn);
    gKitAnswer = folder + "/a.fxp";
    DialogRequest request = Request(DialogMode::Open);
    request.initialFolder = stored;
    std::string chosen;
    EXPECT_TRUE(RunFileDialog(request, chosen));
    ASSERT_EQ(gKitRequests.size(), 1u);
    EXPECT_EQ(gKitRequests[0].initialFolder, folder);
}

TEST_F(FileChooser, AnExitStatusOfNoughtChoosesOneCancelsAndAnyOtherEndCancelsSayingWhy)
{
    Install("zenity");
    const std::string odd = folder + "/Warm 'n' \"Fat\" Pad – Ü½.fxp";
    struct Case {
        const char* name;
        std::string answer;
        std::string status;
        bool chosen;
        std::string reason;  // on stderr; empty: nothing said
    };
    const std::vector<Case> cases = {
        {"a path with blanks, quotes and non-ASCII", odd, "0", true, ""},
        {"cancel", "", "1", false, ""},
        {"an error", odd, "2", false, "zenity ended with status 2"},
        {"killed", odd, "killed", false, "zenity was ended by signal 9"},
        {"no path", "", "0", false, "zenity answered without a path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.answer, c.status);
        std::string chosen = "untouched";
        ::testing::internal::CaptureStderr();
        const bool ok = RunFileDialog(Request(DialogMode::Open), chosen);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.chosen);
        EXPECT_EQ(chosen, c.chosen ? c.answer : "untouched");
        if (c.reason.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_EQ(err.find("\n"), err.size() - 1) << "one line: " << err;
        }
        EXPECT_FALSE(Received().empty()) << "the chooser ran";
    }
}

TEST_F(FileChooser, AHostThatLetsItsChildrenGoUnreapedStillGetsTheChoiceAndTheCancel)
{
    // With SIGCHLD ignored the system reaps the chooser itself and its status is gone: the
    // answer on stdout tells a choice from a cancel.
    Install("zenity");
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    std::string chosen;
    Answer(folder + "/a.fxp");
    const bool choice = RunFileDialog(Request(DialogMode::Open), chosen);
    Answer("", "1");
    std::string none = "untouched";
    const bool cancel = RunFileDialog(Request(DialogMode::Open), none);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_TRUE(choice);
    EXPECT_EQ(chosen, folder + "/a.fxp");
    EXPECT_FALSE(cancel);
    EXPECT_EQ(none, "untouched");
}

TEST_F(FileChooser, AChooserThatEndsIsAnsweredAtOnceThoughAChildOfItStillHoldsItsOutput)
{
    // The sleeper keeps the pipe open for half a minute after the chooser has ended; the host's
    // thread must not wait for it. A run that waits for it fails the time check rather than hang.
    Install("zenity");
    qx::test::SetEnv("QX_CHOOSER_LINGER", "30");
    struct Case {
        const char* name;
        std::string status;
        bool ignoreChildren;  // SIGCHLD ignored: the chooser's status is gone when it ends
        bool chosen;
    };
    const std::vector<Case> cases = {
        {"a choice", "0", false, true},
        {"a cancel", "1", false, false},
        {"a choice in a host that ignores SIGCHLD", "0", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.status == "0" ? folder + "/a.fxp" : "", c.status);
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (c.ignoreChildren) {
            ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
        }
        std::string chosen = "untouched";
        const auto start = std::chrono::steady_clock::now();
        const bool ok = RunFileDialog(Request(DialogMode::Open), chosen);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (c.ignoreChildren) {
            sigaction(SIGCHLD, &before, nullptr);
        }
        const std::string sleeper = ReadText(dir + "/args.txt.sleeper");
        unlink((dir + "/args.txt.sleeper").c_str());
        ASSERT_FALSE(sleeper.empty()) << "the chooser left its sleeper behind";
        kill(static_cast<pid_t>(std::stol(sleeper)), SIGKILL);
        EXPECT_LT(elapsed, std::chrono::seconds(5));
        EXPECT_EQ(ok, c.chosen);
        EXPECT_EQ(chosen, c.chosen ? folder + "/a.fxp" : "untouched");
    }
}

TEST_F(FileChooser, AChooserThatCannotStartCancelsSayingWhy)
{
    Install("zenity", "#!/no/such/interpreter\n");
    Answer("/tmp/a.fxp");
    std::string chosen;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(RunFileDialog(Request(DialogMode::Open), chosen));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot start " + bin + "/zenity"), std::string::npos) << err;
}

TEST_F(FileChooser, TheChooserGetsNoDescriptorOfTheHostAndReadsNothing)
{
    Install("zenity");
    // A descriptor the host opened without close-on-exec, as plenty of hosts do.
    const int marked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(marked, 0);
    qx::test::SetEnv("QX_CHOOSER_MARKED_FD", std::to_string(marked));
    Answer(folder + "/a.fxp");
    std::string chosen;
    EXPECT_TRUE(RunFileDialog(Request(DialogMode::Open), chosen));
    close(marked);
    EXPECT_EQ(Lines(ReadText(dir + "/args.txt.fds")), (std::vector<std::string>{"marked fd closed", "stdin null"}));
}

// What the host does with its signals stays with the host: one it ignores (SIGPIPE, as most hosts
// do) or blocks on the calling thread is at its default and unblocked in the chooser, which would
// otherwise never hear of a broken pipe or never end at a TERM.
TEST_F(FileChooser, TheChooserStartsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    Install("zenity");
    Answer(folder + "/a.fxp");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const std::vector<int> ignored = {SIGPIPE, SIGHUP, SIGUSR1};
    std::vector<struct sigaction> before(ignored.size());
    for (size_t k = 0; k < ignored.size(); ++k)
        ASSERT_EQ(sigaction(ignored[k], &ignore, &before[k]), 0);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : {SIGTERM, SIGINT, SIGUSR2, SIGALRM})
        sigaddset(&blocked, s);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    std::string chosen;
    const bool ok = RunFileDialog(Request(DialogMode::Open), chosen);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    for (size_t k = 0; k < ignored.size(); ++k)
        sigaction(ignored[k], &before[k], nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Lines(ReadText(dir + "/args.txt.signals")),
              (std::vector<std::string>{"SigBlk: 0000000000000000", "SigIgn: 0000000000000000"}));
}

// Answers $QX_CHOOSER_ANSWER at once, and nothing more: a start costs little but the start.
constexpr const char* kQuickStandIn = "#!/bin/sh\nprintf '%s\\n' \"$QX_CHOOSER_ANSWER\"\n";

// Another thread of the host that sets and removes a variable while file windows open (some
// plug-ins do as they load) leaves the chooser's start alone: the chooser is handed a list of the
// environment of its own. Handed the host's list, which the other thread changes while the kernel
// reads it at the chooser's exec, a quarter of the starts or so failed ("Bad address"). The copy is
// read from the host's list too, as getenv reads it, which leaves the host's own race: one start in
// some thousands.
TEST_F(FileChooser, AChooserStartsWhileAnotherThreadChangesTheEnvironment)
{
    Install("zenity", kQuickStandIn);
    const std::string path = folder + "/a.fxp";
    Answer(path);
    constexpr int kStarts = 300;
    constexpr int kFailuresAllowed = 5;
    // The host's list, in a list of the test's own with one variable more at its end, which the
    // other thread takes away and gives back over and over, as unsetenv and setenv do in place. The
    // list is never moved or freed, as setenv's may be, under the host's own getenv.
    std::vector<char*> list;
    for (char** entry = environ; *entry != nullptr; ++entry)
        list.push_back(*entry);
    std::string added = "QX_CHOOSER_CHANGED=1";
    const size_t end = list.size();
    list.push_back(added.data());
    list.push_back(nullptr);
    struct HostList {
        char** const list = environ;
        ~HostList() { environ = list; }
    } hostList;
    environ = list.data();
    std::jthread changer([&](std::stop_token stop) {
        const std::atomic_ref<char*> last(list[end]);
        while (!stop.stop_requested()) {
            last.store(nullptr);
            last.store(added.data());
        }
    });
    int failed = 0;
    std::string reasons;
    for (int start = 0; start < kStarts; ++start) {
        std::string chosen;
        ::testing::internal::CaptureStderr();
        const bool ok = RunFileDialog(Request(DialogMode::Open), chosen);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!ok || chosen != path) {
            ++failed;
            if (reasons.size() < 1000)
                reasons += err.empty() ? "answered \"" + chosen + "\"\n" : err;
        }
    }
    changer.request_stop();
    changer.join();
    EXPECT_LE(failed, kFailuresAllowed) << "of " << kStarts << " starts:\n" << reasons;
}

// Until its exec the chooser's child runs its own code and the kernel's only: none of the dynamic
// linker's, which would otherwise run in it at a process's first start to bind the C library's
// system call (the program, like the plug-in, is linked with lazy binding), with the host's memory
// shared. Seen in a fresh process of this very program, which opens one window with the dynamic
// linker reporting its bindings: every one is made by that process, none by another.
TEST_F(FileChooser, TheChoosersChildBindsNothingBeforeItsExec)
{
    if (std::getenv("QX_CHOOSER_FRESH_HOST") != nullptr) {
        // The fresh process: one window, its first.
        Install("zenity", kQuickStandIn);
        Answer(folder + "/a.fxp");
        std::string chosen;
        EXPECT_TRUE(RunFileDialog(Request(DialogMode::Open), chosen));
        EXPECT_EQ(chosen, folder + "/a.fxp");
        return;
    }
    const std::string report = dir + "/bindings";
    const std::string output = dir + "/fresh-host.txt";
    // Everything the child needs is made before the fork: the host may run other threads.
    std::vector<std::string> settings = {"QX_CHOOSER_FRESH_HOST=1", "LD_DEBUG=bindings", "LD_DEBUG_OUTPUT=" + report};
    for (char** entry = environ; *entry != nullptr; ++entry)
        settings.emplace_back(*entry);
    std::vector<char*> env;
    for (std::string& setting : settings)
        env.push_back(setting.data());
    env.push_back(nullptr);
    std::string filter = "--gtest_filter=FileChooser.TheChoosersChildBindsNothingBeforeItsExec";
    std::string self = "qx_os_tests";
    char* const argv[] = {self.data(), filter.data(), nullptr};
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const pid_t host = fork();
    if (host == 0) {
        if (dup2(fd, STDOUT_FILENO) >= 0 && dup2(fd, STDERR_FILENO) >= 0)
            execve("/proc/self/exe", argv, env.data());
        _exit(126);
    }
    close(fd);
    ASSERT_GE(host, 0);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    // Its test passed: the chooser ran and answered.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(output);
    // The dynamic linker writes a process's report to <report>.<its pid>, each line led by the pid
    // of the process that made it; the child shares the host's report until its exec.
    const std::vector<std::string> lines = Lines(ReadText(report + "." + std::to_string(host)));
    ASSERT_FALSE(lines.empty()) << "no report of the host's bindings";
    std::vector<std::string> others;
    for (const std::string& line : lines)
        if (std::strtol(line.c_str(), nullptr, 10) != host)
            others.push_back(line);
    EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
}

// The text of a file once it has some, within `limit`; empty when it got none.
std::string AwaitText(const std::string& path, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string text = ReadText(path);
        if (!text.empty() || std::chrono::steady_clock::now() >= end)
            return text;
        usleep(10'000);
    }
}

// A chooser still open when the host ends (quit, killed, crashed) is told to end rather than stay
// on screen for nobody. The host is a forked child that opens a window and is killed while the
// chooser waits.
TEST_F(FileChooser, AChooserStillOpenWhenTheHostEndsIsToldToEnd)
{
    Install("zenity", kWaitingStandIn);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        std::string chosen;
        RunFileDialog(Request(DialogMode::Open), chosen);
        _exit(0);
    }
    const std::string started = AwaitText(dir + "/args.txt.started", std::chrono::seconds(20));
    kill(host, SIGKILL);
    ASSERT_EQ(waitpid(host, nullptr, 0), host);
    ASSERT_FALSE(started.empty()) << "the chooser did not start";
    const std::string ended = AwaitText(dir + "/args.txt.ended", std::chrono::seconds(20));
    // A chooser left running is ended here, with its sleeper.
    for (const std::string& pid : {started.substr(0, started.find(' ')), started.substr(started.find(' ') + 1)})
        kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    EXPECT_EQ(ended, "TERM\n");
}

// A host started with its standard descriptors closed (a daemon, a launcher's `<&- >&-`): the
// chooser's stdout is still the answer's pipe and its stdin /dev/null. Run in a forked child, which
// closes them and exits 0 when the path was chosen, 1 when not, 2 when the stdin was another.
TEST_F(FileChooser, AHostWithItsStandardDescriptorsClosedStillGetsTheChoice)
{
    Install("zenity");
    const std::string path = folder + "/a.fxp";
    Answer(path);
    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const std::vector<Case> cases = {
        {"stdin and stdout closed", {0, 1}},
        {"stdin, stdout and stderr closed", {0, 1, 2}},
        {"stdout closed", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : c.closed)
                close(fd);
            std::string chosen;
            const bool ok = RunFileDialog(Request(DialogMode::Open), chosen);
            const std::vector<std::string> fds = Lines(ReadText(dir + "/args.txt.fds"));
            _exit(!ok || chosen != path ? 1 : fds.size() != 2 || fds[1] != "stdin null" ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no path chosen, 2: the chooser's stdin was not /dev/null";
        EXPECT_FALSE(Received().empty()) << "the chooser ran";
    }
}

TEST_F(FileChooser, KdialogInAKdeSessionElseZenityElseKdialog)
{
    struct Case {
        std::vector<const char*> installed;
        const char* desktop;
        const char* kdeFullSession;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"zenity", "kdialog"}, "GNOME", "", "zenity"},
        {{"zenity", "kdialog"}, "KDE", "", "kdialog"},
        {{"zenity", "kdialog"}, "ubuntu:KDE", "", "kdialog"},
        {{"zenity", "kdialog"}, "", "true", "kdialog"},
        {{"kdialog"}, "GNOME", "", "kdialog"},
        {{"zenity"}, "KDE", "", "zenity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " / " + c.kdeFullSession);
        RemoveChoosers();
        for (const char* name : c.installed)
            Install(name);
        qx::test::SetEnv("XDG_CURRENT_DESKTOP", c.desktop);
        qx::test::SetEnv("KDE_FULL_SESSION", c.kdeFullSession);
        Answer(folder + "/a.fxp");
        std::string chosen;
        EXPECT_TRUE(RunFileDialog(Request(DialogMode::Open), chosen));
        const std::vector<std::string> received = Received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received[0], c.expected);
    }
}

TEST_F(FileChooser, ASavedNameWithoutAnExtensionTakesTheDefaultOneFromTheChooserAndTheKit)
{
    struct Case {
        DialogMode mode;
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {DialogMode::Save, folder + "/My Pad", folder + "/My Pad.fxp"},
        {DialogMode::Save, folder + "/My Pad.fxb", folder + "/My Pad.fxb"},
        {DialogMode::Save, dir + "/v1.2/Pad", dir + "/v1.2/Pad.fxp"},  // a dot in the folder is no extension
        {DialogMode::Open, folder + "/My Pad", folder + "/My Pad"},
    };
    for (bool kit : {false, true}) {
        unlink((bin + "/zenity").c_str());
        if (kit)
            SetKitFileDialog(&KitStandIn);
        else
            Install("zenity");
        for (const Case& c : cases) {
            SCOPED_TRACE((kit ? "kit: " : "zenity: ") + c.answer);
            Answer(c.answer);
            gKitAnswer = c.answer;
            std::string chosen;
            EXPECT_TRUE(RunFileDialog(Request(c.mode), chosen));
            EXPECT_EQ(chosen, c.expected);
        }
    }
    EXPECT_EQ(gKitRequests.size(), cases.size()) << "the kit's dialog ran only where no chooser was installed";
}

TEST_F(FileChooser, WithoutAChooserTheKitsDialogAnswersAndWithoutADisplayNothingIsShown)
{
    struct Case {
        const char* name;
        bool kitRegistered;
        std::optional<std::string> kitAnswer;
        const char* display;
        bool chosen;
        std::string reason;
    };
    const std::string path = folder + "/b.fxp";
    const std::vector<Case> cases = {
        {"the kit chooses", true, path, ":77", true, ""},
        {"the kit is cancelled", true, std::string(), ":77", false, ""},
        {"the kit cannot show a window", true, std::nullopt, ":77", false, "no dialog window could be shown"},
        {"no kit", false, std::nullopt, ":77", false, "neither zenity nor kdialog is installed"},
        {"no display", true, path, "", false, "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetKitFileDialog(c.kitRegistered ? &KitStandIn : nullptr);
        gKitAnswer = c.kitAnswer;
        gKitRequests.clear();
        qx::test::SetEnv("DISPLAY", c.display);
        ExpectRun(Request(DialogMode::Folder), c.chosen, path, c.reason);
        EXPECT_EQ(gKitRequests.size(), c.kitRegistered && std::string(c.display) != "" ? 1u : 0u);
    }
    // A chooser on PATH, but no display: it is not started.
    Install("zenity");
    qx::test::SetEnv("DISPLAY", "");
    std::string chosen;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(RunFileDialog(Request(DialogMode::Open), chosen));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Received().empty());
}

TEST_F(FileChooser, WithNoFolderRememberedEachChooserOpensInHome)
{
    const ScopedEnv home("HOME", folder);
    for (const char* chooser : {"zenity", "kdialog"}) {
        SCOPED_TRACE(chooser);
        RemoveChoosers();
        Install(chooser);
        DialogRequest request = Request(DialogMode::Save);
        request.initialFolder.clear();
        Answer(folder + "/a.fxp");
        std::string chosen;
        EXPECT_TRUE(RunFileDialog(request, chosen));
        const std::vector<std::string> received = Received();
        const std::string expected = std::string(chooser) == "zenity" ? "--filename=" + folder + "/" : folder;
        EXPECT_EQ(std::count(received.begin(), received.end(), expected), 1) << ::testing::PrintToString(received);
    }
}

// zenity 3.90 to 3.92 refuse --attach: status 255 at once, nothing chosen. Only that is run again,
// untied; a cancel, another chooser, another failure or a run that was not tied stays as it ended.
TEST_F(FileChooser, AZenityThatRefusesToBeTiedToTheHostsWindowIsRunAgainWithoutIt)
{
    SetChooserOwner(&OwnerStandIn);
    const std::string path = folder + "/a.fxp";
    struct Case {
        const char* name;
        const char* chooser;
        bool owner;
        std::string attachedAnswer, attachedStatus;  // when tied to a window
        std::vector<std::string> runs;               // the arguments that tie each run to a window
        bool chosen;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"refused", "zenity", true, "", "255", {"--attach=4242", ""}, true, "zenity refused --attach"},
        {"cancelled", "zenity", true, "", "1", {"--attach=4242"}, false, ""},
        {"failed after printing", "zenity", true, path, "255", {"--attach=4242"}, false, "zenity ended with status 255"},
        {"another failure", "zenity", true, "", "2", {"--attach=4242"}, false, "zenity ended with status 2"},
        {"not tied", "zenity", false, "", "255", {""}, true, ""},
        {"kdialog", "kdialog", true, "", "255", {"--attach 4242"}, false, "kdialog ended with status 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveChoosers();
        Install(c.chooser, kAttachStandIn);
        Answer(path);
        qx::test::SetEnv("QX_ATTACHED_ANSWER", c.attachedAnswer);
        qx::test::SetEnv("QX_ATTACHED_STATUS", c.attachedStatus);
        DialogRequest request = Request(DialogMode::Open);
        request.ownerWindow = c.owner ? reinterpret_cast<void*>(uintptr_t{77}) : nullptr;
        ExpectRun(request, c.chosen, path, c.reason);
        std::vector<std::string> runs(1);
        const std::vector<std::string> lines = Received();
        for (size_t k = 0; k < lines.size(); ++k) {
            if (lines[k] == "-") {
                if (k + 1 < lines.size())
                    runs.emplace_back();
            } else if (lines[k].rfind("--attach", 0) == 0) {
                runs.back() = lines[k] == "--attach" && k + 1 < lines.size() ? lines[k] + " " + lines[k + 1] : lines[k];
            }
        }
        EXPECT_EQ(runs, c.runs);
    }
    SetChooserOwner(nullptr);
}

TEST_F(FileChooser, HeadlessRunsKeepTheirScriptedAnswersAndNeverStartAChooser)
{
    Install("zenity");
    Answer(folder + "/from chooser.fxp");
    SetHeadlessDialogsForTesting(true);
    ScriptDialogAnswers({std::string("/scripted/a.fxp")});
    std::string chosen;
    EXPECT_TRUE(RunFileDialog(Request(DialogMode::Save), chosen));
    EXPECT_EQ(chosen, "/scripted/a.fxp");
    EXPECT_TRUE(Received().empty());
}

} // namespace

#endif
