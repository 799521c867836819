// Compressor_c: the layer's "Compressor" effect. A feed-forward compressor with a peak detector,
// a hard knee, an automatic make-up gain that keeps a full-scale signal at full scale, and an
// output level; a stereo input is compressed with one detector for both channels.
#pragma once

#include <cstdint>

#include "effects/shared_value.h"
#include "framework/effect_base.h"

class Compressor_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kRatio = 2,
        kThreshold = 3,
        kRelease = 4,
        kAttack = 5,
        kOutVol = 6,
        kParameterCount = 7,
    };

    Compressor_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    // The detector at 0.5, as a restart note-on puts it.
    void ClearState() override;
    void ApplyModulationInputs() override;
    void ProcessBlock(int32_t frames) override;

    // What the detector and the gain stage run with, for tests.
    float GetEnvelope() const { return envelope; }
    double GetMakeUpDb() const { return makeUpDb.Get(); }
    double GetThresholdGain() const { return thresholdGain.Get(); }
    float GetMakeUpGain() const { return makeUpGain.Get(); }
    float GetAttackCoefficient() const { return attack.Get(); }
    float GetReleaseCoefficient() const { return release.Get(); }

private:
    // Make-up, threshold gain and make-up gain from a ratio, the row's threshold and output level.
    void ComputeGains(double ratio, const Parameter_c* row);
    void ComputeTimes(const Parameter_c* row);
    template <bool kStereo>
    void Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t n);

    // Audio-thread state.
    float envelope = 0.001f;
    float secondEnvelope = 0.001f;  // kept with the first; nothing reads it

    SharedValue<double> ratio{1.0};
    SharedValue<double> thresholdDb{-15.0};
    SharedValue<double> makeUpDb{0.0};
    SharedValue<double> thresholdGain{0.1778279410038923};
    SharedValue<float> makeUpGain{0.5f};
    // Safe values until a sample rate of 10000 Hz or more has been seen: the fastest attack and a
    // release of about 100 dB per second at 44.1 kHz.
    SharedValue<float> attack{0.5f};
    SharedValue<float> release{0.99974f};
    SharedValue<float> outputGain{0.5f};
    // A restart note-on asks the audio thread to put the detector at 0.5.
    SharedValue<bool> restartEnvelope{false};
};
