// `OscDigital3_c`: the wavetable oscillator. Plays one cycle of 1024 samples from its slot's wave
// module with linear interpolation, bends the cycle with the pulse-width stream (phase distortion),
// follows level and pitch streams at the control rate and switches to the table of another key
// zone when pitch modulation moves it, so what it plays stays band-limited. Frequency and
// amplitude modulation from its input bus, sync source, unison through the generator base, and
// pitch drift through `AnaDrift_c`.
#pragma once

#include <cstdint>

#include "framework/generator_base.h"
#include "sources/analog_drift.h"

class WaveROM3_c;
namespace wavetable {
struct Block_s;
}

class OscDigital3_c : public Generator_c {
public:
    enum Param_e : int32_t {
        kParamOnOff = 1,
        kParamCent = 2,
        kParamOctave = 3,
        kParamSemitone = 4,
        kParamTrack = 5,
        kParamFreeRun = 6,
        kParamPulseWidth = 7,
        kParamPhase = 8,
        kParamCount = 9,
    };
    static constexpr int32_t kModuleCode = ('G' << 24) | ('O' << 16) | ('D' << 8) | '2';
    static constexpr int32_t kTableSize = 1024;
    static constexpr float kMinimumRate = 1000.0f;
    static constexpr float kMaxLevel = 1000.0f;

    OscDigital3_c() = default;

    int32_t GetModuleCode() const override { return kModuleCode; }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void SetSampleRate(float rate) override;
    bool UpdateActive() override;
    // Pitch, table and octave factor of the note; start phases unless the voice was stolen.
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;

    bool RenderPlain(int32_t frames, int32_t subVoice) override;
    bool RenderFrequencyModulated(int32_t frames, int32_t subVoice) override;
    bool RenderAmplitudeModulated(int32_t frames, int32_t subVoice) override;

    void BindStreams(const float* level, const float* pitch, const float* pulseWidth);
    void BindWaveModule(WaveROM3_c* module);

    AnaDrift_c& GetDrift() { return drift; }
    double GetPhase(int32_t subVoice) const { return phases[subVoice]; }
    int32_t GetWaveStep(int32_t subVoice) const { return steps[subVoice]; }
    int32_t GetZone(int32_t subVoice) const { return zones[subVoice]; }
    float GetBaseIncrement() const { return baseIncrement; }
    int32_t GetPitchNoteNumber() const { return pitchNote; }

private:
    template <int32_t Mode>
    void Kernel(int32_t frames, int32_t subVoice);
    // The block's ticks from the streams and the drift's values: levels, increments, pulse widths,
    // and the zone step each tick asks for.
    template <int32_t Mode>
    void PlanTicks(const double* driftValues, double increment, int32_t ticks, wavetable::Block_s& block,
                   int32_t* zoneSteps) const;

    AnaDrift_c drift;
    const float* levelStream = nullptr;
    const float* pitchStream = nullptr;
    const float* pulseWidthStream = nullptr;
    WaveROM3_c* waveModule = nullptr;
    // Until a note found its table the oscillator plays silence.
    bool hasTable = false;
    int32_t layer = 0;
    float baseIncrement = 0.0f;
    int32_t pitchNote = 60;
    double phases[kMaxSubVoices] = {};
    int32_t steps[kMaxSubVoices] = {};
    int32_t zones[kMaxSubVoices] = {};
};
