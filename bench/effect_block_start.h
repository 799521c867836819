// The block of a layer effect that starts again from silence, beside its normal block: a second of
// noise fills its memories, then each measured block starts with nothing, with a restart from
// silence (as a layer's reset or a slot that chooses the effect again runs it at the block's start,
// inside the busy handshake), or with a program load's restart, whose settings are written again
// as well. Arguments: the sample rate and the start (BlockStart_e); see BlockStarts.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/effect_rig.h"

namespace fxbench {

enum BlockStart_e : int64_t { kNormalBlock = 0, kRestart = 1, kLoadRestart = 2 };

template <class Effect>
void RunBlocksAfterStart(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const auto start = static_cast<BlockStart_e>(state.range(1));
    Effect fx;
    EffectRig rig(rate);
    rig.Add(fx, {});
    for (int32_t i = 0; i < static_cast<int32_t>(rate) / kEngineBlockSize; ++i)
        rig.Chunk();
    for (auto _ : state) {
        if (start == kLoadRestart)
            fx.Update(kUpdateParameter, 0, -1);
        if (start != kNormalBlock && fx.BeginProcessing()) {
            fx.RestartFromSilence();
            fx.EndProcessing();
        }
        rig.Chunk();
        benchmark::DoNotOptimize(rig.Probe());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 44.1 and 96 kHz, each with the three starts.
inline void BlockStarts(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "start"});
    for (int64_t rate : {44100, 96000})
        for (int64_t start : {kNormalBlock, kRestart, kLoadRestart})
            b->Args({rate, start});
}

} // namespace fxbench
