// VariatorTone_c: the voice processors' stereo output stage and bypass route (see voice_processor_base.h).
#include "framework/voice_processor_base.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/kernel_set.h"

void VariatorTone_c::RouteBypass(int32_t frames) {}

namespace {

// The output stage's ticks (see RenderStereoOutput); kWide adds a whole tick's eight samples in one
// step of the wide set, each product and sum as the plain set's four-at-a-time ones.
template <bool kWide>
QX_ALWAYS_INLINE void StereoOutputTicks(int32_t n, const float* in, float* left, float* right, const float* gainTargets,
                                        const float* panValues, float& gainState, float& panState)
{
    float gain = gainState;
    float pan = panState;
    // Per tick: the pan and the gain's step, then the tick's gains one after the other (the ramp's
    // sums in their order), then the samples, four at a time where the tick is whole (eight in the
    // wide set).
    typedef float Quad __attribute__((vector_size(16)));
    // Whether the tick before left the pan as it was: the next with the same pan value would too,
    // so it is not computed (a predicted branch, where the sums would chain from tick to tick).
    bool panHeld = false;
    for (int32_t start = 0; start < n; start += 8) {
        const int32_t tick = start >> 3;
        if (!panHeld || std::bit_cast<uint32_t>(panValues[tick]) != std::bit_cast<uint32_t>(panValues[tick - 1])) {
            const uint32_t before = std::bit_cast<uint32_t>(pan);
            pan = std::clamp(0.25f * (panValues[tick] + 1.0f) + 0.75f * pan, 0.00001f, 1.99999f);
            panHeld = std::bit_cast<uint32_t>(pan) == before;
        }
        const float increment = (gainTargets[tick] - gain) * 0.125f;
        const int32_t count = std::min(8, n - start);
        float gains[8];
        const float leftPan = 2.0f - pan;
        if (count == 8) {
            // A whole tick's ramp with its length known: no test between the sums.
            qx::RampTick(gain, increment, gains, 8);
            if constexpr (kWide) {
                typedef float Oct __attribute__((vector_size(32)));
                Oct g, x, a, b;
                std::memcpy(&g, gains, sizeof g);
                std::memcpy(&x, in + start, sizeof x);
                std::memcpy(&a, left + start, sizeof a);
                std::memcpy(&b, right + start, sizeof b);
                a += (leftPan - Oct{}) * g * x;
                b += (pan - Oct{}) * g * x;
                std::memcpy(left + start, &a, sizeof a);
                std::memcpy(right + start, &b, sizeof b);
                continue;
            }
            const Quad l = leftPan - Quad{};
            const Quad r = pan - Quad{};
            for (int32_t h = 0; h < 8; h += 4) {
                Quad g, x, a, b;
                std::memcpy(&g, gains + h, sizeof g);
                std::memcpy(&x, in + start + h, sizeof x);
                std::memcpy(&a, left + start + h, sizeof a);
                std::memcpy(&b, right + start + h, sizeof b);
                a += l * g * x;
                b += r * g * x;
                std::memcpy(left + start + h, &a, sizeof a);
                std::memcpy(right + start + h, &b, sizeof b);
            }
        } else {
            qx::RampTick(gain, increment, gains, count);
            for (int32_t j = 0; j < count; ++j) {
                const float x = in[start + j];
                left[start + j] += leftPan * gains[j] * x;
                right[start + j] += pan * gains[j] * x;
            }
        }
    }
    gainState = gain;
    panState = pan;
}

void StereoOutputTicksPlain(int32_t n, const float* in, float* left, float* right, const float* gainTargets,
                            const float* panValues, float& gainState, float& panState)
{
    StereoOutputTicks<false>(n, in, left, right, gainTargets, panValues, gainState, panState);
}

QX_WIDE_KERNEL void StereoOutputTicksWide(int32_t n, const float* in, float* left, float* right,
                                          const float* gainTargets, const float* panValues, float& gainState,
                                          float& panState)
{
    StereoOutputTicks<true>(n, in, left, right, gainTargets, panValues, gainState, panState);
}

} // namespace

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
    if (qx::UseWideKernels())
        StereoOutputTicksWide(n, in, left, right, gainTargets, panValues, gainState, panState);
    else
        StereoOutputTicksPlain(n, in, left, right, gainTargets, panValues, gainState, panState);
    output->EndWriteStereo();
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
