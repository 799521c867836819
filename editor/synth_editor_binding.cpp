// SynthEditor_c: the engine-to-control path (a parameter's value and text shown in its controls)
// and the settings that reach every control: text colour, knob mode, the end of drags.
#include "editor/synth_editor.h"
#include "plugin/synth.h"

void SynthEditor_c::UpdateParameterControls(int32_t tag, bool withSwitchGroups)
{
    if (!engine)
        return;
    if (withSwitchGroups)
        ApplySwitchGroups(tag);
}

void SynthEditor_c::SetTextColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    textColour = {red, green, blue, alpha};
}

void SynthEditor_c::ApplyKnobMode()
{
    const int32_t parameter = GetKnobModeParameter();
    if (!IsBuilt() || !engine || parameter < 0)
        return;
}

void SynthEditor_c::EndAllDrags()
{
    if (KeepForIdle(kDeferEndDrags))
        return;
}
