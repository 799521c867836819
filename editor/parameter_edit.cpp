// Edit: a control and its value label bound to one parameter.
#include "editor/parameter_edit.h"

#include <string>

#include "editor/label_wave_display.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/view_container.h"
#include "plugin/synth.h"

// A null control or engine leaves the earlier binding as it was. The tag and engine are stored
// first because AttachControl reads both to fetch the default and current values.
void Edit::Bind(CControlJx* newControl, int32_t newTag, Synth* newEngine, qx::gui::CViewContainer* container)
{
    if (!newControl || !newEngine)
        return;
    tag = newTag;
    engine = newEngine;
    AttachControl(container, newControl);
}

void Edit::AttachControl(qx::gui::CViewContainer* container, CControlJx* newControl)
{
    if (!container || !newControl || !engine)
        return;
    if (!container->addView(newControl))
        return;
    newControl->forget();  // the container holds it now
    control = newControl;
    control->setDefaultValue(engine->GetParameterDefaultNormalized(tag));
    UpdateDisplay(engine->GetParameterNormalized(tag));
}

// Needs an engine, so Bind comes first. Halves are whole numbers: a width of 35 gives a label 34
// wide.
CControlJx* Edit::CreateValueLabel(qx::gui::CViewContainer* container, int32_t centreX, int32_t centreY,
                                  int32_t width, int32_t height, qx::gui::CColor fontColour, qx::gui::CBitmap* bitmap,
                                  int32_t alignment)
{
    if (!engine || !container)
        return nullptr;
    // Noted before the fallback below, after which a passed bitmap and the container's background
    // look the same.
    const bool ownImage = bitmap != nullptr;
    if (!bitmap)
        bitmap = container->getBackground();
    if (!bitmap)
        return nullptr;
    const qx::gui::CColor colours[CLabelJx::kColourCount] = {fontColour, fontColour, fontColour, fontColour};
    const qx::gui::CRect size(centreX - width / 2, centreY - height / 2, centreX + width / 2, centreY + height / 2);
    auto* made = new CLabelJx(size, this, 0, -1, bitmap, qx::gui::CFontDesc{11, qx::gui::kNormalFace}, colours,
                              CLabelJx::kColourCount, alignment);
    made->SetOwnImage(ownImage);
    // The skin's well lies a pixel around the label.
    made->SetWell(qx::gui::CRect(size.left - 1, size.top - 1, size.right + 1, size.bottom + 1));
    if (!container->addView(made)) {
        made->forget();
        return nullptr;
    }
    // The container's reference keeps the label alive from here on; the member is a plain pointer
    // that owns nothing.
    made->forget();
    label = made;
    // Must follow the assignment to the member, through which the text reaches the new label.
    UpdateDisplay(engine->GetParameterNormalized(tag));
    return label;
}

// Fills whichever of the two views exists. A negative tag shows the placeholder text and forces
// the value to 0.
void Edit::UpdateDisplay(float value)
{
    std::string text = kNoText;
    if (tag < 0)
        value = 0.0f;
    if (engine && tag >= 0) {
        Synth::HostCallScope scope(*engine);
        engine->GetParameterDisplayText(tag, text);
    }
    if (label) {
        label->SetText(0, text);
        label->setDirty();
    }
    if (control) {
        control->setValue(value);
        control->SetText(tag, text);
        control->setDirty();
    }
}

void Edit::ApplyValue(float value)
{
    if (!engine || tag < 0)
        return;
    Synth::HostCallScope scope(*engine);
    // A step gesture moves the parameter relative to its present setting and ignores the value
    // passed in; up wins if both are reported.
    if (control && (control->IsStepUp() || control->IsStepDown()))
        engine->StepParameter(tag, control->IsStepUp());
    else
        engine->setParameterAutomated(tag, value);
}

// Only clears the pointers, since the references were already given up. Tag and engine stay, so
// the binding itself survives.
void Edit::ForgetViews()
{
    control = nullptr;
    label = nullptr;
}

void Edit::valueChanged(qx::gui::CControl* changed)
{
    if (!changed)
        return;
    // The engine takes the value before the views are marked for redrawing.
    ApplyValue(changed->getValue());
    if (label)
        label->setDirty();
    if (control)
        control->setDirty();
}

void Edit::ControlTouched(qx::gui::CControl*, bool)
{
    if (engine && tag >= 0)
        engine->OnControlClicked(tag);
}
