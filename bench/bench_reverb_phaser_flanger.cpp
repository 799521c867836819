// Cost of the reverb, phaser and flanger per stereo frame at 44.1 kHz, at their default and at their
// heaviest settings, rendering 256-frame chunks from a stereo bus into another; and the reverb's and
// the flanger's block that starts again from silence, beside their normal block, at 44.1 and 96 kHz.
#include <benchmark/benchmark.h>

#include "bench/effect_block_start.h"
#include "bench/effect_rig.h"
#include "effects/flanger.h"
#include "effects/phaser.h"
#include "effects/reverb.h"

namespace {

template <class Effect>
void Run(benchmark::State& state, const fxbench::Settings& settings)
{
    Effect fx;
    fxbench::EffectRig rig;
    rig.Add(fx, settings).Run(state);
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

void BM_ReverbBlockStart(benchmark::State& state)
{
    fxbench::RunBlocksAfterStart<Reverb2_c>(state);
}
BENCHMARK(BM_ReverbBlockStart)->Apply(fxbench::BlockStarts);

void BM_FlangerBlockStart(benchmark::State& state)
{
    fxbench::RunBlocksAfterStart<Flanger1_c>(state);
}
BENCHMARK(BM_FlangerBlockStart)->Apply(fxbench::BlockStarts);

}  // namespace
