// Cost of the state-variable voice filter per output sample, for every type in each render mode
// (modulated mono with per-tick coefficients, audio-rate, modulated stereo, static), at 44.1 kHz.
#include <benchmark/benchmark.h>

#include "bench/voice_filter_rig.h"
#include "effects/state_variable_filter.h"

namespace {

void RunFilter(benchmark::State& state, FilterSV3_c::Mode_e mode, int32_t type)
{
    filterbench::VoiceFilterRig rig(2, 0.7f);
    FilterSV3_c filter;
    rig.Bind(filter, mode != FilterSV3_c::kModeStatic);
    filter.SetSecondInputBus(&rig.modulation);
    filter.SetAudioModulationInput(mode == FilterSV3_c::kModeAudioRate ? 1 : 0);
    filter.SetSampleRate(44100.0f);
    filter.SetValue(0, FilterSV3_c::kParamType, type);
    filter.SetValue(0, FilterSV3_c::kParamCutoff, 3000);
    filter.SetValue(0, FilterSV3_c::kParamResonance, 70);
    rig.Run(state, filter, mode == FilterSV3_c::kModeStereo, mode == FilterSV3_c::kModeAudioRate);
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
// "LP12" with its cutoff stream held below the sine, no resonance: the steady ticks of a held note.
void BM_StateVariableFilterHeldLowPass(benchmark::State& state)
{
    filterbench::VoiceFilterRig rig(2, 0.0f);
    FilterSV3_c filter;
    rig.Bind(filter, true);
    rig.HoldCutoff(0.45f);
    filter.SetSampleRate(44100.0f);
    filter.SetValue(0, FilterSV3_c::kParamType, FilterSV3_c::kTypeLP12);
    rig.Run(state, filter);
}
BENCHMARK(BM_StateVariableFilterModulatedMono)->DenseRange(1, 9);
BENCHMARK(BM_StateVariableFilterHeldLowPass);
BENCHMARK(BM_StateVariableFilterAudioRate)->DenseRange(1, 9);
BENCHMARK(BM_StateVariableFilterModulatedStereo)->DenseRange(1, 8);
BENCHMARK(BM_StateVariableFilterStatic)->DenseRange(1, 8);

}  // namespace
