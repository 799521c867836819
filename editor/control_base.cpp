// CControlJx: value slots, the press, drag, release, wheel and timer protocol, and the settings
// every editor control shares.
#include "editor/control_base.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/gui_clock.h"
#include "platform/gui/timer.h"

using namespace qx::gui;

// Starts with one slot and the plain type, which onWheel() ignores. A derived control that wants
// wheel steps sets another type in its own constructor.
CControlJx::CControlJx(const CRect& size, CControlListenerJx* l, int32_t tag)
    : CControl(size, l, tag), listener(l)
{
    InitSlots(1);
    controlType = kControlPlain;
}

// A count of zero or less gives a control without slots; the methods below then return fallbacks
// and report nothing.
CControlJx::CControlJx(const CRect& size, CControlListenerJx* l, int32_t tag, int32_t n)
    : CControl(size, l, tag), listener(l)
{
    InitSlots(n);
    controlType = kControlMultiSlot;
}

CControlJx::~CControlJx()
{
    // Both timers call back into this control, so they must be gone before it is.
    DropTimer(doubleClickTimer);
    DropTimer(repeatTimer);
}

// Puts every shared setting and all slots into their starting state. Earlier slot values and tags
// are lost, so derived constructors apply their own settings afterwards.
void CControlJx::InitSlots(int32_t n)
{
    // Lies outside the 0 to 1 range of parameter values until a press stores a real one.
    pressValue = -9.9f;
    setDirty();
    stepDown = stepUp = hoverEnabled = hovering = textMode = textDrag = labelMode = rightButton = false;
    circular = true;
    knobModeLocked = false;
    doubleClickEnabled = false;
    slotCount = std::max(0, n);
    slots = slotCount > 0 ? std::make_unique<ControlValueSlot_s[]>(static_cast<size_t>(slotCount)) : nullptr;
    // Asks the base class for the tag, because this class's getTag() would read the slot that is
    // being filled.
    if (slotCount > 0) slots[0].tag = CControl::getTag();
    tracking = false;
    drawEnabled = true;
    transparentDraw = false;
    inverted = false;
    colour = CColor{255, 0, 0, 255};
    SetFont(CFontDesc{11, kNormalFace});
    textAlignment = kAlignCentre;
    DropTimer(doubleClickTimer);
    DropTimer(repeatTimer);
}

// ---- Values -------------------------------------------------------------------------------------

void CControlJx::MarkDirtyIfChanged(const ControlValueSlot_s& slot)
{
    // Compares with the value at the last FinishDraw(), so being told a value that is already on
    // screen costs no redraw.
    if (slot.display != slot.drawn) setDirty();
}

// Changes the shown value and leaves the slot's value, which holds the user's edit, as it is. An
// inverted control shows 0.2 as 0.8.
void CControlJx::setValue(float x)
{
    if (ControlValueSlot_s* s = Slot(0)) {
        s->display = inverted ? 1.0f - x : x;
        MarkDirtyIfChanged(*s);
    }
}

// Reading has a side effect: it marks slot 0 as reported, so GetNextChangedValue() will then skip
// it. GetMouseValue() reads the same number without doing so.
float CControlJx::getValue() const
{
    if (slotCount <= 0) return 0.0f;
    slots[0].last = slots[0].value;
    return slots[0].value;
}

void CControlJx::setDefaultValue(float x)
{
    if (ControlValueSlot_s* s = Slot(0)) s->defaultValue = std::clamp(x, 0.0f, 1.0f);
}

float CControlJx::getDefaultValue() const
{
    const ControlValueSlot_s* s = Slot(0);
    return s ? s->defaultValue : 0.5f;
}

int32_t CControlJx::getTag() const
{
    const ControlValueSlot_s* s = Slot(0);
    return s ? s->tag : CControl::getTag();
}

// Clamps before inverting, and stops at the first slot with the tag; an unknown tag is ignored.
void CControlJx::SetValueByTag(int32_t tag, float x)
{
    float v = std::clamp(x, 0.0f, 1.0f);
    if (inverted) v = 1.0f - v;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].tag == tag) {
            slots[i].display = v;
            MarkDirtyIfChanged(slots[i]);
            return;
        }
}

// Hands out one changed slot per call and marks it reported. Call it until it returns false to
// collect every change of a control with several slots.
bool CControlJx::GetNextChangedValue(int32_t& tag, float& value)
{
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].value != slots[i].last) {
            tag = slots[i].tag;
            value = slots[i].value;
            slots[i].last = slots[i].value;
            return true;
        }
    return false;
}

// Has no effect while the knob mode is locked, so a control can keep its own mode against a
// general setting.
void CControlJx::SetCircularMode(bool on)
{
    if (!knobModeLocked) circular = on;
}

void CControlJx::LockKnobMode(bool locked)
{
    knobModeLocked = locked;
}

void CControlJx::SetSlotTag(int32_t index, int32_t tag)
{
    if (ControlValueSlot_s* s = Slot(index)) {
        s->tag = tag;
        if (index == 0) setTag(tag);  // the kit brackets edits of slot 0's parameter
    }
}

void CControlJx::SetPrimaryTag(int32_t tag)
{
    SetSlotTag(0, tag);
}

void CControlJx::SetDefaultValueByTag(int32_t tag, float x)
{
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].tag == tag) {
            slots[i].defaultValue = std::clamp(x, 0.0f, 1.0f);
            return;
        }
}

void CControlJx::SetFont(const CFontDesc& f)
{
    setDirty();
    font = f;
}

void CControlJx::SetTextAlignment(int32_t alignment)
{
    textAlignment = alignment;
}

CHoriTxtAlign CControlJx::GetKitAlignment() const
{
    return textAlignment == kAlignLeft ? kLeftText : textAlignment == kAlignRight ? kRightText : kCenterText;
}

void CControlJx::EnableDoubleClick(bool enabled)
{
    doubleClickEnabled = enabled;
}

void CControlJx::SetText(int32_t tag, std::string_view text)
{
    // Other controls have no use for a text and skip the copy and the redraw.
    if (!textMode && !labelMode) return;
    // The text belongs to slot 0's parameter. An unchanged text is dropped to avoid a needless
    // redraw.
    if (slotCount <= 0 || tag != slots[0].tag || text == displayText) return;
    displayText.assign(text);
    setDirty();
}

void CControlJx::SetColor(CColor c)
{
    if (!(c == colour)) setDirty();
    colour = c;
}

void CControlJx::NotifyHover(const CPoint& where)
{
    if (listener) listener->ControlHovered(this, where);
}

// An index out of range reads the nearest slot; with no slots the answer is 0.
float CControlJx::GetSlotDisplay(int32_t index) const
{
    if (slotCount <= 0) return 0.0f;
    return slots[std::clamp(index, 0, slotCount - 1)].display;
}

int32_t CControlJx::GetSlotTag(int32_t index) const
{
    if (slotCount <= 0) return -1;
    return slots[std::clamp(index, 0, slotCount - 1)].tag;
}

// Sets the value as if the user had edited it and reports it. The shown value doesn't change here.
void CControlJx::SetSlotValue(int32_t index, float x)
{
    ControlValueSlot_s* s = Slot(index);
    if (!s) return;
    s->value = x;
    valueChanged();
}

float CControlJx::GetMouseValue() const
{
    const ControlValueSlot_s* s = Slot(0);
    return s ? s->value : 0.0f;
}

float CControlJx::GetDisplayValue() const
{
    const ControlValueSlot_s* s = Slot(0);
    return s ? s->display : 0.0f;
}

// Takes the shown values as the reference, so that a press reports just what differs from what the
// user saw.
void CControlJx::MarkAllReported()
{
    for (int32_t i = 0; i < slotCount; ++i) slots[i].last = slots[i].display;
}

void CControlJx::valueChanged()
{
    // A control without slots has no parameter to report.
    if (slotCount > 0) CControl::valueChanged();
}

// ---- Edit bracket -------------------------------------------------------------------------------

void CControlJx::BeginEdit()
{
    // A press held back for a double click already opened one; the host must see balanced pairs.
    if (!getFrame() || isEditing()) return;
    beginEdit();
}

void CControlJx::EndEdit()
{
    if (isEditing()) endEdit();
}

// ---- Drawing --------------------------------------------------------------------------------------

void CControlJx::FinishDraw()
{
    // Remembers what is now on screen for MarkDirtyIfChanged(). A draw override that skips this
    // call would leave the control dirty.
    for (int32_t i = 0; i < slotCount; ++i) slots[i].drawn = slots[i].display;
    CView::setDirty(false);
}

void CControlJx::draw(CDrawContext*)
{
    FinishDraw();
}

// ---- Timers -------------------------------------------------------------------------------------

void CControlJx::StartTimer(CVSTGUITimer*& timer, uint32_t intervalMs)
{
    // Replaces a timer that is still running, so one pointer never stands for two live timers.
    DropTimer(timer);
    timer = new CVSTGUITimer(this, intervalMs);
    timer->start();
}

// Clears the caller's pointer before stopping and releasing the timer. The mouse code tests these
// pointers as state, and must not see one that is going away.
void CControlJx::DropTimer(CVSTGUITimer*& timer)
{
    if (!timer) return;
    CVSTGUITimer* t = timer;
    timer = nullptr;
    t->stop();
    t->forget();
}

void CControlJx::notify(CView* sender, const char* message)
{
    if (!message || std::strcmp(message, kMsgTimer) != 0 || !sender) return;
    if (sender == doubleClickTimer) {
        // No second click came: the held press was a single one.
        DropTimer(doubleClickTimer);
        // onMouseUp() clears tracking but keeps the timer while a press is held back, so this
        // tells whether the button is already up.
        const bool released = !tracking;
        // onMouseMoved() ignores untracked moves, so the replay needs this even after the release.
        tracking = true;
        ReplayHeldPress();
        if (released) {
            // The button went up while the press was held back: the click is complete, so its
            // edit bracket closes and nothing keeps tracking a button that is no longer down.
            if (!textMode) EndEdit();
            tracking = false;
        }
    } else if (sender == repeatTimer) {
        // stepUp or stepDown is still set from the Alt press, so each tick reports one more step
        // in that direction.
        valueChanged();
    }
}

// Runs the held press as a move to the same point. The double-click timer must be dropped first,
// or onMouseMoved() would replay the press a second time from within.
void CControlJx::ReplayHeldPress()
{
    CPoint p = savedPressPoint;
    onMouseMoved(p, savedPressButtons);
}

// ---- Mouse --------------------------------------------------------------------------------------

CMouseEventResult CControlJx::FinishPress()
{
    // Closes the bracket for presses that are complete at once, since the result tells the caller
    // not to send a release. Text mode never opened one.
    if (!textMode) EndEdit();
    tracking = false;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CControlJx::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // A press while still tracking means the earlier release never arrived; ending that drag first
    // keeps its timer and edit bracket from being left open.
    if (tracking) onMouseUp(where, buttons);
    if (hoverEnabled) {
        hovering = true;
        NotifyHover(where);
    }
    tracking = true;
    if (listener) listener->ControlTouched(this, buttons.isRightButton());
    MarkAllReported();
    bool isDouble = doubleClickEnabled && buttons.isDoubleClick();
    pressPoint = lastPoint = where;
    if (ControlValueSlot_s* s = Slot(0)) {
        // Undoes the inversion so that the edit starts from the parameter's own value: one shown
        // as 0.8 on an inverted control starts at 0.2.
        const float v = inverted ? 1.0f - s->display : s->display;
        s->value = s->last = v;
        pressValue = v;
    }
    stepDown = stepUp = defaultSet = rightButton = false;
    if (!textMode) BeginEdit();

    const bool withButton = HasPointerButton(buttons);
    const bool control = buttons & kControl;
    const bool alt = buttons & kAlt;
    // Control and Alt presses act at once and are never held back.
    if (doubleClickEnabled && !control && !alt && withButton) {
        if (!isDouble && !doubleClickTimer) {
            // Hold the press back: a second one within the system's interval is a double click.
            savedPressPoint = where;
            savedPressButtons = buttons;
            StartTimer(doubleClickTimer, CurrentGuiClock().doubleClickMilliseconds());
            return kMouseEventHandled;
        }
        // The timer is still running, so this is the second press in time. The edit bracket of the
        // first is still open, and BeginEdit() above left it alone.
        if (doubleClickTimer) {
            DropTimer(doubleClickTimer);
            isDouble = true;
        }
    }

    if (textMode) {
        if (textDrag) {
            if (withButton) return onMouseMoved(where, buttons);
        } else if (HandleTextPress(where)) {
            rightButton = buttons.isRightButton();
            valueChanged();
        }
        return FinishPress();
    }
    // A Control press goes back to the default value and is complete at once.
    if (control) {
        if (ControlValueSlot_s* s = Slot(0)) s->value = s->defaultValue;
        defaultSet = true;
        rightButton = buttons.isRightButton();
        valueChanged();
        return FinishPress();
    }
    if (alt) {
        if (!withButton) return FinishPress();
        const CRect& r = getViewSize();
        // The upper half steps up and the lower half down: with top 10 and bottom 50, a press at y
        // = 20 steps up.
        stepUp = where.y < (r.top + r.bottom) / 2;
        stepDown = !stepUp;
        rightButton = buttons.isRightButton();
        valueChanged();
        // Steps go on while the button is held; onMouseUp() drops the timer. Its presence also
        // makes onMouseMoved() ignore the drag.
        StartTimer(repeatTimer, kRepeatMs);
        return kMouseEventHandled;
    }
    if (isDouble) {
        OnDoubleClick();
        valueChanged();
        return FinishPress();
    }
    // An ordinary press is handled as a drag to its own point, so pressing and dragging share one
    // way of finding the value.
    if (withButton) return onMouseMoved(where, buttons);
    return FinishPress();
}

CMouseEventResult CControlJx::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (hovering) NotifyHover(where);
    if (!tracking) return kMouseEventNotHandled;
    if (doubleClickTimer) {
        // Moving before the interval ends: the held press was the start of a drag.
        DropTimer(doubleClickTimer);
        ReplayHeldPress();
    }
    const bool withButton = HasPointerButton(buttons);
    if (textMode) {
        if (textDrag && withButton) {
            HandleTextPress(where);
            rightButton = buttons.isRightButton();
            valueChanged();
        }
        return kMouseEventHandled;
    }
    if (repeatTimer) return kMouseEventHandled;  // Alt stepping ignores drags
    if (!withButton) return kMouseEventHandled;
    ControlValueSlot_s* s = Slot(0);
    if (!s) return kMouseEventHandled;
    // The drag value is in shown terms and may overshoot, so it is clamped here and inverted on
    // the next line to become the parameter's value.
    const float v = std::clamp(GetDragValue(where, buttons & kShift), 0.0f, 1.0f);
    s->value = inverted ? 1.0f - v : v;
    rightButton = buttons.isRightButton();
    // Moves that don't change the value since the last report send nothing.
    if (s->value != s->last || stepUp || stepDown) valueChanged();
    // Updated after the value is computed, so GetDragValue() can still measure from the previous
    // point.
    lastPoint = where;
    return kMouseEventHandled;
}

CMouseEventResult CControlJx::onMouseUp(CPoint&, const CButtonState&)
{
    hovering = false;
    if (!tracking) return kMouseEventNotHandled;
    // The edit bracket stays open on purpose here: notify() closes it for a single click,
    // FinishPress() for a double one.
    if (doubleClickTimer) {
        // The held press waits for a second click; the timer settles it.
        tracking = false;
        return kMouseEventHandled;
    }
    DropTimer(repeatTimer);
    if (!textMode) EndEdit();
    tracking = false;
    return kMouseEventHandled;
}

// Goes through the virtual onMouseUp(), so a derived control such as a pad also releases what it
// holds. The handler returns early if nothing is being tracked.
void CControlJx::CancelDrag()
{
    CPoint origin(0, 0);
    onMouseUp(origin, CButtonState());
}

CMouseEventResult CControlJx::onMouseEntered(CPoint& where, const CButtonState&)
{
    if (!hoverEnabled) return kMouseEventNotHandled;
    hovering = true;
    NotifyHover(where);
    return kMouseEventHandled;
}

CMouseEventResult CControlJx::onMouseExited(CPoint&, const CButtonState&)
{
    hovering = false;
    return hoverEnabled ? kMouseEventHandled : kMouseEventNotHandled;
}

bool CControlJx::onWheel(const CPoint&, float distance, const CButtonState&)
{
    // Plain controls and pads swallow the wheel without reporting a step.
    if (controlType == kControlPlain || controlType == kControlTriggerPad) return true;
    stepUp = distance > 0.0f;
    stepDown = distance < 0.0f;
    // A wheel event during a drag belongs to that drag's bracket.
    const bool opened = !isEditing();
    BeginEdit();
    valueChanged();
    if (opened) EndEdit();
    return true;
}

// By default the value follows the pointer's position and the fine-drag flag is ignored; controls
// with relative dragging override this.
float CControlJx::GetDragValue(const CPoint& where, bool)
{
    return GetPointValue(where);
}

bool CControlJx::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CControlJx") == 0 || CControl::isTypeOf(name);
}

// ---- Shared helpers -----------------------------------------------------------------------------

void ControlBitmap::Reset(CBitmap* b)
{
    // Takes the new reference before giving up the old one, so setting the same bitmap again can't
    // destroy it in between.
    if (b) b->remember();
    if (bitmap) bitmap->forget();
    bitmap = b;
}

int ControlBitmap::Width() const
{
    return bitmap ? bitmap->getWidth() : 0;
}

int ControlBitmap::Height() const
{
    return bitmap ? bitmap->getHeight() : 0;
}

int32_t FrameForValue(float value, int32_t frameCount)
{
    if (frameCount <= 1) return 0;
    const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;  // NaN goes to 0 too
    // Truncates, with a small offset against rounding: 5 frames at 0.5 give 2.001, so frame 2, and
    // a product of 2.9999 still gives frame 3. The last frame is reached at about 1.0.
    const int32_t frame = static_cast<int32_t>(static_cast<float>(frameCount - 1) * v + 0.001f);
    return std::clamp(frame, 0, frameCount - 1);
}

float DragBaseValue(const CControlJx& control)
{
    const float v = control.GetMouseValue();
    return control.IsInverted() ? 1.0f - v : v;
}
