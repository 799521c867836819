// A rig for the engine's voice (QuendrixTone_c) without the shell: the fake engine with a tuning,
// the global part and the four wave modules as module rows, one or more voices whose modules are
// registered row by row as the engine does, the shared control streams and sync bits, and the voice
// and effect buses with each module's outputs chosen from the route parameters (the patch bay's
// choice, made here by hand). Renders the voices one after another into the effect buses and
// returns what those hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/global_part.h"
#include "engine/voice.h"
#include "engine/voice_layer_services.h"
#include "framework/audio_bus.h"
#include "sources/wave_module.h"
#include "tests/support/fake_engine.h"

// Layer values a voice reads, as plain fields per layer.
class FakeVoiceLayers final : public VoiceLayerServices {
public:
    struct Layer_s {
        float sources[26] = {};  // matrix sources 4..12 and 25 by source number
        int32_t lastKey[16];
        bool freshStart = true;
        double lfoPhases[4] = {};
        float pitchWheel = 0.0f;
        float volume = 0.0f;
        float pan = 0.0f;
        Layer_s() { std::fill(std::begin(lastKey), std::end(lastKey), -1); }
    };
    Layer_s layers[4];
    float masterTuning = 0.0f;

    const float* GetLayerSourceAddress(int32_t layer, int32_t source) override
    {
        return (source >= 0 && source < 26) ? &layers[layer & 3].sources[source] : nullptr;
    }
    int32_t GetLastKey(int32_t layer, int32_t channel) override { return layers[layer & 3].lastKey[channel & 15]; }
    bool GetFreshStart(int32_t layer, int32_t) override { return layers[layer & 3].freshStart; }
    double GetRunningLfoPhase(int32_t layer, int32_t lfo) override { return layers[layer & 3].lfoPhases[lfo & 3]; }
    void SetRunningLfoPhase(int32_t layer, int32_t lfo, double phase) override
    {
        layers[layer & 3].lfoPhases[lfo & 3] = phase;
    }
    float GetPitchWheel(int32_t layer) override { return layers[layer & 3].pitchWheel; }
    float GetVolumeController(int32_t layer) override { return layers[layer & 3].volume; }
    float GetPanController(int32_t layer) override { return layers[layer & 3].pan; }
    float GetMasterTuning() override { return masterTuning; }
};

class EngineVoiceRig {
public:
    static constexpr float kRate = 44100.0f;

    explicit EngineVoiceRig(int32_t voiceCount = 1);

    // A raw value of the global part in a layer's set.
    void Set(int32_t layer, int32_t index, int32_t raw) { global.SetValue(layer, index, raw); }
    int32_t Get(int32_t layer, int32_t index) { return global.GetValue(layer, index); }
    // One analog generator in slot 0 into filter 1, filter 1 into effect bus 0: a plain patch.
    void UsePlainPatch(int32_t layer);
    // Every generator and filter slot of the layer on, so that every control stream has a reader.
    void UseEverySlot(int32_t layer);

    // Chooses the module outputs of the voice for the layer's routes, then starts the note.
    void Start(int32_t voice, int32_t layer, int32_t key, int32_t velocity = 100, bool taken = false,
               bool legato = false);
    void Release(int32_t voice, int32_t key);

    struct Output_s {
        std::vector<float> left;
        std::vector<float> right;
        bool finished[8] = {};
    };
    // Renders the chosen voices (all when empty) for n frames in chunks of `block`; a voice that
    // reported finished is not rendered again.
    Output_s Render(int64_t n, int32_t block = kEngineBlockSize, std::vector<int32_t> which = {});

    FakeEngine engine;
    FakeTuning_s tuning;
    FakeVoiceLayers layers;
    QuendrixGlo_c global;
    WaveROM3C_c waves[4];
    std::vector<std::unique_ptr<QuendrixTone_c>> voices;
    int32_t voiceLayer[8] = {};

    float streamMemory[kVoiceControlStreams][kControlStreamLength] = {};
    uint8_t syncBits[Generator_c::kMaxSubVoices][kControlStreamLength] = {};
    uint8_t* syncTable[Generator_c::kMaxSubVoices] = {};
    int32_t syncBytesClear = 0;  // as the engine keeps it beside its table

    InBuffer2_c xmod[2], xmodFilter[2], pan[4], filterIn[2], effect[4], effectBoth;

private:
    void RouteOutputs(QuendrixTone_c& v, int32_t layer);
    void BeginVoiceBuses(int32_t frames);
};
