// CStepSeqJx: the step grid of the arpeggiator. It shows the steps of the 258-byte step text
// (playhead + 1, length + 1, then 128 pairs of note + 1 and second value + 1, the second value being
// a velocity, 0 "Off" and 128 "Tie", or a transposition stored as 60 + semitones) as a grid of
// cells, and edits one step's value by a vertical drag in its cell, Control-click (the default),
// Alt-click (one step, repeating every 200 ms) and the wheel.
//
// The grid never changes the text it shows: every edit builds a complete new text that it reports
// as its edited text (text mode), and shows what the engine hands back through SetText.
#pragma once

#include <cstdint>
#include <string>

#include "editor/control_base.h"

class CStepSeqJx : public CControlJx {
public:
    static constexpr int32_t kTextLength = 258;
    static constexpr int32_t kSteps = 128;
    static constexpr int32_t kDefaultNote = 60;
    static constexpr int32_t kDefaultVelocity = 100;
    static constexpr int32_t kTransposeCentre = 60;
    static constexpr int32_t kTieVelocity = 128;

    // Cells are the control divided into columns x rows; each shows, from the text offset on, the
    // cell bitmap (the playhead's step its first frame, the others its second) and the note and/or
    // the second value. Column-major: steps are numbered down each column.
    CStepSeqJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* pageBackground,
               qx::gui::CBitmap* cellBitmap, qx::gui::CColor colour, int32_t columns, int32_t rows, int32_t textOffset,
               int32_t cellFrames, bool showNote, bool showVelocity, bool columnMajor, bool transpose);

    // Takes a text of exactly 258 characters that differs from the one shown; ignores the tag.
    void SetText(int32_t tag, std::string_view text) override;
    // The bright colour of steps inside the length; steps beyond it are drawn at half brightness.
    void SetColor(qx::gui::CColor colour) override;

    void draw(qx::gui::CDrawContext* context) override;
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseMoved(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseUp(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    bool onWheel(const qx::gui::CPoint& where, float distance, const qx::gui::CButtonState& buttons) override;
    void notify(qx::gui::CView* sender, const char* message) override;

    // What the shown text holds (-1 without a valid text).
    int32_t Playhead() const;
    int32_t Length() const;
    int32_t NoteOf(int32_t step) const;
    int32_t SecondValueOf(int32_t step) const;
    // The step of the cell in column c, row r, and the texts drawn in a step's cell.
    int32_t StepAt(int32_t column, int32_t row) const;
    std::string NoteText(int32_t step) const;
    std::string SecondText(int32_t step) const;
    qx::gui::CColor GetDimColour() const { return dim; }
    const std::string& GetHeldText() const { return held; }
    int32_t GetCellWidth() const { return cellWidth; }
    int32_t GetCellHeight() const { return cellHeight; }

private:
    bool HasText() const { return static_cast<int32_t>(held.size()) == kTextLength; }
    int32_t Byte(int32_t index) const;
    // Chooses the step and the column (note or second value) under the pointer.
    void Aim(const qx::gui::CPoint& where);
    int32_t EditedValue() const;
    int32_t RowOfStep(int32_t step) const;
    void Write(int32_t value);
    void StepByOne();

    ControlBitmap pageBackground;
    ControlBitmap cellBitmap;
    int32_t frameHeight;
    int32_t columns;
    int32_t rows;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t textOffset;
    int32_t numberWidth;
    bool showNote;
    bool showVelocity;
    bool columnMajor;
    bool transpose;
    qx::gui::CColor bright;
    qx::gui::CColor dim;
    std::string held;
    // The press being edited.
    int32_t step = 0;
    bool editNote = false;
    int32_t startValue = 0;
    int32_t centreY = 0;
};
