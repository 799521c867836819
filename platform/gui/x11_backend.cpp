// The X11 backend: the frame is a child window of the host's X window, on a display connection of
// its own. Nothing runs on a thread of its own: the frame's idle (called from the editor's idle)
// takes the window's events and repaints with XPutImage. Popup menus are windows of their own with
// a pointer grab and a nested event loop, drawn by the kit's renderer. While a modal loop of the
// kit (a popup, a question, the file dialog, the desktop's chooser) holds the thread, the window's
// exposures are answered from the frame's last picture. The window's connection is one of the
// kit's: killed from outside (xdotool's windowkill), it ends the window's drawing and input, and
// the host goes on; a drag in progress ends there, as a release would end it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/frame.h"
#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/window_backend.h"
#include "platform/gui/x11_chooser_window.h"
#include "platform/gui/x11_connection_loss.h"
#include "platform/gui/x11_dialog_window.h"
#include "platform/gui/x11_picture_window.h"
#include "platform/gui/x11_pixels.h"
#include "platform/os/file_dialog.h"

namespace qx::gui {
namespace {

uint32_t ButtonsFrom(unsigned state, unsigned button)
{
    uint32_t b = 0;
    if (button == Button1 || (button == 0 && (state & Button1Mask))) b |= kLButton;
    if (button == Button2 || (button == 0 && (state & Button2Mask))) b |= kMButton;
    if (button == Button3 || (button == 0 && (state & Button3Mask))) b |= kRButton;
    if (state & ShiftMask) b |= kShift;
    if (state & ControlMask) b |= kControl;
    if (state & Mod1Mask) b |= kAlt;
    return b;
}

class X11Backend;

// One open level of a popup (the root menu or a cascaded sub-menu).
struct PopupLevel {
    COptionMenu* menu = nullptr;
    Window window = 0;
    MenuLayout layout;
    CRect onScreen;  // root coordinates
    int highlight = -1;
    int openSub = -1;
    RgbaImage pixels;
    XImage* image = nullptr;
};

class X11MenuChooser final : public MenuChooser {
public:
    explicit X11MenuChooser(X11Backend& backend) : backend_(backend) {}
    bool choose(COptionMenu& root, const CRect& button, MenuChoice& choice) override;

private:
    void openLevel(COptionMenu* menu, int rootX, int rootY);
    void closeFrom(size_t level);
    void paint(PopupLevel& l);
    int levelAt(int rootX, int rootY) const;

    X11Backend& backend_;
    std::vector<PopupLevel> levels_;
};

// The desktop's chooser is waited for as the kit's own modal windows are; once it has ended, the
// input the editor got meanwhile is dropped.
bool WaitForChooser(int fd, int timeoutMs)
{
    if (fd < 0) {
        DropInputBehindModal(nullptr);
        return false;
    }
    return WaitHoldingEditor(fd, nullptr, timeoutMs);
}

// The chooser is tied to the host's window that holds the editor.
unsigned long ChooserOwner(void* ownerWindow) { return HostClientWindow(ownerWindow); }

class X11Backend final : public WindowBackend, public X11PictureWindow {
public:
    X11Backend() : chooser_(*this) {}
    ~X11Backend() override { close(); }

    bool open(CFrame& frame, void* parent, int width, int height) override
    {
        frame_ = &frame;
        broken_.store(false);
        display_ = OpenKitDisplay(broken_);
        if (!display_) return false;
        const KitXWork work;
        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        converter_.init(visual_, depth_);
        const Window parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
        XSetWindowAttributes attrs{};
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                           StructureNotifyMask;
        attrs.background_pixel = BlackPixel(display_, screen);
        window_ = XCreateWindow(display_, parentWindow, 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask | CWBackPixel, &attrs);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        // The host's window is watched through the events of this connection (another client's
        // selection does not disturb the host's own); its size is known from the start.
        parent_ = parentWindow;
        XSelectInput(display_, parent_, StructureNotifyMask);
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, bits = 0;
        parentKnown_ = XGetGeometry(display_, parent_, &root, &x, &y, &w, &h, &border, &bits) != 0;
        parentWidth_ = static_cast<int>(w);
        parentHeight_ = static_cast<int>(h);
        makeImage(width, height);
        XMapWindow(display_, window_);
        XFlush(display_);
        keepPicture(display_);
        qx::os::SetChooserWait(&WaitForChooser);
        qx::os::SetChooserOwner(&ChooserOwner);
        WatchChooserWindows();
        return image_ != nullptr;
    }

    void close() override
    {
        if (!display_) return;
        forgetPicture();
        {
            const KitXWork work;
            if (image_) XDestroyImage(image_);
            image_ = nullptr;
            // On a broken connection the requests go nowhere, and the GC's memory is still ours.
            if (gc_) XFreeGC(display_, gc_);
            if (window_) XDestroyWindow(display_, window_);
        }
        CloseKitDisplay(display_);
        display_ = nullptr;
        window_ = 0;
        gc_ = nullptr;
        parent_ = 0;
        parentKnown_ = false;
    }

    void setSize(int width, int height) override
    {
        if (!usable()) return;
        const KitXWork work;
        XResizeWindow(display_, window_, width, height);
        makeImage(width, height);
        XFlush(display_);
    }

    void present(const RgbaImage& image, const std::vector<CRect>& rects) override
    {
        if (!usable() || !image_) return;
        for (CRect r : rects) {
            r.bound(CRect(0, 0, std::min(image.width(), image_->width), std::min(image.height(), image_->height)));
            if (r.isEmpty()) continue;
            converter_.fill(image_, image, r);
            PutKitImage(display_, window_, gc_, image_, r.left, r.top, r.width(), r.height());
        }
    }

    void pumpEvents() override
    {
        // Each event is handled after its read: a view may open a modal window, which waits.
        XEvent e;
        while (usable() && NextKitEvent(display_, e)) dispatch(e);
        // Lost here or while a modal loop answered the window: no release will come.
        if (display_ && lost()) endDrag();
    }

    bool lost() const override { return broken_.load(); }

    void answerExposures() override
    {
        if (!usable()) return;
        std::vector<CRect> rects;
        {
            const KitXWork work;
            XEvent e;
            while (XCheckTypedWindowEvent(display_, window_, Expose, &e)) rects.push_back(exposed(e.xexpose));
        }
        if (!rects.empty() && frame_) present(frame_->image(), rects);
    }

    bool dropInput(bool settle) override
    {
        if (!usable()) return false;
        const KitXWork work;
        if (settle) XSync(display_, False);
        // Releases stay: one ends the press that opened the modal window (its edit, its held
        // control); one whose press was dropped finds nothing held and does nothing.
        constexpr long kInput = ButtonPressMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
        bool pressed = false;
        XEvent e;
        while (XCheckWindowEvent(display_, window_, kInput, &e)) pressed = pressed || e.type == ButtonPress;
        return pressed;
    }

    // An exposure taken by a modal loop: the frame's last picture, as it is.
    void showPicture(const XExposeEvent& e)
    {
        if (frame_) present(frame_->image(), {exposed(e)});
    }

    MenuChooser* menuChooser() override { return &chooser_; }
    void* systemWindow() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }
    bool hostWindowSize(int& width, int& height) const override
    {
        if (!display_ || !parentKnown_) return false;
        width = parentWidth_;
        height = parentHeight_;
        return true;
    }

    // A change of the host's window's size (taken by whichever loop reads the connection).
    void noteHostWindow(const XEvent& e)
    {
        if (e.type != ConfigureNotify || e.xconfigure.event != parent_ || e.xconfigure.window != parent_) return;
        parentWidth_ = e.xconfigure.width;
        parentHeight_ = e.xconfigure.height;
        parentKnown_ = true;
    }

    Display* display() const { return display_; }
    Window window() const { return window_; }
    Visual* visual() const { return visual_; }
    int depth() const { return depth_; }
    GC gc() const { return gc_; }
    const PixelConverter& converter() const { return converter_; }
    CFrame* frame() const { return frame_; }

    // Events for the frame's window that arrive while a popup runs.
    void dispatch(const XEvent& e)
    {
        noteHostWindow(e);
        if (e.xany.window != window_ || !frame_) return;
        switch (e.type) {
        case Expose:
            frame_->invalidRect(exposed(e.xexpose));
            break;
        case ButtonPress: {
            const CPoint p(e.xbutton.x, e.xbutton.y);
            if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
                frame_->mouseWheel(p, e.xbutton.button == Button4 ? 1.0f : -1.0f, ButtonsFrom(e.xbutton.state, 0));
            } else {
                frame_->mouseDown(p, ButtonsFrom(e.xbutton.state, e.xbutton.button));
            }
            break;
        }
        case ButtonRelease:
            if (e.xbutton.button != Button4 && e.xbutton.button != Button5)
                frame_->mouseUp(CPoint(e.xbutton.x, e.xbutton.y), ButtonsFrom(e.xbutton.state, e.xbutton.button));
            break;
        case MotionNotify:
            frame_->mouseMoved(CPoint(e.xmotion.x, e.xmotion.y), ButtonsFrom(e.xmotion.state, 0));
            break;
        case LeaveNotify:
            // During a drag: the button's grab ended without its release (another client's grab,
            // or the host's window hidden or moved to another desktop, after which the pointer
            // leaves as usual), so none will come here.
            if (frame_->getMouseCapture() && (e.xcrossing.mode != NotifyNormal || !viewable())) endDrag();
            break;
        default:
            break;
        }
    }

private:
    static CRect exposed(const XExposeEvent& e) { return CRect::fromSize(e.x, e.y, e.width, e.height); }

    // Whether the window's connection may be used: open and not broken.
    bool usable() const { return display_ && !lost(); }

    bool viewable() const
    {
        const KitXWork work;
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
    }

    // Ends the drag in progress where the pointer was last seen, as its release would: the view
    // ends its edit, so the host never keeps one open.
    void endDrag()
    {
        if (!frame_ || !frame_->getMouseCapture()) return;
        CPoint where;
        frame_->getLastMousePoint(where);
        frame_->mouseUp(where, 0);
    }

    void makeImage(int w, int h)
    {
        if (image_) XDestroyImage(image_);
        image_ = MakeImage(display_, visual_, depth_, w, h);
    }

    CFrame* frame_ = nullptr;
    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Window window_ = 0;
    Window parent_ = 0;
    bool parentKnown_ = false;
    int parentWidth_ = 0;
    int parentHeight_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    PixelConverter converter_;
    X11MenuChooser chooser_;
    std::atomic<bool> broken_{false};
};

void X11MenuChooser::paint(PopupLevel& l)
{
    l.layout.render(*l.menu, l.highlight, l.pixels);
    backend_.converter().fill(l.image, l.pixels, CRect(0, 0, l.pixels.width(), l.pixels.height()));
    PutKitImage(backend_.display(), l.window, backend_.gc(), l.image, 0, 0, l.pixels.width(), l.pixels.height());
}

void X11MenuChooser::openLevel(COptionMenu* menu, int rootX, int rootY)
{
    Display* d = backend_.display();
    PopupLevel l;
    l.menu = menu;
    l.layout = MenuLayout::of(*menu);
    const int screen = DefaultScreen(d);
    const int sw = DisplayWidth(d, screen), sh = DisplayHeight(d, screen);
    const int w = l.layout.width(), h = l.layout.height();
    rootX = std::max(0, std::min(rootX, sw - w));
    rootY = std::max(0, std::min(rootY, sh - h));
    l.onScreen = CRect::fromSize(rootX, rootY, w, h);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ExposureMask;
    l.image = MakeImage(d, backend_.visual(), backend_.depth(), w, h);
    {
        const KitXWork work;
        l.window = XCreateWindow(d, RootWindow(d, screen), rootX, rootY, w, h, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(d, l.window);
    }
    levels_.push_back(std::move(l));
    paint(levels_.back());
}

void X11MenuChooser::closeFrom(size_t level)
{
    const KitXWork work;
    while (levels_.size() > level) {
        PopupLevel& l = levels_.back();
        if (l.image) XDestroyImage(l.image);
        XDestroyWindow(backend_.display(), l.window);
        levels_.pop_back();
    }
    if (!levels_.empty()) levels_.back().openSub = -1;
}

int X11MenuChooser::levelAt(int rootX, int rootY) const
{
    for (int k = static_cast<int>(levels_.size()) - 1; k >= 0; --k)
        if (levels_[k].onScreen.pointInside(CPoint(rootX, rootY))) return k;
    return -1;
}

bool X11MenuChooser::choose(COptionMenu& root, const CRect& button, MenuChoice& choice)
{
    Display* d = backend_.display();
    if (!d || backend_.lost() || root.getNbEntries() == 0) return false;
    int rx = 0, ry = 0;
    {
        const KitXWork work;
        Window child = 0;
        XTranslateCoordinates(d, backend_.window(), DefaultRootWindow(d), button.left, button.bottom, &rx, &ry,
                              &child);
    }
    openLevel(&root, rx, ry);
    bool grabbed = false;
    {
        const KitXWork work;
        const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        grabbed = XGrabPointer(d, levels_.front().window, True, mask, GrabModeAsync, GrabModeAsync, None, None,
                               CurrentTime) == GrabSuccess;
        XGrabKeyboard(d, levels_.front().window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    }
    bool done = !grabbed, chosen = false, moved = false;
    while (!done) {
        // The editor's connection killed: the popup ends with it.
        if (backend_.lost()) break;
        XEvent e;
        if (!NextKitEvent(d, e)) {
            WaitHoldingEditor(ConnectionNumber(d), d, -1);
            continue;
        }
        switch (e.type) {
        case Expose:
            for (PopupLevel& l : levels_)
                if (l.window == e.xany.window) paint(l);
            if (e.xany.window == backend_.window()) backend_.showPicture(e.xexpose);
            break;
        case MotionNotify: {
            moved = true;
            const int k = levelAt(e.xmotion.x_root, e.xmotion.y_root);
            if (k < 0) break;
            PopupLevel& l = levels_[k];
            const int entry = l.layout.entryAt(
                CPoint(e.xmotion.x_root - l.onScreen.left, e.xmotion.y_root - l.onScreen.top), *l.menu);
            if (entry == l.highlight) break;
            l.highlight = entry;
            paint(l);
            if (l.openSub != entry) {
                closeFrom(static_cast<size_t>(k) + 1);
                COptionMenu* sub = l.menu->getSubMenu(entry);
                if (sub && sub->getNbEntries() > 0) {
                    const CRect r = l.layout.entryRect(entry, *l.menu);
                    levels_[k].openSub = entry;
                    const CRect at = levels_[k].onScreen;
                    openLevel(sub, at.left + r.right, at.top + r.top);
                }
            }
            break;
        }
        case ButtonPress:
            if (levelAt(e.xbutton.x_root, e.xbutton.y_root) < 0) done = true;  // outside: dismissed
            break;
        case ButtonRelease: {
            const int k = levelAt(e.xbutton.x_root, e.xbutton.y_root);
            if (k < 0 || !moved) break;  // the release of the opening press
            PopupLevel& l = levels_[k];
            const int entry =
                l.layout.entryAt(CPoint(e.xbutton.x_root - l.onScreen.left, e.xbutton.y_root - l.onScreen.top), *l.menu);
            if (entry >= 0 && !l.menu->getSubMenu(entry)) {
                choice.menu = l.menu;
                choice.index = entry;
                chosen = done = true;
            }
            break;
        }
        case KeyPress:
            if (PressedKey(e.xkey) == XK_Escape) done = true;
            break;
        default:
            backend_.noteHostWindow(e);
            break;
        }
    }
    {
        const KitXWork work;
        XUngrabPointer(d, CurrentTime);
        XUngrabKeyboard(d, CurrentTime);
        closeFrom(0);
        XFlush(d);
    }
    if (CFrame* f = backend_.frame()) f->invalidRect(f->getViewSize());
    return chosen;
}

} // namespace

std::unique_ptr<WindowBackend> MakeSystemBackend(void* parent)
{
    if (!parent) return MakeNullBackend();
    return std::make_unique<X11Backend>();
}

} // namespace qx::gui
