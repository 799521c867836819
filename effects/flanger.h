// `Flanger1_c`, the layer flanger: the mono mix of the input and the fed-back wet signal goes into one
// power-of-two delay line read at two fractional positions, one per output channel. A triangle LFO
// (free or tempo-synced) sweeps both delays around the set time, the right one up to half a cycle
// apart, and can pan the wet signal. The read positions get new targets every 8 samples and glide
// to them in between.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "effects/delay_line.h"
#include "framework/effect_base.h"

class Flanger1_c : public VariatorInst_c {
public:
    static constexpr int32_t kParameterCount = 12;
    enum Param_e : int32_t {
        kOnOff = 1,
        kWet = 2,
        kInvertWet = 3,       // "InvertFeedback" at index 3 inverts the wet signal
        kTime = 4,
        kFeed = 5,
        kInvertFeedback = 6,
        kPhase = 7,
        kModRate = 8,
        kFrequency = 9,
        kTimeDepth = 10,
        kPanDepth = 11,
    };
    static constexpr int32_t kFrequencyOff = -13;
    static constexpr int32_t kControlInterval = 8;
    static constexpr int32_t kRebaseBit = 1 << 24;

    Flanger1_c() = default;
    ~Flanger1_c() override;

    // Sizes the line for at least twice 85 ms; an enabled flanger swaps it while no block runs.
    void SetSampleRate(float rate) override;
    // Starts from where ClearState leaves it.
    void Resume() override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    // Where a fresh flanger stands: the line reads as its guard fill (through a mark, without a pass
    // over it), the head at half the line, the taps at 0, the sweep and the control count at their
    // start.
    void ClearState() override;
    int32_t GetModuleCode() const override;
    bool IsTempoSynced() const override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    bool Disable() override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    float GetTailSeconds() const override;

    // Smallest power of two holding 2 + 2 × trunc(0.085 × rate) samples (at least 2).
    static int32_t LineSizeFor(float rate);

    // The line read between two samples at a running position; floor, not truncation, so positions
    // below 0 (just after a resume) read between their neighbours.
    static float ReadTap(const float* line, int32_t mask, double position)
    {
        const double whole = std::floor(position);
        const int64_t i = static_cast<int64_t>(whole);
        const float f = static_cast<float>(position - whole);
        return (1.0f - f) * line[i & mask] + f * line[(i + 1) & mask];
    }
    // The same read of a line cleared through a mark, `i` samples into the block.
    static float ReadMarkedTap(const float* line, int32_t mask, double position, const LineClearMark_c& mark, int32_t i)
    {
        const double whole = std::floor(position);
        const int64_t k = static_cast<int64_t>(whole);
        const float f = static_cast<float>(position - whole);
        return (1.0f - f) * ReadMarkedSlot(line, mask, static_cast<int32_t>(k & mask), mark, i) +
               f * ReadMarkedSlot(line, mask, static_cast<int32_t>((k + 1) & mask), mark, i);
    }

    int32_t GetLineSize() const { return lineSize; }
    float GetLfoRate() const { return lfoRate.load(std::memory_order_relaxed); }
    float GetWet() const { return wet.load(std::memory_order_relaxed); }
    float GetFeedback() const { return feedback.load(std::memory_order_relaxed); }
    float GetDelaySamples() const { return delay.load(std::memory_order_relaxed); }
    // Audio-thread state; read only while no block runs.
    int64_t GetWriteIndex() const { return writeIndex; }
    // Moves the running positions as if that many samples had passed (tests of the rebase).
    void SkipAheadForTest(int32_t samples);
    // Whether the line still reads through the mark of its last clear.
    bool IsClearPending() const { return clearMark.Pending(); }
    // Writes the guard fill into the slots the mark still covers and drops the mark: the line then
    // holds what it reads as, for the plain kernel (tests that compare with a filled line).
    void FillClearedLineForTest();
    // The line's memory, for tests that look at what a clear leaves in it.
    float* GetLineForTest() { return line; }

private:
    bool StopProcessing();
    // kMarked: the line is read through the clear's mark (the first lap after a clear).
    template <bool kMarked>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    void ControlStep();

    // Audio-thread state (the line is replaced only while no block runs).
    int32_t lineSize = 0;
    int32_t lineMask = 0;
    double leftPosition = 0.0;
    double rightPosition = 0.0;
    double leftStep = 0.0;
    double rightStep = 0.0;
    int64_t writeIndex = 0;
    float* line = nullptr;  // lineSize + 17 floats
    LineClearMark_c clearMark;
    float lfoPhase = 0.0f;
    float leftTriangle = 0.0f;
    // Samples since the last control step, carried across blocks so chunk lengths do not change
    // the sweep.
    int32_t controlCount = 0;

    // Written by Update on the thread of the change, read by the block.
    std::atomic<float> lfoRate{0.0f};
    std::atomic<float> lfoPhaseStep{0.0f};
    std::atomic<float> wet{0.0f};
    std::atomic<float> delayTime{0.0f};
    std::atomic<float> feedback{0.0f};
    std::atomic<float> phaseOffset{0.0f};
    std::atomic<float> timeDepth{0.0f};
    std::atomic<float> panDepth{0.0f};
    std::atomic<float> delay{0.0f};
};
