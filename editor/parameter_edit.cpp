// Edit: a control and its value label bound to one parameter.
#include "editor/parameter_edit.h"

#include <string>

#include "platform/gui/view_container.h"
#include "plugin/synth.h"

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
    if (control && (control->IsStepUp() || control->IsStepDown()))
        engine->StepParameter(tag, control->IsStepUp());
    else
        engine->setParameterAutomated(tag, value);
}

void Edit::ForgetViews()
{
    control = nullptr;
    label = nullptr;
}

void Edit::valueChanged(qx::gui::CControl* changed)
{
    if (!changed)
        return;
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
