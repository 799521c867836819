// Cost of the layer delays per stereo frame: the delay plain (default) and with modulation and the
// low-pass in its loop, the stereo delay plain (default) and with crossdelay and filters in its
// loops; and, at 44.1 and 96 kHz, a normal block beside a block that starts with a restart from
// silence, as the audio thread runs one after a layer's reset (bench/effect_block_start.h).
#include "bench/effect_block_start.h"
#include "bench/effect_rig.h"
#include "effects/delay.h"
#include "effects/stereo_delay.h"

namespace {

void BM_DelayDefault(benchmark::State& state)
{
    Delay2_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_DelayDefault);

void BM_DelayHeaviest(benchmark::State& state)
{
    Delay2_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {{Delay2_c::kTime, 6800}, {Delay2_c::kFeed, 99}, {Delay2_c::kModRate, 200},
                                    {Delay2_c::kModDepth, 990}, {Delay2_c::kFilter, -60}}).Run(state);
}
BENCHMARK(BM_DelayHeaviest);

void BM_StereoDelayDefault(benchmark::State& state)
{
    DelayStereo_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_StereoDelayDefault);

void BM_StereoDelayHeaviest(benchmark::State& state)
{
    DelayStereo_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {{DelayStereo_c::kSyncL, DelayStereo_c::kSyncOff}, {DelayStereo_c::kTimeL, 1300},
                                    {DelayStereo_c::kFeed, 99}, {DelayStereo_c::kStereo, -100},
                                    {DelayStereo_c::kCrossdelay, 1}, {DelayStereo_c::kFiltersInFeedback, 1}}).Run(state);
}
BENCHMARK(BM_StereoDelayHeaviest);

void BM_DelayBlockStart(benchmark::State& state) { fxbench::RunBlocksAfterStart<Delay2_c>(state); }
BENCHMARK(BM_DelayBlockStart)->Apply(fxbench::BlockStarts);

void BM_StereoDelayBlockStart(benchmark::State& state) { fxbench::RunBlocksAfterStart<DelayStereo_c>(state); }
BENCHMARK(BM_StereoDelayBlockStart)->Apply(fxbench::BlockStarts);

} // namespace
