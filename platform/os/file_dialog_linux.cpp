// File dialogs on Linux: the desktop's own chooser (kdialog in a KDE session, else zenity, else
// kdialog) run as a child process without a shell; where neither is installed, the GUI kit's own
// dialog; without a display, none. Every way that ends without a path cancels, and says why on
// stderr unless the user cancelled.
#include "platform/os/file_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/os_internal.h"

extern char** environ;

namespace qx::os {

namespace {

std::atomic<int> gHeadlessDialogs{-1};  // -1: follow QX_HEADLESS; 0: show dialogs; 1: headless

// A chooser that prints more than this is not answering with a path; the rest is read and dropped
// so it never blocks on a full pipe.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// How long the chooser's output is waited for before looking whether the chooser has ended.
constexpr int kWatchMilliseconds = 50;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Report(const DialogRequest& request, const std::string& why)
{
    std::fprintf(stderr, "qx: file dialog \"%s\" cancelled: %s\n", request.title.c_str(), why.c_str());
}

bool DisplayAvailable()
{
    return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty();
}

bool KdeSession()
{
    return Environment("XDG_CURRENT_DESKTOP").find("KDE") != std::string::npos ||
           Environment("KDE_FULL_SESSION") == "true";
}

// The program's full path from PATH, or "" when no folder of it holds an executable file of that
// name. Empty entries (the current folder) are skipped: the host's current folder is nobody's
// choice of programs.
std::string FindOnPath(const std::string& name)
{
    const std::string path = Environment("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The patterns of the request as choosers take them: "*.*" means every file, "*" on Linux.
std::string JoinedPatterns(const DialogRequest& request)
{
    std::string joined;
    for (const std::string& p : detail::DialogPatterns(request)) {
        if (!joined.empty())
            joined += ' ';
        joined += p == "*.*" ? std::string("*") : p;
    }
    return joined;
}

// The filter's description without the characters the choosers' filter syntax takes as its own.
std::string FilterDescription(const DialogRequest& request)
{
    std::string text = request.filterText.empty() ? JoinedPatterns(request) : request.filterText;
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

struct Chooser {
    std::string name;  // "zenity" or "kdialog"
    std::string path;
};

// kdialog in a KDE session, else zenity, else kdialog; none when neither is on PATH.
bool FindChooser(Chooser& chooser)
{
    const char* order[2] = {"zenity", "kdialog"};
    if (KdeSession())
        std::swap(order[0], order[1]);
    for (const char* name : order) {
        chooser.path = FindOnPath(name);
        if (!chooser.path.empty()) {
            chooser.name = name;
            return true;
        }
    }
    return false;
}

// The window the chooser is tied to, as a decimal id: the host's window that holds the editor, so
// the desktop keeps the chooser over it; empty without one.
std::string AttachedWindow(const DialogRequest& r)
{
    const ChooserOwner owner = detail::RegisteredChooserOwner();
    const unsigned long window = owner && r.ownerWindow ? owner(r.ownerWindow) : 0;
    return window ? std::to_string(window) : std::string();
}

std::vector<std::string> ZenityArguments(const DialogRequest& r)
{
    std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
    if (const std::string window = AttachedWindow(r); !window.empty())
        args.push_back("--attach=" + window);
    if (r.mode == DialogMode::Save)
        args.push_back("--save");
    else if (r.mode == DialogMode::Folder)
        args.push_back("--directory");
    // A name ending in '/' opens the folder itself rather than selecting it in its parent.
    if (!r.initialFolder.empty())
        args.push_back("--filename=" + r.initialFolder + (r.initialFolder.back() == '/' ? "" : "/"));
    if (r.mode != DialogMode::Folder)
        args.push_back("--file-filter=" + FilterDescription(r) + " | " + JoinedPatterns(r));
    return args;
}

std::vector<std::string> KdialogArguments(const DialogRequest& r)
{
    std::vector<std::string> args = {"--title", r.title};
    if (const std::string window = AttachedWindow(r); !window.empty()) {
        args.push_back("--attach");
        args.push_back(window);
    }
    args.push_back(r.mode == DialogMode::Save     ? "--getsavefilename"
                   : r.mode == DialogMode::Folder ? "--getexistingdirectory"
                                                  : "--getopenfilename");
    // The start folder comes before the filter, so it is always given.
    std::string start = r.initialFolder;
    if (start.empty())
        start = Environment("HOME");
    args.push_back(start.empty() ? "/" : start);
    if (r.mode != DialogMode::Folder)
        args.push_back(JoinedPatterns(r) + "|" + FilterDescription(r));
    return args;
}

// Keeps a piece of the chooser's output while the answer is within its limit.
void Keep(std::string& out, const char* data, ssize_t n)
{
    if (n > 0 && out.size() < kMaxAnswerBytes)
        out.append(data, static_cast<size_t>(n));
}

// Reads the chooser's output until its end while watching the chooser. Once the chooser has ended,
// all it printed is in the pipe: that much is taken and the pipe left, however long a child it
// left behind (a helper daemon, a background job) keeps its stdout open. Returns waitpid's answer:
// the pid with the status; -1 when the status went elsewhere (a host that ignores SIGCHLD or reaps
// every child itself); 0 when the output ended first and the chooser is still to be waited for.
pid_t ReadAnswer(int fd, pid_t pid, std::string& out, int& status)
{
    char buffer[4096];
    for (;;) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            const pid_t result = waited == pid ? pid : -1;
            // Only what is there now: a child left behind may go on writing.
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) != 0)
                waiting = 0;
            while (waiting > 0) {
                const ssize_t n = read(fd, buffer, std::min(sizeof(buffer), static_cast<size_t>(waiting)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                Keep(out, buffer, n);
                waiting -= static_cast<int>(n);
            }
            return result;
        }
        int ready = 0;
        if (const ChooserWait wait = detail::RegisteredChooserWait()) {
            ready = wait(fd, kWatchMilliseconds) ? 1 : 0;  // the editor's window keeps its picture meanwhile
        } else {
            pollfd readable{fd, POLLIN, 0};
            ready = poll(&readable, 1, kWatchMilliseconds);
            if (ready < 0 && errno != EINTR)
                return 0;
        }
        if (ready <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            Keep(out, buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

// Runs the chooser with its arguments, stdin from /dev/null and stdout into a pipe, and waits for
// it. True with the path it printed when the user chose; false when cancelled (exit status 1,
// quietly) or when it failed, was killed or answered otherwise (with the reason on stderr).
bool RunChooser(const DialogRequest& request, const Chooser& chooser, const std::vector<std::string>& args,
                std::string& chosen)
{
    int pipeFds[2];
    // Close-on-exec: a child another thread of the host starts meanwhile must not keep the write
    // end open, or the read below would never see its end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        Report(request, std::string("cannot make a pipe for ") + chooser.name + ": " + std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's own descriptors (sockets, audio devices) stay with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    // The chooser starts with no signal blocked or ignored, whatever the host's thread does.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(chooser.name.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, chooser.path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        Report(request, "cannot start " + chooser.path + ": " + std::strerror(spawned));
        return false;
    }

    std::string out;
    int status = 0;
    pid_t waited = ReadAnswer(pipeFds[0], pid, out, status);
    close(pipeFds[0]);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();  // the line's end, not the name's

    if (waited == 0) {
        do
            waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
    }
    // What the user did to the editor while the chooser was up stays undone.
    if (const ChooserWait wait = detail::RegisteredChooserWait())
        wait(-1, 0);
    if (waited == pid) {
        if (WIFSIGNALED(status)) {
            Report(request, chooser.name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                strsignal(WTERMSIG(status)) + ")");
            return false;
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 1)
            return false;  // the user cancelled
        if (code != 0) {
            Report(request, chooser.name + " ended with status " + std::to_string(code));
            return false;
        }
    } else if (out.empty()) {
        // A host that ignores SIGCHLD or reaps every child itself took the status: the chooser
        // prints a path only when the user chose one.
        return false;
    }
    if (out.empty() || out.find('\n') != std::string::npos || out.size() >= kMaxAnswerBytes) {
        Report(request, chooser.name + " answered without a path");
        return false;
    }
    chosen = out;
    return true;
}

// A saved file's name without an extension takes the default one, as the Windows dialog does.
std::string WithDefaultExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart >= path.size())
        return path;  // a folder, not a name
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > nameStart)
        return path;
    return path + "." + extension;
}

} // namespace

namespace detail {

bool SystemFileDialogsAvailable()
{
    const int o = gHeadlessDialogs.load();
    if (o >= 0)
        return o == 0;
    return !HeadlessByEnvironment();
}

bool RunSystemFileDialog(const DialogRequest& stored, std::string& chosen)
{
    // The start folder may come back from the settings store with '\' separators.
    DialogRequest request = stored;
    request.initialFolder = NativePath(request.initialFolder);
    if (!DisplayAvailable()) {
        Report(request, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return false;
    }
    std::string path;
    Chooser chooser;
    if (FindChooser(chooser)) {
        const std::vector<std::string> args =
            chooser.name == "zenity" ? ZenityArguments(request) : KdialogArguments(request);
        if (!RunChooser(request, chooser, args, path))
            return false;
    } else if (const KitFileDialog kit = RegisteredKitFileDialog()) {
        const std::optional<std::string> answer = kit(request);
        if (!answer) {
            Report(request, "neither zenity nor kdialog is installed, and no dialog window could be shown");
            return false;
        }
        if (answer->empty())
            return false;
        path = *answer;
    } else {
        Report(request, "neither zenity nor kdialog is installed");
        return false;
    }
    if (request.mode == DialogMode::Save)
        path = WithDefaultExtension(path, DialogDefaultExtension(request));
    chosen = path;
    return true;
}

} // namespace detail

void SetHeadlessDialogsForTesting(bool headless) { gHeadlessDialogs.store(headless ? 1 : 0); }

} // namespace qx::os
