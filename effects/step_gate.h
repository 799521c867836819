// `Gator_c`, the layer's tempo-synced step gate: two 16-step on/off patterns (one per output
// channel, texts of '0' and '1') chop the signal in steps of a note value; an off step attenuates
// its channel by the wet amount, gain changes glide through a second-order smoother, and while the
// host transport plays every block pulls the gate's running position to the host's place in the bar.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/effect_base.h"

class Instrument_c;

class Gator_c : public VariatorInst_c {
public:
    static constexpr int32_t kParameterCount = 7;
    static constexpr int32_t kSteps = 16;
    enum ParameterIndex_e : int32_t {
        kFirstPattern = 1,
        kSecondPattern = 2,
        kFrequency = 3,
        kSmooth = 4,
        kLink = 5,
        kWet = 6,
    };
    enum LinkMode_e : int32_t { kLinkOff = 0, kLinkOn = 1, kLinkInverse = 2 };

    // Where the host stands: bar length and position in the bar in frames, time signature.
    struct BarPosition_s {
        int32_t barLength = 0;
        int32_t positionInBar = 0;
        int32_t numerator = 4;
        int32_t denominator = 4;
    };

    Gator_c() = default;
    ~Gator_c() override;

    // The children's resume, then ClearState.
    void Resume() override;
    // Starts again from phase 0 with closed gains that glide open towards the first step's targets;
    // while the host's transport plays, the first block pulls the phase to the host's place.
    void ClearState() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    // The normalised "Wet" for 0; 0 otherwise and without a parameter row.
    float GetControlValue(int32_t which) override;
    bool IsTempoSynced() const override;
    // The base notification, then the link of the two patterns.
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    void ProcessBlock(int32_t frames) override;
    // Rewrites the text in place up to its terminator: '1' becomes '0', anything else '1'.
    virtual void InvertPattern(char* text);

    // The layer whose host position the gate follows (set by the layer that holds it).
    void SetLayer(Instrument_c* owningLayer) { layer = owningLayer; }
    Instrument_c* GetLayer() const { return layer; }

    // The host sync of one block: the phase pulled to the host's step and frame in the bar.
    static float SyncPhase(float phase, float stepFrames, float stepBeats, const BarPosition_s& host);
    // Gain of a step from its pattern character.
    static float StepGain(char c, float wet);

    float GetPhase() const { return phase; }
    float GetStepFrames() const { return stepFrames.load(std::memory_order_relaxed); }
    float GetStepBeats() const { return stepBeats.load(std::memory_order_relaxed); }
    float GetSmoothing() const { return smoothing.load(std::memory_order_relaxed); }
    float GetGain(int32_t channel) const { return channel ? gainR : gainL; }
    int32_t GetStepPosition() const { return stepPosition; }
    int32_t GetLinkMode() const { return linkMode; }
    // The pattern as the render sees it: 16 characters and a terminator.
    const char* GetPattern(int32_t which) const { return which ? patternB : patternA; }

private:
    void CopyPattern(char* destination, const Parameter_c& text);
    uint32_t PatternMask(const char* pattern) const;

    Instrument_c* layer = nullptr;

    // Audio-thread state.
    int32_t stepPosition = -1;
    float gainL = 0.0f;
    float gainR = 0.0f;
    float glideL = 0.0f;
    float glideR = 0.0f;
    float tickStepL = 0.0f;
    float tickStepR = 0.0f;
    float targetL = 0.0f;
    float targetR = 0.0f;
    float phase = 0.0f;
    int32_t tickPhase = 0;  // frames since the last control tick, 0..7, carried across chunks

    // Written by Update on the thread of the change. The render reads the patterns as bit masks
    // (bit i set: step i is on), so it never sees a text half copied.
    char patternA[kSteps + 1] = {};
    char patternB[kSteps + 1] = {};
    int32_t linkMode = kLinkOff;
    std::atomic<uint32_t> masks{0};  // first pattern in the low 16 bits, second in the high
    std::atomic<float> wet{0.0f};
    std::atomic<float> smoothing{0.025f};
    std::atomic<float> stepBeats{0.5f};
    std::atomic<float> stepFrames{0.0f};
};
