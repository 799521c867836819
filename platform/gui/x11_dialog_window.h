// The kit's own top-level X11 windows (messages, questions, the file dialog): each on a display
// connection of its own, a fixed-size dialog named by its title that the window manager's close
// button asks to close, showing an RGBA picture the kit drew. Modal ones run their events on the
// calling thread until they are answered.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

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
    // host's) when that names a window, transient for the top-level window that holds it and, when
    // `modal` (the owner waits for the answer), marked modal for it; else on the screen, as without
    // an owner. `cascade` steps down and right from there.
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
    // Whether the event is the window manager's close.
    bool isCloseRequest(const XEvent& e) const;
    // Gives the window the keyboard once it can take it (at its first exposure).
    void takeFocus();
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
    // picture anew after each press, release, wheel turn or key.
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
};

// A window of the kit that keeps its last drawn picture (an editor's frame). While the kit runs a
// modal loop on the thread that opened it, nothing repaints it the usual way, so the loop answers
// its exposures from that picture: a window moved off it leaves the picture, not the background.
class X11PictureWindow {
public:
    // Known to the modal loops of the calling thread until forgotten (at the latest when it closes).
    void keepPicture(Display* display);
    void forgetPicture();
    // Takes only the window's waiting exposures off its connection and shows the picture there.
    virtual void answerExposures() = 0;

protected:
    virtual ~X11PictureWindow() { forgetPicture(); }

private:
    Display* display_ = nullptr;
    std::thread::id thread_;
    friend bool WaitAnsweringExposures(int, Display*, int);
};

// Waits up to timeoutMs (-1: as long as it takes) for `fd` to be readable, answering meanwhile the
// exposures of the calling thread's picture windows; true once it is. `display`, when `fd` is its
// connection, counts the events it already holds as readable.
bool WaitAnsweringExposures(int fd, Display* display, int timeoutMs);

// The placement over an owner window given as the editor hands it out (a pointer-sized X window
// id; null: none).
X11DialogWindow::Placement PlacementOver(void* ownerWindow, bool modal, int cascade = 0);

// The text a key press types (UTF-8; control characters give nothing) and its keysym.
std::string TypedText(XKeyEvent& e, unsigned long* keysym);

} // namespace qx::gui
