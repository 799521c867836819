// Mouse routing: the topmost enabled view takes the press, capture after a handled press,
// modifiers and buttons passed through, the double-click flag from the system interval.
#include <gtest/gtest.h>

#include "platform/gui/frame.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::FakeGuiClock;
using test::RecordingControl;
using test::TestFrame;

using Calls = std::vector<std::string>;

// Members are built in this order and each needs the one before: the box goes into the frame, the
// control into the box. The control covers 110..130 by 60..80 in frame coordinates, so a press at
// (115, 65) hits it.
struct MouseFixture : ::testing::Test {
    FakeGuiClock clock;
    TestFrame f{200, 100};
    CViewContainer* box = Add(f.frame, new CViewContainer(CRect(100, 50, 200, 100)));
    RecordingControl* c = Add(box, new RecordingControl(CRect(10, 10, 30, 30)));
};

TEST_F(MouseFixture, PressReachesTheControlInItsParentsCoordinates)
{
    // Views get points relative to their parent, not to themselves: (115, 65) less the box's
    // origin (100, 50) is (15, 15), where the control's own corner would give (5, 5).
    f->mouseDown(CPoint(115, 65), kLButton | kShift);
    EXPECT_EQ(c->calls, Calls{"down 15,15 LS"});
}

TEST_F(MouseFixture, HandledPressCapturesMovesAndReleaseEvenOutside)
{
    f->mouseDown(CPoint(115, 65), kLButton);
    EXPECT_EQ(f->getMouseCapture(), c);
    // Both points miss the control, yet capture delivers them, still in the box's coordinates: 5 -
    // 100 = -95 and 2 - 50 = -48, so negative values are normal during a drag.
    f->mouseMoved(CPoint(5, 2), kLButton | kControl);
    f->mouseUp(CPoint(190, 99), kLButton | kAlt);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(c->calls, (Calls{"down 15,15 L", "moved -95,-48 LC", "up 90,49 LA"}));
    EXPECT_EQ(f->getMouseCapture(), nullptr);
    // This point lies over the control, but the release has ended the capture, so the move is not
    // recorded and the count stays at 3.
    f->mouseMoved(CPoint(115, 65), 0);
    EXPECT_EQ(c->calls.size(), 3u);
}

// A press during a drag (a second button, or a press whose release the window never got) first
// ends the drag as its release would, so the dragged control closes the edit its press opened.
TEST_F(MouseFixture, APressDuringADragEndsTheDragFirst)
{
    // Sits directly in the frame, clear of the box, so the second press lands on a different
    // control from the one being dragged.
    auto* other = Add(f.frame, new RecordingControl(CRect(10, 10, 30, 30)));
    f->mouseDown(CPoint(115, 65), kLButton);
    f->mouseMoved(CPoint(60, 20), kLButton);
    f->mouseDown(CPoint(20, 20), kRButton | kShift);
    // The release made for the old drag uses the new press's point, (20 - 100, 20 - 50), and its
    // modifiers but no button: "S", not "RS". It must come before the other control sees its
    // press.
    EXPECT_EQ(c->calls, (Calls{"down 15,15 L", "moved -40,-30 L", "up -80,-30 S"}));
    EXPECT_EQ(other->calls, Calls{"down 20,20 RS"});
    EXPECT_EQ(f->getMouseCapture(), other);
    f->mouseUp(CPoint(20, 20), kRButton);
    f->mouseUp(CPoint(20, 20), kLButton);  // the first button's release finds nothing held
    EXPECT_EQ(c->calls.size(), 3u);
    EXPECT_EQ(other->calls.size(), 2u);
}

TEST_F(MouseFixture, PressHandledWithoutMovesTakesNoCapture)
{
    // This answer takes the press but declines the rest of the gesture, so the following move and
    // release go unrecorded although both lie over the control.
    c->answer = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    f->mouseDown(CPoint(115, 65), kRButton);
    f->mouseMoved(CPoint(116, 66), kRButton);
    f->mouseUp(CPoint(116, 66), kRButton);
    EXPECT_EQ(c->calls, Calls{"down 15,15 R"});
}

TEST_F(MouseFixture, UnhandledOrDisabledViewsPassThePressToWhatLiesBelow)
{
    // Added after the control and covering it entirely, so it is the topmost view and is asked
    // first.
    auto* top = Add(box, new RecordingControl(CRect(0, 0, 50, 50)));
    top->answer = kMouseEventNotHandled;
    f->mouseDown(CPoint(115, 65), kLButton);
    EXPECT_EQ(top->calls.size(), 1u);
    EXPECT_EQ(c->calls.size(), 1u);
    // Ends the capture the lower control took, so the next press starts a fresh gesture. This
    // release is its second recorded call.
    f->mouseUp(CPoint(115, 65), kLButton);

    top->setMouseEnabled(false);
    top->calls.clear();
    f->mouseDown(CPoint(115, 65), kLButton);
    EXPECT_TRUE(top->calls.empty());
    // Press, release, press: the third call shows that a mouse-disabled view is skipped without
    // being asked, as its own cleared list stays empty.
    EXPECT_EQ(c->calls.size(), 3u);
}

TEST_F(MouseFixture, PressesOutsideTheMouseableAreaAreIgnored)
{
    // The area ends at x = 100, so a press at x = 115 is refused by the frame itself before the
    // control under it is asked.
    f->setMouseableArea(CRect(0, 0, 100, 100));
    EXPECT_EQ(f->mouseDown(CPoint(115, 65), kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(c->calls.empty());
}

TEST_F(MouseFixture, SecondPressWithinTheSystemIntervalIsADoubleClick)
{
    f->mouseDown(CPoint(115, 65), kLButton);
    f->mouseUp(CPoint(115, 65), kLButton);
    // Exactly 500 ms still counts as a pair, while the 501 further down does not, which pins the
    // limit as inclusive. The second press is also one pixel off, which is tolerated.
    clock.advance(500);
    f->mouseDown(CPoint(116, 66), kLButton);
    f->mouseUp(CPoint(116, 66), kLButton);
    clock.advance(100);
    f->mouseDown(CPoint(116, 66), kLButton);  // a third press starts a new pair
    f->mouseUp(CPoint(116, 66), kLButton);
    clock.advance(501);
    f->mouseDown(CPoint(116, 66), kLButton);  // too late to pair
    // Each press and release adds two entries, so the presses are at the even indices 0, 2, 4 and
    // 6. Only the second carries the D flag.
    EXPECT_EQ(c->calls[0], "down 15,15 L");
    EXPECT_EQ(c->calls[2], "down 16,16 LD");
    EXPECT_EQ(c->calls[4], "down 16,16 L");
    EXPECT_EQ(c->calls[6], "down 16,16 L");
}

TEST_F(MouseFixture, DoubleClickNeedsTheSameButtonAndPlace)
{
    f->mouseDown(CPoint(115, 65), kLButton);
    f->mouseUp(CPoint(115, 65), kLButton);
    // The clock never advances in this test, so time cannot be what prevents a pair: this press
    // differs in button, the next one by ten pixels in place.
    f->mouseDown(CPoint(115, 65), kRButton);
    f->mouseUp(CPoint(115, 65), kRButton);
    f->mouseDown(CPoint(125, 75), kRButton);
    EXPECT_EQ(c->calls[2], "down 15,15 R");
    EXPECT_EQ(c->calls[4], "down 25,25 R");
}

TEST_F(MouseFixture, WheelGoesToTheViewUnderThePoint)
{
    // The result tells whether a view took the wheel: the second point, (5, 5), lies outside the
    // box and nothing there handles it.
    EXPECT_TRUE(f->mouseWheel(CPoint(115, 65), -1.0f, kShift));
    EXPECT_FALSE(f->mouseWheel(CPoint(5, 5), 1.0f, 0));
    EXPECT_EQ(c->calls, Calls{"wheel -1 15,15 S"});
}

TEST_F(MouseFixture, RemovingTheCapturedViewEndsTheCaptureSafely)
{
    f->mouseDown(CPoint(115, 65), kLButton);
    // From here c points to a deleted control and must not be used. The frame has to drop its
    // capture as well, or the move and release below would be sent to freed memory.
    f->removeView(box);  // deletes the container and its control
    EXPECT_EQ(f->getMouseCapture(), nullptr);
    f->mouseMoved(CPoint(1, 1), kLButton);
    f->mouseUp(CPoint(1, 1), kLButton);
}

TEST_F(MouseFixture, ModifierClickIsOfferedToTheListener)
{
    struct Listener : CControlListener {
        CButtonState seen;
        void valueChanged(CControl*) override {}
        int32_t controlModifierClicked(CControl*, const CButtonState& b) override
        {
            seen = b;
            // & binds tighter than ?:, so this tests the control key and answers 1 or 0. The
            // control returns the listener's answer unchanged to its caller.
            return b & kControl ? 1 : 0;
        }
    } listener;
    c->setListener(&listener);
    EXPECT_EQ(c->modifierClicked(kLButton | kControl), 1);
    EXPECT_EQ(listener.seen, CButtonState(kLButton | kControl));
    EXPECT_EQ(c->modifierClicked(kLButton), 0);
    // Without a listener the answer is 0. Clearing it also matters for lifetime: the listener is
    // local to this test, while the control belongs to the fixture and outlives it.
    c->setListener(nullptr);
    EXPECT_EQ(c->modifierClicked(kLButton | kControl), 0);
}

// A frame owner recording the edit brackets it is asked for.
struct EditRecorder : FrameOwner {
    std::vector<std::string> calls;
    void beginEdit(int32_t tag) override { calls.push_back("begin " + std::to_string(tag)); }
    void endEdit(int32_t tag) override { calls.push_back("end " + std::to_string(tag)); }
};

TEST_F(MouseFixture, ControlEditBracketsReachTheOwnerAndFocusTheControl)
{
    // The owner and the listener are declared before the frame that points to them, so they are
    // destroyed after it.
    EditRecorder owner;
    struct Listener : CControlListener {
        std::vector<std::string> calls;
        void valueChanged(CControl* c) override { calls.push_back("value " + std::to_string(c->getTag())); }
        void controlBeginEdit(CControl*) override { calls.push_back("begin"); }
        void controlEndEdit(CControl*) override { calls.push_back("end"); }
    } listener;
    TestFrame g(50, 50, &owner);
    auto* k = Add(g.frame, new RecordingControl(CRect(0, 0, 10, 10), &listener, 457));
    k->beginEdit();
    EXPECT_EQ(g->getFocusView(), k);
    // Setting the value does not tell the listener. The single "value 457" entry comes from the
    // valueChanged() call that follows.
    k->setValue(0.25f);
    k->valueChanged();
    k->endEdit();
    EXPECT_EQ(owner.calls, (Calls{"begin 457", "end 457"}));
    EXPECT_EQ(listener.calls, (Calls{"begin", "value 457", "end"}));
}

// A control dragged when it leaves the frame (its page switched, say by its own value, or the frame
// closed) gets no release: the edit its press opened ends as it leaves, once.
TEST_F(MouseFixture, AControlRemovedDuringItsDragEndsItsEdit)
{
    struct EditingControl : RecordingControl {
        using RecordingControl::RecordingControl;
        CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
        {
            beginEdit();
            return RecordingControl::onMouseDown(where, buttons);
        }
        CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
        {
            // The edit may already have been ended when a release arrives, and the check keeps it
            // from being closed twice.
            if (isEditing()) endEdit();
            return RecordingControl::onMouseUp(where, buttons);
        }
    };
    enum class Gone { kPageRemoved, kFrameClosed };
    for (const Gone gone : {Gone::kPageRemoved, Gone::kFrameClosed}) {
        SCOPED_TRACE(gone == Gone::kPageRemoved ? "page removed" : "frame closed");
        EditRecorder owner;
        // Created by hand because the test closes it itself. The owner is new in each round, so
        // its recorded calls start empty.
        auto* g = new CFrame(CRect(0, 0, 50, 50), nullptr, &owner);
        auto* page = Add(g, new CViewContainer(CRect(0, 0, 50, 50)));
        auto* k = Add(page, new EditingControl(CRect(0, 0, 10, 10), nullptr, 31));
        // Keeps the control alive after its page and frame are gone, so that isEditing() can still
        // be asked. The forget() at the end of the round balances it.
        k->remember();
        g->mouseDown(CPoint(5, 5), kLButton);
        g->mouseMoved(CPoint(6, 6), kLButton);
        if (gone == Gone::kPageRemoved) g->removeView(page);
        // Runs in both rounds. After a removed page the edit is already over, so closing must not
        // add a second "end 31".
        g->close();
        EXPECT_EQ(owner.calls, (Calls{"begin 31", "end 31"}));
        EXPECT_FALSE(k->isEditing());
        k->forget();
    }
}

TEST_F(MouseFixture, ControlsKeepingTheirValuesElsewhereAnswerThroughTheKitInterface)
{
    // A control whose tag, value and default live in its own records: the frame's edit bracket and
    // anyone reading through CControl* must see those, not the kit's copies.
    EditRecorder owner;
    struct OwnRecords : RecordingControl {
        using RecordingControl::RecordingControl;
        int32_t ownTag = 901;
        float ownValue = 0.75f;
        float ownDefault = 0.0f;
        int32_t getTag() const override { return ownTag; }
        float getValue() const override { return ownValue; }
        // Doubling makes the override visible: 0.25 goes in and 0.5 must come out, whereas a plain
        // copy kept by the kit would return 0.25.
        void setDefaultValue(float v) override { ownDefault = v * 2.0f; }
        float getDefaultValue() const override { return ownDefault; }
    };
    TestFrame g(50, 50, &owner);
    // The kit is given tag 3 while the control reports 901, so the owner's calls show which of the
    // two the edit bracket reads.
    auto* k = Add(g.frame, new OwnRecords(CRect(0, 0, 10, 10), nullptr, 3));
    // Calling through the base pointer proves that these accessors are virtual. Calls on the
    // derived type would find the overrides either way.
    CControl* asKit = k;
    asKit->beginEdit();
    asKit->endEdit();
    asKit->setDefaultValue(0.25f);
    EXPECT_EQ(owner.calls, (Calls{"begin 901", "end 901"}));
    EXPECT_EQ(asKit->getValue(), 0.75f);
    EXPECT_EQ(asKit->getDefaultValue(), 0.5f);
}

} // namespace
} // namespace qx::gui
