// Synth: MIDI controllers driving host parameters through the controller assignments: the NRPN
// program and bank steps, learning, absolute and relative control, and the controller feedback
// sent back to the host.
#include <algorithm>
#include <cmath>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// NRPN numbers that step through programs and banks of the edit layer (value 64 or more).
constexpr int32_t kNrpnProgramDown = 1024;
constexpr int32_t kNrpnProgramUp = 1025;
constexpr int32_t kNrpnBankDown = 1026;
constexpr int32_t kNrpnBankUp = 1027;
// Bounds how fine one relative tick can be: a parameter with 10000 values moves by about 1/512 of
// its range, not by 1/10000.
constexpr int32_t kMaxRelativeSteps = 512;

} // namespace

// The channel's NRPN decoder sees each message first. If it declines, the message is an ordinary
// controller and uses its original number and value, not the two variables handed to the decoder.
// If it accepts, just the four step numbers act and others are dropped.
void Synth::OnMidiController(const uint8_t message[3])
{
    if (message == nullptr)
        return;
    // The masks keep the channel in 0..15, which is also the index into nrpnStates, and the data
    // bytes in 0..127. Status 0xB3 gives channel 3.
    const int32_t channel = message[0] & 0x0F;
    const int32_t controller = message[1] & 0x7F;
    const int32_t value = message[2] & 0x7F;
    int32_t number = controller;
    int32_t nrpnValue = value;
    // Only selects and data entries need the clock.
    const bool timed = controller == 6 || controller == 38 || controller == 98 || controller == 99;
    // Controllers 98 and 99 select an NRPN, 6 and 38 carry its data; for other controllers the
    // decoder is given time 0.
    const uint32_t now = timed ? controllerAssignments.Now() : 0;
    if (!nrpnStates[static_cast<size_t>(channel)].Decode(channel, number, nrpnValue, now)) {
        // Learning runs before the controller is applied, so an assignment it makes can already
        // take effect with this same message.
        if (controllerAssignments.IsLearning())
            controllerAssignments.LearnController(channel, controller, value);
        ApplyController(channel, controller, value);
        return;
    }
    // A button that sends 127 when pressed and 0 when released therefore makes one step, not two.
    if (nrpnValue < 64)
        return;
    const auto layer = static_cast<int16_t>(GetEditInstrument());
    const bool multi = multiProgramList != nullptr;
    switch (number) {
    case kNrpnProgramDown:
    case kNrpnProgramUp: {
        // The command carries the target number, not a direction: with program 5 current, Up posts
        // 6 and Down posts 4.
        const int32_t program = GetCurrentProgramNumber(multi) + (number == kNrpnProgramUp ? 1 : -1);
        PostIdleCommand(kCmdMidiProgramChange, layer, static_cast<int16_t>(program), nullptr, nullptr, kPushReplace);
        break;
    }
    case kNrpnBankDown:
    case kNrpnBankUp: {
        const int32_t bank = GetCurrentBankNumber() + (number == kNrpnBankUp ? 1 : -1);
        PostIdleCommand(kCmdMidiBankSelect, layer, static_cast<int16_t>(bank), nullptr, nullptr, kPushReplace);
        break;
    }
    default:
        break;
    }
}

bool Synth::ResolveHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer)
{
    return LookUpHostParameter(entry, module, parameter, layer);
}

// Resolves the entry first, then reads through the overload below. An entry without a module reads
// as 0.
float Synth::ReadAssignedValue(int32_t instrument, int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!ResolveHostParameter(entry, &module, &parameter, &layer) || !module)
        return 0.0f;
    return ReadAssignedValue(instrument, entry, module, parameter, layer);
}

float Synth::ReadAssignedValue(int32_t instrument, int32_t entry, Part_c* module, int32_t parameter, int32_t layer)
{
    // An entry that follows the edit layer is read in the layer the assignment drives.
    const EPAS_c* e = GetHostMapEntry(entry);
    // With an entry layer of -1 and an assignment to layer 2, the value comes from layer 2
    // whatever layer is being edited. Global modules keep the layer that was resolved.
    if (e && e->layer < 0 && GetModuleKindOf(module) != kModuleGlobal)
        layer = instrument;
    return module->GetNormalized(layer, parameter);
}

// Handles one message for all assignments it matches. Absolute controllers map their position to a
// value; relative ones move the current value by a computed step.
void Synth::ApplyController(int32_t channel, int32_t controller, int32_t value)
{
    // The matches are taken in one pass, so the table is held once per controller.
    EcsMatch_s* matches = controllerMatches.data();
    // One kind covers the whole message. In the loop, anything but absolute counts as relative,
    // and anything but an increment steps downwards.
    EcsKind_e kind = kEcsNone;
    const int32_t count = controllerAssignments.CollectAssignments(channel, controller, value, &kind, matches,
                                                                   static_cast<int32_t>(controllerMatches.size()));
    for (int32_t i = 0; i < count; ++i) {
        const EcsAssignment_s& a = matches[i].assignment;
        // The sign is not part of the entry number: -7 and 7 both name entry 7. The signed value
        // stays in the assignment passed to ScaleToRange.
        const int32_t entry = std::abs(a.parameter);
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t layer = -1;
        if (!ResolveHostParameter(entry, &module, &parameter, &layer) || !module)
            return;
        // A layer being loaded takes no write from the render, as it takes no event: the load writes
        // its sets meanwhile.
        if (a.instrument >= 0 && a.instrument < instrumentCount && GetModuleKindOf(module) == kModuleInstrument &&
            GetInstrument(a.instrument)->IsHeldForLoad())
            continue;
        float v;
        if (kind == kEcsAbsolute) {
            v = ECS2_c::ScaleToRange(a, ECS2_c::ControllerToValue(a, value));
        } else {
            const Parameter_c* object = module->GetParameter(layer, parameter);
            if (!object)
                return;
            // The lower bound of 1 keeps the divisions by steps defined when minimum and maximum
            // are equal.
            const double steps = std::clamp(object->GetMaximum() - object->GetMinimum(), 1, kMaxRelativeSteps);
            const double acc = matches[i].acceleration;
            // Acceleration blends from one parameter unit to 5% of the range. With 100 steps, 0
            // gives 0.0100001, 0.5 gives about 0.03 and 1 gives 0.05.
            double step = (1.0 - acc) * (1.0 / steps) * 1.00001 + acc * 0.05;
            step = std::clamp(step, 1.00001 / steps, 1.0);
            const int32_t direction = kind == kEcsIncrement ? 1 : -1;
            const double current = ReadAssignedValue(a.instrument, entry, module, parameter, layer);
            // The parameter's own step wins when it is larger than the computed one.
            step = std::max(step, static_cast<double>(std::fabs(module->GetNormalizedStep(parameter, direction))));
            // Stepping stops at the ends: 0.98 plus 0.05 gives 1.0, with no wrap.
            const double next = std::clamp(current + direction * step, 0.0, 1.0);
            v = ECS2_c::ScaleToRange(a, static_cast<float>(next));
        }
        SetParameterWithFollowers(entry, module, a.instrument, parameter, v);
    }
}

// The value is read once and sent to each controller assigned to this parameter. Here n counts the
// matches, while place is the table position that ValueToController needs.
void Synth::SendControllerFeedback(int32_t instrument, int32_t parameter)
{
    if (!IsOpen())
        return;
    const float x = ReadAssignedValue(instrument, parameter);
    int32_t channel = 0;
    int32_t controller = 0;
    int32_t place = 0;
    for (int32_t n = 0; n < ECS2_c::kAssignmentCount; ++n) {
        if (!controllerAssignments.FindAssignmentForParameter(instrument, parameter, n, &channel, &controller, &place))
            break;
        SendMidiToHost(channel, controller, controllerAssignments.ValueToController(place, x));
    }
}

// Walks the table by position instead of by parameter, so a parameter with two controllers is read
// and sent twice. The walk ends at the first position GetAssignment refuses.
void Synth::SendAllControllerFeedback()
{
    if (!IsOpen())
        return;
    int32_t channel = 0;
    int32_t controller = 0;
    int32_t instrument = 0;
    int32_t parameter = 0;
    for (int32_t k = 0;
         k < ECS2_c::kAssignmentCount &&
         controllerAssignments.GetAssignment(k, &channel, &controller, &instrument, &parameter);
         ++k)
        SendMidiToHost(channel, controller,
                       controllerAssignments.ValueToController(k, ReadAssignedValue(instrument, parameter)));
}

void Synth::SendMidiToHost(int32_t channel, int32_t controller, int32_t value)
{
    if (!IsOpen())
        return;
    // The event and the list pointing to it live on the stack, so both are gone once this method
    // returns.
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
    event.deltaFrames = 0;
    event.flags = 0;
    event.noteLength = 0;
    event.noteOffset = 0;
    // 0xB0 is the control change status; channel 2 gives 0xB2. The mask keeps the channel from
    // altering the message kind.
    event.midiData[0] = static_cast<char>(0xB0 + (channel & 0x0F));
    event.midiData[1] = static_cast<char>(controller);
    event.midiData[2] = static_cast<char>(value);
    event.midiData[3] = 0;
    event.detune = 0;
    event.noteOffVelocity = 0;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    sendVstEventsToHost(&events);
}

void Synth::OnControlClicked(int32_t entry)
{
    const EPAS_c* mapEntry = GetHostMapEntry(entry);
    if (!mapEntry)
        return;
    // Learn and Clear both arm learning; in any other mode a click names no target.
    if (!controllerAssignments.IsLearning() && !controllerAssignments.IsClearMode())
        return;
    if (parameterMap.IsLearnExcluded(entry))
        return;
    const int32_t fixed = mapEntry->layer;
    // A fixed layer wins over the edit layer. With three layers, an edit layer of 5 becomes 2;
    // with no layers the result is 0.
    const int32_t layer = fixed >= 0 ? fixed : std::clamp(GetEditInstrument(), 0, std::max(instrumentCount - 1, 0));
    controllerAssignments.NoteTouchedParameter(layer, entry);
}
