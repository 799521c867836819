// Delay2_c: the layer's "Delay" effect. One delay line read by a left and a right tap whose
// lengths a sine LFO pushes in opposite directions, with feedback from both taps through a
// switchable one-pole filter. The time is in milliseconds or follows the host tempo; the taps
// glide to a changed time at 0.25 to 4 times normal speed, bending the pitch like a tape delay.
#pragma once

#include <array>
#include <cstdint>

#include "effects/delay_line.h"
#include "effects/shared_value.h"
#include "framework/effect_base.h"

class Delay2_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTime = 2,
        kFeed = 3,
        kFilterOld = 4,  // the filter of stored settings of the earlier form
        kWet = 5,
        kModRate = 6,
        kModDepth = 7,
        kSync = 8,       // the sync switch of stored settings of the earlier form
        kTimeSync = 9,
        kFilter = 10,
        kRateSync = 11,
        kParameterCount = 12,
    };
    static constexpr int32_t kTimeSyncOff = 3;
    static constexpr int32_t kRateSyncOff = -13;

    Delay2_c();
    ~Delay2_c() override;

    int32_t GetModuleCode() const override;
    bool IsTempoSynced() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void Enable() override;
    bool Disable() override;
    void SetSampleRate(float rate) override;
    void ClearState() override;
    void Resume() override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    // The delay time × the repeats that take an echo 120 dB down, plus 0.1 s.
    float GetTailSeconds() const override;

    int32_t GetLineLength() const { return lineLength; }
    float GetDelaySamples() const { return delaySamples.Get(); }
    float GetFeedbackGain() const { return feedback.Get(); }
    float GetFilterCoefficient() const { return filterCoefficient.Get(); }
    bool IsFilterOff() const { return filterOff.Get(); }
    bool IsFilterLowPass() const { return filterLowPass.Get(); }
    float GetLfoStep() const { return lfoStep.Get(); }
    double GetReadSpeed(int32_t tap) const { return speeds[tap]; }
    int32_t GetWritePosition() const { return writePosition; }
    double GetReadPosition(int32_t tap) const { return reads[tap]; }
    // The line as it is in memory: slots not written since a clear still hold what they held.
    const float* GetLine() const { return line; }

    // Delay time in seconds from a row at a rate for a line of `length` samples: synced or in
    // milliseconds, halved until it fits.
    static double DelaySeconds(const Parameter_c* row, float rate, int32_t length);

private:
    enum FilterMode_e : int32_t { kPlain, kLowPassMode, kHighPassMode };
    // (Re)allocates the line for a rate; on failure the module keeps no line.
    void Allocate(float rate);
    // kMarked: the line was cleared through its mark and the head has not yet gone round it.
    template <bool kStereoIn, int32_t kMode, bool kMarked>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    template <bool kMarked>
    void RenderBlock(bool stereoIn, int32_t mode, const float* inL, const float* inR, float* outL, float* outR,
                     int32_t n);

    float* line = nullptr;
    int32_t lineLength = 0;
    int32_t mask = 0;
    std::array<float, 512> sine{};

    // Audio-thread state.
    int32_t writePosition = 0;
    double reads[2] = {};
    double speeds[2] = {};
    float lfoPhase = 0.0f;
    float lowPassState = 0.0f;
    float dcState = 0.0f;
    int32_t tickPhase = 0;  // samples since the last control tick, carried across blocks
    bool placeTaps = false;  // a restart puts the taps on their targets at the next tick
    LineClearMark_c cleared;  // what a clear left unwritten reads as the guard fill

    SharedValue<float> delaySamples{0.0f};
    SharedValue<float> lfoStep{0.0f};
    SharedValue<float> depth{0.0f};
    SharedValue<float> feedback{0.2f};
    SharedValue<float> wet{0.4f};
    SharedValue<bool> filterOff{true};
    SharedValue<bool> filterLowPass{false};
    SharedValue<float> filterCoefficient{1.0f};
    SharedValue<bool> clearFilters{false};
    SharedValue<float> tailSeconds{0.0f};
};
