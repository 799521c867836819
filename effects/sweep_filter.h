// `GloFil_c`, the layer's sweep filter: a two-channel state-variable filter (low-pass, high-pass,
// band-pass or notch) with a soft-saturating input stage, whose cutoff a triangle LFO sweeps
// exponentially by up to ±3 octaves every 8 frames; the output mixes filtered and dry signal under
// one level.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/band_filter_effect.h"
#include "framework/linear_segment.h"
#include "sources/lfo.h"

class GloFil_c : public BandFilterEffect_c {
public:
    static constexpr int32_t kParameterCount = 11;
    enum ParameterIndex_e : int32_t {
        kOnOff = 1,
        kWet = 2,
        kType = 3,
        kSaturation = 4,
        kCutoff = 5,
        kResonance = 6,
        kModSpeed = 7,
        kModDepth = 8,
        kLevel = 9,
        kSyncedRate = 10,
    };
    enum Response_e : int32_t { kLowPass = 0, kHighPass = 1, kBandPass = 2, kNotch = 3 };
    // The parameters of the sweep LFO that the filter writes.
    static constexpr int32_t kLfoWaveform = LFOSimp_c::kWaveform;
    static constexpr int32_t kLfoRateHz = LFOSimp_c::kFrequency;
    static constexpr int32_t kLfoRateNotes = LFOSimp_c::kNoteValue;

    // The sweep LFO is held by the filter and bound to its segment; the engine registers it as a
    // module row of its own, which gives it its parameter sets and sample rate.
    GloFil_c();
    ~GloFil_c() override;

    // Restarts the LFO at the start of its triangle; the filter states stay.
    void Resume() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Clears the signal state and restarts the LFO at the start of the waveform it holds; the
    // damping stays as "Resonance" sets it.
    void ClearState() override;
    int32_t GetModuleCode() const override;
    // The base notification, then the LFO's rate from "Filter Mod Speed" and "Frequency".
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;
    float GetTailSeconds() const override;

    LFOSimp_c& GetLfo() { return lfo; }
    const LinearSegment_s& GetSegment() const { return segment; }
    float GetDrive() const { return drive.load(std::memory_order_relaxed); }
    // The coefficient of a sweep position: P(depth × value × 3) × cutoff × 2 / rate in 0.001..1.
    static double SweepCoefficient(float depth, float value, float cutoff, float twoOverRate);

private:
    template <int32_t Response>
    void Render(int32_t frames, const float* inL, const float* inR, float* outL, float* outR);

    LFOSimp_c lfo;
    LinearSegment_s segment;

    // Written by Update on the thread of the change.
    std::atomic<float> drive{0.000001f};
    std::atomic<float> cutoff{10000.0f};
    std::atomic<float> depth{0.0f};
    std::atomic<int32_t> response{kLowPass};
};
