// The control streams and bypass route shared by the voice's filter models.
#include "effects/filter_model.h"

#include "framework/audio_bus.h"

// Hands a voice's control streams to a filter model's render. Binding them tests activity again; a
// block then copies the pointers and opens its cursors, or takes the bypass route, which needs
// only level and pan.
void FilterModel_c::SetControlStreams(const float* cutoff, const float* resonance, const float* level,
                                      const float* pan)
{
    streams.Bind(cutoff, resonance, level, pan);
    UpdateActive();
}

bool FilterModel_c::LoadBlockStreams(FilterKernelIo_s& io) const
{
    streams.LoadInto(io);
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    return io.HasStreams() && input && output && input != output && !input->HasStereoContent() &&
           !input->HasSixContent();
}

bool FilterModel_c::OpenKernelIo(StereoBlock_c& block, FilterKernelIo_s& io)
{
    if (!block.OpenCursors(StereoRead_e::kOneUnlessStereo))
        return false;
    io.in = block.inL;
    io.left = block.outL;
    io.right = block.outR;
    return true;
}

void FilterModel_c::RouteBypassAtStreams(int32_t frames, float& gainState, float& panState)
{
    const float* level = streams.level.load(std::memory_order_acquire);
    const float* panValues = streams.pan.load(std::memory_order_acquire);
    // BeginProcessing is tested last, so a missing stream returns before the handshake is entered
    // and EndProcessing is owed only after a successful begin.
    if (!level || !panValues || !BeginProcessing())
        return;
    RenderStereoOutput(frames, level, panValues, gainState, panState);
    EndProcessing();
}
