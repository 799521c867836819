// CView: reference counting, dirty marks and coordinate mapping.
#include "platform/gui/view.h"

#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/view_container.h"

namespace qx::gui {

// Gives a view its default behaviour and its link to the frame. Rectangles are stored in the
// parent's coordinates, so redraw requests climb the parent chain: setDirty and invalid look for
// the frame through getFrame, and in a view outside a frame they notify nobody. Membership is
// decided by the parent's child list, not by parent_, which outlives removal.
CView::CView(const CRect& size) : size_(size) {}

CView::~CView()
{
    // A removed view still names its former container; that container must not keep a pointer
    // back to a view that is gone.
    if (parent_) parent_->dropFormerChild(this);
    if (background_) background_->forget();
}

void CView::forget()
{
    // A view starts with one reference, its creator's, and addView makes it two. The caller must
    // not touch the view after giving up its own reference.
    if (--refs_ <= 0) delete this;
}

void CView::draw(CDrawContext* context)
{
    if (background_) background_->draw(context, size_);
    dirty_ = false;
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotHandled; }
bool CView::onWheel(const CPoint&, float, const CButtonState&) { return false; }
void CView::notify(CView*, const char*) {}

bool CView::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CView") == 0;
}

void CView::setViewSize(const CRect& rect, bool invalidate)
{
    // Runs once with the old rectangle and once with the new one; without the first call a moved
    // view would leave its old picture behind.
    if (invalidate) invalid();
    size_ = rect;
    if (invalidate) invalid();
}

void CView::setDirty(bool dirty)
{
    // The frame is told only when a clean view turns dirty, so repeated marks before a redraw cost
    // nothing.
    if (dirty && !dirty_)
        if (CFrame* f = getFrame()) f->noteDirtyView();
    dirty_ = dirty;
}

void CView::invalid()
{
    if (CFrame* f = getFrame()) f->invalidRect(getVisibleSizeInFrame());
}

void CView::setBackground(CBitmap* bitmap)
{
    // Taking the new reference first keeps the bitmap alive when the same one is set again and
    // this view holds its last reference.
    if (bitmap) bitmap->remember();
    if (background_) background_->forget();
    background_ = bitmap;
    setDirty();
}

CFrame* CView::getFrame() const
{
    const CView* v = this;
    while (v) {
        if (auto* f = dynamic_cast<const CFrame*>(v)) return const_cast<CFrame*>(f);
        const CViewContainer* p = v->parent_;
        if (p && !p->isChild(v)) return nullptr;  // removed: a stale parent is no path to a frame
        v = p;
    }
    return nullptr;
}

CPoint CView::localToFrame(const CPoint& p) const
{
    CPoint out = p;
    // A point (5,5) in a container at (10,20) directly in the frame gives (15,25). The view's own
    // origin is not added, since p is already in the parent's coordinates.
    for (const CViewContainer* c = parent_; c; c = static_cast<const CView*>(c)->parent_) {
        const CRect& r = c->getViewSize();
        if (dynamic_cast<const CFrame*>(c)) break;  // the frame's own rect is the window
        out.offset(r.left, r.top);
    }
    return out;
}

CRect CView::getVisibleSizeInFrame() const
{
    const CPoint tl = localToFrame(size_.topLeft());
    CRect r = CRect::fromSize(tl.x, tl.y, size_.width(), size_.height());
    // Clip by every parent.
    for (const CViewContainer* c = parent_; c; c = static_cast<const CView*>(c)->parent_) {
        if (dynamic_cast<const CFrame*>(c)) {
            r.bound(CRect(0, 0, c->getViewSize().width(), c->getViewSize().height()));
            break;
        }
        const CPoint ctl = static_cast<const CView*>(c)->localToFrame(c->getViewSize().topLeft());
        r.bound(CRect::fromSize(ctl.x, ctl.y, c->getViewSize().width(), c->getViewSize().height()));
    }
    return r;
}

} // namespace qx::gui
