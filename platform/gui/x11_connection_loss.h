// The loss of one of the kit's own display connections (its window's client killed by another
// program) ends only what that connection served, not the host's process, as Xlib would.
#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace qx::gui {

// From now on a broken connection of `display` sets `broken` and returns to the call that met it
// instead of ending the process; the display then takes no more requests (each returns at once)
// and is only to be closed. False where Xlib cannot (before libX11 1.7): a broken connection then
// ends the process, as it always did.
bool SurviveConnectionLoss(Display* display, std::atomic<bool>* broken);

} // namespace qx::gui
