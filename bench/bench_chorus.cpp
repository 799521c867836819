// Cost of the layer choruses per stereo frame: two taps (default) and four taps, and the stereo
// chorus; and their block that starts again from silence, beside their normal block, at 44.1 and
// 96 kHz.
#include "bench/effect_block_start.h"
#include "bench/effect_rig.h"
#include "effects/chorus.h"

namespace {

void BM_ChorusDefault(benchmark::State& state)
{
    Chorus1_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_ChorusDefault);

void BM_ChorusFourTaps(benchmark::State& state)
{
    Chorus1_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {{Chorus1_c::kMode, 1}, {Chorus1_c::kTime, 600}, {Chorus1_c::kTimeSpread, 90},
                                    {Chorus1_c::kSpeed, 4000}, {Chorus1_c::kSpeedSpread, 90}, {Chorus1_c::kStereo, 50}}).Run(state);
}
BENCHMARK(BM_ChorusFourTaps);

void BM_Chorus2Default(benchmark::State& state)
{
    Chorus2_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_Chorus2Default);

void BM_Chorus2Heaviest(benchmark::State& state)
{
    Chorus2_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {{Chorus2_c::kTime, 500}, {Chorus2_c::kSpeed, 4000}, {Chorus2_c::kWet, 100}}).Run(state);
}
BENCHMARK(BM_Chorus2Heaviest);

void BM_ChorusBlockStart(benchmark::State& state)
{
    fxbench::RunBlocksAfterStart<Chorus1_c>(state);
}
BENCHMARK(BM_ChorusBlockStart)->Apply(fxbench::BlockStarts);

void BM_Chorus2BlockStart(benchmark::State& state)
{
    fxbench::RunBlocksAfterStart<Chorus2_c>(state);
}
BENCHMARK(BM_Chorus2BlockStart)->Apply(fxbench::BlockStarts);

} // namespace
