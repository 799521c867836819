// ParameterControls_s, what the editor keeps per parameter (its controls and how they are driven),
// and Edit, the per-parameter listener that binds one control and its value label to a parameter:
// the control's changes go to the engine, the engine's value and text come back to both.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "editor/control_base.h"
#include "platform/gui/colour.h"

class Synth;
namespace qx::gui {
class CBitmap;
class CViewContainer;
}

struct ParameterControls_s {
    CControlJx* primary = nullptr;             // the editor's own control of the tag (not owned)
    qx::gui::CControl* secondary = nullptr;    // a menu or text field of the kit (not owned)
    int32_t type = kControlPlain;              // ControlType_e: how the tag's controls are driven
};

class Edit : public CControlListenerJx {
public:
    // The text shown while the engine gives none.
    static constexpr const char* kNoText = "- - -";

    // Binds the control to the tag and adds it to the container (which takes the caller's
    // reference); nothing without a control or an engine.
    void Bind(CControlJx* control, int32_t tag, Synth* engine, qx::gui::CViewContainer* container);
    void AttachControl(qx::gui::CViewContainer* container, CControlJx* control);
    // A label of width x height centred on (centreX, centreY) that shows the parameter's display
    // text and takes no mouse; drawn on its own bitmap, or on the container's background when none
    // is given (nothing without either). The container holds it.
    CControlJx* CreateValueLabel(qx::gui::CViewContainer* container, int32_t centreX, int32_t centreY, int32_t width,
                                 int32_t height, qx::gui::CColor fontColour, qx::gui::CBitmap* bitmap,
                                 int32_t alignment);
    // The engine's value (normalised) and display text to the label and the control.
    void UpdateDisplay(float value);
    // The control's value to the engine: one step when the control asks for one, else the value.
    void ApplyValue(float value);
    // The views are gone (the tag stays).
    void ForgetViews();

    int32_t GetTag() const { return tag; }
    CControlJx* GetControl() const { return control; }
    CControlJx* GetLabel() const { return label; }

    void valueChanged(qx::gui::CControl* control) override;
    void ControlTouched(qx::gui::CControl* control, bool rightButton) override;

private:
    int32_t tag = -1;
    CControlJx* control = nullptr;
    CControlJx* label = nullptr;
    Synth* engine = nullptr;
};
