// The arpeggiator's and chord memory's share of a render: a shell with four sequenced layers and
// 8 silent voices, 8 held notes, rendered in 256-frame host blocks. "Off" is the layer's own cost
// (notes straight through); the other modes add the arpeggiator at its busiest resolution (1/64)
// or the chord memory. Reported per block and per sample.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "framework/voice_base.h"
#include "plugin/sequenced_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"

namespace {

class SilentTone : public Tone_c {
public:
    SilentTone() : Tone_c(false) {}
    bool Render(int32_t) override { return false; }
};

class BenchSynth : public Synth {
public:
    static constexpr int32_t kLayers = 4;
    static constexpr int32_t kVoices = 32;

    BenchSynth()
        : Synth(qx::test::ShellTestConfig(nullptr, kLayers, kVoices, "Zrk3"))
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
        for (int32_t v = 0; v < kVoices; ++v)
            voices[static_cast<size_t>(v)] = &tones[v];
        for (int32_t i = 1; i < kLayers; ++i)
            GetSynGloIns().SetValue(i, SynGloIns_c::kChannel, 15);
        setSampleRate(44100.0f);
        setBlockSize(256);
        resume();
    }
    void Hold(int32_t count)
    {
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t message[3] = {0x90, static_cast<uint8_t>(48 + 3 * k), 100};
            layers[0]->QueueMidiEvent(0, message);
        }
    }
    void Render()
    {
        float* outputs[8];
        for (auto& o : outputs)
            o = buffer.data();
        processReplacing(nullptr, outputs, 256);
    }

    std::array<std::unique_ptr<InstrumentWithSeq_c>, kLayers> layers;
    std::array<SilentTone, kVoices> tones;
    std::array<float, 256> buffer{};
};

// range(0): arpeggiator mode; range(1): 1 = the chord memory plays a three-note chord per key.
void BM_SequencedLayerBlock(benchmark::State& state)
{
    BenchSynth synth;
    StepSeq_c* arp = synth.layers[0]->GetSequencer(0);
    arp->SetValue(0, StepSeq_c::kMode, static_cast<int32_t>(state.range(0)));
    arp->SetValue(0, StepSeq_c::kResolution, 18);
    arp->SetValue(0, StepSeq_c::kOctaves, 4);
    if (state.range(1) != 0) {
        ChordMem_c& chord = synth.layers[0]->GetChordMemory();
        chord.SetValue(0, ChordMem_c::kMode, ChordMem_c::kModePlay);
        chord.SetValue(0, ChordMem_c::kPolyphony, 3);
    }
    synth.Render();
    synth.Hold(state.range(1) != 0 ? 3 : 8);
    for (auto _ : state)
        synth.Render();
    state.SetItemsProcessed(state.iterations() * 256);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_SequencedLayerBlock)
    ->ArgNames({"mode", "chord"})
    ->Args({StepSeq_c::kModeOff, 0})
    ->Args({StepSeq_c::kModeUp, 0})
    ->Args({StepSeq_c::kModeRandom, 0})
    ->Args({StepSeq_c::kModeChord, 0})
    ->Args({StepSeq_c::kModeUp, 1});

} // namespace
