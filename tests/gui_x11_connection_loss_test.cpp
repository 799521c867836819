// The loss of one of the kit's connections never ends the host's process: under a virtual display,
// in a child process (which Xlib would end), the connection of a message window, of a question or
// of the editor's own window (alone, or behind a question) is killed from another connection, as
// xdotool's windowkill does. Meanwhile the host has set I/O and error handlers of its own after the
// kit's window opened (as GDK does at each display it opens), or put Xlib's default back: neither
// may be called for the kit's connection, and the host's own connection still reaches the host's
// handler. The child must exit 0. A drag on the editor whose connection is lost ends its edit; the
// editor closes cleanly afterwards and a new one opens. So does a drag whose pointer grab ends
// without a release (the host's window hidden meanwhile, as a switch of desktops does).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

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
