// X11TestHost: a stand-in for a plug-in host on X11, for tests: a top-level window the frame opens
// into as a child, screen captures of it, and synthetic clicks delivered to the window under a point.
// It also stands in for a real host window (qxhost's editor mode): it resizes on request and sends
// presses, drags and wheel turns with modifiers. It can also attach to a top-level window someone
// else shows (a message window) by its name and read where it sits, or to the whole screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/rgba_image.h"

namespace qx::gui {

class X11TestHost {
public:
    X11TestHost() = default;
    X11TestHost(const X11TestHost&) = delete;
    X11TestHost& operator=(const X11TestHost&) = delete;
    ~X11TestHost();

    // Opens the display named by DISPLAY and maps a top-level window; false when it cannot.
    bool create(int width, int height);
    // Opens the display named by DISPLAY and waits (up to timeoutMs) for a mapped top-level window
    // of that name; captures and clicks then act on it (its size is the window's). False when none
    // appears.
    bool attach(const std::string& name, int timeoutMs = 5000);
    // Acts on the whole screen (the root window) instead: captures show everything on it. False
    // without a display.
    bool attachToScreen();
    // Whether a mapped top-level window of that name is on the display now.
    bool shows(const std::string& name);
    // Where the window sits and what it asks of a window manager: its top left on the screen, the
    // window it is transient for (0: none) and whether it is modal for it (_NET_WM_STATE_MODAL).
    struct Placement {
        int x = 0;
        int y = 0;
        unsigned long transientFor = 0;
        bool modal = false;
    };
    bool placement(Placement& out);
    // What the host hands the editor's open(): the window id as a pointer.
    void* parentHandle() const;
    // The window's pixels as the server shows them (opaque RGBA).
    bool capture(RgbaImage& out);
    // A press and release of button 1 (left) or 3 (right) at a point of the host window, sent to
    // the deepest window there in that window's coordinates; `shift` adds the Shift modifier.
    bool click(int x, int y, int button = 1, bool shift = false);
    // Waits (up to timeoutMs) for a popup (an override-redirect window) to be shown, then moves
    // the pointer to a point of it and releases the button there, as a user choosing an entry.
    bool pickInPopup(int x, int y, int timeoutMs = 5000);
    // Presses, moves and releases with the kit's button and modifier bits (CButton). The press
    // goes to the deepest window under the point; while a button is held, moves and the release go
    // to that window in its own coordinates, as the server's implicit grab does.
    bool mouseDown(int x, int y, uint32_t buttons);
    bool mouseMove(int x, int y, uint32_t buttons);
    bool mouseUp(int x, int y, uint32_t buttons);
    // Wheel notches at a point (positive: up), as the server reports them: presses of button 4 or 5.
    bool wheel(int x, int y, int notches, uint32_t modifiers = 0);
    // A press of a key (its keysym name: "Escape", "Return") sent to the window.
    bool pressKey(const char* keysymName);
    // What a window manager's close button sends the window (WM_DELETE_WINDOW).
    bool askToClose();
    // Waits until the server has handled every request of this connection.
    void sync();
    // Resizes the host window (a plug-in asked for another size); captures follow the new size.
    bool resize(int width, int height);
    // Takes the events waiting for the host window, as a host's event loop does.
    void pump();
    // Whether a child window (a plug-in's) is viewable in the host window as this connection sees
    // it: another client's window mapped a moment ago may not be yet.
    bool showsChild();
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool openDisplay();
    // Sends a button or motion event to `target` at a point given in the host window.
    bool send(int type, unsigned long target, int x, int y, unsigned button, unsigned state);
    unsigned long windowAt(int x, int y) const;

    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long grab_ = 0;  // the window a held button's events go to
    bool ownWindow_ = false;
    int width_ = 0;
    int height_ = 0;
};

} // namespace qx::gui
