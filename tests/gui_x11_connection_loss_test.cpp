// The loss of one of the kit's connections never ends the host's process: under a virtual display,
// in a child process (which Xlib would end), the connection of a message window, of a question or
// of the editor's own window (alone, or behind a question) is killed from another connection, as
// xdotool's windowkill does. Meanwhile the host has set I/O and error handlers of its own after the
// kit's window opened (as GDK does at each display it opens), or put Xlib's default back: neither
// may be called for the kit's connection, and the host's own connection still reaches the host's
// handler. The child must exit 0. A drag on the editor whose connection is lost ends its edit; the
// editor closes cleanly afterwards and a new one opens. So does a drag whose pointer grab ends
// without a release (the host's window hidden meanwhile, as a switch of desktops does). An error or
// the loss of the host's own connection ends at the host's latest handler, through a library's that
// passes it on to the kit's, while the kit's connection is open and after it closed; what is in
// place after the close is the host's, unless a handler was set after the kit's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

void SetHostHandlers(HostHandlers handlers)
{
    if (handlers == HostHandlers::kHostsOwn) {
        XSetIOErrorHandler(&HostsIOError);
        XSetErrorHandler(&HostsError);
    } else if (handlers == HostHandlers::kXlibDefault) {
        XSetIOErrorHandler(nullptr);
        XSetErrorHandler(nullptr);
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

// The child's part for a window of the kit (not the editor).
int LoseKitWindow(KitWindow what, HostHandlers handlers)
{
    const std::string caption = "Tuning";
    if (what == KitWindow::kMessage) {
        qx::os::ShowErrorMessage(caption, "The tuning file \"x.tun\" cannot be opened (not found).");
        X11TestHost probe;
        if (!probe.attach(caption)) return kStepFailed;
        SetHostHandlers(handlers);
        if (!test::EndFromOutside(caption, test::OutsideEnd::kKillClient)) return kStepFailed;
        if (!WaitFor([] { return OpenMessageWindowCount() == 0; })) return kWindowLives;
        return kSurvived;
    }
    qx::os::ScriptYesNoAnswers({true});  // what a question without a window would answer
    std::atomic<bool> ended{false};
    int step = kSurvived;
    std::thread outside([&] {
        X11TestHost probe;
        if (!probe.attach(caption)) {
            step = kStepFailed;
            return;
        }
        SetHostHandlers(handlers);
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
        SetHostHandlers(handlers);
        if (!KillClientOf(editorWindow)) return kStepFailed;
    } else {
        qx::os::ScriptYesNoAnswers({true});
        std::atomic<bool> ended{false};
        int step = kSurvived;
        // The question is up while the editor's connection is killed; then its user answers No.
        std::thread outside([&] {
            test::XInput in;
            if (!in.attach("Clear ECS")) {
                step = kStepFailed;
                return;
            }
            SetHostHandlers(handlers);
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
struct ChainHeard {
    int host = 0;     // the host's handler, set before the kit's
    int library = 0;  // a library's, set later, which passes everything on to the one it replaced
    int later = 0;    // the host's set later, which passes nothing on (as GDK's)
    int forKit = 0;   // any of them, for the kit's connection
    int inPlace = 0;  // whose handler was in place at the end (a ChainParty)
};
ChainHeard* gChainHeard = nullptr;

enum ChainParty : int { kPartyOther, kPartyHost, kPartyLibrary, kPartyLater };

void HearChain(Display* d, int& count) { ++(d == gHostsOwnDisplay ? count : gChainHeard->forKit); }

XErrorHandler gLibrarysNextError = nullptr;
XIOErrorHandler gLibrarysNextIOError = nullptr;

int ChainHostsError(Display* d, XErrorEvent*)
{
    HearChain(d, gChainHeard->host);
    return 0;
}
int ChainLatersError(Display* d, XErrorEvent*)
{
    HearChain(d, gChainHeard->later);
    return 0;
}
int ChainLibrarysError(Display* d, XErrorEvent* e)
{
    HearChain(d, gChainHeard->library);
    return gLibrarysNextError(d, e);
}
// The host's handlers end the process at its own connection's loss, as GDK's do.
int ChainHostsIOError(Display* d)
{
    HearChain(d, gChainHeard->host);
    if (d == gHostsOwnDisplay) _exit(kSurvived);
    return 0;
}
int ChainLatersIOError(Display* d)
{
    HearChain(d, gChainHeard->later);
    if (d == gHostsOwnDisplay) _exit(kSurvived);
    return 0;
}
int ChainLibrarysIOError(Display* d)
{
    HearChain(d, gChainHeard->library);
    return gLibrarysNextIOError(d);
}

enum class ChainFault { kError, kLoss };

// What the host's process does, in order.
enum class ChainStep {
    kHost,       // sets the host's handlers
    kOpenKit,    // the kit opens a connection
    kLibrary,    // a library sets handlers that pass on to the ones they replaced
    kLater,      // the host sets handlers that pass nothing on
    kKeep,       // the kit puts its handlers back before it uses its connection
    kKitError,   // an error on the kit's connection, as the kit makes its requests
    kHostError,  // an error on the host's connection
    kCloseKit,   // the kit closes its connection
};

ChainParty ChainInPlace(ChainFault fault)
{
    if (fault == ChainFault::kError) {
        const XErrorHandler h = XSetErrorHandler(nullptr);
        XSetErrorHandler(h);
        return h == &ChainHostsError      ? kPartyHost
               : h == &ChainLibrarysError ? kPartyLibrary
               : h == &ChainLatersError   ? kPartyLater
                                          : kPartyOther;
    }
    const XIOErrorHandler h = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(h);
    return h == &ChainHostsIOError      ? kPartyHost
           : h == &ChainLibrarysIOError ? kPartyLibrary
           : h == &ChainLatersIOError   ? kPartyLater
                                        : kPartyOther;
}

// The child's part: the steps, then one fault on the host's own connection, heard afresh.
int RunChainSteps(const std::vector<ChainStep>& steps, ChainFault fault, Window own)
{
    std::atomic<bool> broken{false};
    Display* kit = nullptr;
    for (const ChainStep step : steps) {
        switch (step) {
        case ChainStep::kHost:
            XSetErrorHandler(&ChainHostsError);
            XSetIOErrorHandler(&ChainHostsIOError);
            break;
        case ChainStep::kOpenKit:
            if (!(kit = OpenKitDisplay(broken))) return kStepFailed;
            break;
        case ChainStep::kLibrary:
            gLibrarysNextError = XSetErrorHandler(&ChainLibrarysError);
            gLibrarysNextIOError = XSetIOErrorHandler(&ChainLibrarysIOError);
            break;
        case ChainStep::kLater:
            XSetErrorHandler(&ChainLatersError);
            XSetIOErrorHandler(&ChainLatersIOError);
            break;
        case ChainStep::kKeep: KeepKitHandlers(); break;
        case ChainStep::kKitError:
            if (Trapped(kit, [&] { XMapWindow(kit, 0); })) return kStepFailed;
            break;
        case ChainStep::kHostError:
            XMapWindow(gHostsOwnDisplay, 0);
            XSync(gHostsOwnDisplay, False);
            break;
        case ChainStep::kCloseKit: CloseKitDisplay(kit); break;
        }
    }
    gChainHeard->inPlace = ChainInPlace(fault);
    gChainHeard->host = gChainHeard->library = gChainHeard->later = 0;
    if (fault == ChainFault::kError) {
        XMapWindow(gHostsOwnDisplay, 0);
        XSync(gHostsOwnDisplay, False);
        return kSurvived;
    }
    // The host's handler ends the process; the loss ends it otherwise too, as Xlib does.
    KillClientOf(own);
    XSync(gHostsOwnDisplay, False);
    return kHostsOwnUnheard;
}

// Runs the steps and the fault in a child process: its exit code, and who heard what.
int ChainInChild(const std::vector<ChainStep>& steps, ChainFault fault, ChainHeard& heard)
{
    void* shared = mmap(nullptr, sizeof(ChainHeard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return -2;
    gChainHeard = new (shared) ChainHeard;
    const int r = ExitOfHostInChild([&](Window own) { return RunChainSteps(steps, fault, own); });
    heard = *gChainHeard;
    munmap(shared, sizeof(ChainHeard));
    gChainHeard = nullptr;
    return r;
}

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
// on to the one it replaced (the kit's) or the host's later ones that pass nothing on come after.
// Whatever the kit did since, an X error or the loss of the host's own connection ends at the host's
// latest handler, once, through the library's on the way; none of them hears the kit's connection.
// After the close, the host's handler is back unless one was set after the kit's, or the library's
// was never seen passing an error back (which the kit cannot know).
TEST_F(GuiX11ConnectionLoss, TheHostsConnectionEndsAtTheHostsLatestHandler)
{
    using S = ChainStep;
    constexpr auto kError = ChainFault::kError, kLoss = ChainFault::kLoss;
    const std::vector<ChainStep> libraryOpen = {S::kHost, S::kOpenKit, S::kLibrary};
    const std::vector<ChainStep> libraryKept = {S::kHost, S::kOpenKit, S::kLibrary, S::kKeep, S::kKitError};
    const std::vector<ChainStep> libraryLeft = {S::kHost, S::kOpenKit, S::kLibrary, S::kCloseKit};
    const std::vector<ChainStep> libraryPutBack = {S::kHost, S::kOpenKit, S::kLibrary, S::kKeep, S::kCloseKit};
    const std::vector<ChainStep> libraryKnown = {S::kHost,      S::kOpenKit,  S::kLibrary, S::kKeep,
                                                 S::kHostError, S::kKitError, S::kCloseKit};
    const std::vector<ChainStep> reopened = {S::kHost, S::kOpenKit, S::kLibrary, S::kCloseKit, S::kOpenKit, S::kKeep};
    const std::vector<ChainStep> reopenedKnown = {S::kHost, S::kOpenKit,   S::kLibrary, S::kCloseKit, S::kOpenKit,
                                                  S::kKeep, S::kHostError, S::kCloseKit};
    const std::vector<ChainStep> laterKept = {S::kHost, S::kOpenKit, S::kLater, S::kKeep, S::kKitError};
    const std::vector<ChainStep> laterLeft = {S::kHost, S::kOpenKit, S::kLater, S::kCloseKit};
    const std::vector<ChainStep> laterPutBack = {S::kHost, S::kOpenKit, S::kLater, S::kKeep, S::kCloseKit};
    const std::vector<ChainStep> laterThenLibrary = {S::kHost, S::kOpenKit, S::kLater, S::kKeep, S::kLibrary, S::kKeep};
    const std::vector<ChainStep> laterThenLibraryKnown = {S::kHost, S::kOpenKit, S::kLater,     S::kKeep,
                                                          S::kLibrary, S::kKeep, S::kHostError, S::kCloseKit};
    const struct {
        const char* name;
        const std::vector<ChainStep>& steps;
        ChainFault fault;
        int host, library, later;
        ChainParty inPlace;
    } cases[] = {
        {"library's set after the kit's opened", libraryOpen, kError, 1, 1, 0, kPartyLibrary},
        {"kit's put back over the library's", libraryKept, kError, 1, 1, 0, kPartyOther},
        {"closed with the library's in place", libraryLeft, kError, 1, 1, 0, kPartyLibrary},
        {"closed with the kit's in place over the library's", libraryPutBack, kError, 1, 1, 0, kPartyLibrary},
        {"closed after the library's passed an error back", libraryKnown, kError, 1, 0, 0, kPartyHost},
        {"opened again after a close left the library's", reopened, kError, 1, 1, 0, kPartyOther},
        {"closed again after the library's passed an error back", reopenedKnown, kError, 1, 0, 0, kPartyHost},
        {"host's later ones under the kit's", laterKept, kError, 0, 0, 1, kPartyOther},
        {"closed with the host's later ones in place", laterLeft, kError, 0, 0, 1, kPartyLater},
        {"closed with the kit's in place over the host's later ones", laterPutBack, kError, 0, 0, 1, kPartyLater},
        {"library's over the host's later ones", laterThenLibrary, kError, 0, 1, 1, kPartyOther},
        {"closed after the library's over the host's later ones passed an error back", laterThenLibraryKnown, kError,
         0, 0, 1, kPartyLater},
        {"lost: library's set after the kit's opened", libraryOpen, kLoss, 1, 1, 0, kPartyLibrary},
        {"lost: kit's put back over the library's", libraryKept, kLoss, 1, 1, 0, kPartyOther},
        {"lost: closed with the library's in place", libraryLeft, kLoss, 1, 1, 0, kPartyLibrary},
        {"lost: closed with the kit's in place over the library's", libraryPutBack, kLoss, 1, 1, 0, kPartyLibrary},
        {"lost: opened again after a close left the library's", reopened, kLoss, 1, 1, 0, kPartyOther},
        {"lost: host's later ones under the kit's", laterKept, kLoss, 0, 0, 1, kPartyOther},
        {"lost: closed with the kit's in place over the host's later ones", laterPutBack, kLoss, 0, 0, 1, kPartyLater},
        {"lost: library's over the host's later ones", laterThenLibrary, kLoss, 0, 1, 1, kPartyOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainHeard heard;
        EXPECT_EQ(ChainInChild(c.steps, c.fault, heard), kSurvived);
        EXPECT_EQ(heard.host, c.host);
        EXPECT_EQ(heard.library, c.library);
        EXPECT_EQ(heard.later, c.later);
        EXPECT_EQ(heard.forKit, 0);
        EXPECT_EQ(heard.inPlace, c.inPlace);
    }
}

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
