// WindowBackend: what a frame needs from the system window it lives in. Backends put the rendered
// pixels on screen, turn system events into the frame's mouse calls when pumped from idle, resize
// the window and run popup menus. The Null backend has no window (tests, headless hosts).
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/geometry.h"

namespace qx::gui {

class CFrame;
class MenuChooser;
class RgbaImage;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Creates the child window on the host's parent window; false when it cannot.
    virtual bool open(CFrame& frame, void* parent, int width, int height) = 0;
    virtual void close() = 0;
    virtual void setSize(int width, int height) = 0;
    // Shows the rendered frame image inside the given rectangles.
    virtual void present(const RgbaImage& image, const std::vector<CRect>& rects) = 0;
    // Delivers pending system events to the frame (mouse, expose); called from idle.
    virtual void pumpEvents() = 0;
    // The popup runner for option menus in this window.
    virtual MenuChooser* menuChooser() = 0;
    virtual void* systemWindow() const = 0;
    // The size of the host's window the frame's window was opened in, as last seen (a host may
    // keep it at another size than the one it was asked for); false when it is not known.
    virtual bool hostWindowSize(int& width, int& height) const { return false; }
};

// No window: rendering happens into the frame's image only; menus choose nothing.
std::unique_ptr<WindowBackend> MakeNullBackend();
// The system's backend for a host parent window (Null when parent is null or no backend exists).
std::unique_ptr<WindowBackend> MakeSystemBackend(void* parent);

} // namespace qx::gui
