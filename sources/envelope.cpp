// Envelope_c: curved stages as straight pieces and the modulation scaling of stage times.
#include "sources/envelope.h"

#include <cmath>

#include "framework/parameter.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

// Plays a curved stage as a chain of straight pieces through three cells, value, step and ticks,
// which the derived envelopes write as well. At a note start NoteOn clears the old curve and
// StartScaledNote sets the key and velocity factors. BuildCurve then fills the pieces and hands
// out the first, and NextPiece gives the later ones in turn. ResumeAtLevel enters a curve
// part-way, so BuildCurve must have run before it.
void Envelope_c::ModulateTime(float* time, int32_t input)
{
    const float* m = GetModulationInput(input);
    if (!time || !m)
        return;
    // An input of 2 or more gives a = 1 and P(-1) of about 0.5, whose fourth power leaves about a
    // sixteenth of the time; a NaN input counts as 0 and changes nothing.
    const float a = ClampModulation(0.5f * *m, -1.0f, 1.0f);
    const float p = PowerOfTwoApprox(-a);
    const float p2 = p * p;
    *time *= p2 * p2;
    if (*time < 0.0f)
        *time = 0.0f;
}

void Envelope_c::ModulateTimeInverse(float* time, int32_t input)
{
    const float* m = GetModulationInput(input);
    if (!time || !m)
        return;
    const float a = ClampModulation(0.5f * *m, -1.0f, 1.0f);
    const float p = PowerOfTwoApprox(a);
    const float p2 = p * p;
    *time *= p2 * p2;
    if (*time < 0.0f)
        *time = 0.0f;
}

void Envelope_c::ModulateLevel(float* level, int32_t input)
{
    const float* m = GetModulationInput(input);
    if (!level || !m)
        return;
    *level = ClampModulation(*level + *m, 0.0f, 1.0f);
}

void Envelope_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    if (!legato) {
        piecePosition = 0;
        pieceCount = 0;
    }
}

bool Envelope_c::StartScaledNote(int32_t pitchScaleIndex, int32_t velocityScaleIndex, bool stolen, bool legato)
{
    const Parameter_c* row = GetCurrentRow();
    if (!segmentBound || !row)
        return false;
    keyFactor = 1.0f;
    ApplyKeyFollow(keyFactor, -0.01f * row[pitchScaleIndex].GetDisplayValue());
    velocityScale = 1.0f;
    ApplyVelocityFollow(velocityScale, 0.01f * row[velocityScaleIndex].GetDisplayValue());
    // The ADSFR attack divides by this factor, so it must stay above zero.
    velocityScale = velocityScale < 1e-7f ? 1e-7f : (velocityScale > 1e6f ? 1e6f : velocityScale);
    // A stolen voice keeps its level, so its first stage starts from there without a jump.
    if (!stolen)
        *segmentValue = 0.0f;
    if (legato)
        return false;
    ended = false;
    return true;
}

void Envelope_c::FadeOut()
{
    if (!segmentBound)
        return;
    pieceCount = 0;
    piecePosition = 0;
    Modulator_c::FadeOut();
}

bool Envelope_c::BuildCurve(float targetLevel, int32_t n, float curve, float* firstStep, int32_t* firstTicks)
{
    // At 5512.5 ticks a second this is 68 ticks; below about 80 a second it is 0, and the caller
    // keeps its own straight step and ticks.
    const int32_t pieceTicks = TruncateTicks(static_cast<double>(sampleRate * 0.0125f));
    if (pieceTicks <= 0 || !segmentBound)
        return false;
    const float start = *segmentValue;
    int32_t count = 1;
    if (std::fabs(start - targetLevel) > 0.02f) {
        const float pieceCount_ = static_cast<float>(n) / static_cast<float>(pieceTicks) + 0.5f;
        count = TruncateTicks(pieceCount_);
    }
    if (count < 1)
        count = 1;
    else if (count > kMaxPieces)
        count = kMaxPieces;
    // The curve must lie between 0 and 2, both excluded. Both 0.5 and 1.5 give k = 2: halfway
    // through, the first has covered 0.75 of the span and the second 0.25.
    const float k = curve > 1.0f ? 1.0f / (2.0f - curve) : 1.0f / curve;
    // Just under 1, so that rounding cannot push x past 1 and hand pow a negative base.
    const float scale = 0.999999f / static_cast<float>(count);
    const float span = targetLevel - start;
    float previous = start;
    int32_t given = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i + 1) * scale;
        const float level = curve > 1.0f ? start + span * std::pow(x, k)
                                         : start + span * (1.0f - std::pow(1.0f - x, k));
        // Sharing what is left among the pieces left keeps rounding losses from adding up: 10
        // ticks in 3 pieces become 3, 3 and 4.
        const float share = SafeDivide(static_cast<float>(n - given), static_cast<float>(count - i));
        const int32_t ticks = TruncateTicksAtLeastOne(share);
        given += ticks;
        pieces[i].level = level;
        pieces[i].ticks = ticks;
        pieces[i].step = (level - previous) / static_cast<float>(ticks);
        previous = level;
    }
    pieceCount = count;
    piecePosition = 0;
    if (firstStep)
        *firstStep = pieces[0].step;
    if (firstTicks)
        *firstTicks = pieces[0].ticks;
    return true;
}

bool Envelope_c::NextPiece(float* step, int32_t* ticks)
{
    // Counts up first, because BuildCurve has already handed out piece 0.
    ++piecePosition;
    if (piecePosition < pieceCount) {
        *step = pieces[piecePosition].step;
        *ticks = pieces[piecePosition].ticks;
        return true;
    }
    *step = 0.0f;
    *ticks = 0;
    return false;
}

void Envelope_c::ResumeAtLevel(float a, float b)
{
    if (!segmentBound)
        return;
    // The last level of a curve stops just short of its target, so a b of exactly 0 could lie in
    // no piece.
    b = b < 0.0001f ? 0.0001f : (b > 0.9999f ? 0.9999f : b);
    for (int32_t i = 0; i < pieceCount; ++i) {
        Piece_s& piece = pieces[i];
        const float e = piece.level;
        const bool between = (a <= b && b <= e) || (e <= b && b <= a);
        if (between) {
            float d;
            if (e == a)
                d = std::fabs(piece.step) > 1e-10f ? 1.0f : 0.0f;
            else
                d = SafeDivide(b - a, e - a);
            if (d > 1.0f)
                d = 1.0f;
            // For a 68-tick piece from 1 to 0.5 and b = 0.75, d is 0.5: 34 ticks are dropped, and
            // the 34 left at the old step still end at 0.5.
            piece.ticks = TruncateTicksAtLeastOne(static_cast<double>(piece.ticks) -
                                                  static_cast<double>(TruncateTicks(static_cast<float>(piece.ticks) * d)));
            piecePosition = i;
            *segmentValue = b;
            WriteSegment(piece.step, piece.ticks);
            return;
        }
        a = e;
    }
    // No piece contains b: one still tick on the last piece lets the following NextPiece report
    // the end of the curve.
    if (pieceCount > 0) {
        piecePosition = pieceCount - 1;
        pieces[piecePosition].ticks = 1;
        pieces[piecePosition].step = 0.0f;
    }
    *segmentValue = b;
    WriteSegment(0.0f, 1);
}

void Envelope_c::EndAt(int32_t endStage)
{
    stage = endStage;
    ended = true;
    if (!segmentBound)
        return;
    *segmentValue = 0.0f;
    WriteSegment(0.0f, kSegmentHold);
}
