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
#include "effects/delay_line.h"
#include "effects/processing_pause.h"
#include "effects/shared_value.h"
#include "framework/effect_base.h"
#include "sources/lfo.h"

// The part both choruses share: the held LFO modules (the first three drive the taps), the tap
// triangles, the rings (one or a pair) with their length and mask, the four taps' positions and
// speeds, the control-tick phase and the base delay. Active with the rings and a rate above 22 kHz.
template <int32_t kModules, int32_t kRings>
class ChorusBase_c : public VariatorInst_c {
public:
    static constexpr int32_t kLfoModules = kModules;
    static constexpr int32_t kTapLfos = 3;

    ~ChorusBase_c() override
    {
        for (float* r : rings)
            FreeSampleBuffer(r);
    }
    bool UpdateActive() override
    {
        const bool on = GetSampleRate() > 22000.0f && HasRings();
        SetActiveFlag(on);
        return on;
    }

    int32_t GetRingLength() const { return ringLength; }
    // Whether the rings still read through the mark of their last clear.
    bool IsClearPending() const { return clearMark.Pending(); }
    // Ring i's memory, for tests that look at what a clear leaves in it.
    float* GetRingForTest(int32_t i) { return rings[i]; }
    float GetDelay() const { return delay.Get(); }
    float GetLfoFrequency(int32_t i) const { return lfos[i].GetFrequency(); }
    // The held simple LFO i, for the engine's module rows.
    LFOSimp_c& GetLfoModule(int32_t i) { return lfoModules[i]; }

protected:
    bool HasRings() const
    {
        for (const float* r : rings)
            if (!r)
                return false;
        return true;
    }
    // New rings of `length` for a sample rate, swapped in while the render is held off; then
    // ClearState and the base's rate. Without memory the rings are gone and the chorus inactive.
    void ResizeRings(float rate, int32_t length)
    {
        float* fresh[kRings];
        AllocSampleBuffers(fresh, kRings, length);
        ProcessingPause pause(*this);
        ReplaceSampleBuffers(rings, fresh, kRings);
        ringLength = fresh[0] ? length : 0;
        mask = fresh[0] ? length - 1 : 0;
        if (!fresh[0]) {
            SetActiveFlag(false);
            return;
        }
        ClearState();
        Part_c::SetSampleRate(rate);
    }
    // Where a fresh chorus stands, once the write position (each chorus's own) is set: the taps at 0
    // and their speeds at 1, the tick phase at 0, the triangles restarted at the next block, and the
    // rings silent through the mark, without a pass over them (the kernels read slots not written
    // since as 0). Reads are masked, so the 16 floats past a ring's end are never read and need no
    // clearing.
    void ClearTapsAndRings()
    {
        std::fill(std::begin(taps), std::end(taps), 0.0);
        std::fill(std::begin(speeds), std::end(speeds), 1.0);
        tickPhase = 0;
        restartLfos.Set(true);
        clearMark.Clear(writePosition, ringLength);
    }
    // The end of a block: the running write position, tick phase, tap positions and speeds, kept
    // for the next block.
    void StoreTaps(int32_t w, int32_t phase, const double (&positions)[4], const double (&tapSpeeds)[4])
    {
        writePosition = w;
        tickPhase = phase;
        std::copy(std::begin(positions), std::end(positions), taps);
        std::copy(std::begin(tapSpeeds), std::end(tapSpeeds), speeds);
    }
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
    float* rings[kRings] = {};
    int32_t ringLength = 0;
    int32_t mask = 0;

    // Audio-thread state.
    int32_t writePosition = 0;
    double taps[4] = {};
    double speeds[4] = {1.0, 1.0, 1.0, 1.0};
    int32_t tickPhase = 0;  // samples since the last control tick, carried across blocks
    LineClearMark_c clearMark;  // the rings' last clear, until the write position has gone round

    SharedValue<float> delay{0.0f};
    SharedValue<bool> restartLfos{false};
};

// The fourth held LFO drives nothing but keeps its place in stored programs. One ring.
class Chorus1_c : public ChorusBase_c<4, 1> {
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

    // The write position starts where ClearState puts it.
    Chorus1_c() { writePosition = 100; }

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    void ClearState() override;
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
    // kMarked: the ring is read through the clear's mark (the first lap after a clear).
    template <bool kStereoIn, bool kFourTaps, bool kMarked>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    template <bool kStereoIn, bool kFourTaps>
    void Render(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    void Rebase();

    // The base delay T in ChorusBase_c; the spread taps' delays:
    SharedValue<float> delay1{0.0f};  // T1
    SharedValue<float> delay2{0.0f};  // T2
    SharedValue<float> same{0.0f};
    SharedValue<float> cross{0.0f};
    SharedValue<float> dry{1.0f};
    SharedValue<bool> alignExtraTaps{false};
    SharedValue<float> tailSeconds{0.01f};
};

// A ring per channel.
class Chorus2_c : public ChorusBase_c<3, 2> {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTime = 2,
        kSpeed = 4,
        kWet = 6,
        kParameterCount = 9,
    };

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    void ClearState() override;
    void Resume() override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void ProcessBlock(int32_t frames) override;

    static int32_t RingLengthFor(float rate);

private:
    // kMarked as Chorus1_c's; the wet level, and the gain of dry and wet alike.
    template <bool kMarked>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n, float wetGain, float g);

    // Audio-thread state.
    bool placeTaps = false;  // a restart puts the taps 8 samples behind their targets at the next tick

    SharedValue<float> wet{0.6f};
    SharedValue<bool> restart{true};
};
