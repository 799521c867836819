// CMIKnob and CSliderJx: strip frames, handle positions and their drags.
#include "editor/knob_slider.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/bitmap.h"

using namespace qx::gui;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Where the angle 0 of the drag (the top) lies in the start angle's terms: 150 degrees.
constexpr float kStartBias = 2.618f;
// A circular drag may not jump further than this across the gap between the range's ends.
constexpr float kMaxCircularJump = 0.7f;

} // namespace

// ---- CMIKnob --------------------------------------------------------------------------------------

CMIKnob::CMIKnob(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* background, CBitmap* filmstrip,
                 int32_t frames, float rangeDegrees, float startDegrees, bool oneColumn)
    : CControlJx(size, l, tag), strip(filmstrip), pageBackground(background), backgroundOffset(size.topLeft()),
      frameCount(frames), singleColumn(oneColumn), endless(rangeDegrees >= 359.99f)
{
    // The base constructor leaves the type plain, and a plain control ignores the wheel.
    controlType = kControlKnob;
    // One over the range in radians: 270 degrees gives about 0.212. A zero range gets a huge
    // factor instead of a division by zero.
    angleScale = rangeDegrees != 0.0f ? 360.0f / (rangeDegrees * kTwoPi) : 999999999.9f;
    // A start of -15 degrees becomes -0.262 + 2.618 = 2.356 radians, so a pointer straight above
    // the centre gives 2.356 x 0.212 = 0.5.
    startAngle = startDegrees / 360.0f * kTwoPi + kStartBias;
    while (startAngle < 0.0f) startAngle += kTwoPi;
    while (startAngle > kTwoPi) startAngle -= kTwoPi;
}

void CMIKnob::ScaleSensitivity(float factor)
{
    // Repeated calls compound: two calls with 2 turn 120 pixels into 480. The lower bound keeps a
    // zero or negative factor out of the divisor in GetLinearValue.
    sensitivity *= std::clamp(factor, 0.01f, 2.0f);
}

CPoint CMIKnob::FrameOffset(int32_t frame) const
{
    const CRect& r = getViewSize();
    if (singleColumn || frameCount <= 1) return CPoint(0, frame * r.height());
    // Rounded up: 64 frames give 13 rows, so frame 20 lies in column 1, row 7.
    const int32_t rows = (frameCount + 4) / 5;
    return CPoint(frame / rows * r.width(), frame % rows * r.height());
}

void CMIKnob::draw(CDrawContext* context)
{
    if (!strip) return;
    // Done before the drawEnabled test, so a knob with drawing switched off still counts as drawn.
    FinishDraw();
    if (!drawEnabled) return;
    const CRect& r = getViewSize();
    if (pageBackground) pageBackground->draw(context, r, backgroundOffset);
    const CPoint source = FrameOffset(GetShownFrame());
    if (transparentDraw) strip->drawTransparent(context, r, source);
    else strip->draw(context, r, source);
}

float CMIKnob::GetDragValue(const CPoint& where, bool fine)
{
    return circular ? GetCircularValue(where) : GetLinearValue(where, fine);
}

float CMIKnob::GetLinearValue(const CPoint& where, bool fine)
{
    const float k = fine ? 10.0f : 1.0f;
    // Screen y grows downward, so an upward drag raises the value: 24 pixels at sensitivity 120
    // add 0.1, or 0.01 when fine.
    float v = DragBaseValue(*this) + static_cast<float>(lastPoint.y - where.y) / (k * sensitivity) * 0.5f;
    // An endless knob wraps instead of stopping, 1.05 becoming 0.05; exactly 0 or 1 stays as it
    // is.
    if (endless) {
        while (v > 1.0f) v -= 1.0f;
        while (v < 0.0f) v += 1.0f;
        return v;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

float CMIKnob::GetCircularValue(const CPoint& where)
{
    const CRect& r = getViewSize();
    const int dx = where.x - (r.left + r.width() / 2);
    const int dy = where.y - (r.top + r.height() / 2);
    // The centre has no direction: atan2 would give 0 there and the knob would jump to its top
    // position.
    if (dx == 0 && dy == 0) return DragBaseValue(*this);
    // With x first and y negated, the angle is 0 at the top and grows clockwise, within -pi..pi.
    const float angle = std::atan2(static_cast<float>(dx), static_cast<float>(-dy));
    // With a 270 degree range the gap at the bottom falls outside 0..1, and the clamp sends its
    // left half to 0 and its right half to 1.
    const float v = std::clamp((angle + startAngle) * angleScale, 0.0f, 1.0f);
    if (endless) return v;
    const float shown = GetDisplayValue();
    // A knob at 1 dragged across the gap would drop to 0; that jump exceeds 0.7, so it stays at 1.
    return std::fabs(v - shown) > kMaxCircularJump ? shown : v;
}

// ---- CSliderJx ------------------------------------------------------------------------------------

CSliderJx::CSliderJx(const CRect& area, const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* handleBitmap,
                     CBitmap* background)
    : CControlJx(size, l, tag), backgroundArea(area), horizontal(size.width() > size.height())
{
    controlType = kControlSlider;
    // Both bitmaps or neither: with one missing no reference is taken, and draw paints nothing.
    if (handleBitmap && background) {
        handle.Reset(handleBitmap);
        pageBackground.Reset(background);
        handleWidth = handle.Width();
        handleHeight = handle.Height();
    }
}

CRect CSliderJx::HandleRect() const
{
    const CRect& r = getViewSize();
    // A value outside 0..1 keeps the handle at the end of its travel, inside the control.
    const float v = std::clamp(GetDisplayValue(), 0.0f, 1.0f);
    if (horizontal) {
        // The handle's own width is taken off the travel: 100 wide with a handle of 20 puts the
        // value 0.5 at 40 pixels from the left.
        const int x = r.left + static_cast<int>(static_cast<float>(r.width() - handleWidth) * v);
        return CRect::fromSize(x, r.top, handleWidth, handleHeight);
    }
    // Measured from the bottom, so 0 rests the handle on the lower edge and 1 on the upper one.
    const int y = r.bottom - static_cast<int>(static_cast<float>(r.height() - handleHeight) * v) - handleHeight;
    return CRect::fromSize(r.left, y, handleWidth, handleHeight);
}

void CSliderJx::draw(CDrawContext* context)
{
    if (drawEnabled && handle && pageBackground) {
        pageBackground->draw(context, backgroundArea, backgroundArea.topLeft());
        handle->drawTransparent(context, HandleRect(), CPoint(0, 0));
    }
    FinishDraw();
}

float CSliderJx::GetDragValue(const CPoint& where, bool fine)
{
    const int d = horizontal ? where.x - lastPoint.x : lastPoint.y - where.y;
    // The step per pixel is fixed, whatever the slider's length: a full sweep takes about 167
    // pixels, or 1,667 fine.
    const float s = fine ? 0.0006f : 0.006f;
    return std::clamp(DragBaseValue(*this) + static_cast<float>(d) * s, 0.0f, 1.0f);
}
