// `GloVolPan_c`, the last stage of every layer: after the four effect slots it scales the layer's
// signal by the layer level and the engine-wide output scale, pans it with an equal-power law and
// adds it into the layer's output bus.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/effect_base.h"

class GloVolPan_c : public VariatorInst_c {
public:
    static constexpr int32_t kParameterCount = 3;
    enum ParameterIndex_e : int32_t { kLevel = 1, kPan = 2 };
    // Below this overall gain the stage writes nothing.
    static constexpr double kMuteGain = 9.8e-5;

    GloVolPan_c() = default;
    ~GloVolPan_c() override;

    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    // Every reason but the tempo recomputes the two channel gains and the mute.
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    // Active with a parameter row, an input and an output bus; answers whether the output exists.
    bool UpdateActive() override;
    // Adds the input at the gains; a gain changed since the last block is ramped across this one.
    void ProcessBlock(int32_t frames) override;
    float GetTailSeconds() const override;

    // The engine's master-volume factor; the engine runs Update with the parameter reason after it.
    void SetOutputScale(float scale) { outputScale.store(scale, std::memory_order_relaxed); }
    float GetOutputScale() const { return outputScale.load(std::memory_order_relaxed); }
    float GetLeftGain() const { return leftGain.load(std::memory_order_relaxed); }
    float GetRightGain() const { return rightGain.load(std::memory_order_relaxed); }
    bool IsMuted() const { return muted.load(std::memory_order_relaxed); }

private:
    // Written by Update on the thread of the change while the audio thread may render.
    std::atomic<float> leftGain{0.0f};
    std::atomic<float> rightGain{0.0f};
    std::atomic<float> outputScale{1.0f};
    std::atomic<bool> muted{false};
    // Audio thread: the gains the last block ended at, and whether the next block that sounds takes
    // the current gains at once (the first after silence) instead of moving to them.
    float appliedLeft = 0.0f;
    float appliedRight = 0.0f;
    bool fresh = true;
};
