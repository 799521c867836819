// The kit's X error and I/O error handlers, which pass other connections' errors on to the ones they
// replaced, and its survival of a connection's loss through Xlib's per-display exit handler. Kept
// out of the unity build: Xlib's internal header, which locking the display needs, defines min and
// max as macros.
#include "platform/gui/x11_connection_loss.h"

#include <algorithm>
#include <mutex>
#include <vector>

// Last: its min and max macros would break the standard headers.
#include <X11/Xlibint.h>

// Looked up when the library loads: a libX11 older than 1.7 has none, and the plug-in still loads.
#pragma weak XSetIOErrorExitHandler

namespace qx::gui {
namespace {

// The kit's own connections (its windows' and its look-ups'), while they are open. Their errors are
// never fatal to the host: an X error there is noted, and a broken connection (the window's client
// killed) ends only the window, as its close does. Any other connection's errors and I/O errors go
// on to the handlers the kit found in place (HandlerChain).
std::mutex gKitMutex;
std::vector<Display*> gKitDisplays;

// Whether an error on a kit connection was noted on this thread (the thread that uses it) since
// Trapped began.
thread_local bool tFailed = false;

bool IsKitDisplay(Display* d)
{
    std::lock_guard<std::mutex> lock(gKitMutex);
    return std::find(gKitDisplays.begin(), gKitDisplays.end(), d) != gKitDisplays.end();
}

int KitError(Display* d, XErrorEvent* e);
int KitIOError(Display* d);

// A thread's passes through one kind's chain: how deep, and the entry called last (both at most
// the chain's length). Kept small: the plug-in's whole thread-local block stays within 64 bytes,
// past which AddressSanitizer's leak check misreads the dynamic TLS of a library its host loaded
// and unloaded, and crashes at the host's exit.
struct ChainPass {
    short depth;
    short at;
};
thread_local ChainPass tErrorPass{0, 0};
thread_local ChainPass tIOErrorPass{0, 0};

// The handlers of one kind (errors or I/O errors) the kit found where it put its own, oldest first:
// the one found at its first install, then each other one found at a later install. A library's
// handler set after the kit's may pass errors on to the one it replaced, the kit's: the kit then
// passes them on to the handler found before that library's, so an error on the host's connection
// ends at the host's latest handler, whichever libraries it passes through. The chain outlives the
// kit's connections: a handler left in place at the last close may still pass errors back while the
// plug-in is loaded, and the kit may open connections again.
template <typename Handler, Handler (*Set)(Handler), Handler Kits, ChainPass& tPass>
class HandlerChain {
public:
    // Puts the kit's handler in place and records the one it replaced. Under gKitMutex.
    void Install()
    {
        Record(Set(Kits));
        top_ = count_;
    }

    // After the last kit connection closed, under gKitMutex: if the kit's handler is still in
    // place, puts back the newest one not seen passing errors back to it (such a one would call into
    // the plug-in once it is unloaded), or the oldest when all were. A handler set after the kit's
    // stays.
    void PutBack()
    {
        int back = count_ - 1;
        while (back > 0 && entries_[back].chainsBack) --back;
        const Handler inPlace = Set(back >= 0 ? entries_[back].handler : nullptr);
        if (inPlace != Kits) {
            Set(inPlace);
            return;
        }
        // The newer ones all pass errors back to the kit's and are reached no more; should the one
        // put back pass errors back too, they go on to the older ones.
        count_ = back + 1;
        top_ = back > 0 ? back : 0;
    }

    // Passes an error on a connection not the kit's on to where it ends, when the kit's handler is
    // called for it: by Xlib, or by a handler that passes it back (the one this passed it to, or one
    // that one passes it to). No allocation: this runs inside Xlib's error path.
    template <typename... Args>
    int Forward(Args... args)
    {
        Handler next = nullptr;
        int at = -1;
        {
            std::lock_guard<std::mutex> lock(gKitMutex);
            if (tPass.depth == 0) {
                at = top_ - 1;
            } else {
                // Passed back by the one called last: its errors go on to the one older than it.
                // The index falls at each pass, so a chain that passes everything back ends here.
                if (tPass.at < count_) entries_[tPass.at].chainsBack = true;
                at = (tPass.at < count_ ? tPass.at : count_) - 1;
            }
            if (at < 0) return 0;
            next = entries_[at].handler;
        }
        const int outer = tPass.at;
        ++tPass.depth;
        tPass.at = at;
        const int r = next(args...);
        --tPass.depth;
        tPass.at = outer;
        return r;
    }

private:
    void Record(Handler found)
    {
        if (found == Kits) return;
        // Set again after others: those were replaced meanwhile, and the chain ends at it as before.
        for (int k = 0; k < count_; ++k) {
            if (entries_[k].handler == found) {
                count_ = k + 1;
                return;
            }
        }
        // Full: the oldest-but-one goes; the oldest is the host's own, where everything else ends.
        if (count_ == kSize) {
            std::move(entries_ + 2, entries_ + kSize, entries_ + 1);
            --count_;
        }
        entries_[count_++] = {found, false};
    }

    struct Entry {
        Handler handler = nullptr;
        bool chainsBack = false;  // seen passing an error back to the kit's
    };
    static constexpr int kSize = 8;
    Entry entries_[kSize];
    int count_ = 0;
    // An error the kit's handler is called for from outside the chain goes to the entry below this
    // one: the newest while a kit connection is open, else the one below the handler put back.
    int top_ = 0;
};

HandlerChain<XErrorHandler, &XSetErrorHandler, &KitError, tErrorPass> gErrorHandlers;
HandlerChain<XIOErrorHandler, &XSetIOErrorHandler, &KitIOError, tIOErrorPass> gIOErrorHandlers;

void InstallHandlers()
{
    gErrorHandlers.Install();
    gIOErrorHandlers.Install();
}

int KitError(Display* d, XErrorEvent* e)
{
    if (IsKitDisplay(d)) {
        tFailed = true;
        return 0;
    }
    return gErrorHandlers.Forward(d, e);
}

int KitIOError(Display* d)
{
    // A kit connection's exit handler marks its window broken and returns.
    if (IsKitDisplay(d)) return 0;
    return gIOErrorHandlers.Forward(d);
}

void MarkBroken(Display* display, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
    // Xlib unlocks the display before it calls this, and the call that met the loss unlocks it
    // again once this returns: taken back here, the lock's takes and releases stay paired.
    LockDisplay(display);
}

void SurviveConnectionLoss(Display* display, std::atomic<bool>* broken)
{
    if (!XSetIOErrorExitHandler) return;
    XSetIOErrorExitHandler(display, &MarkBroken, broken);
}

} // namespace

Display* OpenKitDisplay(std::atomic<bool>& broken)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> lock(gKitMutex);
    gKitDisplays.push_back(d);
    SurviveConnectionLoss(d, &broken);
    InstallHandlers();
    return d;
}

void CloseKitDisplay(Display* d)
{
    XCloseDisplay(d);
    std::lock_guard<std::mutex> lock(gKitMutex);
    gKitDisplays.erase(std::remove(gKitDisplays.begin(), gKitDisplays.end(), d), gKitDisplays.end());
    if (!gKitDisplays.empty()) return;
    gErrorHandlers.PutBack();
    gIOErrorHandlers.PutBack();
}

void KeepKitHandlers()
{
    std::lock_guard<std::mutex> lock(gKitMutex);
    if (!gKitDisplays.empty()) InstallHandlers();
}

bool Trapped(Display* d, const std::function<void()>& requests)
{
    KeepKitHandlers();
    tFailed = false;
    requests();
    XSync(d, False);
    return !tFailed;
}

} // namespace qx::gui
