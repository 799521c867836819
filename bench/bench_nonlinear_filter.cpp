// Cost of the nonlinear voice filter per output sample, for every type modulated (per-tick
// coefficients) and for the three types that have a static form, at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/nonlinear_filter.h"
#include "framework/audio_bus.h"
#include "framework/note.h"

namespace {

const float kZeros[kEngineBlockSize] = {};

void RunFilter(benchmark::State& state, bool modulated, int32_t type)
{
    ParaSet_c* holder = nullptr;
    FilterXM_c filter;
    filter.DefineParameters(&holder, 1);
    InBuffer2_c input, output;
    input.Setup("in", kEngineBlockSize, 1, kZeros, true, false);
    output.Setup("out", kEngineBlockSize, 2, kZeros, true, false);
    filter.SetInputBus(&input);
    filter.SetOutputBuses(&output, nullptr);
    std::array<float, 32> cutoff, resonance, level, pan;
    for (size_t t = 0; t < cutoff.size(); ++t)
        cutoff[t] = 0.5f + 0.01f * static_cast<float>(t);
    resonance.fill(0.2f);
    level.fill(0.8f);
    pan.fill(0.2f);
    if (modulated)
        filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), pan.data());
    filter.SetSampleRate(44100.0f);
    filter.SetValue(0, FilterXM_c::kParamType, type);
    filter.SetValue(0, FilterXM_c::kParamCutoff, 3000);
    filter.SetValue(0, FilterXM_c::kParamResonance, 20);
    filter.NoteOn(0, Note_c(60, 100), false, false);
    std::array<float, kEngineBlockSize> signal;
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(i)));
    for (auto _ : state) {
        input.BeginBlock(kEngineBlockSize);
        output.BeginBlock(kEngineBlockSize);
        float* m = nullptr;
        input.BeginWrite(&m, false);
        std::copy(signal.begin(), signal.end(), m);
        input.EndWrite();
        filter.ProcessBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        output.GetReadStereo(&l, &r);
        benchmark::DoNotOptimize(l[kEngineBlockSize - 1]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEngineBlockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NonlinearFilterModulated(benchmark::State& state)
{
    RunFilter(state, true, static_cast<int32_t>(state.range(0)));
}
void BM_NonlinearFilterStatic(benchmark::State& state)
{
    RunFilter(state, false, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_NonlinearFilterModulated)->DenseRange(1, 7);
BENCHMARK(BM_NonlinearFilterStatic)->Arg(1)->Arg(3)->Arg(5);

}  // namespace
