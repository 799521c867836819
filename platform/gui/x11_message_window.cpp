// Message and question windows on X11. Each message window has a display connection and a thread
// of its own that runs its small event loop until OK is clicked (or Return, Escape, space, the
// window manager's close), then closes both: nothing waits for the user, and no host has to pump
// anything for the window to answer. The caller only opens the connection and maps the window. The
// library's unload closes the windows still open and joins their threads. A question is asked
// in a modal window on the asking thread, which waits for the answer. Both open over their owner
// window (the editor's) when one is given; the file dialog's placement serves them all.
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
#include <type_traits>
#include <vector>

#include "platform/gui/file_chooser.h"
#include "platform/gui/message_window.h"
#include "platform/gui/rgba_image.h"
#include "platform/gui/x11_connection_loss.h"
#include "platform/gui/x11_dialog_window.h"
#include "platform/os/library_static.h"

namespace qx::gui {
namespace {

constexpr size_t kMaxWindows = 8;  // more at once only reach stderr
constexpr int kPollMs = 50;        // how soon a window sees that it must close

struct MessageWindow {
    X11DialogWindow x;
    MessageLayout layout;
    RgbaImage pixels;
    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    std::thread thread;

    void paint(int pressed)
    {
        DrawMessage(layout, pixels, pressed);
        x.show(pixels);
    }

    // The window's own event loop, on its thread.
    void run()
    {
        Display* display = x.display();
        int pressed = -1;
        bool done = false;
        // Read only once the connection has something: the kit's X work is kept to those moments.
        bool came = true;
        while (!done && !quit.load()) {
            XEvent e;
            while (came && !done && NextKitEvent(display, e)) {
                switch (e.type) {
                case Expose:
                    if (e.xexpose.count == 0) paint(pressed);
                    break;
                case ButtonPress:
                    if (e.xbutton.button == Button1 && MessageButtonAt(layout, CPoint(e.xbutton.x, e.xbutton.y)) == 0) {
                        pressed = 0;
                        paint(pressed);
                    }
                    break;
                case ButtonRelease:
                    if (e.xbutton.button != Button1) break;
                    done = pressed == 0 && MessageButtonAt(layout, CPoint(e.xbutton.x, e.xbutton.y)) == 0;
                    if (pressed == 0 && !done) paint(-1);
                    pressed = -1;
                    break;
                case KeyPress: {
                    const KeySym key = PressedKey(e.xkey);
                    done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
                    break;
                }
                default:
                    done = x.endedBy(e);
                    break;
                }
            }
            // Its connection killed from outside: the window ends, the host goes on.
            if (done || x.broken()) break;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            came = WaitForKitConnections(&p, 1, kPollMs) > 0;
        }
        x.close();
        finished.store(true);
    }
};

// Creates and maps the window on its own connection, over the message's owner window when it still
// names one (the owner's thread may have closed it meanwhile); null without a display. Windows open
// at the same time are placed `cascade` steps apart, so each one's edge stays in view.
std::unique_ptr<MessageWindow> OpenWindow(const qx::os::MessageRecord& message, int cascade)
{
    auto w = std::make_unique<MessageWindow>();
    w->layout = LayOutMessage(message);
    const X11DialogWindow::Placement placement = PlacementOver(message.ownerWindow, false, cascade);
    if (!w->x.open(message.caption, w->layout.width, w->layout.height, "quendrix-message", placement))
        return nullptr;
    return w;
}

// The open windows. In the library's static data and never destroyed: a host's thread may still
// show a message while exit() runs the library's static destructors. The library's unload closes
// the windows (EndKitAtUnload) and leaves it empty.
class WindowRegistry {
public:
    bool show(const qx::os::MessageRecord& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (unloading_) return false;
        reap();
        if (windows_.size() >= kMaxWindows) return false;
        std::unique_ptr<MessageWindow> w = OpenWindow(message, static_cast<int>(windows_.size()));
        if (!w) return false;
        MessageWindow* raw = w.get();
        try {
            raw->thread = std::thread([raw] { raw->run(); });
        } catch (const std::system_error&) {
            raw->x.close();
            return false;
        }
        windows_.push_back(std::move(w));
        return true;
    }

    // Closes every window and waits for its thread; with `unloading`, no window opens afterwards.
    void closeAll(bool unloading = false)
    {
        // Taking the vector whole leaves none of its memory behind.
        std::vector<std::unique_ptr<MessageWindow>> closing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unloading_ = unloading_ || unloading;
            closing.swap(windows_);
        }
        for (auto& w : closing) w->quit.store(true);
        for (auto& w : closing) {
            // A window's own thread that ends the process (Xlib's default handler at the loss of
            // its connection) cannot wait for itself: it is left to the process's end.
            if (w->thread.get_id() == std::this_thread::get_id()) {
                w->thread.detach();
                w.release();
                continue;
            }
            w->thread.join();
        }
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

    std::mutex mutex_;  // needs no destructor (Linux only)
    bool unloading_ = false;
    std::vector<std::unique_ptr<MessageWindow>> windows_;
};

static_assert(std::is_trivially_destructible_v<std::mutex>);

WindowRegistry& Registry()
{
    static qx::os::LibraryStatic<WindowRegistry> registry;
    return *registry;
}

// At the library's unload, and as exit() ends the process: later messages, questions and dialogs
// reach stderr and the script only, the windows still open close, their threads joined, so no
// thread of the kit runs on in a library that is gone; then the kit's X work ends, before Xlib's
// own destructors run.
struct EndKitAtUnload {
    ~EndKitAtUnload()
    {
        qx::os::SetMessagePresenter(nullptr);
        qx::os::SetQuestionWindow(nullptr);
        qx::os::SetKitFileDialog(nullptr);
        Registry().closeAll(true);
        EndKitXWork();
    }
} gEndKitAtUnload;

} // namespace

bool ShowMessageWindow(const qx::os::MessageRecord& message) { return Registry().show(message); }

void CloseMessageWindows() { Registry().closeAll(); }

std::optional<bool> AskInQuestionWindow(const std::string& caption, const std::string& text, void* ownerWindow)
{
    const MessageLayout layout = LayOutQuestion(caption, text);
    X11DialogWindow x;
    const X11DialogWindow::Placement placement = PlacementOver(ownerWindow, true);
    if (!x.open(caption, layout.width, layout.height, "quendrix-question", placement)) return std::nullopt;
    std::optional<bool> answer;
    int pressed = -1;
    X11DialogWindow::ModalInput input;
    input.draw = [&](RgbaImage& out) { DrawMessage(layout, out, pressed); };
    input.press = [&](const CPoint& p, uint32_t) { pressed = MessageButtonAt(layout, p); };
    input.release = [&](const CPoint& p) {
        if (pressed >= 0 && MessageButtonAt(layout, p) == pressed) answer = pressed == 0;
        pressed = -1;
    };
    input.key = [&](XKeyEvent& e) {
        const KeySym key = PressedKey(e);
        if (key == XK_Return || key == XK_KP_Enter || key == XK_y) answer = true;
        if (key == XK_Escape || key == XK_n) answer = false;
    };
    input.close = [&] { answer = false; };
    input.finished = [&] { return answer.has_value(); };
    x.runModal(input);
    return answer;
}

int OpenMessageWindowCount() { return Registry().count(); }

void UseMessageWindows()
{
    qx::os::SetMessagePresenter(&ShowMessageWindow);
    qx::os::SetQuestionWindow(&AskInQuestionWindow);
    qx::os::SetKitFileDialog(&RunKitFileDialog);
}

} // namespace qx::gui
