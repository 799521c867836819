// The kit's own top-level X11 windows (messages, questions, the file dialog): each on a display
// connection of its own, a fixed-size dialog named by its title that the window manager's close
// button asks to close, showing an RGBA picture the kit drew. Modal ones run their events on the
// calling thread until they are answered. A window ended from outside (destroyed by another client,
// or its connection killed) ends as its close button ends it; the host goes on.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/rgba_image.h"
#include "platform/gui/x11_pixels.h"

namespace qx::gui {

class X11DialogWindow {
public:
    X11DialogWindow() = default;
    X11DialogWindow(const X11DialogWindow&) = delete;
    X11DialogWindow& operator=(const X11DialogWindow&) = delete;
    ~X11DialogWindow() { close(); }

    // Where a window opens: centred over `owner` (an X window id, the editor's window inside the
    // host's) when that names a window, transient for the host's window that holds it (see
    // HostClientWindow) and, when `modal` (the owner waits for the answer), marked modal for it;
    // else on the screen, as without an owner. `cascade` steps down and right from there.
    struct Placement {
        unsigned long owner = 0;
        bool modal = false;
        int cascade = 0;
    };
    // Opens a connection to DISPLAY and maps the window where the placement says. False (nothing
    // open) without a display.
    bool open(const std::string& title, int width, int height, const char* resourceName, const Placement& placement);
    // Shows the picture (the window's size).
    void show(const RgbaImage& pixels);
    // Whether the event ends the window: the window manager's close, or the window destroyed by
    // another client.
    bool endedBy(const XEvent& e);
    // Whether the window's connection broke (the server killed it): nothing more may be asked of
    // it but close().
    bool broken() const { return broken_.load(); }
    // Gives the window the keyboard once it can take it (at its first exposure).
    void takeFocus();
    // Brings the window to the front with the keyboard, and rings the bell: the user tried the
    // window it keeps waiting.
    void callAttention();
    void close();

    // What a modal window does with its events: its picture, button 1 pressed and released at a
    // point, the wheel (+1 up, -1 down), a key, the window manager's close; and whether it is done.
    struct ModalInput {
        std::function<void(RgbaImage&)> draw;
        std::function<void(const CPoint&, uint32_t timeMs)> press;
        std::function<void(const CPoint&)> release;
        std::function<void(int notches)> wheel;
        std::function<void(XKeyEvent&)> key;
        std::function<void()> close;
        std::function<bool()> finished;
    };
    // Runs the window's events on the calling thread until the input is finished, showing the
    // picture anew after each press, release, wheel turn or key. Input made meanwhile to the
    // thread's picture windows (the editor behind) is dropped, never carried out afterwards; a
    // press there calls attention to this window.
    void runModal(const ModalInput& input);

    Display* display() const { return display_; }
    Window window() const { return window_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    Atom deleteWindow_ = 0;
    PixelConverter converter_;
    int width_ = 0;
    int height_ = 0;
    bool focused_ = false;
    bool destroyed_ = false;  // by another client: not to be destroyed again
    std::atomic<bool> broken_{false};
};

// The host's window that holds an owner window (a pointer-sized X window id; null: none): the
// nearest window from it up that a window manager manages (it carries WM_STATE), else, with no
// window manager, the root window's child that holds it. 0 when it names no window or there is no
// display. Asked on a connection of its own.
unsigned long HostClientWindow(void* ownerWindow);

// The placement over an owner window given as the editor hands it out (a pointer-sized X window
// id; null: none).
X11DialogWindow::Placement PlacementOver(void* ownerWindow, bool modal, int cascade = 0);

// The text a key press types (UTF-8; control characters give nothing) and its keysym.
std::string TypedText(XKeyEvent& e, unsigned long* keysym);
// The key a press names, without its modifiers (its keysym at index 0).
unsigned long PressedKey(XKeyEvent& e);

} // namespace qx::gui
