// Real X input for tests, through the XTest extension, on a connection of its own.
#include "tests/support/gui_x11_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <ctime>
#include <mutex>

namespace qx::gui::test {
namespace {

// Sends fake keyboard and pointer events through the X server to a window that may belong to
// another thread. attach() opens the connection, finds the window and waits for it to hold the
// keyboard; this has to come before key() and type(), whose events go to whatever has the focus.
// Pointer calls go through moveTo, which turns window coordinates into root ones, and then press
// at the pointer. EndFromOutside and DriveModal need no XInput: one ends a window over a
// connection of its own, the other runs a modal window beside the thread that works it.
Display* D(void* p)
{
    return static_cast<Display*>(p);
}

void SleepMs(int ms)
{
    // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    struct timespec ts{ms / 1000, (ms % 1000) * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// A short pause between input events, as a hand makes them; the window's loop keeps up.
constexpr int kStepMs = 15;

} // namespace

XInput::~XInput()
{
    if (display_) XCloseDisplay(D(display_));
}

bool XInput::open()
{
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // libXtst makes its process-wide record of the extension at its first call without a lock: two
    // threads' first calls at once would each make one, and one would be lost.
    static std::mutex firstCall;
    std::lock_guard<std::mutex> lock(firstCall);
    return XTestQueryExtension(D(display_), &event, &error, &major, &minor);
}

bool XInput::attach(const std::string& name, int timeoutMs)
{
    if (!open() || !host_.attach(name, timeoutMs)) return false;
    name_ = name;
    // Name and window are kept before the wait for focus, so shown() and askToClose() can work
    // even if the focus never comes.
    window_ = static_cast<Window>(reinterpret_cast<uintptr_t>(host_.parentHandle()));
    Display* d = D(display_);
    // The <= gives one check even with a timeout of 0.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == window_) return true;
        SleepMs(10);
    }
    return false;
}

bool XInput::key(const char* keysymName)
{
    if (!display_ || !window_) return false;
    Display* d = D(display_);
    const KeySym sym = XStringToKeysym(keysymName);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    // For "A" the key's plain level is "a" and its shifted level is "A", so Shift is held; for "a"
    // the plain level matches and it is not.
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    // Waits until the server has processed the events, so the pause after it starts from their
    // delivery and not from their queueing.
    XSync(d, False);
    SleepMs(kStepMs);
    return true;
}

bool XInput::type(const std::string& text)
{
    for (const char c : text) {
        std::string name;
        // These characters have keysym names that differ from themselves, while letters and digits
        // are their own names. Other punctuation finds no keysym, and typing stops there with the
        // earlier characters already sent.
        switch (c) {
        case ' ': name = "space"; break;
        case '.': name = "period"; break;
        case '-': name = "minus"; break;
        case '_': name = "underscore"; break;
        case '/': name = "slash"; break;
        default: name = std::string(1, c); break;
        }
        if (!key(name.c_str())) return false;
    }
    return true;
}

bool XInput::moveTo(unsigned long window, int x, int y)
{
    if (!window || !open()) return false;
    Display* d = D(display_);
    int rx = 0, ry = 0;
    Window child = 0;
    // The position is asked for on each move, so a window that has moved since is still hit.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rx, &ry, &child)) return false;
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    return true;
}

bool XInput::button(unsigned b)
{
    // Presses wherever the pointer is, so callers first use moveTo, which also makes sure the
    // connection is open.
    Display* d = D(display_);
    XTestFakeButtonEvent(d, b, True, CurrentTime);
    XTestFakeButtonEvent(d, b, False, CurrentTime);
    XSync(d, False);
    return true;
}

bool XInput::click(int x, int y)
{
    if (!moveTo(x, y) || !button(Button1)) return false;
    SleepMs(kStepMs);
    return true;
}

bool XInput::doubleClick(int x, int y)
{
    // No pause between the two clicks, so they arrive well within a double-click interval.
    if (!moveTo(x, y) || !button(Button1) || !button(Button1)) return false;
    SleepMs(kStepMs);
    return true;
}

bool XInput::wheel(int x, int y, int notches)
{
    if (!moveTo(x, y)) return false;
    // X reports wheel turns as button clicks, 4 for up and 5 for down. A count of -3 clicks button
    // 5 three times, and 0 only moves the pointer.
    for (int k = 0; k < (notches > 0 ? notches : -notches); ++k) button(notches > 0 ? Button4 : Button5);
    SleepMs(kStepMs);
    return true;
}

bool XInput::clickOn(unsigned long window, int x, int y)
{
    if (!moveTo(window, x, y) || !button(Button1)) return false;
    SleepMs(kStepMs);
    return true;
}

bool XInput::dragOn(unsigned long window, int x, int y, int dx, int dy)
{
    if (!display_ || !moveTo(window, x, y)) return false;
    Display* d = D(display_);
    XTestFakeButtonEvent(d, Button1, True, CurrentTime);
    XSync(d, False);
    constexpr int kSteps = 8;
    for (int k = 1; k <= kSteps; ++k) {
        SleepMs(kStepMs);
        // Multiplying before dividing makes the last step land exactly on the target: a dx of 20
        // passes 2, 5, 7, 10, 12, 15, 17 and 20. A failed move leaves the loop, not the method, so
        // the button is still released.
        if (!moveTo(window, x + dx * k / kSteps, y + dy * k / kSteps)) break;
    }
    XTestFakeButtonEvent(d, Button1, False, CurrentTime);
    XSync(d, False);
    SleepMs(kStepMs);
    return true;
}

bool XInput::askToClose()
{
    return window_ && host_.askToClose();
}

bool XInput::shown()
{
    return window_ && host_.shows(name_);
}

bool XInput::waitGone(int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        // With nothing attached shown() is false, so this returns true at once.
        if (!shown()) return true;
        SleepMs(10);
    }
    return false;
}

bool EndFromOutside(const std::string& title, OutsideEnd how, int timeoutMs)
{
    X11TestHost shown;
    if (!shown.attach(title, timeoutMs)) return false;
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(shown.parentHandle()));
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // Killing the client closes its whole connection, with every window it has; destroying the
    // window leaves the client connected.
    if (how == OutsideEnd::kKillClient) XKillClient(d, window);
    else XDestroyWindow(d, window);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

void DriveModal(const std::string& title, const std::function<void()>& modal, const std::function<void()>& drive,
                int graceMs)
{
    std::atomic<bool> answered{false};
    std::thread driver([&] {
        drive();
        // The watchdog: a window still open long after its input is closed as its user would.
        X11TestHost host;
        // Time counts from the return of drive(), so a drive that never returns keeps the watchdog
        // from starting. With a grace of 5000 ms the window is asked to close at 5000 and every
        // 500 ms after that, until modal() has returned.
        for (int waited = 0; !answered.load(); waited += 10) {
            if (waited >= graceMs && waited % 500 == 0 && host.attach(title, 0)) host.askToClose();
            SleepMs(10);
        }
    });
    modal();
    answered.store(true);
    // The thread uses this function's locals by reference, so it must end before they go.
    driver.join();
}

} // namespace qx::gui::test
