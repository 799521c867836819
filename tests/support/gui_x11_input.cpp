// Real X input for tests, through the XTest extension, on a connection of its own.
#include "tests/support/gui_x11_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <ctime>

namespace qx::gui::test {
namespace {

Display* D(void* p)
{
    return static_cast<Display*>(p);
}

void SleepMs(int ms)
{
    struct timespec ts{ms / 1000, (ms % 1000) * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// Windows of other clients may go away while the tree is walked: their errors are not the test's.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Window TopLevelNamed(Display* d, const std::string& name)
{
    Window found = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned k = 0; k < count && !found; ++k) {
        XWindowAttributes a;
        char* text = nullptr;
        if (XGetWindowAttributes(d, children[k], &a) && a.map_state == IsViewable && XFetchName(d, children[k], &text) &&
            text && name == text)
            found = children[k];
        if (text) XFree(text);
    }
    if (children) XFree(children);
    return found;
}

// A short pause between input events, as a hand makes them; the window's loop keeps up.
constexpr int kStepMs = 15;

} // namespace

XInput::~XInput()
{
    if (display_) XCloseDisplay(D(display_));
}

bool XInput::attach(const std::string& name, int timeoutMs)
{
    if (!display_) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        XSetErrorHandler(&IgnoreErrors);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(D(display_), &event, &error, &major, &minor)) return false;
    }
    Display* d = D(display_);
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        XSync(d, False);
        window_ = TopLevelNamed(d, name);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (window_ && focus == window_) return true;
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
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
    SleepMs(kStepMs);
    return true;
}

bool XInput::type(const std::string& text)
{
    for (const char c : text) {
        std::string name;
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

bool XInput::moveTo(int x, int y)
{
    if (!display_ || !window_) return false;
    Display* d = D(display_);
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, window_, DefaultRootWindow(d), x, y, &rx, &ry, &child)) return false;
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    return true;
}

bool XInput::button(unsigned b)
{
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
    if (!moveTo(x, y) || !button(Button1) || !button(Button1)) return false;
    SleepMs(kStepMs);
    return true;
}

bool XInput::wheel(int x, int y, int notches)
{
    if (!moveTo(x, y)) return false;
    for (int k = 0; k < (notches > 0 ? notches : -notches); ++k) button(notches > 0 ? Button4 : Button5);
    SleepMs(kStepMs);
    return true;
}

bool XInput::askToClose()
{
    if (!display_ || !window_) return false;
    Display* d = D(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window_, False, NoEventMask, &e);
    XSync(d, False);
    return true;
}

bool XInput::shown()
{
    if (!display_ || !window_) return false;
    Display* d = D(display_);
    XSync(d, False);
    XWindowAttributes a;
    return XGetWindowAttributes(d, window_, &a) && a.map_state == IsViewable;
}

bool XInput::waitGone(int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (!shown()) return true;
        SleepMs(10);
    }
    return false;
}

void DriveModal(const std::function<void()>& modal, const std::function<void()>& drive, int graceMs)
{
    std::atomic<bool> answered{false};
    std::thread driver([&] {
        drive();
        // The watchdog: a window still open long after its input is closed as its user would.
        Display* d = XOpenDisplay(nullptr);
        for (int waited = 0; d && !answered.load(); waited += 10) {
            if (waited >= graceMs && waited % 500 == 0) {
                XSetErrorHandler(&IgnoreErrors);
                Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
                    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
                    const Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
                    for (unsigned k = 0; k < count; ++k) {
                        XEvent e{};
                        e.xclient.type = ClientMessage;
                        e.xclient.window = children[k];
                        e.xclient.message_type = protocols;
                        e.xclient.format = 32;
                        e.xclient.data.l[0] = static_cast<long>(close);
                        XSendEvent(d, children[k], False, NoEventMask, &e);
                    }
                    if (children) XFree(children);
                }
                XSync(d, False);
            }
            SleepMs(10);
        }
        if (d) XCloseDisplay(d);
    });
    modal();
    answered.store(true);
    driver.join();
}

} // namespace qx::gui::test
