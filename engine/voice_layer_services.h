// VoiceLayerServices: what a voice (QuendrixTone_c) reads of the layer that plays its note and of
// the engine around it: the layer's controller values as matrix sources, its last key and fresh-start
// flag per channel, its running LFO phases, the pitch wheel, volume and pan controllers, and the
// engine's master tuning. The engine implements it over its layers (SynthVoiceLayers_c); tests
// implement it with plain values. Called per note and per render chunk, never per sample.
#pragma once

#include <cstdint>

class Synth;

// The layer's controllers and the engine's tuning as a render chunk reads them.
struct LayerControls_s {
    float pitchWheel = 0.0f;
    float volume = 0.0f;
    float pan = 0.0f;
    float masterTuning = 0.0f;
};

class VoiceLayerServices {
public:
    // Address of the value of a layer-bound matrix source (4..12: wheels and controllers, 25: the
    // arpeggiator's step value); null when the layer has none. The address stays valid for the
    // life of the engine.
    virtual const float* GetLayerSourceAddress(int32_t layer, int32_t source) = 0;
    // The layer's last key on a channel; -1 when the channel has never played.
    virtual int32_t GetLastKey(int32_t layer, int32_t channel) = 0;
    // True when the channel's latest note started with no other note of the channel held.
    virtual bool GetFreshStart(int32_t layer, int32_t channel) = 0;
    // The layer's running phase (0..1) of voice LFO 0..3, which permanent LFOs continue.
    virtual double GetRunningLfoPhase(int32_t layer, int32_t lfo) = 0;
    virtual void SetRunningLfoPhase(int32_t layer, int32_t lfo, double phase) = 0;
    // The layer's pitch wheel (-1..1), volume controller (value / 127 - 1) and pan controller (-1..1).
    virtual float GetPitchWheel(int32_t layer) = 0;
    virtual float GetVolumeController(int32_t layer) = 0;
    virtual float GetPanController(int32_t layer) = 0;
    // The engine's master-tuning offset in pitch units (1.0 = 48 semitones).
    virtual float GetMasterTuning() = 0;
    // The four above at once, for a render chunk.
    virtual LayerControls_s GetControls(int32_t layer)
    {
        return {GetPitchWheel(layer), GetVolumeController(layer), GetPanController(layer), GetMasterTuning()};
    }

protected:
    ~VoiceLayerServices() = default;
};

// The services over the shell's layers (Instrument_c). The master tuning and the arpeggiator values
// are the engine's to publish: SetMasterTuning, SetArpeggiatorValue.
class SynthVoiceLayers_c final : public VoiceLayerServices {
public:
    static constexpr int32_t kLayers = 4;

    explicit SynthVoiceLayers_c(Synth* synth) : synth(synth) {}

    const float* GetLayerSourceAddress(int32_t layer, int32_t source) override;
    int32_t GetLastKey(int32_t layer, int32_t channel) override;
    bool GetFreshStart(int32_t layer, int32_t channel) override;
    double GetRunningLfoPhase(int32_t layer, int32_t lfo) override;
    void SetRunningLfoPhase(int32_t layer, int32_t lfo, double phase) override;
    float GetPitchWheel(int32_t layer) override;
    float GetVolumeController(int32_t layer) override;
    float GetPanController(int32_t layer) override;
    float GetMasterTuning() override { return masterTuning; }
    LayerControls_s GetControls(int32_t layer) override;

    // Audio thread (or before audio starts).
    void SetMasterTuning(float pitch) { masterTuning = pitch; }
    void SetArpeggiatorValue(int32_t layer, float value);

private:
    Synth* synth;
    float masterTuning = 0.0f;
    float arpeggiatorValues[kLayers] = {};
};
