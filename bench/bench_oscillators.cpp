// Cost of the oscillators per output sample at 44.1 kHz: the analog-model oscillator plain, with
// frequency modulation, as a synced pair and in five-voice unison (per sub-voice sample), the
// wavetable oscillator, and one rebuild of the band-limited wave tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/parameter_set.h"
#include "sources/osc_analog.h"
#include "sources/osc_wavetable.h"
#include "sources/wave_module.h"

namespace {

// Drives the oscillators as a voice would: the bench voice owns the control streams, sync bits and
// two buses, and Connect hands them to an oscillator before its note starts. Each iteration begins
// a block, renders into the output bus and reads one sample back. The rendered sub-voice samples
// are added up, so plain, synced and unison runs give comparable figures. The table rebuild is
// timed alone, without a voice.
constexpr float kRate = 44100.0f;
// One control value per 8 samples, so a block of 256 has 32 ticks.
constexpr int32_t kTicks = kEngineBlockSize / 8;

// The voice's side: control streams, sync bits and buses, and a row of parameters per module.
struct BenchVoice {
    BenchVoice()
    {
        // The table's rows point into this same object, so a copied voice would still use the
        // first one's sync bits.
        for (int32_t k = 0; k < Generator_c::kMaxSubVoices; ++k)
            syncTable[k] = syncBits[k];
        for (int32_t t = 0; t < kTicks; ++t) {
            level[t] = 0.5f;
            // Cycles through 0, 0.01, 0.02, 0.03 and 0.04, so the pitch differs from one tick to
            // the next.
            pitch[t] = 0.01f * (t % 5);
            width[t] = 0.9f;
        }
        out.Setup("out", kEngineBlockSize, 1, kGuardBlock, true, false);
        in.Setup("in", kEngineBlockSize, 1, kGuardBlock, true, false);
    }
    template <typename Osc>
    void Connect(Osc& osc, ParaSet_c** holder)
    {
        osc.AttachToVoice(nullptr, syncTable);
        osc.BindStreams(level, pitch, width);
        osc.DefineParameters(holder, 4);
        osc.SetSampleRate(kRate);
        osc.SetOutputBuses(&out, nullptr);
        osc.SetInputBus(&in);
        osc.UpdateActiveAndNotify(kUpdateEnabled);
    }
    void BeginBlock()
    {
        in.BeginBlock(kEngineBlockSize);
        float* p = nullptr;
        if (in.BeginWrite(&p, false)) {
            // A ramp that repeats every 16 samples, from 0.8 up to 0.8 + 0.4 * 15 / 16 = 1.175. It
            // is written in every case, modulated or not, so its cost is part of all the results.
            for (int32_t i = 0; i < kEngineBlockSize; ++i)
                p[i] = 0.8f + 0.4f * static_cast<float>(i & 15) / 16.0f;
            in.EndWrite();
        }
        out.BeginBlock(kEngineBlockSize);
    }

    float level[kTicks];
    float pitch[kTicks];
    float width[kTicks];
    uint8_t syncBits[Generator_c::kMaxSubVoices][kEngineBlockSize / 8] = {};
    uint8_t* syncTable[Generator_c::kMaxSubVoices] = {};
    InBuffer2_c out;
    InBuffer2_c in;
};

// The values are the benchmark arguments and must match the digits in the argument name at the
// registration.
enum AnalogCase { kPlain, kFm, kSync, kUnison };

void BM_OscAnalog(benchmark::State& state)
{
    const auto which = static_cast<AnalogCase>(state.range(0));
    BenchVoice voice;
    ParaSet_c* holder = nullptr;
    OscAnalog3_c osc, slave;
    voice.Connect(osc, &holder);
    voice.Connect(slave, &holder);
    if (which == kFm)
        osc.SetRenderMode(kRenderFrequencyModulated);
    if (which == kSync) {
        osc.SetSyncSource(true);
        slave.SetSyncSlave(true);
    }
    osc.NoteOn(0, Note_c(57, 100), false, false);
    // The slave's note starts in every case, but it is rendered only in the sync case.
    slave.NoteOn(0, Note_c(64, 100), false, false);
    int64_t subVoiceSamples = 0;
    for (auto _ : state) {
        voice.BeginBlock();
        if (which == kUnison) {
            osc.RenderUnison(kEngineBlockSize, 20.0f);
            // Counts five sub-voices: a unison block adds 5 * 256 = 1280 samples, a synced pair 2
            // * 256 = 512.
            subVoiceSamples += 5 * kEngineBlockSize;
        } else {
            osc.Render(kEngineBlockSize);
            subVoiceSamples += kEngineBlockSize;
        }
        // The slave renders after the source because both share one sync table, which the source
        // has to fill for this block first.
        if (which == kSync) {
            slave.Render(kEngineBlockSize);
            subVoiceSamples += kEngineBlockSize;
        }
        float* p = nullptr;
        voice.out.GetReadMono(&p, false);
        benchmark::DoNotOptimize(p[17]);
    }
    // Seconds per sub-voice output sample (shown with an "n" for nanoseconds).
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(subVoiceSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OscAnalog)->Arg(kPlain)->Arg(kFm)->Arg(kSync)->Arg(kUnison)->ArgNames({"plain0_fm1_sync2_unison3"});

void BM_OscWavetable(benchmark::State& state)
{
    const bool unison = state.range(0) != 0;
    BenchVoice voice;
    ParaSet_c* romHolder = nullptr;
    WaveROM3C_c rom;
    rom.DefineParameters(&romHolder, 4);
    rom.SetSampleRate(kRate);
    ParaSet_c* holder = nullptr;
    OscDigital3_c osc;
    // The wave module is a separate object with its own parameter holder; it is set up first and,
    // being declared earlier, outlives the oscillator bound to it.
    osc.BindWaveModule(&rom);
    voice.Connect(osc, &holder);
    osc.NoteOn(0, Note_c(57, 100), false, false);
    int64_t subVoiceSamples = 0;
    for (auto _ : state) {
        voice.BeginBlock();
        if (unison) {
            osc.RenderUnison(kEngineBlockSize, 20.0f);
            subVoiceSamples += 5 * kEngineBlockSize;
        } else {
            osc.Render(kEngineBlockSize);
            subVoiceSamples += kEngineBlockSize;
        }
        float* p = nullptr;
        voice.out.GetReadMono(&p, false);
        benchmark::DoNotOptimize(p[17]);
    }
    // Seconds per sub-voice output sample (shown with an "n" for nanoseconds).
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(subVoiceSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OscWavetable)->Arg(0)->Arg(1)->ArgNames({"unison"});

void BM_WaveTableRebuild(benchmark::State& state)
{
    WaveROM3C_c rom;
    ParaSet_c* holder = nullptr;
    rom.DefineParameters(&holder, 4);
    rom.SetSampleRate(kRate);
    for (auto _ : state)
        rom.Prepare(true);
    // The figures are plain text, not read from the module, so they need editing by hand if the
    // table layout changes.
    state.SetLabel("one full build of 101 waves x 25 zones");
}
BENCHMARK(BM_WaveTableRebuild)->Unit(benchmark::kMillisecond);

} // namespace
