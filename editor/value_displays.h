// The editor's value displays: CVarDisplay (a number, or the parameter's display text, dragged up
// and down), CPlusMinusDisplay (the parameter's display text between a plus and a minus button
// that step it) and CModDepthDisp (a modulation depth, dragged with acceleration from its centre,
// double click toggling it to zero and back), with ParameterFormat_s, what a number display needs
// to know of its parameter.
//
// The displays draw their text in the control's colour (CControlJx::SetColor, which the editor's
// text colour reaches), starting black; the back colour is what the kit would fill an opaque text
// with, and none of them asks for one.
#pragma once

#include <cstdint>
#include <string>

#include "editor/control_base.h"

// A parameter's range as a number display reads it once: raw minimum and maximum, decimals and the
// parameter type (5: a level in steps of 0.2 dB). The editor fills it from the engine.
struct ParameterFormat_s {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t decimals = 0;
    int32_t type = 0;
};

class CVarDisplay : public CControlJx {
public:
    static constexpr int32_t kLevelType = 5;
    // Decimals a number shows at most; a parameter asking for more (or fewer than none) shows
    // the nearest.
    static constexpr int32_t kMaxDecimals = 9;

    CVarDisplay(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, const ParameterFormat_s& format,
                qx::gui::CBitmap* pageBackground);

    void draw(qx::gui::CDrawContext* context) override;
    float GetDragValue(const qx::gui::CPoint& where, bool fine) override;
    virtual void SetBackColor(qx::gui::CColor colour);

    // The display text when the engine gave one, else the number of the value shown.
    std::string ShownText() const;
    const ParameterFormat_s& GetFormat() const { return format; }

private:
    ParameterFormat_s format;
    ControlBitmap pageBackground;
    qx::gui::CPoint backgroundOffset;
    qx::gui::CColor backColour{255, 255, 255, 255};
};

class CPlusMinusDisplay : public CControlJx {
public:
    static constexpr uint32_t kFlashMs = 750;
    enum PressedButton_e : int32_t { kNoButton = 0, kPlusButton = 1, kMinusButton = 2 };

    // The areas lie in page coordinates inside the control; the text area's corner is where the
    // page under the text is taken from. Each button bitmap holds its released picture above its
    // pressed one.
    CPlusMinusDisplay(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag,
                      const qx::gui::CRect& textArea, const qx::gui::CRect& plusArea, const qx::gui::CRect& minusArea,
                      qx::gui::CBitmap* pageBackground, const qx::gui::CFontDesc& font, qx::gui::CColor fontColour,
                      qx::gui::CBitmap* plusBitmap, qx::gui::CBitmap* minusBitmap);

    // Inside a button (its edges included) the value does not move: the button steps the
    // parameter once per press or drag event and shows itself pressed for 750 ms.
    float GetDragValue(const qx::gui::CPoint& where, bool fine) override;
    void draw(qx::gui::CDrawContext* context) override;
    void notify(qx::gui::CView* sender, const char* message) override;
    // Moves the control and its three areas to a new rectangle.
    virtual void MoveTo(const qx::gui::CRect& size);

    int32_t GetPressedButton() const { return pressed; }
    const qx::gui::CRect& GetTextArea() const { return textArea; }
    const qx::gui::CRect& GetPlusArea() const { return plusArea; }
    const qx::gui::CRect& GetMinusArea() const { return minusArea; }

protected:
    ~CPlusMinusDisplay() override;

private:
    void Press(int32_t button);

    qx::gui::CRect textArea;
    qx::gui::CRect plusArea;
    qx::gui::CRect minusArea;
    ControlBitmap pageBackground;
    ControlBitmap plusBitmap;
    ControlBitmap minusBitmap;
    int32_t pressed = kNoButton;
    qx::gui::CVSTGUITimer* flashTimer = nullptr;
};

class CModDepthDisp : public CControlJx {
public:
    // Mode 0 shows -1..1 with four decimals; a mode m > 0 shows -m..m units with hundredths (the
    // editor passes 48 for pitch: semitones and cents).
    CModDepthDisp(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag,
                  qx::gui::CBitmap* pageBackground);

    void draw(qx::gui::CDrawContext* context) override;
    // A value from the engine other than the control's own forgets the depth a double click saved.
    void setValue(float x) override;
    // Centre to zero depth, or back to the saved depth.
    void OnDoubleClick() override;
    // Absolute from the value at the press, by the distance from the vertical centre, accelerated;
    // the fine flag has no effect.
    float GetPointValue(const qx::gui::CPoint& where) override;
    virtual void SetBackColor(qx::gui::CColor colour);

    void SetDisplayMode(int32_t mode);
    int32_t GetDisplayMode() const { return displayMode; }
    float GetSavedValue() const { return savedValue; }
    std::string ShownText() const;

private:
    ControlBitmap pageBackground;
    qx::gui::CPoint backgroundOffset;
    int32_t displayMode = 0;
    float savedValue = -1.0f;
    qx::gui::CColor backColour{255, 255, 255, 255};
};

// The number text of a value display: a level's "-oo" or whole decibels, or the value scaled into
// the parameter's range with exactly its decimals (clamped to 0..9).
std::string FormatParameterNumber(float value, const ParameterFormat_s& format);
// The depth text of a depth display in a mode (see CModDepthDisp).
std::string FormatDepth(float value, int32_t mode);
