// EnvDAD_c 'ME06': delay, attack and decay (or hold at full level): the fade-in of every voice
// LFO (AdvLFO_c), which binds it to its own parameter set with an offset.
#pragma once

#include <cstdint>

#include "sources/envelope.h"

class EnvDAD_c : public Envelope_c {
public:
    enum Parameter_e : int32_t {
        kDelayTime = 1, kAttackTime, kDecayTime, kPitchScale, kVelocityScale, kParameterCount
    };
    static constexpr int32_t kEndedStage = 3;

    int32_t GetModuleCode() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void NoteOn(int32_t set, Note_c note, bool stolen, bool legato) override;
    void NextSegment() override;

    // Reads delay, attack and decay at offset + 1..3 of the bound row: an AdvLFO_c keeps them at
    // its own parameters 6..8 (offset 5).
    void SetParameterOffset(int32_t offset) { parameterOffset = offset; }

private:
    float Seconds(int32_t index) const;
    int32_t parameterOffset = 0;
};
