// CView: a rectangle in its parent's coordinates that draws itself and answers the mouse.
// Views are reference counted (a container holds one reference), may carry a background bitmap,
// are marked dirty to be redrawn on the next idle, and may refuse the mouse (a refused press goes
// to whatever lies below).
#pragma once

#include "platform/gui/geometry.h"
#include "platform/gui/mouse.h"

namespace qx::gui {

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;

// Message a timer sends to its target's notify().
inline constexpr const char* kMsgTimer = "timer";

class CView {
public:
    explicit CView(const CRect& size);
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    void remember() { ++refs_; }
    void forget();  // deletes the view when the last reference goes
    int getNbReference() const { return refs_; }

    virtual void draw(CDrawContext* context);
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual bool onWheel(const CPoint& where, float distance, const CButtonState& buttons);
    // Timer ticks and other messages.
    virtual void notify(CView* sender, const char* message);
    virtual bool isTypeOf(const char* name) const;
    virtual bool isContainer() const { return false; }

    const CRect& getViewSize() const { return size_; }
    void setViewSize(const CRect& rect, bool invalidate = true);
    int getWidth() const { return size_.width(); }
    int getHeight() const { return size_.height(); }

    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }

    // Marks the view to be redrawn on the next idle of its frame.
    virtual void setDirty(bool dirty = true);
    bool isDirty() const { return dirty_; }
    // Repaints the view's area (everything in it) on the next idle.
    void invalid();

    void setBackground(CBitmap* bitmap);  // remembers it
    CBitmap* getBackground() const { return background_; }

    CViewContainer* getParentView() const { return parent_; }
    CFrame* getFrame() const;
    // The view's rectangle in frame coordinates (through every parent).
    CRect getVisibleSizeInFrame() const;
    CPoint localToFrame(const CPoint& p) const;  // p in this view's parent's coordinates

protected:
    virtual ~CView();

private:
    friend class CViewContainer;
    int refs_ = 1;
    CRect size_;
    // Kept after removal (membership is the parent's list); the former container clears it when
    // it goes first, so it never dangles.
    CViewContainer* parent_ = nullptr;
    CBitmap* background_ = nullptr;
    bool mouseEnabled_ = true;
    bool dirty_ = false;
};

} // namespace qx::gui
