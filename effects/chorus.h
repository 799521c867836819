// Chorus1_c ("Chorus") and Chorus2_c ("Chorus 2"): the layer's two chorus effects. The input runs
// through a power-of-two ring read by taps whose delays follow triangle LFOs. A tap never jumps to
// its target: every control tick it gets a speed that would reach the target in 8 samples, held
// within about four semitones up or down, so fast delay changes become bounded pitch glides.
// Each chorus holds its simple LFOs, module rows of their own in stored programs: the chorus keeps
// their "Waveform" on "Triang" and their "Frequency" on its rates in the set it plays, and its
// tap triangles run at the rates the LFOs hold. ChorusBase_c keeps what the two have alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effects/chorus_lfo.h"
#include "effects/shared_value.h"
#include "framework/effect_base.h"
#include "sources/lfo.h"

// The part both choruses share: the held LFO modules (the first three drive the taps), the tap
// triangles, the ring's length and mask, the four taps' positions and speeds, the control-tick phase
// and the base delay.
template <int32_t kModules>
class ChorusBase_c : public VariatorInst_c {
public:
    static constexpr int32_t kLfoModules = kModules;
    static constexpr int32_t kTapLfos = 3;

    int32_t GetRingLength() const { return ringLength; }
    float GetDelay() const { return delay.Get(); }
    float GetLfoFrequency(int32_t i) const { return lfos[i].GetFrequency(); }
    // The held simple LFO i, for the engine's module rows.
    LFOSimp_c& GetLfoModule(int32_t i) { return lfoModules[i]; }

protected:
    // Each tap triangle at the rate (hundredths of a hertz) its LFO module holds for the set played.
    void DriveTapRates(const int32_t (&rates)[kTapLfos])
    {
        for (int32_t i = 0; i < kTapLfos; ++i)
            lfos[i].SetFrequencyRaw(lfoModules[i].DriveRate(GetCurrentSetIndex(), rates[i]));
    }
    // The tap LFO modules back to the start of their triangles; the triangles follow at the next block.
    void RestartTapLfos()
    {
        const int32_t set = std::max(GetCurrentSetIndex(), 0);
        for (int32_t i = 0; i < kTapLfos; ++i)
            lfoModules[i].RestartTriangle(set);
        restartLfos.Set(true);
    }
    // At a block's start: the triangles restart when asked to (they advance once per 8 frames).
    void TakeLfoRestart()
    {
        if (restartLfos.Take(false)) {
            for (ChorusLfo& lfo : lfos)
                lfo.Restart(GetSampleRate() * 0.125f);
        }
    }

    LFOSimp_c lfoModules[kLfoModules];
    ChorusLfo lfos[kTapLfos];
    int32_t ringLength = 0;
    int32_t mask = 0;

    // Audio-thread state.
    double taps[4] = {};
    double speeds[4] = {1.0, 1.0, 1.0, 1.0};
    int32_t tickPhase = 0;  // samples since the last control tick, carried across blocks

    SharedValue<float> delay{0.0f};
    SharedValue<bool> restartLfos{false};
};

// The fourth held LFO drives nothing but keeps its place in stored programs.
class Chorus1_c : public ChorusBase_c<4> {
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

    float GetSpreadDelay(int32_t which) const { return which == 1 ? delay1.Get() : delay2.Get(); }
    float GetSameWeight() const { return same.Get(); }
    float GetCrossWeight() const { return cross.Get(); }
    float GetDryWeight() const { return dry.Get(); }
    int32_t GetWritePosition() const { return writePosition; }
    double GetTapPosition(int32_t i) const { return taps[i]; }

    // Ring length for a sample rate: room for the longest tap the parameters allow.
    static int32_t RingLengthFor(float rate);

private:
    template <bool kStereoIn, bool kFourTaps>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    void Rebase();

    float* ring = nullptr;
    int32_t writePosition = 100;  // audio thread

    // The base delay T in ChorusBase_c; the spread taps' delays:
    SharedValue<float> delay1{0.0f};  // T1
    SharedValue<float> delay2{0.0f};  // T2
    SharedValue<float> same{0.0f};
    SharedValue<float> cross{0.0f};
    SharedValue<float> dry{1.0f};
    SharedValue<bool> alignExtraTaps{false};
    SharedValue<float> tailSeconds{0.01f};
};

class Chorus2_c : public ChorusBase_c<3> {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTime = 2,
        kSpeed = 4,
        kWet = 6,
        kParameterCount = 9,
    };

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

    static int32_t RingLengthFor(float rate);

private:
    float* rings[2] = {};

    // Audio-thread state.
    int32_t writePosition = 0;
    bool placeTaps = false;  // a restart puts the taps 8 samples behind their targets at the next tick

    SharedValue<float> wet{0.6f};
    SharedValue<bool> restart{true};
};
