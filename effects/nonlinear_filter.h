// `FilterXM_c`: the voice's nonlinear filter model ("Scream"). A chain of one-pole low-pass stages
// in double precision around a saturating feedback path, in seven responses. One kernel template
// over response and over modulated or static use gives the family.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/filter_model.h"

class FilterXM_c : public FilterModel_c {
public:
    enum Type_e : int32_t {
        kTypeLP12 = 1,
        kTypeLP24 = 2,
        kTypeHP12 = 3,
        kTypeHP24 = 4,
        kTypeBP12 = 5,
        kTypeBP24 = 6,
        kTypeFlat = 7,
    };
    enum ParameterIndex_e : int32_t {
        kParamOffOn = 1,
        kParamType = 2,
        kParamCutoff = 3,
        kParamResonance = 4,
        kParamCutKeyF = 5,
        kParamSlope = 6,
        kParameterCount = 7,
    };

    // Stages and feedback, carried from block to block.
    struct State_s {
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        double s4 = 0.0;
        double fb = 0.0;
        // The fused low-pass step's feedback in two parts, fb = 0.198 m + r (the plain kernels
        // leave m = 0, r = fb).
        double m = 0.0;
        double r = 0.0;
    };

    // Everything one kernel reads and carries.
    struct Kernel_s : FilterKernelIo_s {
        float rateFactor = 0.2f;
        float staticCoefficient = 0.0f;
        float staticResonance = 0.0f;
        float k = 0.0f;
        float currentResonance = 0.0f;
        float levelTarget = 0.0f;
        float levelStep = 0.0f;
        float level = 0.0f;
        float pan = 1.0f;
        State_s* state = nullptr;
    };

    // Two filters rendered side by side (see ProcessPair).
    struct KernelPair_s {
        Kernel_s* first = nullptr;
        Kernel_s* second = nullptr;
    };

    FilterXM_c();

    void SetSampleRate(float rate) override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    int32_t GetModuleCode() const override;
    float GetControlValue(int32_t which) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    void RouteBypass(int32_t frames) override;
    // This filter and `next`, both modulated and of one response, rendered side by side as they
    // would be one after the other. In `series` the next reads the bus this one writes, which is
    // then folded to its left side, as series filters hear it. False, with nothing done, where the
    // two cannot run so; the caller then runs them in turn.
    bool ProcessPair(FilterXM_c& next, bool series, int32_t frames);

    int32_t GetType() const { return type.load(std::memory_order_relaxed); }
    float GetStaticCoefficient() const { return staticCoefficient.load(std::memory_order_relaxed); }
    float GetRateFactor() const { return rateFactor.load(std::memory_order_relaxed); }
    float GetCutoffState() const { return cutoffState; }
    float GetCurrentLevel() const { return level; }
    float GetPan() const { return pan; }
    const State_s& GetState() const { return state; }

private:
    // Runs the kernel of the type (modulated or static) into a stereo write on the output bus that
    // the caller commits; false when the write was never begun (nothing to commit).
    bool RenderKernel(int32_t frames);
    // The state a kernel carries from block to block, into a kernel and back.
    void LoadCarried(Kernel_s& k);
    void StoreCarried(const Kernel_s& k);

    // Written by Update and SetSampleRate on the thread of the change, read once per block.
    std::atomic<float> cutoffControl{1.0f};
    std::atomic<float> resonanceControl{0.0f};
    std::atomic<int32_t> type{0};
    std::atomic<float> staticCoefficient{0.0f};
    std::atomic<float> rateFactor{0.2f};

    // Audio-thread state.
    float cutoffState = -9.9f;
    float currentResonance = -9.9f;
    float levelTarget = -9.9f;
    float levelStep = -9.9f;
    float level = 0.0f;
    float pan = 1.0f;
    State_s state;
};
