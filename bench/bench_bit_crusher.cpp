// Cost of the layer bit crusher per stereo frame: defaults (quantiser with automatic gain and the
// mix) and the heaviest case (dither, the filter, the sliding divider).
#include "bench/effect_rig.h"
#include "effects/bit_crusher.h"

namespace {

void BM_BitCrusherDefault(benchmark::State& state)
{
    CrushX_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {}).Run(state);
}
BENCHMARK(BM_BitCrusherDefault);

void BM_BitCrusherHeaviest(benchmark::State& state)
{
    CrushX_c fx;
    fxbench::EffectRig rig;
    rig.Add(fx, {{CrushX_c::kDither, 1}, {CrushX_c::kDivider, 4},
                                    {CrushX_c::kDividerMode, CrushX_c::kSlide}, {CrushX_c::kFilterType, CrushX_c::kBandReject},
                                    {CrushX_c::kCutoff, 3000}, {CrushX_c::kResonance, 80}, {CrushX_c::kWet, 50}}).Run(state);
}
BENCHMARK(BM_BitCrusherHeaviest);

} // namespace
