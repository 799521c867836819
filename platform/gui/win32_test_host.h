// Win32TestHost: a stand-in for a plug-in host on Windows, for tests: a top-level window the frame
// opens into as a child, read-back of its pixels, and clicks posted to the window under a point. It
// also stands in for a real host window (qxhost's editor mode): it resizes on request and posts
// presses, drags and wheel turns with modifiers.
#pragma once

#include <cstdint>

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
    // Whether a visible child window (a plug-in's) is in the host window.
    bool showsChild() const;
    // The client area's pixels as shown (opaque RGBA).
    bool capture(RgbaImage& out);
    // A left press and release at a point of the client area, posted to the deepest child there.
    bool click(int x, int y);
    // Presses, moves and releases with the kit's button and modifier bits (CButton), posted to the
    // deepest child under the point; while a button is held, moves and the release go to the
    // window the press reached, in its own coordinates.
    bool mouseDown(int x, int y, uint32_t buttons);
    bool mouseMove(int x, int y, uint32_t buttons);
    bool mouseUp(int x, int y, uint32_t buttons);
    // Wheel notches at a point (positive: up), posted to the child there.
    bool wheel(int x, int y, int notches, uint32_t modifiers = 0);
    // Choosing in a popup menu is not offered here (the system runs its menus modally): false.
    bool pickInPopup(int, int, int = 5000) { return false; }
    // Resizes the client area (a plug-in asked for another size); captures follow the new size.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // The client size of the host window's first child (the frame's window); false without one.
    bool childSize(int& width, int& height) const;

private:
    // The deepest child at a point of the client area, and the point in its coordinates.
    void* childAt(int x, int y, int& localX, int& localY) const;
    bool post(unsigned message, void* target, int x, int y, uint32_t buttons);

    void* window_ = nullptr;
    void* grab_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace qx::gui
