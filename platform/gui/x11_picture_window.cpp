// The editor's windows while a modal loop of the kit holds their thread: the wait that answers
// their exposures and drops their input.
#include "platform/gui/x11_picture_window.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/gui/x11_chooser_window.h"
#include "platform/gui/x11_connection_loss.h"
#include "platform/gui/x11_dialog_window.h"

namespace qx::gui {
namespace {

// The modal window the calling thread runs, if any: a press on a picture window calls attention to
// it.
thread_local X11DialogWindow* tModal = nullptr;

// The picture windows of every thread; each thread's modal loops answer only their own. Never
// destroyed (std::mutex needs no destructor here): a host's thread may still wait in a modal loop
// while exit() runs the library's static destructors.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex gPicturesMutex;
X11PictureWindow* gFirstKept = nullptr;

// How long one wait lasts at most: a picture window opened or closed meanwhile is seen after it.
constexpr int kWaitSliceMs = 100;

} // namespace

X11DialogWindow* SetThreadModal(X11DialogWindow* modal)
{
    X11DialogWindow* const outer = tModal;
    tModal = modal;
    return outer;
}

void X11PictureWindow::keepPicture(Display* display)
{
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    display_ = display;
    thread_ = std::this_thread::get_id();
    X11PictureWindow** link = &gFirstKept;
    while (*link && *link != this) link = &(*link)->nextKept_;
    // At the end, so the windows are answered in the order they were kept.
    if (!*link) *link = this;
}

void X11PictureWindow::forgetPicture()
{
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    for (X11PictureWindow** link = &gFirstKept; *link; link = &(*link)->nextKept_) {
        if (*link != this) continue;
        *link = nextKept_;
        nextKept_ = nullptr;
        break;
    }
    display_ = nullptr;
}

bool WaitHoldingEditor(int fd, Display* display, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd{fd, POLLIN, 0});
        bool pressed = false;
        {
            // Held while answering, so a window closed by another thread is not answered meanwhile.
            std::lock_guard<std::mutex> lock(gPicturesMutex);
            for (X11PictureWindow* w = gFirstKept; w; w = w->nextKept_) {
                if (w->thread_ != std::this_thread::get_id() || !w->display_) continue;
                w->answerExposures();
                // Behind a modal window: what the user does there now must not happen later.
                if (w->display_ != display && w->dropInput(false)) {
                    pressed = true;
                    if (!tModal) {
                        const KitXWork work;
                        XBell(w->display_, 0);
                        XFlush(w->display_);
                    }
                }
                // A broken connection's socket would wake every wait at once.
                if (!w->lost()) fds.push_back(pollfd{ConnectionNumber(w->display_), POLLIN, 0});
            }
        }
        if (pressed && tModal) tModal->callAttention();
        else if (pressed) CallAttentionToChooser();
        // Answering may have read the caller's events off a connection it shares with a picture.
        if (display && XQLength(display) > 0) return true;
        int slice = kWaitSliceMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            slice = static_cast<int>(std::clamp<long long>(left, 0, kWaitSliceMs));
        }
        if (WaitForKitConnections(fds.data(), static_cast<nfds_t>(fds.size()), slice) > 0 && fds[0].revents != 0)
            return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
    }
}

void DropInputBehindModal(Display* display)
{
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    for (X11PictureWindow* w = gFirstKept; w; w = w->nextKept_)
        if (w->thread_ == std::this_thread::get_id() && w->display_ && w->display_ != display) w->dropInput(true);
}

} // namespace qx::gui
