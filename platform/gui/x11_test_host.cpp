// X11TestHost: a top-level window, captures and synthetic clicks.
#include "platform/gui/x11_test_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <ctime>

namespace qx::gui {
namespace {

Display* D(void* p)
{
    return static_cast<Display*>(p);
}

int ChannelShift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) { mask >>= 1; ++s; }
    return s;
}

// The mapped top-level window of that name, or 0.
Window TopLevelNamed(Display* d, const std::string& name)
{
    Window found = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned k = 0; k < count && !found; ++k) {
        XWindowAttributes a;
        char* text = nullptr;
        if (XGetWindowAttributes(d, children[k], &a) && a.map_state == IsViewable &&
            XFetchName(d, children[k], &text) && text) {
            if (name == text) found = children[k];
        }
        if (text) XFree(text);
    }
    if (children) XFree(children);
    return found;
}

// Windows of other clients may go away while the tree is walked: their errors are not the test's.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

void Sleep10ms()
{
    struct timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

} // namespace

X11TestHost::~X11TestHost()
{
    if (!display_) return;
    if (ownWindow_) XDestroyWindow(D(display_), window_);
    XCloseDisplay(D(display_));
}

bool X11TestHost::openDisplay()
{
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (display_) XSetErrorHandler(&IgnoreErrors);
    return display_ != nullptr;
}

bool X11TestHost::attach(const std::string& name, int timeoutMs)
{
    if (!openDisplay()) return false;
    Display* d = D(display_);
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        XSync(d, False);
        if (const Window w = TopLevelNamed(d, name)) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, w, &a)) return false;
            if (ownWindow_) XDestroyWindow(d, window_);
            window_ = w;
            ownWindow_ = false;
            width_ = a.width;
            height_ = a.height;
            return true;
        }
        Sleep10ms();
    }
    return false;
}

bool X11TestHost::shows(const std::string& name)
{
    if (!openDisplay()) return false;
    XSync(D(display_), False);
    return TopLevelNamed(D(display_), name) != 0;
}

bool X11TestHost::create(int width, int height)
{
    if (!openDisplay()) return false;
    Display* d = D(display_);
    ownWindow_ = true;
    width_ = width;
    height_ = height;
    const int screen = DefaultScreen(d);
    window_ = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width, height, 0, 0, WhitePixel(d, screen));
    XSelectInput(d, window_, StructureNotifyMask);
    XMapWindow(d, window_);
    XEvent e;
    do {
        XNextEvent(d, &e);
    } while (e.type != MapNotify || e.xmap.window != window_);
    XSync(d, False);
    return true;
}

void* X11TestHost::parentHandle() const
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(window_));
}

void X11TestHost::sync()
{
    if (display_) XSync(D(display_), False);
}

bool X11TestHost::capture(RgbaImage& out)
{
    if (!display_) return false;
    Display* d = D(display_);
    XSync(d, False);
    XImage* img = XGetImage(d, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!img) return false;
    const int rs = ChannelShift(img->red_mask), gs = ChannelShift(img->green_mask), bs = ChannelShift(img->blue_mask);
    out.resize(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = out.pixel(x, y);
            o[0] = static_cast<uint8_t>(p >> rs);
            o[1] = static_cast<uint8_t>(p >> gs);
            o[2] = static_cast<uint8_t>(p >> bs);
            o[3] = 255;
        }
    XDestroyImage(img);
    return true;
}

bool X11TestHost::click(int x, int y, int button, bool shift)
{
    if (!display_) return false;
    Display* d = D(display_);
    // Descend to the deepest window under the point.
    Window target = window_;
    int tx = x, ty = y;
    for (;;) {
        Window child = 0;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(d, window_, target, x, y, &cx, &cy, &child)) return false;
        tx = cx;
        ty = cy;
        if (!child) break;
        target = child;
    }
    Window root = DefaultRootWindow(d);
    int rx = 0, ry = 0;
    Window ignored = 0;
    XTranslateCoordinates(d, window_, root, x, y, &rx, &ry, &ignored);
    const unsigned buttonMask = button == 3 ? Button3Mask : Button1Mask;
    const unsigned modifiers = shift ? ShiftMask : 0;
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = target;
        e.xbutton.root = root;
        e.xbutton.subwindow = 0;
        e.xbutton.time = CurrentTime;
        e.xbutton.x = tx;
        e.xbutton.y = ty;
        e.xbutton.x_root = rx;
        e.xbutton.y_root = ry;
        e.xbutton.state = modifiers | (type == ButtonRelease ? buttonMask : 0);
        e.xbutton.button = static_cast<unsigned>(button);
        e.xbutton.same_screen = True;
        XSendEvent(d, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(d, False);
    return true;
}

bool X11TestHost::pickInPopup(int x, int y, int timeoutMs)
{
    if (!display_) return false;
    Display* d = D(display_);
    const Window root = DefaultRootWindow(d);
    Window popup = 0;
    for (int waited = 0; !popup && waited < timeoutMs; waited += 10) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, root, &r, &parent, &children, &count)) {
            for (unsigned k = 0; k < count && !popup; ++k) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[k], &a) && a.override_redirect && a.map_state == IsViewable)
                    popup = children[k];
            }
            if (children) XFree(children);
        }
        if (!popup) Sleep10ms();
    }
    if (!popup) return false;
    int rx = 0, ry = 0;
    Window ignored = 0;
    XTranslateCoordinates(d, popup, root, x, y, &rx, &ry, &ignored);
    for (int type : {MotionNotify, ButtonRelease}) {
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            e.xmotion.display = d;
            e.xmotion.window = popup;
            e.xmotion.root = root;
            e.xmotion.x = x;
            e.xmotion.y = y;
            e.xmotion.x_root = rx;
            e.xmotion.y_root = ry;
            e.xmotion.state = Button1Mask;
            e.xmotion.same_screen = True;
        } else {
            e.xbutton.display = d;
            e.xbutton.window = popup;
            e.xbutton.root = root;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.x_root = rx;
            e.xbutton.y_root = ry;
            e.xbutton.state = Button1Mask;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
        }
        // Mask 0: delivered to the client that made the popup, whatever grab is active.
        XSendEvent(d, popup, False, 0, &e);
    }
    XSync(d, False);
    return true;
}

bool X11TestHost::pressKey(const char* keysymName)
{
    if (!display_) return false;
    Display* d = D(display_);
    const KeySym key = XStringToKeysym(keysymName);
    const KeyCode code = key == NoSymbol ? 0 : XKeysymToKeycode(d, key);
    if (!code) return false;
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = window_;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = CurrentTime;
    e.xkey.keycode = code;
    e.xkey.same_screen = True;
    XSendEvent(d, window_, True, KeyPressMask, &e);
    XSync(d, False);
    return true;
}

bool X11TestHost::askToClose()
{
    if (!display_) return false;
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

} // namespace qx::gui
