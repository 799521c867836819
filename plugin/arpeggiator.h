// StepSeq_c: the arpeggiator and step sequencer of a layer ('SEQ1'). It keeps the notes the layer
// holds sorted by pitch and, on a step clock that follows the host tempo, plays them one at a time
// (or all together) in the chosen order over a range of octaves, shaped by a pattern of up to 128
// steps whose velocities also mark rests and ties, with swing and a gate length. Every step start
// publishes the step velocity / 127 as the layer's "Arpeggiator" modulation value.
//
// Threads: notes, keys and processing belong to the audio thread (the layer's event replay and
// render). Update runs where parameters change; it only writes atomics that the audio thread
// takes over at its next operation, so a mode change that must stop the arpeggiator is carried
// out on the audio thread, never under its feet.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/module_base.h"
#include "framework/note.h"

class Instrument_c;
class Synth;

// Where an arpeggiator publishes its "Arpeggiator" modulation value: the layer that holds it.
class SequencerValueSink {
public:
    virtual void SetSequencerValue(int32_t i, float value) = 0;

protected:
    ~SequencerValueSink() = default;
};

class StepSeq_c : public Part_c {
public:
    enum Parameter_e : int32_t {
        kVersion = 0,
        kOnOff = 1,  // stored, not read
        kMode = 2,
        kResolution = 3,
        kLength = 4,
        kOctaves = 5,
        kSwing = 6,
        kPlayedVelocity = 7,
        kFixNote = 8,      // stored, not read
        kFixVelocity = 9,  // stored, not read
        kStepData = 10,
        kNoteLength = 11,
        kFileIo = 12,
        kRestartResets = 13,  // the second "On/Off": a restart starts the pattern from step 1
        kParameterCount = 14,
    };
    enum Mode_e : int32_t {
        kModeOff = 0,
        kModeModOnly,
        kModeUp,
        kModeDown,
        kModeUpDown,
        kModeUpDownPlus,
        kModeDownUp,
        kModeDownUpPlus,
        kModeRandom,
        kModeChord,
        kModeAsPlayed,
    };
    static constexpr int32_t kMaxSteps = 128;
    static constexpr int32_t kDefaultMaxSteps = 32;
    static constexpr int32_t kHeldCapacity = 32;
    static constexpr int32_t kSoundingCapacity = 48;
    // Playhead, length, then a note and a velocity character per step (each value + 1).
    static constexpr int32_t kStepDataLength = 2 + 2 * kMaxSteps;
    static constexpr int32_t kStepOff = 0;
    static constexpr int32_t kStepTie = 128;
    static constexpr int32_t kNoPitch = 255;

    explicit StepSeq_c(int32_t defaultStepVelocity = 100);
    ~StepSeq_c() override;

    using Part_c::Attach;
    using Part_c::NoteOff;
    using Part_c::NoteOn;

    // --- Part_c ---------------------------------------------------------------------------------
    // Stops with the step index back to 0 (carried out by the audio thread).
    void Suspend() override;
    // Each set back to its defaults except its "Op.Mode"; a "Mod-Only" set gets the default
    // pattern with every step velocity 60.
    void ResetParameters(int32_t firstSet, int32_t endSet) override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    // Also reaches a switched-off arpeggiator, so it can be switched on again; "File IO" runs the
    // module file command.
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    // Binds the layer's set.
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;

    // --- Own operations --------------------------------------------------------------------------
    // With an owner: slot index, the owning layer and where it takes the modulation value (the
    // same object for the engine's layers), maximum steps clamped into 2..128.
    virtual void Attach(int32_t index, Instrument_c* layer, SequencerValueSink* values, int32_t maxSteps);
    // The offset that lines another layer's restarting arpeggiator up with this one's steps.
    virtual float GetSyncOffset(bool useStretchStart, float resolution);

    // A note enters (trigger: the note as played, handed to the voice).
    void NoteOn(NoteC_c note, NoteC_c trigger);
    // A note leaves.
    void NoteOff(NoteC_c note);
    // The layer's voice went: freed, or taken for another note ("Mod-Only" keeps a note until its
    // note-off has come and the voice it played has gone).
    void DropVoice(int32_t voice);
    // Releases what it sounds, forgets every held note and stops.
    void Reset(bool resetStepIndex);
    void ResetForNotesOff();
    // Asks for a stop from another thread; the audio thread carries it out at its next operation.
    void RequestReset(bool resetStepIndex);
    // Aligns the next restart's first step with the host grid at this sample position.
    void SyncToHost(double samplePosition);
    // One stretch of n samples: plays and releases at step and gate boundaries and has the layer
    // render the pieces between them (slot 0 only).
    void ProcessBlock(int32_t n);

    // --- Queries ----------------------------------------------------------------------------------
    // Samples of one step at the current tempo, sample rate and resolution, without swing.
    float GetStepLength() const;
    int32_t GetStepIndex() const { return stepIndex; }
    int32_t GetPosition() const { return position; }  // -1 while stopped
    int32_t GetGateSamples() const { return gateSamples; }
    int32_t GetRestSamples() const { return restSamples; }
    int32_t GetHeldCount() const { return heldCount; }
    int32_t GetHeldPitch(int32_t i) const { return (i >= 0 && i < heldCount) ? held[i].pitch : -1; }
    int32_t GetSoundingCount() const { return soundingCount; }
    int32_t GetCurrentPitch() const { return current.pitch; }
    int32_t GetOctaveIndex() const { return octaveIndex; }
    int32_t GetPlayhead() const { return playhead.load(std::memory_order_relaxed); }
    int32_t GetStepVelocity(int32_t i) const;
    int32_t GetStepNote(int32_t i) const;
    int32_t GetMode() const { return mode.load(std::memory_order_relaxed); }
    int32_t GetPatternLength() const { return length.load(std::memory_order_relaxed); }
    int32_t GetSequencerIndex() const { return sequencerIndex; }
    int32_t GetMaxSteps() const { return maxSteps; }
    Instrument_c* GetLayer() const { return layer; }

    // The default pattern text: playhead 1, length 17, every step note 60 with this velocity.
    static std::string MakeDefaultPattern(int32_t stepVelocity);

private:
    struct HeldNote_s {
        uint8_t pitch = 0;
        uint8_t velocity = 0;
        uint8_t channel = 0;
        bool released = false;  // "Mod-Only": its note-off came
        int32_t voice = -1;     // "Mod-Only": the voice it plays until that goes; -1 for none
        int32_t arrival = 0;
        NoteC_c trigger;
    };
    struct CurrentNote_s {
        int32_t pitch = kNoPitch;
        int32_t velocity = 0;
        int32_t arrival = 0;
        NoteC_c trigger;
    };

    Synth* Engine() const;
    // Takes over what Update and other threads left for the audio thread.
    void ApplyPending();
    void ApplyModeChange(int32_t oldMode, int32_t newMode);
    void StartStep(int32_t currentMode);
    void EndGate(int32_t currentMode);
    void AdvanceStep(int32_t currentMode);
    void ChooseNext(int32_t currentMode);
    void ChooseUp();
    void ChooseDown();
    void ChooseBounce(bool repeatEnds);
    void ChooseAsPlayed();
    void Take(const HeldNote_s& entry);
    void Play(const HeldNote_s& entry, int32_t stepVelocity);
    void ReleaseSounding();
    void RemoveHeld(int32_t key);
    void RemoveHeldAt(int32_t i);
    void Restart(int32_t currentMode);
    void RenderOwner(int32_t n);
    void Stop();

    // Set up once.
    Instrument_c* layer = nullptr;
    SequencerValueSink* valueSink = nullptr;
    int32_t sequencerIndex = 0;
    int32_t maxSteps = kDefaultMaxSteps;
    int32_t defaultStepVelocity = 100;
    std::string defaultPattern;

    // Written by Update, read by the audio thread.
    std::atomic<int32_t> mode{kModeOff};
    std::atomic<int32_t> length{16};
    std::atomic<int32_t> octaves{1};
    std::atomic<int32_t> resolution{13};
    std::atomic<float> noteLengthFraction{0.5f};
    std::atomic<float> swingFraction{0.0f};
    std::atomic<float> playedVelocityFraction{0.5f};
    std::atomic<bool> restartResets{true};
    std::atomic<uint8_t> stepNotes[kMaxSteps];
    std::atomic<uint8_t> stepVelocities[kMaxSteps];
    std::atomic<int32_t> playhead{1};
    // Bit 0: a stop is asked for; bit 1: with the step index back to 0.
    std::atomic<int32_t> pendingReset{0};

    // Audio thread.
    int32_t appliedMode = kModeOff;
    int32_t stepIndex = 0;
    int32_t position = -1;
    int32_t stretchStartPosition = -1;
    float stepLength = 0.0f;
    int32_t gateSamples = 1;
    int32_t restSamples = 0;
    HeldNote_s held[kHeldCapacity];
    int32_t heldCount = 0;
    int32_t arrivalCounter = 0;
    CurrentNote_s current;
    int32_t octaveIndex = 0;
    bool goingUp = true;
    uint8_t sounding[kSoundingCapacity] = {};
    int32_t soundingCount = 0;
    float syncOffset = 0.0f;
    bool resyncPending = false;
    bool restartPending = false;
};
