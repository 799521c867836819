// The kit's modal windows under a real reparenting window manager (xfwm4) on the test's virtual
// display, worked by real X input: the question an editor asks is transient for the host's own
// window (not the manager's frame around it), so a click on the editor leaves it above the host's
// window with the keyboard; what the user does to the editor meanwhile is dropped, not carried out
// once the question is answered; and the desktop's chooser is tied to the same host window. A
// chooser whose window ignores that (Debian 12's zenity) is made transient for the host's window by
// the kit and comes to the front with the keyboard at a click on the editor; its window destroyed
// from outside ends it as a cancel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/control.h"
#include "platform/gui/frame.h"
#include "platform/gui/message_window.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_x11_input.h"
#include "tests/support/gui_x11_kit_windows.h"
#include "tests/support/gui_x11_window_manager.h"
#include "tests/support/test_support.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qx::gui {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kManagedHostWidth = 640;
constexpr int kManagedHostHeight = 420;

struct ValueChanges : CControlListener {
    int count = 0;
    void valueChanged(CControl*) override { ++count; }
};

// The windows a window property lists (32-bit ids).
std::vector<Window> WindowList(Display* d, Window w, const char* property)
{
    std::vector<Window> list;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            list.assign(ids, ids + count);
        }
        XFree(data);
    }
    return list;
}

bool HasWmState(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(d, "WM_STATE", False);
    if (XGetWindowProperty(d, w, state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return false;
    if (data) XFree(data);
    return type != 0;
}

// Waits until the window manager has handled everything the server gave it so far: it answers a
// request for a new window's frame extents in turn.
bool WindowManagerCaughtUp(Display* d)
{
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    bool answered = false;
    for (const auto until = Clock::now() + std::chrono::seconds(5); !answered && Clock::now() < until;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            answered = count == 4;
            XFree(data);
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return answered;
}

Window Focus(Display* d)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

// Whether `upper` comes after `lower` in the window manager's stacking order (bottom to top).
bool StackedAbove(Display* d, Window upper, Window lower)
{
    const std::vector<Window> stack = WindowList(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING");
    const auto u = std::find(stack.begin(), stack.end(), upper), l = std::find(stack.begin(), stack.end(), lower);
    return u != stack.end() && l != stack.end() && u > l;
}

CPoint MiddleOf(const CRect& r) { return CPoint(r.left + r.width() / 2, r.top + r.height() / 2); }

class GuiX11UnderWindowManager : public test::KitWindowsOverAFrame {
protected:
    void SetUp() override
    {
        test::KitWindowsOverAFrame::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        if (WithWindowManager()) {
            ASSERT_TRUE(wm.start(why)) << why;
        }
        OpenFrame(kManagedHostWidth, kManagedHostHeight, 4, &changes);
    }
    virtual bool WithWindowManager() const { return true; }

    Window HostWindow() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(host.parentHandle())); }
    void* EditorWindow() const { return frame->backend().systemWindow(); }
    Window EditorId() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(EditorWindow())); }

    ValueChanges changes;
    test::WindowManager wm;
};

TEST_F(GuiX11UnderWindowManager, AQuestionStaysAboveTheHostAndWhatTheEditorGetsMeanwhileIsDropped)
{
    const std::string caption = "Save Program";
    const std::string text = "Overwrite existing file ?";
    const MessageLayout layout = LayOutQuestion(caption, text);
    std::vector<float> before;
    for (const auto* knob : tree.knobs) before.push_back(knob->getValue());
    const CPoint knob = MiddleOf(tree.knobs[0]->getViewSize());
    const CPoint other = MiddleOf(tree.knobs[1]->getViewSize());

    bool answer = true;
    test::DriveModal(caption, [&] { answer = qx::os::AskYesNo(caption, text, EditorWindow()); },
                     [&] {
                         test::XInput in;
                         X11TestHost question;
                         Display* d = XOpenDisplay(nullptr);
                         if (!d || !in.attach(caption) || !question.attach(caption)) {
                             ADD_FAILURE() << "no question window with the keyboard";
                             if (d) XCloseDisplay(d);
                             return;
                         }
                         const auto questionWindow = static_cast<Window>(
                             reinterpret_cast<uintptr_t>(question.parentHandle()));
                         // Transient for the host's own window, which the manager manages.
                         Window owner = 0;
                         EXPECT_TRUE(XGetTransientForHint(d, questionWindow, &owner));
                         EXPECT_EQ(owner, HostWindow());
                         EXPECT_TRUE(HasWmState(d, owner)) << "transient for a window no manager manages";

                         // A drag on a knob and a click on another, on the editor behind.
                         in.dragOn(EditorId(), knob.x, knob.y, 0, -30);
                         in.clickOn(EditorId(), other.x, other.y);
                         EXPECT_TRUE(WindowManagerCaughtUp(d));
                         bool above = false;
                         for (const auto until = Clock::now() + std::chrono::seconds(5);
                              !above && Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
                             above = StackedAbove(d, questionWindow, HostWindow()) && Focus(d) == questionWindow;
                         EXPECT_TRUE(StackedAbove(d, questionWindow, HostWindow()))
                             << "the click buried the question behind the host's window";
                         EXPECT_EQ(Focus(d), questionWindow) << "the question lost the keyboard";

                         const CPoint no = MiddleOf(layout.buttons[1].rect);
                         in.click(no.x, no.y);
                         EXPECT_TRUE(in.waitGone());
                         XCloseDisplay(d);
                     });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(ShowsPicture());
    EXPECT_EQ(changes.count, 0) << "the editor carried out what was done to it while the question was up";
    for (size_t k = 0; k < tree.knobs.size(); ++k) EXPECT_EQ(tree.knobs[k]->getValue(), before[k]) << "knob " << k;
}

// A stand-in for the desktop's chooser that writes its name and arguments, a line each, to
// $QX_TEST_CHOOSER_ARGS and cancels.
constexpr const char* kRecordingChooser = R"(#!/bin/sh
{
  printf '%s\n' "${0##*/}"
  printf '%s\n' "$@"
} > "$QX_TEST_CHOOSER_ARGS"
exit 1
)";

TEST_F(GuiX11UnderWindowManager, TheDesktopsChooserIsTiedToTheHostsWindow)
{
    const std::string dir = qx::test::MakeTempDir("chooser-owner");
    const std::string bin = dir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    qx::test::ScopedEnv path("PATH", bin);
    qx::test::ScopedEnv args("QX_TEST_CHOOSER_ARGS", dir + "/args.txt");
    qx::test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    qx::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    qx::test::ScopedEnv kde("KDE_FULL_SESSION", "");
    qx::os::SetHeadlessDialogsForTesting(false);
    const std::string id = std::to_string(HostWindow());
    struct Case {
        const char* chooser;
        bool owner;
        std::vector<std::string> attach;  // the arguments that tie it to a window
    } cases[] = {{"zenity", true, {"--attach=" + id}}, {"zenity", false, {}},
                 {"kdialog", true, {"--attach", id}},  {"kdialog", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chooser) + (c.owner ? " with the editor" : " without an owner"));
        for (const char* name : {"zenity", "kdialog"}) unlink((bin + "/" + name).c_str());
        std::ofstream(bin + "/" + c.chooser) << kRecordingChooser;
        ASSERT_EQ(chmod((bin + "/" + c.chooser).c_str(), 0755), 0);
        qx::os::DialogRequest request;
        request.title = "Load Program";
        request.extensions = {"fxp"};
        request.initialFolder = dir;
        request.ownerWindow = c.owner ? EditorWindow() : nullptr;
        std::string chosen;
        EXPECT_FALSE(qx::os::RunFileDialog(request, chosen));
        std::ifstream in(dir + "/args.txt");
        const std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> attach;
        for (size_t start = 0; start < received.size();) {
            const size_t end = std::min(received.find('\n', start), received.size());
            const std::string line = received.substr(start, end - start);
            if (line.rfind("--attach", 0) == 0 || (!attach.empty() && attach.back() == "--attach"))
                attach.push_back(line);
            start = end + 1;
        }
        EXPECT_EQ(attach, c.attach);
    }
    qx::os::SetHeadlessDialogsForTesting(true);
    qx::os::TakeDialogRequests();
}

// The desktop's chooser as a program that maps a window of its own (its pid in _NET_WM_PID, no
// WM_TRANSIENT_FOR), as Debian's zenity does whatever --attach says.
constexpr const char* kWindowChooserTitle = "Stand-in Chooser";

class GuiX11ChooserWindow : public GuiX11UnderWindowManager {
protected:
    void SetUp() override
    {
        GuiX11UnderWindowManager::SetUp();
        if (HasFatalFailure()) return;
        dir = qx::test::MakeTempDir("chooser-window");
        const std::string bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        std::ofstream(bin + "/zenity") << "#!/bin/sh\nexec \"$QX_TEST_CHOOSER_WINDOW\" '" << kWindowChooserTitle << "'\n";
        ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
        env.push_back(std::make_unique<qx::test::ScopedEnv>("PATH", bin));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_TEST_CHOOSER_WINDOW", QX_TEST_CHOOSER_WINDOW));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("WAYLAND_DISPLAY", ""));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("KDE_FULL_SESSION", ""));
        request.title = "Export Sound Program";
        request.mode = qx::os::DialogMode::Save;
        request.extensions = {"fxp"};
        request.initialFolder = dir;
        request.ownerWindow = EditorWindow();
    }
    void TearDown() override
    {
        qx::os::SetHeadlessDialogsForTesting(true);
        qx::os::TakeDialogRequests();
        env.clear();
        GuiX11UnderWindowManager::TearDown();
    }
    // Runs the dialog on this thread (the editor's) while `drive` works the chooser's window from
    // another; whether it chose, and what it said on stderr.
    bool RunChooser(const std::function<void()>& drive, std::string& err)
    {
        qx::os::SetHeadlessDialogsForTesting(false);
        bool chose = true;
        ::testing::internal::CaptureStderr();
        test::DriveModal(kWindowChooserTitle, [&] {
            std::string chosen;
            chose = qx::os::RunFileDialog(request, chosen);
        }, drive);
        err = ::testing::internal::GetCapturedStderr();
        return chose;
    }

    // The chooser's window, once made transient for the host's window, destroyed by another
    // client while the chooser runs on: a cancel, said on stderr, without waiting for the chooser.
    void DestroyedFromOutsideEndsAsACancel();

    std::string dir;
    qx::os::DialogRequest request;
    std::vector<std::unique_ptr<qx::test::ScopedEnv>> env;
};

TEST_F(GuiX11ChooserWindow, AChooserThatBelongsToNoWindowStaysAboveTheHostAfterAClickOnTheEditor)
{
    const CPoint knob = MiddleOf(tree.knobs[0]->getViewSize());
    const float before = tree.knobs[0]->getValue();
    std::string err;
    const bool chose = RunChooser([&] {
        test::XInput in;
        X11TestHost chooser;
        Display* d = XOpenDisplay(nullptr);
        if (!d || !in.attach(kWindowChooserTitle) || !chooser.attach(kWindowChooserTitle)) {
            ADD_FAILURE() << "no chooser's window with the keyboard";
            if (d) XCloseDisplay(d);
            return;
        }
        const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(chooser.parentHandle()));
        // Made transient for the host's own window.
        Window owner = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(5);
             owner != HostWindow() && Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (!XGetTransientForHint(d, window, &owner)) owner = 0;
        EXPECT_EQ(owner, HostWindow()) << "the chooser belongs to no window";

        in.clickOn(EditorId(), knob.x, knob.y);
        EXPECT_TRUE(WindowManagerCaughtUp(d));
        bool front = false;
        for (const auto until = Clock::now() + std::chrono::seconds(5); !front && Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            front = StackedAbove(d, window, HostWindow()) && Focus(d) == window;
        EXPECT_TRUE(StackedAbove(d, window, HostWindow())) << "the click buried the chooser behind the host's window";
        EXPECT_EQ(Focus(d), window) << "the chooser lost the keyboard";
        in.askToClose();
        EXPECT_TRUE(in.waitGone());
        XCloseDisplay(d);
    }, err);
    EXPECT_FALSE(chose);
    EXPECT_EQ(err, "") << "closed by its user: a quiet cancel";
    ASSERT_TRUE(ShowsPicture());
    EXPECT_EQ(tree.knobs[0]->getValue(), before) << "the editor carried out the click";
    EXPECT_EQ(changes.count, 0);
}

void GuiX11ChooserWindow::DestroyedFromOutsideEndsAsACancel()
{
    std::string err;
    const bool chose = RunChooser([&] {
        // Once shown and looked after (transient for the host's window), as a user meets it.
        X11TestHost chooser;
        Display* d = XOpenDisplay(nullptr);
        Window owner = 0;
        if (d && chooser.attach(kWindowChooserTitle)) {
            const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(chooser.parentHandle()));
            for (const auto until = Clock::now() + std::chrono::seconds(5); owner != HostWindow() && Clock::now() < until;
                 std::this_thread::sleep_for(std::chrono::milliseconds(10)))
                if (!XGetTransientForHint(d, window, &owner)) owner = 0;
        }
        if (d) XCloseDisplay(d);
        EXPECT_EQ(owner, HostWindow());
        EXPECT_TRUE(test::EndFromOutside(kWindowChooserTitle, test::OutsideEnd::kDestroyWindow));
    }, err);
    EXPECT_FALSE(chose);
    EXPECT_NE(err.find("zenity's window was closed while it ran on"), std::string::npos) << err;
    EXPECT_EQ(err.find("status 3"), std::string::npos) << "the chooser ran on until it ended by itself: " << err;
    EXPECT_TRUE(ShowsPicture());
}

// Without a window manager the chooser's window is found among the root's children.
class GuiX11ChooserWindowAlone : public GuiX11ChooserWindow {
protected:
    bool WithWindowManager() const override { return false; }
};

TEST_F(GuiX11ChooserWindow, AChoosersWindowDestroyedFromOutsideEndsItAsACancel) { DestroyedFromOutsideEndsAsACancel(); }

TEST_F(GuiX11ChooserWindowAlone, AChoosersWindowDestroyedFromOutsideEndsItAsACancel)
{
    DestroyedFromOutsideEndsAsACancel();
}

} // namespace
} // namespace qx::gui
