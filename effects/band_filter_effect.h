// BandFilterEffect_c: the base of the two layer effects built on the state-variable band of
// band_filter_state.h, the sweep filter (GloFil_c) and the envelope wah (WahWah_c): their two
// channel states and the coefficient of the last control tick, and the mix both derive alike from
// "Resonance", "Wet" and "Level (D+W)". Both are active with a parameter row above 1000 Hz.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/band_filter_state.h"
#include "framework/effect_base.h"

class Parameter_c;

class BandFilterEffect_c : public VariatorInst_c {
public:
    bool UpdateActive() override;

    double GetTickCoefficient() const { return tickF; }
    double GetDamping() const { return q.load(std::memory_order_relaxed); }
    float GetWetGain() const { return wetGain.load(std::memory_order_relaxed); }
    float GetDryGain() const { return dryGain.load(std::memory_order_relaxed); }

protected:
    // The damping (2 − r) r from "Resonance", and the wet and dry gains from "Wet" under
    // "Level (D+W)", read from the row at the indices the effect gives.
    void UpdateMix(const Parameter_c* row, int32_t resonanceIndex, int32_t wetIndex, int32_t levelIndex);
    // Both channels and the tick coefficient back to rest; the mix stays as set.
    void ClearBand();

    // Audio-thread state.
    double tickF = 0.0;
    BandFilterChannel_s left;
    BandFilterChannel_s right;

    // Written by Update on the thread of the change.
    std::atomic<double> q{0.0};
    std::atomic<float> wetGain{0.0f};
    std::atomic<float> dryGain{0.0f};
};
