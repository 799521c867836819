// Instrument_c: what the MIDI layer makes of each message it replays — the parser, the
// controllers (sustain, pitch-bend range, pressure, wheels, smoothing) and the sustain pedal.
#include "plugin/midi_layer.h"

#include <algorithm>
#include <cmath>

#include "framework/command_codes.h"
#include "framework/voice_base.h"
#include "plugin/global_settings.h"
#include "plugin/synth.h"

namespace {

constexpr int32_t kPitchBendDownLink = -1;

// Smoothing towards 0 only shrinks a value by a fraction per step, so it would trail on through
// ever smaller numbers; below this level SmoothControllers makes it exactly 0.
constexpr float kFlushLevel = 0.00001f;

} // namespace

// --- MIDI parser ----------------------------------------------------------------------------------

void Instrument_c::ParseMidiMessage(const uint8_t* message, bool zoneCheck)
{
    // The low seven bits of each data byte are kept further down, so key, velocity and controller
    // numbers stay in 0..127 whatever arrives.
    if (engine == nullptr || !IsEnabledForEvents() || message == nullptr)
        return;
    const int32_t status = message[0];
    const int32_t kind = status & 0xF0;
    const int32_t channel = status & 0x0F;
    const int32_t data1 = message[1] & 0x7F;
    const int32_t data2 = message[2] & 0x7F;
    if (kind != 0xB0)
        registeredComplete = true;  // a following 101/100 pair starts a new number

    switch (kind) {
    case 0x90:
        // A note-on with velocity 0 is a release by MIDI convention and falls through to the
        // note-off case.
        if (data2 > 0) {
            const NoteC_c note(data1, data2, channel);
            // Only note-ons pass the zone filter. Releases go through unchecked, so a note that
            // already sounds still gets its note-off when the filter would now refuse it.
            if (!zoneCheck || engine->AcceptsNote(layerIndex, note))
                MidiNoteOn(note);
            break;
        }
        [[fallthrough]];
    case 0x80:
        MidiNoteOff(NoteC_c(data1, data2, channel));
        break;
    case 0xA0:
        if (IsAftertouchEnabled()) {
            // Voices carry the sounding key, so the pressure follows transpose and folding.
            const int32_t v = engine->GetPolyNoteTable().FindVoice(layerIndex, GetSoundingKey(data1), channel);
            if (v >= 0) {
                if (Tone_c* voice = engine->GetVoice(v))
                    voice->SetPolyPressure(data2 * kControllerScale);
            }
        }
        break;
    case 0xC0:
        // The switch is read from entry 0 whichever layer receives the message. The change is
        // posted as an idle command instead of being carried out here, in the middle of the
        // replay.
        if (engine->GetSynGloIns().IsOn(0, SynGloIns_c::kAcceptProgramChange))
            engine->PostIdleCommand(kCmdMidiProgramChange, static_cast<int16_t>(layerIndex), static_cast<int16_t>(data1), nullptr,
                                    nullptr, kPushAppend);
        break;
    case 0xD0:
        if (IsAftertouchEnabled())
            SetChannelPressure(data1 * kControllerScale);
        break;
    case 0xE0: {
        // Data byte 2 holds the high seven bits, giving 0..16383 with rest at 8192. There are 8192
        // steps below rest and 8191 above, hence two scales: 0 gives -1, 4096 gives -0.5, and
        // 16383 gives 8191 x 0.000122085, which is 1.
        const int32_t v = data2 * 128 + data1;
        float bend = 0.0f;
        if (v < 8192)
            bend = static_cast<float>(v / 8192.0 - 1.0);
        else if (v > 8192)
            bend = static_cast<float>((v - 8192) * kPitchBendUpScale);
        target[kSignalPitchBend] = bend;
        break;
    }
    case 0xB0:
        if (data1 == 0)
            break;
        if (data1 == 32) {
            if (engine->GetSynGloIns().IsOn(0, SynGloIns_c::kAcceptProgramChange))
                engine->PostIdleCommand(kCmdMidiBankSelect, static_cast<int16_t>(layerIndex), static_cast<int16_t>(data2), nullptr,
                                        nullptr, kPushAppend);
            break;
        }
        // Controllers 123 to 127 all end the notes, and they leave here before the engine's
        // controller assignments or HandleController see them.
        if (data1 >= 123) {
            AllNotesOff(channel);
            break;
        }
        // The first layer hands its controllers on to the controller assignments.
        if (layerIndex == 0 && data1 != 32) {
            const uint8_t controller[3] = {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(data1),
                                           static_cast<uint8_t>(data2)};
            engine->OnMidiController(controller);
        }
        HandleController(channel, data1, data2);
        break;
    case 0xF0: {
        // System messages go on with their bytes unmasked, padded with a zero to four.
        const uint8_t bytes[4] = {message[0], message[1], message[2], 0};
        engine->OnMidiSystemMessage(bytes);
        break;
    }
    default:
        break;
    }
}

// --- Controllers ----------------------------------------------------------------------------------

void Instrument_c::HandleController(int32_t channel, int32_t controller, int32_t value)
{
    // x runs over 0..1 and y over -1..1. No 7-bit value lands y on 0 (64 gives about 0.008), which
    // is why pan treats 64 separately.
    const float x = value * kControllerScale;
    const float y = 2.0f * x - 1.0f;
    switch (controller) {
    case 1:
        if (IsModWheelEnabled())
            target[kSignalModWheel] = x;
        break;
    case 2:
        target[kSignalBreath] = x;
        break;
    case 4:
        target[kSignalFoot] = x;
        break;
    case 6:
        // Data entry counts only after a complete select of parameter 0, the pitch-bend range; the
        // -1 left by controllers 98 and 99 blocks it.
        if (registeredComplete && registeredParameter == 0)
            ApplyPitchBendRange(value);
        break;
    case 7:
        volume = x - 1.0f;
        break;
    case 10:
        pan = value == 64 ? 0.0f : y;
        break;
    case 11:
        target[kSignalExpression] = x;
        break;
    case 16:
    case 17:
    case 18:
    case 19:
        general[controller - 16] = y;
        break;
    case 64:
        // Values from 32 up press the pedal, 31 and below lift it.
        if (IsSustainEnabled())
            SetSustainPedal(channel, value >= 32);
        break;
    case 98:
    case 99:
        // A non-registered parameter select: following data entries are not meant for the
        // registered number chosen earlier.
        registeredParameter = -1;
        registeredComplete = true;
        break;
    case 100:
        HandleRegisteredParameterSelect(value);
        break;
    case 101:
        HandleRegisteredParameterSelect(value * 128);
        break;
    case 121:
        ResetControllers();
        break;
    default:
        break;
    }
}

// Adds up the two halves of a parameter number in either order: the first replaces the old number,
// the second is added and completes it. 101 with 0 and 100 with 0 give 0; 127 in both gives 16256
// + 127 = 16383, after which data entry is ignored.
void Instrument_c::HandleRegisteredParameterSelect(int32_t contribution)
{
    if (registeredComplete) {
        registeredParameter = contribution;
        registeredComplete = false;
    } else {
        registeredParameter += contribution;
        registeredComplete = true;
    }
}

void Instrument_c::ApplyPitchBendRange(int32_t semitones)
{
    if (engine == nullptr)
        return;
    // The range lives in the first layer's settings, whichever layer receives it.
    SynGloIns_c& settings = engine->GetSynGloIns();
    settings.SetValue(0, SynGloIns_c::kPitchBendUp, semitones);
    settings.SetValue(0, SynGloIns_c::kPitchBendDown, kPitchBendDownLink);
}

void Instrument_c::SetChannelPressure(float pressure)
{
    // Stored ahead of the checks, so SetAftertouchEnabled can bring this value back when reception
    // is switched on.
    receivedPressure.store(pressure, std::memory_order_relaxed);
    if (layerIndex < 0 || !IsAftertouchEnabled() || engine == nullptr)
        return;
    appliedPressure.store(pressure, std::memory_order_relaxed);
    // A walk of its own: the shared voice cursor may be in use by a render.
    const PolyNoteTable_c& table = engine->GetPolyNoteTable();
    for (int32_t v = table.FindLiveVoiceFrom(layerIndex, 0, nullptr); v >= 0;
         v = table.FindLiveVoiceFrom(layerIndex, v + 1, nullptr)) {
        if (Tone_c* voice = engine->GetVoice(v))
            voice->SetChannelPressure(pressure);
    }
}

void Instrument_c::SetAftertouchEnabled(bool on)
{
    aftertouchEnabled.store(on, std::memory_order_relaxed);
    appliedPressure.store(on ? GetReceivedPressure() : 0.0f, std::memory_order_relaxed);
}

void Instrument_c::SetModWheelEnabled(bool on)
{
    // The controller targets belong to the audio thread: it lets the wheel go at its next block.
    modWheelEnabled.store(on, std::memory_order_relaxed);
}

void Instrument_c::SetPitchBendEnabled(bool) {}

void Instrument_c::SetTranspose(int32_t semitones)
{
    transpose.store(semitones, std::memory_order_relaxed);
}

void Instrument_c::SmoothControllers(int32_t n)
{
    const float rate = GetSampleRate();
    // The share of the remaining distance covered per sub-block: about 0.032 at 44100 Hz. The
    // clamp keeps it at 0.25 or less, so a value approaches its target without overshooting.
    float b = rate > 0.0f ? 1400.0f / rate : 0.25f;
    b = std::clamp(b, 0.0025f, 0.25f);
    const float d = 1.0f - b;
    n = std::clamp(n, 0, kEngineBlockSize);
    // A partial sub-block counts as a whole step: 256 frames give 4 steps, 100 give 2, and 0 give
    // none.
    stepCount = std::min(kControllerSteps, n / kControllerStepFrames + (n % kControllerStepFrames != 0 ? 1 : 0));
    stepIndex = 0;
    for (int32_t s = 0; s < kSignalCount; ++s) {
        // Works on a copy: current changes only when NextControllerStep or LastControllerStep
        // loads a step from the tables.
        float value = current[s];
        for (int32_t i = 0; i < stepCount; ++i) {
            value = d * value + b * target[s];
            // Pitch bend is signed, so its magnitude is tested; the plain comparison used for the
            // other signals would wipe out every downward bend.
            if (s == kSignalPitchBend) {
                if (std::fabs(value) < kFlushLevel)
                    value = 0.0f;
            } else if (value < kFlushLevel) {
                value = 0.0f;
            }
            steps[s][i] = value;
        }
    }
}

void Instrument_c::RewindControllerSteps()
{
    stepIndex = 0;
}

void Instrument_c::NextControllerStep()
{
    // Past the last step the current values simply stay as they are.
    if (stepIndex < 0 || stepIndex >= stepCount)
        return;
    for (int32_t s = 0; s < kSignalCount; ++s)
        current[s] = steps[s][stepIndex];
    ++stepIndex;
}

// Leaves current at the chunk's final values however many steps were walked, so the next
// SmoothControllers carries on from there.
void Instrument_c::LastControllerStep()
{
    if (stepCount <= 0)
        return;
    for (int32_t s = 0; s < kSignalCount; ++s)
        current[s] = steps[s][stepCount - 1];
}

// --- Sustain --------------------------------------------------------------------------------------

bool Instrument_c::IsPedalDown(int32_t channel) const
{
    return channel >= 0 && channel < kMidiChannels && pedalDown[channel];
}

void Instrument_c::SetPedal(int32_t channel, bool down)
{
    pedalDown[ClampChannel(channel)] = down;
}

void Instrument_c::SetSustainPedal(int32_t channel, bool down)
{
    channel = ClampChannel(channel);
    if (pedalDown[channel] && !down)
        ReleaseHeldNotes(channel);
    SetPedal(channel, down);
}

void Instrument_c::SetSustainEnabled(bool on)
{
    sustainEnabled.store(on, std::memory_order_relaxed);
    if (on)
        return;
    // With reception off, controller 64 is ignored and no pedal-up would get through, so notes
    // held now must be released here.
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        if (pedalDown[c]) {
            ReleaseHeldNotes(c);
            pedalDown[c] = false;
        }
    }
}

bool Instrument_c::HoldNote(NoteC_c note)
{
    // A full or missing list answers false, and MidiNoteOff then releases the note at once instead
    // of losing its release.
    if (!holdList || heldNoteCount >= holdCapacity)
        return false;
    holdList[heldNoteCount++] = NoteC_c(note.key, note.velocity, note.channel);
    return true;
}

bool Instrument_c::PopHeldNoteOf(int32_t channel, NoteC_c* note)
{
    if (!holdList)
        return false;
    for (int32_t i = 0; i < heldNoteCount; ++i) {
        if (holdList[i].channel != channel)
            continue;
        if (note != nullptr)
            *note = NoteC_c(holdList[i].key, holdList[i].velocity, holdList[i].channel);
        // The notes of the other channels keep their order.
        for (int32_t j = i + 1; j < heldNoteCount; ++j)
            holdList[j - 1] = holdList[j];
        --heldNoteCount;
        return true;
    }
    return false;
}

void Instrument_c::ReleaseHeldNotes(int32_t channel)
{
    NoteC_c held;
    // Calls ReleaseNote directly: the pedal is still marked down at this point, so MidiNoteOff
    // would put each note back on the list and the loop would not end.
    while (PopHeldNoteOf(channel, &held))
        ReleaseNote(held);
}

void Instrument_c::MidiNoteOff(NoteC_c note)
{
    if (IsPedalDown(note.channel) && HoldNote(note))
        return;
    ReleaseNote(note);
}

void Instrument_c::AllNotesOff(int32_t channel)
{
    // Releases the whole layer's notes whatever the channel; the channel only selects which pedal
    // and held notes are cleared below. A negative channel stops after this release.
    if (engine != nullptr)
        engine->ReleaseInstrumentNotes(layerIndex);
    if (channel >= kMidiChannels) {
        for (int32_t c = 0; c < kMidiChannels; ++c)
            AllNotesOff(c);
        return;
    }
    if (channel < 0)
        return;
    if (pedalDown[channel])
        ReleaseHeldNotes(channel);
    pedalDown[channel] = false;
}
