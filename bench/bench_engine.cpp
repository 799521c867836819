// The whole instrument through the library boundary at 44.1 kHz in blocks of 256: the default
// program with 1, 8 and 32 voices, the heavy program (bench/engine_player.h) with 1, 8 and 32, and
// idle; then the default program with 8 voices at block sizes from 16 to 256, whose cost per
// second of audio shows the fixed cost of a block. The counter "x_realtime" is seconds of audio
// rendered per second of CPU.
#include <benchmark/benchmark.h>

#include "bench/engine_player.h"

namespace {

using enginebench::EnginePlayer;
using enginebench::kRate;

constexpr int32_t kBlock = 256;

void Report(benchmark::State& state, int32_t block = kBlock)
{
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}

void BM_EngineDefaultProgram(benchmark::State& state)
{
    EnginePlayer p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    p.Notes(static_cast<int>(state.range(0)), 48);
    for (int i = 0; i < 8; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineDefaultProgram)->Arg(1)->Arg(8)->Arg(32);

void BM_EngineHeavyProgram(benchmark::State& state)
{
    EnginePlayer p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    const bool set = p.MakeHeavy();
    if (!set)
        state.SkipWithError("a heavy setting has no such list entry");
    p.Notes(static_cast<int>(state.range(0)), 36);
    for (int i = 0; i < 8; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineHeavyProgram)->Arg(1)->Arg(8)->Arg(32);

void BM_EngineIdle(benchmark::State& state)
{
    EnginePlayer p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    // Effect tails of the default program have ended long before this.
    for (int i = 0; i < 2000; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineIdle);

// The default program with 8 held notes at a block size; "per_block" is the time of one block,
// "x_realtime" the audio per CPU second. The fixed cost of a block c and the cost per frame f follow
// from two sizes: time(n) = c + n f.
void BM_EngineBlockSize(benchmark::State& state)
{
    EnginePlayer p;
    const auto block = static_cast<int32_t>(state.range(0));
    if (!p.Start(block)) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    p.Notes(8, 48);
    for (int i = 0; i < 2048 / block; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state, block);
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineBlockSize)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256);

}  // namespace
