// The kit's own display connections (its windows', its look-ups' and the desktop chooser's watch):
// their errors are never the host's. An X error there is noted on the connection itself, and the
// loss of one (its window's client killed by another program) ends only what that connection
// served, not the host's process, as Xlib would. The kit leaves no handler of its own in place
// between its calls, so nothing of the plug-in's is called once it is unloaded.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <functional>

namespace qx::gui {

// Opens a connection to DISPLAY of the kit's; `broken` is set should it break. Its X errors end on
// the connection (Xlib offers them to the display's own handlers before the process's), so no
// handler of the host's or another library's hears them. A broken connection met during the kit's
// X work (KitXWork) returns to the call that met it instead of ending the process; the display then
// takes no more requests (each returns at once) and is only to be closed. Where Xlib cannot (before
// libX11 1.7) a broken connection ends the process, as it always did. Null without a display.
Display* OpenKitDisplay(std::atomic<bool>& broken);
// Closes a connection OpenKitDisplay opened; an error its last requests meet still ends on it. One
// found broken only through its XCB side is left open where Xlib would end the process at the close
// (before libX11 1.7).
void CloseKitDisplay(Display* d);

// The kit's own X work: every Xlib call that may read or write a kit connection runs inside one,
// on the thread that makes it. Xlib tells the process's one I/O error handler of a lost connection
// before the connection's own exit handler, so while any is open, on any thread, that handler is the
// kit's; the last one to end puts back the handler the first found, unless another was set since
// (that one stays). Another connection lost meanwhile (a host thread's) goes on to the handler
// found, which was in place just before. A scope never holds a wait for events: the kit's loops
// wait on the connection's descriptor outside one and read inside. A write to a connection its
// server has just closed raises SIGPIPE on the writing thread, which ends a host that does not
// ignore it: the thread holds it back meanwhile, and one raised is taken.
class KitXWork {
public:
    KitXWork();
    ~KitXWork();
    KitXWork(const KitXWork&) = delete;
    KitXWork& operator=(const KitXWork&) = delete;

    // False once the kit's X work has ended (EndKitXWork): the work must make no Xlib call then.
    bool live() const { return live_; }

private:
    sigset_t threadMask_;    // the thread's signal mask before
    bool heldPipe_ = false;  // this one began holding SIGPIPE back on the thread
    bool live_ = false;      // counted as the kit's X work in progress
};

// At the library's unload, and as exit() ends the process (the library's static destructors run
// before Xlib's own, which free the lock Xlib sets handlers under): the kit's X work ends for good.
// Its connections still open count as lost (their windows stop drawing and taking input, as at a
// kill), later X work makes no Xlib call, and the work in progress on other threads is waited for
// (at most a second, should a server no longer answer). A host's thread that still idles an editor
// meanwhile reaches nothing of Xlib's that exit() destroys.
void EndKitXWork();

// Takes the next event of a kit connection, as kit X work: false when none waits (the caller then
// waits on the connection's descriptor, outside the kit's X work).
bool NextKitEvent(Display* d, XEvent& e);

// A kit thread's wait for its connections, outside its X work: poll() on their descriptors (and
// whatever else it waits for), the thread counted as waiting meanwhile.
int WaitForKitConnections(pollfd* fds, nfds_t count, int timeoutMs);

// Tests: runs `step` (a host setting its X handlers) at a moment the kit answers for: no kit X work
// runs on any thread and at least `waiting` of the kit's threads wait for their connections; none of
// them leaves its wait or begins X work until `step` returns. False, without running it, at any
// other moment.
bool RunWhileKitWaits(int waiting, const std::function<void()>& step);

// Puts a part of an image on a window of a kit connection (at the same place) and sends it, as kit X
// work, in strips the connection has room for: a server slow to read waits outside the kit's work.
void PutKitImage(Display* d, Drawable target, GC gc, XImage* image, int x, int y, int width, int height);

// Runs `requests` on a kit connection and waits for their answers, as kit X work; false when one
// failed (an owner id that names no window).
bool Trapped(Display* d, const std::function<void()>& requests);

} // namespace qx::gui
