// The editor's click controls: CTouchAreaJx (sends an engine command, optionally repeating while
// held; the page-flip area is one), CFileDialog4Jx (runs a file dialog and reports the chosen
// path), CRadioButtonJx (a grid or bar of cells, one selected), COnOffButtonJx (steps through the
// states of a switch), COnOffBar (a row of on/off cells reported as a text of "0" and "1") and
// CTriggerPad (plays a preview note while held).
//
// Commands reach the engine through the listener (CControlListenerJx): touch areas queue theirs
// for the engine's idle pass, pads have theirs carried out at once.
#pragma once

#include <cstdint>

#include "editor/control_base.h"
#include "framework/file_dialog.h"

class EngineServices;

class CTouchAreaJx : public CControlJx {
public:
    static constexpr uint32_t kFlashMs = 750;
    static constexpr uint32_t kFirstRepeatMs = 600;
    static constexpr uint32_t kRepeatShrinkMs = 40;
    static constexpr uint32_t kFastestRepeatMs = 200;

    // A bitmap of one picture above its pressed one, or of `frameCount` pictures following the
    // parameter's value.
    CTouchAreaJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, int32_t code, int32_t a,
                 int32_t b, bool autoRepeat, qx::gui::CBitmap* bitmap, int32_t frameCount);

    // The command leaves on the first redraw after the press; an auto-repeating press is tracked
    // and repeats after 600 ms, 40 ms sooner each time down to every 200 ms; any other press shows
    // its pressed picture for 750 ms.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseMoved(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseUp(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    void notify(qx::gui::CView* sender, const char* message) override;
    void draw(qx::gui::CDrawContext* context) override;

    bool IsPending() const { return pending; }
    bool IsPressedLook() const { return pressedLook; }
    uint32_t GetRepeatInterval() const { return repeatInterval; }

protected:
    ~CTouchAreaJx() override;

private:
    void Send();

    int32_t code;
    int32_t argumentA;
    int32_t argumentB;
    bool autoRepeat;
    ControlBitmap bitmap;
    int32_t frameCount;
    bool pending = false;
    bool pressedLook = false;
    uint32_t repeatInterval = kFirstRepeatMs;
    qx::gui::CVSTGUITimer* flashTimer = nullptr;
};

class CFileDialog4Jx : public CControlJx {
public:
    // The owner gives the dialog its parent window. Text and label modes are on: the chosen path
    // is the control's edited text, reported as the parameter's text.
    CFileDialog4Jx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, EngineServices* owner,
                   qx::gui::CBitmap* bitmap);

    // Runs the dialog (modal); a chosen path is reported, a cancelled dialog reports nothing.
    // The press is not tracked and sends no touch notice.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    void draw(qx::gui::CDrawContext* context) override;

    // Where the factory sets the title, description, extensions, registry value name or start
    // folder, and the mode.
    FileDialog_c& Dialog() { return dialog; }
    bool IsPressedLook() const { return pressedLook; }

private:
    FileDialog_c dialog;
    ControlBitmap bitmap;
    bool pressedLook = false;
};

class CRadioButtonJx : public CControlJx {
public:
    // Grid mode: the bitmap holds all cells off above all cells on, each the control's size.
    // Bar mode (negative rows): columns x |rows| control-sized frames, one per selected cell.
    CRadioButtonJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, int32_t columns,
                   int32_t rows, bool rowMajor, qx::gui::CBitmap* bitmap, bool noSelection);

    // The cell under the point as index / (cells - 1); outside the control the current value.
    float GetPointValue(const qx::gui::CPoint& where) override;
    void draw(qx::gui::CDrawContext* context) override;

    int32_t CellCount() const { return columns * rows; }
    // The selected cell of the value shown now, and its column and row.
    int32_t SelectedCell() const;
    qx::gui::CPoint CellOf(int32_t index) const;  // (column, row)
    bool IsBarMode() const { return barMode; }

private:
    ControlBitmap bitmap;
    int32_t columns;
    int32_t rows;
    bool barMode;
    bool rowMajor;
    bool noSelection;
    int cellWidth;
    int cellHeight;
};

class COnOffButtonJx : public CControlJx {
public:
    // The bitmap holds one control-sized picture per state, the first state on top.
    COnOffButtonJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* bitmap,
                   int32_t states);

    // The left button steps up and wraps to the first state, any other button steps down and
    // wraps to the last. Not tracked.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    void draw(qx::gui::CDrawContext* context) override;

    int32_t GetStateCount() const { return states; }

private:
    ControlBitmap bitmap;
    int32_t states;
};

class COnOffBar : public CControlJx {
public:
    static constexpr int32_t kMaxCells = 16;

    // Bitmaps A and B are one cell wide, off above on; cells alternate between them in groups of
    // four. The bar shows the parameter's display text, one character per cell.
    COnOffBar(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* bitmapA,
              qx::gui::CBitmap* bitmapB, int32_t cells);

    // Toggles the cell under the pointer and reports the whole text. Not tracked.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    void draw(qx::gui::CDrawContext* context) override;

    int32_t GetCellCount() const { return cells; }

private:
    ControlBitmap bitmapA;
    ControlBitmap bitmapB;
    int32_t cells;
    int cellWidth;
};

class CTriggerPad : public CControlJx {
public:
    static constexpr int32_t kPreviewKey = 60;

    // The bitmap holds the pad off above lit; the engine lights it through its parameter.
    CTriggerPad(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* bitmap);

    // A press plays the preview note with a velocity from where it landed (1 at the left edge,
    // 127 in the last two pixels); the release, or an ended drag, stops it. Without a listener
    // presses are ignored.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseMoved(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    qx::gui::CMouseEventResult onMouseUp(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;
    void draw(qx::gui::CDrawContext* context) override;

    // The velocity of a press at x pixels from the left edge.
    int32_t VelocityAt(int x) const;
    bool IsHeld() const { return held; }

private:
    void SendNote(int32_t velocity);

    ControlBitmap bitmap;
    bool held = false;
};
