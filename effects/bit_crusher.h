// CrushX_c: the layer's "LoFi" effect. Reduces the signal to a number of bits (with optional error
// feedback and an automatic gain that quantises relative to the signal's own peak), then runs a
// 12 dB state-variable filter and a sample divider that holds, slides or averages, with the filter
// before or after the divider, and mixes the result with the dry input.
#pragma once

#include <array>
#include <cstdint>

#include "effects/shared_value.h"
#include "framework/audio_bus.h"
#include "framework/effect_base.h"

class CrushX_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kResolution = 2,
        kDither = 3,
        kDivider = 4,
        kDividerMode = 5,
        kFilterType = 6,
        kCutoff = 7,
        kResonance = 8,
        kFilterPostDiv = 9,
        kAutoVolume = 10,
        kWet = 11,
        kParameterCount = 12,
    };
    enum DividerMode_e : int32_t { kAverage = 1, kStep = 2, kSlide = 3 };
    enum FilterType_e : int32_t { kLowPass = 1, kHighPass = 2, kBandPass = 3, kBandReject = 4 };

    // The running state of one channel.
    struct Channel_s {
        float error = 0.0f;
        double lp = 0.0, hp = 0.0, bp = 0.0;
        int32_t counter = 0;
        float held = 0.0f;
        float slide = 0.0f;
        float dc = 0.0f;
    };

    CrushX_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    bool UpdateActive() override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    // Both channel states as a restart note-on leaves them, and the peak follower and the
    // alternating offset as a fresh object starts them.
    void ClearState() override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;
    // One channel of the block from the input into the scratch.
    void RenderKernel(int32_t frames, const float* input, float* scratch, Channel_s& state);

    float GetLevels() const { return levelsHalf.Get(); }
    float GetStep() const { return step.Get(); }
    float GetFilterFrequency() const { return filterFrequency.Get(); }
    float GetPeak() const { return peak; }
    float GetRateFactor() const { return rateFactor.Get(); }
    bool IsFilterOn() const { return filterOn.Get(); }
    bool IsDividerOn() const { return dividerOn.Get(); }

    // Resonance is held below full so that the filter keeps a little damping: undamped, a
    // state-variable filter rings without end and a steady input at its cutoff grows without bound.
    static constexpr float kMaxResonance = 0.98f;

private:
    // All four stages over the block, the channels side by side.
    template <int32_t kChannels>
    void RenderChannels(int32_t frames, const float* const* in, float* const* x, Channel_s* const* s);

    // Audio-thread state.
    Channel_s channels[2];
    float peak = 0.01f;
    float offset = 1e-6f;
    std::array<float, kEngineBlockSize> scratch[2] = {};  // the processed channels of the block
    std::array<float, kEngineBlockSize> peaks[2] = {};    // the peak follower at every sample

    SharedValue<float> levelsHalf{7.5f};  // c: half the number of quantisation steps
    SharedValue<float> step{0.1332f};
    SharedValue<float> peakDecay{0.1f};
    SharedValue<float> rateFactor{1.0f};
    SharedValue<float> filterFrequency{1.0f};
    SharedValue<double> filterCoefficient{1.0};
    SharedValue<float> resonance{0.0f};
    SharedValue<bool> filterOn{false};
    SharedValue<bool> dither{false};
    SharedValue<bool> post{false};
    SharedValue<bool> autoVolume{true};
    SharedValue<int32_t> filterType{kLowPass};
    SharedValue<int32_t> divider{1};
    SharedValue<float> dividerWeight{1.0f};
    SharedValue<float> dividerKeep{0.0f};
    SharedValue<bool> dividerOn{false};
    SharedValue<int32_t> dividerMode{kSlide};
    SharedValue<float> wet{1.0f};
    // A restart note-on asks the audio thread to reset both channel states.
    SharedValue<bool> resetChannels{false};
};
