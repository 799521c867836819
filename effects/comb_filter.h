// `FilterCM_c`: the comb filter model of a voice's filter slot: a feedback comb with an inverting,
// saturated feedback path and two read taps, one per output channel, spread apart by "Stereo". The
// tuning follows the cutoff control (ten octaves per unit), the feedback the resonance control.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/filter_model.h"

class FilterCM_c : public FilterModel_c {
public:
    enum Param_e : int32_t { kVersion = 0, kCutoff = 1, kResonance = 2, kCutKeyF = 3, kStereo = 4, kParameterCount = 5 };

    FilterCM_c();
    ~FilterCM_c() override;
    FilterCM_c(const FilterCM_c&) = delete;
    FilterCM_c& operator=(const FilterCM_c&) = delete;

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    // 0: cutoff control (1.0 at 20000 Hz, one tenth per octave), 1: resonance control.
    float GetControlValue(int32_t which) override;
    // Above 10000 Hz: a new line for the rate, swapped in while the render is held off.
    void SetSampleRate(float rate) override;
    // Active with all four control streams bound, a rate above 22000 Hz and a line.
    bool UpdateActive() override;
    // A fresh voice (not stolen) re-seeds the taps and clears the part of the line they read first.
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    void ProcessBlock(int32_t frames) override;
    void RouteBypass(int32_t frames) override;

    // The longest tap delay the model can reach at a rate, in samples.
    static double LongestDelay(float rate);

    // For inspection.
    int32_t GetLineLength() const { return lineLength; }
    const float* GetLine() const { return line; }
    int32_t GetWriteIndex() const { return writeIndex; }
    double GetTapPosition(int32_t tap) const { return tap == 0 ? p1 : p2; }
    double GetTapIncrement(int32_t tap) const { return tap == 0 ? increment1 : increment2; }
    float GetCoefficient() const { return F; }
    float GetSmoothing() const { return kappa; }
    float GetStereoFactor() const { return sigma.load(std::memory_order_relaxed); }
    float GetFeedback() const { return feedback; }
    float GetLevelTarget() const { return levelTarget; }
    float GetCurrentLevel() const { return currentLevel; }
    float GetSmoothedPan() const { return pan; }

private:
    // Replaced only while the module is disabled (see SetSampleRate).
    float* line = nullptr;
    int32_t lineLength = 0;
    int32_t mask = 0;
    float window = 0.0f;
    float kappa = 0.2f;

    int32_t writeIndex = 0;
    double p1 = 0.0;
    double p2 = 0.0;
    double increment1 = 0.0;
    double increment2 = 0.0;
    float F = 1.0f;
    float feedback = 0.0f;
    float currentLevel = 0.0f;
    float levelTarget = 0.0f;
    float levelStep = 0.0f;
    float pan = 1.0f;

    // Written by parameter changes on the user-interface thread.
    std::atomic<float> sigma{1.0f};
    std::atomic<float> cutoffControl{1.0f};
    std::atomic<float> resonanceControl{0.0f};
};
