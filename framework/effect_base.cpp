// VariatorInst_c: the layer effects' extra input buses and the level meter the editor reads.
#include "framework/effect_base.h"

#include <algorithm>
#include <limits>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/engine_services.h"

namespace {

// The idle command that carries a meter's LED value to the editor.

int16_t ToInt16(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

} // namespace

VariatorInst_c::~VariatorInst_c() = default;

void VariatorInst_c::SetInput(int32_t index, InBuffer2_c* bus)
{
    if (index >= 0 && index < kExtraInputs)
        extraInputs[index] = bus;
}

InBuffer2_c* VariatorInst_c::GetExtraInput(int32_t index) const
{
    return (index >= 0 && index < kExtraInputs) ? extraInputs[index] : nullptr;
}

void VariatorInst_c::UpdateMeter(int32_t frames)
{
    LevelMeter_s* m = levelMeter.get();
    if (!m || !m->owner)
        return;
    if (m->countdownSamples <= 0) {
        m->ledValue = 0.0;
        const int32_t leds = std::min(m->ledCount, 8);
        for (int32_t i = 0; i < leds; ++i) {
            if (m->peak >= LevelMeter_s::kThresholds[i]) {
                m->ledValue = (m->ledCount - i) * m->scale;
                break;
            }
        }
        // Replace mode: only the latest value of a meter waits in the queue.
        m->owner->PostIdleCommand(kCmdLevelMeter, ToInt16(GetCurrentSetIndex()), ToInt16(m->number), this,
                              &m->ledValue, kPushReplace);
        m->countdownSamples = static_cast<int32_t>(sampleRate * 0.2f);
    }
    if (m->holdSamples <= 0)
        m->peak *= 0.9f;
    m->countdownSamples -= frames;
    m->holdSamples -= frames;
}

void VariatorInst_c::AccumulateSampleSum(float*& cursor, float a, float b)
{
    Part_c::AccumulateSample(cursor, a + b);
}

void VariatorInst_c::WriteSampleSum(float*& cursor, float a, float b)
{
    Part_c::WriteSample(cursor, a + b);
}
