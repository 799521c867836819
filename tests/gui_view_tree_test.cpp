// The view tree: child coordinates, stacking, membership and reference counts, dirty marks.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::RecordingControl;
using test::RegionIs;
using test::TestFrame;

// Both colours differ from the black that unpainted areas show, so a region's colour tells which
// control painted it last.
constexpr CColor kRed{200, 0, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};

TEST(GuiViewTree, ChildrenDrawInContainerCoordinates)
{
    TestFrame f(100, 80);
    auto* box = Add(f.frame, new CViewContainer(CRect(20, 10, 70, 60)));
    auto* c = Add(box, new RecordingControl(CRect(5, 5, 15, 15)));
    c->colour = kRed;
    f->redrawAll();
    // The child's corner (5, 5) is offset by the container's (20, 10), giving (25, 15) in the
    // frame.
    EXPECT_TRUE(RegionIs(f->image(), CRect(25, 15, 35, 25), kRed));
    EXPECT_TRUE(RegionIs(f->image(), CRect(0, 0, 25, 15), kBlackCColor));
    EXPECT_EQ(c->getVisibleSizeInFrame(), CRect(25, 15, 35, 25));
}

TEST(GuiViewTree, ContainerClipsItsChildren)
{
    TestFrame f(100, 80);
    auto* box = Add(f.frame, new CViewContainer(CRect(20, 10, 40, 30)));
    // In frame coordinates the child spans (30, 20) to (70, 60), but the container ends at (40,
    // 30), so only a 10 by 10 corner may show. The two black regions checked below cover the rest
    // of the child's rectangle.
    auto* c = Add(box, new RecordingControl(CRect(10, 10, 50, 50)));
    c->colour = kRed;
    f->redrawAll();
    EXPECT_TRUE(RegionIs(f->image(), CRect(30, 20, 40, 30), kRed));
    EXPECT_TRUE(RegionIs(f->image(), CRect(40, 20, 70, 60), kBlackCColor));
    EXPECT_TRUE(RegionIs(f->image(), CRect(30, 30, 70, 60), kBlackCColor));
}

TEST(GuiViewTree, LaterChildLiesOnTop)
{
    TestFrame f(50, 50);
    auto* a = Add(f.frame, new RecordingControl(CRect(0, 0, 30, 30)));
    auto* b = Add(f.frame, new RecordingControl(CRect(10, 10, 40, 40)));
    a->colour = kRed;
    b->colour = kBlue;
    f->redrawAll();
    EXPECT_TRUE(RegionIs(f->image(), CRect(0, 0, 10, 10), kRed));
    // The region includes the overlap from (10, 10) to (30, 30), which would be red if the first
    // child were drawn last.
    EXPECT_TRUE(RegionIs(f->image(), CRect(10, 10, 40, 40), kBlue));
}

TEST(GuiViewTree, AddRefusesAViewThatAlreadyHasAParent)
{
    TestFrame f(50, 50);
    auto* one = Add(f.frame, new CViewContainer(CRect(0, 0, 20, 20)));
    auto* two = Add(f.frame, new CViewContainer(CRect(20, 0, 40, 20)));
    auto* c = Add(one, new CView(CRect(0, 0, 5, 5)));
    // Four refusals: a view held by another container, one already in this container, the
    // container itself, and null.
    EXPECT_FALSE(two->addView(c));
    EXPECT_FALSE(one->addView(c));
    EXPECT_FALSE(one->addView(one));
    EXPECT_FALSE(one->addView(nullptr));
    // The one reference is the container's, so the refused adds took none.
    EXPECT_EQ(c->getNbReference(), 1);
    // Once removed without release it may be added elsewhere.
    ASSERT_TRUE(one->removeView(c, false));
    EXPECT_FALSE(one->isChild(c));
    EXPECT_TRUE(two->addView(c));
    // The removal left us the first container's reference and the second container took its own,
    // so ours is given up here.
    c->forget();
    EXPECT_TRUE(two->isChild(c));
}

TEST(GuiViewTree, RemoveWithoutForgetKeepsTheViewAliveForTheCaller)
{
    TestFrame f(50, 50);
    auto* c = new CView(CRect(0, 0, 5, 5));
    f->addView(c);
    // One reference from creation, one taken by addView.
    EXPECT_EQ(c->getNbReference(), 2);
    f->removeView(c, false);
    EXPECT_EQ(c->getNbReference(), 2);  // still ours, and the container's reference not dropped
    // Drops the reference the container took, which the removal left for the caller to release.
    c->forget();
    EXPECT_EQ(c->getNbReference(), 1);
    f->addView(c);
    f->removeView(c, true);  // drops the container's reference only
    EXPECT_EQ(c->getNbReference(), 1);
    // The last reference, from creation, so this destroys the view.
    c->forget();
}

TEST(GuiViewTree, RemovedViewIsNoLongerAttachedThoughItRemembersItsParent)
{
    TestFrame f(50, 50);
    auto* box = Add(f.frame, new CViewContainer(CRect(0, 0, 20, 20)));
    auto* c = new CView(CRect(0, 0, 5, 5));
    box->addView(c);
    EXPECT_EQ(c->getFrame(), f.frame);
    box->removeView(c, false);
    EXPECT_EQ(c->getParentView(), box);
    // The parent pointer still leads to a box that is in the frame, yet no frame is reported: a
    // remembered parent alone does not count as being attached.
    EXPECT_EQ(c->getFrame(), nullptr);
    // Two references are left to drop: the one from creation and the one the removal did not
    // release.
    c->forget();
    c->forget();
}

TEST(GuiViewTree, ContainerBackgroundIsDrawnFromItsOffset)
{
    TestFrame f(60, 60);
    auto* bmp = new CBitmap(test::PatternImage(40, 40));
    auto* box = Add(f.frame, new CViewContainer(CRect(10, 10, 30, 30)));
    box->setBackground(bmp);
    box->setBackgroundOffset(CPoint(5, 7));
    // The container's own reference must keep the bitmap alive from here on, as the comparison
    // below still reads its image.
    bmp->forget();
    f->redrawAll();
    // The container's top left pixel shows bitmap pixel (5, 7). The 20 by 20 piece ends at (25,
    // 27), well inside the 40 by 40 pattern.
    EXPECT_EQ(f->image().crop(10, 10, 20, 20), bmp->image().crop(5, 7, 20, 20));
}

TEST(GuiViewTree, DirtyControlIsRepaintedAloneOnIdle)
{
    TestFrame f(100, 100);
    auto* a = Add(f.frame, new RecordingControl(CRect(0, 0, 10, 10)));
    auto* b = Add(f.frame, new RecordingControl(CRect(50, 50, 60, 70)));
    // The first idle paints the new views once, which sets the baseline for the draw counts. The
    // second finds nothing dirty and paints no rectangle.
    f->idle();
    ASSERT_EQ(a->draws, 1);
    ASSERT_EQ(b->draws, 1);
    f->idle();
    EXPECT_TRUE(f->lastPainted().empty());
    EXPECT_EQ(a->draws, 1);
    b->colour = kBlue;
    b->setDirty();
    f->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);
    // A single rectangle, exactly b's bounds: the repaint is not widened to the whole frame, so
    // a's count stays at 1.
    ASSERT_EQ(f->lastPainted().size(), 1u);
    EXPECT_EQ(f->lastPainted()[0], CRect(50, 50, 60, 70));
    EXPECT_TRUE(RegionIs(f->image(), CRect(50, 50, 60, 70), kBlue));
}

TEST(GuiViewTree, RepaintRedrawsWhatLiesUnderAndOverTheDirtyView)
{
    // A control that draws only part of itself relies on the views below being repainted.
    TestFrame f(40, 40);
    auto* under = Add(f.frame, new RecordingControl(CRect(0, 0, 40, 40)));
    auto* mid = Add(f.frame, new RecordingControl(CRect(10, 10, 20, 20)));
    auto* over = Add(f.frame, new RecordingControl(CRect(15, 15, 30, 30)));
    under->colour = kRed;
    over->colour = kBlue;
    f->idle();
    mid->setDirty();
    f->idle();
    // One draw from the first idle and one from the repaint, although neither of these two views
    // was marked dirty itself.
    EXPECT_EQ(under->draws, 2);
    EXPECT_EQ(over->draws, 2);
    // This is where mid and over overlap. It would lose its blue if mid were repainted without
    // over being drawn again after it.
    EXPECT_TRUE(RegionIs(f->image(), CRect(15, 15, 20, 20), kBlue));  // still on top
}

TEST(GuiViewTree, RemovingAViewRepaintsWhatItCovered)
{
    TestFrame f(40, 40);
    auto* c = Add(f.frame, new RecordingControl(CRect(5, 5, 15, 15)));
    c->colour = kRed;
    f->idle();
    // The test marks nothing dirty itself, so the removal must do so for the area the view
    // covered.
    f->removeView(c);
    f->idle();
    EXPECT_TRUE(RegionIs(f->image(), CRect(0, 0, 40, 40), kBlackCColor));
}

TEST(GuiViewTree, FrameResizeAsksTheOwnerAndRepaintsAll)
{
    // Declared ahead of the frame that points to it, so it outlives that frame. Returning true
    // accepts the new size, and the zero starting values show that the call really arrived.
    struct Owner : FrameOwner {
        int w = 0, h = 0;
        bool sizeWindow(int width, int height) override { w = width; h = height; return true; }
    } owner;
    TestFrame f(911, 662, &owner);
    EXPECT_TRUE(f->setSize(911, 567));
    EXPECT_EQ(owner.w, 911);
    EXPECT_EQ(owner.h, 567);
    // The image already has the new height before any idle; the idle below only repaints it, as
    // one rectangle covering the whole frame.
    EXPECT_EQ(f->image().height(), 567);
    EXPECT_EQ(f->getMouseableArea(), CRect(0, 0, 911, 567));
    f->idle();
    ASSERT_EQ(f->lastPainted().size(), 1u);
    EXPECT_EQ(f->lastPainted()[0], CRect(0, 0, 911, 567));
}

TEST(GuiViewTree, TypeNamesFollowTheClassChain)
{
    TestFrame f(10, 10);
    EXPECT_TRUE(f->isTypeOf("CFrame"));
    EXPECT_TRUE(f->isTypeOf("CViewContainer"));
    EXPECT_TRUE(f->isTypeOf("CView"));
    auto* c = new RecordingControl(CRect());
    EXPECT_TRUE(c->isTypeOf("CControl"));
    EXPECT_FALSE(c->isTypeOf("CViewContainer"));
    // The control was never added to a container, so the reference from creation is the only one
    // and must be dropped here.
    c->forget();
}

} // namespace
} // namespace qx::gui
