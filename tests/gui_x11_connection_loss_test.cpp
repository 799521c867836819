// The loss of one of the kit's connections never ends the host's process: under a virtual display,
// in a child process (which Xlib would end), the connection of a message window, of a question or
// of the editor's own window (alone, or behind a question) is killed from another connection, as
// xdotool's windowkill does. Meanwhile the host has set I/O and error handlers of its own after the
// kit's window opened (as GDK does at each display it opens), or put Xlib's default back, while none
// of the kit's X work ran and its threads waited for their connections: neither may be called for
// the kit's connection, and the host's own connection still reaches the host's handler. The child must exit 0. A drag on the editor whose connection is lost ends its edit; the
// editor closes cleanly afterwards and a new one opens. So does a drag whose pointer grab ends
// without a release (the host's window hidden meanwhile, as a switch of desktops does). An error or
// the loss of the host's own connection ends at the host's latest handler, whatever libraries set
// and put back around the kit's work and whichever of them (another plug-in, a second copy of this
// one) was unloaded since; the kit's own handlers are never left in place.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/frame.h"
#include "platform/gui/message_window.h"
#include "platform/gui/mouse.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/message_box.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_x11_input.h"
#include "tests/support/gui_x11_kit_windows.h"
#include "tests/support/test_support.h"
#if defined(QX_TEST_LOADS_PRODUCT)
#include "tools/qxhost/plugin_host.h"
#endif

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include "platform/gui/x11_connection_loss.h"

namespace qx::gui {
namespace {

using LossClock = std::chrono::steady_clock;

// What the child exits with.
enum LossExit : int {
    kSurvived = 0,
    kHostsHandlerForKit = 3,      // the host's I/O error handler was called for a kit connection
    kHostsErrorHandlerForKit = 4, // the host's error handler was called for a kit connection
    kStepFailed = 5,              // a step of the test itself did not happen
    kWindowLives = 6,             // the kit's window did not end with its connection
    kEditLeftOpen = 7,            // a drag's edit was still open once the connection was lost
    kHostsOwnUnheard = 8,         // the host's own connection's loss did not reach the host's handler
    kKitsHandlerStayed = 9,       // the kit's handler was in place while the kit waited
};

// The host's own connection, whose loss its handlers are for.
Display* gHostsOwnDisplay = nullptr;

int HostsIOError(Display* d)
{
    // The host ends its process at the loss of its own connection, as GDK does.
    _exit(d == gHostsOwnDisplay ? kSurvived : kHostsHandlerForKit);
}

int HostsError(Display* d, XErrorEvent*)
{
    if (d != gHostsOwnDisplay) _exit(kHostsErrorHandlerForKit);
    return 0;
}

enum class KitWindow { kMessage, kQuestion, kEditor, kEditorBehindQuestion };
enum class HostHandlers { kUnchanged, kHostsOwn, kXlibDefault };

void LossSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Xlib's default handlers, as the host put them back.
XIOErrorHandler gXlibsIOError = nullptr;
XErrorHandler gXlibsError = nullptr;

void SetHostHandlers(HostHandlers handlers)
{
    if (handlers == HostHandlers::kHostsOwn) {
        XSetIOErrorHandler(&HostsIOError);
        XSetErrorHandler(&HostsError);
    } else if (handlers == HostHandlers::kXlibDefault) {
        XSetIOErrorHandler(nullptr);
        XSetErrorHandler(nullptr);
        // Put back again: what they replace is Xlib's default.
        gXlibsIOError = XSetIOErrorHandler(nullptr);
        gXlibsError = XSetErrorHandler(nullptr);
    }
}

// Kills the connection of the client that made `window`, from a connection of its own.
bool KillClientOf(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XKillClient(d, window);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// Counts the edits a frame brackets.
class EditCount : public FrameOwner {
public:
    void beginEdit(int32_t) override { ++open; }
    void endEdit(int32_t) override { --open; }
    int open = 0;
};

template <typename Done>
bool WaitFor(Done done, int seconds = 5)
{
    for (const auto until = LossClock::now() + std::chrono::seconds(seconds); LossClock::now() < until; LossSleepMs(10))
        if (done()) return true;
    return done();
}

// Waits until the kit's window of that title shows its picture (its background is black).
bool ShowsItsPicture(const std::string& title)
{
    X11TestHost probe;
    if (!probe.attach(title)) return false;
    return WaitFor([&] {
        RgbaImage shown;
        if (!probe.capture(shown)) return false;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const uint8_t* p = shown.pixel(x, y);
                if (p[0] | p[1] | p[2]) return true;
            }
        }
        return false;
    });
}

// Sets the host's handlers at a moment the kit answers for: none of its X work runs and `waiting` of
// its threads wait for their connections (the window's picture shown, its strips and focus done).
// Set by another thread while one of the kit's own X calls runs, a handler is the one Xlib calls
// should that very call meet the loss: no library can keep that from it, as Xlib has one I/O error
// handler for the process.
bool SetHostHandlersWhileKitWaits(HostHandlers handlers, int waiting)
{
    return WaitFor([&] { return RunWhileKitWaits(waiting, [&] { SetHostHandlers(handlers); }); });
}

// Whether the host's handlers are still the ones in place after the kit went on waiting a while (a
// message window's loop comes around every 50 ms), read while none of the kit's X work runs: the
// kit's own I/O error handler is in place only during that work, and it sets no error handler.
bool HostsHandlersStay(HostHandlers handlers, int waiting)
{
    if (handlers == HostHandlers::kUnchanged) return true;
    LossSleepMs(150);
    XIOErrorHandler io = nullptr;
    XErrorHandler error = nullptr;
    const bool read = WaitFor([&] {
        return RunWhileKitWaits(waiting, [&] {
            io = XSetIOErrorHandler(nullptr);
            XSetIOErrorHandler(io);
            error = XSetErrorHandler(nullptr);
            XSetErrorHandler(error);
        });
    });
    if (handlers == HostHandlers::kHostsOwn) return read && io == &HostsIOError && error == &HostsError;
    return read && io == gXlibsIOError && error == gXlibsError;
}

// The child's part for a window of the kit (not the editor).
int LoseKitWindow(KitWindow what, HostHandlers handlers)
{
    const std::string caption = "Tuning";
    if (what == KitWindow::kMessage) {
        qx::os::ShowErrorMessage(caption, "The tuning file \"x.tun\" cannot be opened (not found).");
        // The window's thread waits for its connection.
        if (!ShowsItsPicture(caption) || !SetHostHandlersWhileKitWaits(handlers, 1)) return kStepFailed;
        const bool stayed = HostsHandlersStay(handlers, 1);
        if (!test::EndFromOutside(caption, test::OutsideEnd::kKillClient)) return kStepFailed;
        if (!WaitFor([] { return OpenMessageWindowCount() == 0; })) return kWindowLives;
        return stayed ? kSurvived : kKitsHandlerStayed;
    }
    qx::os::ScriptYesNoAnswers({true});  // what a question without a window would answer
    std::atomic<bool> ended{false};
    int step = kSurvived;
    std::thread outside([&] {
        // The asking thread waits for the question's connection.
        if (!ShowsItsPicture(caption) || !SetHostHandlersWhileKitWaits(handlers, 1)) {
            step = kStepFailed;
            return;
        }
        if (!HostsHandlersStay(handlers, 1)) step = kKitsHandlerStayed;
        if (!test::EndFromOutside(caption, test::OutsideEnd::kKillClient)) step = kStepFailed;
        if (!WaitFor([&] { return ended.load(); })) _exit(kWindowLives);
    });
    const bool answer = qx::os::AskYesNo(caption, "Clear all controller assignments ?");
    ended.store(true);
    outside.join();
    if (step != kSurvived) return step;
    return answer ? kWindowLives : kSurvived;
}

// The child's part for the editor's own window: a knob held by a drag when its connection is lost.
int LoseEditor(bool behindQuestion, HostHandlers handlers)
{
    constexpr int kWidth = 320, kHeight = 180;
    X11TestHost host;
    if (!host.create(kWidth, kHeight)) return kStepFailed;
    EditCount edits;
    CFrame* frame = new CFrame(CRect(0, 0, kWidth, kHeight), host.parentHandle(), &edits);
    if (!frame->isOpen()) return kStepFailed;
    test::BuildDemoTree(frame, 4);
    const auto editorWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frame->backend().systemWindow()));
    if (!WaitFor([&] {
            frame->idle();
            return host.showsChild();
        }))
        return kStepFailed;
    // A drag on the first knob, its button still down.
    const CRect knob = test::DemoKnobRect(0, kWidth);
    const int x = knob.left + knob.width() / 2, y = knob.top + knob.height() / 2;
    if (!host.mouseDown(x, y, kLButton) || !host.mouseMove(x, y - 5, kLButton)) return kStepFailed;
    if (!WaitFor([&] {
            frame->idle();
            return frame->getMouseCapture() != nullptr;
        }))
        return kStepFailed;
    if (edits.open != 1) return kStepFailed;

    if (!behindQuestion) {
        // The kit's X work runs only in this thread's idle, which goes on meanwhile.
        if (!SetHostHandlersWhileKitWaits(handlers, 0)) return kStepFailed;
        for (int k = 0; k < 3; ++k) frame->idle();
        if (!HostsHandlersStay(handlers, 0)) return kKitsHandlerStayed;
        if (!KillClientOf(editorWindow)) return kStepFailed;
    } else {
        qx::os::ScriptYesNoAnswers({true});
        std::atomic<bool> ended{false};
        int step = kSurvived;
        // The question is up while the editor's connection is killed; then its user answers No.
        std::thread outside([&] {
            test::XInput in;
            // The asking thread waits for the question's connection and the editor's.
            if (!in.attach("Clear ECS") || !ShowsItsPicture("Clear ECS") ||
                !SetHostHandlersWhileKitWaits(handlers, 1)) {
                step = kStepFailed;
                return;
            }
            if (!HostsHandlersStay(handlers, 1)) step = kKitsHandlerStayed;
            if (!KillClientOf(editorWindow)) step = kStepFailed;
            LossSleepMs(100);  // the question's wait meets the loss meanwhile, or the editor's idle after
            in.key("Escape");
            if (!WaitFor([&] { return ended.load(); })) _exit(kStepFailed);
        });
        qx::os::AskYesNo("Clear ECS", "Clear all controller assignments ?");
        ended.store(true);
        outside.join();
        if (step != kSurvived) return step;
    }
    // The editor's idle goes on; its drawing and its drag end with the connection.
    for (int k = 0; k < 20; ++k) {
        frame->invalidRect(frame->getViewSize());
        frame->idle();
        LossSleepMs(5);
    }
    if (frame->getMouseCapture() != nullptr || edits.open != 0) return kEditLeftOpen;
    frame->close();
    // The host opens the editor again: a new connection, showing its window.
    CFrame* again = new CFrame(CRect(0, 0, kWidth, kHeight), host.parentHandle());
    if (!again->isOpen()) return kStepFailed;
    test::BuildDemoTree(again, 4);
    if (!WaitFor([&] {
            again->idle();
            RgbaImage shown;
            return host.capture(shown) && shown == again->image();
        }))
        return kStepFailed;
    again->close();
    return kSurvived;
}

// Runs `host` in a child process with the host's own connection open (its window's id passed in):
// the child's exit code, -1 when a signal ended it, -3 when it did not end in time (then it is
// killed).
int ExitOfHostInChild(const std::function<int(Window own)>& host)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -2;
    if (child == 0) {
        // The host's own connection, open all along.
        gHostsOwnDisplay = XOpenDisplay(nullptr);
        if (!gHostsOwnDisplay) _exit(kStepFailed);
        const Window own = XCreateSimpleWindow(gHostsOwnDisplay, DefaultRootWindow(gHostsOwnDisplay), 0, 0, 8, 8, 0,
                                               0, 0);
        XSync(gHostsOwnDisplay, False);
        _exit(host(own));
    }
    const auto deadline = LossClock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && LossClock::now() < deadline) LossSleepMs(5);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -3;
    }
    if (WIFSIGNALED(status)) std::fprintf(stderr, "the host's process ended by %s\n", strsignal(WTERMSIG(status)));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one case of a lost kit window in a child process, as ExitOfHostInChild.
int LoseInChild(KitWindow what, HostHandlers handlers)
{
    return ExitOfHostInChild([&](Window own) {
        const int r = what == KitWindow::kMessage || what == KitWindow::kQuestion
                          ? LoseKitWindow(what, handlers)
                          : LoseEditor(what == KitWindow::kEditorBehindQuestion, handlers);
        if (r != kSurvived || handlers != HostHandlers::kHostsOwn) return r;
        // The host's handler still hears of its own connection's loss (and ends the process there).
        KillClientOf(own);
        XSync(gHostsOwnDisplay, False);
        return static_cast<int>(kHostsOwnUnheard);
    });
}

// Who heard an error or a connection's loss in the child, in memory it shares with the test.
struct Heard {
    int host = 0;     // the host's handler, set first
    int library = 0;  // a library's, set later, which passes everything on to the one it replaced
    int later = 0;    // the host's set later, which passes nothing on (as GDK's)
    int standIn = 0;  // another plug-in's, in place while it is loaded
    int forKit = 0;   // any of the test's handlers, for a kit connection
    int inPlace = 0;  // whose handlers were in place before the fault (a Party)
};
Heard* gHeard = nullptr;

enum Party : int { kPartyOther, kPartyHost, kPartyLibrary, kPartyLater, kPartyMixed };

void Hear(Display* d, int& count) { ++(d == gHostsOwnDisplay ? count : gHeard->forKit); }

XErrorHandler gLibrarysNextError = nullptr;
XIOErrorHandler gLibrarysNextIOError = nullptr;

int HeardHostsError(Display* d, XErrorEvent*)
{
    Hear(d, gHeard->host);
    return 0;
}
int HeardLatersError(Display* d, XErrorEvent*)
{
    Hear(d, gHeard->later);
    return 0;
}
int HeardLibrarysError(Display* d, XErrorEvent* e)
{
    Hear(d, gHeard->library);
    return gLibrarysNextError(d, e);
}
// The host's handlers end the process at its own connection's loss, as GDK's do.
int HeardHostsIOError(Display* d)
{
    Hear(d, gHeard->host);
    if (d == gHostsOwnDisplay) _exit(kSurvived);
    return 0;
}
int HeardLatersIOError(Display* d)
{
    Hear(d, gHeard->later);
    if (d == gHostsOwnDisplay) _exit(kSurvived);
    return 0;
}
int HeardLibrarysIOError(Display* d)
{
    Hear(d, gHeard->library);
    return gLibrarysNextIOError(d);
}

void SetHeardHostsHandlers()
{
    XSetErrorHandler(&HeardHostsError);
    XSetIOErrorHandler(&HeardHostsIOError);
}

Party InPlace()
{
    const XErrorHandler error = XSetErrorHandler(nullptr);
    XSetErrorHandler(error);
    const XIOErrorHandler io = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(io);
    const Party errors = error == &HeardHostsError      ? kPartyHost
                         : error == &HeardLibrarysError ? kPartyLibrary
                         : error == &HeardLatersError   ? kPartyLater
                                                        : kPartyOther;
    const Party losses = io == &HeardHostsIOError      ? kPartyHost
                         : io == &HeardLibrarysIOError ? kPartyLibrary
                         : io == &HeardLatersIOError   ? kPartyLater
                                                       : kPartyOther;
    return errors == losses ? errors : kPartyMixed;
}

// What befalls the host's own connection at the end of a child's run.
enum class HostFault {
    kError,          // an X error (BadWindow)
    kLoss,           // its loss
    kLossInKitWork,  // its loss while the kit's requests wait for their answers
};

const char* FaultName(HostFault fault)
{
    return fault == HostFault::kError  ? "an error"
           : fault == HostFault::kLoss ? "the loss"
                                       : "the loss while the kit's requests run";
}

// The fault, heard afresh; the run's exit code (a loss ends the process at the host's handler).
int MeetHostFault(HostFault fault, Window own, Display* kit)
{
    gHeard->inPlace = InPlace();
    gHeard->host = gHeard->library = gHeard->later = 0;
    switch (fault) {
    case HostFault::kError:
        XMapWindow(gHostsOwnDisplay, 0);
        XSync(gHostsOwnDisplay, False);
        return kSurvived;
    case HostFault::kLoss:
        KillClientOf(own);
        XSync(gHostsOwnDisplay, False);
        return kHostsOwnUnheard;
    case HostFault::kLossInKitWork:
        if (!kit) return kStepFailed;
        Trapped(kit, [&] {
            KillClientOf(own);
            XSync(gHostsOwnDisplay, False);
        });
        return kHostsOwnUnheard;
    }
    return kStepFailed;
}

// Runs `host` in a child process with shared memory for what its handlers hear: its exit code.
int HeardInChild(const std::function<int(Window own)>& host, Heard& heard)
{
    void* shared = mmap(nullptr, sizeof(Heard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return -2;
    gHeard = new (shared) Heard;
    const int r = ExitOfHostInChild(host);
    heard = *gHeard;
    munmap(shared, sizeof(Heard));
    gHeard = nullptr;
    return r;
}

// What the host's process does with its handlers and a kit connection, in order.
enum class HandlerStep {
    kHost,            // sets the host's handlers
    kOpenKit,         // the kit opens a connection, with a window on it
    kLibrary,         // a library sets handlers that pass on to the ones they replaced
    kLater,           // the host sets handlers that pass nothing on
    kKitError,        // the kit's requests on its connection, one of them failing
    kLaterInKitWork,  // the host sets handlers that pass nothing on while the kit's requests run
    kKillKit,         // the kit's connection killed from outside, then met by the kit's requests
    kKillKitXcb,      // the same, met through the connection's XCB side only (as the chooser's watch)
    kPipeInKitWork,   // a write of the kit's meets a connection its server just closed: SIGPIPE
    kHostError,       // an error on the host's connection
    kCloseKit,        // the kit closes its connection
};

// The child's part: the steps, then the fault on the host's own connection.
int RunHandlerSteps(const std::vector<HandlerStep>& steps, HostFault fault, Window own)
{
    std::atomic<bool> broken{false};
    Display* kit = nullptr;
    Window kitWindow = 0;
    for (const HandlerStep step : steps) {
        switch (step) {
        case HandlerStep::kHost: SetHeardHostsHandlers(); break;
        case HandlerStep::kOpenKit:
            if (!(kit = OpenKitDisplay(broken))) return kStepFailed;
            Trapped(kit, [&] { kitWindow = XCreateSimpleWindow(kit, DefaultRootWindow(kit), 0, 0, 8, 8, 0, 0, 0); });
            break;
        case HandlerStep::kLibrary:
            gLibrarysNextError = XSetErrorHandler(&HeardLibrarysError);
            gLibrarysNextIOError = XSetIOErrorHandler(&HeardLibrarysIOError);
            break;
        case HandlerStep::kLater:
            XSetErrorHandler(&HeardLatersError);
            XSetIOErrorHandler(&HeardLatersIOError);
            break;
        case HandlerStep::kKitError:
            if (Trapped(kit, [&] { XMapWindow(kit, 0); })) return kStepFailed;
            break;
        case HandlerStep::kLaterInKitWork:
            Trapped(kit, [&] {
                XSetErrorHandler(&HeardLatersError);
                XSetIOErrorHandler(&HeardLatersIOError);
            });
            break;
        case HandlerStep::kKillKit:
            if (!KillClientOf(kitWindow)) return kStepFailed;
            Trapped(kit, [] {});
            if (!broken.load()) return kWindowLives;
            break;
        case HandlerStep::kKillKitXcb: {
            if (!KillClientOf(kitWindow)) return kStepFailed;
            xcb_connection_t* c = XGetXCBConnection(kit);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            if (!xcb_connection_has_error(c)) return kWindowLives;
            break;
        }
        case HandlerStep::kPipeInKitWork: {
            Trapped(kit, [] { pthread_kill(pthread_self(), SIGPIPE); });
            // Neither held back nor waiting on the thread afterwards.
            sigset_t held, waiting;
            pthread_sigmask(SIG_BLOCK, nullptr, &held);
            sigpending(&waiting);
            if (sigismember(&held, SIGPIPE) || sigismember(&waiting, SIGPIPE)) return kStepFailed;
            break;
        }
        case HandlerStep::kHostError:
            XMapWindow(gHostsOwnDisplay, 0);
            XSync(gHostsOwnDisplay, False);
            break;
        case HandlerStep::kCloseKit:
            CloseKitDisplay(kit);
            kit = nullptr;
            break;
        }
    }
    return MeetHostFault(fault, own, kit);
}

// The stand-in for another plug-in, loaded from a library of its own.
class StandInPlugIn {
public:
    bool load()
    {
        library_ = dlopen(QX_TEST_X_HANDLER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library_) return false;
        start_ = reinterpret_cast<void (*)(int*)>(dlsym(library_, "StandInStart"));
        stop_ = reinterpret_cast<void (*)()>(dlsym(library_, "StandInStop"));
        return start_ && stop_;
    }
    void start(int* heard) { start_(heard); }
    // Puts back the handlers it found, and is unloaded: its code is gone.
    void stopAndUnload()
    {
        stop_();
        dlclose(library_);
        library_ = nullptr;
    }

private:
    void* library_ = nullptr;
    void (*start_)(int*) = nullptr;
    void (*stop_)() = nullptr;
};

// What the host does with the editor and another plug-in, in order.
enum class PlugInStep {
    kOpenEditor,     // the kit's editor opens in the host's window
    kCloseEditor,    // it closes
    kStartOther,     // another plug-in loads and starts its window system
    kUnloadOther,    // the other shuts its window system down and is unloaded
};

// The child's part: the host's handlers first, the steps with the editor idled after each, then the
// fault on the host's own connection.
int RunPlugInSteps(const std::vector<PlugInStep>& steps, HostFault fault, Window own)
{
    constexpr int kWidth = 320, kHeight = 180;
    X11TestHost host;
    if (!host.create(kWidth, kHeight)) return kStepFailed;
    SetHeardHostsHandlers();
    CFrame* editor = nullptr;
    StandInPlugIn other;
    for (const PlugInStep step : steps) {
        switch (step) {
        case PlugInStep::kOpenEditor:
            editor = new CFrame(CRect(0, 0, kWidth, kHeight), host.parentHandle());
            if (!editor->isOpen()) return kStepFailed;
            test::BuildDemoTree(editor, 4);
            break;
        case PlugInStep::kCloseEditor:
            editor->close();
            editor = nullptr;
            break;
        case PlugInStep::kStartOther:
            if (!other.load()) return kStepFailed;
            other.start(&gHeard->standIn);
            break;
        case PlugInStep::kUnloadOther: other.stopAndUnload(); break;
        }
        for (int k = 0; k < 3 && editor; ++k) {
            editor->idle();
            LossSleepMs(5);
        }
    }
    const int r = MeetHostFault(fault, own, nullptr);
    if (editor) editor->close();
    return r;
}

#if defined(QX_TEST_LOADS_PRODUCT)
// The child's part: two copies of the plug-in (each with a kit of its own) open their editors in
// the host's windows and idle them; one closes its editor and is unloaded, the other idles on; then
// the fault on the host's own connection.
int RunTwoCopies(const std::string (&files)[2], int unloaded, HostFault fault, Window own)
{
    constexpr int kWidth = 320, kHeight = 180;
    X11TestHost windows[2];
    for (X11TestHost& w : windows)
        if (!w.create(kWidth, kHeight)) return kStepFailed;
    SetHeardHostsHandlers();
    qx::host::PluginHost copies[2];
    std::string error;
    for (int k = 0; k < 2; ++k) {
        if (!copies[k].Load(files[k], error) || !copies[k].Open(44100.0, 512, error)) return kStepFailed;
        copies[k].Dispatch(effEditOpen, 0, 0, windows[k].parentHandle());
    }
    const auto idle = [&] {
        for (int k = 0; k < 3; ++k) {
            for (qx::host::PluginHost& c : copies)
                if (c.IsLoaded()) c.Dispatch(effEditIdle);
            LossSleepMs(5);
        }
    };
    idle();
    copies[unloaded].Dispatch(effEditClose);
    copies[unloaded].Close();
    idle();
    const int r = MeetHostFault(fault, own, nullptr);
    copies[1 - unloaded].Dispatch(effEditClose);
    return r;
}
#endif

class GuiX11ConnectionLoss : public test::KitWindowsTest {};

TEST_F(GuiX11ConnectionLoss, AKilledKitConnectionNeverEndsTheHost)
{
    const struct {
        KitWindow what;
        const char* name;
    } windows[] = {
        {KitWindow::kMessage, "message window"},
        {KitWindow::kQuestion, "question"},
        {KitWindow::kEditor, "editor's window"},
        {KitWindow::kEditorBehindQuestion, "editor's window behind a question"},
    };
    const struct {
        HostHandlers handlers;
        const char* name;
    } hosts[] = {
        {HostHandlers::kUnchanged, "handlers unchanged"},
        {HostHandlers::kHostsOwn, "the host's handlers set after the kit's"},
        {HostHandlers::kXlibDefault, "Xlib's default handlers put back"},
    };
    for (const auto& w : windows) {
        for (const auto& h : hosts) {
            SCOPED_TRACE(std::string(w.name) + ", " + h.name);
            EXPECT_EQ(LoseInChild(w.what, h.handlers), kSurvived);
        }
    }
}

// The host's handlers are set before the kit opens its connection; a library's that passes errors
// on to the one it replaced, or the host's later ones that pass nothing on, come after, some while
// the kit's requests run. Whatever the kit did since (its requests failing, its connection killed
// and met), an X error or the loss of the host's own connection ends at the host's latest handler,
// once, through the library's on the way, also when the loss comes while the kit's requests run;
// none of them hears the kit's connection, and what is in place is what the host and the library
// set, never a handler of the kit's.
TEST_F(GuiX11ConnectionLoss, TheHostsConnectionEndsAtTheHostsLatestHandler)
{
    using S = HandlerStep;
    const struct {
        const char* name;
        std::vector<HandlerStep> steps;
        int host, library, later;
        Party inPlace;
    } cases[] = {
        {"library's set after the kit's opened", {S::kHost, S::kOpenKit, S::kLibrary, S::kKitError}, 1, 1, 0,
         kPartyLibrary},
        {"library's set between the kit's requests",
         {S::kHost, S::kOpenKit, S::kKitError, S::kLibrary, S::kKitError}, 1, 1, 0, kPartyLibrary},
        {"closed with the library's in place", {S::kHost, S::kOpenKit, S::kLibrary, S::kKitError, S::kCloseKit}, 1, 1,
         0, kPartyLibrary},
        {"opened again after a close", {S::kHost, S::kOpenKit, S::kLibrary, S::kCloseKit, S::kOpenKit, S::kKitError},
         1, 1, 0, kPartyLibrary},
        {"after an error on the host's connection",
         {S::kHost, S::kOpenKit, S::kLibrary, S::kHostError, S::kKitError, S::kCloseKit}, 1, 1, 0, kPartyLibrary},
        {"host's later ones", {S::kHost, S::kOpenKit, S::kLater, S::kKitError}, 0, 0, 1, kPartyLater},
        {"host's later ones set while the kit's requests ran",
         {S::kHost, S::kOpenKit, S::kLaterInKitWork, S::kKitError}, 0, 0, 1, kPartyLater},
        {"library's over the host's later ones",
         {S::kHost, S::kOpenKit, S::kLater, S::kKitError, S::kLibrary, S::kKitError, S::kCloseKit}, 0, 1, 1,
         kPartyLibrary},
        {"the kit's connection killed after the host's later ones",
         {S::kHost, S::kOpenKit, S::kLater, S::kKillKit, S::kCloseKit}, 0, 0, 1, kPartyLater},
        {"the kit's connection killed after the host's later ones set while its requests ran",
         {S::kHost, S::kOpenKit, S::kLaterInKitWork, S::kKillKit}, 0, 0, 1, kPartyLater},
        {"the kit's connection killed after a library's", {S::kHost, S::kOpenKit, S::kLibrary, S::kKillKit}, 1, 1, 0,
         kPartyLibrary},
        {"a write of the kit's met a connection its server closed",
         {S::kHost, S::kOpenKit, S::kPipeInKitWork, S::kKitError}, 1, 0, 0, kPartyHost},
        {"the kit's connection killed, met through its XCB side and closed",
         {S::kHost, S::kOpenKit, S::kLater, S::kKillKitXcb, S::kCloseKit}, 0, 0, 1, kPartyLater},
    };
    for (const auto& c : cases) {
        for (const HostFault fault : {HostFault::kError, HostFault::kLoss, HostFault::kLossInKitWork}) {
            // The kit's requests need a connection still open.
            if (fault == HostFault::kLossInKitWork && c.steps.back() == S::kCloseKit) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + FaultName(fault));
            Heard heard;
            EXPECT_EQ(HeardInChild([&](Window own) { return RunHandlerSteps(c.steps, fault, own); }, heard),
                      kSurvived);
            EXPECT_EQ(heard.host, c.host);
            EXPECT_EQ(heard.library, c.library);
            EXPECT_EQ(heard.later, c.later);
            EXPECT_EQ(heard.forKit, 0);
            EXPECT_EQ(heard.inPlace, c.inPlace);
        }
    }
}

// Another plug-in sets its handlers when its window system starts and puts back the ones it found
// when it shuts down; the host unloads it. Whatever the order of that and the editor's opens and
// closes, an error or the loss of the host's own connection afterwards reaches the host's handler,
// and nothing calls into the other plug-in's code, which is gone (the process would crash).
TEST_F(GuiX11ConnectionLoss, AnotherPlugInsHandlersGoWithIt)
{
    using P = PlugInStep;
    const struct {
        const char* name;
        std::vector<PlugInStep> steps;
    } orders[] = {
        {"ours closes first, the other is unloaded, ours opens again",
         {P::kOpenEditor, P::kStartOther, P::kCloseEditor, P::kUnloadOther, P::kOpenEditor}},
        {"the other comes and goes while ours stays open", {P::kOpenEditor, P::kStartOther, P::kUnloadOther}},
        {"ours opens again while the other runs, then it is unloaded",
         {P::kOpenEditor, P::kStartOther, P::kCloseEditor, P::kOpenEditor, P::kUnloadOther}},
        {"the other around our editor's open", {P::kStartOther, P::kOpenEditor, P::kUnloadOther}},
    };
    for (const auto& o : orders) {
        for (const HostFault fault : {HostFault::kError, HostFault::kLoss}) {
            SCOPED_TRACE(std::string(o.name) + ", " + FaultName(fault));
            Heard heard;
            EXPECT_EQ(HeardInChild([&](Window own) { return RunPlugInSteps(o.steps, fault, own); }, heard), kSurvived);
            EXPECT_EQ(heard.host, 1);
            EXPECT_EQ(heard.forKit, 0);
            EXPECT_EQ(heard.inPlace, kPartyHost);
        }
    }
}

#if defined(QX_TEST_LOADS_PRODUCT)
// Two copies of the built plug-in from two files (as from two plug-in folders), each with a kit of
// its own, both with their editors open; either one closes its editor and is unloaded. An error or
// the loss of the host's own connection then reaches the host's handler, and nothing calls into the
// unloaded copy.
TEST_F(GuiX11ConnectionLoss, TwoCopiesOfThePlugInLeaveTheHostItsHandlers)
{
    const std::string folder = qx::test::MakeTempDir("two-copies");
    const std::string files[2] = {folder + "/a/Zarkel2.so", folder + "/b/Zarkel2.so"};
    for (const std::string& file : files) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::filesystem::copy_file(qx::test::PluginFile("Zarkel2"), file);
    }
    for (const int unloaded : {0, 1}) {
        for (const HostFault fault : {HostFault::kError, HostFault::kLoss}) {
            // Under ThreadSanitizer each copy's open takes seconds: one fault for each copy unloaded.
            if (qx::test::kThreadSanitizer && (fault == HostFault::kLoss) != (unloaded == 1)) continue;
            SCOPED_TRACE(std::string(unloaded == 0 ? "the first" : "the second") + " unloaded, " + FaultName(fault));
            Heard heard;
            EXPECT_EQ(HeardInChild([&](Window own) { return RunTwoCopies(files, unloaded, fault, own); }, heard),
                      kSurvived);
            EXPECT_EQ(heard.host, 1);
            EXPECT_EQ(heard.forKit, 0);
            EXPECT_EQ(heard.inPlace, kPartyHost);
        }
    }
}
#endif

// A real drag (the server's test extension) on a knob of the editor: the host's window is unmapped
// while the button is down, which ends the button's grab; its release goes elsewhere. The knob's
// edit must end all the same.
TEST_F(GuiX11ConnectionLoss, ADragWhoseGrabEndsWithoutAReleaseEndsItsEdit)
{
    constexpr int kWidth = 320, kHeight = 180;
    X11TestHost host;
    ASSERT_TRUE(host.create(kWidth, kHeight));
    EditCount edits;
    CFrame* frame = new CFrame(CRect(0, 0, kWidth, kHeight), host.parentHandle(), &edits);
    ASSERT_TRUE(frame->isOpen());
    test::BuildDemoTree(frame, 4);
    ASSERT_TRUE(WaitFor([&] {
        frame->idle();
        RgbaImage shown;
        return host.capture(shown) && shown == frame->image();
    }));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto editorWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(frame->backend().systemWindow()));
    const CRect knob = test::DemoKnobRect(0, kWidth);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, editorWindow, DefaultRootWindow(d), knob.left + knob.width() / 2,
                          knob.top + knob.height() / 2, &x, &y, &child);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeMotionEvent(d, -1, x, y - 6, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(WaitFor([&] {
        frame->idle();
        return edits.open == 1 && frame->getMouseCapture() != nullptr;
    })) << "the drag never began";
    XUnmapWindow(d, static_cast<Window>(reinterpret_cast<uintptr_t>(host.parentHandle())));
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(WaitFor([&] {
        frame->idle();
        return edits.open == 0 && frame->getMouseCapture() == nullptr;
    })) << "the knob's edit stays open";
    XCloseDisplay(d);
    frame->close();
}

} // namespace
} // namespace qx::gui
