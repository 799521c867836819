// Closing and removing safely: a frame closed from inside its own idle pass or from a press
// handler finishes that work first; a view held elsewhere forgets a container that is gone.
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

} // namespace
} // namespace qx::gui
