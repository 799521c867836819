// FilterModel_c: the base of the voice's four filter models (FilterMoog_c, FilterSV3_c, FilterXM_c,
// FilterCM_c): the control streams the voice binds to each of them, and the bypass route through
// the output stage at those streams' level and pan.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/filter_control_streams.h"
#include "framework/voice_processor_base.h"

class FilterModel_c : public VariatorTone_c {
public:
    // The voice's per-tick streams (one float per 8 frames); a model is modulated when a cutoff
    // stream is bound. Activity is tested again.
    void SetControlStreams(const float* cutoff, const float* resonance, const float* level, const float* pan);
    bool IsModulated() const { return streams.cutoff.load(std::memory_order_acquire) != nullptr; }

protected:
    // The block's four streams, when all are bound and the input reads as one channel into
    // another bus (a stereo or wider input renders nothing).
    bool LoadBlockStreams(FilterKernelIo_s& io) const;
    // The block's cursors into the kernel's block: the input as one channel, the output's pair.
    // False, with nothing opened, when a bus refuses.
    static bool OpenKernelIo(StereoBlock_c& block, FilterKernelIo_s& io);
    // RenderStereoOutput at the level and pan streams inside the busy handshake, carrying the
    // model's gain and pan states; nothing without both streams.
    void RouteBypassAtStreams(int32_t frames, float& gainState, float& panState);

    FilterControlStreams streams;
};
