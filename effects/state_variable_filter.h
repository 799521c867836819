// `FilterSV3_c`: the voice's state-variable filter model ("Cream"). A two-integrator filter used
// alone for the 12-dB types and twice in series for the 24-dB types, plus "LP2+", a three-times
// oversampled low-pass that can self-oscillate. One kernel template over render mode and type
// gives the whole family; ProcessBlock picks one kernel per block.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/filter_model.h"
#include "effects/state_variable_filter_tick.h"

class InBuffer2_c;

class FilterSV3_c : public FilterModel_c {
public:
    enum Type_e : int32_t {
        kTypeLP12 = 1,
        kTypeLP24 = 2,
        kTypeHP12 = 3,
        kTypeHP24 = 4,
        kTypeBP12 = 5,
        kTypeBP24 = 6,
        kTypeBR12 = 7,
        kTypeBR24 = 8,
        kTypeLP2Plus = 9,
    };
    // How a block is rendered; chosen per block from the binding and the input's layout.
    enum Mode_e : int32_t {
        kModeNone = 0,      // nothing rendered, nothing committed
        kModeStatic = 1,    // no control streams: parameter values, mono input
        kModeAudioRate = 2, // cutoff also driven by the second input bus, per sample
        kModeStereo = 3,    // stereo input, one filter per channel with shared coefficients
        kModeMono = 4,      // the usual case
    };

    enum ParameterIndex_e : int32_t {
        kParamOffOn = 1,
        kParamType = 2,
        kParamCutoff = 3,
        kParamResonance = 4,
        kParamRoutBal = 5,
        kParamCutKeyF = 6,
        kParameterCount = 7,
    };

    // Two integrators in double precision.
    struct Stage_s {
        double lp = 0.0;
        double hp = 0.0;
        double bp = 0.0;
    };
    struct ChannelState_s {
        Stage_s a;
        Stage_s b;
    };

    FilterSV3_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    float GetControlValue(int32_t which) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void SetSampleRate(float rate) override;
    bool UpdateActive() override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    void ProcessBlock(int32_t frames) override;
    void RouteBypass(int32_t frames) override;

    // The mode the next block would take with the buses as they are now (kModeNone when inactive).
    Mode_e ChooseMode() const;

    int32_t GetType() const { return type.load(std::memory_order_relaxed); }
    float GetStaticCoefficient() const { return staticCoefficient.load(std::memory_order_relaxed); }
    float GetSmoothedCoefficient() const { return smoothedF; }
    float GetSmoothingFactor() const { return kappa.load(std::memory_order_relaxed); }
    float GetDamping() const { return damping; }
    float GetCurrentLevel() const { return level; }
    float GetPan() const { return pan; }
    const ChannelState_s& GetState(int32_t channel) const { return state[channel & 1]; }

    // Everything one kernel reads and carries from block to block.
    struct Kernel_s : FilterKernelIo_s {
        const float* inRight = nullptr;
        const float* mod = nullptr;
        float kappa = 0.2f;
        float staticG = 0.0f;
        float F = 0.5f;
        float q = 0.5f;
        float level = 0.0f;
        float step = 0.0f;
        float pan = 1.0f;
        float m = 1.0f;
        ChannelState_s* states = nullptr;
        svf_tick::Memory_s* tick = nullptr;
        svf_tick::HeldTick_s* held = nullptr;
    };

private:
    // Runs the block's kernel, chosen by mode and type, into a stereo write on the output bus that
    // the caller commits; false when the write was never begun (nothing to commit).
    bool RenderKernel(int32_t frames, InBuffer2_c* input, InBuffer2_c* output);
    // ChooseMode with the input bus already looked up.
    Mode_e ChooseModeFor(const InBuffer2_c* input) const;
    // Sets F from the first cutoff entry after a fresh note.
    void StartCoefficient();

    // Written by Update and SetSampleRate on the thread of the change, read once per block.
    std::atomic<int32_t> type{0};
    std::atomic<float> staticCoefficient{0.0f};
    std::atomic<float> cutoffControl{1.0f};
    std::atomic<float> resonanceControl{0.0f};
    std::atomic<float> kappa{0.2f};

    // Audio-thread state.
    float smoothedF = 0.5f;
    float damping = 0.5f;
    float level = 0.0f;
    float levelStep = 0.0f;
    float pan = 1.0f;
    float modSmoother = 1.0f;
    ChannelState_s state[2];
    svf_tick::Memory_s tickMemory;
    svf_tick::HeldTick_s heldTick;
};
