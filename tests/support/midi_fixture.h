// A headless shell for the MIDI tests: the generic `Synth` opened without a host, four plain
// layers that record what they replay, and 32 voices that record what they are told. The tests
// drive it through processEvents and the layers' block entry, or call the layers directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/preset_folder_list.h"
#include "framework/voice_base.h"
#include "platform/vst/aeffect.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"
#include "tests/support/vst_event_list.h"

namespace qx::test {

// A layer that remembers where in the block each message was parsed and which stretches and
// chunks it rendered.
class RecordingLayer : public Instrument_c {
public:
    struct Parsed_s {
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        int32_t atSample;  // the layer's rendered count when the message was parsed
    };

    RecordingLayer() : Instrument_c(2) {}

    void ParseMidiMessage(const uint8_t* message, bool zoneCheck) override
    {
        parsed.push_back({message[0], message[1], message[2], GetRenderedCount()});
        Instrument_c::ParseMidiMessage(message, zoneCheck);
    }
    void RenderStretch(int32_t n) override
    {
        stretches.push_back(n);
        Instrument_c::RenderStretch(n);
    }
    void RenderVoices(int32_t n) override
    {
        chunks.push_back(n);
        Instrument_c::RenderVoices(n);
    }
    void Forget()
    {
        parsed.clear();
        stretches.clear();
        chunks.clear();
    }
    int32_t RenderedTotal() const
    {
        int32_t total = 0;
        for (int32_t n : stretches)
            total += n;
        return total;
    }

    std::vector<Parsed_s> parsed;
    std::vector<int32_t> stretches;
    std::vector<int32_t> chunks;
};

// A voice that records its note-on (with the sample of its layer's block it started at), its
// note-off, pressures, the zone gain it was given and the frames it rendered.
class RecordingTone : public Tone_c {
public:
    RecordingTone() : Tone_c(false) {}

    void StartNote(int32_t layer, NoteC_c note, bool stolen, bool legato) override
    {
        started = true;
        startLayer = layer;
        startNote = note;
        startStolen = stolen;
        startLegato = legato;
        startGain = GetVoiceLevel();
        if (engine != nullptr && engine->GetInstrument(layer) != nullptr)
            startSample = engine->GetInstrument(layer)->GetRenderedCount();
        ++starts;
    }
    void NoteOff(int32_t set, Note_c note) override
    {
        ++releases;
        releaseKey = note.key;
        (void)set;
    }
    bool Render(int32_t frames) override
    {
        rendered += frames;
        return finishOnRender;
    }
    void SetPolyPressure(float x) override { polyPressure = x; }
    void SetChannelPressure(float x) override { channelPressure = x; }

    Synth* engine = nullptr;
    bool started = false;
    int32_t starts = 0;
    int32_t startLayer = -1;
    NoteC_c startNote;
    bool startStolen = false;
    bool startLegato = false;
    float startGain = -1.0f;
    int32_t startSample = -1;
    int32_t releases = 0;
    int32_t releaseKey = -1;
    int32_t rendered = 0;
    bool finishOnRender = false;
    float polyPressure = -1.0f;
    float channelPressure = -1.0f;
};

class MidiTestSynth : public Synth {
public:
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kVoices = 32;

    // layerCount 1..4. The product creates the multi program and bank lists, so program changes
    // and bank selects go to the first layer; multiLists false leaves them out.
    explicit MidiTestSynth(int32_t layerCount = kLayers, bool multiLists = true)
        : Synth(ShellTestConfig(nullptr, layerCount, kVoices, "Zk3a"))
    {
        if (multiLists) {
            multiProgramList = std::make_unique<PresetFolderList_c>();
            multiBankList = std::make_unique<PresetFolderList_c>();
        }
        Synth::open();
        for (int32_t i = 0; i < layerCount; ++i) {
            if (instruments)
                instruments[i] = &layers[i];
            layers[i].Attach(this, i, kVoices, false);
        }
        for (int32_t v = 0; v < kVoices; ++v) {
            tones[v].engine = this;
            if (voices)
                voices[v] = &tones[v];
        }
        setSampleRate(44100.0f);
        ProbeHostOutputs();
        UpdateCanProcess();
    }

    // The layers' settings module (SynGloIns_c), set = layer.
    void SetLayerSetting(int32_t layer, int32_t parameter, int32_t value)
    {
        GetSynGloIns().SetValue(layer, parameter, value);
    }
    int32_t GetLayerSetting(int32_t layer, int32_t parameter) { return GetSynGloIns().GetValue(layer, parameter); }

    // processEvents with MIDI events at the given offsets.
    using Event_s = MidiAt_s;
    void SendEvents(const std::vector<Event_s>& list)
    {
        VstEventList events(list);
        processEvents(events.Get());
    }
    // Every layer's block, as the render does it.
    void RenderLayers(int32_t frames)
    {
        for (auto& layer : layers)
            layer.ProcessBlock(frames);
    }
    // Voices that started since the last Forget, in voice order.
    std::vector<int32_t> StartedVoices() const
    {
        std::vector<int32_t> list;
        for (int32_t v = 0; v < kVoices; ++v)
            if (tones[v].started)
                list.push_back(v);
        return list;
    }
    // Layers that started at least one voice.
    std::array<bool, kLayers> LayersThatPlayed() const
    {
        std::array<bool, kLayers> played{};
        for (const auto& tone : tones)
            if (tone.started && tone.startLayer >= 0 && tone.startLayer < kLayers)
                played[tone.startLayer] = true;
        return played;
    }
    void Forget()
    {
        for (auto& layer : layers)
            layer.Forget();
        for (auto& tone : tones) {
            tone.started = false;
            tone.starts = 0;
            tone.releases = 0;
        }
    }

    using Synth::rememberedSoloCount;
    using Synth::savedMuteStates;

    std::array<RecordingLayer, kLayers> layers;
    std::array<RecordingTone, kVoices> tones;
};

} // namespace qx::test
