// The control streams and bypass route shared by the voice's filter models.
#include "effects/filter_model.h"

void FilterModel_c::SetControlStreams(const float* cutoff, const float* resonance, const float* level,
                                      const float* pan)
{
    streams.Bind(cutoff, resonance, level, pan);
    UpdateActive();
}

void FilterModel_c::RouteBypassAtStreams(int32_t frames, float& gainState, float& panState)
{
    const float* level = streams.level.load(std::memory_order_acquire);
    const float* panValues = streams.pan.load(std::memory_order_acquire);
    if (!level || !panValues || !BeginProcessing())
        return;
    RenderStereoOutput(frames, level, panValues, gainState, panState);
    EndProcessing();
}
