// Real X input for tests of the kit's modal windows: key presses, clicks and wheel turns made by
// the X server's test extension (XTest), as a user's keyboard and mouse make them, reaching the
// window that has the keyboard or lies under the pointer. It works on a display connection of its
// own, so it can drive a window whose modal loop holds the test's thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/gui/x11_test_host.h"

namespace qx::gui::test {

class XInput {
public:
    XInput() = default;
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    ~XInput();

    // Opens DISPLAY and waits (up to timeoutMs) for a mapped top-level window of that name that has
    // the keyboard; false when there is none (or no test extension).
    bool attach(const std::string& name, int timeoutMs = 5000);
    // A press and release of a key by its keysym name ("Return", "Down", "a"), with Shift held for
    // a keysym on the key's shifted level.
    bool key(const char* keysymName);
    // Keys for each character of an ASCII text.
    bool type(const std::string& text);
    // Button 1 at a point of the window: one click, or two in quick succession.
    bool click(int x, int y);
    bool doubleClick(int x, int y);
    // Wheel notches at a point of the window (positive: up).
    bool wheel(int x, int y, int notches);
    // Button 1 at a point of another window (one behind the attached one, say; no window need be
    // attached): a click, or a press there, a move by (dx, dy) in steps and the release.
    bool clickOn(unsigned long window, int x, int y);
    bool dragOn(unsigned long window, int x, int y, int dx, int dy);
    // What a window manager's close button sends the window.
    bool askToClose();
    // Whether the window is still shown.
    bool shown();
    // Waits until the window is gone (true) or the time is up.
    bool waitGone(int timeoutMs = 5000);

private:
    bool open();
    bool moveTo(int x, int y) { return moveTo(window_, x, y); }
    bool moveTo(unsigned long window, int x, int y);
    bool button(unsigned button);
    X11TestHost host_;  // finds the window and closes it as a window manager would
    std::string name_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// How another program ends a window of ours, as xdotool's windowkill and windowclose do: the
// server closes the connection of the window's client, or destroys the window.
enum class OutsideEnd { kKillClient, kDestroyWindow };
// Ends the shown top-level window of that title so, from a connection of its own; false when no
// such window is shown (waited for up to timeoutMs).
bool EndFromOutside(const std::string& title, OutsideEnd how, int timeoutMs = 5000);

// Runs `modal` (which shows a modal window of that title and returns when it is answered) on the
// calling thread while `drive` works the window from a second thread. Should the window still be
// open some time after `drive` is done (a failed step, a window that ignored its input), it is
// asked to close (its cancel), so a failure never hangs the test.
void DriveModal(const std::string& title, const std::function<void()>& modal, const std::function<void()>& drive,
                int graceMs = 5000);

} // namespace qx::gui::test
