// Cost of the state-variable voice filter per output sample, for every type in each render mode
// (modulated mono with per-tick coefficients, audio-rate, modulated stereo, static), at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/state_variable_filter.h"
#include "framework/audio_bus.h"
#include "framework/note.h"

namespace {

const float kZeros[kEngineBlockSize] = {};

void RunFilter(benchmark::State& state, FilterSV3_c::Mode_e mode, int32_t type)
{
    ParaSet_c* holder = nullptr;
    FilterSV3_c filter;
    filter.DefineParameters(&holder, 1);
    InBuffer2_c input, modulation, output;
    input.Setup("in", kEngineBlockSize, 2, kZeros, true, false);
    modulation.Setup("mod", kEngineBlockSize, 1, kZeros, true, false);
    output.Setup("out", kEngineBlockSize, 2, kZeros, true, false);
    filter.SetInputBus(&input);
    filter.SetSecondInputBus(&modulation);
    filter.SetOutputBuses(&output, nullptr);
    std::array<float, 32> cutoff, resonance, level, pan;
    // A slowly moving cutoff so that every tick computes a fresh coefficient.
    for (size_t t = 0; t < cutoff.size(); ++t)
        cutoff[t] = 0.5f + 0.01f * static_cast<float>(t);
    resonance.fill(0.7f);
    level.fill(0.8f);
    pan.fill(0.2f);
    if (mode != FilterSV3_c::kModeStatic)
        filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), pan.data());
    filter.SetAudioModulationInput(mode == FilterSV3_c::kModeAudioRate ? 1 : 0);
    filter.SetSampleRate(44100.0f);
    filter.SetValue(0, FilterSV3_c::kParamType, type);
    filter.SetValue(0, FilterSV3_c::kParamCutoff, 3000);
    filter.SetValue(0, FilterSV3_c::kParamResonance, 70);
    filter.NoteOn(0, Note_c(60, 100), false, false);
    std::array<float, kEngineBlockSize> signal;
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(i)));
    for (auto _ : state) {
        input.BeginBlock(kEngineBlockSize);
        modulation.BeginBlock(kEngineBlockSize);
        output.BeginBlock(kEngineBlockSize);
        if (mode == FilterSV3_c::kModeStereo) {
            float* l = nullptr;
            float* r = nullptr;
            input.BeginWriteStereo(&l, &r);
            std::copy(signal.begin(), signal.end(), l);
            std::copy(signal.begin(), signal.end(), r);
            input.EndWriteStereo();
        } else {
            float* m = nullptr;
            input.BeginWrite(&m, false);
            std::copy(signal.begin(), signal.end(), m);
            input.EndWrite();
        }
        if (mode == FilterSV3_c::kModeAudioRate) {
            float* m = nullptr;
            modulation.BeginWrite(&m, false);
            std::copy(signal.begin(), signal.end(), m);
            modulation.EndWrite();
        }
        filter.ProcessBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        output.GetReadStereo(&l, &r);
        benchmark::DoNotOptimize(l[kEngineBlockSize - 1]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEngineBlockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StateVariableFilterModulatedMono(benchmark::State& state)
{
    RunFilter(state, FilterSV3_c::kModeMono, static_cast<int32_t>(state.range(0)));
}
void BM_StateVariableFilterAudioRate(benchmark::State& state)
{
    RunFilter(state, FilterSV3_c::kModeAudioRate, static_cast<int32_t>(state.range(0)));
}
void BM_StateVariableFilterModulatedStereo(benchmark::State& state)
{
    RunFilter(state, FilterSV3_c::kModeStereo, static_cast<int32_t>(state.range(0)));
}
void BM_StateVariableFilterStatic(benchmark::State& state)
{
    RunFilter(state, FilterSV3_c::kModeStatic, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_StateVariableFilterModulatedMono)->DenseRange(1, 9);
BENCHMARK(BM_StateVariableFilterAudioRate)->DenseRange(1, 9);
BENCHMARK(BM_StateVariableFilterModulatedStereo)->DenseRange(1, 8);
BENCHMARK(BM_StateVariableFilterStatic)->DenseRange(1, 8);

}  // namespace
