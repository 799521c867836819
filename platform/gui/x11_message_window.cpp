// Message windows on X11. Each window has a display connection and a thread of its own that runs
// its small event loop until OK is clicked (or Return, Escape, space, the window manager's close),
// then closes both: nothing waits for the user, and no host has to pump anything for the window to
// answer. The caller only opens the connection and maps the window. The library's unload (the
// registry's destructor) closes the windows still open and joins their threads.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gui/message_window.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/x11_pixels.h"

namespace qx::gui {
namespace {

constexpr size_t kMaxWindows = 8;  // more at once only reach stderr
constexpr int kPollMs = 50;        // how soon a window sees that it must close

struct MessageWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Atom deleteWindow = 0;
    MessageLayout layout;
    PixelConverter converter;
    XImage* image = nullptr;
    RgbaImage pixels;
    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    std::thread thread;

    void paint(bool pressed)
    {
        DrawMessage(layout, pressed, pixels);
        converter.fill(image, pixels, CRect(0, 0, layout.width, layout.height));
        XPutImage(display, window, gc, image, 0, 0, 0, 0, layout.width, layout.height);
        XFlush(display);
    }

    void close()
    {
        if (image) XDestroyImage(image);
        if (gc) XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        image = nullptr;
        gc = nullptr;
        display = nullptr;
    }

    // The window's own event loop, on its thread.
    void run()
    {
        bool pressed = false, done = false;
        while (!done && !quit.load()) {
            while (!done && XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                switch (e.type) {
                case Expose:
                    if (e.xexpose.count == 0) paint(pressed);
                    break;
                case ButtonPress:
                    if (e.xbutton.button == Button1 && layout.button.pointInside(CPoint(e.xbutton.x, e.xbutton.y))) {
                        pressed = true;
                        paint(true);
                    }
                    break;
                case ButtonRelease:
                    if (e.xbutton.button != Button1) break;
                    done = pressed && layout.button.pointInside(CPoint(e.xbutton.x, e.xbutton.y));
                    if (pressed && !done) paint(false);
                    pressed = false;
                    break;
                case KeyPress: {
                    const KeySym key = XLookupKeysym(&e.xkey, 0);
                    done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
                    break;
                }
                case ClientMessage:
                    done = static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow;
                    break;
                default:
                    break;
                }
            }
            if (done) break;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, kPollMs);
        }
        close();
        finished.store(true);
    }
};

// Creates and maps the window on its own connection; null without a display. Windows open at the
// same time are placed `cascade` steps apart, so each one's edge stays in view.
std::unique_ptr<MessageWindow> OpenWindow(const qx::os::MessageRecord& message, int cascade)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    auto w = std::make_unique<MessageWindow>();
    w->display = d;
    w->layout = LayOutMessage(message);
    const int width = w->layout.width, height = w->layout.height;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    w->converter.init(visual, depth);
    XSetWindowAttributes attrs{};
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    attrs.background_pixel = WhitePixel(d, screen);
    const int x = std::max(0, (DisplayWidth(d, screen) - width) / 2 + cascade * 32);
    const int y = std::max(0, (DisplayHeight(d, screen) - height) / 3 + cascade * 32);
    w->window = XCreateWindow(d, RootWindow(d, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWEventMask | CWBackPixel, &attrs);

    // A fixed-size dialog named by the caption, which the window manager's close button closes.
    XSizeHints* size = XAllocSizeHints();
    XClassHint* cls = XAllocClassHint();
    if (size) {
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
    }
    std::string resName = "quendrix-message", resClass = "Quendrix";
    if (cls) {
        cls->res_name = resName.data();
        cls->res_class = resClass.data();
    }
    Xutf8SetWMProperties(d, w->window, message.caption.c_str(), message.caption.c_str(), nullptr, 0, size, nullptr,
                         cls);
    if (size) XFree(size);
    if (cls) XFree(cls);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w->window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(message.caption.data()),
                    static_cast<int>(message.caption.size()));
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, w->window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    w->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w->window, &w->deleteWindow, 1);

    w->gc = XCreateGC(d, w->window, 0, nullptr);
    w->image = MakeImage(d, visual, depth, width, height);
    if (!w->image) {
        w->close();
        return nullptr;
    }
    XMapRaised(d, w->window);
    XFlush(d);
    return w;
}

// The open windows; its destructor runs at the library's unload and at process exit.
class WindowRegistry {
public:
    ~WindowRegistry()
    {
        qx::os::SetMessagePresenter(nullptr);  // later messages (other destructors) reach stderr only
        closeAll();
    }

    bool show(const qx::os::MessageRecord& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        if (windows_.size() >= kMaxWindows) return false;
        std::unique_ptr<MessageWindow> w = OpenWindow(message, static_cast<int>(windows_.size()));
        if (!w) return false;
        MessageWindow* raw = w.get();
        try {
            raw->thread = std::thread([raw] { raw->run(); });
        } catch (const std::system_error&) {
            raw->close();
            return false;
        }
        windows_.push_back(std::move(w));
        return true;
    }

    void closeAll()
    {
        std::vector<std::unique_ptr<MessageWindow>> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing.swap(windows_);
        }
        for (auto& w : closing) w->quit.store(true);
        for (auto& w : closing) w->thread.join();
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        return static_cast<int>(windows_.size());
    }

private:
    // Joins the threads of windows that were closed by their user.
    void reap()
    {
        for (size_t k = 0; k < windows_.size();) {
            if (windows_[k]->finished.load()) {
                windows_[k]->thread.join();
                windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<MessageWindow>> windows_;
};

WindowRegistry& Registry()
{
    static WindowRegistry registry;
    return registry;
}

} // namespace

bool ShowMessageWindow(const qx::os::MessageRecord& message) { return Registry().show(message); }

void CloseMessageWindows() { Registry().closeAll(); }

int OpenMessageWindowCount() { return Registry().count(); }

void UseMessageWindows()
{
    Registry();  // built before the presenter can be called, so it is destroyed after it is last used
    qx::os::SetMessagePresenter(&ShowMessageWindow);
}

} // namespace qx::gui
