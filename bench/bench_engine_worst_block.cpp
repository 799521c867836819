// The worst blocks, not only the mean: the default and the heavy program at 44.1 kHz in blocks of
// 256 under dense traffic, as a busy host sends it. Every block of the default program carries
// random MIDI (note-ons and -offs up to 32 held keys, controllers, pitch bend, now and then a
// program change) and host automation (random entries of the 716 a host may write, set from the
// audio thread before the block, as hosts play automation); the heavy program gets the MIDI
// without program changes and automation, so that it stays heavy. The host's idle call runs every
// 16 blocks, outside the measured time, as does the clearing of the host core's record of calls.
// A block's time is this thread's CPU time over its automation, its events and its render: the
// least over QX_BENCH_PASSES (3) passes of the same traffic through fresh instances, so that what
// the rest of a busy machine does is not counted. Counters: the median, 99th and 99.99th
// percentile and the longest block in microseconds, and the 99.99th percentile and the longest as
// a share of the block's duration (5.8 ms). QX_BENCH_BLOCKS sets the number of blocks;
// QX_BENCH_VERBOSE=1 lists the slowest blocks and what they carried on stderr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/engine_player.h"
#include "platform/os/clock.h"

namespace {

using enginebench::EnginePlayer;
using enginebench::Midi;

constexpr int32_t kBlock = 256;
constexpr int32_t kHostEntries = 716;

// A small generator with the same sequence everywhere.
struct Random {
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

// What one block carried.
struct Load {
    int32_t notes = 0;
    int32_t controllers = 0;
    int32_t bends = 0;
    int32_t programs = 0;
    int32_t automation = 0;
    int32_t entries[4] = {-1, -1, -1, -1};  // the automated entries
    uint64_t automationNs = 0;             // the part of the block's time the automation took
};

struct Traffic {
    Random random{20261215u};
    std::vector<uint8_t> held;
    // The heavy program's traffic keeps its sound: no program changes, no automation.
    bool keepSound = false;

    // The block's messages, in frame order, and its automation.
    Load Next(std::vector<Midi>& midi, std::vector<std::pair<int32_t, float>>& automation)
    {
        Load load;
        midi.clear();
        automation.clear();
        for (int32_t i = 0; i < 4; ++i) {
            if (held.size() < 32 && (held.empty() || random.Below(2) == 0)) {
                const auto key = static_cast<uint8_t>(24 + random.Below(72));
                midi.push_back({random.Below(kBlock), {0x90, key, static_cast<uint8_t>(1 + random.Below(127))}});
                held.push_back(key);
            } else {
                const size_t at = static_cast<size_t>(random.Below(static_cast<int32_t>(held.size())));
                midi.push_back({random.Below(kBlock), {0x80, held[at], 64}});
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ++load.notes;
        }
        static const uint8_t kControllers[] = {1, 2, 4, 7, 10, 11, 64, 71, 72, 73, 74, 91, 93};
        for (int32_t i = 0; i < 8; ++i) {
            const uint8_t number = random.Below(4) == 0 ? static_cast<uint8_t>(random.Below(120))
                                                         : kControllers[random.Below(sizeof kControllers)];
            midi.push_back({random.Below(kBlock), {0xB0, number, static_cast<uint8_t>(random.Below(128))}});
            ++load.controllers;
        }
        for (int32_t i = 0; i < 2; ++i) {
            midi.push_back({random.Below(kBlock),
                            {0xE0, static_cast<uint8_t>(random.Below(128)), static_cast<uint8_t>(random.Below(128))}});
            ++load.bends;
        }
        if (!keepSound && random.Below(200) == 0) {
            midi.push_back({random.Below(kBlock), {0xC0, static_cast<uint8_t>(random.Below(128)), 0}});
            ++load.programs;
        }
        std::stable_sort(midi.begin(), midi.end(), [](const Midi& a, const Midi& b) { return a.frame < b.frame; });
        for (int32_t i = 0; i < (keepSound ? 0 : 4); ++i) {
            const int32_t entry = random.Below(kHostEntries);
            automation.emplace_back(entry, static_cast<float>(random.Below(1001)) / 1000.0f);
            load.entries[i] = entry;
            ++load.automation;
        }
        return load;
    }
};

int32_t FromEnvironment(const char* name, int32_t fallback)
{
    const char* v = std::getenv(name);
    const int32_t n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// One pass of the traffic through a fresh instance; times[b] and loads[b] take each block's.
bool Pass(bool heavy, int32_t blocks, std::vector<uint64_t>& times, std::vector<Load>& loads, std::string& error)
{
    EnginePlayer p;
    if (!p.Start(kBlock)) {
        error = "the instrument cannot be loaded";
        return false;
    }
    if (heavy && !p.MakeHeavy()) {
        error = "a heavy setting has no such list entry";
        return false;
    }
    Traffic traffic;
    traffic.keepSound = heavy;
    std::vector<Midi> midi;
    std::vector<std::pair<int32_t, float>> automation;
    for (int32_t b = 0; b < blocks; ++b) {
        Load load = traffic.Next(midi, automation);
        const uint64_t start = qx::os::ThreadCpuNanoseconds();
        for (const auto& [entry, value] : automation)
            p.host.SetParameter(entry, value);
        load.automationNs = qx::os::ThreadCpuNanoseconds() - start;
        p.Send(midi);
        p.Block();
        times[static_cast<size_t>(b)] = qx::os::ThreadCpuNanoseconds() - start;
        loads[static_cast<size_t>(b)] = load;
        // The host core records the plug-in's calls; a growing record would make its own slow
        // blocks.
        p.host.ClearRecords();
        if (b % 16 == 15)
            p.host.Dispatch(effIdle);
    }
    return true;
}

// Several passes of the same traffic; a block's time is its least over the passes, so that what
// the rest of a busy machine does to one pass is not counted as the block's work.
void Soak(benchmark::State& state, bool heavy, int32_t blocks)
{
    const int32_t passes = FromEnvironment("QX_BENCH_PASSES", 3);
    std::vector<uint64_t> times(static_cast<size_t>(blocks), UINT64_MAX);
    std::vector<uint64_t> pass(static_cast<size_t>(blocks));
    std::vector<Load> loads(static_cast<size_t>(blocks));
    std::string error;
    for (auto _ : state) {
        for (int32_t k = 0; k < passes; ++k) {
            if (!Pass(heavy, blocks, pass, loads, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            for (size_t b = 0; b < times.size(); ++b)
                times[b] = std::min(times[b], pass[b]);
        }
    }
    std::vector<uint64_t> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&sorted](double p) {
        const auto at = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
        return static_cast<double>(sorted[std::min(at, sorted.size() - 1)]) * 1e-3;
    };
    const double blockUs = kBlock / enginebench::kRate * 1e6;
    state.counters["p50_us"] = percentile(0.5);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["p9999_us"] = percentile(0.9999);
    state.counters["max_us"] = static_cast<double>(sorted.back()) * 1e-3;
    state.counters["p9999_share"] = percentile(0.9999) / blockUs;
    state.counters["max_share"] = static_cast<double>(sorted.back()) * 1e-3 / blockUs;
    state.SetLabel(std::to_string(blocks) + " blocks, least of " + std::to_string(passes) + " passes");
    const char* verbose = std::getenv("QX_BENCH_VERBOSE");
    if (verbose && verbose[0] == '1') {
        std::vector<int32_t> order(static_cast<size_t>(blocks));
        for (int32_t i = 0; i < blocks; ++i)
            order[static_cast<size_t>(i)] = i;
        std::sort(order.begin(), order.end(), [&times](int32_t a, int32_t b) {
            return times[static_cast<size_t>(a)] > times[static_cast<size_t>(b)];
        });
        std::fprintf(stderr, "slowest blocks (%s program): block, us, of them automation, program changes, "
                             "automated entries\n", heavy ? "heavy" : "default");
        for (size_t i = 0; i < std::min<size_t>(order.size(), 20); ++i) {
            const auto b = static_cast<size_t>(order[i]);
            const Load& l = loads[b];
            std::fprintf(stderr, "  %7zu %9.1f %9.1f %d  %d %d %d %d\n", b, static_cast<double>(times[b]) * 1e-3,
                         static_cast<double>(l.automationNs) * 1e-3, l.programs, l.entries[0], l.entries[1],
                         l.entries[2], l.entries[3]);
        }
    }
}

void BM_EngineWorstBlockDefault(benchmark::State& state)
{
    Soak(state, false, FromEnvironment("QX_BENCH_BLOCKS", static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_EngineWorstBlockDefault)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EngineWorstBlockHeavy(benchmark::State& state)
{
    Soak(state, true, FromEnvironment("QX_BENCH_BLOCKS", static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_EngineWorstBlockHeavy)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
