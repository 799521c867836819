// The editor's windows on X11 (a frame's window, which keeps its last drawn picture) while a modal
// loop of the kit holds their thread: their exposures are answered from the picture, and their
// input is dropped while a modal window is in front of them.
#pragma once

#include <X11/Xlib.h>

#include <thread>

namespace qx::gui {

class X11DialogWindow;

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
    // Takes the window's waiting presses, moves and keys off its connection and drops them (its
    // releases stay); with `settle`, first waits for all the server has sent. Whether a press was
    // among them.
    virtual bool dropInput(bool settle) = 0;
    // Whether the window's connection broke: it is no longer waited on.
    virtual bool lost() const { return false; }

protected:
    virtual ~X11PictureWindow() { forgetPicture(); }

private:
    Display* display_ = nullptr;
    std::thread::id thread_;
    // The kept windows' list runs through the windows themselves: nothing a process's exit could
    // destroy while a host's thread still waits in a modal loop.
    X11PictureWindow* nextKept_ = nullptr;
    friend bool WaitHoldingEditor(int, Display*, int);
    friend void DropInputBehindModal(Display*);
};

// The wait of the kit's modal loops (a popup, a question, the file dialog, the desktop's chooser),
// which holds the editor meanwhile. Waits up to timeoutMs (-1: as long as it takes) for `fd` to be
// readable, answering meanwhile the exposures of the calling thread's picture windows; true once
// it is. `display`, when `fd` is its connection, counts the events it already holds as readable.
// The picture windows on another connection than `display` are behind a modal window (a question,
// the file dialog, the desktop's chooser): their input is dropped meanwhile, and a press there
// calls attention to the modal window (the desktop's chooser: the bell rings and its window comes
// to the front). A popup waits on its picture window's own connection and gets its events.
bool WaitHoldingEditor(int fd, Display* display, int timeoutMs);
// Once a modal window of the thread (on `display`, or none: the desktop's chooser) has ended: drops
// the input its picture windows got until then, so none of it is carried out afterwards.
void DropInputBehindModal(Display* display);

// Makes `modal` the window that a press on the calling thread's picture windows calls attention to
// while it waits (null: none, the bell rings); returns the one it replaces.
X11DialogWindow* SetThreadModal(X11DialogWindow* modal);

} // namespace qx::gui
