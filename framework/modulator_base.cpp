// Modulator_c: the straight control-tick segments a modulator hands to its voice's cells.
#include "framework/modulator_base.h"

#include "framework/safe_divide.h"

void Modulator_c::SetSampleRate(float rate)
{
    Part_c::SetSampleRate(rate * 0.125f);
}

void Modulator_c::FadeOut()
{
    if (!segmentBound)
        return;
    stage = kFadeOutStage;
    target = 0.0f;
    // 5 ms in control ticks, rounded. A control rate too low (or not set yet) for one tick would give
    // no ticks and a step of SafeDivide's 1e9: the fall then takes a single tick instead.
    float ticks = sampleRate * 0.005f + 0.5f;
    if (!(ticks >= 1.0f))
        ticks = 1.0f;
    else if (ticks > 1.0e9f)
        ticks = 1.0e9f;
    *segmentTicks = static_cast<int32_t>(ticks);
    *segmentStep = SafeDivide(-*segmentValue, static_cast<float>(*segmentTicks));
}

void Modulator_c::BindSegmentOutput(float* value, float* step, int32_t* ticksLeft)
{
    if (!value || !step || !ticksLeft)
        return;
    segmentValue = value;
    segmentStep = step;
    segmentTicks = ticksLeft;
    *segmentValue = 0.0f;
    *segmentStep = 0.0f;
    *segmentTicks = kSegmentHold;
    segmentBound = true;
}

void Modulator_c::NextSegment() {}

void Modulator_c::EndStretch(int32_t ticks)
{
    if (!segmentBound || *segmentTicks == kSegmentHold)
        return;
    *segmentTicks -= ticks;
    if (*segmentTicks <= 0)
        NextSegment();
}
