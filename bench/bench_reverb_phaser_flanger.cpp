// Cost of the reverb, phaser and flanger per stereo frame at 44.1 kHz, at their default and at their
// heaviest settings, rendering 256-frame chunks from a stereo bus into another.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "effects/flanger.h"
#include "effects/phaser.h"
#include "effects/reverb.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace {

using Settings = std::vector<std::pair<int32_t, int32_t>>;

// One effect between two stereo buses, set up as a layer sets up its slot, without an engine.
template <class Effect>
struct Stage {
    explicit Stage(const Settings& settings)
    {
        effect.DefineParameters(&holder, 4);
        effect.SetSampleRate(44100.0f);
        input.Setup("in", kEngineBlockSize, 2, kGuardBlock, false, true);
        output.Setup("out", kEngineBlockSize, 2, kGuardBlock, false, true);
        effect.SetInputBus(&input);
        effect.SetOutputBuses(&output, nullptr);
        effect.OnNoteOn(0, Note_c(60, 100), false);
        effect.Enable();
        effect.UpdateActiveAndNotify(kUpdateEnabled);
        for (const auto& [index, raw] : settings)
            effect.GetParameter(0, index)->SetValueClamped(raw);
        effect.Update(kUpdateParameter, 0, -1);
        effect.Resume();
        uint32_t x = 7u;
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            x = x * 1664525u + 1013904223u;
            noise[i] = static_cast<float>(x >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
    }
    void Chunk()
    {
        input.BeginBlock(kEngineBlockSize);
        output.BeginBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        input.BeginWriteStereo(&l, &r);
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            l[i] += noise[i];
            r[i] -= noise[i];
        }
        input.EndWriteStereo();
        effect.ProcessBlock(kEngineBlockSize);
    }

    ParaSet_c* holder = nullptr;  // owned by the effect that created it
    Effect effect;
    InBuffer2_c input;
    InBuffer2_c output;
    float noise[kEngineBlockSize];
};

template <class Effect>
void Run(benchmark::State& state, const Settings& settings)
{
    Stage<Effect> stage(settings);
    for (auto _ : state)
        stage.Chunk();
    state.counters["ns_per_frame"] = benchmark::Counter(
        kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReverbDefault(benchmark::State& state)
{
    Run<Reverb2_c>(state, {});
}
BENCHMARK(BM_ReverbDefault);

// Modulated combs and all six diffusers.
void BM_ReverbHeaviest(benchmark::State& state)
{
    Run<Reverb2_c>(state, {{Reverb2_c::kModulationOn, 1}, {Reverb2_c::kModFreq, 20}, {Reverb2_c::kDiffusors, 6},
                           {Reverb2_c::kRevTime, 100}});
}
BENCHMARK(BM_ReverbHeaviest);

void BM_PhaserDefault(benchmark::State& state)
{
    Run<Phaser1_c>(state, {});
}
BENCHMARK(BM_PhaserDefault);

// Two chains of nine stages.
void BM_PhaserHeaviest(benchmark::State& state)
{
    Run<Phaser1_c>(state, {{Phaser1_c::kStages, 9}, {Phaser1_c::kStereo, 100}, {Phaser1_c::kFeedback, 99}});
}
BENCHMARK(BM_PhaserHeaviest);

void BM_FlangerDefault(benchmark::State& state)
{
    Run<Flanger1_c>(state, {});
}
BENCHMARK(BM_FlangerDefault);

// The longest sweep with panning and feedback.
void BM_FlangerHeaviest(benchmark::State& state)
{
    Run<Flanger1_c>(state, {{Flanger1_c::kTime, 8500}, {Flanger1_c::kTimeDepth, 999}, {Flanger1_c::kPanDepth, 999},
                            {Flanger1_c::kFeed, 999}, {Flanger1_c::kFrequency, Flanger1_c::kFrequencyOff},
                            {Flanger1_c::kModRate, 5000}});
}
BENCHMARK(BM_FlangerHeaviest);

}  // namespace
