// A frame's window keeps its picture while a modal window of the kit holds the thread that idles
// it: under a virtual display the question window, the kit's file dialog, a popup menu and the
// desktop's chooser (a stand-in child process) each run on the test's thread while a second thread
// moves the modal window off the frame and clears the frame's window with exposures; the window
// must show the frame's picture again before the modal ends, not the black of its background.
// What the user does to the frame's window meanwhile is dropped, not carried out once the modal
// window is answered; a popup still gets its own clicks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/file_chooser.h"
#include "platform/gui/frame.h"
#include "platform/gui/message_window.h"
#include "platform/gui/mouse.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/file_dialog.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_x11_input.h"
#include "tests/support/gui_x11_kit_windows.h"
#include "tests/support/test_support.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace qx::gui {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A stand-in for the desktop's chooser: it says it runs, then waits (at most ten seconds) until
// told to cancel.
constexpr const char* kChooser = R"(#!/bin/sh
PATH=/usr/bin:/bin
: > "$QX_TEST_CHOOSER_DIR/started"
n=0
while [ ! -e "$QX_TEST_CHOOSER_DIR/cancel" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done
exit 1
)";

// One modal window of the kit: run on the test's thread, returning once answered.
struct ModalCase {
    const char* name;
    std::function<void()> run;
    std::function<bool()> shown;  // whether it is up
    std::function<void()> end;    // answers it as its user would
};

class GuiX11ModalExpose : public test::KitWindowsOverAFrame {
protected:
    void SetUp() override
    {
        test::KitWindowsOverAFrame::SetUp();
        if (HasFatalFailure()) return;
        OpenFrame(kWidth, kHeight, 4);
    }

    Window FrameWindow() const
    {
        return static_cast<Window>(reinterpret_cast<uintptr_t>(frame->backend().systemWindow()));
    }

    // Runs the modal on this thread while a second thread waits for it to be shown, does `meanwhile`
    // and then answers it (again until it returns: a popup may still be opening, say). Whether it
    // was shown.
    bool RunWhile(const ModalCase& modal, const std::function<void()>& meanwhile)
    {
        std::atomic<bool> answered{false};
        bool shown = false;
        std::thread user([&] {
            for (const auto until = Clock::now() + std::chrono::seconds(5); !shown && Clock::now() < until; SleepMs(10))
                shown = modal.shown();
            meanwhile();
            for (int tries = 0; tries < 40 && !answered.load(); ++tries) {
                modal.end();
                for (int k = 0; k < 25 && !answered.load(); ++k) SleepMs(10);
            }
        });
        modal.run();
        answered.store(true);
        user.join();
        EXPECT_TRUE(shown) << modal.name << ": never shown";
        return shown;
    }

    // Runs the modal while a second thread moves every other top-level window to the screen's lower
    // right corner, clears the frame's window with exposures and looks whether the picture comes
    // back. True when the window showed the picture again while the modal was still open.
    bool PictureComesBackDuring(const ModalCase& modal)
    {
        const RgbaImage expected = frame->image();
        const Window hostWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(host.parentHandle()));
        const Window frameWindow = FrameWindow();
        bool back = false;
        RunWhile(modal, [&] {
            Display* d = XOpenDisplay(nullptr);
            if (!d) return;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
                for (unsigned k = 0; k < count; ++k) {
                    XWindowAttributes a;
                    if (children[k] != hostWindow && XGetWindowAttributes(d, children[k], &a) &&
                        a.map_state == IsViewable)
                        XMoveWindow(d, children[k], DisplayWidth(d, 0) - 40, DisplayHeight(d, 0) - 40);
                }
                if (children) XFree(children);
            }
            XClearArea(d, frameWindow, 0, 0, 0, 0, True);
            XSync(d, False);
            RgbaImage now;
            for (const auto until = Clock::now() + std::chrono::seconds(3); !back && Clock::now() < until; SleepMs(10))
                back = host.capture(now) && now == expected;
            XCloseDisplay(d);
        });
        return back;
    }

    // The modal windows of the kit, over the frame's window, and the desktop's chooser (a stand-in
    // on PATH, which the file dialog runs as a child process).
    std::vector<ModalCase> Modals();

    std::string dir;
    qx::os::DialogRequest request;
    std::vector<std::unique_ptr<qx::test::ScopedEnv>> env;
};

// Whether a mapped top-level window of that name is on the display.
bool WindowShown(const std::string& title)
{
    X11TestHost probe;
    return probe.shows(title);
}

// A mapped popup (an override-redirect window), or 0.
Window Popup(Display* d)
{
    Window found = 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned k = 0; k < count && !found; ++k) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[k], &a) && a.override_redirect && a.map_state == IsViewable)
                found = children[k];
        }
        if (children) XFree(children);
    }
    return found;
}

// Whether a popup is shown; with `escape`, dismisses it by the Escape key.
bool Popup(bool escape)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window popup = Popup(d);
    if (popup && escape) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = d;
        e.xkey.window = popup;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym("Escape"));
        e.xkey.same_screen = True;
        // Mask 0: delivered to the client that made the popup.
        XSendEvent(d, popup, False, 0, &e);
    }
    XCloseDisplay(d);
    return popup != 0;
}

void AskToClose(const std::string& title)
{
    X11TestHost probe;
    if (probe.attach(title, 0)) probe.askToClose();
}

std::vector<ModalCase> GuiX11ModalExpose::Modals()
{
    if (dir.empty()) {
        dir = qx::test::MakeTempDir("modal-expose");
        request.title = "Load Program";
        request.extensions = {"fxp"};
        request.initialFolder = dir;
        request.ownerWindow = frame->backend().systemWindow();
        const std::string bin = dir + "/bin";
        EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
        for (const char* name : {"zenity", "kdialog"}) {
            std::ofstream(bin + "/" + name) << kChooser;
            EXPECT_EQ(chmod((bin + "/" + name).c_str(), 0755), 0);
        }
        env.push_back(std::make_unique<qx::test::ScopedEnv>("PATH", bin));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_TEST_CHOOSER_DIR", dir));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("WAYLAND_DISPLAY", ""));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("KDE_FULL_SESSION", ""));
    }
    const CRect menuButton = tree.menu->getVisibleSizeInFrame();
    return {
        {"question", [] { AskInQuestionWindow("Replace the bank?", "The bank has changes."); },
         [] { return WindowShown("Replace the bank?"); }, [] { AskToClose("Replace the bank?"); }},
        {"kit's file dialog", [this] { RunKitFileDialog(request); }, [this] { return WindowShown(request.title); },
         [this] { AskToClose(request.title); }},
        {"popup menu",
         [this, menuButton] {
             MenuChoice choice;
             frame->backend().menuChooser()->choose(*tree.menu, menuButton, choice);
         },
         [] { return Popup(false); }, [] { Popup(true); }},
        {"desktop's chooser",
         [this] {
             // Each run starts the stand-in anew.
             unlink((dir + "/started").c_str());
             unlink((dir + "/cancel").c_str());
             qx::os::SetHeadlessDialogsForTesting(false);
             std::string chosen;
             qx::os::RunFileDialog(request, chosen);
             qx::os::SetHeadlessDialogsForTesting(true);
         },
         [this] { return std::ifstream(dir + "/started").good(); },
         [this] { std::ofstream(dir + "/cancel") << "x"; }},
    };
}

TEST_F(GuiX11ModalExpose, TheFramesWindowKeepsItsPictureWhileAModalWindowRuns)
{
    for (const ModalCase& modal : Modals()) {
        EXPECT_TRUE(PictureComesBackDuring(modal)) << modal.name << ": the frame's window stays black";
        EXPECT_TRUE(ShowsPicture()) << modal.name << ": no picture after it";
    }
}

TEST_F(GuiX11ModalExpose, WhatTheFramesWindowGetsWhileAModalWindowRunsIsDropped)
{
    const CRect knob = tree.knobs[0]->getViewSize();
    const int x = knob.left + knob.width() / 2;
    for (const ModalCase& modal : Modals()) {
        if (std::string(modal.name) == "popup menu") continue;  // its own events: below
        SCOPED_TRACE(modal.name);
        tree.knobs[0]->setValue(0.0f);
        ASSERT_TRUE(ShowsPicture());
        const float before = tree.knobs[0]->getValue();
        RunWhile(modal, [&] {
            // A drag up the knob, and the answer straight after it: nothing of the drag may be left
            // for the frame's next idle.
            host.mouseDown(x, knob.bottom - 2, kLButton);
            host.mouseMove(x, knob.top + 8, kLButton);
            host.mouseMove(x, knob.top, kLButton);
            host.mouseUp(x, knob.top, kLButton);
        });
        ASSERT_TRUE(ShowsPicture());
        EXPECT_EQ(tree.knobs[0]->getValue(), before) << "the drag made while it was up was carried out";
    }

    // A popup waits on the frame's own connection: a click outside it still dismisses it.
    MenuChoice choice;
    bool chosen = true;
    std::atomic<bool> closed{false};
    std::thread user([&] {
        for (const auto until = Clock::now() + std::chrono::seconds(5); !Popup(false) && Clock::now() < until;)
            SleepMs(10);
        test::XInput in;
        for (int tries = 0; tries < 40 && !closed.load(); ++tries) {
            in.clickOn(FrameWindow(), x, knob.top);
            for (int k = 0; k < 25 && !closed.load(); ++k) SleepMs(10);
        }
        if (!closed.load()) Popup(true);
    });
    chosen = frame->backend().menuChooser()->choose(*tree.menu, tree.menu->getVisibleSizeInFrame(), choice);
    closed.store(true);
    user.join();
    EXPECT_FALSE(chosen);
}

// A view whose press asks a question (as the editor's save buttons do) and that wants the press's
// release, which ends what the press began (an edit bracket, a held button).
class AskingView : public CView {
public:
    AskingView(const CRect& size, void* owner) : CView(size), owner_(owner) {}
    CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override
    {
        ++presses;
        qx::os::AskYesNo("Asked By A Press", "Overwrite existing file ?", owner_);
        asked = true;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override
    {
        ++releases;
        return kMouseEventHandled;
    }
    int presses = 0;
    int releases = 0;
    bool asked = false;

private:
    void* owner_;
};

// The release of the click that opened a modal window reaches the frame while that window is up:
// it is the end of a press begun before it, so it is kept while everything else done meanwhile
// is dropped; without it the pressed view would stay held (and the host's edit open).
TEST_F(GuiX11ModalExpose, ThePressThatOpensAModalWindowStillGetsItsRelease)
{
    const CRect area(kWidth - 60, kHeight - 40, kWidth - 10, kHeight - 10);
    auto* view = new AskingView(area, frame->backend().systemWindow());
    frame->addView(view);
    view->forget();  // the frame holds it
    ASSERT_TRUE(ShowsPicture());
    const CRect knob = tree.knobs[0]->getViewSize();
    const float before = tree.knobs[0]->getValue();
    test::DriveModal("Asked By A Press",
                     [&] {
                         test::XInput in;
                         ASSERT_TRUE(in.clickOn(FrameWindow(), area.left + 10, area.top + 10));
                         for (const auto until = Clock::now() + std::chrono::seconds(10);
                              !view->asked && Clock::now() < until; SleepMs(10))
                             frame->idle();
                     },
                     [&] {
                         test::XInput in;
                         if (!in.attach("Asked By A Press")) return;
                         // A drag on a knob meanwhile, which must not happen later.
                         in.dragOn(FrameWindow(), knob.left + knob.width() / 2, knob.bottom - 2, 0, -20);
                         in.key("Escape");
                         in.waitGone();
                     });
    ASSERT_TRUE(view->asked);
    for (int k = 0; k < 20; ++k) {
        frame->idle();
        SleepMs(5);
    }
    EXPECT_EQ(view->presses, 1);
    EXPECT_EQ(view->releases, 1) << "the press that asked never got its release";
    EXPECT_EQ(tree.knobs[0]->getValue(), before) << "the drag made while the question was up was carried out";
}

} // namespace
} // namespace qx::gui
