#include "framework/voice_processor_base.h"

#include <algorithm>

#include "framework/audio_bus.h"

void VariatorTone_c::RouteBypass(int32_t frames) {}

void VariatorTone_c::RenderStereoOutput(int32_t frames, const float* gainTargets, const float* panValues,
                                        float& gainState, float& panState)
{
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    if (!input || !output || !gainTargets || !panValues || frames <= 0)
        return;
    const int32_t n = std::min({frames, input->GetCapacity(), output->GetCapacity()});
    float* in = nullptr;
    if (!input->GetReadMono(&in, true))
        return;
    float* left = nullptr;
    float* right = nullptr;
    if (!output->BeginWriteStereo(&left, &right))
        return;
    float gain = gainState;
    float pan = panState;
    float increment = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        if ((i & 7) == 0) {
            const int32_t tick = i >> 3;
            pan = std::clamp(0.25f * (panValues[tick] + 1.0f) + 0.75f * pan, 0.00001f, 1.99999f);
            increment = (gainTargets[tick] - gain) * 0.125f;
        }
        gain += increment;
        const float x = in[i];
        left[i] += (2.0f - pan) * gain * x;
        right[i] += pan * gain * x;
    }
    output->EndWriteStereo();
    gainState = gain;
    panState = pan;
}

void VariatorTone_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    Update(kUpdateNoteOn, set, -1);
}

void VariatorTone_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
    Update(kUpdateNoteOn, set, -1);
}
