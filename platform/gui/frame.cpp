// CFrame: idle, repaint, mouse routing and the owner's calls.
#include "platform/gui/frame.h"

#include <cstdlib>
#include <cstring>

#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/gui_clock.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/timer.h"
#include "platform/gui/window_backend.h"

namespace qx::gui {
namespace {

// Two presses closer than this (and within the interval) make a double-click.
constexpr int kDoubleClickSlop = 4;

} // namespace

CFrame::CFrame(const CRect& size, void* parentWindow, FrameOwner* owner, std::unique_ptr<WindowBackend> backend)
    : CViewContainer(CRect(0, 0, size.width(), size.height())), backend_(std::move(backend)), owner_(owner)
{
    if (!backend_) backend_ = parentWindow ? MakeSystemBackend(parentWindow) : MakeNullBackend();
    image_.resize(size.width(), size.height(), kBlackCColor);
    mouseableArea_ = getViewSize();
    open_ = backend_->open(*this, parentWindow, size.width(), size.height());
    invalidRect(getViewSize());
}

CFrame::~CFrame()
{
    releaseCapture();
    removeAll(true);
    if (backend_) backend_->close();
}

void CFrame::close()
{
    // Closing from inside an idle pass (a timer tick, a popup's loop) would free the views the
    // pass is working on: finish the pass first.
    if (idleDepth_ > 0) {
        closePending_ = true;
        return;
    }
    abandonCapture();
    removeAll(true);
    backend_->close();
    open_ = false;
    forget();
}

bool CFrame::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CFrame") == 0 || CViewContainer::isTypeOf(name);
}

bool CFrame::setSize(int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    if (width == getWidth() && height == getHeight()) return true;
    const bool wasWholeArea = mouseableArea_ == getViewSize();
    setViewSize(CRect(0, 0, width, height), false);
    if (wasWholeArea) mouseableArea_ = getViewSize();
    image_.resize(width, height, kBlackCColor);
    backend_->setSize(width, height);
    if (owner_) owner_->sizeWindow(width, height);
    invalid_.clear();
    invalidRect(getViewSize());
    return true;
}

void CFrame::beginEdit(CControl* control)
{
    focus_ = control;
    if (owner_) owner_->beginEdit(control->getTag());
}

void CFrame::endEdit(CControl* control)
{
    if (owner_) owner_->endEdit(control->getTag());
}

MenuChooser* CFrame::getMenuChooser() const
{
    return chooser_ ? chooser_ : backend_->menuChooser();
}

void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(getViewSize());
    if (r.isEmpty()) return;
    // Merge with an overlapping rectangle: fewer, larger repaints of the same pixels.
    for (size_t k = 0; k < invalid_.size(); ++k)
        if (invalid_[k].rectOverlap(r)) {
            CRect merged = invalid_[k];
            merged.unite(r);
            invalid_.erase(invalid_.begin() + static_cast<long>(k));
            invalidRect(merged);
            return;
        }
    invalid_.push_back(r);
}

void CFrame::idle()
{
    if (idleDepth_ > 0 || closePending_) return;
    runIdle();
}

void CFrame::enterEvent()
{
    ++eventDepth_;
}

void CFrame::leaveEvent()
{
    if (--eventDepth_ == 0 && owner_) owner_->eventsFinished();
}

void CFrame::notePointer(const CPoint& where)
{
    lastMouse_ = where;
    lastMouseKnown_ = true;
}

bool CFrame::getLastMousePoint(CPoint& where) const
{
    if (lastMouseKnown_) where = lastMouse_;
    return lastMouseKnown_;
}

void CFrame::runIdle()
{
    remember();  // the owner may close the frame when told the pass ended
    enterEvent();
    ++idleDepth_;
    backend_->pumpEvents();
    CVSTGUITimer::pumpTimers();
    if (dirtyCount_ != 0) {
        dirtyCount_ = 0;
        dirtyScratch_.clear();
        collectDirty(dirtyScratch_);
        for (const CRect& r : dirtyScratch_) invalidRect(r);
    }
    lastPainted_.clear();
    if (!invalid_.empty() && !closePending_) paint();
    if (--idleDepth_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
    leaveEvent();
    forget();
}

void CFrame::redrawAll()
{
    if (closePending_) return;
    invalidRect(getViewSize());
    runIdle();
}

void CFrame::paint()
{
    CDrawContext context(image_);
    for (const CRect& r : invalid_) {
        // The frame has no background of its own: what no view covers is black.
        context.setFillColor(kBlackCColor);
        context.fillRect(r);
        drawRect(&context, r);
    }
    lastPainted_.swap(invalid_);
    invalid_.clear();
    backend_->present(image_, lastPainted_);
}

CMouseEventResult CFrame::mouseDown(CPoint where, CButtonState buttons)
{
    notePointer(where);
    if (!mouseableArea_.pointInside(where)) return kMouseEventNotHandled;
    // A press while a drag holds a view (another button pressed during it, or a press whose
    // release never reached the window) ends that drag first, as its release would: the view
    // closes what its press opened (an edit bracket), instead of being dropped with it open.
    if (capture_) mouseUp(where, CButtonState(buttons.getButtonState() & (kShift | kControl | kAlt)));
    releaseCapture();
    const GuiClock& clock = CurrentGuiClock();
    const uint32_t now = clock.milliseconds();
    const uint32_t button = buttons.getButtonState() & (kLButton | kMButton | kRButton);
    uint32_t bits = buttons.getButtonState() & ~kDoubleClick;
    if (lastPressValid_ && button == lastPressButton_ && now - lastPressTime_ <= clock.doubleClickMilliseconds() &&
        std::abs(where.x - lastPressPoint_.x) <= kDoubleClickSlop &&
        std::abs(where.y - lastPressPoint_.y) <= kDoubleClickSlop) {
        bits |= kDoubleClick;
        lastPressValid_ = false;  // a third press starts a new pair
    } else {
        lastPressValid_ = true;
        lastPressTime_ = now;
        lastPressPoint_ = where;
        lastPressButton_ = button;
    }
    captureTaken_ = false;
    CPoint local = where;
    remember();  // a handler may close the frame
    enterEvent();
    const CMouseEventResult r = CViewContainer::onMouseDown(local, CButtonState(bits));
    leaveEvent();
    forget();
    return r;
}

void CFrame::offerMouseCapture(CView* view)
{
    // The innermost view that handled the press is offered first.
    if (captureTaken_) return;
    captureTaken_ = true;
    capture_ = view;
    capture_->remember();
}

CPoint CFrame::toCaptureLocal(CPoint where) const
{
    const CPoint origin = capture_->localToFrame(CPoint(0, 0));
    return CPoint(where.x - origin.x, where.y - origin.y);
}

CMouseEventResult CFrame::mouseMoved(CPoint where, CButtonState buttons)
{
    notePointer(where);
    if (!capture_) return kMouseEventNotHandled;
    CPoint local = toCaptureLocal(where);
    CView* view = capture_;
    view->remember();
    remember();
    enterEvent();
    const CMouseEventResult r = view->onMouseMoved(local, buttons);
    view->forget();
    leaveEvent();
    forget();
    return r;
}

CMouseEventResult CFrame::mouseUp(CPoint where, CButtonState buttons)
{
    notePointer(where);
    if (!capture_) return kMouseEventNotHandled;
    CView* view = capture_;
    view->remember();
    CPoint local = toCaptureLocal(where);
    releaseCapture();
    remember();
    enterEvent();
    const CMouseEventResult r = view->onMouseUp(local, buttons);
    view->forget();
    leaveEvent();
    forget();
    return r;
}

bool CFrame::mouseWheel(CPoint where, float distance, CButtonState buttons)
{
    notePointer(where);
    if (!mouseableArea_.pointInside(where)) return false;
    remember();
    enterEvent();
    const bool taken = CViewContainer::onWheel(where, distance, buttons);
    leaveEvent();
    forget();
    return taken;
}

void CFrame::releaseCapture()
{
    if (!capture_) return;
    CView* view = capture_;
    capture_ = nullptr;
    view->forget();
}

void CFrame::abandonCapture()
{
    // Its release will not reach the view now (its page or sub-frame switched during the drag,
    // perhaps by the dragged control's own value, or the frame closing): the edit its press
    // opened ends here, so the host never keeps it open.
    if (auto* control = dynamic_cast<CControl*>(capture_); control && control->isEditing()) {
        control->endEdit();
        // A removed control no longer finds this frame, nor through it the owner.
        if (control->getFrame() != this) endEdit(control);
    }
    releaseCapture();
}

void CFrame::viewRemoved(CView* view)
{
    // A capture or focus inside the removed subtree ends (its parent links still lead there).
    auto inside = [view](const CView* v) {
        for (; v; v = v->getParentView())
            if (v == view) return true;
        return false;
    };
    if (inside(capture_)) abandonCapture();
    if (inside(focus_)) focus_ = nullptr;
}

} // namespace qx::gui
