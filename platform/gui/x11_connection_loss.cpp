// Survives a kit connection's loss through Xlib's per-display exit handler. Kept out of the unity
// build: Xlib's internal header, which locking the display needs, defines min and max as macros.
#include "platform/gui/x11_connection_loss.h"

#include <X11/Xlibint.h>

// Looked up when the library loads: a libX11 older than 1.7 has none, and the plug-in still loads.
#pragma weak XSetIOErrorExitHandler

namespace qx::gui {
namespace {

void MarkBroken(Display* display, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
    // Xlib unlocks the display before it calls this, and the call that met the loss unlocks it
    // again once this returns: taken back here, the lock's takes and releases stay paired.
    LockDisplay(display);
}

} // namespace

bool SurviveConnectionLoss(Display* display, std::atomic<bool>* broken)
{
    if (!XSetIOErrorExitHandler) return false;
    XSetIOErrorExitHandler(display, &MarkBroken, broken);
    return true;
}

} // namespace qx::gui
