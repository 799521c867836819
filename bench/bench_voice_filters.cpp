// Cost per output sample of the voice saturator, the ladder and comb filter models and the voice
// panner at 44.1 kHz, one render chunk of 256 frames per iteration (the chunk's input is written
// into the slot bus inside the loop, as the generators do). "modulated": the control streams
// change every tick; "static": they hold one value. Read the ns/sample counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/comb_filter.h"
#include "effects/ladder_filter.h"
#include "effects/saturator.h"
#include "effects/voice_panner.h"
#include "framework/audio_bus.h"
#include "framework/note.h"
#include "framework/parameter_set.h"

namespace {

constexpr int32_t kTicks = kEngineBlockSize / 8;

// The buses and streams of one voice slot, and the module's parameter set.
struct Slot {
    Slot()
    {
        in.Setup("slot", kEngineBlockSize, 1, kGuardBlock, true, false);
        out.Setup("voice", kEngineBlockSize, 2, kGuardBlock, true, false);
        second.Setup("second", kEngineBlockSize, 1, kGuardBlock, true, false);
        uint32_t seed = 1;
        for (float& x : input) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.5f * (static_cast<float>(seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
        }
    }
    // Modulated streams move every tick (a different pattern each chunk); static ones hold.
    void FillStreams(bool modulated, int64_t chunk)
    {
        for (int32_t t = 0; t < kTicks; ++t) {
            const float phase = modulated ? static_cast<float>((chunk * kTicks + t) % 997) / 997.0f : 0.5f;
            cutoff[t] = 0.3f + 0.6f * phase;
            resonance[t] = modulated ? 0.2f + 0.7f * phase : 0.7f;
            level[t] = 1.0f;
            pan[t] = modulated ? phase - 0.5f : 0.0f;
            drive[t] = modulated ? 2.0f * phase : 1.3f;
        }
    }
    void WriteInput()
    {
        in.BeginBlock(kEngineBlockSize);
        out.BeginBlock(kEngineBlockSize);
        second.BeginBlock(kEngineBlockSize);
        float* x = nullptr;
        in.BeginWrite(&x, false);
        std::copy(input, input + kEngineBlockSize, x);
        in.EndWrite();
    }
    ~Slot() = default;

    InBuffer2_c in, out, second;
    float input[kEngineBlockSize];
    float cutoff[kTicks], resonance[kTicks], level[kTicks], pan[kTicks], drive[kTicks];
    ParaSet_c* holder = nullptr;
};

void CountSamples(benchmark::State& state)
{
    state.counters["ns/sample"] = benchmark::Counter(
        kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the module block after block: the streams move first when modulated, then the input goes
// into the slot and the module renders; `result` reads a sample of what it wrote.
template <class Module, class Result>
void RunSlot(benchmark::State& state, Module& module, Slot& slot, bool modulated, Result result)
{
    module.NoteOn(0, Note_c(60, 100), false, false);
    slot.FillStreams(modulated, 0);
    int64_t chunk = 0;
    for (auto _ : state) {
        if (modulated)
            slot.FillStreams(true, ++chunk);
        slot.WriteInput();
        module.ProcessBlock(kEngineBlockSize);
        benchmark::DoNotOptimize(result());
    }
    CountSamples(state);
}

float MonoSample(InBuffer2_c& bus)
{
    float* x = nullptr;
    bus.GetReadMono(&x, false);
    return x[17];
}

template <class Filter>
void RunFilter(benchmark::State& state, Filter& filter, Slot& slot, bool modulated)
{
    filter.DefineParameters(&slot.holder, 4);
    filter.SetSampleRate(44100.0f);
    filter.SetInputBus(&slot.in);
    filter.SetOutputBuses(&slot.out, nullptr);
    filter.SetControlStreams(slot.cutoff, slot.resonance, slot.level, slot.pan);
    RunSlot(state, filter, slot, modulated, [&slot] {
        float* l = nullptr;
        float* r = nullptr;
        slot.out.GetReadStereo(&l, &r);
        return l[17];
    });
}

// Arguments: ladder type (-1 LP 12, 0 LP 24, 1 BP 24, 2 HP 12, 3 switched off), modulated 0/1.
void BM_LadderFilter(benchmark::State& state)
{
    Slot slot;
    FilterMoog_c filter;
    filter.DefineParameters(&slot.holder, 4);
    const int32_t type = static_cast<int32_t>(state.range(0));
    if (type == 3)
        filter.SetValue(0, FilterMoog_c::kOffOn, 0);
    else
        filter.SetValue(0, FilterMoog_c::kType, type);
    RunFilter(state, filter, slot, state.range(1) != 0);
}
BENCHMARK(BM_LadderFilter)->ArgsProduct({{-1, 0, 1, 2, 3}, {0, 1}})->ArgNames({"type", "modulated"});

void BM_CombFilter(benchmark::State& state)
{
    Slot slot;
    FilterCM_c filter;
    RunFilter(state, filter, slot, state.range(0) != 0);
}
BENCHMARK(BM_CombFilter)->Arg(0)->Arg(1)->ArgName("modulated");

// Arguments: shape (0 Hard, 1 Soft, 2 Modula, 3 cubic), modulated 0/1.
void BM_Saturator(benchmark::State& state)
{
    Slot slot;
    FilterSaturator_c saturator;
    saturator.DefineParameters(&slot.holder, 4);
    saturator.SetValue(0, FilterSaturator_c::kType, static_cast<int32_t>(state.range(0)));
    saturator.SetSampleRate(44100.0f);
    saturator.SetInputBus(&slot.in);
    saturator.SetOutputBuses(&slot.in, nullptr);
    saturator.SetDriveStream(slot.drive);
    RunSlot(state, saturator, slot, state.range(1) != 0, [&slot] { return MonoSample(slot.in); });
}
BENCHMARK(BM_Saturator)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"shape", "modulated"});

void BM_VoicePanner(benchmark::State& state)
{
    Slot slot;
    Pan_c panner;
    panner.DefineParameters(&slot.holder, 4);
    panner.SetSampleRate(44100.0f);
    panner.SetInputBus(&slot.in);
    panner.SetOutputBuses(&slot.out, &slot.second);
    panner.SetPanStream(slot.pan);
    RunSlot(state, panner, slot, state.range(0) != 0, [&slot] { return MonoSample(slot.second); });
}
BENCHMARK(BM_VoicePanner)->Arg(0)->Arg(1)->ArgName("modulated");

} // namespace
