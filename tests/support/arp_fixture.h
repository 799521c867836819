// A headless shell for the arpeggiator and chord-memory tests: the generic `Synth` driven by the
// test host (tempo, transport and bar position come from its time info), four sequenced layers
// with an arpeggiator in slot 0 and their chord memories registered as module rows, and 32 voices
// that log every note-on and note-off with the absolute sample it happened at.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/voice_base.h"
#include "platform/vst/aeffect.h"
#include "plugin/sequenced_layer.h"
#include "plugin/synth.h"
#include "tests/support/fake_host.h"
#include "tests/support/shell_config.h"
#include "tests/support/vst_event_list.h"

namespace qx::test {

struct VoiceEvent_s {
    int64_t sample;  // since the first rendered block
    int32_t layer;
    bool on;
    int32_t key;
    int32_t velocity;
    int32_t channel;
};

class ArpTestSynth;

// A voice that logs what reaches it.
class LoggingTone : public Tone_c {
public:
    LoggingTone() : Tone_c(false) {}
    void StartNote(int32_t layer, NoteC_c note, bool stolen, bool legato) override;
    void NoteOff(int32_t set, Note_c note) override;
    // A voice that reports it has ended is freed by its layer after its render.
    bool Render(int32_t) override { return ended; }

    ArpTestSynth* engine = nullptr;
    bool ended = false;
};

class ArpTestSynth : public Synth {
public:
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kVoices = 32;
    static constexpr int32_t kBlock = 256;

    explicit ArpTestSynth(float rate = 44100.0f)
        : Synth(ShellTestConfig(FakeHost::Callback(), kLayers, kVoices, "Zrk1,Zrk2,Zrk3"))
    {
        Synth::open();
        for (int32_t i = 0; i < kLayers; ++i) {
            layers[i] = std::make_unique<InstrumentWithSeq_c>(2);
            layers[i]->SetSequencer(0, std::make_unique<StepSeq_c>(100));
            layers[i]->AttachSequencers();
            instruments[static_cast<size_t>(i)] = layers[i].get();
        }
        int32_t row = -1;
        for (int32_t i = 0; i < kLayers; ++i)
            AddModule(&row, i, layers[i]->GetSequencer(0), 0, kLayers, kModuleInstrument);
        row = -1;
        for (int32_t i = 0; i < kLayers; ++i)
            AddModule(&row, i, &layers[i]->GetChordMemory(), 0, kLayers, kModuleInstrument);
        for (int32_t i = 0; i < kLayers; ++i)
            layers[i]->Attach(this, i, kVoices, false);
        for (int32_t v = 0; v < kVoices; ++v) {
            tones[v].engine = this;
            voices[static_cast<size_t>(v)] = &tones[v];
        }
        // Only layer 0 listens on channel 0 unless a test says otherwise.
        for (int32_t i = 1; i < kLayers; ++i)
            GetSynGloIns().SetValue(i, SynGloIns_c::kChannel, 15);
        setSampleRate(rate);
        setBlockSize(kBlock);
        resume();
    }

    InstrumentWithSeq_c& Layer(int32_t i = 0) { return *layers[i]; }
    StepSeq_c& Arp(int32_t i = 0) { return *layers[i]->GetSequencer(0); }
    ChordMem_c& Chord(int32_t i = 0) { return layers[i]->GetChordMemory(); }
    void SetArp(int32_t layer, int32_t parameter, int32_t value) { Arp(layer).SetValue(layer, parameter, value); }
    void SetChord(int32_t layer, int32_t parameter, int32_t value) { Chord(layer).SetValue(layer, parameter, value); }
    // Every step velocity of the layer's pattern (the text keeps its playhead and length).
    void SetStepVelocities(int32_t layer, const std::vector<int32_t>& velocities)
    {
        std::string text = Arp(layer).GetText(layer, StepSeq_c::kStepData);
        for (size_t i = 0; i < velocities.size() && i < 128; ++i)
            text[3 + 2 * i] = static_cast<char>(static_cast<uint8_t>(velocities[i] + 1));
        Arp(layer).SetText(layer, StepSeq_c::kStepData, text);
    }

    using Event_s = MidiAt_s;
    void SendEvents(const std::vector<Event_s>& list)
    {
        VstEventList events(list);
        processEvents(events.Get());
    }
    // One host block. With a host, its bar position moves on with the block.
    void Block(int32_t frames = kBlock)
    {
        float* outputs[8];
        for (auto& o : outputs)
            o = output.data();
        if (host != nullptr && host->timeInfo.tempo > 0.0)
            host->timeInfo.ppqPos = static_cast<double>(blockStart) * host->timeInfo.tempo /
                                        (60.0 * static_cast<double>(GetEngineSampleRate())) +
                                    ppqOrigin;
        processReplacing(nullptr, outputs, frames);
        blockStart += frames;
    }
    // Blocks until at least `samples` more have been rendered.
    void Run(int64_t samples)
    {
        const int64_t end = blockStart + samples;
        while (blockStart < end)
            Block(static_cast<int32_t>(std::min<int64_t>(kBlock, end - blockStart)));
    }
    // Events at absolute sample positions within the next block.
    void NoteOn(int32_t key, int32_t velocity = 100, int32_t offset = 0, int32_t channel = 0)
    {
        SendEvents({{offset, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                     static_cast<uint8_t>(velocity)}});
    }
    void NoteOff(int32_t key, int32_t offset = 0, int32_t channel = 0)
    {
        SendEvents({{offset, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}});
    }

    std::vector<VoiceEvent_s> Ons(int32_t layer = 0) const { return Filter(layer, true); }
    std::vector<VoiceEvent_s> Offs(int32_t layer = 0) const { return Filter(layer, false); }
    std::vector<int32_t> OnKeys(int32_t layer = 0) const
    {
        std::vector<int32_t> keys;
        for (const auto& e : Ons(layer))
            keys.push_back(e.key);
        return keys;
    }
    int32_t HeldVoices() { return GetPolyNoteTable().CountHeldVoices(16); }

    std::array<std::unique_ptr<InstrumentWithSeq_c>, kLayers> layers;
    std::array<LoggingTone, kVoices> tones;
    std::vector<VoiceEvent_s> log;
    int64_t blockStart = 0;
    FakeHost* host = nullptr;
    double ppqOrigin = 0.0;
    std::array<float, 4096> output{};

private:
    std::vector<VoiceEvent_s> Filter(int32_t layer, bool on) const
    {
        std::vector<VoiceEvent_s> list;
        for (const auto& e : log)
            if (e.layer == layer && e.on == on)
                list.push_back(e);
        return list;
    }
};

inline void LoggingTone::StartNote(int32_t layer, NoteC_c note, bool, bool)
{
    if (engine == nullptr)
        return;
    const int64_t at = engine->blockStart + engine->Layer(layer).GetRenderedCount();
    engine->log.push_back({at, layer, true, note.key, note.velocity, note.channel});
}

inline void LoggingTone::NoteOff(int32_t set, Note_c note)
{
    if (engine == nullptr)
        return;
    const int32_t layer = std::clamp(set, 0, ArpTestSynth::kLayers - 1);
    const int64_t at = engine->blockStart + engine->Layer(layer).GetRenderedCount();
    engine->log.push_back({at, layer, false, note.key, note.velocity, -1});
}

} // namespace qx::test
