// The editor's two display-only controls: CLabelJx, a text label showing a parameter's display
// text (the value labels under the knobs) in one of four colours chosen by a second parameter,
// and CWaveDisplay_c, which plots a buffer of samples (a wavetable of the digital oscillator) as a
// min/max trace over its background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/control_base.h"

class CLabelJx : public CControlJx {
public:
    static constexpr int32_t kColourCount = 4;

    // With a colour tag (>= 0) the label has a second slot bound to it, whose value picks the
    // colour; `colours` holds kColourCount colours, or one when `colourCount` is 1. The label takes
    // no mouse input unless it is switched on.
    CLabelJx(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, int32_t colourTag,
             qx::gui::CBitmap* background, const qx::gui::CFontDesc& font, const qx::gui::CColor* colours,
             int32_t colourCount, int32_t alignment);

    // Whether the background is the label's own picture (drawn from its corner) or the page it
    // sits on (drawn from the label's position on the page).
    void SetOwnImage(bool own) { ownImage = own; setDirty(); }
    // The well the text sits in, as the page's picture paints it (a value label's lies a pixel
    // around it): the text keeps clear of the well's edge. Without one the text is drawn a pixel
    // down in the label's area (a panel's title).
    void SetWell(const qx::gui::CRect& well);
    // A text with "%s" where the display text goes (the compressor ratio's "%s:1"); "%%" is a
    // percent sign and nothing else is interpreted. Null: the display text alone.
    void SetFormat(const char* format);
    // The first colour, then the base control's colour.
    void SetColor(qx::gui::CColor colour) override;

    void draw(qx::gui::CDrawContext* context) override;
    // Used only while mouse input is switched on: the value flips and is reported.
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;

    // The text and colour the label shows now.
    std::string ShownText() const;
    int32_t ShownColourIndex() const;
    qx::gui::CColor ShownColour() const { return colours[ShownColourIndex()]; }
    int32_t GetColourTag() const { return colourTag; }

private:
    ControlBitmap background;
    bool ownImage = false;
    std::optional<qx::gui::CRect> well;
    int32_t colourTag;
    qx::gui::CColor colours[kColourCount];
    bool hasFormat = false;
    std::string format;
};

class CWaveDisplay_c : public CControlJx {
public:
    // More samples than this are not plotted (the product shows tables of 1024).
    static constexpr int32_t kMaxSamples = 65536;

    // `source` points at the owner's pointer to its samples (the owner may replace the buffer).
    // The display keeps its own copy of the samples, taken now and whenever its parameter's value
    // is set (a new value means the samples changed), and draws only that copy: what is on screen
    // never reads the owner's memory while it is being painted.
    CWaveDisplay_c(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* background,
                   const float* const* source, int32_t sampleCount, qx::gui::CColor lineColour);

    // The base behaviour, then the samples are taken again and the display redrawn.
    void setValue(float x) override;
    void SetValueByTag(int32_t tag, float x) override;
    // Takes the samples from a buffer the caller holds (up to the display's count; missing ones are
    // 0). Null: no samples, nothing plotted.
    void SetSamples(const float* samples, int32_t count);

    void draw(qx::gui::CDrawContext* context) override;
    qx::gui::CMouseEventResult onMouseDown(qx::gui::CPoint& where, const qx::gui::CButtonState& buttons) override;

    int32_t GetSampleCount() const { return sampleCount; }
    bool HasSamples() const { return hasSamples; }

private:
    void TakeSamples();

    ControlBitmap background;
    const float* const* source;
    int32_t sampleCount;
    qx::gui::CColor lineColour;
    std::vector<float> samples;
    bool hasSamples = false;
    // Column maxima and minima, sized with the control.
    std::vector<float> columnMax;
    std::vector<float> columnMin;
};
