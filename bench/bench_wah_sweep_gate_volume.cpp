// Cost per stereo frame at 44.1 kHz of the layer's volume and pan stage, the sweep filter, the
// envelope wah and the step gate, at default and at their heaviest settings (one 256-frame chunk per iteration; the
// figure per frame is the time per iteration / 256).
#include <benchmark/benchmark.h>

#include "bench/effect_rig.h"
#include "effects/envelope_wah.h"
#include "effects/layer_volume_pan.h"
#include "effects/step_gate.h"
#include "effects/sweep_filter.h"

namespace {

template <class Effect, class Setup>
void RunChunks(benchmark::State& state, Setup setup)
{
    Effect fx;
    fxbench::EffectRig rig;
    rig.Add(fx);
    setup(rig);
    rig.Run(state);
}

void BM_LayerVolumePanDefault(benchmark::State& state)
{
    RunChunks<GloVolPan_c>(state, [](fxbench::EffectRig&) {});
}
BENCHMARK(BM_LayerVolumePanDefault);

void BM_LayerVolumePanPannedLoud(benchmark::State& state)
{
    RunChunks<GloVolPan_c>(state, [](fxbench::EffectRig& b) {
        b.Set(GloVolPan_c::kLevel, 30);
        b.Set(GloVolPan_c::kPan, -73);
    });
}
BENCHMARK(BM_LayerVolumePanPannedLoud);

void BM_EnvelopeWahDefault(benchmark::State& state)
{
    RunChunks<WahWah_c>(state, [](fxbench::EffectRig&) {});
}
BENCHMARK(BM_EnvelopeWahDefault);

void BM_EnvelopeWahHeaviest(benchmark::State& state)
{
    RunChunks<WahWah_c>(state, [](fxbench::EffectRig& b) {
        b.Set(WahWah_c::kResonance, 100);
        b.Set(WahWah_c::kSensitivity, 1000);
        b.Set(WahWah_c::kAttack, 5);
        b.Set(WahWah_c::kLevel, 30);
        b.Set(WahWah_c::kWet, 50);
    });
}
BENCHMARK(BM_EnvelopeWahHeaviest);

// Without the layer's LFO module the sweep holds still; the per-tick sweep arithmetic still runs.
void BM_SweepFilterDefault(benchmark::State& state)
{
    RunChunks<GloFil_c>(state, [](fxbench::EffectRig&) {});
}
BENCHMARK(BM_SweepFilterDefault);

void BM_SweepFilterHeaviest(benchmark::State& state)
{
    RunChunks<GloFil_c>(state, [](fxbench::EffectRig& b) {
        b.Set(GloFil_c::kType, GloFil_c::kNotch);
        b.Set(GloFil_c::kResonance, 100);
        b.Set(GloFil_c::kSaturation, 100);
        b.Set(GloFil_c::kModDepth, 100);
        b.Set(GloFil_c::kWet, 50);
    });
}
BENCHMARK(BM_SweepFilterHeaviest);

void BM_StepGateDefault(benchmark::State& state)
{
    RunChunks<Gator_c>(state, [](fxbench::EffectRig&) {});
}
BENCHMARK(BM_StepGateDefault);

// The shortest steps ("1/32T"), no smoothing and two different patterns: a step change almost
// every chunk.
void BM_StepGateHeaviest(benchmark::State& state)
{
    RunChunks<Gator_c>(state, [](fxbench::EffectRig& b) {
        b.Set(Gator_c::kLink, Gator_c::kLinkOff);
        b.SetText(Gator_c::kFirstPattern, "1101001011010010");
        b.SetText(Gator_c::kSecondPattern, "0110110101101101");
        b.Set(Gator_c::kFrequency, 17);
        b.Set(Gator_c::kSmooth, 0);
        b.Set(Gator_c::kWet, 70);
    });
}
BENCHMARK(BM_StepGateHeaviest);

} // namespace
