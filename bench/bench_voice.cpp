// Cost per output sample of one engine voice (QuendrixTone_c) at 44.1 kHz, one render chunk of 256
// frames per iteration: control values, generators, panners, saturators and filters into the voice
// and effect buses. "default": the global part's default program; "heaviest": four analog
// generators in five-voice unison, both filters nonlinear (Scream), all four LFOs running and all
// sixteen matrix rows active. Read the ns/sample counter.
#include <benchmark/benchmark.h>

#include "engine/global_part_parameters.h"
#include "tests/support/engine_voice_fixture.h"

namespace {

void MakeHeaviest(EngineVoiceRig& rig)
{
    for (int32_t g = 0; g < 4; ++g) {
        rig.Set(0, kGloGenerator0Type + 4 * g, 0);
        rig.Set(0, kGloGenerators[g].on, 1);
        rig.Set(0, kGloGenerators[g].route, g % 2);
        rig.Set(0, kGloGenerators[g].spread, 1200);
    }
    rig.Set(0, kGloFilter0Type, 2);
    rig.Set(0, kGloFilter1Type, 2);
    rig.Set(0, kGloFilter0On, 1);
    rig.Set(0, kGloFilter1On, 1);
    rig.Set(0, kGloFilter0Route, 1);
    rig.Set(0, kGloFilter1Route, 2);
    // LFOs and envelopes into pitches, levels, cutoffs, pans and drives, at small amounts.
    const int32_t sources[16] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 13, 14, 15, 16, 2};
    const int32_t destinations[16] = {1, 5, 9, 13, 0, 4, 8, 12, 16, 20, 17, 21, 18, 22, 19, 46};
    for (int32_t r = 0; r < 16; ++r) {
        rig.Set(0, kMatrixSourceBase + r, sources[r]);
        rig.Set(0, kMatrixAmountBase + r, 500);
        rig.Set(0, kMatrixDestinationBase + r, destinations[r]);
    }
}

void RunVoice(benchmark::State& state, bool heaviest)
{
    EngineVoiceRig rig;
    if (heaviest)
        MakeHeaviest(rig);
    rig.Start(0, 0, 60, 100);
    QuendrixTone_c& voice = *rig.voices[0];
    for (auto _ : state) {
        for (InBuffer2_c* b : {&rig.effect[0], &rig.effect[1], &rig.effect[2], &rig.effect[3], &rig.effectBoth})
            b->BeginBlock(kEngineBlockSize);
        for (InBuffer2_c* b : {&rig.xmod[0], &rig.xmod[1], &rig.xmodFilter[0], &rig.xmodFilter[1], &rig.pan[0],
                               &rig.pan[1], &rig.pan[2], &rig.pan[3], &rig.filterIn[0], &rig.filterIn[1]})
            b->BeginBlock(kEngineBlockSize);
        if (voice.Render(kEngineBlockSize))
            rig.Start(0, 0, 60, 100);
        benchmark::DoNotOptimize(rig.streamMemory);
    }
    state.counters["ns/sample"] = benchmark::Counter(
        kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VoiceDefaultProgram(benchmark::State& state)
{
    RunVoice(state, false);
}
BENCHMARK(BM_VoiceDefaultProgram);

void BM_VoiceHeaviest(benchmark::State& state)
{
    RunVoice(state, true);
}
BENCHMARK(BM_VoiceHeaviest);

}  // namespace
