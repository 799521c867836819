// CMIKnob, the film-strip rotary knob, and CSliderJx, the bitmap slider: the two editor controls
// that show one value as a picture (a strip frame, a handle position) and change it by dragging.
//
// Both repaint the page under them first: they draw the page's background bitmap into their own
// rectangle, taking it from their creation corner, then draw over it.
#pragma once

#include <cstdint>

#include "editor/control_base.h"

// A knob turned by dragging up and down (linear mode) or around its centre (circular mode, the
// editor's knob-mode setting).
class CMIKnob : public CControlJx {
public:
    // Pixels of a linear drag for half the range: a full sweep takes 240 pixels (2,400 fine).
    static constexpr float kDefaultSensitivity = 120.0f;

    // The pages pass a range of 270 and a start of -15 degrees (135 degrees either side of the
    // top) and the single-column flag; a range of at least 359.99 degrees makes an endless knob.
    // Without the single-column flag the strip holds columns of ceil(frames / 5) frames each.
    CMIKnob(const qx::gui::CRect& size, CControlListenerJx* listener, int32_t tag, qx::gui::CBitmap* pageBackground,
            qx::gui::CBitmap* filmstrip, int32_t frameCount, float rangeDegrees, float startDegrees,
            bool singleColumn);

    void draw(qx::gui::CDrawContext* context) override;
    float GetDragValue(const qx::gui::CPoint& where, bool fine) override;

    // Multiplies the sensitivity by the factor clamped to 0.01..2.
    virtual void ScaleSensitivity(float factor);
    virtual float GetCircularValue(const qx::gui::CPoint& where);
    virtual float GetLinearValue(const qx::gui::CPoint& where, bool fine);

    void SetSensitivity(float pixels) { sensitivity = pixels > 0.0f ? pixels : kDefaultSensitivity; }
    float GetSensitivity() const { return sensitivity; }
    bool IsEndless() const { return endless; }
    float GetAngleScale() const { return angleScale; }
    float GetStartAngle() const { return startAngle; }
    int32_t GetFrameCount() const { return frameCount; }
    // The strip frame shown now and where in the strip it lies.
    int32_t GetShownFrame() const { return FrameForValue(GetDisplayValue(), frameCount); }
    qx::gui::CPoint FrameOffset(int32_t frame) const;

private:
    ControlBitmap strip;
    ControlBitmap pageBackground;
    qx::gui::CPoint backgroundOffset;
    int32_t frameCount;
    bool singleColumn;
    float sensitivity = kDefaultSensitivity;
    bool endless;
    float angleScale;  // one over the range in radians
    float startAngle;  // radians, 0..2 pi
};

// A handle moved along its travel area: horizontal when the control is wider than high.
class CSliderJx : public CControlJx {
public:
    // backgroundArea: where the page under the slider is repainted (page coordinates); size: the
    // handle's travel area widened by the handle. Without both bitmaps the slider draws nothing.
    CSliderJx(const qx::gui::CRect& backgroundArea, const qx::gui::CRect& size, CControlListenerJx* listener,
              int32_t tag, qx::gui::CBitmap* handle, qx::gui::CBitmap* pageBackground);

    void draw(qx::gui::CDrawContext* context) override;
    float GetDragValue(const qx::gui::CPoint& where, bool fine) override;

    bool IsHorizontal() const { return horizontal; }
    // The handle's rectangle for the value shown now.
    qx::gui::CRect HandleRect() const;

private:
    qx::gui::CRect backgroundArea;
    ControlBitmap pageBackground;
    ControlBitmap handle;
    int handleWidth = 0;
    int handleHeight = 0;
    bool horizontal;
};
