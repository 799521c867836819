// OscNoiseWPB_c 'GCN1': the noise generator of a voice's generator slot: white, pink or brown
// noise at a level given per control tick, optionally multiplied by the slot's input bus. It reads
// the process-wide noise table (sources/noise_table.h) from a random start every 8 samples.
#pragma once

#include <cstdint>

#include "framework/generator_base.h"

class OscNoiseWPB_c : public Generator_c {
public:
    enum Parameter_e : int32_t { kOnOff = 1, kMode, kParameterCount };
    enum Mode_e : int32_t { kWhite = 0, kPink, kBrown };

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    // Active with a level stream, a parameter set and a sample rate above 22000 Hz.
    bool UpdateActive() override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
    bool RenderPlain(int32_t frames, int32_t subVoice) override;
    bool RenderAmplitudeModulated(int32_t frames, int32_t subVoice) override;
    // Noise has no pitch: the frequency-modulated slot plays plain noise.
    bool RenderFrequencyModulated(int32_t frames, int32_t subVoice) override;

    // One float per control tick, bound by the voice.
    void BindLevelStream(const float* stream);
    // At 0 the level is 1.0 and the stream is not read; the voice sets 1.
    void SetUseLevel(bool on) { useLevel = on ? 1 : 0; }
    float GetFilterState() const { return filterState; }

private:
    template <int32_t Mode, bool Modulated>
    void Kernel(float* out, const float* in, int32_t frames);
    bool RenderMode(int32_t frames, bool modulated);

    uint8_t useLevel = 1;
    const float* levelStream = nullptr;
    float filterState = 0.0f;
    int32_t tablePosition = 0;
    float pinkCoefficient = 0.25f;  // clamp (11000 / sample rate, 0, 1)
};
