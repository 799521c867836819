// Modulator_c: the base of every control-rate module of a voice (envelopes, LFOs, glide). A modulator runs at
// one eighth of the sample rate and hands its output to the voice as a straight line in control
// ticks (LinearSegment_s): it writes the voice's three cells only at note-on, note-off and when a
// segment runs out, and the voice moves them at every tick.
#pragma once

#include <cstdint>

#include "framework/linear_segment.h"
#include "framework/module_base.h"

class Modulator_c : public Part_c {
public:
    // The stage a modulator is in while it fades out for a voice that is taken for another note.
    static constexpr int32_t kFadeOutStage = 99;

    Modulator_c() = default;

    // All timing of a modulator is in control ticks: the module sees rate / 8 as its sample rate.
    void SetSampleRate(float rate) override;
    // Bound modulators only: a straight fall to 0 over 5 ms of control ticks (at least one tick).
    void FadeOut() override;

    // Binds the voice's value, step and ticks-left cells; ignored unless all three are present. The
    // segment starts as a held 0.
    virtual void BindSegmentOutput(float* value, float* step, int32_t* ticksLeft);
    // Writes the next segment into the bound cells; empty in the base.
    virtual void NextSegment();

    // The voice's side of the hand-over, after it has moved the segment through a stretch of ticks:
    // counts them off and asks for the next segment once none are left. A held segment keeps its
    // count, so it holds for as long as the note lasts.
    void EndStretch(int32_t ticks);

    bool IsSegmentBound() const { return segmentBound; }
    bool IsEnded() const { return ended; }
    int32_t GetStage() const { return stage; }
    float GetTarget() const { return target; }
    float GetRateModulation() const { return rateModulation; }
    float GetKeyFactor() const { return keyFactor; }
    float GetVelocityScale() const { return velocityScale; }

protected:
    // The voice's cells; valid while segmentBound is set.
    float* segmentValue = nullptr;
    float* segmentStep = nullptr;
    int32_t* segmentTicks = nullptr;
    bool segmentBound = false;

    bool ended = true;
    float rateModulation = 0.0f;
    float keyFactor = 1.0f;
    // The modulator's own velocity scaling; Part_c::velocityFactor is the note's.
    float velocityScale = 1.0f;
    int32_t stage = 0;
    float target = 0.0f;
};
