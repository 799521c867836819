// PartGroup_c: a holder of up to 96 child modules that passes the host's events down to them: sample rate,
// suspend, resume, parameter resets and change notices, note-on, note-off and fade-out. It is the
// base of every module (`Part_c`) and of the voice base, so a voice is a group of modules and any
// module can hold modules of its own.
#pragma once

#include <cstdint>

#include "framework/note.h"

class Part_c;
class EngineServices;

// The highest sample rate the instrument runs at, the highest that hosts offer. A rate above it,
// a negative or infinite one or not a number is taken as 0: the rate at which no module is
// active and nothing is sized.
inline constexpr float kMaxSampleRate = 768000.0f;
inline float UsableSampleRate(float rate)
{
    return rate >= 0.0f && rate <= kMaxSampleRate ? rate : 0.0f;
}

class PartGroup_c {
public:
    static constexpr int32_t kMaxChildren = 96;

    PartGroup_c() = default;
    virtual ~PartGroup_c() = default;
    PartGroup_c(const PartGroup_c&) = delete;
    PartGroup_c& operator=(const PartGroup_c&) = delete;

    // Stores the rate (UsableSampleRate) and 1/rate (SafeDivide), then passes it to every child.
    virtual void SetSampleRate(float rate);
    virtual void Suspend();
    virtual void Resume();
    virtual void ResetAllParameters();
    // Every child hears `Part_c::ParameterChanged` (set, -1).
    virtual void NotifyAllParametersChanged(int32_t set);
    // The next three reach only enabled children; each child gets its own copy of the note.
    // stolen: the voice was taken from a sounding note; legato: the note continues it without a
    // restart (never set without stolen).
    virtual void NoteOn(int32_t set, Note_c note, bool stolen, bool legato);
    virtual void NoteOff(int32_t set, Note_c note);
    virtual void FadeOut();

    // Stores the child at the index clamped into 0..95, raises the count to index + 1 when lower,
    // and makes this group the child's parent.
    void AddChild(int32_t index, Part_c* child);
    // The child at the index clamped into 0..95; may be empty.
    Part_c* GetChild(int32_t index) const;
    int32_t GetChildCount() const { return childCount; }

    EngineServices* GetOwner() const { return owner; }
    float GetSampleRate() const { return sampleRate; }
    float GetSampleRateReciprocal() const { return sampleRateReciprocal; }

protected:
    EngineServices* owner = nullptr;
    float sampleRate = -1.0f;
    float sampleRateReciprocal = -1.0f;
    Part_c* children[kMaxChildren] = {};
    int32_t childCount = 0;
};
