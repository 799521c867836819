// CLabelJx and CWaveDisplay_c: label texts and colours, and the wave plot.
#include "editor/label_wave_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gui/bitmap.h"

using namespace qx::gui;

// ---- CLabelJx -------------------------------------------------------------------------------------

CLabelJx::CLabelJx(const CRect& size, CControlListenerJx* l, int32_t tag, int32_t colourSelector,
                   CBitmap* picture, const CFontDesc& f, const CColor* given, int32_t givenCount, int32_t alignment)
    : CControlJx(size, l, tag, colourSelector >= 0 ? 2 : 1), background(picture), colourTag(colourSelector)
{
    // Without label mode SetText would ignore the parameter's display text.
    labelMode = true;
    setMouseEnabled(false);
    SetFont(f);
    textAlignment = alignment;
    // Four or more given colours fill the table in order; one to three give every entry the first;
    // none leaves the base control's colour in all of them.
    for (int32_t k = 0; k < kColourCount; ++k)
        colours[k] = given && givenCount > 0 ? given[givenCount >= kColourCount ? k : 0] : colour;
    colour = colours[0];
    // The second slot exists only with a colour tag, as the base constructor call allocates it on
    // the same test.
    if (colourTag >= 0) SetSlotTag(1, colourTag);
}

void CLabelJx::SetWell(const CRect& area)
{
    well = area;
    setDirty();
}

void CLabelJx::SetFormat(const char* text)
{
    // Kept apart from the text, so that an empty format shows nothing while a null one shows the
    // display text.
    hasFormat = text != nullptr;
    format = text ? text : "";
    setDirty();
}

void CLabelJx::SetColor(CColor c)
{
    // Only entry 0 changes; a label whose colour parameter picks another entry keeps its present
    // colour.
    colours[0] = c;
    CControlJx::SetColor(c);
}

std::string CLabelJx::ShownText() const
{
    if (!hasFormat) return displayText;
    // The format is a page's constant, yet nothing but "%s" and "%%" is taken from it.
    std::string out;
    bool inserted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no partner and is copied as it stands.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Only the first "%s" is replaced, so "%s:1" with the text "4" gives "4:1"; a later
            // one is copied literally.
            if (format[i + 1] == 's' && !inserted) {
                out += displayText;
                inserted = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

int32_t CLabelJx::ShownColourIndex() const
{
    if (colourTag < 0) return 0;
    const float v = GetSlotDisplay(1);
    // Written as a negated test so that NaN also gives colour 0 and never reaches the integer
    // conversion.
    if (!(v > 0.0f)) return 0;
    // The colour changes at 2/7, 4/7 and 6/7: 0.2 gives 0, 0.3 gives 1, 0.6 gives 2 and 0.9 gives
    // 3.
    return std::clamp(static_cast<int32_t>(std::floor(3.5f * v)), 0, kColourCount - 1);
}

void CLabelJx::draw(CDrawContext* context)
{
    if (drawEnabled) {
        const CRect& r = getViewSize();
        // Repainting the background also wipes the previous text. A page picture is read from the
        // label's own position, so the patch matches its surroundings.
        if (background) background->draw(context, r, ownImage ? CPoint(0, 0) : r.topLeft());
        context->setFontColor(ShownColour());
        context->setFont(font);
        if (well) {
            context->drawStringInWell(ShownText(), *well, GetKitAlignment());
        } else {
            // The one-pixel shift is applied to a copy, leaving the control's rectangle alone.
            CRect textRect = r;
            context->drawString(ShownText(), textRect.offset(0, 1), false, GetKitAlignment());
        }
    }
    FinishDraw();
}

CMouseEventResult CLabelJx::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // The touch notice goes out before the value changes, as the listener expects.
    if (listener) listener->ControlTouched(this, buttons.isRightButton());
    if (ControlValueSlot_s* s = Slot(0)) s->value = 1.0f - s->value;
    valueChanged();
    // The whole action happens on the press, so the kit is told to send no moves or release.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// ---- CWaveDisplay_c -------------------------------------------------------------------------------

CWaveDisplay_c::CWaveDisplay_c(const CRect& size, CControlListenerJx* l, int32_t tag, CBitmap* picture,
                               const float* const* buffer, int32_t count, CColor line)
    : CControlJx(size, l, tag, 1), background(picture), source(buffer),
      sampleCount(std::clamp(count, 0, kMaxSamples)), lineColour(line)
{
    samples.assign(static_cast<size_t>(sampleCount), 0.0f);
    columnMax.assign(static_cast<size_t>(sampleCount) + 6, 0.0f);
    columnMin.assign(static_cast<size_t>(sampleCount) + 6, 0.0f);
    // Must follow the allocation above, since the samples are copied into that vector.
    TakeSamples();
    setDirty();
}

void CWaveDisplay_c::TakeSamples()
{
    // The owner's pointer is read afresh on each call, so a replaced buffer is picked up. Whatever
    // it points at must hold at least sampleCount floats.
    SetSamples(source ? *source : nullptr, sampleCount);
}

void CWaveDisplay_c::SetSamples(const float* from, int32_t count)
{
    hasSamples = from != nullptr && sampleCount > 0;
    // Cleared first, so a shorter buffer leaves zeros behind it and not the tail of the previous
    // wave.
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (hasSamples) std::copy(from, from + std::clamp(count, 0, sampleCount), samples.begin());
    setDirty();
}

void CWaveDisplay_c::setValue(float x)
{
    CControlJx::setValue(x);
    // This marks the display dirty even when the value is unchanged, which the base call alone
    // does not.
    TakeSamples();
}

void CWaveDisplay_c::SetValueByTag(int32_t tag, float x)
{
    // The samples are taken again whether or not a slot has this tag.
    CControlJx::SetValueByTag(tag, x);
    TakeSamples();
}

CMouseEventResult CWaveDisplay_c::onMouseDown(CPoint&, const CButtonState&)
{
    // Replaces the base's press handling: no touch notice, no drag and no value change.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CWaveDisplay_c::draw(CDrawContext* context)
{
    // Comes before the early returns, so a display with nothing to plot still ends up clean.
    FinishDraw();
    if (!background || !drawEnabled) return;
    const CRect& r = getViewSize();
    background->draw(context, r, CPoint(0, 0));
    if (!hasSamples || sampleCount <= 0) return;
    context->setFrameColor(lineColour);

    const int32_t n = sampleCount;
    // Two pixels stay free on each side, and there are never more columns than samples.
    const int32_t c = std::min(n, r.width() - 4);
    const int32_t e = c - 1;
    // Also keeps e at 1 or more for the divisions below.
    if (c < 2) return;  // no column to draw
    float peak = 0.0f;
    for (int32_t i = 1; i <= e; ++i) {
        // Each column starts where the one before ended, so no sample is skipped or counted twice:
        // 1024 samples over 199 columns give 0..4, then 5..9. As n exceeds e, no column is empty.
        const int32_t start = static_cast<int32_t>(static_cast<double>(i - 1) / e * n);
        const int32_t end = std::min(n, static_cast<int32_t>(static_cast<double>(i) / e * n));
        float hi = -1.0f, lo = 1.0f;
        for (int32_t k = start; k < end; ++k) {
            hi = std::max(hi, samples[k]);
            lo = std::min(lo, samples[k]);
        }
        columnMax[i] = hi;
        columnMin[i] = lo;
        peak = std::max(peak, std::max(hi, -lo));
    }
    // The loudest sample fills the height: a peak of 0.25 scales by 4. An all-zero table avoids
    // the division and stays a flat line.
    const float scale = peak > 0.0f ? 1.0f / peak : 1e9f;

    const float half = static_cast<float>(r.height() - 4) * 0.5f;
    // Maps 1 to two pixels below the top edge and -1 to two above the bottom; the added 0.5 rounds
    // to the nearest pixel.
    auto yOf = [&](float v) { return static_cast<int>(static_cast<float>(r.top + 2) + half - v * half + 0.5f); };
    // Starting from 0 makes the first column reach the centre line.
    float previousMin = 0.0f, previousMax = 0.0f;
    int x = r.left + 2;
    for (int32_t i = 1; i <= e; ++i, ++x) {
        float hi = columnMax[i] * scale;
        float lo = columnMin[i] * scale;
        // Each column reaches its neighbour, so the trace stays connected.
        if (hi <= previousMin) hi = previousMin + 0.00001f;
        // After a column spanning -0.2..0.1, one spanning 0.3..0.5 is stretched down to just under
        // 0.1.
        if (lo >= previousMax) lo = previousMax - 0.00001f;
        hi = std::clamp(hi, -1.0f, 1.0f);
        lo = std::clamp(lo, -1.0f, 1.0f);
        // The stretched limits are kept, so the next column joins what was really drawn.
        previousMin = lo;
        previousMax = hi;
        const int yLo = yOf(lo), yHi = yOf(hi);
        // A column within a single pixel would be a line without length, so it is drawn as a
        // point.
        if (yLo == yHi) {
            context->drawPoint(CPoint(x, yLo), lineColour);
        } else {
            context->moveTo(CPoint(x, yLo));
            context->lineTo(CPoint(x, yHi));
        }
    }
}
