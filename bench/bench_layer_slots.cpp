// Cost of a layer with all four effect slots busy (reverb, delay, chorus, phaser in series) and
// its volume and pan stage, per stereo frame at 44.1 kHz.
#include <benchmark/benchmark.h>

#include "bench/effect_rig.h"
#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/layer_volume_pan.h"
#include "effects/phaser.h"
#include "effects/reverb.h"

namespace {

// Builds a series of reverb, delay, chorus, phaser and volume stage in an effect rig and lets the
// rig time it, once with no settings passed and once with settings picked to cost more. The
// modules are locals declared ahead of the rig, so the rig is destroyed while they still exist.
void BM_LayerFourSlotsDefault(benchmark::State& state)
{
    Reverb2_c reverb;
    Delay2_c delay;
    Chorus1_c chorus;
    Phaser1_c phaser;
    GloVolPan_c volume;
    fxbench::EffectRig rig;
    rig.Add(reverb).Add(delay).Add(chorus).Add(phaser).Add(volume);
    rig.Run(state);
}
BENCHMARK(BM_LayerFourSlotsDefault);

void BM_LayerFourSlotsHeaviest(benchmark::State& state)
{
    Reverb2_c reverb;
    Delay2_c delay;
    Chorus1_c chorus;
    Phaser1_c phaser;
    GloVolPan_c volume;
    fxbench::EffectRig rig;
    // Each pair is a parameter index and its value. The volume stage gets no settings here either,
    // so the two benchmarks differ only in the four effects.
    rig.Add(reverb, {{Reverb2_c::kModulationOn, 1}, {Reverb2_c::kModFreq, 20}, {Reverb2_c::kDiffusors, 6},
                     {Reverb2_c::kRevTime, 100}})
        .Add(delay, {{Delay2_c::kTime, 6800}, {Delay2_c::kFeed, 99}, {Delay2_c::kModRate, 200},
                     {Delay2_c::kModDepth, 990}, {Delay2_c::kFilter, -60}})
        .Add(chorus, {{Chorus1_c::kMode, 1}, {Chorus1_c::kTime, 600}, {Chorus1_c::kTimeSpread, 90},
                      {Chorus1_c::kSpeed, 4000}, {Chorus1_c::kSpeedSpread, 90}, {Chorus1_c::kStereo, 50}})
        .Add(phaser, {{Phaser1_c::kStages, 9}, {Phaser1_c::kStereo, 100}, {Phaser1_c::kFeedback, 99}})
        .Add(volume);
    rig.Run(state);
}
BENCHMARK(BM_LayerFourSlotsHeaviest);

} // namespace
