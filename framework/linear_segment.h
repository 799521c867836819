// LinearSegment_s: the output of a control-rate modulator as its voice carries it: a straight line in control ticks.
// The voice owns the three cells and moves them every tick; the modulator only writes them at
// note-on, note-off and when a segment runs out.
#pragma once

#include <cstdint>

// Ticks left that mean "hold this value until told otherwise".
inline constexpr int32_t kSegmentHold = 0x7ffffbff;

struct LinearSegment_s {
    float value = 0.0f;              // the modulator's current output
    float step = 0.0f;               // added to value at every control tick
    int32_t ticksLeft = kSegmentHold;  // ticks until the modulator must hand over its next segment
};

// One control tick of a segment.
inline void AdvanceSegment(LinearSegment_s& segment)
{
    segment.value += segment.step;
}
