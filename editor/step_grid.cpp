// CStepSeqJx: cells, numbers and the edits of the step text.
#include "editor/step_grid.h"

#include <algorithm>
#include <cstdio>

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/timer.h"

using namespace qx::gui;

namespace {

// Halves each channel and makes the result opaque: 255, 147, 150 becomes 127, 73, 75.
CColor Halved(CColor c)
{
    return CColor{static_cast<uint8_t>(c.red >> 1), static_cast<uint8_t>(c.green >> 1),
                  static_cast<uint8_t>(c.blue >> 1), 255};
}

} // namespace

CStepSeqJx::CStepSeqJx(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* page, CBitmap* cell,
                       CColor c, int32_t cols, int32_t rowCount, int32_t offset, int32_t cellFrames, bool note,
                       bool velocity, bool byColumns, bool transposeMode)
    : CControlJx(size, l, tag), pageBackground(page), cellBitmap(cell), columns(std::max(1, cols)),
      rows(std::max(1, rowCount)), textOffset(offset), showNote(note), showVelocity(velocity), columnMajor(byColumns),
      transpose(transposeMode), bright(c), dim(Halved(c))
{
    textMode = true;
    colour = c;
    frameHeight = cellBitmap.Height() / std::max(1, cellFrames);
    // Whole pixels only: 130 pixels over 4 columns give cells of 32, and Aim counts the 2 left
    // over as part of the last column.
    cellWidth = size.width() / columns;
    cellHeight = size.height() / rows;
    // What the cell has left for numbers. A 60 pixel cell with a 10 pixel bitmap and an offset of
    // 4 leaves 41, or 20 for each number when both are shown.
    const int32_t free = cellWidth - cellBitmap.Width() - textOffset - 5;
    numberWidth = showNote && showVelocity ? free / 2 : free;
}

// ---- The text -------------------------------------------------------------------------------------

void CStepSeqJx::SetText(int32_t, std::string_view text)
{
    // Only a text of the full length is accepted, so held is never replaced by a partial one. An
    // unchanged text causes no redraw.
    if (static_cast<int32_t>(text.size()) != kTextLength || text == held) return;
    held.assign(text);
    displayText = held;
    setDirty();
}

void CStepSeqJx::SetColor(CColor c)
{
    bright = c;
    dim = Halved(c);
    CControlJx::SetColor(c);
}

int32_t CStepSeqJx::Byte(int32_t index) const
{
    // Read as unsigned, so that a byte above 127 does not turn negative and pass for the -1 that
    // means "no value".
    return HasText() && index >= 0 && index < kTextLength ? static_cast<unsigned char>(held[index]) : -1;
}

int32_t CStepSeqJx::Playhead() const
{
    return HasText() ? Byte(0) - 1 : -1;
}

int32_t CStepSeqJx::Length() const
{
    return HasText() ? Byte(1) - 1 : -1;
}

// Bytes 0 and 1 hold the playhead and the length; step s then has its note at 2 + 2s and its
// second value at 3 + 2s, each stored one higher than its value. Step 3 uses bytes 8 and 9, and a
// 61 in byte 8 means note 60.
int32_t CStepSeqJx::NoteOf(int32_t s) const
{
    return HasText() && s >= 0 && s < kSteps ? Byte(2 + 2 * s) - 1 : -1;
}

int32_t CStepSeqJx::SecondValueOf(int32_t s) const
{
    return HasText() && s >= 0 && s < kSteps ? Byte(3 + 2 * s) - 1 : -1;
}

// With 8 columns and 4 rows, column 2 and row 1 is step 9 when numbered down the columns and step
// 10 when numbered along the rows. RowOfStep undoes this and gives row 1 for both.
int32_t CStepSeqJx::StepAt(int32_t column, int32_t row) const
{
    return columnMajor ? column * rows + row : row * columns + column;
}

int32_t CStepSeqJx::RowOfStep(int32_t s) const
{
    return columnMajor ? s % rows : s / columns;
}

std::string CStepSeqJx::NoteText(int32_t s) const
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", NoteOf(s));
    return text;
}

// In transpose mode the number is the signed distance from the centre, and the words for the two
// special velocities do not apply.
std::string CStepSeqJx::SecondText(int32_t s) const
{
    const int32_t v = SecondValueOf(s);
    char text[16];
    if (transpose) std::snprintf(text, sizeof text, "%d", v - kTransposeCentre);
    else if (v == 0) return "Off";
    else if (v == kTieVelocity) return "Tie";
    else std::snprintf(text, sizeof text, "%03d", v);
    return text;
}

// ---- Drawing --------------------------------------------------------------------------------------

void CStepSeqJx::draw(CDrawContext* context)
{
    // The grid draws over the page and never paints it: the kit repaints what lies below first.
    if (!pageBackground) return;
    FinishDraw();
    if (!HasText() || !drawEnabled) return;
    const CRect& r = getViewSize();
    const int32_t playhead = Playhead();
    const int32_t length = Length();
    context->setFont(font);
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t s = StepAt(c, row);
            // The grid may have more cells than the text has steps; the surplus cells stay blank.
            if (s >= kSteps) continue;
            int x = r.left + textOffset + c * cellWidth;
            const int y = r.top + row * cellHeight;
            context->setFontColor(s < length ? bright : dim);
            if (cellBitmap) {
                const CRect at = CRect::fromSize(x, y, cellBitmap.Width(), frameHeight);
                // The top frame marks the playhead and the second frame the other steps. In
                // transpose mode only the playhead gets a picture, but x moves on either way, so
                // the numbers stay aligned.
                if (!transpose) cellBitmap->draw(context, at, CPoint(0, s == playhead ? 0 : frameHeight));
                else if (s == playhead) cellBitmap->draw(context, at, CPoint(0, 0));
                x += cellBitmap.Width();
            }
            const CRect numbers = CRect::fromSize(x, y, numberWidth, cellHeight);
            if (showNote) {
                context->drawString(NoteText(s), numbers, false, kCenterText);
                x += numberWidth;
            }
            if (showVelocity || transpose)
                context->drawString(SecondText(s), CRect::fromSize(x, y, numberWidth, cellHeight), false, kCenterText);
        }
}

// ---- Editing --------------------------------------------------------------------------------------

void CStepSeqJx::Aim(const CPoint& where)
{
    // Picks the step and the number that the next Write changes. Clamping sends points outside the
    // grid to the nearest cell, and the lower limit of 1 avoids a division by zero when the cells
    // are less than a pixel in size.
    const CRect& r = getViewSize();
    const int32_t column = std::clamp((where.x - r.left) / std::max(1, cellWidth), 0, columns - 1);
    const int32_t row = std::clamp((where.y - r.top) / std::max(1, cellHeight), 0, rows - 1);
    step = StepAt(column, row);
    editNote = showNote;
    if (showNote && (showVelocity || transpose)) {
        const int within = where.x - r.left - column * cellWidth;
        const int bitmapWidth = cellBitmap.Width();
        // The split lies in the middle of the space right of the bitmap: with a 60 pixel cell and
        // a 10 pixel bitmap, offsets below 35 edit the note and the others the second value.
        editNote = within < bitmapWidth + (cellWidth - bitmapWidth) / 2;
    }
}

int32_t CStepSeqJx::EditedValue() const
{
    return editNote ? NoteOf(step) : SecondValueOf(step);
}

// Edits a copy and reports it through valueChanged. held itself is not touched, so the new value
// is drawn only once the text comes back through SetText.
void CStepSeqJx::Write(int32_t value)
{
    std::string buffer = held;
    int32_t v = editNote ? std::clamp(value, 0, 127) : std::clamp(value, 0, kTieVelocity);
    if (transpose && !editNote) v = std::clamp(v, 12, 108);
    // The second value of step 3 lands in byte 2 + 6 + 1 = 9. The byte stored is v + 1, matching
    // what NoteOf and SecondValueOf subtract.
    const size_t at = static_cast<size_t>(2 + 2 * std::clamp(step, 0, kSteps - 1) + (editNote ? 0 : 1));
    if (at < buffer.size()) buffer[at] = static_cast<char>(v + 1);
    editedText = buffer;
    if (static_cast<int32_t>(editedText.size()) == kTextLength) valueChanged();
    // Show the result while the button is still down.
    if (CFrame* f = getFrame()) f->doIdleStuff();
}

void CStepSeqJx::StepByOne()
{
    // A pointer at or above the middle of the row counts up, one below it counts down.
    const int32_t value = startValue + (lastPoint.y <= centreY ? 1 : -1);
    Write(value);
    startValue = std::clamp(value, 0, editNote ? 127 : kTieVelocity);
}

CMouseEventResult CStepSeqJx::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    MarkAllReported();
    Aim(where);
    if (!HasText()) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    startValue = EditedValue();
    const int32_t row = RowOfStep(step);
    // The middle of the pressed row is the zero point for both ways of editing: the direction of
    // the repeat and the distance of a drag.
    centreY = getViewSize().top + cellHeight * row + cellHeight / 2;
    if (buttons & kControl) {
        Write(editNote ? kDefaultNote : transpose ? kTransposeCentre : kDefaultVelocity);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    tracking = true;
    if ((buttons & kAlt) && HasPointerButton(buttons)) {
        lastPoint = where;
        // The press is the first step; each repeat steps once more from the value written.
        StepByOne();
        StartTimer(repeatTimer, kRepeatMs);
        return kMouseEventHandled;
    }
    // A plain press is handled as a drag of no movement, so pressing off the middle changes the
    // value at once: from 100, a press 6 pixels above it writes 103.
    onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CStepSeqJx::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    const bool withButton = HasPointerButton(buttons);
    // While the repeat runs, moving the pointer writes nothing; only the timer steps the value.
    if (repeatTimer) {
        if (!withButton) return kMouseEventNotHandled;
        lastPoint = where;  // decides the direction of the next repeat
        return kMouseEventHandled;
    }
    if (!withButton || !tracking) return kMouseEventNotHandled;
    // Counted from the value at the press and not from the last one written, so dragging back to
    // the middle restores it. Two pixels make one step.
    Write(startValue + (centreY - where.y) / 2);
    return kMouseEventHandled;
}

CMouseEventResult CStepSeqJx::onMouseUp(CPoint&, const CButtonState&)
{
    // onMouseMoved looks at this timer to tell a repeat from a drag, so it must not outlive the
    // press.
    DropTimer(repeatTimer);
    tracking = false;
    return kMouseEventHandled;
}

void CStepSeqJx::notify(CView* sender, const char* message)
{
    // Ticks of the repeat timer arrive here; messages from any other sender go on to the base
    // class.
    if (sender && sender == repeatTimer) {
        StepByOne();
        return;
    }
    CControlJx::notify(sender, message);
}

bool CStepSeqJx::onWheel(const CPoint& where, float distance, const CButtonState&)
{
    // Aimed afresh at each event, so the wheel edits the cell under the pointer. An event is one
    // step, however large its distance.
    Aim(where);
    if (HasText()) Write(EditedValue() + (distance > 0.0f ? 1 : -1));
    return true;
}
