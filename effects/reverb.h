// `Reverb2_c`, the layer reverb: the input summed to mono runs through a predelay line into eight
// parallel damped combs per side, each side's comb sum through two to six allpass diffusers, and the
// scaled result is added to the unchanged input. Delay lengths are set at 44.1 kHz and scaled to the
// running rate; only an enabled reverb holds delay memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/effect_base.h"

// The slots [from, to) of a ring that still hold what they held before the ring was cleared. They
// all lie at or ahead of the ring's head, which a clear puts at slot 0, so the render zeroes, before
// each chunk, only those the chunk will read: a clear costs no pass over the ring, and the first lap
// costs each chunk at most its own frames (plus the farthest a read runs ahead of the head).
struct StaleSlots_s {
    int32_t from = 0;
    int32_t to = 0;
    bool Any() const { return from < to; }
    bool Contains(int32_t j) const { return j >= from && j < to; }
};

// One damped comb. The audio thread owns every field while the module is enabled; the buffers are
// replaced only while no block runs.
struct ReverbComb_s {
    float feedback = 0.0f;
    float* buffer = nullptr;        // length + 17 floats
    int32_t length = 0;
    int32_t baseLength = 0;         // at 44.1 kHz
    int32_t writeIndex = 0;
    float sampleRate = 44100.0f;    // the rate the buffer was sized for
    float dampingState = 0.0f;
    float damping = 0.0f;
    int32_t modulationOffset = 0;   // whole samples the read runs ahead of the write
    float modulationFraction = 0.0f;
    float modulationRate = 0.0f;    // Hz
    float modulationStep = 0.0f;    // signed offset change per sample
    int32_t modulationDepth = 16;   // largest offset in samples
    StaleSlots_s stale;
};

struct ReverbAllpass_s {
    float feedback = 0.5f;
    float* buffer = nullptr;
    int32_t length = 0;
    int32_t baseLength = 0;
    int32_t index = 0;
    float sampleRate = 44100.0f;
    StaleSlots_s stale;
};

struct PredelayLine_s {
    static constexpr int32_t kFadeLength = 32;
    float* buffer = nullptr;        // capacity + 17 floats
    int32_t capacity = 5515;
    int32_t baseCapacity = 5515;
    int32_t position = 0;
    float sampleRate = 44100.0f;
    int32_t length = 100;
    float fadeOut[kFadeLength] = {};
    float fadeIn[kFadeLength] = {};
    StaleSlots_s stale;
};

class Reverb2_c : public VariatorInst_c {
public:
    static constexpr int32_t kCombPairs = 8;
    static constexpr int32_t kAllpassStages = 6;
    static constexpr int32_t kParameterCount = 11;
    enum Param_e : int32_t {
        kOnOff = 1,
        kWetOld = 2,
        kRevTime = 3,
        kDamping = 4,
        kPredelay = 5,
        kWet = 6,
        kFrequency = 7,
        kModulationOn = 8,
        kDiffusors = 9,
        kModFreq = 10,
    };
    static constexpr int32_t kFrequencyOff = 9;   // the list minimum: no tempo sync

    Reverb2_c();
    ~Reverb2_c() override;

    // Enabled: the delay memory is rebuilt for the new rate while no block runs.
    void SetSampleRate(float rate) override;
    void Resume() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Where a fresh reverb stands: silent memories (zeroed lazily, see StaleSlots_s), every head at
    // its start, damping memories at 0 and the combs' walking offsets at 0 and rising.
    void ClearState() override;
    int32_t GetModuleCode() const override;
    bool IsTempoSynced() const override;
    // The row's behaviour, then an old program's "WetOld" moves into "Wet" and is applied.
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void Enable() override;
    bool Disable() override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    // 1.4 × (predelay + "RevTime"), lengthened to the decay of the slowest comb where the room
    // would still sound above -90 dBFS at its end.
    float GetTailSeconds() const override;

    bool HasAllBuffers() const;
    // Predelay time in seconds before it is turned into samples; 0 without a parameter row.
    float GetPredelaySeconds() const;
    // Length in samples of a base length at a rate (the rounding of the original tables).
    static int32_t ScaleLength(int32_t baseLength, float rate);

    // What the block reads, for tests and the editor side.
    float GetWetGain() const { return wetGain.load(std::memory_order_relaxed); }
    float GetFeedback() const { return feedbackShared.load(std::memory_order_relaxed); }
    float GetDamping() const { return dampingShared.load(std::memory_order_relaxed); }
    int32_t GetDiffusorCount() const { return diffusorCount.load(std::memory_order_relaxed); }
    float GetCombInputGain() const { return combInputGain.load(std::memory_order_relaxed); }
    bool IsModulationOn() const { return modulationOn.load(std::memory_order_relaxed); }
    // Audio-thread state; read it only while no block runs.
    const ReverbComb_s& GetComb(bool right, int32_t pair) const { return right ? rightCombs[pair] : leftCombs[pair]; }
    const ReverbAllpass_s& GetAllpass(bool right, int32_t stage) const
    {
        return right ? rightAllpasses[stage] : leftAllpasses[stage];
    }
    const PredelayLine_s& GetPredelay() const { return predelay; }

private:
    // Seconds after the predelay until the settings' room, at its loudest, has fallen to -90 dBFS.
    static double DecayTailSeconds(const Parameter_c* row);
    void AllocateBuffers(float rate);
    void FreeBuffers();
    void InitModulationRates();
    // Audio thread: new depths for every comb; offsets past the new depth are pulled back in.
    void SetModulationDepth(int32_t m);
    // Audio thread: sets the predelay line's length in samples and clears it (lazily). When both
    // the old and the new length exceed 32 samples, the 32 samples about to play fade out and the
    // 32 latest inputs fade in at the line's far end, so the change does not click. Lengths outside
    // the line's capacity are ignored.
    void SetPredelayLength(int32_t n);
    // Before a chunk of `frames`: zeroes the stale slots the chunk will read of every ring it runs
    // (the first `stages` diffusers of each side).
    void ZeroStaleSlots(int32_t frames, int32_t stages);
    // Clears the active and enabled flags and waits until no block runs; false inside our own block.
    bool StopProcessing();
    // Changes queued by Update for the audio thread, applied at the start of the next block.
    void ApplyPendingChanges();
    template <bool kMonoInput, bool kModulated>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

    // Written by Update on the thread of the change, read by the block.
    std::atomic<float> wetGain{1.0f};
    std::atomic<float> feedbackShared{0.0f};
    std::atomic<float> dampingShared{0.0f};
    std::atomic<bool> modulationOn{false};
    std::atomic<int32_t> diffusorCount{4};
    std::atomic<float> combInputGain{0.03f};
    std::atomic<int32_t> pendingDepth{-1};
    std::atomic<int32_t> pendingPredelay{-1};

    ReverbComb_s leftCombs[kCombPairs];
    ReverbComb_s rightCombs[kCombPairs];
    ReverbAllpass_s leftAllpasses[kAllpassStages];
    ReverbAllpass_s rightAllpasses[kAllpassStages];
    PredelayLine_s predelay;
    // Some ring may still hold stale slots (audio-thread state): only then does a chunk look.
    bool staleSlots = false;
};
