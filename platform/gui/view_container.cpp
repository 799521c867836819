// CViewContainer: membership, drawing in z-order and press routing.
#include "platform/gui/view_container.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"

namespace qx::gui {

// Keeps two lists that must agree with each view's parent_: children_ holds a reference to each
// member, from bottom to top, and formerChildren_ holds none. Adding, removing and destroying
// update both sides, so neither a view nor a container is left pointing at a deleted one. Drawing
// walks children_ forwards, while presses and the wheel walk it backwards to meet the top view
// first.
CViewContainer::CViewContainer(const CRect& size) : CView(size) {}

CViewContainer::~CViewContainer()
{
    // Children and removed views that outlive the container (someone still holds them) must not
    // keep a pointer to it.
    for (CView* child : children_) child->parent_ = nullptr;
    // With parent_ already null, removeAll does not put the children on this list again, and a
    // child deleted there does not call back into the dying container.
    for (CView* former : formerChildren_) former->parent_ = nullptr;
    formerChildren_.clear();
    removeAll(true);
}

void CViewContainer::dropFormerChild(CView* view)
{
    formerChildren_.erase(std::remove(formerChildren_.begin(), formerChildren_.end(), view), formerChildren_.end());
}

bool CViewContainer::addView(CView* view)
{
    if (!view || view == this) return false;
    if (view->parent_ && view->parent_->isChild(view)) return false;
    // ~CView tells only its current parent_, so the former container must drop the view now or it
    // would keep a pointer to it after its death.
    if (view->parent_) view->parent_->dropFormerChild(view);
    children_.push_back(view);
    view->remember();
    view->parent_ = this;
    view->setDirty(false);
    if (getFrame()) {
        // Newly shown: its whole area repaints, and any subtree marks left from before are cleared.
        view->invalid();
        if (view->isContainer()) {
            // The rectangles are thrown away; only the clearing matters, as invalid() above
            // already covers the subtree's visible area.
            std::vector<CRect> ignored;
            static_cast<CViewContainer*>(view)->collectDirty(ignored);
        }
    }
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto it = std::find(children_.begin(), children_.end(), view);
    if (it == children_.end()) return false;
    // Must come before the erase: once the view is off the list, getFrame() finds no frame for it
    // and its old place would not be repainted.
    view->invalid();
    CFrame* frame = getFrame();
    children_.erase(it);
    // While the removed view lives it names this container; ~CView takes it off the list again.
    if (view->parent_ == this) formerChildren_.push_back(view);
    // The frame hears of the removal while the view is still alive, because forget() may delete
    // it.
    if (frame) frame->viewRemoved(view);
    if (withForget) view->forget();
    return true;
}

void CViewContainer::removeAll(bool withForget)
{
    while (!children_.empty()) removeView(children_.back(), withForget);
}

bool CViewContainer::isChild(const CView* view) const
{
    return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(int index) const
{
    return index >= 0 && index < getNbViews() ? children_[index] : nullptr;
}

bool CViewContainer::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CViewContainer") == 0 || CView::isTypeOf(name);
}

void CViewContainer::draw(CDrawContext* context)
{
    drawRect(context, getViewSize());
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const CRect& size = getViewSize();
    CRect area = updateRect;
    area.bound(size);
    if (area.isEmpty()) return;
    // The clip is set under the parent's offset because area is still in the parent's coordinates;
    // the background is drawn under that offset too.
    context->pushClip(area);
    if (CBitmap* bg = getBackground()) {
        const CPoint o = backgroundOffset_;
        bg->draw(context, size, o);
    }
    const CPoint saved = context->getOffset();
    context->setOffset(CPoint(saved.x + size.left, saved.y + size.top));
    // Moves the area into the children's coordinates: for a container at (10,20), an area from
    // (15,25) to (40,50) becomes (5,5) to (30,30).
    area.offset(-size.left, -size.top);
    drawChildren(context, area);
    context->setOffset(saved);
    context->popClip();
    CView::setDirty(false);
}

void CViewContainer::drawChildren(CDrawContext* context, const CRect& updateLocal)
{
    for (CView* child : children_) {
        if (!child->getViewSize().rectOverlap(updateLocal)) continue;
        if (child->isContainer()) {
            // drawRect expects its parent's coordinates, which updateLocal already is, and it sets
            // its own clip and offset.
            static_cast<CViewContainer*>(child)->drawRect(context, updateLocal);
            continue;
        }
        CRect clip = child->getViewSize();
        clip.bound(updateLocal);
        context->pushClip(clip);
        child->draw(context);
        context->popClip();
        child->CView::setDirty(false);
    }
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CPoint origin = getViewSize().topLeft();
    // Handlers may remove views (this container too): walk a snapshot, keeping each alive.
    const std::vector<CView*> order(children_.rbegin(), children_.rend());
    remember();
    CMouseEventResult result = kMouseEventNotHandled;
    for (CView* child : order) {
        // A handler called earlier in this walk may have removed this child; it is then skipped
        // without being dereferenced.
        if (!isChild(child)) continue;
        // Made afresh for each child, since a handler receives it by reference and may change it.
        CPoint local(where.x - origin.x, where.y - origin.y);
        if (!child->getMouseEnabled() || !child->getViewSize().pointInside(local)) continue;
        child->remember();
        result = child->onMouseDown(local, buttons);
        // With nested containers the offers come from the inside out: the innermost child first,
        // then the container around it.
        if (result == kMouseEventHandled && isChild(child))
            if (CFrame* f = getFrame()) f->offerMouseCapture(child);
        child->forget();
        // Any answer but "not handled" ends the walk, though only "handled" leads to a capture
        // offer.
        if (result != kMouseEventNotHandled) break;
    }
    // May delete this container, so only the local result is used afterwards.
    forget();
    return result;
}

bool CViewContainer::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    const CRect& size = getViewSize();
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CView* child = *it;
        const CPoint local(where.x - size.left, where.y - size.top);
        if (!child->getMouseEnabled() || !child->getViewSize().pointInside(local)) continue;
        if (child->onWheel(local, distance, buttons)) return true;
    }
    return false;
}

void CViewContainer::collectDirty(std::vector<CRect>& rects)
{
    // A dirty container adds its own area and still visits its children, whose marks must be
    // cleared too; the rectangles may therefore overlap.
    if (isDirty()) {
        rects.push_back(getVisibleSizeInFrame());
        CView::setDirty(false);
    }
    for (CView* child : children_) {
        if (child->isContainer()) {
            static_cast<CViewContainer*>(child)->collectDirty(rects);
        } else if (child->isDirty()) {
            rects.push_back(child->getVisibleSizeInFrame());
            child->CView::setDirty(false);
        }
    }
}

} // namespace qx::gui
