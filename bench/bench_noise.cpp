// Cost per output sample of the noise generator in each colour (plain and amplitude-modulated) and
// of the audio-input generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/audio_bus.h"
#include "sources/noise_table.h"
#include "sources/osc_audio_input.h"
#include "sources/osc_noise.h"

namespace {

// Times the noise and audio-input generators by starting one held note and rendering a block per
// iteration into a slot bus. The slot owns the level stream, the input pair and both buses, and is
// declared before the generator that keeps pointers to it. Buses are begun anew ahead of each
// render.
const float kZeros[kEngineBlockSize] = {};

struct BenchSlot {
    BenchSlot()
    {
        bus.Setup("slot", kEngineBlockSize, 1, kZeros, true, false);
        modulator.Setup("modulator", kEngineBlockSize, 1, kZeros, true, false);
    }
    std::vector<float> level = std::vector<float>(kEngineBlockSize / 8, 0.8f);
    std::vector<float> left = std::vector<float>(kEngineBlockSize, 0.3f);
    std::vector<float> right = std::vector<float>(kEngineBlockSize, -0.1f);
    // Points into the two vectors above, so it must stay declared after them, and a copied slot
    // would still point at the first slot's samples.
    float* pair[2] = {left.data(), right.data()};
    InBuffer2_c bus;
    InBuffer2_c modulator;
};

void PerSample(benchmark::State& state)
{
    // Google Benchmark multiplies the value by the iterations, divides by time and inverts: with
    // blocks of 256, an iteration of 512 ns shows as 2n.
    state.counters["ns_per_sample"] =
        benchmark::Counter(kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NoisePerSample(benchmark::State& state)
{
    FillNoiseTable();
    BenchSlot slot;
    OscNoiseWPB_c noise;
    ParaSet_c* holder = nullptr;
    noise.DefineParameters(&holder, 4);
    noise.SetSampleRate(44100.0f);
    noise.BindLevelStream(slot.level.data());
    noise.SetValue(0, OscNoiseWPB_c::kMode, static_cast<int32_t>(state.range(0)));
    noise.NoteOn(0, Note_c(60, 100), false, false);
    noise.SetOutputBuses(&slot.bus, nullptr);
    if (state.range(1) != 0) {
        noise.SetInputBus(&slot.modulator);
        noise.SetRenderMode(kRenderAmplitudeModulated);
    }
    for (auto _ : state) {
        // Begun in the plain case too, so both cases carry the same loop overhead.
        slot.modulator.BeginBlock(kEngineBlockSize);
        slot.bus.BeginBlock(kEngineBlockSize);
        noise.Render(kEngineBlockSize);
        benchmark::ClobberMemory();
    }
    PerSample(state);
}
// Three modes times two modulation settings give six runs.
BENCHMARK(BM_NoisePerSample)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "am"});

void BM_AudioInputPerSample(benchmark::State& state)
{
    BenchSlot slot;
    OscIn_c input;
    ParaSet_c* holder = nullptr;
    input.DefineParameters(&holder, 4);
    input.SetSampleRate(44100.0f);
    input.BindLevelStream(slot.level.data());
    input.BindInputPair(slot.pair);
    input.NoteOn(0, Note_c(60, 100), false, false);
    input.SetOutputBuses(&slot.bus, nullptr);
    for (auto _ : state) {
        slot.bus.BeginBlock(kEngineBlockSize);
        input.Render(kEngineBlockSize);
        benchmark::ClobberMemory();
    }
    PerSample(state);
}
BENCHMARK(BM_AudioInputPerSample);

} // namespace
