// CVarDisplay, CPlusMinusDisplay and CModDepthDisp: their texts, drags and drawing.
#include "editor/value_displays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/timer.h"

using namespace qx::gui;

namespace {

// A depth display shows at most this many units either way.
constexpr int32_t kMaxDepthUnits = 1000000;
// Drag speeds of the number displays, per pixel.
constexpr float kDisplayDragStep = 0.004f;
// At this step a drag needs 2500 pixels to cross the whole 0..1 range, against 250 at the normal
// one.
constexpr float kDisplayFineDragStep = 0.0004f;

// The page under the control, then one line of text in the control's font, colour and alignment,
// inside the well the control fills.
void DrawTextOverPage(CDrawContext* context, const CControlJx& control, const ControlBitmap& page,
                      const CPoint& pageOffset, CColor backColour, const std::string& text)
{
    const CRect& r = control.getViewSize();
    // pageOffset picks the part of the page picture that lies behind the control, so it has to be
    // in the page's coordinates. Without a page the text is drawn over whatever is already there.
    if (page) page->draw(context, r, pageOffset);
    context->setFillColor(backColour);
    context->setFrameColor(backColour);
    context->setFontColor(control.GetColor());
    context->setFont(control.GetFont());
    context->drawStringInWell(text, r, control.GetKitAlignment());
}

// The drag of the number displays: up raises the value.
float VerticalDrag(const CControlJx& control, const CPoint& last, const CPoint& where, bool fine)
{
    const float s = fine ? kDisplayFineDragStep : kDisplayDragStep;
    // Window y grows downwards, so last.y - where.y is positive when the pointer has moved up.
    // From a base of 0.5, 50 pixels up give 0.5 + 50 * 0.004 = 0.7, and the clamp stops the drag
    // at the ends of the range.
    return std::clamp(DragBaseValue(control) + static_cast<float>(last.y - where.y) * s, 0.0f, 1.0f);
}

// Right and bottom count as inside, so an area from 10 to 30 takes 21 pixel columns.
bool InsideWithEdges(const CRect& area, const CPoint& p)
{
    return p.x >= area.left && p.x <= area.right && p.y >= area.top && p.y <= area.bottom;
}

} // namespace

// Takes a normalised value and stretches it over the raw range. Levels are worked out in whole raw
// steps, other types directly in floating point.
std::string FormatParameterNumber(float value, const ParameterFormat_s& format)
{
    char text[64];
    // A NaN would pass through the clamps below and make the conversion to an integer undefined.
    if (!std::isfinite(value)) value = 0.0f;
    const float span = static_cast<float>(format.maximum - format.minimum);
    if (format.type == CVarDisplay::kLevelType) {
        // The bound of 1e9 keeps the step number within int32_t before the cast.
        const double raw = std::clamp(static_cast<double>(value) * span, -1e9, 1e9);
        const int32_t n = static_cast<int32_t>(raw);
        // The lowest step is silence rather than a number of decibels. With a range of -480..30,
        // 0.5 is step 255 and shows (-480 + 255) / 5 = "-45", while any value below one step shows
        // "-oo".
        if (n == 0) return "-oo";
        // Whole decibels, rounded towards zero as the integer division of the steps does.
        const double decibels = std::trunc((static_cast<double>(format.minimum) + n) / 5.0) + 0.0;  // no "-0"
        std::snprintf(text, sizeof text, "%.0f", decibels);
        return text;
    }
    // The precision is an argument, never part of a format built from the parameter.
    const int32_t decimals = std::clamp(format.decimals, 0, CVarDisplay::kMaxDecimals);
    // Raw values are integers that carry their decimals as a power of ten. With -1000..1000 and
    // two decimals, 0.75 gives 0.75 * 2000 / 100 - 10 = 5, shown as "5.00".
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    const float number = value * span / scale + static_cast<float>(format.minimum) / scale;
    // Even the largest float has 39 digits, which with sign, point and nine decimals makes 50
    // characters and fits the buffer.
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), static_cast<double>(number));
    return text;
}

std::string FormatDepth(float value, int32_t mode)
{
    char text[64];
    if (mode <= 0) {
        // Maps 0..1 onto -1..1 with zero depth at 0.5, so 0.75 shows as "0.5000".
        std::snprintf(text, sizeof text, "%1.4f", static_cast<double>(2.0f * value - 1.0f));
        return text;
    }
    // Bounded like the range it shows (and the range too), so any value prints as a short text.
    const int32_t m = std::min(mode, kMaxDepthUnits);
    const double v = static_cast<double>(value);
    // x counts hundredths of a unit, from -100 m to 100 m. In mode 48, 0.75 gives 7200 - 4800 =
    // 2400, shown as "24:00".
    double x = v * 200.0 * m - 100.0 * m;
    // Half a hundredth away from zero turns the truncation below into rounding to the nearest on
    // both sides of the centre.
    x += v >= 0.5 ? 0.5 : -0.5;
    // std::clamp returns a NaN unchanged, and casting that to an integer is undefined.
    if (std::isnan(x)) x = 0.0;
    // With m held to kMaxDepthUnits the limit is at most 1e8, which fits int32_t.
    const double limit = 100.0 * m;
    const int32_t n = static_cast<int32_t>(std::trunc(std::clamp(x, -limit, limit)));
    // The minus sign is written by hand in the other branch because -34 / 100 is 0 and would lose
    // it: -34 has to read "-0:34".
    if (n >= 0) std::snprintf(text, sizeof text, "%1d:%02d", static_cast<int>(n / 100), static_cast<int>(n % 100));
    else std::snprintf(text, sizeof text, "-%1d:%02d", static_cast<int>(-n / 100), static_cast<int>(-n % 100));
    return text;
}

// ---- CVarDisplay ----------------------------------------------------------------------------------

CVarDisplay::CVarDisplay(const CRect& size, CControlListenerJx* l, int32_t tag, const ParameterFormat_s& f,
                         CBitmap* background)
    : CControlJx(size, l, tag), format(f), pageBackground(background), backgroundOffset(size.topLeft())
{
    controlType = kControlVarDisplay;
    labelMode = true;
    colour = kBlackCColor;
}

std::string CVarDisplay::ShownText() const
{
    if (!displayText.empty()) return displayText;
    return FormatParameterNumber(GetDisplayValue(), format);
}

void CVarDisplay::draw(CDrawContext* context)
{
    // FinishDraw follows on both paths, whether or not anything was drawn.
    if (drawEnabled) DrawTextOverPage(context, *this, pageBackground, backgroundOffset, backColour, ShownText());
    FinishDraw();
}

float CVarDisplay::GetDragValue(const CPoint& where, bool fine)
{
    return VerticalDrag(*this, lastPoint, where, fine);
}

void CVarDisplay::SetBackColor(CColor c)
{
    backColour = c;
    setDirty();
}

// ---- CPlusMinusDisplay ----------------------------------------------------------------------------

CPlusMinusDisplay::CPlusMinusDisplay(const CRect& size, CControlListenerJx* l, int32_t tag, const CRect& text,
                                     const CRect& plus, const CRect& minus, CBitmap* background, const CFontDesc& f,
                                     CColor fontColour, CBitmap* plusPicture, CBitmap* minusPicture)
    : CControlJx(size, l, tag), textArea(text), plusArea(plus), minusArea(minus), pageBackground(background),
      plusBitmap(plusPicture), minusBitmap(minusPicture)
{
    controlType = kControlPlusMinusDisplay;
    labelMode = true;
    SetFont(f);
    colour = fontColour;
    // The timer reports to this object through notify, so it must not outlive it; the destructor
    // drops it.
    flashTimer = new CVSTGUITimer(this, kFlashMs);
}

CPlusMinusDisplay::~CPlusMinusDisplay()
{
    DropTimer(flashTimer);
}

void CPlusMinusDisplay::Press(int32_t button)
{
    (button == kPlusButton ? stepUp : stepDown) = true;
    pressed = button;
    // Stopping before starting begins the interval anew, so a further press during the flash keeps
    // the button lit for the full time again.
    flashTimer->stop();
    flashTimer->start();
    setDirty();
}

float CPlusMinusDisplay::GetDragValue(const CPoint& where, bool fine)
{
    // Both step requests are cleared on every event, so a pointer that has left the buttons asks
    // for no further step.
    stepUp = stepDown = false;
    // Plus is tested first and wins where the two areas share an edge.
    if (InsideWithEdges(plusArea, where)) {
        Press(kPlusButton);
        return GetDisplayValue();
    }
    if (InsideWithEdges(minusArea, where)) {
        Press(kMinusButton);
        return GetDisplayValue();
    }
    return VerticalDrag(*this, lastPoint, where, fine);
}

void CPlusMinusDisplay::notify(CView* sender, const char* message)
{
    // The sender alone identifies the end of the flash; the message text is not looked at. The
    // kit's timer repeats until stopped, so stopping it here makes the flash a single one.
    if (sender && sender == flashTimer) {
        flashTimer->stop();
        pressed = kNoButton;
        setDirty();
        return;
    }
    CControlJx::notify(sender, message);
}

void CPlusMinusDisplay::draw(CDrawContext* context)
{
    if (drawEnabled) {
        // The text area's corner serves as both destination and source offset, because the areas
        // are in page coordinates.
        if (pageBackground) pageBackground->draw(context, textArea, textArea.topLeft());
        // The lower half of the picture is the pressed state: a bitmap 40 pixels high is read from
        // row 20 while its button is lit.
        if (plusBitmap)
            plusBitmap->drawTransparent(context, plusArea,
                                        CPoint(0, pressed == kPlusButton ? plusBitmap.Height() / 2 : 0));
        if (minusBitmap)
            minusBitmap->drawTransparent(context, minusArea,
                                         CPoint(0, pressed == kMinusButton ? minusBitmap.Height() / 2 : 0));
        // A text area without width leaves a control of two buttons and no text.
        if (textArea.width() > 0) {
            context->setFontColor(colour);
            context->setFont(font);
            context->drawStringInWell(displayText, textArea, GetKitAlignment());
        }
    }
    FinishDraw();
}

void CPlusMinusDisplay::MoveTo(const CRect& size)
{
    const CRect& old = getViewSize();
    // old is a reference to the view's rectangle, so the shift has to be worked out before
    // setViewSize replaces it. The areas are only shifted and keep their own sizes, even if the
    // new rectangle has another size.
    const int dx = size.left - old.left, dy = size.top - old.top;
    textArea.offset(dx, dy);
    plusArea.offset(dx, dy);
    minusArea.offset(dx, dy);
    setViewSize(size);
    setDirty();
}

// ---- CModDepthDisp --------------------------------------------------------------------------------

CModDepthDisp::CModDepthDisp(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* background)
    : CControlJx(size, l, tag), pageBackground(background), backgroundOffset(size.topLeft())
{
    controlType = kControlModDepthDisplay;
    doubleClickEnabled = true;
    colour = kBlackCColor;
}

std::string CModDepthDisp::ShownText() const
{
    return FormatDepth(GetDisplayValue(), displayMode);
}

void CModDepthDisp::draw(CDrawContext* context)
{
    if (drawEnabled) DrawTextOverPage(context, *this, pageBackground, backgroundOffset, backColour, ShownText());
    FinishDraw();
}

void CModDepthDisp::setValue(float x)
{
    // Compared with the control's own value: the engine echoing what a double click sent keeps
    // the saved depth for the next double click.
    const float v = inverted ? 1.0f - x : x;
    // -1 lies outside the value range and means that no depth is saved. The comparison has to come
    // before the base class takes the new value.
    if (v != GetMouseValue()) savedValue = -1.0f;
    CControlJx::setValue(x);
}

void CModDepthDisp::OnDoubleClick()
{
    ControlValueSlot_s* s = Slot(0);
    if (!s) return;
    // Compares with some room around the -1 marker, so a saved depth of 0 still counts as one.
    // Starting at 0.8, the first double click saves 0.8 and sets 0.5, and the second brings 0.8
    // back.
    if (savedValue > -0.99f) {
        s->value = savedValue;
        savedValue = -1.0f;
    } else {
        savedValue = s->value;
        s->value = 0.5f;
    }
}

float CModDepthDisp::GetPointValue(const CPoint& where)
{
    // A drag sets a new depth, so the next double click centres again instead of restoring an
    // older one.
    savedValue = -1.0f;
    const CRect& r = getViewSize();
    const int centre = r.top + r.height() / 2;
    if (displayMode <= 0) {
        const int d = centre - where.y;
        int a = std::abs(d);
        const float s = d >= 0 ? 1.0f : -1.0f;
        // The slopes 1, 2, 3, 6 and 9 meet without a jump: both neighbours give 30 at 30 pixels,
        // 90 at 60, 180 at 90 and 360 at 120. A distance of 100 pixels counts as 240 and moves the
        // value by 0.08.
        if (a > 120) a = 9 * a - 720;
        else if (a > 90) a = 6 * a - 360;
        else if (a > 60) a = 3 * a - 90;
        else if (a > 30) a = 2 * a - 30;
        return pressValue + s * static_cast<float>(a) / 3000.0f;
    }
    // The sign is the reverse of the branch above and the result is subtracted below, so up raises
    // the value in both modes.
    const int d = where.y - centre;
    int a = std::abs(d);
    const float s = d > 0 ? 1.0f : d < 0 ? -1.0f : 0.0f;
    // Here the slopes double from 1 to 16, again joining at each bound (30, 90, 210 and 450).
    if (a > 120) a = 16 * a - 1470;
    else if (a > 90) a = 8 * a - 510;
    else if (a > 60) a = 4 * a - 150;
    else if (a > 30) a = 2 * a - 30;
    // One count is one hundredth of a unit, the inverse of the scale in FormatDepth. In mode 48,
    // 100 pixels count as 290 and change the depth by 2.90 units.
    return pressValue - s * static_cast<float>(a) / (200.0f * static_cast<float>(displayMode));
}

void CModDepthDisp::SetBackColor(CColor c)
{
    backColour = c;
    setDirty();
}

void CModDepthDisp::SetDisplayMode(int32_t mode)
{
    // The mode changes the text and the drag scale but leaves the stored value alone.
    displayMode = mode;
    setDirty();
}
