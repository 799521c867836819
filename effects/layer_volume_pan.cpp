// GloVolPan_c: the layer's level and pan gains and the block that applies them (see
// layer_volume_pan.h).
#include "effects/layer_volume_pan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"

namespace {

// Samples that are not finite reach the host as silence rather than as NaN or Inf.
inline float VolumePanFinite(float x)
{
    return std::fabs(x) <= 3.4e38f ? x : 0.0f;
}

// A gain moving in equal steps from one block's value to the next, reaching the new one at the
// block's last frame.
struct GainRamp_s {
    GainRamp_s(float from, float to, int32_t frames)
        : from(from), to(to), step((to - from) / static_cast<float>(frames))
    {
    }
    bool IsConstant() const { return from == to; }
    float At(int32_t i) const { return from + step * static_cast<float>(i + 1); }
    float from;
    float to;
    float step;
};

typedef float Quad __attribute__((vector_size(16)));
typedef int32_t QuadInt __attribute__((vector_size(16)));

// VolumePanFinite on four samples: a lane that is not finite becomes +0, as one by one.
inline Quad FiniteQuad(Quad x)
{
    const QuadInt magnitude = reinterpret_cast<QuadInt>(x) & 0x7fffffff;
    const QuadInt keep = reinterpret_cast<Quad>(magnitude) <= 3.4e38f;
    return reinterpret_cast<Quad>(reinterpret_cast<QuadInt>(x) & keep);
}

// A gain that holds, and a ramp's values at frames i..i + 3.
struct HeldGain_s {
    float g;
    float At(int32_t) const { return g; }
    Quad AtQuad(int32_t) const { return g - Quad{}; }
};
struct RampGain_s {
    GainRamp_s ramp;
    float At(int32_t i) const { return ramp.At(i); }
    Quad AtQuad(int32_t i) const
    {
        const QuadInt frame = i + QuadInt{1, 2, 3, 4};
        return ramp.from + ramp.step * __builtin_convertvector(frame, Quad);
    }
};

// outL[i] += VolumePanFinite(inL[i]) gl(i), outR[i] += VolumePanFinite(inR[i]) gr(i): four frames a step, each
// product and sum as one by one. A step reads and writes the left channel before the right, so a
// channel that shares its buffer with another is read as the frame-by-frame order reads it.
template <class GainL, class GainR>
void AddGained(float* outL, float* outR, const float* inL, const float* inR, int32_t frames, GainL gl, GainR gr)
{
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        Quad x, o;
        std::memcpy(&x, inL + i, sizeof x);
        std::memcpy(&o, outL + i, sizeof o);
        o += FiniteQuad(x) * gl.AtQuad(i);
        std::memcpy(outL + i, &o, sizeof o);
        std::memcpy(&x, inR + i, sizeof x);
        std::memcpy(&o, outR + i, sizeof o);
        o += FiniteQuad(x) * gr.AtQuad(i);
        std::memcpy(outR + i, &o, sizeof o);
    }
    for (; i < frames; ++i) {
        outL[i] += VolumePanFinite(inL[i]) * gl.At(i);
        outR[i] += VolumePanFinite(inR[i]) * gr.At(i);
    }
}

} // namespace

GloVolPan_c::~GloVolPan_c() = default;

void GloVolPan_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kLevel, .name = "Level", .type = kParamLevel, .minimum = -60, .maximum = 6, .minimumIsOff = true},
        {.index = kPan, .name = "Pan", .type = kParamPan},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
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
    StereoBlock_c block(*this, frames);
    if (!block.Entered())
        return;
    InBuffer2_c* input = block.input;
    InBuffer2_c* output = block.output;
    if (!block.Ready() || !input->HasContent()) {
        // Nothing sounds through the stage: the next sound starts at the gains as they are then.
        fresh = true;
        return;
    }
    const bool mute = muted.load(std::memory_order_relaxed);
    const float toLeft = mute ? 0.0f : leftGain.load(std::memory_order_relaxed);
    const float toRight = mute ? 0.0f : rightGain.load(std::memory_order_relaxed);
    if (fresh) {
        appliedLeft = toLeft;
        appliedRight = toRight;
        fresh = false;
    }
    if (mute && appliedLeft == 0.0f && appliedRight == 0.0f)
        return;
    // A gain that changed since the last block moves there across this one, sample by sample:
    // taken at once it would step at every block boundary of an automation sweep.
    const GainRamp_s left{appliedLeft, toLeft, frames};
    const GainRamp_s right{appliedRight, toRight, frames};
    appliedLeft = toLeft;
    appliedRight = toRight;
    if (output->GetChannelCount() >= 2) {
        if (block.OpenCursors(StereoRead_e::kPair)) {
            const auto [inL, inR, outL, outR] = block.Cursors();
            if (left.IsConstant() && right.IsConstant())
                AddGained(outL, outR, inL, inR, frames, HeldGain_s{toLeft}, HeldGain_s{toRight});
            else
                AddGained(outL, outR, inL, inR, frames, RampGain_s{left}, RampGain_s{right});
        }
    } else {
        float* out = nullptr;
        float* inL = nullptr;
        float* inR = nullptr;
        if (input->HasMonoContent()) {
            if (block.OpenMonoCursors()) {
                inL = block.inL;
                out = block.outL;
                if (left.IsConstant() && right.IsConstant()) {
                    const float g = (toLeft + toRight) * 0.5f;
                    for (int32_t i = 0; i < frames; ++i)
                        out[i] += VolumePanFinite(inL[i]) * g;
                } else {
                    for (int32_t i = 0; i < frames; ++i)
                        out[i] += VolumePanFinite(inL[i]) * ((left.At(i) + right.At(i)) * 0.5f);
                }
            }
        } else if (input->GetReadStereo(&inL, &inR) && output->BeginWrite(&out, false)) {
            if (left.IsConstant() && right.IsConstant()) {
                const float hl = 0.5f * toLeft;
                const float hr = 0.5f * toRight;
                for (int32_t i = 0; i < frames; ++i)
                    out[i] += hl * VolumePanFinite(inL[i]) + hr * VolumePanFinite(inR[i]);
            } else {
                for (int32_t i = 0; i < frames; ++i)
                    out[i] += 0.5f * left.At(i) * VolumePanFinite(inL[i]) + 0.5f * right.At(i) * VolumePanFinite(inR[i]);
            }
            output->EndWrite();
        }
    }
}

float GloVolPan_c::GetTailSeconds() const
{
    return 0.001f;
}
