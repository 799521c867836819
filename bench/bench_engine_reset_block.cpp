// The block that runs a reset, beside a normal block: every layer plays a chord on a channel of its
// own through four Stereo Delays (the largest memories a layer can hold: 16 of them), in blocks of
// 64 and 128 frames at 44.1 kHz and of 64 and 256 at 96 kHz, as a single-thread host plays it. Each run holds the chords for
// 2 s, then loads the same settings again (the edit layer's program, or the whole bank) and plays
// on to 2.5 s. The time shown is the block right after the load; the counters give the run's
// median block, that block and their ratio in microseconds, averaged over the runs, and the
// longest block after a load ("after_max_us"). The loads themselves run outside the measured
// blocks, on the same thread, as a host's chunk call between two audio callbacks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/global_part_parameters.h"
#include "engine/quendrix.h"
#include "plugin/global_settings.h"
#include "tests/support/engine_rig.h"

namespace {

using enginetest::EngineRig;
using enginetest::kTypeStereoDelay;

constexpr int32_t kRuns = 5;

enum class Reset { kNone, kProgram, kBank };

// Every layer heard on channel l + 1, all four slots a Stereo Delay switched on.
void SetUpDelays(Quendrix_c& e)
{
    SynGloIns_c& settings = e.GetSynGloIns();
    QuendrixGlo_c& global = e.GetGlobalPart();
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l) {
        settings.SetValue(l, SynGloIns_c::kChannel, l);
        settings.SetValue(l, SynGloIns_c::kMute, 0);
        for (const GlobalEffectSlot_s& slot : kGloEffects) {
            for (auto [parameter, value] : {std::pair{slot.type, kTypeStereoDelay}, std::pair{slot.on, 1}}) {
                global.SetValue(l, parameter, value);
                e.OnModuleParameterChanged(l, &global, parameter);
            }
        }
    }
}

double BlockMicroseconds(EngineRig& rig, int32_t block)
{
    const auto start = std::chrono::steady_clock::now();
    rig.Render(block, block);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_EngineResetBlock(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    const auto reset = static_cast<Reset>(state.range(2));
    const auto blocks = [rate, frames](double seconds) { return static_cast<int32_t>(seconds * rate / frames); };
    double medianSum = 0.0, afterSum = 0.0, ratioSum = 0.0, afterMax = 0.0;
    for (auto _ : state) {
        EngineRig rig(true, true, rate);
        Quendrix_c& e = rig.Engine();
        SetUpDelays(e);
        const std::vector<uint8_t> program = rig.Chunk(true);
        const std::vector<uint8_t> bank = rig.Chunk(false);
        for (int32_t l = 0; l < Quendrix_c::kLayers; ++l)
            for (int32_t key : {48, 55, 64, 71})
                rig.Midi(static_cast<uint8_t>(0x90 | l), static_cast<uint8_t>(key + l), 100);
        std::vector<double> times;
        for (int32_t b = 0; b < blocks(2.0); ++b)
            times.push_back(BlockMicroseconds(rig, frames));
        if (reset == Reset::kProgram)
            rig.SetChunk(program, true);
        else if (reset == Reset::kBank)
            rig.SetChunk(bank, false);
        const double after = BlockMicroseconds(rig, frames);
        times.push_back(after);
        for (int32_t b = blocks(2.0) + 1; b < blocks(2.5); ++b)
            times.push_back(BlockMicroseconds(rig, frames));
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        const double median = times[times.size() / 2];
        state.SetIterationTime(after * 1e-6);
        medianSum += median;
        afterSum += after;
        ratioSum += after / median;
        afterMax = std::max(afterMax, after);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["median_us"] = medianSum / runs;
    state.counters["after_us"] = afterSum / runs;
    state.counters["after_ratio"] = ratioSum / runs;
    state.counters["after_max_us"] = afterMax;
}

void ResetBlockArguments(benchmark::internal::Benchmark* b)
{
    for (const auto& [rate, frames] : {std::pair{44100, 64}, {44100, 128}, {96000, 64}, {96000, 256}})
        for (Reset reset : {Reset::kNone, Reset::kProgram, Reset::kBank})
            b->Args({rate, frames, static_cast<int64_t>(reset)});
}

BENCHMARK(BM_EngineResetBlock)
    ->ArgNames({"rate", "block", "reset"})
    ->Apply(ResetBlockArguments)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
