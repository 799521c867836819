// Cost of the layer delays per stereo frame: the delay plain (default) and with modulation and the
// low-pass in its loop, the stereo delay plain (default) and with crossdelay and filters in its loops.
#include "bench/layer_effect_bench_a.h"
#include "effects/delay.h"
#include "effects/stereo_delay.h"

namespace {

void BM_DelayDefault(benchmark::State& state)
{
    Delay2_c fx;
    fxbench::EffectBench bench(fx, {});
    bench.Run(state);
}
BENCHMARK(BM_DelayDefault);

void BM_DelayHeaviest(benchmark::State& state)
{
    Delay2_c fx;
    fxbench::EffectBench bench(fx, {{Delay2_c::kTime, 6800}, {Delay2_c::kFeed, 99}, {Delay2_c::kModRate, 200},
                                    {Delay2_c::kModDepth, 990}, {Delay2_c::kFilter, -60}});
    bench.Run(state);
}
BENCHMARK(BM_DelayHeaviest);

void BM_StereoDelayDefault(benchmark::State& state)
{
    DelayStereo_c fx;
    fxbench::EffectBench bench(fx, {});
    bench.Run(state);
}
BENCHMARK(BM_StereoDelayDefault);

void BM_StereoDelayHeaviest(benchmark::State& state)
{
    DelayStereo_c fx;
    fxbench::EffectBench bench(fx, {{DelayStereo_c::kSyncL, DelayStereo_c::kSyncOff}, {DelayStereo_c::kTimeL, 1300},
                                    {DelayStereo_c::kFeed, 99}, {DelayStereo_c::kStereo, -100},
                                    {DelayStereo_c::kCrossdelay, 1}, {DelayStereo_c::kFiltersInFeedback, 1}});
    bench.Run(state);
}
BENCHMARK(BM_StereoDelayHeaviest);

} // namespace
