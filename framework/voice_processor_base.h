// VariatorTone_c: base of the voice processors (filter models, saturator, panner): the stereo output stage with a
// gain ramped across each 8-frame control tick and a smoothed pan, and the bypass route of a
// switched-off filter.
#pragma once

#include <cstdint>

#include "framework/processor_base.h"

class VariatorTone_c : public VariatorBase_c {
public:
    // The filters route their input unprocessed through the stereo output stage while switched
    // off; empty in the base.
    virtual void RouteBypass(int32_t frames);
    // Reads the input bus as mono and adds it into the output bus as stereo. gainTargets and
    // panValues hold one value per 8 frames (pan -1..1). Before every 8th frame the pan state moves
    // a quarter of the way to pan value + 1 (kept inside 0.00001..1.99999) and the gain state gets
    // an increment that reaches the target in 8 frames; per frame left += (2 - pan) × gain × x and
    // right += pan × gain × x. gainState and panState carry over to the next block.
    virtual void RenderStereoOutput(int32_t frames, const float* gainTargets, const float* panValues,
                                    float& gainState, float& panState);

    // Each: the Part_c form, then Update (kUpdateNoteOn, set, -1).
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void OnNoteOn(int32_t set, Note_c note, bool stolen) override;
};
