// Where the kit's X errors end: each kit connection's own error hook, Xlib's per-display exit
// handler that survives a connection's loss, and the process's I/O error handler, the kit's only
// while the kit's own X work runs. Kept out of the unity build: Xlib's internal header, which the
// display's hooks and lock need, defines min and max as macros.
#include "platform/gui/x11_connection_loss.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <X11/Xlib-xcb.h>

// Last: its min and max macros would break the standard headers.
#include <X11/Xlibint.h>

// Looked up when the library loads: a libX11 older than 1.7 has none, and the plug-in still loads.
#pragma weak XSetIOErrorExitHandler

namespace qx::gui {
namespace {

// A kit connection as Xlib's error path meets it: the hook on the display's own list of handlers,
// and what it noted. Lives from the open until after the close.
struct KitConnection {
    Display* display = nullptr;
    std::atomic<bool> failed{false};  // an error since Trapped began
    _XAsyncHandler errors{};
    std::atomic<bool>* broken = nullptr;  // its user's flag, set at its loss
    KitConnection* next = nullptr;        // the next one open
};

// What follows lies in the library's static data and is never destroyed: a host's GUI thread may
// still idle an editor, and the kit's threads work, while exit() runs the library's static
// destructors. std::mutex needs no destructor here.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex gKitMutex;
// The kit's connections while they are open, each freed at its close: once every one is closed
// nothing is held, so an unload leaves nothing behind.
KitConnection* gKitConnections = nullptr;
// The kit's X work in progress on all threads, and the I/O error handler the first of it found in
// place (null: Xlib's default, or one the kit cannot tell apart from its own).
int gWorking = 0;
XIOErrorHandler gFound = nullptr;
// The kit's threads waiting for their connections.
int gWaiting = 0;
// The kit's X work has ended for good (EndKitXWork).
bool gEnded = false;
// The calling thread's kit X work in progress (counted in gWorking).
thread_local int tWorking = 0;

KitConnection* FindKitConnection(Display* d)  // under gKitMutex
{
    for (KitConnection* c = gKitConnections; c; c = c->next)
        if (c->display == d) return c;
    return nullptr;
}

// Xlib offers every error on a display to the display's own handlers before the process's error
// handler, and one that answers True ends it there; replies go on. Called with the display locked:
// it only notes.
Bool NoteError(Display*, xReply* rep, char*, int, XPointer data)
{
    if (rep->generic.type != X_Error) return False;
    reinterpret_cast<KitConnection*>(data)->failed.store(true);
    return True;
}

int KitIOError(Display* d)
{
    XIOErrorHandler found = nullptr;
    {
        std::lock_guard<std::mutex> lock(gKitMutex);
        // A kit connection's exit handler marks it broken and returns.
        if (FindKitConnection(d)) return 0;
        found = gFound;
    }
    // Another connection (a host thread's) lost while the kit's work ran: on to the handler that was
    // in place just before it began. None is known loaded otherwise: Xlib's own ends the process.
    return found ? found(d) : _XDefaultIOError(d);
}

void MarkBroken(Display* display, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
    // Xlib unlocks the display before it calls this, and the call that met the loss unlocks it
    // again once this returns: taken back here, the lock's takes and releases stay paired.
    LockDisplay(display);
}

} // namespace

Display* OpenKitDisplay(std::atomic<bool>& broken)
{
    const KitXWork work;
    if (!work.live()) return nullptr;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    auto c = std::make_unique<KitConnection>();
    c->display = d;
    c->broken = &broken;
    c->errors.handler = &NoteError;
    c->errors.data = reinterpret_cast<XPointer>(c.get());
    LockDisplay(d);
    // At the list's end: Xlib's own handlers, pushed at its head for the life of a request, still
    // take their replies and errors first.
    _XAsyncHandler** end = &d->async_handlers;
    while (*end) end = &(*end)->next;
    *end = &c->errors;
    UnlockDisplay(d);
    if (XSetIOErrorExitHandler) XSetIOErrorExitHandler(d, &MarkBroken, &broken);
    std::lock_guard<std::mutex> lock(gKitMutex);
    c->next = gKitConnections;
    gKitConnections = c.release();
    return d;
}

void CloseKitDisplay(Display* d)
{
    // One found broken through its XCB side meets the loss in Xlib at the close, which ends the
    // process where Xlib has no exit handlers (before libX11 1.7): there it is left open.
    if (!XSetIOErrorExitHandler && xcb_connection_has_error(XGetXCBConnection(d))) return;
    {
        // The hook stays through the close, whose sync still meets errors of the last requests.
        // Once the kit's X work has ended the connection stays open: it goes with the process.
        const KitXWork work;
        if (work.live()) XCloseDisplay(d);
    }
    std::unique_ptr<KitConnection> closed;
    std::lock_guard<std::mutex> lock(gKitMutex);
    for (KitConnection** link = &gKitConnections; *link; link = &(*link)->next) {
        if ((*link)->display != d) continue;
        closed.reset(*link);
        *link = closed->next;
        return;
    }
}

void EndKitXWork()
{
    constexpr int kWorkWaitMs = 1000;
    std::unique_lock<std::mutex> lock(gKitMutex);
    gEnded = true;
    for (KitConnection* c = gKitConnections; c; c = c->next)
        if (c->broken) c->broken->store(true);
    // The calling thread's own work (exit() called from inside it) cannot end first.
    for (int waited = 0; gWorking > tWorking && waited < kWorkWaitMs; ++waited) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

KitXWork::KitXWork()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &threadMask_);
    heldPipe_ = !sigismember(&threadMask_, SIGPIPE);
    std::lock_guard<std::mutex> lock(gKitMutex);
    if (gEnded) return;
    live_ = true;
    ++tWorking;
    if (gWorking++ > 0) return;
    const XIOErrorHandler found = XSetIOErrorHandler(&KitIOError);
    // The kit's own, left in place by someone who put back what they found: not passed on to.
    gFound = found == &KitIOError ? nullptr : found;
}

KitXWork::~KitXWork()
{
    if (live_) {
        std::lock_guard<std::mutex> lock(gKitMutex);
        --tWorking;
        if (--gWorking == 0) {
            // Only over the kit's own, under the lock Xlib sets handlers under: one set meanwhile
            // stays.
            _XLockMutex(_Xglobal_lock);
            if (_XIOErrorFunction == &KitIOError) _XIOErrorFunction = gFound;
            _XUnlockMutex(_Xglobal_lock);
            gFound = nullptr;
        }
    }
    if (!heldPipe_) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
    pthread_sigmask(SIG_SETMASK, &threadMask_, nullptr);
}

bool NextKitEvent(Display* d, XEvent& e)
{
    const KitXWork work;
    if (!work.live() || !XPending(d)) return false;
    XNextEvent(d, &e);
    return true;
}

int WaitForKitConnections(pollfd* fds, nfds_t count, int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(gKitMutex);
        ++gWaiting;
    }
    const int ready = poll(fds, count, timeoutMs);
    std::lock_guard<std::mutex> lock(gKitMutex);
    --gWaiting;
    return ready;
}

bool RunWhileKitWaits(int waiting, const std::function<void()>& step)
{
    // Held throughout: X work begins, and a wait ends, only under this lock.
    std::lock_guard<std::mutex> lock(gKitMutex);
    if (gWorking > 0 || gWaiting < waiting) return false;
    step();
    return true;
}

void PutKitImage(Display* d, Drawable target, GC gc, XImage* image, int x, int y, int width, int height)
{
    // A local socket says it has room only while three quarters of its buffer (usually 208 KiB)
    // are free: a strip then goes without waiting.
    constexpr int kStripBytes = 64 * 1024;
    constexpr int kRoomWaitMs = 100;  // then written as it comes, as without strips
    const int rows = (std::max)(1, kStripBytes / (std::max)(1, image->bytes_per_line));
    for (int top = y; top < y + height; top += rows) {
        pollfd room{ConnectionNumber(d), POLLOUT, 0};
        poll(&room, 1, kRoomWaitMs);
        const KitXWork work;
        if (!work.live()) return;
        XPutImage(d, target, gc, image, x, top, x, top, width, (std::min)(rows, y + height - top));
        XFlush(d);
    }
}

bool Trapped(Display* d, const std::function<void()>& requests)
{
    const KitXWork work;
    if (!work.live()) return false;
    KitConnection* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(gKitMutex);
        c = FindKitConnection(d);
    }
    if (c) c->failed.store(false);
    requests();
    XSync(d, False);
    return !c || !c->failed.load();
}

} // namespace qx::gui
