// CControlJx: the base of the editor's own controls (knobs, sliders, displays, buttons, bars, pads,
// labels, the step grid, the wave display, touch areas and file buttons), with ControlValueSlot_s,
// one tagged value of a control, and ControlType_e, the codes of the control kinds.
//
// What every control shares: value slots, so that one control shows and edits several parameters;
// one press-and-drag protocol (drag, fine drag with Shift, Control-click to the default, Alt-click
// stepping with a 200 ms repeat, an optional wait for a double click, one step per wheel event); a
// touch notice on every press; text, colour, font and alignment settings; and the hooks the derived
// controls fill in (drag value, point value, text press, double click).
//
// Values are normalised 0..1. A slot's `display` is what the engine last set and what is drawn;
// its `value` is what the mouse produced and what the listener receives; `last` is what was last
// reported, so a drag that lands on the reported value says nothing.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "editor/control_listener.h"
#include "platform/gui/colour.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/font.h"

namespace qx::gui {
class CBitmap;
class CVSTGUITimer;
}

// The kinds of editor controls: a control's own type, and the per-parameter type of the editor's
// table. Codes 1, 8, 14 and 17 are not used.
enum ControlType_e : int32_t {
    kControlPlain = 0,
    kControlKnob = 2,
    kControlListenerBound = 3,
    kControlSlider = 4,
    kControlOnOffButton = 5,
    kControlOnOffBar = 6,
    kControlRadioButtons = 7,
    kControlGroupedMenu = 9,
    kControlFileListMenu = 10,
    kControlVarDisplay = 11,
    kControlPlusMinusDisplay = 12,
    kControlModDepthDisplay = 13,
    kControlPageFlip = 15,
    kControlTriggerPad = 16,
    kControlTextEdit = 18,
    kControlEditorTextEdit = 19,
    kControlMultiSlot = 20,
};

// One tagged value of a control.
struct ControlValueSlot_s {
    int32_t tag = -1;             // the parameter shown and edited
    float value = 0.0f;           // from the mouse; what the control reports
    float last = 0.0f;            // last reported (or seen at a press)
    float display = 0.0f;         // last set from the engine; what is drawn
    float drawn = 0.0f;           // display at the last draw
    float defaultValue = 0.5f;    // restored by a Control-click, 0..1
};

class CControlJx : public qx::gui::CControl {
public:
    // Alt-click stepping repeats at this interval while the button is held.
    static constexpr uint32_t kRepeatMs = 200;
    // Kit alignments: 0 left, 1 centred, 2 right.
    static constexpr int32_t kAlignLeft = 0;
    static constexpr int32_t kAlignCentre = 1;
    static constexpr int32_t kAlignRight = 2;

    // One slot bound to the tag; own type plain.
    CControlJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag);
    // `slotCount` slots, the first bound to the tag; own type multi-slot.
    CControlJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, int32_t slotCount);

    // ---- Values -------------------------------------------------------------------------------
    // Slot 0's display := x (1 - x when inverted), not clamped; dirty when it differs from what
    // was drawn.
    void setValue(float x) override;
    // Slot 0's value; reading it marks it reported.
    float getValue() const override;
    void setDefaultValue(float x) override;  // slot 0's default, clamped to 0..1
    float getDefaultValue() const override;
    int32_t getTag() const override;        // slot 0's tag

    // x clamped to 0..1 (and inverted when the control is) becomes the display of the first slot
    // with the tag; no such slot: nothing.
    virtual void SetValueByTag(int32_t tag, float x);
    // The first slot whose value differs from its last: its tag and value, and it counts as
    // reported. False when none. In a loop it yields every changed slot once, in slot order.
    virtual bool GetNextChangedValue(int32_t& tag, float& value);
    virtual void SetCircularMode(bool circular);  // ignored while the knob mode is locked
    virtual void LockKnobMode(bool locked);
    virtual void SetSlotTag(int32_t index, int32_t tag);
    virtual void SetDefaultValueByTag(int32_t tag, float x);
    virtual void SetFont(const qx::gui::CFontDesc& font);
    virtual void SetTextAlignment(int32_t alignment);
    virtual void EnableDoubleClick(bool enabled);
    virtual void OnDoubleClick() {}
    // Ends a tracked press as a release would (the editor ends every drag before it closes).
    virtual void CancelDrag();
    // The value a drag to the point gives (fine: Shift held); the base asks GetPointValue.
    virtual float GetDragValue(const qx::gui::CPoint& where, bool fine);
    virtual float GetPointValue(const qx::gui::CPoint& where) { return 0.0f; }
    // A press in text mode; true when it edited the text (then reported).
    virtual bool HandleTextPress(const qx::gui::CPoint& where) { return false; }
    // The text that text mode edits and reports.
    virtual const std::string& GetText() const { return editedText; }
    // The parameter's display text: taken only in text or label mode, only for slot 0's tag.
    virtual void SetText(int32_t tag, std::string_view text);
    virtual void SetPrimaryTag(int32_t tag);
    virtual bool IsTracking() const { return tracking; }
    virtual void SetControlType(int32_t type) { controlType = type; }
    virtual void SetColor(qx::gui::CColor colour);
    virtual void NotifyHover(const qx::gui::CPoint& where);

    int32_t GetSlotCount() const { return slotCount; }
    float GetSlotDisplay(int32_t index) const;  // index clamped to the slots
    int32_t GetSlotTag(int32_t index) const;    // index clamped to the slots
    // The slot's value := x, then the listener hears of it.
    void SetSlotValue(int32_t index, float x);
    float GetMouseValue() const;    // slot 0's value
    float GetDisplayValue() const;  // slot 0's display
    // Every slot's last := its display: what the engine shows counts as reported.
    void MarkAllReported();
    // The edit bracket of the kit tag (the host's begin and end of an edit), through the parent
    // frame; nothing without one. Brackets never nest: a begin while one is open does nothing.
    void BeginEdit();
    void EndEdit();

    // ---- What the listener reads about the last report -------------------------------------
    bool IsStepUp() const { return stepUp; }
    bool IsStepDown() const { return stepDown; }
    bool IsTextMode() const { return textMode; }
    bool IsRightButton() const { return rightButton; }
    bool IsDefaultSet() const { return defaultSet; }

    // ---- Settings -------------------------------------------------------------------------------
    int32_t GetControlType() const { return controlType; }
    bool IsCircular() const { return circular; }
    bool IsKnobModeLocked() const { return knobModeLocked; }
    bool IsDoubleClickEnabled() const { return doubleClickEnabled; }
    void SetTextMode(bool on) { textMode = on; }
    void SetTextDrag(bool on) { textDrag = on; }
    void SetLabelMode(bool on) { labelMode = on; }
    bool IsLabelMode() const { return labelMode; }
    void EnableHover(bool on) { hoverEnabled = on; }
    void SetDrawEnabled(bool on) { drawEnabled = on; }
    void SetTransparentDraw(bool on) { transparentDraw = on; setDirty(); }
    bool IsTransparentDraw() const { return transparentDraw; }
    void SetInverted(bool on) { inverted = on; }
    bool IsInverted() const { return inverted; }
    qx::gui::CColor GetColor() const { return colour; }
    const qx::gui::CFontDesc& GetFont() const { return font; }
    int32_t GetTextAlignment() const { return textAlignment; }
    qx::gui::CHoriTxtAlign GetKitAlignment() const;
    const std::string& GetDisplayText() const { return displayText; }
    float GetPressValue() const { return pressValue; }

    // ---- The kit's calls ------------------------------------------------------------------------
    void draw(qx::gui::CDrawContext* context) override;
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseMoved(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseUp(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    // The kit sends no enter and exit events; a window backend that tracks the pointer may call
    // these.
    virtual qx::gui::CMouseEventResult onMouseEntered(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons);
    virtual qx::gui::CMouseEventResult onMouseExited(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons);
    // One step per event, whatever the distance; plain controls and pads ignore the wheel. Always
    // taken.
    bool onWheel(const qx::gui::CPoint& where, float distance, const qx::gui::CButtonState& buttons) override;
    // Timer ticks: the double-click wait and the Alt-click repeat.
    void notify(qx::gui::CView* sender, const char* message) override;
    // Reports nothing without value slots.
    void valueChanged() override;
    bool isTypeOf(const char* name) const override;

protected:
    ~CControlJx() override;

    // Resets every setting and allocates n slots, slot 0 bound to the kit tag.
    void InitSlots(int32_t n);
    // The base draw's bookkeeping: every slot's display counts as drawn; the control is clean.
    void FinishDraw();
    ControlValueSlot_s* Slot(int32_t index) { return index >= 0 && index < slotCount ? &slots[index] : nullptr; }
    const ControlValueSlot_s* Slot(int32_t index) const
    {
        return index >= 0 && index < slotCount ? &slots[index] : nullptr;
    }
    void MarkDirtyIfChanged(const ControlValueSlot_s& slot);
    // (Re)starts one of the control's own timers; DropTimer stops and releases it.
    void StartTimer(qx::gui::CVSTGUITimer*& timer, uint32_t intervalMs);
    static void DropTimer(qx::gui::CVSTGUITimer*& timer);

    // Report flags, set for the listener and cleared at each press.
    bool stepDown = false;
    bool stepUp = false;
    bool hoverEnabled = false;
    bool hovering = false;
    bool textMode = false;
    bool textDrag = false;
    bool labelMode = false;
    bool drawEnabled = true;
    bool transparentDraw = false;
    bool inverted = false;
    bool rightButton = false;
    bool defaultSet = false;
    bool circular = true;
    bool knobModeLocked = false;
    bool doubleClickEnabled = false;
    float pressValue = -9.9f;
    std::string editedText;
    std::string displayText;
    qx::gui::CColor colour{255, 0, 0, 255};
    qx::gui::CFontDesc font{11, qx::gui::kNormalFace};
    int32_t textAlignment = kAlignCentre;
    // Owned; a unique array so that reading a value through the const kit interface can mark it.
    std::unique_ptr<ControlValueSlot_s[]> slots;
    int32_t slotCount = 0;
    CControlListenerJx* listener = nullptr;
    qx::gui::CPoint pressPoint;
    qx::gui::CPoint lastPoint;
    qx::gui::CVSTGUITimer* repeatTimer = nullptr;
    qx::gui::CVSTGUITimer* doubleClickTimer = nullptr;
    qx::gui::CPoint savedPressPoint;
    qx::gui::CButtonState savedPressButtons;
    int32_t controlType = kControlPlain;
    bool tracking = false;

private:
    qx::gui::CMouseEventResult FinishPress();
    void ReplayHeldPress();
};

// A control's reference to a skin bitmap: the bitmap stays alive as long as a control draws it,
// whoever else lets it go.
class ControlBitmap {
public:
    ControlBitmap() = default;
    explicit ControlBitmap(qx::gui::CBitmap* bitmap) { Reset(bitmap); }
    ~ControlBitmap() { Reset(nullptr); }
    ControlBitmap(const ControlBitmap&) = delete;
    ControlBitmap& operator=(const ControlBitmap&) = delete;

    void Reset(qx::gui::CBitmap* bitmap);
    qx::gui::CBitmap* Get() const { return bitmap; }
    explicit operator bool() const { return bitmap != nullptr; }
    qx::gui::CBitmap* operator->() const { return bitmap; }
    int Width() const;   // 0 without a bitmap
    int Height() const;  // 0 without a bitmap

private:
    qx::gui::CBitmap* bitmap = nullptr;
};

// The picture of a value in a strip of `frameCount` pictures: integer part of (count - 1) x value
// + 0.001, the bias giving back k for the value k / (count - 1). Values outside 0..1 (and NaN) are
// taken as the nearest end, so a picture outside the strip is never asked for.
int32_t FrameForValue(float value, int32_t frameCount);

// The value a drag starts from: the control's value as drawn (1 - value when inverted).
float DragBaseValue(const CControlJx& control);

// Whether a press or drag carries the left or the right button.
inline bool HasPointerButton(const qx::gui::CButtonState& buttons)
{
    return buttons.isLeftButton() || buttons.isRightButton();
}
