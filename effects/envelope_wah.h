// `WahWah_c`, the layer's envelope wah: a two-channel band-pass state-variable filter whose
// frequency follows the loudness of the input (a peak follower with exponential release and an
// attack-smoothed envelope per channel), mixed with the dry input under one level.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/band_filter_effect.h"

class WahWah_c : public BandFilterEffect_c {
public:
    static constexpr int32_t kParameterCount = 9;
    enum ParameterIndex_e : int32_t {
        kOnOff = 1,
        kWet = 2,
        kCutoff = 3,
        kResonance = 4,
        kLevel = 5,
        kSensitivity = 6,
        kAttack = 7,
        kRelease = 8,
    };

    WahWah_c() = default;
    ~WahWah_c() override;

    // The children's resume, then ClearState.
    void Resume() override;
    // Empties the followers, the envelopes and the filter; the resonance stays as set.
    void ClearState() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;
    float GetTailSeconds() const override;

    // What the block works with, for tests and the editor.
    struct Coefficients_s {
        float f0, sensitivity, wet, dry, attack, release;
        double q;
    };
    Coefficients_s GetCoefficients() const;
    float GetEnvelope(int32_t channel) const { return channel ? envelopeR : envelopeL; }
    float GetPeak(int32_t channel) const { return channel ? peakR : peakL; }

private:
    // Audio-thread state.
    float peakL = 0.0f;
    float peakR = 0.0f;
    float envelopeL = 0.0f;
    float envelopeR = 0.0f;
    int32_t tickPhase = 0;  // frames since the last control tick, 0..7, carried across chunks

    // Written by Update on the thread of the change.
    std::atomic<float> sensitivity{0.0f};
    std::atomic<float> f0{0.0f};
    std::atomic<float> attackCoefficient{0.0f};
    std::atomic<float> releaseFactor{0.0f};
};
