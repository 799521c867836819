// SynthEditor_c: how controls are bound to parameters. Registration in the per-parameter tables,
// the control-to-engine path (what a control reports becomes an automated write, a step, a text or
// a command), the engine-to-control path (a parameter's value and text shown in its controls),
// and the settings that reach every control: text colour, knob mode, fonts, the end of drags.
#include <algorithm>
#include <string>

#include "editor/parameter_menus.h"
#include "editor/synth_editor.h"
#include "editor/value_displays.h"
#include "framework/command_queue.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/text_edit.h"
#include "plugin/synth.h"

namespace {

// A file list's entry index is sent as index x the single-precision 1/207.
constexpr float kFileIndexStep = 0.0048309178f;
// Characters a text field shows of a parameter's text.
constexpr size_t kTextFieldChars = 318;

// Both types put a menu in the secondary slot, so UpdateParameterControls fills them there and not
// through the primary control.
bool IsMenuType(int32_t type)
{
    return type == kControlGroupedMenu || type == kControlFileListMenu;
}

// These types take their font and alignment through the entry's secondary control;
// SetParameterFont and SetParameterAlignment rely on this to pick the pointer to use.
bool IsSecondaryTextType(int32_t type)
{
    return IsMenuType(type) || type == kControlTextEdit;
}

// The test is a range, so it depends on the order of the enumerators: a type inserted between
// these two counts as a display too.
bool IsDisplayType(int32_t type)
{
    return type >= kControlVarDisplay && type <= kControlModDepthDisplay;
}

} // namespace

// Turns any tag into a usable table index. With 100 parameters, 250 becomes 99 and -5 becomes 0.
// With no parameters there is no valid index and the result is -1, which callers must test before
// indexing.
int32_t SynthEditor_c::ClampTag(int32_t tag) const
{
    return parameterCount > 0 ? std::clamp(tag, 0, parameterCount - 1) : -1;
}

// Unlike ClampTag, this rejects a tag out of range with null, so a setting for an unknown
// parameter is dropped and does not land on a neighbour. The pointer leads into the table itself.
const ParameterControls_s* SynthEditor_c::GetParameterControls(int32_t tag) const
{
    return tag >= 0 && tag < parameterCount ? &controls[static_cast<size_t>(tag)] : nullptr;
}

// A valid tag yields its listener even when no control has been bound to it; null only means the
// tag is out of range.
Edit* SynthEditor_c::GetParameterListener(int32_t tag)
{
    return tag >= 0 && tag < parameterCount ? &listeners[static_cast<size_t>(tag)] : nullptr;
}

// ---- Registration ------------------------------------------------------------------------------------

bool SynthEditor_c::PlaceControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container)
{
    tag = ClampTag(tag);
    // addView stands last in the chain, so a failed check leaves the container untouched. On false
    // the reference has not been released here and stays with the caller.
    if (!engine || !control || !container || tag < 0 || !container->addView(control))
        return false;
    control->forget();  // the container holds it now
    // The entry must be written before the refresh below, which finds the control through this
    // table. An earlier primary is overwritten, while the secondary and the type stay as they
    // were.
    controls[static_cast<size_t>(tag)].primary = control;
    control->setDefaultValue(engine->GetParameterDefaultNormalized(tag));
    UpdateParameterControls(tag, false);
    return true;
}

// Registers a control in the secondary slot and clears the primary one. The type is not set here,
// yet the refresh at the end chooses how to fill the control by it, so the type must already be in
// the table for the value to appear at once.
bool SynthEditor_c::PlaceSecondaryControl(qx::gui::CControl* control, int32_t tag, qx::gui::CViewContainer* container)
{
    tag = ClampTag(tag);
    if (!engine || !control || !container || tag < 0 || !container->addView(control))
        return false;
    control->forget();
    ParameterControls_s& entry = controls[static_cast<size_t>(tag)];
    entry.primary = nullptr;
    entry.secondary = control;
    control->setDefaultValue(engine->GetParameterDefaultNormalized(tag));
    UpdateParameterControls(tag, false);
    return true;
}

// One control serves several parameters: it joins the container once and gives up one reference,
// but its pointer is stored in the entry of each tag. Code that walks the table therefore meets
// the same control more than once.
bool SynthEditor_c::PlaceMultiTagControl(CControlJx* control, std::span<const int32_t> tags,
                                         qx::gui::CViewContainer* container)
{
    if (!engine || !control || !container || tags.empty() || parameterCount <= 0 || !container->addView(control))
        return false;
    control->forget();
    for (size_t i = 0; i < tags.size(); ++i) {
        const int32_t tag = ClampTag(tags[i]);
        controls[static_cast<size_t>(tag)].primary = control;
        // The slot must know its tag first, because the default value and the refresh that follow
        // address the control by tag.
        control->SetSlotTag(static_cast<int32_t>(i), tag);
        control->SetDefaultValueByTag(tag, engine->GetParameterDefaultNormalized(tag));
        UpdateParameterControls(tag, false);
    }
    return true;
}

bool SynthEditor_c::PlaceTagRangeControl(CControlJx* control, int32_t firstTag, int32_t count,
                                         qx::gui::CViewContainer* container)
{
    // Expands the range to a list: firstTag 40 and count 3 give 40, 41, 42. A count of zero or
    // less leaves the list empty, which PlaceMultiTagControl refuses.
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < count; ++i)
        tags.push_back(firstTag + i);
    return PlaceMultiTagControl(control, tags, container);
}

bool SynthEditor_c::AddControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container)
{
    tag = ClampTag(tag);
    if (!PlaceControl(control, tag, container))
        return false;
    // The type is set only once placing has succeeded. It sends valueChanged down its default
    // branch, to HandleControlValue.
    controls[static_cast<size_t>(tag)].type = kControlKnob;
    return true;
}

// Here the parameter's Edit listener holds the control, and the table entry receives only the
// type, not the pointer. Loops over all controls must therefore look in the listeners as well as
// in the entries.
bool SynthEditor_c::BindControl(CControlJx* control, int32_t tag, qx::gui::CViewContainer* container)
{
    tag = ClampTag(tag);
    if (!engine || !control || !container || tag < 0)
        return false;
    Edit& listener = listeners[static_cast<size_t>(tag)];
    // The control is handed the address of an element of the listeners table, so that element must
    // stay in place while the control can still call it.
    control->setListener(&listener);
    listener.Bind(control, tag, engine, container);
    // Success is read back from the listener: if it did not take this control, the entry's type is
    // left alone.
    if (listener.GetControl() != control)
        return false;
    controls[static_cast<size_t>(tag)].type = kControlListenerBound;
    return true;
}

// ---- Control to engine -----------------------------------------------------------------------------

void SynthEditor_c::valueChanged(qx::gui::CControl* control)
{
    if (!engine || !control || parameterCount <= 0)
        return;
    Synth::HostCallScope scope(*engine);
    const int32_t tag = ClampTag(control->getTag());
    // The registered type picks the route, not the class of the control; the casts below then
    // ignore a control that does not match its type.
    switch (controls[static_cast<size_t>(tag)].type) {
    case kControlGroupedMenu:
        AutomateChoice(tag, control->getValue());
        return;
    case kControlFileListMenu: {
        auto* menu = dynamic_cast<qx::gui::COptionMenu*>(control);
        // A list of one entry (the placeholder of an empty folder, or a single file) sends nothing.
        if (!menu || menu->getNbEntries() == 1 || menu->getCurrent() < 0)
            return;
        // Indices 0 to 207 span 0 to 1; entry 3, for example, is sent as about 0.0145.
        AutomateChoice(tag, static_cast<float>(menu->getCurrent()) * kFileIndexStep);
        return;
    }
    case kControlTextEdit:
        if (auto* field = dynamic_cast<qx::gui::CTextEdit*>(control))
            engine->SetParameterText(tag, field->getText());
        return;
    case kControlEditorTextEdit:
        if (auto* field = dynamic_cast<qx::gui::CTextEdit*>(control))
            TextEntered(tag, field->getText().c_str());
        return;
    default:
        if (auto* own = dynamic_cast<CControlJx*>(control))
            HandleControlValue(own);
        return;
    }
}

void SynthEditor_c::AutomateChoice(int32_t tag, float value)
{
    // A choice is a whole edit, as a drag is: hosts record touch automation only inside the bracket.
    BeginParameterEdit(tag);
    engine->setParameterAutomated(tag, value);
    EndParameterEdit(tag);
}

void SynthEditor_c::HandleControlValue(CControlJx* control)
{
    // A page flip control switches frames and writes no parameter. Either way the control is
    // marked for redrawing afterwards.
    if (control->GetControlType() == kControlPageFlip)
        FlipMainAndBackFrames();
    else
        ApplyControlValue(control);
    control->setDirty();
}

// Stepping is tested first, then text, and only then plain values, so a control in step mode never
// sends its value from here.
void SynthEditor_c::ApplyControlValue(CControlJx* control)
{
    if (!engine || !control || parameterCount <= 0)
        return;
    // Coming from valueChanged, a scope on the same engine is already open, so these scopes must
    // be able to nest.
    Synth::HostCallScope scope(*engine);
    const int32_t tag = ClampTag(control->getTag());
    if (control->IsStepUp() || control->IsStepDown()) {
        engine->StepParameter(tag, control->IsStepUp());
        return;
    }
    if (control->IsTextMode()) {
        engine->SetParameterText(tag, control->GetText());
        return;
    }
    int32_t slotTag = -1;
    float value = 0.0f;
    // Drains the control until it reports no further change, since a control with several slots
    // may have moved more than one. A slot tag out of range is skipped, not clamped, because
    // clamping would write to another parameter. A value of 1.2 is sent as 1.0.
    while (control->GetNextChangedValue(slotTag, value))
        if (slotTag >= 0 && slotTag < parameterCount)
            engine->setParameterAutomated(slotTag, std::clamp(value, 0.0f, 1.0f));
}

void SynthEditor_c::ControlTouched(qx::gui::CControl* control, bool)
{
    if (engine && control && parameterCount > 0)
        engine->OnControlClicked(ClampTag(control->getTag()));
}

bool SynthEditor_c::PostControlCommand(qx::gui::CControl*, char code, int32_t a, int32_t b)
{
    // The command is queued, and both arguments are narrowed to 16 bits. They must lie between
    // -32768 and 32767: 70000 would arrive as 4464.
    return engine && engine->PostIdleCommand(code, static_cast<int16_t>(a), static_cast<int16_t>(b), nullptr,
                                             nullptr, kPushAppend);
}

// Runs the command at once and returns the engine's answer, with full 32-bit arguments and a note,
// where PostControlCommand only queues.
bool SynthEditor_c::SendControlCommand(qx::gui::CControl*, char code, int32_t a, int32_t b, Note_c* note)
{
    if (!engine)
        return false;
    Synth::HostCallScope scope(*engine);
    return engine->HandleCommand(code, a, b, note);
}

// ---- Engine to control -----------------------------------------------------------------------------

void SynthEditor_c::UpdateParameterControls(int32_t tag, bool withSwitchGroups)
{
    if (!engine)
        return;
    // This runs before the range check, so the switch groups are applied even for a tag that has
    // no entry. The placing methods pass false and skip it.
    if (withSwitchGroups)
        ApplySwitchGroups(tag);
    if (tag < 0 || tag >= parameterCount)
        return;
    Edit& listener = listeners[static_cast<size_t>(tag)];
    // A bound listener takes over the display completely, and the table entry is not consulted.
    if (listener.GetTag() >= 0) {
        listener.UpdateDisplay(engine->GetParameterNormalized(listener.GetTag()));
        return;
    }
    const ParameterControls_s& entry = controls[static_cast<size_t>(tag)];
    // Leaving here spares parameters without a control the work of formatting their text.
    if (!entry.primary && !entry.secondary)
        return;
    std::string text;
    {
        // The inner block closes the scope as soon as the text is fetched, before any control is
        // touched.
        Synth::HostCallScope scope(*engine);
        engine->GetParameterDisplayText(tag, text);
    }
    const float x = std::clamp(engine->GetParameterNormalized(tag), 0.0f, 1.0f);
    if (entry.secondary) {
        switch (entry.type) {
        case kControlGroupedMenu:
            if (auto* menu = dynamic_cast<CMenuSimple*>(entry.secondary))
                menu->SetNormalizedValue(x);
            break;
        case kControlFileListMenu:
            if (auto* menu = dynamic_cast<CMenuFileList*>(entry.secondary))
                menu->Fill(engine->GetParameterIntValue(tag));
            break;
        case kControlTextEdit:
        case kControlEditorTextEdit:
            if (auto* field = dynamic_cast<qx::gui::CTextEdit*>(entry.secondary)) {
                // A text of 400 characters is cut to its first 318; a shorter one passes whole.
                field->setText(text.substr(0, kTextFieldChars).c_str());
                field->setValue(x);
            }
            break;
        default:
            break;
        }
    }
    // Not an else branch: an entry may hold both controls, and then both are refreshed. The tag
    // goes along because a control with several slots must know which one is meant.
    if (entry.primary) {
        entry.primary->SetText(tag, text);
        entry.primary->SetValueByTag(tag, x);
    }
}

// ---- Settings for every control --------------------------------------------------------------------

void SynthEditor_c::SetTextColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    // The colour is stored even when the editor is not built yet; only the recolouring of existing
    // controls is skipped.
    textColour = {red, green, blue, alpha};
    if (!IsBuilt())
        return;
    for (int32_t tag = 0; tag < parameterCount; ++tag) {
        const ParameterControls_s& entry = controls[static_cast<size_t>(tag)];
        // A primary control wins: its entry is finished here, and the type matters only for
        // entries without one.
        if (entry.primary) {
            entry.primary->SetColor(textColour);
            continue;
        }
        const Edit& listener = listeners[static_cast<size_t>(tag)];
        switch (entry.type) {
        case kControlListenerBound:
            if (listener.GetLabel())
                listener.GetLabel()->SetColor(textColour);
            break;
        case kControlGroupedMenu:
        case kControlFileListMenu:
            if (auto* menu = dynamic_cast<qx::gui::CParamDisplay*>(entry.secondary))
                menu->setFontColor(textColour);
            break;
        case kControlModDepthDisplay:
            if (listener.GetControl())
                listener.GetControl()->SetColor(textColour);
            break;
        default:
            break;
        }
    }
}

void SynthEditor_c::ApplyKnobMode()
{
    const int32_t parameter = GetKnobModeParameter();
    if (!IsBuilt() || !engine || parameter < 0)
        return;
    // Exactly half way is linear.
    const bool circular = engine->GetParameterNormalized(parameter) < 0.5f;
    // Bound controls are found in the listeners and placed ones in the entries, so both are
    // visited. A control with several tags gets the same mode once for each.
    for (int32_t tag = 0; tag < parameterCount; ++tag) {
        if (CControlJx* bound = listeners[static_cast<size_t>(tag)].GetControl())
            bound->SetCircularMode(circular);
        if (CControlJx* primary = controls[static_cast<size_t>(tag)].primary)
            primary->SetCircularMode(circular);
    }
}

void SynthEditor_c::EndAllDrags()
{
    // Asked before the IsBuilt test, so the request goes to KeepForIdle whatever state the editor
    // is in. When it returns true, no drag is cancelled in this call.
    if (KeepForIdle(kDeferEndDrags))
        return;
    if (!IsBuilt())
        return;
    for (int32_t tag = 0; tag < parameterCount; ++tag) {
        if (CControlJx* bound = listeners[static_cast<size_t>(tag)].GetControl())
            bound->CancelDrag();
        if (CControlJx* primary = controls[static_cast<size_t>(tag)].primary)
            primary->CancelDrag();
    }
}

void SynthEditor_c::EnableParameterControls(int32_t tag, bool enabled)
{
    const ParameterControls_s* entry = GetParameterControls(tag);
    if (!entry)
        return;
    if (entry->primary)
        entry->primary->setMouseEnabled(enabled);
    if (entry->secondary)
        entry->secondary->setMouseEnabled(enabled);
}

void SynthEditor_c::SetDepthDisplayMode(int32_t tag, int32_t mode)
{
    const ParameterControls_s* entry = GetParameterControls(tag);
    // The mode applies only where the primary control is a CModDepthDisp; an unknown tag or
    // another class of control is silently passed over.
    if (auto* depth = entry ? dynamic_cast<CModDepthDisp*>(entry->primary) : nullptr) {
        depth->SetDisplayMode(mode);
        depth->setDirty();
    }
}

void SynthEditor_c::SetParameterFont(int32_t tag, const qx::gui::CFontDesc& font)
{
    const ParameterControls_s* entry = GetParameterControls(tag);
    if (!entry)
        return;
    // The type decides which pointer is the text-bearing one: menus and text fields use the
    // secondary, displays the primary. Other types, such as knobs, keep their font.
    if (IsSecondaryTextType(entry->type)) {
        if (auto* display = dynamic_cast<qx::gui::CParamDisplay*>(entry->secondary))
            display->setFont(font);
    } else if (IsDisplayType(entry->type) && entry->primary) {
        entry->primary->SetFont(font);
    }
}

void SynthEditor_c::SetFontAll(const qx::gui::CFontDesc& font)
{
    for (int32_t tag = 0; tag < parameterCount; ++tag)
        SetParameterFont(tag, font);
}

void SynthEditor_c::SetParameterAlignment(int32_t tag, int32_t alignment)
{
    const ParameterControls_s* entry = GetParameterControls(tag);
    if (!entry)
        return;
    if (IsSecondaryTextType(entry->type)) {
        // The value is clamped before the cast so that it names one of the toolkit's three
        // alignments: 5 becomes 2 and -1 becomes 0. The display branch below passes it on
        // unchanged.
        if (auto* display = dynamic_cast<qx::gui::CParamDisplay*>(entry->secondary))
            display->setHoriAlign(static_cast<qx::gui::CHoriTxtAlign>(std::clamp(alignment, 0, 2)));
    } else if (IsDisplayType(entry->type) && entry->primary) {
        entry->primary->SetTextAlignment(alignment);
    }
}
