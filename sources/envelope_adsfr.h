// EnvADSFR_c 'ME03': the voice's attack, decay, sustain (with an optional fall or rise) and
// release envelope, with curved stages, key and velocity scaling of its times and tempo-synced
// times. Eight per voice.
#pragma once

#include <cstdint>

#include "sources/envelope.h"

class EnvADSFR_c : public Envelope_c {
public:
    enum Parameter_e : int32_t {
        kAttackTime = 1, kDecayTime, kSustainLevel, kFallTime, kReleaseTime, kPitchScale, kVelocityScale,
        kVelocityAttack, kLogDecay, kAttackCurve, kDecayCurve, kFallCurve, kReleaseCurve, kSync,
        kAttackSync, kDecaySync, kFallSync, kReleaseSync, kParameterCount
    };
    static constexpr int32_t kEndedStage = 4;

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void NoteOff(int32_t set, Note_c note) override;
    void NextSegment() override;

    // Stage 0 attack, 1 decay, 2 sustain (hold, fall or rise), 3 release.
    void EnterStage(int32_t s);

    void SetReleaseFromStart(bool on) { stageFlag = on ? 1 : 0; }
    bool IsReleaseFromStart() const { return stageFlag != 0; }

private:
    void End() { EndAt(kEndedStage); }
};
