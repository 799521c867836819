// The base control's protocol through the kit's Null backend: press, drag and fine drag,
// Control-click to the default, Alt-click stepping with its 200 ms repeat, the double-click wait,
// the wheel, texts, value slots and the host's edit bracket.
#include <gtest/gtest.h>

#include "editor/control_base.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

// A control 100 x 20 whose point value is x / 100; a double click centres it; a text press
// writes where it happened.
class ProbeControl : public CControlJx {
public:
    ProbeControl(CControlListenerJx* l, int32_t tag) : CControlJx(CRect(0, 0, 100, 20), l, tag) {}
    // The third argument sets the slot count: 0 gives a control with nothing to report, 3 one that
    // starts out as kControlMultiSlot.
    ProbeControl(CControlListenerJx* l, int32_t tag, int32_t slots) : CControlJx(CRect(0, 0, 100, 20), l, tag, slots) {}

    int doubleClicks = 0;
    bool lastFine = false;

    // Records the flag and leaves the value to the base, so a test can see how a move was
    // classified without changing what it reports.
    float GetDragValue(const CPoint& p, bool fine) override
    {
        lastFine = fine;
        return CControlJx::GetDragValue(p, fine);
    }
    // Not clamped here: x 250 gives 2.5, and the drag test relies on the base to bring that to 1.
    // y plays no part, so a vertical move yields the same value.
    float GetPointValue(const CPoint& p) override { return static_cast<float>(p.x) / 100.0f; }
    // Writes the slot directly and reports nothing itself; the base sends the 0.5 to the listener
    // afterwards. Slot 0 must exist.
    void OnDoubleClick() override
    {
        ++doubleClicks;
        slots[0].value = 0.5f;
    }
    // Putting the position into the text lets the log tell which press or move made the edit: a
    // press at 50, 10 is logged as "text 7 50,10".
    bool HandleTextPress(const CPoint& p) override
    {
        editedText = std::to_string(p.x) + "," + std::to_string(p.y);
        return true;
    }
    // Slot values changed without a report, as a derived control's own edit may leave them.
    void SetValuesQuietly(std::initializer_list<std::pair<int32_t, float>> values)
    {
        // Just the value is written, so the slot still differs from what was last reported and the
        // next report picks it up. The index is not checked and must be below the slot count.
        for (const auto& [index, v] : values) slots[index].value = v;
    }
};

struct BaseControlTest : ::testing::Test, ControlRig {
    ProbeControl* c = Place(new ProbeControl(&log, 7));
};

// An inverted control draws 1 - value, so 0.7 is drawn at 0.3. A press there asks for the value
// already held and reports none; a press at 60 asks for 0.6, which the inverted control reports as
// 1 - 0.6 = 0.4.
TEST_F(BaseControlTest, PressStartsFromTheDisplayedValueAndReportsOnlyWhatDiffers)
{
    struct Case {
        bool inverted;
        int pressX;
        float mouseValueAtPress;  // value and last before the drag at the press
        Calls calls;
    };
    const Case cases[] = {
        {false, 30, 0.3f, {"touch 7", "begin 7", "end 7"}},
        {true, 30, 0.7f, {"touch 7", "begin 7", "end 7"}},
        {false, 60, 0.3f, {"touch 7", "begin 7", "value 7=0.6", "end 7"}},
        {true, 60, 0.7f, {"touch 7", "begin 7", "value 7=0.4", "end 7"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "inverted " << k.inverted << " x " << k.pressX);
        c->SetInverted(k.inverted);
        c->setValue(k.inverted ? 0.7f : 0.3f);  // drawn at 0.3 either way
        EXPECT_FLOAT_EQ(c->GetDisplayValue(), 0.3f);
        Press(30, 10);
        EXPECT_FLOAT_EQ(c->GetPressValue(), k.mouseValueAtPress);
        Release(30, 10);
        log.Take();
        Press(k.pressX, 10);
        Release(k.pressX, 10);
        EXPECT_EQ(log.Take(), k.calls);
    }
}

TEST_F(BaseControlTest, DragReportsEachNewValueOnceWithShiftAsTheFineFlag)
{
    Press(20, 10);
    Move(20, 15);              // same value: nothing
    Move(45, 3, kLButton | kShift);
    EXPECT_TRUE(c->lastFine);
    Move(250, 3);              // clamped to 1
    Move(260, 3);              // still 1: nothing
    EXPECT_FALSE(c->lastFine);
    // Had this move counted, 0.1 would be logged after the 1. The release, also at x 10, adds no
    // value either.
    Move(10, 3, 0);            // no button: ignored
    Release(10, 3);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "value 7=0.2", "value 7=0.45", "value 7=1", "end 7"}));
    EXPECT_FALSE(c->IsTracking());
}

TEST_F(BaseControlTest, RightButtonDragIsFlaggedForTheListener)
{
    Press(20, 10, kRButton);
    Move(30, 10, kRButton);
    Release(30, 10, kRButton);
    EXPECT_EQ(log.Take(), (Calls{"touch 7 right", "begin 7", "value 7=0.2 right", "value 7=0.3 right", "end 7"}));
}

TEST_F(BaseControlTest, ControlClickRestoresTheDefaultClampedIntoRange)
{
    struct Case {
        float setDefault;
        uint32_t buttons;
        Calls calls;
    };
    const Case cases[] = {
        {0.25f, kLButton | kControl, {"touch 7", "begin 7", "value 7=0.25 default", "end 7"}},
        {1.5f, kLButton | kControl, {"touch 7", "begin 7", "value 7=1 default", "end 7"}},
        {-2.0f, kRButton | kControl, {"touch 7 right", "begin 7", "value 7=0 default right", "end 7"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setDefault);
        // 0.6 differs from the clamped defaults 0.25, 1 and 0, so the reset has a change to report
        // in each case.
        c->setValue(0.6f);
        c->setDefaultValue(k.setDefault);
        // x 90 would give 0.9 on a plain press; with Control held the position is not used. The
        // default is clamped first: 1.5 becomes 1 and -2 becomes 0.
        Press(90, 10, k.buttons);
        Move(10, 10, k.buttons);  // the press was not tracked: no drag follows
        Release(10, 10, k.buttons);
        EXPECT_EQ(log.Take(), k.calls);
        EXPECT_FALSE(c->IsTracking());
    }
}

TEST_F(BaseControlTest, AltClickStepsByItsHalfAndRepeatsEvery200MsWhileHeld)
{
    // The control spans y 0..20: the midline is 10, which belongs to the lower half.
    struct Case {
        int y;
        const char* step;
    };
    for (const Case& k : {Case{10, "down 7"}, Case{9, "up 7"}, Case{0, "up 7"}, Case{19, "down 7"}}) {
        SCOPED_TRACE(k.y);
        Press(50, k.y, kLButton | kAlt);
        EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", k.step}));
        Advance(199);
        EXPECT_TRUE(log.Take().empty());
        Advance(1);
        // (80, 5) lies in the upper half, yet a press at y 10 goes on stepping down: the direction
        // is fixed by the press.
        Move(80, 5);  // drags are ignored while stepping
        Advance(200);
        Advance(200);
        // Three repeats for 600 ms: one at exactly 200, after silence at 199, then one for each
        // 200 ms more.
        EXPECT_EQ(log.Take(), (Calls{k.step, k.step, k.step}));
        Release(80, 5);
        // 600 ms more would add three steps if the release left the repeat timer running.
        Advance(200);
        Advance(400);
        EXPECT_EQ(log.Take(), Calls{"end 7"});
    }
}

TEST_F(BaseControlTest, AltWithoutAButtonEndsThePressWithoutAStep)
{
    CPoint p(50, 5);
    // Called on the control directly, since the state holds Alt but no button. The return value
    // says no move or release is wanted, so the bracket has to be closed within this call.
    EXPECT_EQ(c->onMouseDown(p, CButtonState(kAlt)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    Advance(400);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "end 7"}));
}

struct DoubleClickTest : BaseControlTest {
    // The base fixture has placed c by now. 0.8 differs from the values these tests click on or
    // restore, so a click has a change to report.
    DoubleClickTest()
    {
        c->EnableDoubleClick(true);
        c->setValue(0.8f);
    }
};

TEST_F(DoubleClickTest, TwoClicksWithinTheIntervalCallOnDoubleClickOnceAndReportOnce)
{
    Click(30, 10);
    // 300 ms is inside the interval, which the held-press test puts at 500, and the second click
    // may land a pixel away.
    clock.advance(300);
    Click(31, 11);
    Advance(1000);
    EXPECT_EQ(c->doubleClicks, 1);
    // One bracket: the held-back first press opened it, the double click closes it.
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "touch 7", "value 7=0.5", "end 7"}));
    EXPECT_FALSE(c->IsTracking());
}

TEST_F(DoubleClickTest, HeldPressBecomesADragWhenTheIntervalEndsOrThePointerMoves)
{
    // Held still past the interval: the press is replayed as the start of a drag.
    Press(30, 10);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7"}));
    // Touch and begin went out with the press, but its value waits: nothing at 499 ms, then 0.3 at
    // 500. The replay does not repeat touch or begin.
    Advance(499);
    EXPECT_TRUE(log.Take().empty());
    Advance(1);
    Move(40, 10);
    Release(40, 10);
    EXPECT_EQ(log.Take(), (Calls{"value 7=0.3", "value 7=0.4", "end 7"}));

    // Moved before the interval ends: replayed at once, then the move itself.
    clock.advance(2000);
    Press(30, 10);
    Move(35, 10);
    Release(35, 10);
    Advance(1000);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "value 7=0.3", "value 7=0.35", "end 7"}));
    EXPECT_EQ(c->doubleClicks, 0);
}

TEST_F(DoubleClickTest, SingleClickClosesItsEditBracketWhenTheIntervalEnds)
{
    // Released before the interval ends: the click takes effect then, and nothing is left
    // tracking or holding the host's edit open.
    Click(30, 10);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7"}));
    // With the button already up, the replayed press has to end itself, so the value and end 7
    // arrive together.
    Advance(500);
    EXPECT_EQ(log.Take(), (Calls{"value 7=0.3", "end 7"}));
    EXPECT_FALSE(c->IsTracking());
    Advance(2000);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(DoubleClickTest, ModifierPressesAreNotHeldBack)
{
    c->setDefaultValue(0.1f);
    Click(30, 10, kLButton | kControl);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "value 7=0.1 default", "end 7"}));
}

TEST_F(BaseControlTest, WheelStepsOnceWhateverTheDistanceExceptOnPlainControlsAndPads)
{
    struct Case {
        int32_t type;
        float distance;
        Calls calls;
    };
    const Case cases[] = {
        {kControlPlain, 1.0f, {}},
        {kControlTriggerPad, -3.0f, {}},
        {kControlKnob, 3.0f, {"begin 7", "up 7", "end 7"}},
        {kControlPageFlip, -0.25f, {"begin 7", "down 7", "end 7"}},
        {kControlMultiSlot, 120.0f, {"begin 7", "up 7", "end 7"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        c->SetControlType(k.type);
        // Handled is returned for the plain control and the pad too, though they log nothing. For
        // the others the sign picks up or down and the size is dropped: 120 makes one step, and so
        // does -0.25.
        EXPECT_TRUE(frame->mouseWheel(CPoint(50, 10), k.distance, CButtonState()));
        EXPECT_EQ(log.Take(), k.calls);
    }
    // The step flags stay until the next press.
    EXPECT_TRUE(c->IsStepUp());
    Press(10, 10);
    EXPECT_FALSE(c->IsStepUp());
}

TEST_F(BaseControlTest, WheelDuringADragKeepsTheDragsEditBracketOpen)
{
    c->SetControlType(kControlKnob);
    Press(20, 10);
    // A wheel step on its own logs begin, up, end. Inside the drag it must add the step alone,
    // since a second end would close the host's edit while the button is still held.
    Wheel(20, 10, 1.0f);
    Release(20, 10);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "value 7=0.2", "up 7", "end 7"}));
}

TEST_F(BaseControlTest, DisplayTextIsTakenOnlyInTextOrLabelModeForSlotZerosTag)
{
    struct Case {
        bool textMode;
        bool labelMode;
        int32_t tag;
        const char* shown;
    };
    const Case cases[] = {
        {false, false, 7, ""},
        {false, true, 8, ""},
        {false, true, 7, "label"},
        {true, false, 7, "label"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.textMode << k.labelMode << " tag " << k.tag);
        ProbeControl* p = Place(new ProbeControl(&log, 7));
        p->SetTextMode(k.textMode);
        p->SetLabelMode(k.labelMode);
        // Clears the dirty flag left by placing the control and setting its modes, so that isDirty
        // below answers for SetText alone.
        Render();
        p->SetText(k.tag, "label");
        EXPECT_EQ(p->GetDisplayText(), k.shown);
        EXPECT_EQ(p->isDirty(), std::string(k.shown) != "");
        Render();
        p->SetText(k.tag, "label");  // the same text again: nothing to redraw
        EXPECT_FALSE(p->isDirty());
    }
}

TEST_F(BaseControlTest, LockedKnobModeKeepsItsMode)
{
    c->SetCircularMode(false);
    EXPECT_FALSE(c->IsCircular());
    c->LockKnobMode(true);
    c->SetCircularMode(true);
    EXPECT_FALSE(c->IsCircular());
    c->LockKnobMode(false);
    c->SetCircularMode(true);
    EXPECT_TRUE(c->IsCircular());
}

TEST_F(BaseControlTest, SlotsTakeEngineValuesByTagAndReportEachChangeOnceInSlotOrder)
{
    ProbeControl* m = Place(new ProbeControl(&log, 10, 3));
    EXPECT_EQ(m->GetControlType(), kControlMultiSlot);
    m->SetSlotTag(1, 11);
    m->SetSlotTag(2, 12);
    m->SetSlotTag(3, 99);  // no such slot
    // Engine values are clamped to 0..1, so 1.4 shows as 1 and -0.5 as 0. Tag 99 matches no slot,
    // because the call naming slot 3 was ignored.
    m->SetValueByTag(11, 1.4f);
    m->SetValueByTag(12, -0.5f);
    m->SetValueByTag(99, 0.5f);
    EXPECT_FLOAT_EQ(m->GetSlotDisplay(1), 1.0f);
    EXPECT_FLOAT_EQ(m->GetSlotDisplay(2), 0.0f);
    // Slot indexes are clamped for reading: -4 reads slot 0, and 7 reads slot 2, whose tag is 12.
    EXPECT_FLOAT_EQ(m->GetSlotDisplay(-4), m->GetSlotDisplay(0));
    EXPECT_EQ(m->GetSlotTag(7), 12);
    m->SetInverted(true);
    m->SetValueByTag(11, 0.25f);
    EXPECT_FLOAT_EQ(m->GetSlotDisplay(1), 0.75f);

    // Two slots now hold values the listener was not told. Setting slot 1 triggers the report,
    // which sends both in one call, tag 10 before tag 12.
    m->SetValuesQuietly({{0, 0.2f}, {2, 0.9f}});
    m->SetSlotValue(1, 0.0f);  // equal to its last: only slots 0 and 2 changed
    EXPECT_EQ(log.Take(), Calls{"value 10=0.2 12=0.9"});
    m->SetSlotValue(2, 0.4f);
    EXPECT_EQ(log.Take(), Calls{"value 12=0.4"});

    m->SetDefaultValueByTag(12, 3.0f);
    m->setDefaultValue(0.3f);
    EXPECT_FLOAT_EQ(m->getDefaultValue(), 0.3f);
}

TEST_F(BaseControlTest, ReadingTheValueMarksItReported)
{
    Press(20, 10);
    CControl* asKit = c;
    EXPECT_FLOAT_EQ(asKit->getValue(), 0.2f);
    int32_t tag = 0;
    float v = 0.0f;
    EXPECT_FALSE(c->GetNextChangedValue(tag, v));  // the listener already pulled it, too
    Release(20, 10);
}

TEST_F(BaseControlTest, EditBracketNamesThePrimaryTag)
{
    c->SetPrimaryTag(9);
    EXPECT_EQ(c->getTag(), 9);
    // Asked through the base type too: this would fail if getTag merely hid the kit's version and
    // the two kept separate tags.
    EXPECT_EQ(static_cast<CControl*>(c)->getTag(), 9);
    Press(20, 10);
    Release(20, 10);
    EXPECT_EQ(log.Take(), (Calls{"touch 9", "begin 9", "value 9=0.2", "end 9"}));
    EXPECT_EQ(frame->getFocusView(), c);
}

TEST_F(BaseControlTest, ControlOutsideAFrameOpensNoBracket)
{
    ProbeControl* loose = new ProbeControl(&log, 5);
    CPoint p(40, 10);
    loose->onMouseDown(p, CButtonState(kLButton));
    loose->onMouseUp(p, CButtonState(kLButton));
    EXPECT_EQ(log.Take(), (Calls{"touch 5", "value 5=0.4"}));
    // It was not placed, so no container will release it; the test gives up its own reference.
    loose->forget();
}

TEST_F(BaseControlTest, ControlWithoutSlotsReportsNothing)
{
    // The mouse and wheel calls below go straight to the control. They cover paths that would
    // otherwise work on slot 0: press, wheel, slot and plain values, and text.
    ProbeControl* empty = Place(new ProbeControl(&log, 4, 0));
    EXPECT_EQ(empty->GetSlotCount(), 0);
    CPoint p(40, 10);
    empty->onMouseDown(p, CButtonState(kLButton));
    empty->onMouseUp(p, CButtonState(kLButton));
    empty->SetControlType(kControlKnob);
    empty->onWheel(p, 1.0f, CButtonState());
    empty->SetSlotValue(0, 1.0f);
    empty->setValue(0.5f);
    empty->SetText(4, "x");
    for (const std::string& call : log.Take()) EXPECT_EQ(call.find("value"), std::string::npos) << call;
    EXPECT_EQ(empty->getTag(), 4);
}

TEST_F(BaseControlTest, TextModePressEditsTheTextWithoutAnEditBracket)
{
    c->SetTextMode(true);
    Press(50, 10);
    Move(60, 10);  // not tracked
    Release(60, 10);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "text 7 50,10"}));

    c->SetTextDrag(true);
    // With text drag on, a move with the button held counts as another text press, so 25,6 is
    // logged too.
    Press(20, 4);
    Move(25, 6);
    Move(26, 6, 0);  // no button: no text press
    Release(26, 6);
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "text 7 20,4", "text 7 25,6"}));
}

TEST_F(BaseControlTest, CancelDragEndsATrackedPressAsAReleaseWould)
{
    Press(20, 5, kLButton | kAlt);
    c->CancelDrag();
    EXPECT_FALSE(c->IsTracking());
    // Three repeat intervals: the cancel must stop the timer as well as close the bracket.
    Advance(600);
    Move(70, 10);
    c->CancelDrag();  // nothing tracked: nothing happens
    EXPECT_EQ(log.Take(), (Calls{"touch 7", "begin 7", "up 7", "end 7"}));
}

TEST_F(BaseControlTest, HoverNoticesOnlyWhenEnabled)
{
    Click(20, 10);
    c->EnableHover(true);
    Press(30, 10);
    Move(35, 10);
    Release(35, 10);
    CPoint p(1, 2);
    EXPECT_EQ(c->onMouseExited(p, CButtonState()), kMouseEventHandled);
    Calls calls = log.Take();
    // The press notices, and so does the drag the press starts.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "hover 30,10"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "hover 35,10"), 1);
    // Twelve: the first click logs touch, begin, value and end. The second press, move and release
    // log those four, a second value for 0.35 and three hover notices. The pointer leaving logs
    // nothing.
    EXPECT_EQ(calls.size(), 12u);
}

TEST_F(BaseControlTest, DrawMarksEverySlotDrawnAndTheControlClean)
{
    c->setValue(0.4f);
    EXPECT_TRUE(c->isDirty());
    Render();
    EXPECT_FALSE(c->isDirty());
    c->setValue(0.4f);
    EXPECT_FALSE(c->isDirty());
    c->SetColor(CColor{255, 0, 0, 255});  // unchanged colour
    EXPECT_FALSE(c->isDirty());
    c->SetColor(CColor{1, 2, 3, 255});
    EXPECT_TRUE(c->isDirty());
    EXPECT_TRUE(c->isTypeOf("CControlJx"));
    EXPECT_TRUE(c->isTypeOf("CControl"));
    EXPECT_TRUE(c->isTypeOf("CView"));
    EXPECT_FALSE(c->isTypeOf("CMIKnob"));
}

} // namespace
} // namespace qx::editor_test
