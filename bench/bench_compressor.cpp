// Cost of the layer compressor per stereo frame: defaults (the gain is computed per sample while
// the detector is above the threshold) and the heaviest case, a loud input always above it.
#include "bench/effect_rig.h"
#include "effects/compressor.h"

namespace {

void BM_CompressorDefault(benchmark::State& state)
{
    Compressor_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_CompressorDefault);

void BM_CompressorHeaviest(benchmark::State& state)
{
    Compressor_c fx;
    fxbench::EffectRig rig;
    rig.SetLevel(1.0f);
    rig.Add(fx, {{Compressor_c::kRatio, 1000}, {Compressor_c::kThreshold, -240},
                                    {Compressor_c::kAttack, 1}, {Compressor_c::kRelease, 4000}}).Run(state);
}
BENCHMARK(BM_CompressorHeaviest);

} // namespace
