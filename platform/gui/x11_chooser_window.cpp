// The chooser's window, looked after on a display connection of the kit's own, opened by Xlib (whose
// opens are serialised process-wide) and spoken to through its XCB side with requests whose errors
// come back to the request: every request here either has a reply or is checked and its answer
// discarded. A window that vanishes between two requests is then an answer, never a call to the
// process's Xlib error handlers, and a connection that breaks only ends the watch.
#include "platform/gui/x11_chooser_window.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gui/x11_connection_loss.h"
#include "platform/os/file_dialog.h"

namespace qx::gui {
namespace {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// The chooser the calling thread waits for.
struct WatchedChooser {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint32_t pid = 0;          // the chooser's process
    xcb_window_t host = 0;     // the host's window it belongs to; 0: none
    xcb_window_t window = 0;   // the chooser's, once shown
    xcb_atom_t wmPid = 0;
    xcb_atom_t clientList = 0;
    xcb_atom_t activeWindow = 0;
    std::atomic<bool> broken{false};
};

thread_local WatchedChooser* tWatched = nullptr;

xcb_atom_t XcbAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : 0;
}

// A request without a reply (a raise, a focus, a hint on a window that may be gone) sent checked,
// its error dropped rather than left to the event queue that Xlib reads.
void Unanswered(xcb_connection_t* c, xcb_void_cookie_t cookie) { xcb_discard_reply(c, cookie.sequence); }

// The windows a window manager manages (_NET_CLIENT_LIST), or, without one that lists them, the
// root's children and theirs (a manager's frames hold its clients).
std::vector<xcb_window_t> ChooserCandidates(WatchedChooser& w)
{
    xcb_connection_t* c = w.connection;
    std::vector<xcb_window_t> found;
    const xcb_get_property_cookie_t listed = xcb_get_property(c, 0, w.root, w.clientList, XCB_ATOM_WINDOW, 0, 4096);
    if (const XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(c, listed, nullptr)};
        reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) > 0) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        found.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
        return found;
    }
    const auto children = [c](xcb_window_t parent) {
        std::vector<xcb_window_t> list;
        const XcbReply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)};
        if (tree) {
            const xcb_window_t* ids = xcb_query_tree_children(tree.get());
            list.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
        }
        return list;
    };
    for (const xcb_window_t top : children(w.root)) {
        found.push_back(top);
        for (const xcb_window_t inner : children(top)) found.push_back(inner);
    }
    return found;
}

// The chooser's shown window: one that names the chooser's process in _NET_WM_PID and is a
// window a user sees (mapped, not a popup); 0 while there is none.
xcb_window_t FindChooserWindow(WatchedChooser& w)
{
    xcb_connection_t* c = w.connection;
    const std::vector<xcb_window_t> candidates = ChooserCandidates(w);
    // All questions first, then all answers: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> pids;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (const xcb_window_t candidate : candidates) {
        pids.push_back(xcb_get_property(c, 0, candidate, w.wmPid, XCB_ATOM_CARDINAL, 0, 1));
        attributes.push_back(xcb_get_window_attributes(c, candidate));
    }
    xcb_window_t found = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const XcbReply<xcb_get_property_reply_t> pid{xcb_get_property_reply(c, pids[k], nullptr)};
        const XcbReply<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes[k], nullptr)};
        if (found || !pid || !a || pid->format != 32 || xcb_get_property_value_length(pid.get()) != 4) continue;
        if (*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) != w.pid) continue;
        if (a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) found = candidates[k];
    }
    return found;
}

// Makes the chooser's window transient for the host's window, unless it already belongs to a
// window (a chooser that honoured --attach): the window manager then keeps it over the host's.
void TieToHost(WatchedChooser& w)
{
    if (!w.host) return;
    xcb_connection_t* c = w.connection;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, w.window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
    const XcbReply<xcb_get_property_reply_t> owner{xcb_get_property_reply(c, cookie, nullptr)};
    if (!owner || owner->type != XCB_NONE) return;
    Unanswered(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w.window, XCB_ATOM_WM_TRANSIENT_FOR,
                                              XCB_ATOM_WINDOW, 32, 1, &w.host));
    xcb_flush(c);
}

void WatchStop()
{
    WatchedChooser* w = tWatched;
    tWatched = nullptr;
    if (!w) return;
    CloseKitDisplay(w->display);
    delete w;
}

void WatchStart(unsigned long hostWindow)
{
    WatchStop();
    auto* w = new WatchedChooser;
    Display* d = OpenKitDisplay(w->broken);
    if (!d) {
        delete w;
        return;
    }
    xcb_connection_t* c = XGetXCBConnection(d);
    w->display = d;
    w->connection = c;
    w->root = static_cast<xcb_window_t>(DefaultRootWindow(d));
    w->host = static_cast<xcb_window_t>(hostWindow);
    w->wmPid = XcbAtom(c, "_NET_WM_PID");
    w->clientList = XcbAtom(c, "_NET_CLIENT_LIST");
    w->activeWindow = XcbAtom(c, "_NET_ACTIVE_WINDOW");
    tWatched = w;
}

// Finds the chooser's window until it is shown, then ties it to the host's window; true once that
// window is gone (destroyed) while the chooser runs.
bool WatchLost(long pid)
{
    WatchedChooser* w = tWatched;
    if (!w || xcb_connection_has_error(w->connection)) return false;
    xcb_connection_t* c = w->connection;
    if (w->pid != static_cast<uint32_t>(pid)) {
        w->pid = static_cast<uint32_t>(pid);
        w->window = 0;
    }
    if (!w->window) {
        w->window = FindChooserWindow(*w);
        if (w->window) TieToHost(*w);
        return false;
    }
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_window_attributes_reply_t> a{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w->window), &error)};
    const bool gone = !a && error && error->error_code == XCB_WINDOW;
    std::free(error);
    return gone;
}

const qx::os::ChooserWatch kWatch{&WatchStart, &WatchLost, &WatchStop};

} // namespace

void WatchChooserWindows() { qx::os::SetChooserWatch(&kWatch); }

void CallAttentionToChooser()
{
    WatchedChooser* w = tWatched;
    if (!w || !w->window || xcb_connection_has_error(w->connection)) return;
    xcb_connection_t* c = w->connection;
    // The window manager decides what comes to the front: it is asked as a pager asks it.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w->window;
    e.type = w->activeWindow;
    e.data.data32[0] = 2;
    e.data.data32[1] = XCB_CURRENT_TIME;
    Unanswered(c, xcb_send_event_checked(c, 0, w->root,
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                         reinterpret_cast<const char*>(&e)));
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    Unanswered(c, xcb_configure_window_checked(c, w->window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    Unanswered(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w->window, XCB_CURRENT_TIME));
    xcb_flush(c);
}

} // namespace qx::gui
