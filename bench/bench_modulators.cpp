// Cost per control tick of the envelopes, LFOs and glide as a voice runs them: the tick's step of
// the segment plus, averaged in, the segment computations, note starts and releases.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "framework/linear_segment.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_five_point.h"
#include "sources/glide.h"
#include "sources/lfo.h"
#include "sources/voice_lfo.h"

namespace {

// The voice's side: three cells moved every tick, handed back when they run out.
struct BenchVoice {
    explicit BenchVoice(Modulator_c& m) : module(m)
    {
        module.DefineParameters(&holder, 4);
        module.SetSampleRate(44100.0f);
        module.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
    }
    void Tick()
    {
        AdvanceSegment(cells);
        module.EndStretch(1);
    }
    Modulator_c& module;
    ParaSet_c* holder = nullptr;
    LinearSegment_s cells;
};

// One iteration is one control tick; a note starts every 2000 ticks and is released after 1500.
template <typename Setup>
void RunNotes(benchmark::State& state, Modulator_c& module, Setup setup)
{
    BenchVoice voice(module);
    setup();
    int32_t tick = 0;
    for (auto _ : state) {
        if (tick == 0)
            module.NoteOn(0, Note_c(60, 100), false, false);
        else if (tick == 1500)
            module.NoteOff(0, Note_c(60, 0));
        voice.Tick();
        benchmark::DoNotOptimize(voice.cells.value);
        tick = tick == 1999 ? 0 : tick + 1;
    }
}

void BM_EnvelopeAdsfrCurvedPerTick(benchmark::State& state)
{
    EnvADSFR_c env;
    RunNotes(state, env, [&] {
        env.SetValue(0, EnvADSFR_c::kAttackTime, 50);
        env.SetValue(0, EnvADSFR_c::kDecayTime, 100);
        env.SetValue(0, EnvADSFR_c::kSustainLevel, 500);
        env.SetValue(0, EnvADSFR_c::kReleaseTime, 60);
    });
}
BENCHMARK(BM_EnvelopeAdsfrCurvedPerTick);

void BM_EnvelopeAdsfrLinearPerTick(benchmark::State& state)
{
    EnvADSFR_c env;
    RunNotes(state, env, [&] {
        env.SetValue(0, EnvADSFR_c::kLogDecay, 0);
        env.SetValue(0, EnvADSFR_c::kAttackTime, 50);
        env.SetValue(0, EnvADSFR_c::kDecayTime, 100);
        env.SetValue(0, EnvADSFR_c::kSustainLevel, 500);
        env.SetValue(0, EnvADSFR_c::kReleaseTime, 60);
    });
}
BENCHMARK(BM_EnvelopeAdsfrLinearPerTick);

// The dearest single segment: a curved stage of 32 pieces computed at its start.
void BM_EnvelopeAdsfrCurvedStageStart(benchmark::State& state)
{
    EnvADSFR_c env;
    BenchVoice voice(env);
    env.SetValue(0, EnvADSFR_c::kDecayTime, 1000);
    env.SetValue(0, EnvADSFR_c::kSustainLevel, 0);
    env.NoteOn(0, Note_c(60, 100), false, false);
    for (auto _ : state) {
        voice.cells.value = 1.0f;
        env.EnterStage(1);
        benchmark::DoNotOptimize(voice.cells.step);
    }
}
BENCHMARK(BM_EnvelopeAdsfrCurvedStageStart);

void BM_EnvelopeFivePointLoopPerTick(benchmark::State& state)
{
    Env5s_c env;
    RunNotes(state, env, [&] {
        env.SetValue(0, Env5s_c::kLoop, 1);
        for (int32_t k = 0; k < 4; ++k)
            env.SetValue(0, Env5s_c::kP0Time + 2 * k, 5);  // 27 ticks each
    });
}
BENCHMARK(BM_EnvelopeFivePointLoopPerTick);

void BM_LfoPerTick(benchmark::State& state)
{
    LFOSimp_c lfo;
    RunNotes(state, lfo, [&] {
        lfo.SetValue(0, LFOSimp_c::kWaveform, static_cast<int32_t>(state.range(0)));
        lfo.SetValue(0, LFOSimp_c::kFrequency, 3200);  // 32 Hz: the most segments
    });
}
BENCHMARK(BM_LfoPerTick)->DenseRange(0, 5)->ArgName("waveform");

void BM_VoiceLfoPerTick(benchmark::State& state)
{
    AdvLFO_c lfo;
    RunNotes(state, lfo, [&] {
        lfo.SetValue(0, AdvLFO_c::kWaveform, static_cast<int32_t>(state.range(0)));
        lfo.SetValue(0, AdvLFO_c::kNoteValue, LFOSimp_c::kNoteValueOff);
        lfo.SetValue(0, AdvLFO_c::kFrequency, 3200);
        lfo.SetValue(0, AdvLFO_c::kAttack, 100);
    });
}
BENCHMARK(BM_VoiceLfoPerTick)->DenseRange(0, 5)->ArgName("waveform");

void BM_GlidePerTick(benchmark::State& state)
{
    RampGlide_c glide;
    RunNotes(state, glide, [&] {
        glide.SetValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
        glide.SetLastNote(0, 48, true);
    });
}
BENCHMARK(BM_GlidePerTick);

} // namespace
