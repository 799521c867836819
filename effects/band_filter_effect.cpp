// The shared part of the sweep filter and the envelope wah.
#include "effects/band_filter_effect.h"

#include "framework/parameter.h"

bool BandFilterEffect_c::UpdateActive()
{
    // A rate that is NaN fails the comparison and leaves the effect inactive.
    const bool on = GetCurrentRow() != nullptr && sampleRate > 1000.0f;
    SetActiveFlag(on);
    return on;
}

void BandFilterEffect_c::UpdateMix(const Parameter_c* row, int32_t resonanceIndex, int32_t wetIndex,
                                   int32_t levelIndex)
{
    const double r = row[resonanceIndex].GetDisplayValue();
    // The same as 1 - (1 - r)²: 0.5 gives 0.75, and 1 gives 1.
    q.store((2.0 - r) * r, std::memory_order_relaxed);
    const float wet = row[wetIndex].GetDisplayValue();
    const float level = row[levelIndex].GetGain();
    // The two gains add up to the level: wet 0.25 at level 2 gives 0.5 wet and 1.5 dry.
    wetGain.store(wet * level, std::memory_order_relaxed);
    dryGain.store((1.0f - wet) * level, std::memory_order_relaxed);
}

void BandFilterEffect_c::ClearBand()
{
    tickF = 0.0;
    left = BandFilterChannel_s{};
    right = BandFilterChannel_s{};
}
