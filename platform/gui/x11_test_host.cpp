// X11TestHost: a top-level window, captures and synthetic clicks.
#include "platform/gui/x11_test_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <ctime>

#include "platform/gui/mouse.h"

namespace qx::gui {
namespace {

// Drives and inspects X11 windows for tests over one display connection, opened at first use.
// create, attach and attachToScreen choose the target and record its id, size and ownership, which
// captures, synthetic events and queries then use, so one of them has to succeed first. Mouse
// points are given in the target's coordinates; windowAt finds the deepest child there, and send
// translates the point and delivers the event. mouseDown remembers that child in grab_, so moves
// and the release go to it until mouseUp clears it.
Display* D(void* p)
{
    return static_cast<Display*>(p);
}

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. An empty mask gives 0
// instead of looping forever.
int ChannelShift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) { mask >>= 1; ++s; }
    return s;
}

// The mapped top-level window of that name, or 0: a child of the root window, or under a
// reparenting window manager the client inside its frame.
Window TopLevelNamed(Display* d, const std::string& name, Window parentWindow = 0, int depth = 0)
{
    Window found = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parentWindow ? parentWindow : DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    // The server lists children from the bottom of the stack up, and the walk stops at its first
    // match, so with two siblings of the same name the lower one is found.
    for (unsigned k = 0; k < count && !found; ++k) {
        XWindowAttributes a;
        char* text = nullptr;
        if (XGetWindowAttributes(d, children[k], &a) && a.map_state == IsViewable) {
            // Children that are not viewable are neither compared nor entered. The root's children
            // are depth 0 and depth 2 is still compared but not entered, so names are looked for
            // down to three levels below the root.
            if (XFetchName(d, children[k], &text) && text && name == text) found = children[k];
            else if (depth < 2) found = TopLevelNamed(d, name, children[k], depth + 1);
        }
        if (text) XFree(text);
    }
    if (children) XFree(children);
    return found;
}

// Windows of other clients may go away while the tree is walked: their errors are not the test's.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A motion or button event at a point of `target` (x, y there; rx, ry on the root window).
XEvent PointerEvent(Display* d, int type, Window target, int x, int y, int rx, int ry, unsigned state,
                    unsigned button)
{
    XEvent e{};
    // Motion and button events are laid out differently within the XEvent union, so each is filled
    // through its own member.
    if (type == MotionNotify) {
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = target;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.time = CurrentTime;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.x_root = rx;
        e.xmotion.y_root = ry;
        e.xmotion.state = state;
        e.xmotion.same_screen = True;
    } else {
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = target;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rx;
        e.xbutton.y_root = ry;
        e.xbutton.state = state;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
    }
    return e;
}

void Sleep10ms()
{
    struct timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

} // namespace

// Only a window made by create is destroyed here; an attached one belongs to its own client, and
// the root window to the server.
X11TestHost::~X11TestHost()
{
    if (!display_) return;
    if (ownWindow_) XDestroyWindow(D(display_), window_);
    XCloseDisplay(D(display_));
}

// Connects once and reuses the connection afterwards. Xlib keeps one error handler for the whole
// process, so IgnoreErrors also covers other connections in it: a refused request shows in a
// return value instead of ending the process.
bool X11TestHost::openDisplay()
{
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (display_) XSetErrorHandler(&IgnoreErrors);
    return display_ != nullptr;
}

// Looks for the name, then sleeps 10 ms between tries. The bound is inclusive: a timeout of 0
// still looks once, and 50 looks up to six times. Only the sleeps are counted, so the real wait
// can be longer.
bool X11TestHost::attach(const std::string& name, int timeoutMs)
{
    if (!openDisplay()) return false;
    Display* d = D(display_);
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        XSync(d, False);
        if (const Window w = TopLevelNamed(d, name)) {
            XWindowAttributes a;
            // The window may go away between the search and this query. Failing here leaves the
            // earlier target as it was, since an own window is destroyed only after the new one
            // has answered.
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

// Makes the root window the target, so captures cover the screen and mouse points are screen
// coordinates.
bool X11TestHost::attachToScreen()
{
    if (!openDisplay()) return false;
    Display* d = D(display_);
    if (ownWindow_) XDestroyWindow(d, window_);
    window_ = DefaultRootWindow(d);
    ownWindow_ = false;
    width_ = DisplayWidth(d, DefaultScreen(d));
    height_ = DisplayHeight(d, DefaultScreen(d));
    return true;
}

// Reports the window's origin on the root window, what it is transient for and whether it is
// marked modal. A missing hint or property leaves that field at its default and is no failure.
bool X11TestHost::placement(Placement& out)
{
    if (!display_) return false;
    Display* d = D(display_);
    out = Placement{};
    Window child = 0, transientFor = 0;
    if (!XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &out.x, &out.y, &child)) return false;
    if (XGetTransientForHint(d, window_, &transientFor)) out.transientFor = transientFor;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    if (XGetWindowProperty(d, window_, XInternAtom(d, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib returns format 32 items as C longs, 8 bytes each on 64-bit Linux, so they must be
        // read as unsigned long and not as 32-bit integers.
        if (format == 32)
            for (unsigned long k = 0; k < count; ++k)
                out.modal = out.modal || reinterpret_cast<const unsigned long*>(data)[k] == modal;
        XFree(data);
    }
    return true;
}

// Looks once without waiting, unlike attach, and leaves the current target alone.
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
    // Must come before the mapping: without this selection no MapNotify would arrive, and the loop
    // below would block forever.
    XSelectInput(d, window_, StructureNotifyMask);
    XMapWindow(d, window_);
    XEvent e;
    do {
        XNextEvent(d, &e);
    } while (e.type != MapNotify || e.xmap.window != window_);
    XSync(d, False);
    return true;
}

// The pointer carries the X window id itself and must not be dereferenced. It is the form
// HostClientWindow and PlacementOver take for an owner.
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
    // The server refuses a window that is not viewable, or an area reaching outside the window or
    // the screen. With IgnoreErrors installed, that comes back as a null image.
    XImage* img = XGetImage(d, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (!img) return false;
    const int rs = ChannelShift(img->red_mask), gs = ChannelShift(img->green_mask), bs = ChannelShift(img->blue_mask);
    out.resize(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // Shifts each channel down to bit 0 and keeps its low 8 bits, which presumes channels
            // of 8 bits. With the red mask 0xFF0000 the shift is 16, so pixel 0x123456 gives red
            // 0x12, green 0x34 and blue 0x56.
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

// Descends from window_ into the child holding the point until there is none, so the result is the
// deepest window there, or window_ itself. Each translation starts from window_, so x and y stay
// unchanged along the way. Callers check the display first.
unsigned long X11TestHost::windowAt(int x, int y) const
{
    Display* d = D(display_);
    Window target = window_;
    for (;;) {
        Window child = 0;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(d, window_, target, x, y, &cx, &cy, &child) || !child) break;
        target = child;
    }
    return target;
}

// Works out the point both in the target and on the root window, as a pointer event carries both.
// True means the event was sent, not that a client has handled it.
bool X11TestHost::send(int type, unsigned long target, int x, int y, unsigned button, unsigned state)
{
    Display* d = D(display_);
    const Window root = DefaultRootWindow(d);
    int tx = 0, ty = 0, rx = 0, ry = 0;
    Window ignored = 0;
    if (!XTranslateCoordinates(d, window_, target, x, y, &tx, &ty, &ignored)) return false;
    XTranslateCoordinates(d, window_, root, x, y, &rx, &ry, &ignored);
    XEvent e = PointerEvent(d, type, target, tx, ty, rx, ry, state, button);
    const long mask = type == MotionNotify ? PointerMotionMask
                      : type == ButtonPress ? ButtonPressMask
                                            : ButtonReleaseMask;
    // With propagation on, an event no client selected on the target goes up to the nearest
    // ancestor where one did, much as real input does.
    XSendEvent(d, target, True, mask, &e);
    XSync(d, False);
    return true;
}

namespace {

// X's modifier and held-button state bits for the kit's bits.
unsigned StateOf(uint32_t bits)
{
    unsigned s = 0;
    if (bits & kShift) s |= ShiftMask;
    if (bits & kControl) s |= ControlMask;
    if (bits & kAlt) s |= Mod1Mask;
    if (bits & kLButton) s |= Button1Mask;
    if (bits & kMButton) s |= Button2Mask;
    if (bits & kRButton) s |= Button3Mask;
    return s;
}

// Right wins over middle, and left is the answer when neither bit is set, even for no button at
// all.
unsigned ButtonOf(uint32_t bits)
{
    return bits & kRButton ? Button3 : bits & kMButton ? Button2 : Button1;
}

constexpr uint32_t kModifierBits = kShift | kControl | kAlt;

} // namespace

// Keeps the window under the point in grab_, imitating the grab X makes by itself while a button
// is held.
bool X11TestHost::mouseDown(int x, int y, uint32_t buttons)
{
    if (!display_) return false;
    grab_ = windowAt(x, y);
    // The state an event carries is the one before it: no button is held yet.
    return send(ButtonPress, grab_, x, y, ButtonOf(buttons), StateOf(buttons & kModifierBits));
}

// During a drag the pressed window stays the target even when the point has left it, so the
// translated coordinates may be negative or beyond its size.
bool X11TestHost::mouseMove(int x, int y, uint32_t buttons)
{
    if (!display_) return false;
    return send(MotionNotify, grab_ ? grab_ : windowAt(x, y), x, y, 0, StateOf(buttons));
}

// Unlike the press, the release has its own button in the state, because that button was still
// held just before. The grab is cleared before sending, so a failed send does not leave it behind.
bool X11TestHost::mouseUp(int x, int y, uint32_t buttons)
{
    if (!display_) return false;
    const Window target = grab_ ? grab_ : windowAt(x, y);
    grab_ = 0;
    return send(ButtonRelease, target, x, y, ButtonOf(buttons), StateOf(buttons));
}

// X reports the wheel as buttons 4 (up) and 5 (down), with a press and a release per notch: 3
// sends three pairs of button 4, -2 two pairs of button 5, and 0 sends nothing and succeeds.
bool X11TestHost::wheel(int x, int y, int notches, uint32_t modifiers)
{
    if (!display_) return false;
    const Window target = windowAt(x, y);
    const unsigned button = notches > 0 ? Button4 : Button5;
    for (int k = 0; k < (notches > 0 ? notches : -notches); ++k)
        if (!send(ButtonPress, target, x, y, button, StateOf(modifiers & kModifierBits)) ||
            !send(ButtonRelease, target, x, y, button, StateOf(modifiers & kModifierBits)))
            return false;
    return true;
}

// Button 3 is the right one; any other number clicks the left. No release is sent when the press
// fails.
bool X11TestHost::click(int x, int y, int button, bool shift)
{
    const uint32_t bits = (button == 3 ? kRButton : kLButton) | (shift ? kShift : 0u);
    return mouseDown(x, y, bits) && mouseUp(x, y, bits);
}

// Sizes below 1 are refused, since X has no empty windows. The recorded size follows the request
// because capture reads that many pixels.
bool X11TestHost::resize(int width, int height)
{
    if (!display_ || width <= 0 || height <= 0) return false;
    XResizeWindow(D(display_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(D(display_), False);
    width_ = width;
    height_ = height;
    return true;
}

// Takes the waiting events off the connection and drops them. XPending does not block, so an empty
// queue returns at once.
void X11TestHost::pump()
{
    if (!display_) return;
    Display* d = D(display_);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

// Looks at direct children only. Viewable means the ancestors are mapped too, so a mapped child of
// an unmapped window does not count.
bool X11TestHost::showsChild()
{
    if (!display_) return false;
    Display* d = D(display_);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window_, &root, &parent, &children, &count)) return false;
    bool shown = false;
    for (unsigned int k = 0; k < count && !shown; ++k) {
        XWindowAttributes attrs{};
        shown = XGetWindowAttributes(d, children[k], &attrs) && attrs.map_state == IsViewable;
    }
    if (children) XFree(children);
    return shown;
}

// Waits for a viewable override-redirect child of the root window, the kind a window manager
// leaves alone, as menus are. The point is in the popup's own coordinates, not the target's. The
// bound is exclusive here: 50 gives up to five tries, and 0 fails without looking.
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
    // The move comes first, so the popup learns where the pointer is before the release picks
    // there. Both events show button 1 as held, as in a drag from the press that opened the popup.
    for (int type : {MotionNotify, ButtonRelease}) {
        XEvent e = PointerEvent(d, type, popup, x, y, rx, ry, Button1Mask, Button1);
        // Mask 0: delivered to the client that made the popup, whatever grab is active.
        XSendEvent(d, popup, False, 0, &e);
    }
    XSync(d, False);
    return true;
}

// Takes an X keysym name such as Return; false if the name is unknown or no key of the keyboard
// map produces it. Only the keycode is sent, without modifiers, so on a usual layout "A" arrives
// as a lowercase a.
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

// Sends what a window manager sends for its close button; the window's client decides what
// follows, and nothing is destroyed here. With no event mask the message goes to the client that
// created the window, whatever events it selected.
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
