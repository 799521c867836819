// Instrument_c: the layer's event queue, its replay between render stretches, and its voices.
#include "plugin/midi_layer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <thread>

#include "framework/audio_bus.h"
#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/system_clock.h"
#include "framework/voice_base.h"
#include "plugin/global_settings.h"
#include "plugin/synth.h"

namespace {

// A busy event queue is only ever held while events are copied into or out of it, or while a
// thread that queues an event moves the kept releases into it first, so a short run of try-locks
// finds it free; the audio thread never waits on it.
constexpr int32_t kEventLockAttempts = 256;

enum class Release_e { kNone, kNoteOff, kPedalUp, kAllNotesOff };

// Which release the message is, if any (a note-on of velocity 0 is a note-off).
Release_e ReleaseKind(const uint8_t* message)
{
    const int32_t kind = message[0] & 0xF0;
    const int32_t data1 = message[1] & 0x7F;
    const int32_t data2 = message[2] & 0x7F;
    if (kind == 0x80 || (kind == 0x90 && data2 == 0))
        return Release_e::kNoteOff;
    if (kind == 0xB0 && data1 == 64 && data2 < 32)
        return Release_e::kPedalUp;
    if (kind == 0xB0 && data1 >= 123)
        return Release_e::kAllNotesOff;
    return Release_e::kNone;
}

} // namespace

Instrument_c::Instrument_c(int32_t outputChannels)
    : replay(new MidiEvent_s[kEventQueueCapacity + kKeptCapacity]), keptSlots(new KeptRelease_s[kKeptCapacity])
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

bool Instrument_c::EnterLayerWork()
{
    inLayerWork.store(true, std::memory_order_seq_cst);
    if (!loadHold.load(std::memory_order_seq_cst))
        return true;
    inLayerWork.store(false, std::memory_order_release);
    return false;
}

bool Instrument_c::BeginLoadHold()
{
    if (engine == nullptr)
        return false;
    const bool wasEnabled = IsEnabledForEvents();
    enabledForEvents.store(false, std::memory_order_release);
    loadHold.store(true, std::memory_order_seq_cst);
    // The audio thread is in the layer's block for at most one block; the other layers never wait.
    // The rendering thread itself (a load from inside the render) cannot wait for its own block.
    int32_t waited = 0;
    while (inLayerWork.load(std::memory_order_seq_cst)) {
        if (waited >= Synth::kAudioWaitLimitMs || Synth::IsRenderingThread()) {
            loadHold.store(false, std::memory_order_seq_cst);
            enabledForEvents.store(wasEnabled, std::memory_order_release);
            return false;
        }
        SleepMilliseconds(1);
        ++waited;
    }
    ClearEventQueue(false);
    voiceStopPending.store(true, std::memory_order_release);
    return true;
}

void Instrument_c::EndLoadHold()
{
    loadHold.store(false, std::memory_order_seq_cst);
}

void Instrument_c::ApplyPendingVoiceStop()
{
    // A read first spares the locked exchange on the blocks that find nothing asked.
    if (engine != nullptr && voiceStopPending.load(std::memory_order_acquire) &&
        voiceStopPending.exchange(false, std::memory_order_acq_rel))
        engine->StopInstrumentVoices(layerIndex);
}

void Instrument_c::ParseQueuedCommand(const uint8_t* message, bool zoneCheck)
{
    if (!EnterLayerWork())
        return;
    ParseMidiMessage(message, zoneCheck);
    LeaveLayerWork();
}

void Instrument_c::StopAndReset()
{
    AllNotesOff(kMidiChannels);
    ResetState();
}

void Instrument_c::ClearModuleStates()
{
    if (!EnterLayerWork()) {
        moduleResetPending = true;
        return;
    }
    ResetModules();
    LeaveLayerWork();
}

void Instrument_c::ResetModules()
{
    moduleResetPending = false;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        Part_c* module = GetChild(i);
        if (module && module->BeginProcessing()) {
            module->PrepareReset();
            module->EndProcessing();
        }
    }
}

void Instrument_c::ResetControllers()
{
    target[kSignalExpression] = current[kSignalExpression] = 1.0f;
    target[kSignalModWheel] = current[kSignalModWheel] = 0.0f;
    target[kSignalPitchBend] = current[kSignalPitchBend] = 0.0f;
    appliedPressure.store(0.0f, std::memory_order_relaxed);
    receivedPressure.store(0.0f, std::memory_order_relaxed);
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
        if (overflow.any)
            overflow = OverflowReleases_s{};
        eventLock.Unlock();
    }
    // The releases kept so far go with the queue; the audio thread frees their slots.
    const uint64_t mark = arrivals.fetch_add(1, std::memory_order_acq_rel);
    uint64_t seen = discardBefore.load(std::memory_order_relaxed);
    while (seen < mark && !discardBefore.compare_exchange_weak(seen, mark, std::memory_order_release,
                                                               std::memory_order_relaxed)) {
    }
    if (endReplay) {
        replayCount = 0;
        if (overflowReplay.any)
            overflowReplay = OverflowReleases_s{};
    }
}

void Instrument_c::InsertEvent(int32_t offset, const uint8_t* message, uint64_t arrival, bool kept)
{
    const int32_t count = eventCount.load(std::memory_order_relaxed);
    if (count >= kEventQueueCapacity) {
        if (!KeepOverflowRelease(message))
            droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // After the events of equal offset that came before it: a kept release moved in here goes ahead
    // of those that came after it.
    int32_t at = 0;
    while (at < count && (events[at].offset < offset || (events[at].offset == offset && events[at].arrival < arrival)))
        ++at;
    for (int32_t i = count; i > at; --i)
        events[i] = events[i - 1];
    events[at].offset = offset;
    events[at].status = message[0];
    events[at].data1 = message[1];
    events[at].data2 = message[2];
    events[at].kept = kept;
    events[at].arrival = arrival;
    eventCount.store(count + 1, std::memory_order_release);
}

bool Instrument_c::KeepOverflowRelease(const uint8_t* message)
{
    const int32_t channel = message[0] & 0x0F;
    const auto bit = static_cast<uint16_t>(1u << channel);
    switch (ReleaseKind(message)) {
    case Release_e::kNoteOff: {
        uint8_t& kept = overflow.noteOffs[channel][message[1] & 0x7F];
        if (kept == UINT8_MAX)
            return false;
        ++kept;
        break;
    }
    case Release_e::kPedalUp:
        overflow.pedalUps |= bit;
        break;
    case Release_e::kAllNotesOff:
        overflow.allNotesOff |= bit;
        break;
    case Release_e::kNone:
        return false;
    }
    overflow.any = true;
    return true;
}

void Instrument_c::ReplayOverflowReleases()
{
    // Note-offs before the pedal releases: a note-off that the pedal holds is let go with it.
    for (int32_t channel = 0; channel < kMidiChannels; ++channel)
        for (int32_t key = 0; key < kKeyCount; ++key)
            for (int32_t n = overflowReplay.noteOffs[channel][key]; n > 0; --n) {
                const uint8_t message[3] = {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 64};
                ParseMidiMessage(message, true);
            }
    for (int32_t channel = 0; channel < kMidiChannels; ++channel) {
        if (overflowReplay.pedalUps & (1u << channel)) {
            const uint8_t message[3] = {static_cast<uint8_t>(0xB0 | channel), 64, 0};
            ParseMidiMessage(message, true);
        }
        if (overflowReplay.allNotesOff & (1u << channel)) {
            const uint8_t message[3] = {static_cast<uint8_t>(0xB0 | channel), 123, 0};
            ParseMidiMessage(message, true);
        }
    }
    overflowReplay = OverflowReleases_s{};
}

bool Instrument_c::KeepRelease(int32_t offset, const uint8_t* message)
{
    if (ReleaseKind(message) == Release_e::kNone)
        return false;
    // The first free slot, so that the slots in use stay few and low, and a look at them short.
    for (int32_t i = 0; i < kKeptCapacity; ++i) {
        KeptRelease_s& slot = keptSlots[i];
        uint8_t expected = kSlotFree;
        if (slot.state.load(std::memory_order_relaxed) != kSlotFree ||
            !slot.state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            continue;
        keptCount.fetch_add(1, std::memory_order_relaxed);
        int32_t top = keptTop.load(std::memory_order_relaxed);
        while (top <= i && !keptTop.compare_exchange_weak(top, i + 1, std::memory_order_relaxed)) {
        }
        slot.offset = offset;
        std::copy(message, message + 3, slot.message);
        // Drawn after this thread's earlier events were queued, and published with the slot.
        slot.arrival = arrivals.fetch_add(1, std::memory_order_acq_rel);
        slot.state.store(kSlotKept, std::memory_order_release);
        return true;
    }
    return false;
}

template <typename Take>
void Instrument_c::TakeKeptReleases(uint64_t before, Take&& take)
{
    if (keptCount.load(std::memory_order_acquire) == 0)
        return;
    const uint64_t discard = discardBefore.load(std::memory_order_acquire);
    // Looked through again until a pass finds none: a thread's release seen in one pass was kept
    // after its earlier ones were, which the next pass sees, so none is taken without those kept
    // before it. Only what is numbered before `before` is taken, so the passes end.
    for (bool found = true; found;) {
        found = false;
        const int32_t top = keptTop.load(std::memory_order_acquire);
        for (int32_t i = 0; i < top; ++i) {
            KeptRelease_s& slot = keptSlots[i];
            if (slot.state.load(std::memory_order_acquire) != kSlotKept || slot.arrival >= before)
                continue;
            if (slot.arrival >= discard)
                take(slot.offset, slot.message, slot.arrival);
            slot.state.store(kSlotFree, std::memory_order_release);
            keptCount.fetch_sub(1, std::memory_order_relaxed);
            found = true;
        }
    }
}

void Instrument_c::QueueMidiEvent(int32_t offset, const uint8_t* message)
{
    if (!IsEnabledForEvents() || message == nullptr)
        return;
    // Never insert without the lock: a queue that stays busy drops the event, or keeps it aside
    // when it is a release, so that another thread queuing at that moment leaves no note sounding.
    if (!TryLockEventQueue()) {
        if (!KeepRelease(offset, message))
            droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint64_t arrival = arrivals.fetch_add(1, std::memory_order_acq_rel);
    // Releases kept while the lock was busy go into the queue first, each where its offset and
    // arrival place it; unless the audio thread is taking them at this moment.
    if (keptCount.load(std::memory_order_acquire) != 0 && !keptTaking.exchange(true, std::memory_order_acquire)) {
        TakeKeptReleases(arrival, [this](int32_t at, const uint8_t* release, uint64_t number) {
            InsertEvent(at, release, number, true);
        });
        keptTaking.store(false, std::memory_order_release);
    }
    InsertEvent(offset, message, arrival, false);
    eventLock.Unlock();
}

void Instrument_c::ProcessBlock(int32_t n)
{
    if (!EnterLayerWork()) {
        // Held for a load: nothing of the layer plays, reads its sets or touches its voices; the
        // step clock keeps the host's time, and the output buses stay where the block ends them.
        for (int32_t done = 0; done < n;)
            done += SamplesToNextStep(n - done);
        RewindBuses();
        return;
    }
    // What a load left: its old voices go before anything of the layer renders, even when the load
    // began and ended while the audio thread rendered the layers before this one; the reset reads
    // the whole new program.
    ApplyPendingVoiceStop();
    if (moduleResetPending)
        ResetModules();
    ProcessQueuedBlock(n);
    LeaveLayerWork();
}

void Instrument_c::ProcessQueuedBlock(int32_t n)
{
    if (engine == nullptr)
        return;
    ApplyPendingKeyMemoryClear();
    if (!IsModWheelEnabled())
        target[kSignalModWheel] = 0.0f;
    const auto keep = [this](int32_t at, const uint8_t* release, uint64_t number) {
        // Room for the whole queue and every slot: a release numbered before the mark was in a slot
        // claimed before it.
        if (replayCount >= kEventQueueCapacity + kKeptCapacity) {
            droppedEvents.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        MidiEvent_s& event = replay[replayCount++];
        event.offset = at;
        event.status = release[0];
        event.data1 = release[1];
        event.data2 = release[2];
        event.kept = true;
        event.arrival = number;
    };
    // Most blocks bring no event: an empty queue is seen without its lock. The mark is drawn before
    // the second look, so that the events queued before a release numbered under it are seen there;
    // an event queued from then on waits for the next block, as one queued after the copy below
    // would. The kept releases are taken even while another thread holds the queue's lock, so that
    // none waits for a later note of its key.
    replayCount = 0;
    int32_t copied = 0;
    bool copy = eventCount.load(std::memory_order_acquire) != 0;
    uint64_t mark = 0;
    if (!copy) {
        mark = arrivals.fetch_add(1, std::memory_order_acq_rel);
        const bool taking = keptCount.load(std::memory_order_acquire) != 0 &&
                            !keptTaking.exchange(true, std::memory_order_acquire);
        // Looked at again while taking: releases that a thread moved into the queue are seen.
        copy = eventCount.load(std::memory_order_acquire) != 0;
        if (taking && !copy)
            TakeKeptReleases(mark, keep);
        if (taking)
            keptTaking.store(false, std::memory_order_release);
    }
    if (copy) {
        if (!eventLock.TryLock())
            return;  // the events stay queued, offsets unchanged, and the releases kept after them wait
        copied = replayCount = eventCount.load(std::memory_order_relaxed);
        std::copy(events, events + replayCount, replay.get());
        eventCount.store(0, std::memory_order_release);
        if (overflow.any) {
            overflowReplay = overflow;
            overflow = OverflowReleases_s{};
        }
        // Under the lock: every event numbered before the mark is in the copy, none after it, and no
        // other thread takes kept releases meanwhile.
        mark = arrivals.fetch_add(1, std::memory_order_acq_rel);
        TakeKeptReleases(mark, keep);
        eventLock.Unlock();
    }
    const uint64_t passed = blockMark;
    blockMark = mark;
    if (!IsActiveLayer() && replayCount == 0 && !alwaysProcess)
        return;
    n = std::max(0, n);
    renderedCount = 0;

    // A kept release that missed its block (numbered before the previous block's mark, which
    // happens when the lock was busy as the block began) plays first, in arrival order; the rest by
    // offset and, at equal offsets, by arrival, where the queue puts them with the lock free. The
    // queue is in that order already.
    const auto missed = [passed](const MidiEvent_s& event) { return event.kept && event.arrival < passed; };
    bool reorder = replayCount > copied;
    for (int32_t i = 0; i < copied && !reorder; ++i)
        reorder = missed(replay[i]);
    if (reorder) {
        std::sort(replay.get(), replay.get() + replayCount, [&missed](const MidiEvent_s& a, const MidiEvent_s& b) {
            const bool aMissed = missed(a);
            if (aMissed != missed(b))
                return aMissed;
            if (!aMissed && a.offset != b.offset)
                return a.offset < b.offset;
            return a.arrival < b.arrival;
        });
    }
    // Host offsets are outside input: an event before the block plays at its start, one at or past
    // its end at its last sample, so the layer never renders beyond the block.
    const int32_t lastSample = std::max(0, n - 1);
    for (int32_t i = 0; i < replayCount; ++i) {
        const int32_t offset = missed(replay[i]) ? 0 : std::clamp(replay[i].offset, 0, lastSample);
        while (offset > renderedCount)
            RenderStretch(SamplesToNextStep(offset - renderedCount));
        const uint8_t message[3] = {replay[i].status, replay[i].data1, replay[i].data2};
        ParseMidiMessage(message, true);
    }
    if (overflowReplay.any) {
        // They came after the queue filled: after every queued event, at the block's last sample.
        while (lastSample > renderedCount)
            RenderStretch(SamplesToNextStep(lastSample - renderedCount));
        ReplayOverflowReleases();
    }
    while (renderedCount < n)
        RenderStretch(SamplesToNextStep(n - renderedCount));
    replayCount = 0;
    RewindBuses();
}

void Instrument_c::RewindBuses()
{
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
    // Parameter writers are not kept out: values and what their reactions derive are read
    // atomically, so a host write never waits for a render.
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
    for (InBuffer2_c* bus : engine->GetSharedInputBuses())
        bus->BeginBlockIfTouched(n);
    const std::span<InBuffer2_c* const> voiceBuses = engine->GetVoiceInputBuses();
    PolyNoteTable_c& table = engine->GetPolyNoteTable();
    int32_t key = -1;
    for (int32_t v = table.FirstVoiceOf(layerIndex, &key); v >= 0; v = table.NextVoiceOf(layerIndex, &key)) {
        currentVoice = v;
        for (InBuffer2_c* bus : voiceBuses)
            bus->BeginBlockIfTouched(n);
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
    // A read first spares the locked exchange on the blocks that find nothing asked.
    if (keyMemoryClearPending.load(std::memory_order_acquire) &&
        keyMemoryClearPending.exchange(false, std::memory_order_acq_rel))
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
