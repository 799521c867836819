// Closing and removing safely: a frame closed from inside its own idle pass or from a press
// handler finishes that work first; a view held elsewhere forgets a container that is gone; the
// owner hears when the outermost event ends.
#include <gtest/gtest.h>

#include "platform/gui/frame.h"
#include "platform/gui/timer.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::FakeGuiClock;
using test::RecordingControl;

// Closes its frame when its timer ticks or when pressed.
struct Closer : RecordingControl {
    using RecordingControl::RecordingControl;
    CFrame* frame = nullptr;
    void notify(CView* sender, const char* message) override
    {
        RecordingControl::notify(sender, message);
        frame->close();
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        RecordingControl::onMouseDown(where, buttons);
        frame->close();
        return kMouseEventHandled;
    }
};

struct GuiFrameClose : ::testing::Test {
    FakeGuiClock clock;
    CFrame* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    CViewContainer* page = Add(frame, new CViewContainer(CRect(0, 0, 100, 100)));
    Closer* closer = Add(page, new Closer(CRect(10, 10, 30, 30)));
    GuiFrameClose()
    {
        closer->frame = frame;
        closer->remember();  // the test's own reference outlives the frame
    }
    ~GuiFrameClose() override { closer->forget(); }
};

TEST_F(GuiFrameClose, ClosingFromATimerTickWaitsForTheEndOfTheIdlePass)
{
    CVSTGUITimer timer(closer, 100);
    timer.start();
    clock.advance(100);
    closer->setDirty();
    frame->idle();  // ticks, closes at the end of the pass, deletes the frame
    timer.stop();
    EXPECT_EQ(closer->ticks, 1);
    EXPECT_EQ(closer->getFrame(), nullptr);
    EXPECT_EQ(closer->getParentView(), nullptr);
}

TEST_F(GuiFrameClose, ClosingFromAPressHandlerFinishesTheDispatchFirst)
{
    frame->mouseDown(CPoint(15, 15), kLButton);
    EXPECT_EQ(closer->calls.size(), 1u);
    EXPECT_EQ(closer->getFrame(), nullptr);
    EXPECT_EQ(closer->getParentView(), nullptr);
}

TEST(GuiFrameLifetime, ViewOutlivingItsContainerForgetsIt)
{
    test::TestFrame f(50, 50);
    auto* box = Add(f.frame, new CViewContainer(CRect(0, 0, 20, 20)));
    auto* child = Add(box, new CView(CRect(0, 0, 5, 5)));
    child->remember();
    f->removeView(box);  // deletes the container
    EXPECT_EQ(child->getParentView(), nullptr);
    EXPECT_EQ(child->getFrame(), nullptr);
    child->invalid();
    child->setDirty();
    child->forget();
}

TEST(GuiFrameLifetime, RemovedViewOutlivingItsFormerContainerForgetsIt)
{
    test::TestFrame f(50, 50);
    auto* box = Add(f.frame, new CViewContainer(CRect(0, 0, 20, 20)));
    auto* inner = Add(box, new CViewContainer(CRect(0, 0, 10, 10)));
    auto* child = Add(inner, new CView(CRect(0, 0, 5, 5)));
    inner->remember();
    box->removeView(inner);  // still names box as its parent
    EXPECT_EQ(inner->getParentView(), box);
    f->removeView(box);  // deletes box
    EXPECT_EQ(inner->getParentView(), nullptr);
    EXPECT_EQ(child->getFrame(), nullptr);
    inner->removeView(child);  // walks the parents of both
    inner->forget();
}

// Counts the owner's calls and what the frame said about its events at each.
struct EventOwner : FrameOwner {
    CFrame* frame = nullptr;
    int finished = 0;
    bool busyWhenTold = false;
    void eventsFinished() override
    {
        ++finished;
        busyWhenTold = busyWhenTold || frame->isInEvent();
    }
};

// Runs a nested idle pass from its press, as a popup's modal loop does.
struct NestingControl : RecordingControl {
    using RecordingControl::RecordingControl;
    bool sawEvent = false;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        RecordingControl::onMouseDown(where, buttons);
        sawEvent = getFrame()->isInEvent();
        getFrame()->idle();
        return kMouseEventHandled;
    }
};

TEST(GuiFrameLifetime, OwnerHearsOnceWhenTheOutermostEventEnds)
{
    FakeGuiClock clock;
    EventOwner owner;
    test::TestFrame f(50, 50, &owner);
    owner.frame = f.frame;
    auto* control = Add(f.frame, new NestingControl(CRect(0, 0, 20, 20)));
    EXPECT_FALSE(f->isInEvent());
    f->mouseDown(CPoint(5, 5), kLButton);  // the nested idle pass tells nobody
    EXPECT_TRUE(control->sawEvent);
    EXPECT_EQ(owner.finished, 1);
    f->mouseMoved(CPoint(6, 6), kLButton);
    f->mouseUp(CPoint(6, 6), kLButton);
    f->idle();
    f->mouseWheel(CPoint(5, 5), 1.0f, 0);
    EXPECT_EQ(owner.finished, 5);
    EXPECT_FALSE(owner.busyWhenTold);
    // A press outside the mouseable area is no event of the frame's.
    f->setMouseableArea(CRect(0, 0, 10, 10));
    f->mouseDown(CPoint(30, 30), kLButton);
    EXPECT_EQ(owner.finished, 5);
}

TEST(GuiFrameLifetime, LastMousePointFollowsMovesWithoutADrag)
{
    test::TestFrame f(50, 50);
    CPoint p;
    EXPECT_FALSE(f->getLastMousePoint(p));
    f->mouseMoved(CPoint(12, 7), 0);  // nothing captured: the pointer only passes over
    ASSERT_TRUE(f->getLastMousePoint(p));
    EXPECT_EQ(p, CPoint(12, 7));
    f->mouseWheel(CPoint(3, 4), -1.0f, 0);
    ASSERT_TRUE(f->getLastMousePoint(p));
    EXPECT_EQ(p, CPoint(3, 4));
}

} // namespace
} // namespace qx::gui
