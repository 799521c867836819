// Instrument_c: the MIDI layer: one object per layer of the instrument. It keeps the MIDI events the engine's
// dispatch routes to it in a queue sorted by sample offset, replays them sample-accurately while it
// renders its voices in chunks of at most 256 frames, parses them into note, pressure, controller
// and program operations, smooths the continuous controllers its voices read, holds notes under
// the sustain pedal, remembers keys for mono mode, folds transposed keys, and keeps a tempo step
// clock and five tempo-synced phases for the engine's layer LFOs.
//
// Threads: the event queue is filled where the host calls processEvents and replayed by the audio
// thread; the audio thread only try-locks. A release that finds the queue's lock busy is kept beside
// it without a lock and never waited for. Queued events and kept releases are put in order by one
// arrival numbering, which is the order they were sent in while one thread queues at a time, as a
// host calls processEvents from one thread at a time: were two threads to queue at once, a release
// kept by one could overtake a note-on the other has numbered but not yet queued. Everything else on the musical side
// (controllers, pedals, hold list, key memory, rendered count) belongs to the audio thread. The
// receive switches, transpose, polyphony, legato option, enabled flag and phase rates are written by
// the engine's reactions on the user-interface thread and are atomic. A program load into the layer
// holds this layer alone (BeginLoadHold): its block and the audio queue's work on it wait for the
// hold's end, the other layers render on, and the audio thread frees the layer's voices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/module_base.h"
#include "framework/note.h"
#include "framework/timed_lock.h"
#include "plugin/voice_table.h"

class InBuffer2_c;
class Synth;

// One queued MIDI event of a layer.
struct MidiEvent_s {
    int32_t offset = 0;  // sample offset within the host block
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool kept = false;     // a release kept beside the busy queue
    uint64_t arrival = 0;  // its place in the layer's arrival numbering (see the kept releases)
};

// The voice table keeps the layer's live and held voice counts and its per-channel fresh-start
// flags through the VoiceOwner_c side.
class Instrument_c : public Part_c, public VoiceOwner_c {
public:
    static constexpr int32_t kEventQueueCapacity = 384;
    static constexpr int32_t kSyncPhaseCount = 5;
    static constexpr int32_t kMidiChannels = 16;
    static constexpr int32_t kKeyCount = 128;
    // Releases kept beside a busy queue at one time: two for every key of every channel.
    static constexpr int32_t kKeptCapacity = 2 * kMidiChannels * kKeyCount;
    // Controller sub-blocks: one per 64 samples of a render chunk of at most 256 frames, plus one.
    static constexpr int32_t kControllerStepFrames = 64;
    static constexpr int32_t kControllerSteps = 5;
    static constexpr float kControllerScale = 0.007874016f;  // 1 / 127
    static constexpr double kPitchBendUpScale = 0.00012208521548;

    // The five smoothed signals, in this order in every table.
    enum ControllerSignal_e : int32_t {
        kSignalPitchBend = 0,
        kSignalModWheel,
        kSignalBreath,
        kSignalFoot,
        kSignalExpression,
        kSignalCount,
    };

    // outputChannels is clamped into 1..6 (0 or less gives 1).
    explicit Instrument_c(int32_t outputChannels);
    ~Instrument_c() override;

    // --- Part_c ---------------------------------------------------------------------------------
    // The group's rate, then the tempo step length when the rate exceeds 1000 Hz.
    void SetSampleRate(float rate) override;
    // The five synced phases back to 0, then the group's resume.
    void Resume() override;
    // Recomputes the tempo step length from the process-wide tempo.
    void OnTempoChange() override;

    // --- The layer's own operations ---------------------------------------------------------------
    // Nothing without an engine. Stores the arguments (polyphony starts at maxVoices), allocates the
    // hold list for 2 x maxVoices + 1 notes and, when that succeeded, resets the musical state.
    virtual void Attach(Synth* engine, int32_t layerIndex, int32_t maxVoices, bool chokeRouting);
    // Adds n x increment to each synced phase, wrapping into 0..1.
    virtual void AdvanceSyncPhases(int32_t n);
    // The host's bar length and position in the bar (plus what this layer rendered of the current
    // block) and time signature. True while the host transport plays; false without an engine.
    virtual bool GetBarPosition(int32_t* barLength, int32_t* positionInBar, int32_t* numerator,
                                int32_t* denominator);
    // Reads the host position; changes no phase here. Answers whether the transport plays.
    virtual bool SyncPhasesToHost();
    // Queues one event (three MIDI bytes) sorted by offset, after queued events of equal offset.
    // Dropped while disabled, when the queue stays busy, or when the queue holds 384 events; a
    // release (note-off, sustain pedal up, all notes off) that finds the queue full or busy is kept,
    // so neither a dense block nor another thread queuing at that moment leaves a note sounding.
    // Releases kept from a full queue are carried out at the block's last sample. One kept beside a
    // busy queue plays where it would have with the lock free: at its offset, among the events of
    // its block in the order they arrived, in the first block that runs once it is kept, even with
    // the lock still busy. Only a block that is skipped (events queued and the lock busy) holds it
    // back, with the events before it. Should it miss its block (kept as the block began, or being
    // moved into the queue by a thread queuing then), it plays at the start of the next, before
    // every event of that block. Beyond kKeptCapacity releases kept at once, a release is dropped.
    virtual void QueueMidiEvent(int32_t offset, const uint8_t* message);
    // Events refused by a full or busy queue since the layer was built (kept releases not counted).
    int32_t GetDroppedEventCount() const { return droppedEvents.load(std::memory_order_relaxed); }
    // After each render chunk: the active flag follows the live-voice count.
    virtual void PostRender(int32_t n);
    // The audio-thread block: replays the queued events and the releases kept beside the queue at
    // their offsets (clamped into the block) while rendering n samples, then empties the queue. With
    // events queued and the queue's lock busy, it renders nothing and leaves them for the next.
    virtual void ProcessQueuedBlock(int32_t n);
    // The engine's per-block entry. While the layer is held for a load it only keeps time (its tempo
    // step clock) and renders and plays nothing; otherwise it first carries out what a load left
    // for the audio thread (the voices to free, the module reset), then replays its queue.
    virtual void ProcessBlock(int32_t n);
    // Switching off discards the queued events and frees the layer's voices at once.
    virtual void SetEnabled(bool on);
    // A program load into this layer (user-interface thread), while the audio thread renders the
    // others: events are refused, the layer is held and, once the audio thread has left the layer's
    // block (waited for in 1 ms steps, at most Synth::kAudioWaitLimitMs), the queue is emptied and
    // the layer's voices are left to the audio thread to free before anything of the layer renders
    // again. False, with nothing changed but the events refused meanwhile, when the audio thread
    // stayed inside the block (or the caller is the rendering thread inside it).
    virtual bool BeginLoadHold();
    // Ends the hold: the layer's next block plays with what the load wrote.
    void EndLoadHold();
    bool IsHeldForLoad() const { return loadHold.load(std::memory_order_seq_cst); }
    // Audio thread: whether a voice may start for the layer. Not while it is held for a load, except
    // inside the layer's own block or queued note that the load is waiting for.
    bool MayStartVoices() const { return !IsHeldForLoad() || inLayerWork.load(std::memory_order_relaxed); }
    // Audio thread, before anything of the layer renders (at the start of a block, of the layer's
    // block): frees the voices a load left to free.
    void ApplyPendingVoiceStop();
    // Audio thread, between blocks (the audio queue's notes): parses the message unless the layer is
    // held for a load, which drops it as it drops the layer's events.
    void ParseQueuedCommand(const uint8_t* message, bool zoneCheck);
    // All notes off on every channel, then the musical state reset.
    virtual void StopAndReset();
    // Audio thread, between blocks: the layer's own modules (its children: the effects and the
    // output stage) hear PrepareReset, each inside its busy handshake, so a module another thread is
    // swapping or reallocating is skipped. A layer held for a load is reset at the start of its
    // first block after the hold, once the load has written everything the reset reads.
    void ClearModuleStates();
    // Parses one three-byte message. zoneCheck: note-ons must pass the engine's channel and zone
    // filter (off for the editor's preview notes).
    virtual void ParseMidiMessage(const uint8_t* message, bool zoneCheck);
    virtual void SetSustainPedal(int32_t channel, bool down);
    // value as received, 0..127.
    virtual void HandleController(int32_t channel, int32_t controller, int32_t value);
    // Marks the sounding key of the note as not held in the mono key memory.
    virtual void ForgetKey(NoteC_c note);
    // pressure 0..1
    virtual void SetChannelPressure(float pressure);
    // n: the frames of the render chunk (at most 256).
    virtual void SmoothControllers(int32_t n);
    virtual void RewindControllerSteps();
    virtual void NextControllerStep();
    virtual void LastControllerStep();
    // 0.0 here: the plain layer has no arpeggiator to align.
    virtual float GetArpSyncOffset(bool useStretchStart, float noteValue);
    virtual void SetModWheelEnabled(bool on);
    // Pitch bend is always received.
    virtual void SetPitchBendEnabled(bool on);
    virtual void SetAftertouchEnabled(bool on);
    virtual void SetSustainEnabled(bool on);
    // Stores the enabled flag with no other effect.
    virtual void SetEnabledFlag(bool on);
    virtual void SetTranspose(int32_t semitones);
    // Polyphony 0 for a negative n, else min(n, maximum voices); clears the key memory. Answers mono.
    virtual bool SetPolyphony(int32_t n);
    virtual int32_t GetPolyphony() const;
    virtual int32_t GetLastKey(int32_t channel) const;
    virtual void SetLastKey(int32_t channel, int32_t key);
    virtual void SetOutputChannel(int32_t first);
    // Sends the note (transposed and folded) to the engine's voice allocation; the voice or -1.
    virtual int32_t PlayNote(NoteC_c note, NoteC_c triggerNote);
    virtual void ReleaseNote(NoteC_c note);
    // The voice allocator is about to reuse this voice (or has freed it): remembers whether it was
    // still held.
    void OnVoiceTaken(int32_t voice, int32_t key) override;
    // Renders n samples in chunks of at most 256, under the render lock.
    virtual void Render(int32_t n);
    virtual bool WasTakenVoiceHeld() const;
    virtual bool IsMono() const;
    // Releases and forgets every note of the channel held by the sustain pedal.
    virtual void ReleaseHeldNotes(int32_t channel);
    // Holds a released note under the pedal; false when the hold list is full or missing.
    virtual bool HoldNote(NoteC_c note);
    // channel 0..15, or 16 and above for all channels.
    virtual void AllNotesOff(int32_t channel);
    // Aligns the tempo step clock with a host sample position.
    virtual void SetStepPosition(double samplePosition);
    // Called at every tempo step; no effect here.
    virtual void OnStep();
    // Auxiliary and output buses of the layer; none here.
    virtual InBuffer2_c* GetAuxBus(int32_t i);
    virtual InBuffer2_c* GetOutputBus(int32_t i);
    // Renders a stretch between two events.
    virtual void RenderStretch(int32_t n);
    // Renders one chunk (at most 256 frames) of the layer's voices.
    virtual void RenderVoices(int32_t n);
    virtual void ResetControllers();
    virtual void ResetState();
    virtual void MidiNoteOn(NoteC_c note);
    virtual void MidiNoteOff(NoteC_c note);
    // Samples to render before the next tempo step, at most m (at least 1).
    virtual int32_t SamplesToNextStep(int32_t m);
    // Mono release: the previously pressed key sounds again when the most recent one goes up.
    virtual void MonoNoteOff(NoteC_c note);

    // --- Not virtual ----------------------------------------------------------------------------
    // Increment per sample of synced phase i (0..4; other indices are ignored).
    void SetSyncPhaseRate(int32_t i, double increment);
    double GetSyncPhaseRate(int32_t i) const;
    double GetSyncPhase(int32_t i) const;
    void SetSyncPhase(int32_t i, double phase);
    // The incoming key plus transpose, folded by octaves into 0..120.
    int32_t GetSoundingKey(int32_t key) const;

    Synth* GetEngine() const { return engine; }
    int32_t GetLayerIndex() const { return layerIndex; }
    int32_t GetMaxVoices() const { return maxVoices; }
    int32_t GetOutputChannelCount() const { return outputChannelCount; }
    int32_t GetFirstOutputChannel() const { return firstOutputChannel; }
    int32_t GetLastOutputChannel() const { return lastOutputChannel; }
    bool IsChokeRouting() const { return chokeRouting; }
    bool IsEnabledForEvents() const { return enabledForEvents.load(std::memory_order_acquire); }
    bool IsActiveLayer() const { return activeLayer.load(std::memory_order_acquire); }
    bool IsAlwaysProcess() const { return alwaysProcess; }
    int32_t GetTranspose() const { return transpose.load(std::memory_order_relaxed); }
    int32_t GetEventCount() const { return eventCount.load(std::memory_order_acquire); }
    const MidiEvent_s& GetEvent(int32_t i) const { return events[i]; }
    int32_t GetRenderedCount() const { return renderedCount; }
    int32_t GetCurrentVoice() const { return currentVoice; }
    double GetStepLength() const { return stepLength.load(std::memory_order_relaxed); }
    double GetStepPosition() const { return stepPosition; }
    float GetNotePolarity() const { return notePolarity; }

    // The values the voices currently see, and the targets they are smoothed towards.
    float GetControllerValue(ControllerSignal_e signal) const { return current[signal]; }
    // The mod wheel's target is 0 while its reception is off (the audio thread clears it at its next
    // block).
    float GetControllerTarget(ControllerSignal_e signal) const
    {
        return signal == kSignalModWheel && !IsModWheelEnabled() ? 0.0f : target[signal];
    }
    float GetPitchBend() const { return current[kSignalPitchBend]; }
    float GetModWheel() const { return current[kSignalModWheel]; }
    float GetBreath() const { return current[kSignalBreath]; }
    float GetFoot() const { return current[kSignalFoot]; }
    float GetExpression() const { return current[kSignalExpression]; }
    int32_t GetControllerStepCount() const { return stepCount; }
    int32_t GetControllerStepIndex() const { return stepIndex; }
    float GetVolume() const { return volume; }  // controller 7: -1..0
    float GetPan() const { return pan; }        // controller 10: -1..1, exactly 0 at 64
    // Controllers 16..19 (index 0..3): -1..1.
    float GetGeneralController(int32_t i) const { return (i >= 0 && i < 4) ? general[i] : 0.0f; }
    // Addresses of the values above, which a voice registers as matrix sources at note start.
    const float* GetControllerAddress(ControllerSignal_e signal) const
    {
        return (signal >= 0 && signal < kSignalCount) ? &current[signal] : nullptr;
    }
    const float* GetGeneralControllerAddress(int32_t i) const { return (i >= 0 && i < 4) ? &general[i] : nullptr; }
    float GetChannelPressure() const { return appliedPressure.load(std::memory_order_relaxed); }
    float GetReceivedPressure() const { return receivedPressure.load(std::memory_order_relaxed); }
    bool IsModWheelEnabled() const { return modWheelEnabled.load(std::memory_order_relaxed); }
    bool IsAftertouchEnabled() const { return aftertouchEnabled.load(std::memory_order_relaxed); }
    bool IsSustainEnabled() const { return sustainEnabled.load(std::memory_order_relaxed); }
    bool IsPedalDown(int32_t channel) const;
    int32_t GetRegisteredParameter() const { return registeredParameter; }
    bool IsRegisteredParameterComplete() const { return registeredComplete; }
    int32_t GetHeldNoteCount() const { return heldNoteCount; }
    bool HasHoldList() const { return holdList != nullptr; }
    // Whether the key memory marks the sounding key as held (mono mode).
    bool IsKeyRemembered(int32_t key) const;
    // The layer's legato option: off in this product (voices start without legato).
    bool GetLegatoOption() const { return legatoOption.load(std::memory_order_relaxed); }
    void SetLegatoOption(bool on) { legatoOption.store(on, std::memory_order_relaxed); }

    // The lock held while a layer program is applied (the layer renders nothing meanwhile) and the
    // lock that orders parameter writers off the audio thread (the render never takes it).
    Lock_c& GetRenderLock() { return renderLock; }
    Lock_c& GetParameterLock() { return parameterLock; }
    Lock_c& GetEventQueueLock() { return eventLock; }

protected:
    void SetActiveLayer(bool on) { activeLayer.store(on, std::memory_order_release); }
    void SetAlwaysProcess(bool on) { alwaysProcess = on; }
    // Moves the write position of the layer's auxiliary and output buses on by n frames.
    void AdvanceOutput(int32_t n);
    // Takes the first note held for the channel out of the hold list; false when there is none.
    bool PopHeldNoteOf(int32_t channel, NoteC_c* note);
    // Empties the queue; endReplay also ends a replay in progress (only from the audio thread's
    // own parsing, or while the audio thread is kept out).
    void ClearEventQueue(bool endReplay);
    // The audio thread's side of the load hold, around everything it does to the layer (its block,
    // the audio queue's notes and module reset): false, with nothing entered, while the layer is
    // held. The audio thread stores its mark before it reads the hold and the load its hold before it
    // reads the mark, so one of them sees the other (as Part_c's busy handshake).
    bool EnterLayerWork();
    void LeaveLayerWork() { inLayerWork.store(false, std::memory_order_release); }

private:
    // A MIDI channel number held to 0..15.
    static int32_t ClampChannel(int32_t channel) { return channel < 0 ? 0 : channel >= kMidiChannels ? kMidiChannels - 1 : channel; }
    void RecomputeStepLength();
    void ClearKeyMemory();
    // Runs a clear of the key memory that SetPolyphony asked for (audio thread).
    void ApplyPendingKeyMemoryClear();
    void SetPedal(int32_t channel, bool down);
    void HandleRegisteredParameterSelect(int32_t contribution);
    void ApplyPitchBendRange(int32_t semitones);
    // Back to the start of the aux and output buses, at the end of the layer's block.
    void RewindBuses();
    // ClearModuleStates' work, inside the layer's work mark.
    void ResetModules();
    struct OverflowReleases_s;
    // A bounded number of try-locks of the event-queue lock; never waits.
    bool TryLockEventQueue();
    // Under the queue's lock: inserts the event sorted by offset and arrival, or, with the queue full,
    // keeps it when it is a release and counts it dropped otherwise.
    void InsertEvent(int32_t offset, const uint8_t* message, uint64_t arrival, bool kept);
    // Under the queue's lock, with the queue full: adds the release to the overflow record; false
    // when it is no release, or a note-off whose key already has 255 there.
    bool KeepOverflowRelease(const uint8_t* message);
    // Parses the releases of the block's overflow record (audio thread, at the block's last sample).
    void ReplayOverflowReleases();
    // Without the queue's lock, which another thread holds: keeps the message when it is a release
    // and a slot is free.
    bool KeepRelease(int32_t offset, const uint8_t* message);
    // Takes the kept releases numbered before `before`, calling take(offset, message, arrival) for
    // each, and lets go of those discarded. Only one thread takes at a time: the audio thread under
    // the queue's lock, or whoever holds keptTaking.
    template <typename Take>
    void TakeKeptReleases(uint64_t before, Take&& take);

    Synth* engine = nullptr;
    int32_t layerIndex = -1;
    int32_t maxVoices = 0;
    std::atomic<int32_t> polyphony{0};
    std::atomic<bool> mono{false};
    bool chokeRouting = false;
    int32_t outputChannelCount = 1;
    int32_t firstOutputChannel = 0;
    int32_t lastOutputChannel = 0;
    std::atomic<bool> enabledForEvents{true};
    std::atomic<bool> activeLayer{true};
    // The load hold (written by the loading thread) and the audio thread's mark inside the layer.
    std::atomic<bool> loadHold{false};
    std::atomic<bool> inLayerWork{false};
    // Left by a load for the audio thread: the voices to free; and the module reset the audio queue
    // asked for while the layer was held (audio thread).
    std::atomic<bool> voiceStopPending{false};
    bool moduleResetPending = false;
    bool alwaysProcess = false;
    int32_t renderedCount = 0;

    // The queue filled by QueueMidiEvent, sorted by offset and arrival, and the copy the audio thread
    // replays from, with the kept releases it took, so the lock is only held while events are copied
    // (and kept releases moved in) and never during a render.
    MidiEvent_s events[kEventQueueCapacity];
    std::atomic<int32_t> eventCount{0};
    std::unique_ptr<MidiEvent_s[]> replay;  // kEventQueueCapacity + kKeptCapacity
    std::atomic<int32_t> droppedEvents{0};
    int32_t replayCount = 0;

    Lock_c renderLock;
    Lock_c parameterLock;
    Lock_c eventLock;
    int32_t currentVoice = -1;

    std::atomic<double> stepLength{11025.0};
    double stepPosition = 2.0;
    double syncPhases[kSyncPhaseCount] = {};
    std::atomic<double> syncIncrements[kSyncPhaseCount] = {};
    float notePolarity = -1.0f;

    // Receive switches, transpose.
    std::atomic<bool> modWheelEnabled{true};
    std::atomic<bool> aftertouchEnabled{true};
    std::atomic<bool> sustainEnabled{true};
    std::atomic<int32_t> transpose{0};
    std::atomic<bool> legatoOption{false};

    // Controllers: targets, current values and the per-sub-block tables of a render chunk.
    float target[kSignalCount] = {};
    float current[kSignalCount] = {};
    float steps[kSignalCount][kControllerSteps] = {};
    int32_t stepCount = 0;
    int32_t stepIndex = 0;
    float volume = 0.0f;
    float pan = 0.0f;
    float general[4] = {};
    // Written by the audio thread and by the reception switch (a host write on another thread).
    std::atomic<float> receivedPressure{0.0f};
    std::atomic<float> appliedPressure{0.0f};
    int32_t registeredParameter = -1;
    bool registeredComplete = true;

    bool pedalDown[kMidiChannels] = {};
    std::unique_ptr<NoteC_c[]> holdList;
    int32_t holdCapacity = 0;  // 2 x maximum voices: one more is allocated than used
    int32_t heldNoteCount = 0;

    // Mono key memory by sounding key: the press order (0 when not held) and the note as played.
    // A running press number stands in for the note-on time: it orders presses exactly and never
    // wraps like the millisecond clock.
    int64_t keyPressOrder[kKeyCount] = {};
    NoteC_c keyRecord[kKeyCount];
    int64_t pressCounter = 0;
    std::atomic<bool> keyMemoryClearPending{false};

    int32_t lastKey[kMidiChannels] = {};
    bool takenVoiceWasHeld = false;

    // Releases that found the queue full: note-offs counted per channel and key (up to 255 a block),
    // pedal releases and all-notes-off as a bit per channel. Filled under the queue's lock and copied
    // for the replay with the events; rarely touched, so they lie after everything else.
    struct OverflowReleases_s {
        uint8_t noteOffs[kMidiChannels][kKeyCount];
        uint16_t pedalUps;
        uint16_t allNotesOff;
        bool any;
    };
    OverflowReleases_s overflow{};
    OverflowReleases_s overflowReplay{};

    // One numbering of arrivals orders the queued events, the kept releases and the blocks: an event
    // takes its number under the queue's lock, a release when it is kept, and a block a mark as it
    // takes the queue (under the lock when it copies it). A block plays what is numbered before its
    // mark: a thread numbers a release only after it queued its earlier events, so a block that takes
    // the release finds those events queued, and copies them, or played them before. What is
    // numbered before the previous block's mark has missed its block and plays first.
    std::atomic<uint64_t> arrivals{0};
    // Kept releases numbered before this are let go unplayed (the queue was cleared after them).
    std::atomic<uint64_t> discardBefore{0};
    // The mark of the last block that took the queue (audio thread).
    uint64_t blockMark = 0;

    // Releases that found the queue's lock busy. A thread claims the first free slot, fills it and
    // marks it kept. They are taken by the audio thread as its block takes the queue, or moved into
    // the queue by a thread that holds the lock to queue an event, so that a block that cannot get
    // the lock leaves none waiting for room. The other fields are written between the claim and the
    // kept mark, and read after it. keptCount counts the claimed slots, so most blocks look at none;
    // keptTop is one past the highest slot ever claimed, so that a look goes no further; keptTaking
    // is held, never waited for, by a thread taking releases outside the audio thread's lock section.
    static constexpr uint8_t kSlotFree = 0;
    static constexpr uint8_t kSlotWriting = 1;
    static constexpr uint8_t kSlotKept = 2;
    struct KeptRelease_s {
        uint64_t arrival = 0;
        int32_t offset = 0;
        uint8_t message[3] = {};
        std::atomic<uint8_t> state{kSlotFree};
    };
    // Made with the layer, as is the replay's room for them; kept off the stack of whoever makes one.
    std::unique_ptr<KeptRelease_s[]> keptSlots;
    std::atomic<int32_t> keptCount{0};
    std::atomic<int32_t> keptTop{0};
    std::atomic<bool> keptTaking{false};
};
