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

} // namespace

X11TestHost::~X11TestHost()
{
    if (!display_) return;
    XDestroyWindow(D(display_), window_);
    XCloseDisplay(D(display_));
}

bool X11TestHost::create(int width, int height)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    display_ = d;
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
        if (!popup) {
            struct timespec ts{0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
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

} // namespace qx::gui
