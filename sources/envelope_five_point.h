// Env5s_c 'ME07': the five-point envelope: four timed points, looped while the note is held when
// "Loop" is on, then a release to its own level; times scaled by key and velocity or counted in
// tempo units. Eight per voice, sharing the slots of the ADSFR envelopes.
#pragma once

#include <cstdint>

#include "sources/envelope.h"

class Env5s_c : public Envelope_c {
public:
    enum Parameter_e : int32_t {
        kP0Time = 1, kP0Level, kP1Time, kP1Level, kP2Time, kP2Level, kP3Time, kP3Level, kReleaseTime,
        kReleaseLevel, kPitchScale, kVelocityScale, kStoredChoice, kLoop, kSync, kP0Sync, kP1Sync, kP2Sync,
        kP3Sync, kReleaseSync, kParameterCount
    };
    static constexpr int32_t kEndedStage = 5;

    Env5s_c();

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void NoteOff(int32_t set, Note_c note) override;
    void NextSegment() override;

    // Enters point s (the release point when releasing); zero-length points jump to their level.
    void EnterStage(int32_t s, bool releasing);
    // Holds the sustain point's level.
    void HoldSustain();
    void EndEnvelope();

    void SetClearAtEnd(bool on) { stageFlag = on ? 1 : 0; }
    bool IsClearAtEnd() const { return stageFlag != 0; }
    void SetSustainPoint(int32_t point) { sustainPoint = point; }
    void SetReleasePoint(int32_t point) { releasePoint = point; }
    int32_t GetSustainPoint() const { return sustainPoint; }
    int32_t GetReleasePoint() const { return releasePoint; }

private:
    int32_t sustainPoint = 3;
    int32_t releasePoint = 4;
};
