// CFrame: the root of a view tree, placed in a system window through a backend. It keeps the
// rendered image, collects invalid rectangles and repaints the whole tree inside each on idle,
// turns window mouse events into view calls (capture after a handled press, double-click flag
// from the system interval, presses outside the mouseable area ignored), keeps the focus view and
// asks its owner (the editor) to resize the host window and to bracket edits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/rgba_image.h"
#include "platform/gui/view_container.h"
#include "platform/gui/window_backend.h"

namespace qx::gui {

class CControl;
class MenuChooser;
class WindowBackend;

// The editor side of a frame.
class FrameOwner {
public:
    virtual ~FrameOwner() = default;
    virtual void beginEdit(int32_t tag) {}
    virtual void endEdit(int32_t tag) {}
    // Asks the host to size its window to the frame; false when it refuses or cannot.
    virtual bool sizeWindow(int width, int height) { return false; }
    // The frame left its outermost event (a mouse event, with any popup or dialog it ran) or idle
    // pass: views the pass worked on are no longer on the stack. An owner that put off releasing
    // them (a close asked for from inside the pass) may do it now; the frame stays alive until
    // this returns.
    virtual void eventsFinished() {}
};

class CFrame : public CViewContainer {
public:
    // A frame of the given size in the host's parent window; a null parent (or a null backend
    // argument) gives the Null backend.
    CFrame(const CRect& size, void* parentWindow, FrameOwner* owner = nullptr,
           std::unique_ptr<WindowBackend> backend = nullptr);
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;
    // Removes every view, closes the window and releases the frame; from inside an idle pass, at
    // the end of that pass.
    void close();

    bool isOpen() const { return open_; }
    WindowBackend& backend() { return *backend_; }

    // Resizes the frame, its image and its window, and asks the owner to resize the host window.
    bool setSize(int width, int height);
    void setMouseableArea(const CRect& area) { mouseableArea_ = area; }
    const CRect& getMouseableArea() const { return mouseableArea_; }

    void setFocusView(CView* view) { focus_ = view; }
    CView* getFocusView() const { return focus_; }
    void beginEdit(CControl* control);
    void endEdit(CControl* control);

    // Pumps window events and timers, then repaints what is dirty or invalid. Re-entrant calls
    // (an idle asked for from inside a drag or a popup) do the work once.
    void idle();
    void doIdleStuff() { idle(); }
    // Repaints everything now.
    void redrawAll();
    void invalidRect(const CRect& rect);
    void noteDirtyView() { ++dirtyCount_; }
    const RgbaImage& image() const { return image_; }
    // The rectangles repainted by the last idle (tests).
    const std::vector<CRect>& lastPainted() const { return lastPainted_; }

    // Window events, in frame coordinates.
    CMouseEventResult mouseDown(CPoint where, CButtonState buttons);
    CMouseEventResult mouseMoved(CPoint where, CButtonState buttons);
    CMouseEventResult mouseUp(CPoint where, CButtonState buttons);
    bool mouseWheel(CPoint where, float distance, CButtonState buttons);
    CView* getMouseCapture() const { return capture_; }
    // Whether a mouse event or an idle pass of this frame is running (on the stack).
    bool isInEvent() const { return eventDepth_ > 0; }
    // Where the pointer was at the last mouse event the frame received (moves without a drag
    // included); false before the first.
    bool getLastMousePoint(CPoint& where) const;

    // Popup menus run through this chooser (the backend's unless one is set, e.g. by a test).
    void setMenuChooser(MenuChooser* chooser) { chooser_ = chooser; }
    MenuChooser* getMenuChooser() const;

    bool isTypeOf(const char* name) const override;

    // Called by containers.
    void offerMouseCapture(CView* view);
    void viewRemoved(CView* view);

protected:
    ~CFrame() override;

private:
    void runIdle();
    void paint();
    // Brackets an event or idle pass; the outermost end tells the owner.
    void enterEvent();
    void leaveEvent();
    void notePointer(const CPoint& where);
    void releaseCapture();
    // Releases the capture of a view that will get no release, ending the edit its press opened.
    void abandonCapture();
    CPoint toCaptureLocal(CPoint where) const;

    std::unique_ptr<WindowBackend> backend_;
    FrameOwner* owner_;
    bool open_ = false;
    RgbaImage image_;
    std::vector<CRect> invalid_;
    std::vector<CRect> lastPainted_;
    std::vector<CRect> dirtyScratch_;
    uint32_t dirtyCount_ = 0;
    int idleDepth_ = 0;
    int eventDepth_ = 0;
    bool closePending_ = false;
    CPoint lastMouse_;
    bool lastMouseKnown_ = false;
    CRect mouseableArea_;
    CView* focus_ = nullptr;
    CView* capture_ = nullptr;
    bool captureTaken_ = false;
    MenuChooser* chooser_ = nullptr;
    // Double-click detection.
    uint32_t lastPressTime_ = 0;
    CPoint lastPressPoint_;
    uint32_t lastPressButton_ = 0;
    bool lastPressValid_ = false;
};

} // namespace qx::gui
