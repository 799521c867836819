#include "effects/layer_volume_pan.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"

namespace {

// Samples that are not finite reach the host as silence rather than as NaN or Inf.
inline float Finite(float x)
{
    return std::fabs(x) <= 3.4e38f ? x : 0.0f;
}

} // namespace

GloVolPan_c::~GloVolPan_c() = default;

void GloVolPan_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    Parameter_c* row = BeginLayerDeclaration(holder, sets, kParameterCount);
    if (!row)
        return;
    row[kLevel].DefineLevel("Level", -60, 6, 0, true);
    row[kPan].DefinePan("Pan");
    FinishDeclaration();
}

int32_t GloVolPan_c::GetModuleCode() const
{
    return MakeFourCharCode("VGV1");
}

void GloVolPan_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const float g = row[kLevel].GetGain() * outputScale.load(std::memory_order_relaxed);
    const float c = (row[kPan].GetDisplayValue() + 1.0f) * 0.5f;
    const float right = std::clamp(static_cast<float>(std::sqrt(static_cast<double>(c)) * 1.4), 0.00001f, 1.99999f);
    const float left = std::clamp(static_cast<float>(std::sqrt(1.0 - c) * 1.4), 0.00001f, 1.99999f);
    leftGain.store(left * g, std::memory_order_relaxed);
    rightGain.store(right * g, std::memory_order_relaxed);
    muted.store(static_cast<double>(g) < kMuteGain, std::memory_order_relaxed);
}

bool GloVolPan_c::UpdateActive()
{
    const bool hasOutput = GetOutput(true) != nullptr;
    SetActiveFlag(GetCurrentRow() && GetInputBus() && hasOutput);
    return hasOutput;
}

void GloVolPan_c::ProcessBlock(int32_t frames)
{
    if (!BeginProcessing())
        return;
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    if (IsActive() && !muted.load(std::memory_order_relaxed) && input && output && input->HasContent()) {
        const float gl = leftGain.load(std::memory_order_relaxed);
        const float gr = rightGain.load(std::memory_order_relaxed);
        if (output->GetChannelCount() >= 2) {
            float* inL = nullptr;
            float* inR = nullptr;
            float* outL = nullptr;
            float* outR = nullptr;
            if (input->GetReadStereo(&inL, &inR) && output->BeginWriteStereo(&outL, &outR)) {
                for (int32_t i = 0; i < frames; ++i) {
                    outL[i] += Finite(inL[i]) * gl;
                    outR[i] += Finite(inR[i]) * gr;
                }
                output->EndWriteStereo();
            }
        } else {
            float* out = nullptr;
            float* inL = nullptr;
            float* inR = nullptr;
            if (input->HasMonoContent()) {
                const float g = (gl + gr) * 0.5f;
                if (input->GetReadMono(&inL, false) && output->BeginWrite(&out, false)) {
                    for (int32_t i = 0; i < frames; ++i)
                        out[i] += Finite(inL[i]) * g;
                    output->EndWrite();
                }
            } else if (input->GetReadStereo(&inL, &inR) && output->BeginWrite(&out, false)) {
                const float hl = 0.5f * gl;
                const float hr = 0.5f * gr;
                for (int32_t i = 0; i < frames; ++i)
                    out[i] += hl * Finite(inL[i]) + hr * Finite(inR[i]);
                output->EndWrite();
            }
        }
    }
    EndProcessing();
}

float GloVolPan_c::GetTailSeconds() const
{
    return 0.001f;
}
