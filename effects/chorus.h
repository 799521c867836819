// Chorus1_c ("Chorus") and Chorus2_c ("Chorus 2"): the layer's two chorus effects. The input runs
// through a power-of-two ring read by taps whose delays follow triangle LFOs. A tap never jumps to
// its target: every control tick it gets a speed that would reach the target in 8 samples, held
// within about four semitones up or down, so fast delay changes become bounded pitch glides.
// Each chorus holds its simple LFOs, module rows of their own in stored programs: the chorus keeps
// their "Waveform" on "Triang" and their "Frequency" on its rates in the set it plays, and its
// tap triangles run at the rates the LFOs hold.
#pragma once

#include <cstdint>

#include "effects/chorus_lfo.h"
#include "effects/shared_value.h"
#include "framework/effect_base.h"
#include "sources/lfo.h"

class Chorus1_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTime = 2,
        kTimeSpread = 3,
        kSpeed = 4,
        kSpeedSpread = 5,
        kWet = 6,
        kMode = 7,
        kInvert = 8,
        kDry = 9,
        kStereo = 10,
        kParameterCount = 11,
    };
    static constexpr int32_t kLfoModules = 4;
    // The first three drive the taps.
    static constexpr int32_t kTapLfos = 3;

    Chorus1_c();
    ~Chorus1_c() override;

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    void ClearState() override;
    bool UpdateActive() override;
    void Resume() override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;
    // 0.01 s, or the longest tap delay of the current settings when that is longer.
    float GetTailSeconds() const override;

    int32_t GetRingLength() const { return ringLength; }
    float GetDelay() const { return delay.Get(); }
    float GetSpreadDelay(int32_t which) const { return which == 1 ? delay1.Get() : delay2.Get(); }
    float GetSameWeight() const { return same.Get(); }
    float GetCrossWeight() const { return cross.Get(); }
    float GetDryWeight() const { return dry.Get(); }
    float GetLfoFrequency(int32_t i) const { return lfos[i].GetFrequency(); }
    // The held simple LFO i (0..3), for the engine's module rows.
    LFOSimp_c& GetLfoModule(int32_t i) { return lfoModules[i]; }
    int32_t GetWritePosition() const { return writePosition; }
    double GetTapPosition(int32_t i) const { return taps[i]; }

    // Ring length for a sample rate: room for the longest tap the parameters allow.
    static int32_t RingLengthFor(float rate);

private:
    template <bool kStereoIn, bool kFourTaps>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    void Rebase();

    // The held LFOs; the fourth drives nothing but keeps its place in stored programs.
    LFOSimp_c lfoModules[kLfoModules];
    // Their triangles, which drive the taps.
    ChorusLfo lfos[kTapLfos];
    float* ring = nullptr;
    int32_t ringLength = 0;
    int32_t mask = 0;

    // Audio-thread state.
    int32_t writePosition = 100;
    double taps[4] = {};
    double speeds[4] = {1.0, 1.0, 1.0, 1.0};
    int32_t tickPhase = 0;  // samples since the last control tick, carried across blocks

    SharedValue<float> delay{0.0f};   // T
    SharedValue<float> delay1{0.0f};  // T1
    SharedValue<float> delay2{0.0f};  // T2
    SharedValue<float> same{0.0f};
    SharedValue<float> cross{0.0f};
    SharedValue<float> dry{1.0f};
    SharedValue<bool> restartLfos{false};
    SharedValue<bool> alignExtraTaps{false};
    SharedValue<float> tailSeconds{0.01f};
};

class Chorus2_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTime = 2,
        kSpeed = 4,
        kWet = 6,
        kParameterCount = 9,
    };
    static constexpr int32_t kLfoModules = 3;

    Chorus2_c();
    ~Chorus2_c() override;

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    void ClearState() override;
    bool UpdateActive() override;
    void Resume() override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;

    int32_t GetRingLength() const { return ringLength; }
    float GetDelay() const { return delay.Get(); }
    float GetLfoFrequency(int32_t i) const { return lfos[i].GetFrequency(); }
    // The held simple LFO i (0..2), for the engine's module rows.
    LFOSimp_c& GetLfoModule(int32_t i) { return lfoModules[i]; }

    static int32_t RingLengthFor(float rate);

private:
    LFOSimp_c lfoModules[kLfoModules];
    // Their triangles, which drive the taps.
    ChorusLfo lfos[kLfoModules];
    float* rings[2] = {};
    int32_t ringLength = 0;
    int32_t mask = 0;

    // Audio-thread state.
    int32_t writePosition = 0;
    double taps[4] = {};
    double speeds[4] = {1.0, 1.0, 1.0, 1.0};
    int32_t tickPhase = 0;
    bool placeTaps = false;  // a restart puts the taps 8 samples behind their targets at the next tick

    SharedValue<float> delay{0.0f};
    SharedValue<float> wet{0.6f};
    SharedValue<bool> restart{true};
    SharedValue<bool> restartLfos{false};
};
