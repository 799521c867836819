// File dialogs on Linux: the desktop's own chooser (kdialog in a KDE session, else zenity, else
// kdialog) run as a child process without a shell, which ends with the host; where neither is
// installed, the GUI kit's own dialog; without a display, none. Every way that ends without a path
// cancels, and says why on stderr unless the user cancelled.
#include "platform/os/file_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
// glibc's clone under the name no sanitizer intercepts: ThreadSanitizer takes every clone for a
// fork and would set its records, which a child that shares the host's memory shares too, up for
// a new process.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace qx::os {

namespace {

std::atomic<int> gHeadlessDialogs{-1};  // -1: follow QX_HEADLESS; 0: show dialogs; 1: headless

// A chooser that prints more than this is not answering with a path; the rest is read and dropped
// so it never blocks on a full pipe.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// How long the chooser's output is waited for before looking whether the chooser has ended.
constexpr int kWatchMilliseconds = 50;
// How long a chooser whose window is gone may take to end by itself (it may be ending with its
// answer) before it is asked to end, and then made to.
constexpr auto kLostWindowGrace = std::chrono::seconds(1);
// zenity's status for options it refuses (it exits with -1); a chooser it shows ends 0, 1 or 5.
constexpr int kZenityRefused = 255;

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

// The host's window that holds the editor (the request's owner), as the kit names it; 0 without
// one.
unsigned long HostWindow(const DialogRequest& r)
{
    const ChooserOwner owner = detail::RegisteredChooserOwner();
    return owner && r.ownerWindow ? owner(r.ownerWindow) : 0;
}

// The folder a chooser opens in: the remembered one, else HOME (as kdialog and the kit's dialog
// open), never the host's working folder; empty when there is neither.
std::string StartFolder(const DialogRequest& r)
{
    return r.initialFolder.empty() ? Environment("HOME") : r.initialFolder;
}

// `attach`: the window the chooser is tied to, so the desktop keeps it over that window; 0: none.
std::vector<std::string> ZenityArguments(const DialogRequest& r, unsigned long attach)
{
    std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
    if (attach)
        args.push_back("--attach=" + std::to_string(attach));
    if (r.mode == DialogMode::Save)
        args.push_back("--save");
    else if (r.mode == DialogMode::Folder)
        args.push_back("--directory");
    // A name ending in '/' opens the folder itself rather than selecting it in its parent.
    if (const std::string start = StartFolder(r); !start.empty())
        args.push_back("--filename=" + start + (start.back() == '/' ? "" : "/"));
    if (r.mode != DialogMode::Folder)
        args.push_back("--file-filter=" + FilterDescription(r) + " | " + JoinedPatterns(r));
    return args;
}

std::vector<std::string> KdialogArguments(const DialogRequest& r, unsigned long attach)
{
    std::vector<std::string> args = {"--title", r.title};
    if (attach) {
        args.push_back("--attach");
        args.push_back(std::to_string(attach));
    }
    args.push_back(r.mode == DialogMode::Save     ? "--getsavefilename"
                   : r.mode == DialogMode::Folder ? "--getexistingdirectory"
                                                  : "--getopenfilename");
    // The start folder comes before the filter, so it is always given.
    const std::string start = StartFolder(r);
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

// The chooser's window as the kit's watch sees it: once it is gone while the chooser runs on (closed
// from outside: the chooser would wait for nobody), the chooser is given a moment to end by itself,
// then asked to end (TERM) and, should it not, made to (KILL).
class WindowWatch {
public:
    // Made before the chooser starts, so its window is looked for from its first moment.
    explicit WindowWatch(unsigned long hostWindow) : watch_(detail::RegisteredChooserWatch())
    {
        if (watch_)
            watch_->start(hostWindow);
    }
    ~WindowWatch()
    {
        if (watch_)
            watch_->stop();
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // After each wait, while the chooser has not been seen to end.
    void look(pid_t pid)
    {
        if (!watch_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!lost_) {
            if (watch_->lost(static_cast<long>(pid))) {
                lost_ = true;
                since_ = now;
            }
            return;
        }
        if (signalsSent_ < 2 && now - since_ >= kLostWindowGrace) {
            kill(pid, signalsSent_ == 0 ? SIGTERM : SIGKILL);
            ++signalsSent_;
            since_ = now;
        }
    }
    // Whether the chooser was ended here because its window was gone.
    bool ended() const { return signalsSent_ > 0; }

private:
    const ChooserWatch* watch_;
    bool lost_ = false;
    int signalsSent_ = 0;
    std::chrono::steady_clock::time_point since_;
};

// Reads the chooser's output until its end while watching the chooser. Once the chooser has ended,
// all it printed is in the pipe: that much is taken and the pipe left, however long a child it
// left behind (a helper daemon, a background job) keeps its stdout open. Returns waitpid's answer:
// the pid with the status; -1 when the status went elsewhere (a host that ignores SIGCHLD or reaps
// every child itself); 0 when the output ended first and the chooser is still to be waited for.
pid_t ReadAnswer(int fd, pid_t pid, WindowWatch& window, std::string& out, int& status)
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
        window.look(pid);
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

// The environment's list as this moment has it, read as getenv reads it: another thread's setenv
// that moves or frees the list while it is read is the host's own race, which no reader can close;
// the sanitizers are told so, as they are never shown getenv's reads.
[[gnu::no_sanitize("address", "thread")]]
std::vector<char*> EnvironmentList()
{
    std::vector<char*> list;
    char** const entries = environ;
    for (size_t i = 0;; ++i) {
        // Read here, not inside the vector's own code, which the sanitizers check.
        char* const setting = entries != nullptr ? entries[i] : nullptr;
        list.push_back(setting);
        if (setting == nullptr)
            return list;
    }
}

// What the chooser's process needs until its exec, made ready by the host's thread; the child reads
// it in the host's memory, which it shares until then, and writes only `error`.
struct ChildStart {
    const char* path;
    char* const* argv;
    char* const* env;  // the child's own list, which no other thread of the host changes
    int out;           // the write end of the answer's pipe
    pid_t host;
    long openMax;
    // The C library's system call and the waiting thread's errno, which the child shares, both
    // looked up by the host's thread: the child calls through no lazily bound entry, so the dynamic
    // linker never runs in it.
    long (*syscall)(long, ...);
    const int* errnoSlot;
    int error = 0;  // why the child could not exec; 0 when it did
};

// The child's system calls go straight to the kernel: the library's wrappers may keep state of the
// host's (a cancellation flag), and a sanitizer's interceptions of them (sigaction, open, dup2,
// close) would update its records of the host's handlers and descriptors. The result, or minus the
// error, which the library's call leaves in the waiting thread's errno.
[[gnu::always_inline, gnu::no_sanitize("address", "thread", "undefined")]]
inline long Call(const ChildStart& start, long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    const long result = start.syscall(number, a, b, c, d);
    return result == -1 ? -*start.errnoSlot : result;
}

// The chooser's side of the start, on a stack of its own in the host's memory while the host's
// thread waits for its exec. Whatever it does can touch no lock and no state of the host's: it makes
// system calls only, and writes nothing but its own stack and ChildStart::error.
[[gnu::no_sanitize("address", "thread", "undefined")]]
int ChooserChild(void* data)
{
    ChildStart& start = *static_cast<ChildStart*>(data);
    // No handler of the host runs here: every signal stays blocked until each is back at its
    // default. All zeros is SIG_DFL with no flags and an empty mask in any layout of the kernel's
    // sigaction; the kernel's signal set has a bit for each signal but 0.
    const unsigned long fallback[8] = {};
    constexpr long kSignalSetBytes = (NSIG - 1) / 8;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            Call(start, SYS_rt_sigaction, s, reinterpret_cast<long>(fallback), 0, kSignalSetBytes);
    // The chooser ends with the host rather than stay on screen for nobody. The signal comes when
    // the thread that started it ends: that is the thread that waits for the chooser, which ends
    // before it only when the whole host does. A host that ended before this call was made is seen
    // as a new parent.
    Call(start, SYS_prctl, PR_SET_PDEATHSIG, SIGTERM);
    if (Call(start, SYS_getppid) != start.host)
        return 127;
    // A host that runs with its standard descriptors closed hands out 0, 1 and 2 to its pipes: the
    // answer's end goes above them first, so that the copy to stdout is a real copy without
    // close-on-exec.
    long out = start.out;
    if (out <= STDERR_FILENO)
        out = Call(start, SYS_fcntl, out, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    long failed = out < 0 ? out : Call(start, SYS_dup3, out, STDOUT_FILENO, 0);
    if (failed >= 0) {
        const long nothing = Call(start, SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), O_RDONLY);
        failed = nothing;
        if (nothing > STDIN_FILENO) {
            failed = Call(start, SYS_dup3, nothing, STDIN_FILENO, 0);
            Call(start, SYS_close, nothing);
        }
    }
    if (failed >= 0) {
        // The host's own descriptors (sockets, audio devices) stay with the host.
        bool marked = false;
#ifdef SYS_close_range
        marked = Call(start, SYS_close_range, 3, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) == 0;
#endif
        for (long fd = STDERR_FILENO + 1; !marked && fd < start.openMax; ++fd)
            Call(start, SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
        const unsigned long none[2] = {};
        Call(start, SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(none), 0, kSignalSetBytes);
        failed = Call(start, SYS_execve, reinterpret_cast<long>(start.path), reinterpret_cast<long>(start.argv),
                      reinterpret_cast<long>(start.env));
    }
    start.error = static_cast<int>(-failed);
    return 127;
}

// The child's stack: room for its few calls (a few hundred bytes), in the frame of the thread that
// waits for its exec and so uses none of it meanwhile.
constexpr size_t kChildStackBytes = 16 * 1024;

// Starts the chooser: stdin from /dev/null, stdout into `out`, stderr the host's; no other
// descriptor of the host, no signal blocked or ignored; it gets TERM should the host end first.
// Its pid, or -1 with the reason (an errno value) in `error`, the child that could not exec reaped.
// The child shares the host's memory until its exec (a vfork): a fork would copy the page tables of
// the whole host and leave its memory copy-on-write until the exec, which stalls the host's audio
// thread at every page it writes.
pid_t StartChooser(const std::string& path, const std::vector<char*>& argv, int out, int& error)
{
    // The child's own copy of the environment's list: until its exec it reads the host's memory,
    // where another thread's setenv may move or free the host's list meanwhile. The strings stay
    // valid, as the C library never frees them.
    const std::vector<char*> env = EnvironmentList();
    ChildStart start{path.c_str(), argv.data(), env.data(), out, getpid(),
                     std::clamp(sysconf(_SC_OPEN_MAX), 256L, 65536L), &syscall, &errno};
    alignas(64) unsigned char stack[kChildStackBytes];
    // No handler of the host runs in the child: every signal stays blocked until the child has put
    // each back to its default.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The host's thread waits here until the child has exec'd or ended.
    const pid_t pid = __clone(ChooserChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        error = cloneError;
        return -1;
    }
    if (start.error != 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = start.error;
        return -1;
    }
    return pid;
}

enum class ChooserEnd { Chosen, Cancelled, RefusedItsOptions };

// Runs the chooser with its arguments and waits for it, the kit watching its window (which belongs
// to `hostWindow`). Chosen with the path it printed; Cancelled when the user cancelled (exit status
// 1, quietly) or when it failed, was killed or answered otherwise (with the reason on stderr).
// With `mayRefuse`, a chooser that refused its options (zenity's status 255, nothing printed) ends
// as RefusedItsOptions, quietly.
ChooserEnd RunChooser(const DialogRequest& request, const Chooser& chooser, const std::vector<std::string>& args,
                      unsigned long hostWindow, bool mayRefuse, std::string& chosen)
{
    int pipeFds[2];
    // Close-on-exec: a child another thread of the host starts meanwhile must not keep the write
    // end open, or the read below would never see its end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        Report(request, std::string("cannot make a pipe for ") + chooser.name + ": " + std::strerror(errno));
        return ChooserEnd::Cancelled;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(chooser.name.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::string out;
    int status = 0;
    pid_t pid = -1, waited = 0;
    bool endedHere = false;
    {
        WindowWatch window(hostWindow);
        int error = 0;
        pid = StartChooser(chooser.path, argv, pipeFds[1], error);
        close(pipeFds[1]);
        if (pid < 0) {
            close(pipeFds[0]);
            Report(request, "cannot start " + chooser.path + ": " + std::strerror(error));
            return ChooserEnd::Cancelled;
        }
        waited = ReadAnswer(pipeFds[0], pid, window, out, status);
        close(pipeFds[0]);
        if (waited == 0) {
            do
                waited = waitpid(pid, &status, 0);
            while (waited < 0 && errno == EINTR);
        }
        endedHere = window.ended();
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();  // the line's end, not the name's
    // What the user did to the editor while the chooser was up stays undone.
    if (const ChooserWait wait = detail::RegisteredChooserWait())
        wait(-1, 0);
    if (waited == pid) {
        if (WIFSIGNALED(status)) {
            if (endedHere)
                Report(request, chooser.name + "'s window was closed while it ran on");
            else
                Report(request, chooser.name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                    strsignal(WTERMSIG(status)) + ")");
            return ChooserEnd::Cancelled;
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 1)
            return ChooserEnd::Cancelled;  // the user cancelled
        if (code == kZenityRefused && mayRefuse && out.empty())
            return ChooserEnd::RefusedItsOptions;
        if (code != 0) {
            Report(request, chooser.name + " ended with status " + std::to_string(code));
            return ChooserEnd::Cancelled;
        }
    } else if (out.empty()) {
        // A host that ignores SIGCHLD or reaps every child itself took the status: the chooser
        // prints a path only when the user chose one.
        if (endedHere)
            Report(request, chooser.name + "'s window was closed while it ran on");
        return ChooserEnd::Cancelled;
    }
    if (out.empty() || out.find('\n') != std::string::npos || out.size() >= kMaxAnswerBytes) {
        Report(request, chooser.name + " answered without a path");
        return ChooserEnd::Cancelled;
    }
    chosen = out;
    return ChooserEnd::Chosen;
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
        const bool zenity = chooser.name == "zenity";
        const unsigned long host = HostWindow(request);
        const auto arguments = [&](unsigned long attach) {
            return zenity ? ZenityArguments(request, attach) : KdialogArguments(request, attach);
        };
        // zenity 3.90 to 3.92 refuse --attach and show nothing: shown again without it, the kit's
        // watch still keeps it over the host's window.
        ChooserEnd end = RunChooser(request, chooser, arguments(host), host, zenity && host, path);
        if (end == ChooserEnd::RefusedItsOptions) {
            std::fprintf(stderr, "qx: zenity refused --attach; file dialog \"%s\" shown without it\n",
                         request.title.c_str());
            end = RunChooser(request, chooser, arguments(0), host, false, path);
        }
        if (end != ChooserEnd::Chosen)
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
