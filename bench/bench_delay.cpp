// Cost of the layer delays per stereo frame: the delay plain (default) and with modulation and the
// low-pass in its loop, the stereo delay plain (default) and with crossdelay and filters in its
// loops; and, at 44.1 and 96 kHz, a normal block beside a block that starts with a restart from
// silence, as the audio thread runs one after a layer's reset.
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

// One 256-frame block at the rate of the argument, after a second of blocks has filled the line.
// With `restart`, every block starts with the restart a layer's reset runs on the audio thread
// inside the busy handshake, so each one is the first block after a clear.
template <class Effect>
void DelayBlock(benchmark::State& state, bool restart)
{
    Effect fx;
    fxbench::EffectRig rig(static_cast<float>(state.range(0)));
    rig.Add(fx, {});
    for (int64_t i = 0; i < state.range(0) / kEngineBlockSize; ++i)
        rig.Chunk();
    for (auto _ : state) {
        if (restart && fx.BeginProcessing()) {
            fx.RestartFromSilence();
            fx.EndProcessing();
        }
        rig.Chunk();
        benchmark::DoNotOptimize(rig.Probe());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DelayBlock(benchmark::State& state) { DelayBlock<Delay2_c>(state, false); }
BENCHMARK(BM_DelayBlock)->Arg(44100)->Arg(96000);
void BM_DelayRestartBlock(benchmark::State& state) { DelayBlock<Delay2_c>(state, true); }
BENCHMARK(BM_DelayRestartBlock)->Arg(44100)->Arg(96000);
void BM_StereoDelayBlock(benchmark::State& state) { DelayBlock<DelayStereo_c>(state, false); }
BENCHMARK(BM_StereoDelayBlock)->Arg(44100)->Arg(96000);
void BM_StereoDelayRestartBlock(benchmark::State& state) { DelayBlock<DelayStereo_c>(state, true); }
BENCHMARK(BM_StereoDelayRestartBlock)->Arg(44100)->Arg(96000);

} // namespace
