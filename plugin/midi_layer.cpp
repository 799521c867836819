#include "plugin/midi_layer.h"
#include "framework/command_codes.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "framework/audio_bus.h"
#include "framework/command_queue.h"
#include "framework/voice_base.h"
#include "plugin/global_settings.h"
#include "plugin/synth.h"

namespace {

constexpr int32_t kPitchBendDownLink = -1;

// A busy event queue is only ever held while events are copied, so a short run of try-locks finds
// it free; the audio thread never waits on it.
constexpr int32_t kEventLockAttempts = 256;

constexpr float kFlushLevel = 0.00001f;

int32_t ClampChannel(int32_t channel)
{
    return std::clamp(channel, 0, Instrument_c::kMidiChannels - 1);
}

} // namespace

Instrument_c::Instrument_c(int32_t outputChannels)
{
    outputChannelCount = outputChannels <= 0 ? 1 : std::min(outputChannels, 6);
    for (auto& increment : syncIncrements)
        increment.store(0.0, std::memory_order_relaxed);
    ResetState();
    ClearKeyMemory();
}

Instrument_c::~Instrument_c() = default;

// --- Part_c ---------------------------------------------------------------------------------------

void Instrument_c::SetSampleRate(float rate)
{
    Part_c::SetSampleRate(rate);
    RecomputeStepLength();
}

void Instrument_c::Resume()
{
    for (double& phase : syncPhases)
        phase = 0.0;
    Part_c::Resume();
}

void Instrument_c::OnTempoChange()
{
    RecomputeStepLength();
}

void Instrument_c::RecomputeStepLength()
{
    const float rate = GetSampleRate();
    const double tempo = Synth::GetTempo();
    if (!(rate > 1000.0f) || !(tempo > 0.0))
        return;
    // A sixteenth note.
    stepLength.store(static_cast<double>(rate) * (1.0 / tempo) * 15.0, std::memory_order_relaxed);
}

// --- Attach, enable, reset ------------------------------------------------------------------------

void Instrument_c::Attach(Synth* owner, int32_t index, int32_t voices, bool choke)
{
    if (owner == nullptr)
        return;
    holdList.reset();
    holdCapacity = 0;
    heldNoteCount = 0;
    engine = owner;
    SetOwner(owner);
    layerIndex = index;
    maxVoices = std::max(0, voices);
    polyphony.store(maxVoices, std::memory_order_relaxed);
    mono.store(maxVoices == 1, std::memory_order_relaxed);
    chokeRouting = choke;
    holdList.reset(new (std::nothrow) NoteC_c[2 * maxVoices + 1]);
    if (holdList) {
        holdCapacity = 2 * maxVoices;
        ResetState();
    }
}

void Instrument_c::SetEnabled(bool on)
{
    if (!on && IsEnabledForEvents()) {
        if (engine == nullptr)
            return;
        // Nothing new is queued or parsed from here on.
        enabledForEvents.store(false, std::memory_order_release);
        ClearEventQueue(false);
        engine->StopInstrumentVoices(layerIndex);
    }
    enabledForEvents.store(on, std::memory_order_release);
}

void Instrument_c::SetEnabledFlag(bool on)
{
    enabledForEvents.store(on, std::memory_order_release);
}

void Instrument_c::StopAndReset()
{
    AllNotesOff(kMidiChannels);
    ResetState();
}

void Instrument_c::ResetControllers()
{
    target[kSignalExpression] = current[kSignalExpression] = 1.0f;
    target[kSignalModWheel] = current[kSignalModWheel] = 0.0f;
    target[kSignalPitchBend] = current[kSignalPitchBend] = 0.0f;
    appliedPressure = 0.0f;
    receivedPressure = 0.0f;
}

void Instrument_c::ResetState()
{
    ClearEventQueue(true);
    ResetControllers();
    target[kSignalBreath] = current[kSignalBreath] = 0.0f;
    target[kSignalFoot] = current[kSignalFoot] = 0.0f;
    volume = 0.0f;
    pan = 0.0f;
    for (float& g : general)
        g = 0.0f;
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        pedalDown[c] = false;
        lastKey[c] = -1;
    }
    ClearFreshStarts();
    ClearKeyMemory();
    heldNoteCount = 0;
}

// --- Event queue ----------------------------------------------------------------------------------

bool Instrument_c::TryLockEventQueue()
{
    for (int32_t attempt = 0; attempt < kEventLockAttempts; ++attempt) {
        if (eventLock.TryLock())
            return true;
        std::this_thread::yield();
    }
    return false;
}

void Instrument_c::ClearEventQueue(bool endReplay)
{
    if (TryLockEventQueue()) {
        eventCount.store(0, std::memory_order_release);
        eventLock.Unlock();
    }
    if (endReplay)
        replayCount = 0;
}

void Instrument_c::QueueMidiEvent(int32_t offset, const uint8_t* message)
{
    if (!IsEnabledForEvents() || message == nullptr)
        return;
    // Never insert without the lock: a queue that stays busy drops the event.
    if (!TryLockEventQueue()) {
        droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int32_t count = eventCount.load(std::memory_order_relaxed);
    if (count >= kEventQueueCapacity)
        droppedEvents.fetch_add(1, std::memory_order_relaxed);
    if (count < kEventQueueCapacity) {
        int32_t at = 0;
        while (at < count && events[at].offset <= offset)
            ++at;
        for (int32_t i = count; i > at; --i)
            events[i] = events[i - 1];
        events[at].offset = offset;
        events[at].status = message[0];
        events[at].data1 = message[1];
        events[at].data2 = message[2];
        eventCount.store(count + 1, std::memory_order_release);
    }
    eventLock.Unlock();
}

void Instrument_c::ProcessBlock(int32_t n)
{
    ProcessQueuedBlock(n);
}

void Instrument_c::ProcessQueuedBlock(int32_t n)
{
    if (engine == nullptr)
        return;
    ApplyPendingKeyMemoryClear();
    if (!IsActiveLayer() && GetEventCount() == 0 && !alwaysProcess)
        return;
    n = std::max(0, n);
    renderedCount = 0;
    if (!eventLock.TryLock())
        return;  // the events stay queued, offsets unchanged, for the next block
    replayCount = eventCount.load(std::memory_order_relaxed);
    std::copy(events, events + replayCount, replay);
    eventCount.store(0, std::memory_order_release);
    eventLock.Unlock();

    // Host offsets are outside input: an event before the block plays at its start, one at or past
    // its end at its last sample, so the layer never renders beyond the block.
    const int32_t lastSample = std::max(0, n - 1);
    for (int32_t i = 0; i < replayCount; ++i) {
        const int32_t offset = std::clamp(replay[i].offset, 0, lastSample);
        while (offset > renderedCount)
            RenderStretch(SamplesToNextStep(offset - renderedCount));
        const uint8_t message[3] = {replay[i].status, replay[i].data1, replay[i].data2};
        ParseMidiMessage(message, true);
    }
    while (renderedCount < n)
        RenderStretch(SamplesToNextStep(n - renderedCount));
    replayCount = 0;

    for (int32_t i = 0;; ++i) {
        InBuffer2_c* aux = GetAuxBus(i);
        InBuffer2_c* out = GetOutputBus(i);
        if (aux == nullptr && out == nullptr)
            break;
        if (aux != nullptr)
            aux->ResetOffset();
        if (out != nullptr)
            out->ResetOffset();
    }
}

// --- Render ---------------------------------------------------------------------------------------

void Instrument_c::AdvanceOutput(int32_t n)
{
    for (int32_t i = 0;; ++i) {
        InBuffer2_c* aux = GetAuxBus(i);
        InBuffer2_c* out = GetOutputBus(i);
        if (aux == nullptr && out == nullptr)
            break;
        if (aux != nullptr)
            aux->AdvanceOffset(n);
        if (out != nullptr)
            out->AdvanceOffset(n);
    }
}

void Instrument_c::RenderStretch(int32_t n)
{
    Render(n);
}

void Instrument_c::Render(int32_t n)
{
    if (n <= 0)
        return;
    if (!renderLock.TryLock()) {
        // A program is being applied: silent, but the timing goes on.
        AdvanceOutput(n);
        renderedCount += n;
        return;
    }
    const bool parameterLocked = parameterLock.TryLock();
    int32_t remaining = n;
    while (remaining > kEngineBlockSize) {
        RenderVoices(kEngineBlockSize);
        renderedCount += kEngineBlockSize;
        AdvanceOutput(kEngineBlockSize);
        remaining -= kEngineBlockSize;
    }
    RenderVoices(remaining);
    renderedCount += remaining;
    AdvanceOutput(remaining);
    if (parameterLocked)
        parameterLock.Unlock();
    renderLock.Unlock();
}

void Instrument_c::RenderVoices(int32_t n)
{
    if (!IsActiveLayer()) {
        AdvanceSyncPhases(n);
        return;
    }
    if (engine == nullptr)
        return;
    SmoothControllers(n);
    const int32_t busCount = engine->GetInputBusCount();
    for (int32_t b = 0; b < busCount; ++b) {
        InBuffer2_c* bus = engine->GetInputBus(b);
        if (bus != nullptr && !bus->IsVoiceBus())
            bus->BeginBlock(n);
    }
    PolyNoteTable_c& table = engine->GetPolyNoteTable();
    int32_t key = -1;
    for (int32_t v = table.FirstVoiceOf(layerIndex, &key); v >= 0; v = table.NextVoiceOf(layerIndex, &key)) {
        currentVoice = v;
        for (int32_t b = 0; b < busCount; ++b) {
            InBuffer2_c* bus = engine->GetInputBus(b);
            if (bus != nullptr && bus->IsVoiceBus())
                bus->BeginBlock(n);
        }
        RewindControllerSteps();
        Tone_c* voice = engine->GetVoice(v);
        if (voice != nullptr && voice->Render(n))
            engine->FreeVoice(v);
    }
    PostRender(n);
    LastControllerStep();
    AdvanceSyncPhases(n);
}

void Instrument_c::PostRender(int32_t)
{
    SetActiveLayer(GetLiveVoiceCount() > 0);
}

InBuffer2_c* Instrument_c::GetAuxBus(int32_t)
{
    return nullptr;
}

InBuffer2_c* Instrument_c::GetOutputBus(int32_t)
{
    return nullptr;
}

void Instrument_c::SetOutputChannel(int32_t first)
{
    firstOutputChannel = first;
    lastOutputChannel = first + outputChannelCount;
}

// --- Tempo step clock and synced phases -----------------------------------------------------------

int32_t Instrument_c::SamplesToNextStep(int32_t m)
{
    const double length = stepLength.load(std::memory_order_relaxed);
    if (stepPosition >= length) {
        OnStep();
        stepPosition -= length;
    }
    int32_t result = m;
    if (stepPosition + m > length)
        result = std::max(1, static_cast<int32_t>(std::floor(length - stepPosition)) + 1);
    stepPosition += result;
    return result;
}

void Instrument_c::SetStepPosition(double samplePosition)
{
    const double length = stepLength.load(std::memory_order_relaxed);
    if (length > 0.0 && std::isfinite(samplePosition))
        stepPosition = std::fmod(samplePosition, length) + 2.0;
}

void Instrument_c::OnStep() {}

void Instrument_c::AdvanceSyncPhases(int32_t n)
{
    for (int32_t i = 0; i < kSyncPhaseCount; ++i) {
        double phase = syncPhases[i] + n * syncIncrements[i].load(std::memory_order_relaxed);
        if (std::isfinite(phase) && phase > 1.0)
            phase -= std::ceil(phase - 1.0);  // subtracting 1 while above 1, in one step
        syncPhases[i] = phase;
    }
}

void Instrument_c::SetSyncPhaseRate(int32_t i, double increment)
{
    if (i >= 0 && i < kSyncPhaseCount)
        syncIncrements[i].store(increment, std::memory_order_relaxed);
}

double Instrument_c::GetSyncPhaseRate(int32_t i) const
{
    return (i >= 0 && i < kSyncPhaseCount) ? syncIncrements[i].load(std::memory_order_relaxed) : 0.0;
}

double Instrument_c::GetSyncPhase(int32_t i) const
{
    return (i >= 0 && i < kSyncPhaseCount) ? syncPhases[i] : 0.0;
}

void Instrument_c::SetSyncPhase(int32_t i, double phase)
{
    if (i >= 0 && i < kSyncPhaseCount)
        syncPhases[i] = phase;
}

bool Instrument_c::GetBarPosition(int32_t* barLength, int32_t* positionInBar, int32_t* numerator,
                                  int32_t* denominator)
{
    if (engine == nullptr)
        return false;
    int32_t length = 0, position = 0, num = 4, den = 4;
    const bool playing = engine->GetBarTiming(&length, &position, &num, &den);
    position += renderedCount;
    if (barLength != nullptr)
        *barLength = length;
    if (positionInBar != nullptr)
        *positionInBar = position;
    if (numerator != nullptr)
        *numerator = num;
    if (denominator != nullptr)
        *denominator = den;
    return playing;
}

bool Instrument_c::SyncPhasesToHost()
{
    return GetBarPosition(nullptr, nullptr, nullptr, nullptr);
}

float Instrument_c::GetArpSyncOffset(bool, float)
{
    return 0.0f;
}

// --- MIDI parser ----------------------------------------------------------------------------------

void Instrument_c::ParseMidiMessage(const uint8_t* message, bool zoneCheck)
{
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
        if (data2 > 0) {
            const NoteC_c note(data1, data2, channel);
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
        if (engine->GetSynGloIns().IsOn(0, SynGloIns_c::kAcceptProgramChange))
            engine->PostIdleCommand(kCmdMidiProgramChange, static_cast<int16_t>(layerIndex), static_cast<int16_t>(data1), nullptr,
                                    nullptr, kPushAppend);
        break;
    case 0xD0:
        if (IsAftertouchEnabled())
            SetChannelPressure(data1 * kControllerScale);
        break;
    case 0xE0: {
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
    receivedPressure = pressure;
    if (layerIndex < 0 || !IsAftertouchEnabled() || engine == nullptr)
        return;
    appliedPressure = pressure;
    // A walk of its own: the shared voice cursor may be in use by a render.
    const PolyNoteTable_c& table = engine->GetPolyNoteTable();
    for (int32_t v = table.FindLiveVoiceFrom(layerIndex, 0, nullptr); v >= 0;
         v = table.FindLiveVoiceFrom(layerIndex, v + 1, nullptr)) {
        if (Tone_c* voice = engine->GetVoice(v))
            voice->SetChannelPressure(appliedPressure);
    }
}

void Instrument_c::SetAftertouchEnabled(bool on)
{
    aftertouchEnabled.store(on, std::memory_order_relaxed);
    appliedPressure = on ? receivedPressure : 0.0f;
}

void Instrument_c::SetModWheelEnabled(bool on)
{
    modWheelEnabled.store(on, std::memory_order_relaxed);
    if (!on)
        target[kSignalModWheel] = 0.0f;
}

void Instrument_c::SetPitchBendEnabled(bool) {}

void Instrument_c::SetTranspose(int32_t semitones)
{
    transpose.store(semitones, std::memory_order_relaxed);
}

void Instrument_c::SmoothControllers(int32_t n)
{
    const float rate = GetSampleRate();
    float b = rate > 0.0f ? 1400.0f / rate : 0.25f;
    b = std::clamp(b, 0.0025f, 0.25f);
    const float d = 1.0f - b;
    n = std::clamp(n, 0, kEngineBlockSize);
    stepCount = std::min(kControllerSteps, n / kControllerStepFrames + (n % kControllerStepFrames != 0 ? 1 : 0));
    stepIndex = 0;
    for (int32_t s = 0; s < kSignalCount; ++s) {
        float value = current[s];
        for (int32_t i = 0; i < stepCount; ++i) {
            value = d * value + b * target[s];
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
    if (stepIndex < 0 || stepIndex >= stepCount)
        return;
    for (int32_t s = 0; s < kSignalCount; ++s)
        current[s] = steps[s][stepIndex];
    ++stepIndex;
}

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
    for (int32_t c = 0; c < kMidiChannels; ++c) {
        if (pedalDown[c]) {
            ReleaseHeldNotes(c);
            pedalDown[c] = false;
        }
    }
}

bool Instrument_c::HoldNote(NoteC_c note)
{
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

// --- Notes ----------------------------------------------------------------------------------------

int32_t Instrument_c::GetSoundingKey(int32_t key) const
{
    int32_t k = key + transpose.load(std::memory_order_relaxed);
    if (k > 120)
        k -= 12 * ((k - 120 + 11) / 12);
    if (k < 0)
        k += 12 * ((-k + 11) / 12);
    return k;
}

void Instrument_c::MidiNoteOn(NoteC_c note)
{
    SyncPhasesToHost();
    PlayNote(note, note);
}

int32_t Instrument_c::PlayNote(NoteC_c note, NoteC_c triggerNote)
{
    ApplyPendingKeyMemoryClear();
    if (!IsActiveLayer()) {
        SetActiveLayer(true);
        for (int32_t s = 0; s < kSignalCount; ++s)
            current[s] = target[s];
    }
    const int32_t k = GetSoundingKey(note.key);
    int32_t voice = -1;
    // Choke routing has no note-on of its own in this instrument: such a layer plays nothing.
    if (!chokeRouting && engine != nullptr) {
        if (IsMono() && k >= 0 && k < kKeyCount) {
            keyPressOrder[k] = ++pressCounter;
            keyRecord[k] = NoteC_c(k, note.velocity, note.channel);
        }
        voice = engine->NoteOn(layerIndex, NoteC_c(k, note.velocity, note.channel), triggerNote);
    }
    notePolarity = -notePolarity;
    takenVoiceWasHeld = false;
    return voice;
}

void Instrument_c::ReleaseNote(NoteC_c note)
{
    const NoteC_c sounding(GetSoundingKey(note.key), note.velocity, note.channel);
    if (IsMono())
        MonoNoteOff(sounding);
    else if (engine != nullptr)
        engine->NoteOff(layerIndex, sounding);
}

void Instrument_c::MonoNoteOff(NoteC_c note)
{
    ApplyPendingKeyMemoryClear();
    const int32_t k = note.key;
    int32_t latest = -1;
    for (int32_t j = 0; j < kKeyCount; ++j) {
        if (j == k || keyPressOrder[j] <= 0)
            continue;
        if (latest < 0 || keyPressOrder[j] > keyPressOrder[latest])
            latest = j;  // of equal times the lowest key stays
    }
    const int64_t own = (k >= 0 && k < kKeyCount) ? keyPressOrder[k] : 0;
    if (engine != nullptr) {
        if (latest >= 0 && own >= keyPressOrder[latest]) {
            const NoteC_c& again = keyRecord[latest];
            engine->NoteOn(layerIndex, NoteC_c(latest, again.velocity, again.channel), note);
        }
        engine->NoteOff(layerIndex, note);
    }
    ForgetKey(note);
}

void Instrument_c::ForgetKey(NoteC_c note)
{
    ApplyPendingKeyMemoryClear();
    if (note.key < 0 || note.key >= kKeyCount)
        return;
    keyPressOrder[note.key] = -1;
    keyRecord[note.key] = NoteC_c(-1, -1, -1);
}

bool Instrument_c::IsKeyRemembered(int32_t key) const
{
    return key >= 0 && key < kKeyCount && keyPressOrder[key] > 0;
}

void Instrument_c::ClearKeyMemory()
{
    for (int32_t k = 0; k < kKeyCount; ++k) {
        keyPressOrder[k] = -1;
        keyRecord[k] = NoteC_c(-1, -1, -1);
    }
}

void Instrument_c::ApplyPendingKeyMemoryClear()
{
    if (keyMemoryClearPending.exchange(false, std::memory_order_acq_rel))
        ClearKeyMemory();
}

void Instrument_c::OnVoiceTaken(int32_t voice, int32_t)
{
    takenVoiceWasHeld = false;
    if (engine == nullptr)
        return;
    int32_t layer = -1, key = -1;
    takenVoiceWasHeld = engine->GetPolyNoteTable().GetHeldVoice(voice, &layer, &key);
}

bool Instrument_c::WasTakenVoiceHeld() const
{
    return takenVoiceWasHeld;
}

bool Instrument_c::SetPolyphony(int32_t n)
{
    const int32_t p = n < 0 ? 0 : std::min(n, maxVoices);
    polyphony.store(p, std::memory_order_relaxed);
    // The key memory belongs to the audio thread: it is cleared there before its next use.
    keyMemoryClearPending.store(true, std::memory_order_release);
    const bool isMono = p == 1;
    mono.store(isMono, std::memory_order_relaxed);
    return isMono;
}

int32_t Instrument_c::GetPolyphony() const
{
    return polyphony.load(std::memory_order_relaxed);
}

bool Instrument_c::IsMono() const
{
    return mono.load(std::memory_order_relaxed);
}

int32_t Instrument_c::GetLastKey(int32_t channel) const
{
    return lastKey[ClampChannel(channel)];
}

void Instrument_c::SetLastKey(int32_t channel, int32_t key)
{
    lastKey[ClampChannel(channel)] = key;
}
