// `FilterMoog_c`: the ladder filter model of a voice's filter slot, a cascade of four one-pole
// sections with the responses "LP 12", "LP 24", "BP 24" and "HP 12" and a switched-off path. It reads
// the slot's mono bus and adds the result, with the slot's level and pan, into the voice's stereo bus.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/filter_model.h"

class FilterMoog_c : public FilterModel_c {
public:
    enum Param_e : int32_t {
        kVersion = 0, kOffOn = 1, kType = 2, kCutoff = 3, kResonance = 4, kRoutBal = 5, kCutKeyF = 6,
        kParameterCount = 8,
    };
    enum Type_e : int32_t { kLP12 = -1, kLP24 = 0, kBP24 = 1, kHP12 = 2 };
    static constexpr int32_t kLineLength = 2048;

    FilterMoog_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // 0: cutoff control (1.0 at 20000 Hz, one eighth per octave), 1: resonance control 0..1, 2: 1.0.
    float GetControlValue(int32_t which) override;
    void SetSampleRate(float rate) override;
    // Active with all four control streams bound and a sample rate above 22000 Hz.
    bool UpdateActive() override;
    // A fresh voice (not stolen) starts from silence with a cleared filter.
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    void ClearState() override;
    void ProcessBlock(int32_t frames) override;
    void RouteBypass(int32_t frames) override;

    // What the kernels carry from tick to tick and from block to block.
    struct State_s {
        // LP 12 / LP 24: y1..y4, u', y1'..y3'; BP 24: a1..a4, b1..b4; HP 12: A and B are [4] and [5].
        float stage[8] = {};
        float line[kLineLength] = {};  // the feedback delay of HP 12
        int32_t writeIndex = 0;
        int32_t delayWhole = 0;
        float delayFraction = 0.0f;
        float lastWritten = 0.0f;
        float f = 0.0f;         // cutoff coefficient
        float r = 0.0f;         // clamped resonance
        float feedback = 0.0f;  // ladder feedback g
    };

    // Tick values and state, for inspection.
    float GetRateFactor() const { return rateFactor.load(std::memory_order_relaxed); }
    float GetDelayScale() const { return delayScale.load(std::memory_order_relaxed); }
    const State_s& GetState() const { return state; }
    float GetCurrentLevel() const { return currentLevel; }
    float GetSmoothedPan() const { return pan; }

private:
    template <class Model>
    void RunKernel(Model model, const FilterKernelIo_s& io, int32_t n);
    void ClearFilter();

    State_s state;
    float currentLevel = 0.0f;
    float levelTarget = 0.0f;
    float levelStep = 0.0f;
    float pan = 1.0f;

    // Written by sample-rate changes on another thread, read by every block.
    std::atomic<float> rateFactor{1.0f};
    std::atomic<float> delayScale{44100.0f * 1.25e-5f};
};
