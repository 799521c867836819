// `Phaser1_c`, the layer phaser: one to nine first-order all-pass stages whose common coefficient a
// triangle LFO sweeps, the soft-clipped chain output fed back into the chain input and mixed with the
// dry signal. With stereo spread off one chain runs on the mono sum; with spread on each channel has
// its own chain, the right sweep up to half a cycle ahead. Signals run scaled by 0.05 inside.
// The phaser holds its simple LFO, a module row of its own in stored programs, and keeps it on
// "Triang" at the sweep rate in the set it plays.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/effect_base.h"
#include "framework/linear_segment.h"
#include "sources/lfo.h"

// The phaser's sweep: the triangle of the layer LFO (0 at the start, +1 a quarter cycle later, -1 at
// three quarters) written as linear segments counted in control ticks of 8 samples. Fractions of a
// tick carry from segment to segment, so the period holds on average.
struct PhaserSweep_s {
    static constexpr int32_t kEntries = 4;
    LinearSegment_s segment{};
    int32_t position = 0;
    float remainder = 0.0f;
    // Restarts the triangle at its start with value 0.
    void Restart(float ticksPerCycle);
    // The next segment of the triangle.
    void Next(float ticksPerCycle);
    // One control tick: value += step, and the next segment when this one is spent.
    float Advance(float ticksPerCycle);

private:
    void Shape(float ticksPerCycle);
};

class Phaser1_c : public VariatorInst_c {
public:
    static constexpr int32_t kParameterCount = 10;
    static constexpr int32_t kMaxStages = 9;
    static constexpr int32_t kControlInterval = 8;
    enum Param_e : int32_t {
        kOnOff = 1,
        kWet = 2,
        kSpeed = 3,
        kCenter = 4,
        kDepth = 5,
        kFeedback = 6,
        kInvert = 7,
        kStages = 8,
        kStereo = 9,
    };

    Phaser1_c();
    ~Phaser1_c() override = default;

    // Restarts the sweep at the start of its triangle and clears the chains.
    void Resume() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Clears the chains and restarts the sweep at the start of its triangle.
    void ClearState() override;
    int32_t GetModuleCode() const override;
    // The base notification, then the LFO's rate from "Phaser Speed", running free.
    bool ParameterChanged(int32_t set, int32_t index) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    float GetTailSeconds() const override;

    // The held simple LFO, for the engine's module rows.
    LFOSimp_c& GetLfo() { return lfo; }
    // "Phaser Speed" in whole hundredths of a hertz, cut toward zero: the LFO's rate.
    static int32_t SpeedHundredths(const Parameter_c* row);
    // The sweep rate: "Phaser Speed" in whole 0.01 Hz steps, cut toward zero.
    float GetSweepRate() const { return sweepRate.load(std::memory_order_relaxed); }
    int32_t GetStageCount() const { return stageCount.load(std::memory_order_relaxed); }
    float GetFeedbackAmount() const { return feedbackAmount.load(std::memory_order_relaxed); }
    float GetOutputGain() const { return outputGain.load(std::memory_order_relaxed); }
    float GetTapSign() const { return tapSign.load(std::memory_order_relaxed); }

    // The soft-clipped tap of a chain's output, fed back and mixed; inline in the kernels.
    static inline float FeedbackTapMono(float chainOutput, float sign);
    static inline float FeedbackTapStereo(float chainOutput, float sign);

private:
    template <int32_t kStages, bool kStereo>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    using Kernel_t = void (Phaser1_c::*)(const float*, const float*, float*, float*, int32_t);
    static const Kernel_t kKernels[2][kMaxStages];
    void ControlStep();

    LFOSimp_c lfo;

    // Audio-thread state.
    PhaserSweep_s sweep;
    float tapL = 0.0f;
    float tapR = 0.0f;
    float statesL[kMaxStages] = {};
    float statesR[kMaxStages] = {};
    float coefficientL = 0.0f;
    float coefficientR = 0.0f;
    // Samples since the last control step, carried across blocks so chunk lengths do not change
    // the sweep.
    int32_t controlCount = 0;

    // Written by Update on the thread of the change, read by the block.
    std::atomic<int32_t> stageCount{5};
    std::atomic<float> spread{0.0f};
    std::atomic<bool> stereoOn{false};
    std::atomic<float> wet{0.6f};
    std::atomic<float> outputGain{14.0f};
    std::atomic<float> depth{0.6f};
    std::atomic<float> centre{1760.0f};
    std::atomic<float> feedbackAmount{0.75f};
    std::atomic<float> tapSign{-0.998f};
    std::atomic<float> sweepRate{0.4f};
    std::atomic<float> ticksPerCycle{0.0f};  // control ticks per sweep cycle
    std::atomic<float> twoOverRate{0.0f};
};
