// X11TestHost: a stand-in for a plug-in host on X11, for tests: a top-level window the frame opens
// into as a child, screen captures of it, and synthetic clicks delivered to the window under a point.
#pragma once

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
    // Waits until the server has handled every request of this connection.
    void sync();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace qx::gui
