// `OscAnalog3_c`: the analog-model oscillator. A band-limited blend of a falling sawtooth and a
// variable-width pulse plus a square sub-oscillator one octave down, rendered at twice the rate
// below 50 kHz through a fixed low-pass that also decimates. Level, pitch and pulse width follow
// the voice's per-tick streams; it can frequency- or amplitude-modulate itself from its input bus,
// act as a hard-sync source or slave, render five detuned copies, and drifts through `AnaDrift_c`.
// `AnalogUnisonSet_c` renders the detuned copies of several such oscillators side by side.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/audio_bus.h"
#include "framework/generator_base.h"
#include "sources/analog_drift.h"

struct OscAnalogBlock_s;
class InBuffer2_c;

class OscAnalog3_c : public Generator_c {
public:
    // Parameter numbers.
    enum Param_e : int32_t {
        kParamOffOn = 1,
        kParamWaveform = 2,
        kParamPulseWidth = 3,
        kParamUnusedMode = 4,
        kParamOctave = 5,
        kParamSemitone = 6,
        kParamTrack = 7,
        kParamCent = 8,
        kParamSpread = 12,
        kParamFreeRun = 13,
        kParamSubLevel = 14,
        kParamCount = 15,
    };
    static constexpr int32_t kModuleCode = ('G' << 24) | ('O' << 16) | ('0' << 8) | '2';
    // At and above this rate the oscillator runs one step per output sample, below it two.
    static constexpr float kSingleStepRate = 50000.0f;
    // At and below this rate the oscillator is inactive.
    static constexpr float kMinimumRate = 22000.0f;
    // Level-stream values beyond this are taken as this (NaN as silence).
    static constexpr float kMaxLevel = 1000.0f;

    // The state of one sub-voice.
    struct State_s {
        double phase = 1.000000001;     // position within the current half-cycle
        double increment = 1e-9;        // per oversampled step
        double appliedIncrement = 1e-9; // after frequency modulation
        double rampOffset = 0.0;        // -1 in the first half, 0 in the second
        float rampAmp = 0.0f;           // -level × (1 - w)
        double squareAmp = -1.0;        // its sign is the half-cycle's sign
        bool secondHalf = true;
        float subAmp = 0.0f;
        bool subFlag = true;
        double rate1 = 0.0;             // increments of the first and second half
        double rate2 = 0.0;
        double width = 1.0;             // working pulse width
        double halfIncrement = 1.0;     // from the last control tick
        double hp = 0.0, bp = 0.0, lp = 0.0;  // output smoothing filter
        float dc = 0.0f;                // DC blocker
    };

    // Parameter values read once per block.
    struct TickInputs_s {
        double pulseWidth;
        double w;
        double subLevel;
    };

    OscAnalog3_c();

    int32_t GetModuleCode() const override { return kModuleCode; }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    bool UpdateActive() override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    // Binds the set, computes the note's frequency and restarts the phases unless the voice was
    // taken from a sounding note, the note is legato or "FreeRun" is on.
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;

    // Sub-voice 0 only, whatever the spread.
    bool Render(int32_t frames) override;
    // All five sub-voices at their detune factors, each from its own state bank.
    bool RenderUnison(int32_t frames, float spread) override;
    bool RenderSubVoice(int32_t frames, int32_t subVoice) override;
    bool RenderPlain(int32_t frames, int32_t subVoice) override;
    bool RenderFrequencyModulated(int32_t frames, int32_t subVoice) override;
    bool RenderAmplitudeModulated(int32_t frames, int32_t subVoice) override;

    // The voice's three per-tick streams (one float per 8 output frames of the block).
    void BindStreams(const float* level, const float* pitch, const float* pulseWidth);
    // Unison factor of sub-voice k (0..4) at a spread.
    static double GetUnisonFactor(int32_t subVoice, double spread);

    AnaDrift_c& GetDrift() { return drift; }
    int32_t GetOversampling() const { return oversampling; }
    double GetBaseFrequency() const { return baseFrequency; }
    const State_s& GetState() const { return state; }
    const State_s& GetBank(int32_t k) const { return banks[k]; }

private:
    // Renders `Lanes` sub-voices from firstSubVoice on, from and into `states`, at their base
    // frequencies, side by side.
    template <int32_t Mode, bool Slave, int32_t Lanes>
    void Kernel(int32_t frames, int32_t firstSubVoice, State_s* states, const double* frequencies);
    // What the block's first `ticks` ticks give every sub-voice alike, into set `set`'s tick arrays.
    void SharedTicks(OscAnalogBlock_s& block, int32_t set, int32_t ticks, const TickInputs_s& in) const;
    // The block's tick values and the increments of `Lanes` sub-voices at `frequencies`, as set `set`.
    template <int32_t Lanes>
    void PrepareLanes(OscAnalogBlock_s& block, int32_t set, int32_t frames, const double* frequencies);
    // The rendered sub-voices' blocks into the output bus, whose write `out` the caller has begun.
    template <int32_t Lanes>
    static void JoinLanes(InBuffer2_c* outBus, float* out, const float* laneBlocks, int32_t frames);
    // The sub-voices' frequencies at a spread.
    void UnisonFrequencies(float spread, double* frequencies) const;
    // Whether RenderUnison would render the plain kernel into a writable bus of the voice, as a set
    // renders it.
    bool CanRenderInSet(int32_t frames) const;
    void ResetPhases();

    AnaDrift_c drift;
    const float* levelStream = nullptr;
    const float* pitchStream = nullptr;
    const float* pulseWidthStream = nullptr;
    double baseFrequency = 0.0;
    // Written by the parameter side, read at every control tick.
    std::atomic<double> pulseWidthValue{1.0};
    std::atomic<double> blend{0.5};
    std::atomic<double> subLevelSquared{0.0};
    int32_t oversampling = 2;
    double stepFraction = 0.5;  // 1 / oversampling
    State_s state;
    State_s banks[kMaxSubVoices];

    friend class AnalogUnisonSet_c;
};

// Several analog oscillators' unison renders side by side: their sub-voices share the wide loop's
// vectors, whose filter chains then overlap. Each oscillator's sub-voices come out exactly as its
// own RenderUnison gives them; each joins its bus when the caller says, in the caller's order.
class AnalogUnisonSet_c {
public:
    static constexpr int32_t kSlots = 4;

    // Renders the sub-voices of the oscillators in the first `count` (at most kSlots) slots, each at
    // its spread; a slot without one (null) is no member. Renders when there are two to four, the
    // wide kernel set is in use and every one of them can (CanRenderInSet, the same oversampling);
    // otherwise renders nothing and has no members.
    void Render(OscAnalog3_c* const* slots, const float* spreads, int32_t count, int32_t frames);
    int32_t GetMembers() const { return members; }
    bool Has(int32_t slot) const { return slot >= 0 && slot < kSlots && memberOfSlot[slot] >= 0; }
    // The slot's sub-voices into its oscillator's output bus, as its RenderUnison writes them;
    // returns what RenderUnison returns (false also for a slot that is no member).
    bool Join(int32_t slot);

private:
    float lanes[kSlots][Generator_c::kMaxSubVoices][kEngineBlockSize];
    OscAnalog3_c* oscillators[kSlots] = {};
    int32_t memberOfSlot[kSlots] = {-1, -1, -1, -1};
    int32_t members = 0;
    int32_t frames = 0;
};
