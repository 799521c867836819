// Env5s_c: the four timed points, the held loop and the release.
#include "sources/envelope_five_point.h"

#include <cmath>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

namespace {

// Moves through up to four timed points and a release, each a straight line from the present level
// to the point's own. EnterStage does the work: NoteOn starts it at point 0, NextSegment at the
// following stage and NoteOff at the point after the sustain. It either writes a segment, holds
// the sustain or ends the envelope. sustainPoint and releasePoint decide where it loops or holds
// and where it stops, and once ended is set it does nothing until a new note clears the flag.
constexpr float kFivePointLevelFloor = 0.0001f;

// Level, time and tempo-unit parameters of points 0..3 and of the release (4).
constexpr int32_t kLevels[5] = {Env5s_c::kP0Level, Env5s_c::kP1Level, Env5s_c::kP2Level, Env5s_c::kP3Level,
                                Env5s_c::kReleaseLevel};
constexpr int32_t kTimes[5] = {Env5s_c::kP0Time, Env5s_c::kP1Time, Env5s_c::kP2Time, Env5s_c::kP3Time,
                               Env5s_c::kReleaseTime};
constexpr int32_t kSyncs[5] = {Env5s_c::kP0Sync, Env5s_c::kP1Sync, Env5s_c::kP2Sync, Env5s_c::kP3Sync,
                               Env5s_c::kReleaseSync};

// The rows every point declares alike: its time (seconds), its level (percent, full by default)
// and its time in tempo units (sixteenths).
constexpr ParameterDef_s PointTime(int32_t index, const char* name)
{
    return {.index = index, .name = name, .type = kParamNumeric, .unit = "sec", .minimum = 1, .maximum = 10000,
            .value = 1, .decimals = 3, .curve = 4.0f};
}
constexpr ParameterDef_s PointLevel(int32_t index, const char* name)
{
    return {.index = index, .name = name, .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 100};
}
constexpr ParameterDef_s PointSync(int32_t index, const char* name)
{
    return {.index = index, .name = name, .type = kParamNumeric, .unit = "16th", .maximum = 9600, .value = 100,
            .decimals = 2};
}

int32_t PointIndex(int32_t stage)
{
    // Stages past 4 read the release's rows, so the five-entry tables are not indexed out of
    // bounds.
    return stage < 0 ? 0 : (stage > 4 ? 4 : stage);
}

} // namespace

Env5s_c::Env5s_c()
{
    // Makes EndEnvelope drop the level to 0 for as long as the flag stays set.
    stageFlag = 1;
}

int32_t Env5s_c::GetModuleCode() const
{
    return MakeFourCharCode("ME07");
}

void Env5s_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        PointTime(kP0Time, "P0 Time"),
        PointLevel(kP0Level, "P0 Level"),
        PointTime(kP1Time, "P1 Time"),
        PointLevel(kP1Level, "P1 Level"),
        PointTime(kP2Time, "P2 Time"),
        PointLevel(kP2Level, "P2 Level"),
        PointTime(kP3Time, "P3 Time"),
        PointLevel(kP3Level, "P3 Level"),
        PointTime(kReleaseTime, "Rel.Time"),
        {.index = kReleaseLevel, .name = "Rel.Level", .type = kParamNumeric, .unit = "%", .maximum = 100},
        PitchScaleRow(kPitchScale),
        VelocityScaleRow(kVelocityScale),
        {.index = kStoredChoice, .name = "", .type = kParamList, .maximum = 1, .width = 1, .list = "11"},
        {.index = kLoop, .name = "Loop", .type = kParamSwitch},
        {.index = kSync, .name = "Sync", .type = kParamSwitch},
        PointSync(kP0Sync, "P0 Sync"),
        PointSync(kP1Sync, "P1 Sync"),
        PointSync(kP2Sync, "P2 Sync"),
        PointSync(kP3Sync, "P3 Sync"),
        PointSync(kReleaseSync, "Rel.Sync"),
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

void Env5s_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Envelope_c::NoteOn(set, noteIn, stolen, legato);
    if (StartScaledNote(kPitchScale, kVelocityScale, stolen, legato))
        EnterStage(0, false);
}

void Env5s_c::NoteOff(int32_t set, Note_c noteIn)
{
    Part_c::NoteOff(set, noteIn);
    if (!segmentBound || ended)
        return;
    // The releasing flag lets EnterStage go past the sustain, where it would otherwise loop or
    // hold; the line starts from whatever level the note has reached.
    EnterStage(sustainPoint + 1, true);
}

void Env5s_c::NextSegment()
{
    EnterStage(stage + 1, false);
}

void Env5s_c::EnterStage(int32_t s, bool releasing)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || ended || !segmentBound)
        return;
    stage = s;
    const bool sync = row[kSync].IsOn();
    // A loop whose points all have zero length would jump round for ever: after one whole cycle
    // without a timed point the envelope holds its sustain instead.
    bool wrapped = false;
    // Each round handles one point. Points shorter than a tick are jumped over within the same
    // call, until one with a length is found.
    for (;;) {
        // Tested before the end check below, so that looping and holding also work when the
        // sustain is the last point.
        if (stage == sustainPoint + 1 && !releasing) {
            if (!row[kLoop].IsOn() || wrapped)
                break;
            wrapped = true;
            stage = 0;
        }
        if (stage > releasePoint) {
            EndEnvelope();
            return;
        }
        const int32_t point = PointIndex(stage);
        target = row[kLevels[point]].GetNormalized();
        // At a rate of 1 or less no point gets a length, and the walk only jumps from level to
        // level.
        if (sampleRate > 1.0f) {
            int32_t ticks;
            if (sync) {
                // Tempo times take no key or velocity scaling: 2 units at 120 bpm last 0.5 s, or
                // 2756 ticks at 5512.5 a second.
                ticks = TruncateTicks(static_cast<double>(row[kSyncs[point]].GetDisplayValue()) * 30.0 *
                                      GetProcessTempoReciprocal() * static_cast<double>(sampleRate));
            } else {
                const float time = row[kTimes[point]].GetDisplayValue() * velocityScale * keyFactor;
                ticks = TruncateTicks(static_cast<double>(time * sampleRate));
            }
            // Going from 0.25 to 0.75 over 1000 ticks writes a step of 0.0005; the walk resumes
            // when NextSegment asks for the following stage.
            if (ticks >= 1) {
                WriteSegment(SafeDivide(target - *segmentValue, static_cast<float>(ticks)), ticks);
                return;
            }
        }
        *segmentValue = target;
        ++stage;
    }
    // Only the break leads here, with the level of the last point reached: a silent sustain ends
    // the envelope at once instead of being held.
    if (*segmentValue < kFivePointLevelFloor)
        EndEnvelope();
    else
        HoldSustain();
}

void Env5s_c::HoldSustain()
{
    const Parameter_c* row = GetCurrentRow();
    if (!segmentBound)
        return;
    // When the sustain lies beyond the release point, the level comes from the release point
    // instead.
    const int32_t point = PointIndex(sustainPoint < releasePoint ? sustainPoint : releasePoint);
    float level = row ? row[kLevels[point]].GetNormalized() : 0.0f;
    if (level < 0.0f)
        level = 0.0f;
    *segmentValue = level;
    // Puts the stage back on the sustain, so that another NextSegment finds the same place and
    // holds again, or loops if Loop has been switched on.
    stage = sustainPoint;
    WriteSegment(0.0f, kSegmentHold);
}

void Env5s_c::EndEnvelope()
{
    if (!segmentBound)
        return;
    stage = kEndedStage;
    // With the flag clear, the last level stays held after the end.
    if (stageFlag != 0)
        *segmentValue = 0.0f;
    WriteSegment(0.0f, kSegmentHold);
    ended = true;
}
