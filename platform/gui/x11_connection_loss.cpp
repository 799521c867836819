// The kit's X error and I/O error handlers, chained to the ones in place before them, and its
// survival of a connection's loss through Xlib's per-display exit handler. Kept out of the unity
// build: Xlib's internal header, which locking the display needs, defines min and max as macros.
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
// to the handlers that were in place before, which the kit puts back once its last connection is
// closed (so no handler of an unloaded library stays behind).
std::mutex gKitMutex;
std::vector<Display*> gKitDisplays;
XErrorHandler gPreviousError = nullptr;
XIOErrorHandler gPreviousIOError = nullptr;

// Whether an error on a kit connection was noted on this thread (the thread that uses it) since
// Trapped began.
thread_local bool tFailed = false;
// A handler that chains back to ours (installed after it, passing on to it) must not loop.
thread_local int tChained = 0;

bool IsKitDisplay(Display* d)
{
    std::lock_guard<std::mutex> lock(gKitMutex);
    return std::find(gKitDisplays.begin(), gKitDisplays.end(), d) != gKitDisplays.end();
}

int KitError(Display* d, XErrorEvent* e);
int KitIOError(Display* d);

// Puts the kit's handlers in place again, should the host have set others meanwhile.
void InstallHandlers()
{
    const XErrorHandler error = XSetErrorHandler(&KitError);
    if (error != &KitError) gPreviousError = error;
    const XIOErrorHandler io = XSetIOErrorHandler(&KitIOError);
    if (io != &KitIOError) gPreviousIOError = io;
}

int KitError(Display* d, XErrorEvent* e)
{
    if (IsKitDisplay(d)) {
        tFailed = true;
        return 0;
    }
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(gKitMutex);
        previous = gPreviousError;
    }
    if (!previous || tChained > 0) return 0;
    ++tChained;
    const int r = previous(d, e);
    --tChained;
    return r;
}

int KitIOError(Display* d)
{
    // A kit connection's exit handler marks its window broken and returns.
    if (IsKitDisplay(d)) return 0;
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(gKitMutex);
        previous = gPreviousIOError;
    }
    if (!previous || tChained > 0) return 0;
    ++tChained;
    const int r = previous(d);
    --tChained;
    return r;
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
    // Ours go only if they are still in place: a handler set after them stays.
    const XErrorHandler error = XSetErrorHandler(gPreviousError);
    if (error != &KitError) XSetErrorHandler(error);
    const XIOErrorHandler io = XSetIOErrorHandler(gPreviousIOError);
    if (io != &KitIOError) XSetIOErrorHandler(io);
    gPreviousError = nullptr;
    gPreviousIOError = nullptr;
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
