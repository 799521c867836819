// Envelope_c: the base of the voice envelopes (EnvADSFR_c, Env5s_c, EnvDAD_c). It approximates a
// curved stage by up to 32 straight pieces and scales stage times by the envelope's modulation
// inputs; everything happens once per segment, never per sample.
#pragma once

#include <cstdint>

#include "framework/modulator_base.h"
#include "framework/parameter_table.h"

class Envelope_c : public Modulator_c {
public:
    static constexpr int32_t kMaxPieces = 32;

    // "Pitch Scal" and "Veloc.Scal" as every envelope declares them: the key and velocity scaling of
    // its times in percent, at the envelope's own index.
    static constexpr ParameterDef_s PitchScaleRow(int32_t index)
    {
        return {.index = index, .name = "Pitch Scal", .type = kParamNumeric, .unit = "%", .minimum = -100,
                .maximum = 100};
    }
    static constexpr ParameterDef_s VelocityScaleRow(int32_t index)
    {
        return {.index = index, .name = "Veloc.Scal", .type = kParamNumeric, .unit = "%", .minimum = -100,
                .maximum = 100};
    }

    struct Piece_s {
        float level = 0.0f;  // where the piece ends
        float step = 0.0f;   // per control tick
        int32_t ticks = 0;
    };

    // time ×= P(-a)^4, a = clamp (0.5 × modulation input i, -1, 1): input +1 quarters the time, -1
    // makes it four times longer. A negative result becomes 0.
    virtual void ModulateTime(float* time, int32_t input);
    // The same with the opposite sign.
    virtual void ModulateTimeInverse(float* time, int32_t input);
    // level = clamp (level + modulation input i, 0, 1).
    virtual void ModulateLevel(float* level, int32_t input);

    // Part_c::NoteOn; a legato note keeps the curve being played.
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    // A fade-out drops the rest of a curved stage, so the envelope ends when the fade does.
    void FadeOut() override;

    // Splits a stage from the current value to target over `ticks` into pieces of about 12.5 ms
    // shaped by the curve c (1 straight, below 1 fast start, above 1 slow start). False when the
    // control rate is too low for a piece; otherwise the first piece's step and ticks.
    bool BuildCurve(float target, int32_t ticks, float curve, float* firstStep, int32_t* firstTicks);
    // The next piece of the curve: false (with 0 and 0) after the last.
    bool NextPiece(float* step, int32_t* ticks);
    // Continues the curve that starts at level a from the point where it passes level b, and
    // writes the cells.
    void ResumeAtLevel(float a, float b);

    int32_t GetPieceCount() const { return pieceCount; }
    int32_t GetPiecePosition() const { return piecePosition; }
    const Piece_s& GetPiece(int32_t i) const { return pieces[i < 0 ? 0 : (i >= kMaxPieces ? kMaxPieces - 1 : i)]; }

protected:
    // The cells written at once, for the derived envelopes.
    void WriteSegment(float step, int32_t ticks)
    {
        *segmentStep = step;
        *segmentTicks = ticks;
    }
    // Value 0, step 0, held, ended; stage becomes endStage.
    void EndAt(int32_t endStage);
    // The note start of the envelopes with key- and velocity-scaled times: the time factors from
    // the row's "Pitch Scal" and "Veloc.Scal" (percent, at the indices given), the level back to 0
    // unless the voice was stolen. True when a new note is to enter its first stage; false for a
    // legato note, and without a bound segment or parameter row.
    bool StartScaledNote(int32_t pitchScaleIndex, int32_t velocityScaleIndex, bool stolen, bool legato);

    Piece_s pieces[kMaxPieces];
    int32_t piecePosition = 0;
    int32_t pieceCount = 0;
    // EnvADSFR_c: released during attack or decay. Env5s_c: drop to 0 when the release ends.
    uint8_t stageFlag = 0;
};
