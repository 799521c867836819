// CTouchAreaJx, CFileDialog4Jx, CRadioButtonJx, COnOffButtonJx, COnOffBar and CTriggerPad.
#include "editor/buttons_pads.h"

#include <algorithm>

#include "framework/command_codes.h"
#include "framework/note.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/timer.h"

using namespace qx::gui;

namespace {

// Copies the part of the bitmap that starts at source into where. A control built without a
// picture paints nothing here, so the draw methods below needn't test for one.
void DrawPicture(CDrawContext* context, const ControlBitmap& bitmap, const CRect& where, CPoint source,
                 bool transparent)
{
    if (!bitmap) return;
    if (transparent) bitmap->drawTransparent(context, where, source);
    else bitmap->draw(context, where, source);
}

} // namespace

// ---- CTouchAreaJx ---------------------------------------------------------------------------------

CTouchAreaJx::CTouchAreaJx(const CRect& size, CControlListenerJx* l, int32_t tag, int32_t c, int32_t a, int32_t b,
                           bool repeat, CBitmap* picture, int32_t frames)
    : CControlJx(size, l, tag), code(c), argumentA(a), argumentB(b), autoRepeat(repeat), bitmap(picture),
      frameCount(frames)
{
    // The timer is created stopped and kept for the control's life; a press that doesn't repeat
    // starts it.
    flashTimer = new CVSTGUITimer(this, kFlashMs);
}

CTouchAreaJx::~CTouchAreaJx()
{
    // The flash timer was given this control as its target, so it is stopped and released here.
    // The base destructor does the same for repeatTimer.
    DropTimer(flashTimer);
}

void CTouchAreaJx::Send()
{
    // A command nobody takes (no engine, a full queue) is dropped.
    if (listener) listener->PostControlCommand(this, static_cast<char>(code), argumentA, argumentB);
}

// Only marks the command as pending; draw() sends it. Two presses before the next redraw therefore
// send one command, since pending is a flag and not a count.
CMouseEventResult CTouchAreaJx::onMouseDown(CPoint&, const CButtonState&)
{
    pending = true;
    pressedLook = true;
    setDirty();
    if (autoRepeat) {
        // Each press starts again at the slow rate, whatever interval the previous hold had
        // reached.
        repeatInterval = kFirstRepeatMs;
        StartTimer(repeatTimer, repeatInterval);
        tracking = true;
        return kMouseEventHandled;
    }
    // Stopping first makes a second press within the flash time get a full flash of its own.
    flashTimer->stop();
    flashTimer->start();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CTouchAreaJx::onMouseMoved(CPoint&, const CButtonState&)
{
    // A live repeatTimer is what marks a held press here; a flashing press has none and wants no
    // moves.
    return repeatTimer ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseEventResult CTouchAreaJx::onMouseUp(CPoint&, const CButtonState&)
{
    // Without a repeat timer there is no hold to end, so the pressed picture is left for the flash
    // timer to clear.
    if (!repeatTimer) return kMouseEventNotHandled;
    DropTimer(repeatTimer);
    tracking = false;
    pressedLook = false;
    setDirty();
    return kMouseEventHandled;
}

// Handles this class's use of both timers and returns before the base handler, which would answer
// a repeatTimer tick with valueChanged() instead of the command.
void CTouchAreaJx::notify(CView* sender, const char* message)
{
    if (sender && sender == flashTimer) {
        // Stopping the timer on its first tick turns it into a one-shot.
        flashTimer->stop();
        pressedLook = false;
        setDirty();
        return;
    }
    if (sender && sender == repeatTimer) {
        Send();
        // The ticks shorten from 600 to 560, 520 and so on, reaching 200 ms after ten of them. The
        // interval never falls below 200, so the unsigned subtraction can't wrap.
        repeatInterval = std::max(kFastestRepeatMs, repeatInterval - kRepeatShrinkMs);
        repeatTimer->setFireTime(repeatInterval);
        return;
    }
    CControlJx::notify(sender, message);
}

void CTouchAreaJx::draw(CDrawContext* context)
{
    const CRect& r = getViewSize();
    // The pressed picture lies one control height down. With several frames this offset is
    // replaced below, so such a strip shows the value and not the press.
    int y = pressedLook ? r.height() : 0;
    // A strip of several pictures follows the value, one whole picture at a time.
    if (frameCount > 1) y = FrameForValue(GetDisplayValue(), frameCount) * r.height();
    if (drawEnabled) DrawPicture(context, bitmap, r, CPoint(0, y), true);
    FinishDraw();
    // This runs even when drawing is disabled, so the command still leaves. The flag is cleared
    // before sending so that a redraw caused by the command can't send it again.
    if (pending) {
        pending = false;
        Send();
    }
}

// ---- CFileDialog4Jx -------------------------------------------------------------------------------

CFileDialog4Jx::CFileDialog4Jx(const CRect& size, CControlListenerJx* l, int32_t tag, EngineServices* owner,
                               CBitmap* picture)
    : CControlJx(size, l, tag), dialog(owner), bitmap(picture)
{
    textMode = true;
    labelMode = true;
}

// Holds the control alive across the modal dialog, then hands the path over through editedText and
// valueChanged(). An empty path means nothing was chosen and leaves editedText alone.
CMouseEventResult CFileDialog4Jx::onMouseDown(CPoint&, const CButtonState&)
{
    pressedLook = true;
    setDirty();
    remember();  // the listener may close the page while the dialog runs
    const FilePath_c path = dialog.Run();
    if (!path.IsEmpty()) {
        editedText = path.Text();
        valueChanged();
    }
    pressedLook = false;
    setDirty();
    // Must stay the last use of the object: if the page was closed meanwhile, this may release the
    // final reference and destroy the control.
    forget();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CFileDialog4Jx::draw(CDrawContext* context)
{
    const CRect& r = getViewSize();
    if (drawEnabled) DrawPicture(context, bitmap, r, CPoint(0, pressedLook ? r.height() : 0), true);
    FinishDraw();
}

// ---- CRadioButtonJx -------------------------------------------------------------------------------

CRadioButtonJx::CRadioButtonJx(const CRect& size, CControlListenerJx* l, int32_t tag, int32_t c, int32_t r,
                               bool byRows, CBitmap* picture, bool none)
    : CControlJx(size, l, tag), bitmap(picture), columns(std::max(1, c)), rows(std::max(1, r < 0 ? -r : r)),
      barMode(r < 0), rowMajor(byRows), noSelection(none)
{
    controlType = kControlRadioButtons;
    // Integer division may leave spare pixels at the right and bottom. The minimum of 1 keeps the
    // divisions in GetPointValue() valid for a control smaller than its grid.
    cellWidth = std::max(1, size.width() / columns);
    cellHeight = std::max(1, size.height() / rows);
}

float CRadioButtonJx::GetPointValue(const CPoint& where)
{
    const CRect& r = getViewSize();
    // Dragging off the control keeps the selection. DragBaseValue() gives the value as shown,
    // which the caller inverts again where needed, so an inverted control doesn't flip.
    if (!r.pointInside(where)) return DragBaseValue(*this);
    // With cells 25 pixels wide, offsets 0 to 25 fall in column 0 and 26 starts column 1. The
    // clamp puts spare pixels beyond the last cell into that cell.
    const int32_t column = std::clamp((where.x - r.left - 1) / cellWidth, 0, columns - 1);
    const int32_t row = std::clamp((where.y - r.top - 1) / cellHeight, 0, rows - 1);
    const int32_t index = rowMajor ? column + row * columns : row + column * rows;
    // A single cell has only the one value.
    if (CellCount() <= 1) return 0.0f;
    // The first cell maps to 0 and the last to 1; cell 3 of 8 gives 3 / 7, about 0.429.
    return std::clamp(static_cast<float>(index) / static_cast<float>(CellCount() - 1), 0.0f, 1.0f);
}

int32_t CRadioButtonJx::SelectedCell() const
{
    const float v = std::clamp(GetDisplayValue(), 0.0f, 1.0f);
    // The factor keeps a full value inside the range: 1.0 with 8 cells gives 7.92, so cell 7. A
    // value of 3 / 7 gives about 3.39, so cell 3.
    const int32_t k = static_cast<int32_t>(v * static_cast<float>(CellCount()) * 0.99f);
    return std::clamp(k, 0, CellCount() - 1);
}

CPoint CRadioButtonJx::CellOf(int32_t k) const
{
    // Reverses the index formula of GetPointValue(). With 2 rows in column order, index 5 is
    // column 2, row 1.
    return rowMajor ? CPoint(k % columns, k / columns) : CPoint(k / rows, k % rows);
}

void CRadioButtonJx::draw(CDrawContext* context)
{
    // Comes before the early returns, so a control that paints nothing still counts as drawn and
    // doesn't stay dirty.
    FinishDraw();
    if (!bitmap || !drawEnabled) return;
    const CRect& r = getViewSize();
    bitmap->draw(context, r, CPoint(0, 0));
    if (noSelection) return;
    if (barMode) {
        const int32_t f = FrameForValue(GetDisplayValue(), CellCount());
        bitmap->draw(context, r, CPoint(0, f * r.height()));
        return;
    }
    const CPoint cell = CellOf(SelectedCell());
    const CRect at = CRect::fromSize(r.left + cell.x * cellWidth, r.top + cell.y * cellHeight, cellWidth, cellHeight);
    // The source is the same cell in the lower half of the bitmap, one control height down, where
    // the cells are drawn on.
    bitmap->draw(context, at, CPoint(cell.x * cellWidth, r.height() + cell.y * cellHeight));
}

// ---- COnOffButtonJx -------------------------------------------------------------------------------

COnOffButtonJx::COnOffButtonJx(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* picture, int32_t n)
    : CControlJx(size, l, tag), bitmap(picture), states(n)
{
    controlType = kControlOnOffButton;
}

CMouseEventResult COnOffButtonJx::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (listener) listener->ControlTouched(this, buttons.isRightButton());
    MarkAllReported();
    stepUp = stepDown = false;
    ControlValueSlot_s* s = Slot(0);
    // One state has nothing to step to, and would make the step below a division by zero.
    if (states < 2 || !s) return kMouseEventNotHandled;
    defaultSet = true;
    rightButton = buttons.isRightButton();
    BeginEdit();
    const float step = 1.0f / static_cast<float>(states - 1);
    float v;
    if (buttons.isLeftButton()) {
        v = s->display + step;
        // With three states the step is 0.5. From 0.5 the result 1.0 stays below the limit of
        // 1.49, while from 1.0 the result 1.5 passes it and wraps to 0. The margin absorbs
        // rounding.
        if (v > step + 0.99f) v = 0.0f;
    } else {
        v = s->display - step;
        // The same test downwards: with a step of 0.5, going down from 0 gives -0.5, below -0.49,
        // and wraps to 1.
        if (v < 0.01f - step) v = 1.0f;
    }
    s->value = v;
    valueChanged();
    // The press isn't tracked, so no release will come to close the edit bracket.
    EndEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COnOffButtonJx::draw(CDrawContext* context)
{
    FinishDraw();
    if (!drawEnabled) return;
    const CRect& r = getViewSize();
    DrawPicture(context, bitmap, r, CPoint(0, FrameForValue(GetDisplayValue(), states) * r.height()), transparentDraw);
}

// ---- COnOffBar ------------------------------------------------------------------------------------

COnOffBar::COnOffBar(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* a, CBitmap* b, int32_t n)
    : CControlJx(size, l, tag), bitmapA(a), bitmapB(b), cells(std::clamp(n, 0, kMaxCells))
{
    controlType = kControlOnOffBar;
    // Text mode lets SetText() store the parameter's text, which is what the bar draws and edits.
    textMode = true;
    cellWidth = cells > 0 ? size.width() / cells : 0;
}

// Builds the new text from a copy of displayText and reports it through editedText. displayText
// itself isn't touched, so the bar shows the toggle once SetText() brings the new text back.
CMouseEventResult COnOffBar::onMouseDown(CPoint& where, const CButtonState&)
{
    MarkAllReported();
    stepUp = stepDown = false;
    if (cells <= 0) return kMouseEventNotHandled;
    BeginEdit();
    // In cells 16 pixels wide, a click 35 pixels in hits cell 2. Spare pixels at the right belong
    // to the last cell.
    const int32_t cell = cellWidth > 0 ? std::clamp((where.x - getViewSize().left) / cellWidth, 0, cells - 1) : 0;
    std::string text = displayText.substr(0, static_cast<size_t>(cells));
    // A cell past the end of a shorter text reports the text unchanged.
    if (cell < static_cast<int32_t>(text.size())) text[cell] = text[cell] == '0' ? '1' : '0';
    editedText = text;
    valueChanged();
    EndEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COnOffBar::draw(CDrawContext* context)
{
    FinishDraw();
    // A text of another length doesn't match the cells, so nothing is painted until a fitting one
    // arrives.
    if (!drawEnabled || cells < 1 || static_cast<int32_t>(displayText.size()) != cells) return;
    const CRect& r = getViewSize();
    for (int32_t i = 0; i < cells; ++i) {
        const int state = static_cast<unsigned char>(displayText[i]) <= '0' ? 0 : 1;
        const CRect at(r.left + i * cellWidth, r.top, r.left + (i + 1) * cellWidth, r.bottom);
        // Cells 0 to 3 use bitmap A, 4 to 7 bitmap B, 8 to 11 A again.
        DrawPicture(context, (i / 4) % 2 == 0 ? bitmapA : bitmapB, at, CPoint(0, state * r.height()),
                    transparentDraw);
    }
}

// ---- CTriggerPad ----------------------------------------------------------------------------------

CTriggerPad::CTriggerPad(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* picture)
    : CControlJx(size, l, tag), bitmap(picture)
{
    controlType = kControlTriggerPad;
}

int32_t CTriggerPad::VelocityAt(int x) const
{
    const int span = getViewSize().width() - 2;
    // A pad two pixels wide or less has no span to spread velocities over: every press is full.
    if (x > span || span <= 0) return 127;
    // On a pad 102 pixels wide the span is 100, so x = 50 gives 63. The lower limit of 1 matters
    // because velocity 0 is what a release sends.
    return std::clamp(x * 127 / span, 1, 127);
}

// Callers must have checked the listener. The note lives on the stack, so its address is good for
// the duration of this call and no longer.
void CTriggerPad::SendNote(int32_t velocity)
{
    Note_c note(kPreviewKey, velocity);
    listener->SendControlCommand(this, kCmdPreviewNote, getTag(), 0, &note);
}

CMouseEventResult CTriggerPad::onMouseDown(CPoint& where, const CButtonState&)
{
    if (!listener) return kMouseEventNotHandled;
    held = true;
    tracking = true;
    SendNote(VelocityAt(where.x - getViewSize().left));
    return kMouseEventHandled;
}

// Moves are accepted but change nothing: the velocity is fixed by where the press landed.
CMouseEventResult CTriggerPad::onMouseMoved(CPoint&, const CButtonState&)
{
    return kMouseEventHandled;
}

CMouseEventResult CTriggerPad::onMouseUp(CPoint&, const CButtonState&)
{
    // Only a held note is released: the editor ends every control's drag when it closes, and a
    // pad nobody pressed must not send a stray note-off.
    if (!held || !listener) return kMouseEventNotHandled;
    // Cleared before the note-off goes out, so a second release or a cancelled drag finds nothing
    // held.
    held = false;
    tracking = false;
    SendNote(0);
    return kMouseEventHandled;
}

void CTriggerPad::draw(CDrawContext* context)
{
    FinishDraw();
    if (!drawEnabled) return;
    const CRect& r = getViewSize();
    // Any value above a tiny threshold shows the lit picture; the press itself doesn't change the
    // picture.
    DrawPicture(context, bitmap, r, CPoint(0, GetDisplayValue() > 0.0001f ? r.height() : 0), transparentDraw);
}
