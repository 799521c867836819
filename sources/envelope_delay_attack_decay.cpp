// EnvDAD_c: the delay, attack and decay (or hold) segments of a voice LFO's fade-in.
#include "sources/envelope_delay_attack_decay.h"

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

// Ramps through delay, attack and decay, each a single straight segment from the level reached so
// far to a target of 0, 1 and 0 in turn. NoteOn writes the delay, and NextSegment writes the other
// two and then ends the envelope. Times come from the bound row through Seconds, shifted by
// parameterOffset, so the offset has to be set before a note starts.
int32_t EnvDAD_c::GetModuleCode() const
{
    return MakeFourCharCode("ME06");
}

void EnvDAD_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kDelayTime, .name = "D Time", .type = kParamNumeric,
         .unit = "sec", .maximum = 10000, .decimals = 3, .curve = 4.0f},
        {.index = kAttackTime, .name = "A Time", .type = kParamNumeric,
         .unit = "sec", .maximum = 10000, .decimals = 3, .curve = 4.0f},
        {.index = kDecayTime, .name = "D Time", .type = kParamNumeric,
         .unit = "sec", .minimum = 1, .maximum = 10001,
         .value = 10001, .decimals = 3, .curve = 4.0f, .infiniteAtMaximum = true},
        PitchScaleRow(kPitchScale),
        VelocityScaleRow(kVelocityScale),
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

float EnvDAD_c::Seconds(int32_t index) const
{
    const Parameter_c* row = GetCurrentRow();
    // Without a row the time is 0, which the callers raise to one tick.
    return row ? row[parameterOffset + index].GetDisplayValue() : 0.0f;
}

void EnvDAD_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Envelope_c::NoteOn(set, noteIn, stolen, legato);
    if (!segmentBound || !GetCurrentRow())
        return;
    keyFactor = 1.0f;
    velocityScale = 1.0f;
    if (!stolen)
        *segmentValue = 0.0f;
    if (legato)
        return;
    ended = false;
    stage = 0;
    target = 0.0f;
    const int32_t ticks = sampleRate > 0.0f
                              ? TruncateTicksAtLeastOne(static_cast<double>(sampleRate * Seconds(kDelayTime)))
                              : 1;
    // A stolen voice still has a level, so the delay fades it out: from 0.5 over 100 ticks the
    // step is -0.005. From 0 the step is 0 and the delay just waits.
    WriteSegment(SafeDivide(0.0f - *segmentValue, static_cast<float>(ticks)), ticks);
}

void EnvDAD_c::NextSegment()
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !segmentBound)
        return;
    if (stage >= 2) {
        EndAt(kEndedStage);
        return;
    }
    ++stage;
    int32_t ticks;
    if (stage == 1) {
        target = 1.0f;
        ticks = TruncateTicksAtLeastOne(static_cast<double>(sampleRate * Seconds(kAttackTime)));
    } else {
        target = 0.0f;
        // At its maximum the decay becomes a hold: the fall is spread over so many ticks that the
        // level stays practically where the attack left it.
        ticks = row[parameterOffset + kDecayTime].IsAtInfinity()
                    ? kSegmentHold
                    : TruncateTicksAtLeastOne(static_cast<double>(sampleRate * Seconds(kDecayTime)));
    }
    WriteSegment(SafeDivide(target - *segmentValue, static_cast<float>(ticks)), ticks);
}
