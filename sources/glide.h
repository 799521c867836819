// RampGlide_c 'MRG0': the voice's glide (portamento). At every note start it writes one straight
// segment from a pitch offset (1.0 = 48 semitones) down to 0, from the previous note of the layer
// or from a fixed bend. The previous note is remembered per parameter set.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/modulator_base.h"

class RampGlide_c : public Modulator_c {
public:
    enum Parameter_e : int32_t { kMode = 1, kBend, kTime, kConstant, kParameterCount };
    enum Mode_e : int32_t { kOff = 0, kHeld, kOn, kBendIn };

    int32_t GetModuleCode() const override;
    // Declares the row and makes the per-set memory: no last note, nothing held.
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    // The ramp has arrived: hold 0.
    void NextSegment() override;

    // The layer's previous key and whether it was still held; the voice calls it before the note
    // starts. The set is clamped into the sets the glide was declared with.
    virtual void SetLastNote(int32_t set, int32_t note, bool held);

    int32_t GetSetCount() const { return setCount; }
    // -1 when none (or no memory).
    int32_t GetLastNote(int32_t set) const;
    bool IsHeld(int32_t set) const;

private:
    int32_t ClampSet(int32_t set) const { return set < 0 ? 0 : (set >= setCount ? setCount - 1 : set); }

    int32_t setCount = 0;
    std::unique_ptr<int32_t[]> lastNotes;
    std::unique_ptr<uint8_t[]> heldFlags;
};
