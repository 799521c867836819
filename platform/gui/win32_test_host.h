// Win32TestHost: a stand-in for a plug-in host on Windows, for tests: a top-level window the frame
// opens into as a child, read-back of its pixels, and clicks posted to the window under a point.
#pragma once

#include "platform/gui/rgba_image.h"

namespace qx::gui {

class Win32TestHost {
public:
    Win32TestHost() = default;
    Win32TestHost(const Win32TestHost&) = delete;
    Win32TestHost& operator=(const Win32TestHost&) = delete;
    ~Win32TestHost();

    // Creates and shows a top-level window with a client area of this size; false when the
    // system has no display to create it on.
    bool create(int width, int height);
    void* parentHandle() const { return window_; }
    // Dispatches the thread's pending messages.
    void pump();
    // The client area's pixels as shown (opaque RGBA).
    bool capture(RgbaImage& out);
    // A left press and release at a point of the client area, posted to the deepest child there.
    bool click(int x, int y);
    // The client size of the host window's first child (the frame's window); false without one.
    bool childSize(int& width, int& height) const;

private:
    void* window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace qx::gui
