// Cost of the nonlinear voice filter per output sample, for every type modulated (per-tick
// coefficients) and for the three types that have a static form, at 44.1 kHz.
#include <benchmark/benchmark.h>

#include "bench/voice_filter_rig.h"
#include "effects/nonlinear_filter.h"

namespace {

void RunFilter(benchmark::State& state, bool modulated, int32_t type)
{
    filterbench::VoiceFilterRig rig(1, 0.2f);
    FilterXM_c filter;
    rig.Bind(filter, modulated);
    filter.SetSampleRate(44100.0f);
    filter.SetValue(0, FilterXM_c::kParamType, type);
    filter.SetValue(0, FilterXM_c::kParamCutoff, 3000);
    filter.SetValue(0, FilterXM_c::kParamResonance, 20);
    rig.Run(state, filter);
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
