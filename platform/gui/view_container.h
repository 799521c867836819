// CViewContainer: a view holding child views in its own coordinates (a child at (0,0) sits at the
// container's top-left). Later children lie on top. It draws its background bitmap (from a source
// offset) and then the children, clipped to itself, and routes presses to the topmost
// mouse-enabled child under the point that takes them.
#pragma once

#include <vector>

#include "platform/gui/view.h"

namespace qx::gui {

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);

    // Adds on top and takes a reference. Refuses a null view, itself, and a view that already
    // has a parent holding it.
    bool addView(CView* view);
    // Removes a child; withForget drops the container's reference (the view may be deleted).
    bool removeView(CView* view, bool withForget = true);
    void removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int getNbViews() const { return static_cast<int>(children_.size()); }
    CView* getView(int index) const;

    void setBackgroundOffset(const CPoint& offset) { backgroundOffset_ = offset; }
    const CPoint& getBackgroundOffset() const { return backgroundOffset_; }

    void draw(CDrawContext* context) override;
    // Draws the part of the container inside `updateRect` (container's parent coordinates).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    bool isTypeOf(const char* name) const override;
    bool isContainer() const override { return true; }

    // Collects and clears the dirty marks of the whole subtree, uniting their frame rectangles.
    void collectDirty(std::vector<CRect>& rects);

protected:
    ~CViewContainer() override;
    void drawChildren(CDrawContext* context, const CRect& updateLocal);

private:
    friend class CView;
    void dropFormerChild(CView* view);

    std::vector<CView*> children_;
    // Views removed from this container that still name it as their parent (no reference held).
    std::vector<CView*> formerChildren_;
    CPoint backgroundOffset_;
};

} // namespace qx::gui
