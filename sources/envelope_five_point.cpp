#include "sources/envelope_five_point.h"

#include <cmath>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

namespace {

constexpr float kLevelFloor = 0.0001f;

// Level, time and tempo-unit parameters of points 0..3 and of the release (4).
constexpr int32_t kLevels[5] = {Env5s_c::kP0Level, Env5s_c::kP1Level, Env5s_c::kP2Level, Env5s_c::kP3Level,
                                Env5s_c::kReleaseLevel};
constexpr int32_t kTimes[5] = {Env5s_c::kP0Time, Env5s_c::kP1Time, Env5s_c::kP2Time, Env5s_c::kP3Time,
                               Env5s_c::kReleaseTime};
constexpr int32_t kSyncs[5] = {Env5s_c::kP0Sync, Env5s_c::kP1Sync, Env5s_c::kP2Sync, Env5s_c::kP3Sync,
                               Env5s_c::kReleaseSync};

int32_t PointIndex(int32_t stage)
{
    return stage < 0 ? 0 : (stage > 4 ? 4 : stage);
}

} // namespace

Env5s_c::Env5s_c()
{
    stageFlag = 1;
}

int32_t Env5s_c::GetModuleCode() const
{
    return MakeFourCharCode("ME07");
}

void Env5s_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    DefineVersionParameter();
    Parameter_c* p = GetParameterRow(0);
    static const char* const kTimeNames[4] = {"P0 Time", "P1 Time", "P2 Time", "P3 Time"};
    static const char* const kLevelNames[4] = {"P0 Level", "P1 Level", "P2 Level", "P3 Level"};
    static const char* const kSyncNames[4] = {"P0 Sync", "P1 Sync", "P2 Sync", "P3 Sync"};
    for (int32_t k = 0; k < 4; ++k) {
        p[kTimes[k]].DefineNumeric(kTimeNames[k], "sec", 4.0f, 1, 10000, 3, 1, 0);
        p[kLevels[k]].DefineNumeric(kLevelNames[k], "%", 0.0f, 0, 100, 0, 100, 0);
        p[kSyncs[k]].DefineNumeric(kSyncNames[k], "16th", 0.0f, 0, 9600, 2, 100, 0);
    }
    p[kReleaseTime].DefineNumeric("Rel.Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    p[kReleaseLevel].DefineNumeric("Rel.Level", "%", 0.0f, 0, 100, 0, 0, 0);
    p[kPitchScale].DefineNumeric("Pitch Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    p[kVelocityScale].DefineNumeric("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    p[kStoredChoice].DefineList("", "", 0, 1, 1, 0, "11", nullptr);
    p[kLoop].DefineSwitch("Loop", 0);
    p[kSync].DefineSwitch("Sync", 0);
    p[kReleaseSync].DefineNumeric("Rel.Sync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    FinishDeclaration();
}

void Env5s_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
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
        EnterStage(0, false);
    }
}

void Env5s_c::NoteOff(int32_t set, Note_c noteIn)
{
    Part_c::NoteOff(set, noteIn);
    if (!segmentBound || ended)
        return;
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
    for (;;) {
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
        if (sampleRate > 1.0f) {
            int32_t ticks;
            if (sync) {
                ticks = TruncateTicks(static_cast<double>(row[kSyncs[point]].GetDisplayValue()) * 30.0 *
                                      GetProcessTempoReciprocal() * static_cast<double>(sampleRate));
            } else {
                const float time = row[kTimes[point]].GetDisplayValue() * velocityScale * keyFactor;
                ticks = TruncateTicks(static_cast<double>(time * sampleRate));
            }
            if (ticks >= 1) {
                WriteSegment(SafeDivide(target - *segmentValue, static_cast<float>(ticks)), ticks);
                return;
            }
        }
        *segmentValue = target;
        ++stage;
    }
    if (*segmentValue < kLevelFloor)
        EndEnvelope();
    else
        HoldSustain();
}

void Env5s_c::HoldSustain()
{
    const Parameter_c* row = GetCurrentRow();
    if (!segmentBound)
        return;
    const int32_t point = PointIndex(sustainPoint < releasePoint ? sustainPoint : releasePoint);
    float level = row ? row[kLevels[point]].GetNormalized() : 0.0f;
    if (level < 0.0f)
        level = 0.0f;
    *segmentValue = level;
    stage = sustainPoint;
    WriteSegment(0.0f, kSegmentHold);
}

void Env5s_c::EndEnvelope()
{
    if (!segmentBound)
        return;
    stage = kEndedStage;
    if (stageFlag != 0)
        *segmentValue = 0.0f;
    WriteSegment(0.0f, kSegmentHold);
    ended = true;
}
