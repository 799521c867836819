// The kit's own top-level X11 windows: creation with the window manager's hints, pictures, focus
// and a modal event loop.
#include "platform/gui/x11_dialog_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>

#include "platform/gui/x11_connection_loss.h"
#include "platform/gui/x11_picture_window.h"

namespace qx::gui {
namespace {

// The host's window holding `w`: the nearest window from it up that carries WM_STATE (a window
// manager's client, ICCCM), else the root window's child that holds it; a reparenting window
// manager's frame, between the client and the root, names no window a manager keeps dialogs over.
// 0 when `w` names no window.
Window ClientWindowHolding(Display* d, Window w)
{
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    Window topLevel = 0;
    for (int depthLeft = 64; w && depthLeft > 0; --depthLeft) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success) {
            if (data) XFree(data);
            if (type != 0) return w;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        topLevel = w;
        if (!parent || parent == root) break;
        w = parent;
    }
    return topLevel;
}

} // namespace

bool X11DialogWindow::open(const std::string& title, int width, int height, const char* resourceName,
                           const Placement& placement)
{
    const Window owner = placement.owner;
    const int cascade = placement.cascade;
    close();
    broken_.store(false);
    Display* d = OpenKitDisplay(broken_);
    if (!d) return false;
    const KitXWork work;
    display_ = d;
    width_ = width;
    height_ = height;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    converter_.init(visual, depth);

    // Centred over the owner when it is a window of this display, else on the screen.
    int x = (DisplayWidth(d, screen) - width) / 2, y = (DisplayHeight(d, screen) - height) / 3;
    XWindowAttributes ownerAttrs{};
    int ownerX = 0, ownerY = 0;
    Window child = 0;
    // The owner is the editor's window inside the host's; window managers keep a dialog over the
    // host's window that holds it.
    // The replies say whether the owner exists; its errors end on the connection.
    Window hostWindow = 0;
    bool ownerFound = false;
    const bool hasOwner = owner && Trapped(d, [&] {
        ownerFound = XGetWindowAttributes(d, owner, &ownerAttrs) != 0 &&
                     XTranslateCoordinates(d, owner, RootWindow(d, screen), 0, 0, &ownerX, &ownerY, &child) != 0;
        if (ownerFound) hostWindow = ClientWindowHolding(d, owner);
    }) && ownerFound && hostWindow;
    if (hasOwner) {
        x = ownerX + (ownerAttrs.width - width) / 2;
        y = ownerY + (ownerAttrs.height - height) / 2;
    }
    x = std::clamp(x + cascade * 32, 0, std::max(0, DisplayWidth(d, screen) - width));
    y = std::clamp(y + cascade * 32, 0, std::max(0, DisplayHeight(d, screen) - height));

    XSetWindowAttributes attrs{};
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    attrs.background_pixel = BlackPixel(d, screen);
    window_ = XCreateWindow(d, RootWindow(d, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask | CWBackPixel, &attrs);

    // A fixed-size dialog named by its title, which the window manager's close button closes.
    XSizeHints* size = XAllocSizeHints();
    XClassHint* cls = XAllocClassHint();
    XWMHints* wm = XAllocWMHints();
    if (size) {
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
    }
    std::string resName = resourceName, resClass = "Quendrix";
    if (cls) {
        cls->res_name = resName.data();
        cls->res_class = resClass.data();
    }
    if (wm) {
        wm->flags = InputHint;
        wm->input = True;
    }
    Xutf8SetWMProperties(d, window_, title.c_str(), title.c_str(), nullptr, 0, size, wm, cls);
    if (size) XFree(size);
    if (cls) XFree(cls);
    if (wm) XFree(wm);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    if (hasOwner) {
        XSetTransientForHint(d, window_, hostWindow);
        // Only a window its owner waits for is modal: a message leaves the editor usable.
        if (placement.modal) {
            Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
            XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&modal), 1);
        }
    }
    deleteWindow_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, window_, &deleteWindow_, 1);

    gc_ = XCreateGC(d, window_, 0, nullptr);
    image_ = MakeImage(d, visual, depth, width, height);
    if (!image_) {
        close();
        return false;
    }
    XMapRaised(d, window_);
    XFlush(d);
    return true;
}

void X11DialogWindow::show(const RgbaImage& pixels)
{
    if (!display_ || pixels.width() != width_ || pixels.height() != height_) return;
    converter_.fill(image_, pixels, CRect(0, 0, width_, height_));
    PutKitImage(display_, window_, gc_, image_, 0, 0, width_, height_);
}

bool X11DialogWindow::endedBy(const XEvent& e)
{
    if (e.type == DestroyNotify && e.xdestroywindow.window == window_) {
        destroyed_ = true;
        return true;
    }
    return e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_;
}

void X11DialogWindow::takeFocus()
{
    if (focused_ || !display_) return;
    focused_ = true;
    // Its error (a window not yet viewable) ends on the connection: nothing waits for the answer.
    const KitXWork work;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
}

void X11DialogWindow::callAttention()
{
    if (!display_ || broken() || destroyed_) return;
    const KitXWork work;
    // A window manager decides what comes to the front: it is asked, as a pager asks it.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(display_, window_);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XBell(display_, 0);
    XFlush(display_);
}

void X11DialogWindow::close()
{
    if (!display_) return;
    if (image_) XDestroyImage(image_);
    {
        const KitXWork work;
        // On a broken connection the requests go nowhere (the server freed all it held), and the
        // GC's memory is still ours.
        if (gc_) XFreeGC(display_, gc_);
        if (!destroyed_) XDestroyWindow(display_, window_);
    }
    CloseKitDisplay(display_);
    image_ = nullptr;
    gc_ = nullptr;
    display_ = nullptr;
    window_ = 0;
    focused_ = false;
    destroyed_ = false;
}

void X11DialogWindow::runModal(const ModalInput& input)
{
    X11DialogWindow* const outer = SetThreadModal(this);
    RgbaImage pixels;
    const auto paint = [&] {
        input.draw(pixels);
        show(pixels);
    };
    while (display_ && !input.finished()) {
        // Ended from outside: as its close ends it.
        if (broken() || destroyed_) {
            input.close();
            break;
        }
        // The editor behind is not idled meanwhile: its exposures are answered while waiting.
        XEvent e;
        if (!NextKitEvent(display_, e)) {
            WaitHoldingEditor(ConnectionNumber(display_), display_, -1);
            continue;
        }
        switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0) {
                takeFocus();
                paint();
            }
            continue;
        case ButtonPress:
            if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
                if (input.wheel) input.wheel(e.xbutton.button == Button4 ? 1 : -1);
            } else if (e.xbutton.button == Button1) {
                input.press(CPoint(e.xbutton.x, e.xbutton.y), static_cast<uint32_t>(e.xbutton.time));
            }
            break;
        case ButtonRelease:
            if (e.xbutton.button != Button1) continue;
            input.release(CPoint(e.xbutton.x, e.xbutton.y));
            break;
        case KeyPress:
            input.key(e.xkey);
            break;
        default:
            if (endedBy(e)) input.close();
            continue;
        }
        if (!input.finished()) paint();
    }
    SetThreadModal(outer);
    DropInputBehindModal(display_);
}

X11DialogWindow::Placement PlacementOver(void* ownerWindow, bool modal, int cascade)
{
    X11DialogWindow::Placement placement;
    placement.owner = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ownerWindow));
    placement.modal = modal;
    placement.cascade = cascade;
    return placement;
}

unsigned long HostClientWindow(void* ownerWindow)
{
    const auto owner = static_cast<Window>(reinterpret_cast<uintptr_t>(ownerWindow));
    if (!owner) return 0;
    std::atomic<bool> broken{false};
    Display* d = OpenKitDisplay(broken);
    if (!d) return 0;
    Window found = 0;
    if (!Trapped(d, [&] { found = ClientWindowHolding(d, owner); }) || broken.load()) found = 0;
    CloseKitDisplay(d);
    return found;
}

unsigned long PressedKey(XKeyEvent& e)
{
    // The first look-up on a connection asks the server for its keyboard's map.
    const KitXWork work;
    return XLookupKeysym(&e, 0);
}

std::string TypedText(XKeyEvent& e, unsigned long* keysym)
{
    char buffer[16] = {};
    KeySym key = NoSymbol;
    int n = 0;
    {
        // As PressedKey's, the first look-up asks the server.
        const KitXWork work;
        n = XLookupString(&e, buffer, sizeof buffer, &key, nullptr);
    }
    if (keysym) *keysym = key;
    std::string text;
    for (int k = 0; k < n; ++k) {
        const auto c = static_cast<unsigned char>(buffer[k]);
        if (c < 0x20 || c == 0x7F) return {};
        // Latin-1, as XLookupString gives it, to UTF-8.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

} // namespace qx::gui
