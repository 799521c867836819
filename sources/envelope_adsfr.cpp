#include "sources/envelope_adsfr.h"

#include <cmath>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

namespace {

constexpr float kLevelFloor = 0.0001f;
// The sustain stage without a fall: long enough to count as held for any note.
constexpr float kHeldSustainSeconds = 99999.0f;

// Ticks of a time in tempo units: one unit lasts 30 / bpm seconds (an eighth note).
int32_t TempoTicks(float units, float controlRate)
{
    return TruncateTicks(std::fabs(static_cast<double>(units)) * 30.0 * GetProcessTempoReciprocal() *
                         static_cast<double>(controlRate));
}

} // namespace

int32_t EnvADSFR_c::GetModuleCode() const
{
    return MakeFourCharCode("ME03");
}

void EnvADSFR_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    DefineVersionParameter();
    Parameter_c* p = GetParameterRow(0);
    p[kAttackTime].DefineNumeric("A Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    p[kDecayTime].DefineNumeric("D Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    p[kSustainLevel].DefineNumeric("S Level", "", 2.0f, 0, 1000, 3, 1000, 0);
    p[kFallTime].DefineNumeric("F Time", "", 0.0f, -1000, 1000, 2, 0, 0);
    p[kReleaseTime].DefineNumeric("R Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    p[kPitchScale].DefineNumeric("Pitch Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    p[kVelocityScale].DefineNumeric("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    p[kVelocityAttack].DefineSwitch("Velocity Attack", 1);
    p[kLogDecay].DefineSwitch("Log Decay", 1);
    p[kAttackCurve].DefineNumeric("A c", "", 0.0f, 15, 185, 2, 71, 0);
    p[kDecayCurve].DefineNumeric("D c", "", 0.0f, 15, 185, 2, 33, 0);
    p[kFallCurve].DefineNumeric("F c", "", 0.0f, 15, 185, 2, 90, 0);
    p[kReleaseCurve].DefineNumeric("R c", "", 0.0f, 15, 185, 2, 33, 0);
    p[kSync].DefineSwitch("Sync", 0);
    p[kAttackSync].DefineNumeric("ASync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    p[kDecaySync].DefineNumeric("DSync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    p[kFallSync].DefineNumeric("FSync", "16th", 0.0f, -9600, 9600, 2, 0, 0);
    p[kReleaseSync].DefineNumeric("RSync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    FinishDeclaration();
}

void EnvADSFR_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Envelope_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    if (!segmentBound || !row)
        return;
    keyFactor = 1.0f;
    ApplyKeyFollow(keyFactor, -0.01f * row[kPitchScale].GetDisplayValue());
    velocityScale = 1.0f;
    ApplyVelocityFollow(velocityScale, 0.01f * row[kVelocityScale].GetDisplayValue());
    velocityScale = velocityScale < 1e-7f ? 1e-7f : (velocityScale > 1e6f ? 1e6f : velocityScale);
    if (!stolen)
        *segmentValue = 0.0f;
    if (!legato) {
        ended = false;
        EnterStage(0);
    }
}

void EnvADSFR_c::NoteOff(int32_t set, Note_c noteIn)
{
    Part_c::NoteOff(set, noteIn);
    if (!segmentBound || !GetCurrentRow())
        return;
    if (ended) {
        *segmentTicks = kSegmentHold;
        return;
    }
    stageFlag = stage < 2 ? 1 : 0;
    EnterStage(3);
}

void EnvADSFR_c::EnterStage(int32_t s)
{
    const Parameter_c* row = GetCurrentRow();
    if (!segmentBound || !row)
        return;
    stage = s;
    const float remembered = *segmentValue;
    const bool fromFullLevel = s == 3 && stageFlag != 0;
    if (fromFullLevel)
        *segmentValue = 1.0f;

    const bool sync = row[kSync].IsOn();
    // The fall or rise in effect: its sign picks the sustain's target.
    const int32_t fall = sync ? row[kFallSync].GetValue() : row[kFallTime].GetValue();
    const float sustain = row[kSustainLevel].GetDisplayValue();
    switch (s) {
    case 0: target = 1.0f; break;
    case 1: target = sustain; break;
    case 2: target = fall == 0 ? sustain : (fall < 0 ? 0.0f : 1.0f); break;
    default: target = 0.0f; break;
    }

    int32_t ticks;
    if (sync) {
        static constexpr int32_t kSyncTimes[4] = {kAttackSync, kDecaySync, kFallSync, kReleaseSync};
        ticks = TempoTicks(row[kSyncTimes[s >= 0 && s < 4 ? s : 3]].GetDisplayValue(), sampleRate);
    } else {
        float time;
        switch (s) {
        case 0:
            time = row[kAttackTime].GetDisplayValue() / velocityScale * keyFactor;
            ModulateTime(&time, 0);
            break;
        case 1:
            if (row[kVelocityAttack].IsOn())
                velocityScale = 1.0f;
            time = row[kDecayTime].GetDisplayValue() * velocityScale * keyFactor;
            ModulateTime(&time, 1);
            break;
        case 2:
            time = row[kFallTime].GetValue() == 0
                       ? kHeldSustainSeconds
                       : (10.01f - std::fabs(row[kFallTime].GetDisplayValue())) * velocityScale * keyFactor;
            break;
        default:
            time = row[kReleaseTime].GetDisplayValue() * velocityScale * keyFactor;
            ModulateTime(&time, 2);
            break;
        }
        ticks = TruncateTicks(static_cast<double>(time) * static_cast<double>(sampleRate));
    }
    if (ticks < 1)
        ticks = 1;
    float step = SafeDivide(target - *segmentValue, static_cast<float>(ticks));

    if (s == 2 && std::fabs(*segmentValue) < kLevelFloor && fall <= 0) {
        End();
        return;
    }
    if (row[kLogDecay].IsOn()) {
        static constexpr int32_t kCurves[4] = {kAttackCurve, kDecayCurve, kFallCurve, kReleaseCurve};
        const float curve = (s >= 0 && s < 4) ? row[kCurves[s]].GetDisplayValue() : 1.0f;
        BuildCurve(target, ticks, curve, &step, &ticks);
    }
    WriteSegment(step, ticks);
    if (fromFullLevel) {
        if (row[kLogDecay].IsOn() && pieceCount > 0) {
            ResumeAtLevel(1.0f, remembered);
        } else {
            *segmentValue = remembered;
            *segmentTicks = TruncateTicksAtLeastOne(static_cast<double>(ticks) * static_cast<double>(remembered));
        }
    }
}

void EnvADSFR_c::NextSegment()
{
    if (!segmentBound || !GetCurrentRow())
        return;
    if (GetCurrentRow()[kLogDecay].IsOn()) {
        float step;
        int32_t ticks;
        if (NextPiece(&step, &ticks)) {
            WriteSegment(step, ticks);
            return;
        }
    }
    if (stage == 2) {
        WriteSegment(0.0f, kSegmentHold);
        if (std::fabs(*segmentValue) < kLevelFloor)
            End();
    } else if (stage >= 3) {
        End();
    } else {
        EnterStage(stage + 1);
    }
}
