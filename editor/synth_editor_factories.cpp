// SynthEditor_c: the factories. Each creates one kind of control with the editor as its listener,
// registers it for its parameter and adds it to a container (which keeps it); sizes and pictures
// that cannot make a working control create nothing.
#include <algorithm>
#include <new>

#include "editor/knob_slider.h"
#include "editor/synth_editor.h"
#include "editor/value_displays.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/view_container.h"
#include "plugin/synth.h"

namespace {

// Text sizes of the kit's faces the factories choose from.
constexpr int kSmallText = 9;
constexpr int kTextSize = 11;
constexpr int kLargeText = 12;

qx::gui::CBitmap* BackgroundOf(qx::gui::CViewContainer* container)
{
    return container ? container->getBackground() : nullptr;
}

// Places a newly made control; a control that could not be placed is released. The control, or
// null.
template <class C>
C* Placed(SynthEditor_c& editor, C* control, int32_t tag, qx::gui::CViewContainer* container)
{
    if (!control)
        return nullptr;
    if (!editor.PlaceControl(control, tag, container)) {
        control->forget();
        return nullptr;
    }
    return control;
}

} // namespace

CControlJx* SynthEditor_c::AddSlider(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, int32_t travelX,
                                     int32_t travelY, int32_t travelWidth, int32_t travelHeight,
                                     qx::gui::CBitmap* pageBackground, qx::gui::CBitmap* handle,
                                     qx::gui::CViewContainer* container)
{
    if (!engine || !container)
        return nullptr;
    const int32_t handleWidth = handle ? handle->getWidth() : 0;
    const int32_t handleHeight = handle ? handle->getHeight() : 0;
    // The travel area widened by the handle, so the handle's middle reaches both ends.
    const bool horizontal = width > height;
    const int32_t r = horizontal ? (handleWidth - 2) / 2 : (handleWidth - travelWidth) / 2;
    const int32_t o = horizontal ? (handleHeight - travelHeight) / 2 : (handleHeight - 2) / 2;
    const qx::gui::CRect size(travelX - r, travelY - o, travelX + r + travelWidth, travelY + o + travelHeight);
    auto* slider = new (std::nothrow) CSliderJx(qx::gui::CRect(x, y, x + width, y + height), size, this,
                                               ClampTag(tag), handle, pageBackground);
    return Placed(*this, slider, tag, container);
}

CControlJx* SynthEditor_c::AddVarDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                         int32_t width, int32_t height, qx::gui::CColor fontColour)
{
    if (width <= 0 || height <= 0 || !engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    ParameterFormat_s format;
    format.minimum = engine->GetParameterMin(tag);
    format.maximum = engine->GetParameterMax(tag);
    format.decimals = engine->GetParameterEntryWidth(tag);
    format.type = engine->GetParameterType(tag);
    auto* display = Placed(*this,
                           new (std::nothrow) CVarDisplay(qx::gui::CRect(x, y, x + width, y + height), this, tag,
                                                          format, BackgroundOf(container)),
                           tag, container);
    if (!display)
        return nullptr;
    const int size = height == 10 ? kSmallText : (height >= 11 && height <= 13) ? kTextSize : kLargeText;
    display->SetFont(qx::gui::CFontDesc{size, qx::gui::kNormalFace});
    display->SetColor(fontColour);
    display->SetTextAlignment(CControlJx::kAlignCentre);
    controls[static_cast<size_t>(tag)].type = kControlVarDisplay;
    return display;
}

CControlJx* SynthEditor_c::AddModDepthDisplay(qx::gui::CViewContainer* container, int32_t tag, int32_t x, int32_t y,
                                              int32_t width, int32_t height)
{
    if (!engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    auto* display = Placed(*this,
                           new (std::nothrow) CModDepthDisp(qx::gui::CRect(x, y + 1, x + width, y + 1 + height), this,
                                                            tag, BackgroundOf(container)),
                           tag, container);
    if (!display)
        return nullptr;
    display->SetFont(qx::gui::CFontDesc{kTextSize, qx::gui::kNormalFace});
    display->SetColor(textColour);
    display->SetTextAlignment(CControlJx::kAlignCentre);
    controls[static_cast<size_t>(tag)].type = kControlModDepthDisplay;
    return display;
}

CControlJx* SynthEditor_c::AddPlusMinusDisplay(qx::gui::CViewContainer* container, int32_t tag,
                                               const qx::gui::CRect& size, qx::gui::CRect textArea,
                                               const qx::gui::CRect& minusArea, const qx::gui::CRect& plusArea,
                                               qx::gui::CColor fontColour, qx::gui::CBitmap* plusBitmap,
                                               qx::gui::CBitmap* minusBitmap)
{
    if (!engine || !container)
        return nullptr;
    tag = ClampTag(tag);
    textArea.top += 1;
    auto* display = Placed(*this,
                           new (std::nothrow) CPlusMinusDisplay(size, this, tag, textArea, plusArea, minusArea,
                                                                BackgroundOf(container),
                                                                qx::gui::CFontDesc{kTextSize, qx::gui::kNormalFace},
                                                                fontColour, plusBitmap, minusBitmap),
                           tag, container);
    if (!display)
        return nullptr;
    controls[static_cast<size_t>(tag)].type = kControlPlusMinusDisplay;
    return display;
}
