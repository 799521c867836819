// EnvADSFR_c: the ADSFR stages, their key, velocity and tempo scaling, and release.
#include "sources/envelope_adsfr.h"

#include <cmath>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

namespace {

// Takes a note through attack, decay, sustain and release by writing one straight segment at a
// time. NoteOn enters stage 0 once the time factors are set, NextSegment moves on from a finished
// segment, and NoteOff jumps to stage 3. EnterStage picks target and duration and, with Log Decay
// on, splits the stage into curve pieces, which NextSegment uses up before it changes stage. A
// sustain whose level is below this floor counts as silent and ends the envelope.
constexpr float kAdsfrLevelFloor = 0.0001f;
// The sustain stage without a fall: long enough to count as held for any note.
constexpr float kHeldSustainSeconds = 99999.0f;

// Ticks of a time in tempo units: one unit lasts 30 / bpm seconds (an eighth note).
int32_t TempoTicks(float units, float controlRate)
{
    // The sign is dropped because a synced fall uses it only for its direction. One unit at 120
    // bpm lasts 0.25 s, or 1378 ticks at 5512.5 a second.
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
    // Limits are whole numbers and decimals places the point: the curve rows run from 0.15 to
    // 1.85, which keeps BuildCurve's exponent away from its divisions by zero at 0 and 2.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kAttackTime, .name = "A Time", .type = kParamNumeric,
         .unit = "sec", .minimum = 1, .maximum = 10000, .value = 1, .decimals = 3, .curve = 4.0f},
        {.index = kDecayTime, .name = "D Time", .type = kParamNumeric,
         .unit = "sec", .minimum = 1, .maximum = 10000, .value = 1, .decimals = 3, .curve = 4.0f},
        {.index = kSustainLevel, .name = "S Level", .type = kParamNumeric,
         .maximum = 1000, .value = 1000, .decimals = 3, .curve = 2.0f},
        {.index = kFallTime, .name = "F Time", .type = kParamNumeric, .minimum = -1000, .maximum = 1000, .decimals = 2},
        {.index = kReleaseTime, .name = "R Time", .type = kParamNumeric,
         .unit = "sec", .minimum = 1, .maximum = 10000, .value = 1, .decimals = 3, .curve = 4.0f},
        PitchScaleRow(kPitchScale),
        VelocityScaleRow(kVelocityScale),
        {.index = kVelocityAttack, .name = "Velocity Attack", .type = kParamSwitch, .value = 1},
        {.index = kLogDecay, .name = "Log Decay", .type = kParamSwitch, .value = 1},
        {.index = kAttackCurve, .name = "A c", .type = kParamNumeric,
         .minimum = 15, .maximum = 185, .value = 71, .decimals = 2},
        {.index = kDecayCurve, .name = "D c", .type = kParamNumeric,
         .minimum = 15, .maximum = 185, .value = 33, .decimals = 2},
        {.index = kFallCurve, .name = "F c", .type = kParamNumeric,
         .minimum = 15, .maximum = 185, .value = 90, .decimals = 2},
        {.index = kReleaseCurve, .name = "R c", .type = kParamNumeric,
         .minimum = 15, .maximum = 185, .value = 33, .decimals = 2},
        {.index = kSync, .name = "Sync", .type = kParamSwitch},
        {.index = kAttackSync, .name = "ASync", .type = kParamNumeric,
         .unit = "16th", .maximum = 9600, .value = 100, .decimals = 2},
        {.index = kDecaySync, .name = "DSync", .type = kParamNumeric,
         .unit = "16th", .maximum = 9600, .value = 100, .decimals = 2},
        {.index = kFallSync, .name = "FSync", .type = kParamNumeric,
         .unit = "16th", .minimum = -9600, .maximum = 9600, .decimals = 2},
        {.index = kReleaseSync, .name = "RSync", .type = kParamNumeric,
         .unit = "16th", .maximum = 9600, .value = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

void EnvADSFR_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Envelope_c::NoteOn(set, noteIn, stolen, legato);
    if (StartScaledNote(kPitchScale, kVelocityScale, stolen, legato))
        EnterStage(0);
}

void EnvADSFR_c::NoteOff(int32_t set, Note_c noteIn)
{
    Part_c::NoteOff(set, noteIn);
    if (!segmentBound || !GetCurrentRow())
        return;
    // A finished envelope must not start a release; only its hold is renewed.
    if (ended) {
        *segmentTicks = kSegmentHold;
        return;
    }
    // Has to be worked out before EnterStage overwrites stage.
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
    // A release out of attack or decay is first laid out as a full fall from 1, and the real level
    // is put back at the end, so a low level shortens the release instead of slowing it.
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
            // A higher velocity factor shortens the attack but lengthens the other stages, which
            // multiply by it.
            time = row[kAttackTime].GetDisplayValue() / velocityScale * keyFactor;
            ModulateTime(&time, 0);
            break;
        case 1:
            // Confines velocity to the attack: the factor then stays 1 until the next note. A note
            // released during its attack never gets here and still has the factor in its release.
            if (row[kVelocityAttack].IsOn())
                velocityScale = 1.0f;
            time = row[kDecayTime].GetDisplayValue() * velocityScale * keyFactor;
            ModulateTime(&time, 1);
            break;
        case 2:
            // Larger amounts move faster: 10.00 takes 0.01 s and 0.01 takes 10 s, before scaling.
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
    // A synced sustain with no fall comes out as 0 ticks; it gets this single one, after which
    // NextSegment holds it.
    if (ticks < 1)
        ticks = 1;
    float step = SafeDivide(target - *segmentValue, static_cast<float>(ticks));

    // A silent sustain has nothing to hold unless it rises. End writes the cells itself, hence the
    // return before WriteSegment.
    if (s == 2 && std::fabs(*segmentValue) < kAdsfrLevelFloor && fall <= 0) {
        End();
        return;
    }
    if (row[kLogDecay].IsOn()) {
        static constexpr int32_t kCurves[4] = {kAttackCurve, kDecayCurve, kFallCurve, kReleaseCurve};
        const float curve = (s >= 0 && s < 4) ? row[kCurves[s]].GetDisplayValue() : 1.0f;
        // When this returns false, step and ticks keep the straight line worked out above.
        BuildCurve(target, ticks, curve, &step, &ticks);
    }
    WriteSegment(step, ticks);
    // Comes after WriteSegment because both branches replace cells it wrote. For a straight
    // release of 1000 ticks resumed at 0.25, the step of -0.001 stays and 250 ticks remain.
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
    // The fall or rise is over: the level reached is held until note-off, or the envelope ends if
    // that level is silent.
    if (stage == 2) {
        WriteSegment(0.0f, kSegmentHold);
        if (std::fabs(*segmentValue) < kAdsfrLevelFloor)
            End();
    } else if (stage >= 3) {
        End();
    } else {
        EnterStage(stage + 1);
    }
}
