// The kit's own display connections (its windows' and its look-ups'): their errors are never fatal
// to the host. An X error there is noted, and the loss of one (its window's client killed by
// another program) ends only what that connection served, not the host's process, as Xlib would.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <functional>

namespace qx::gui {

// Opens a connection to DISPLAY of the kit's; `broken` is set should it break. From then on a
// broken connection returns to the call that met it instead of ending the process; the display
// then takes no more requests (each returns at once) and is only to be closed. Where Xlib cannot
// (before libX11 1.7) a broken connection ends the process, as it always did. Null without a
// display.
Display* OpenKitDisplay(std::atomic<bool>& broken);
// Closes a connection OpenKitDisplay opened. After the last one, if the kit's handlers are still in
// place, the newest of those they replaced that was not seen passing errors back to them is put
// back (one that does would call into the plug-in once it is unloaded); a handler set after the
// kit's stays.
void CloseKitDisplay(Display* d);
// Xlib calls the process's one I/O error handler before a connection's own exit handler, and its
// one error handler for every error: a kit connection survives only while the kit's handlers are
// the ones in place. A host or another plug-in may set its own at any time (GDK does at each
// display it opens), or put Xlib's default back, which would end the process for the kit's
// connection. So before the kit reads or writes a connection of its own, this puts its handlers
// back in place while any is open. They pass what is not theirs on to the handler they replaced
// last; when that one passes it back to them (a library's that calls the one it replaced), on to
// the one they replaced before it, so it ends at the host's latest handler, also after the close.
void KeepKitHandlers();
// Runs `requests` on a kit connection and waits for their answers; false when one failed (an owner
// id that names no window, focus on a window not yet viewable).
bool Trapped(Display* d, const std::function<void()>& requests);

} // namespace qx::gui
