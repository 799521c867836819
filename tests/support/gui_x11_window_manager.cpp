// WindowManager: xfwm4 under dbus-run-session in a process group of its own; it counts as up once
// the root window names its check window (_NET_SUPPORTING_WM_CHECK) and that window names itself.
#include "tests/support/gui_x11_window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/test_support.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qx::gui::test {
namespace {

// The window a window property names, or 0.
Window WindowProperty(Display* d, Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1) found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return found;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Whether a window manager that follows the desktop's conventions manages the screen.
bool Managed(Display* d)
{
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Window w = WindowProperty(d, DefaultRootWindow(d), check);
    // The check window may be stale (a manager that died): it names itself only while it lives.
    XErrorHandler previous = XSetErrorHandler(&IgnoreErrors);
    const bool alive = w && WindowProperty(d, w, check) == w;
    XSync(d, False);
    XSetErrorHandler(previous);
    return alive;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

WindowManager::~WindowManager() { stop(); }

bool WindowManager::start(std::string& why, int timeoutMs)
{
    // Its settings, caches and session bus live in folders of its own: the test's HOME stays empty.
    folder_ = qx::test::MakeTempDir("window-manager");
    for (const char* sub : {"home", "config", "cache", "data", "runtime"})
        if (mkdir((folder_ + "/" + sub).c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot make the window manager's folders";
            return false;
        }
    const std::string log = folder_ + "/log.txt";
    pid_ = fork();
    if (pid_ < 0) {
        why = "cannot fork";
        return false;
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        setenv("HOME", (folder_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder_ + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("SESSION_MANAGER");
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (in >= 0) dup2(in, STDIN_FILENO);
        // xfwm4 ends without a session bus ("Xfconf could not be initialized").
        execlp("dbus-run-session", "dbus-run-session", "--", "xfwm4", "--compositor=off",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid_, pid_);  // whichever of the two runs first

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        why = "no display for the window manager";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool up = false, ended = false;
    while (!up && !ended && std::chrono::steady_clock::now() < until) {
        up = Managed(d);
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!up && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
    if (!up) {
        why = std::string(ended ? "xfwm4 ended" : "xfwm4 did not manage the screen in time") +
              " (are xfwm4 and dbus-daemon installed? scripts/setup.sh installs them): " + ReadText(log);
        if (ended) pid_ = -1;
        return false;
    }
    return true;
}

void WindowManager::stop()
{
    if (pid_ <= 0) return;
    // The whole group: dbus-run-session, its bus and xfwm4, and the settings daemon the bus started.
    kill(-pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < until) {
        reaped = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);  // whatever ignored the first
    if (!reaped) waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace qx::gui::test
