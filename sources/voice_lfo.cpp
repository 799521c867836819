#include "sources/voice_lfo.h"

#include <algorithm>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "sources/control_ticks.h"

namespace {

const char kVoiceLfoNoteValueText[] =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T"
    " 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";

} // namespace

AdvLFO_c::AdvLFO_c()
{
    fadeIn.SetParameterOffset(kFadeParameterOffset);
    lfo.BindSegmentOutput(&lfoSegment.value, &lfoSegment.step, &lfoSegment.ticksLeft);
    fadeIn.BindSegmentOutput(&fadeSegment.value, &fadeSegment.step, &fadeSegment.ticksLeft);
    combinedLength = std::min(lfoSegment.ticksLeft, fadeSegment.ticksLeft);
}

int32_t AdvLFO_c::GetModuleCode() const
{
    return MakeFourCharCode("ML01");
}

void AdvLFO_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (DeclareParameters(holder, sets, kParameterCount)) {
        DefineVersionParameter();
        Parameter_c* p = GetParameterRow(0);
        p[kOnOff].DefineSwitch("S0 On/Off", 1);
        p[kWaveform].DefineList("Waveform", "", 0, 5, 6, 1, kLfoWaveformText, nullptr);
        p[kFrequency].DefineNumeric("Frequency", "Hz", 4.0f, 1, 3200, 2, 100, 0);
        p[kSync].DefineSwitch("Sync", 1);
        p[kNoteValue].DefineList("Frequency", "Notes", -13, 26, 5, 7, kVoiceLfoNoteValueText, nullptr);
        p[kDelay].DefineNumeric("Delay", "sec", 4.0f, 0, 10000, 3, 0, 4);
        p[kAttack].DefineNumeric("Attack", "sec", 4.0f, 0, 10000, 3, 0, 4);
        p[kDecay].DefineNumeric("Decay", "sec", 4.0f, 0, 10001, 3, 10001, 4);
        p[kDecay].SetInfiniteAtMaximum(true);
        p[kSymmetry].DefineNumeric("Symmetry", "%", 0.0f, 4, 96, 2, 50, 0);
        p[kPhase].DefineNumeric("Phase", "%", 0.0f, 0, 99, 2, 0, 0);
        p[kKeyTrack].DefineNumeric("KeyTrack", "%", 0.0f, -100, 100, 0, 0, 0);
        FinishDeclaration();
    }
    if (holder && *holder) {
        lfo.CreateParaSet(holder, sets, kParameterCount);
        fadeIn.CreateParaSet(holder, sets, kParameterCount);
    }
}

void AdvLFO_c::SetSampleRate(float rate)
{
    Modulator_c::SetSampleRate(rate);
    lfo.SetSampleRate(rate);
    fadeIn.SetSampleRate(rate);
}

bool AdvLFO_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Modulator_c::ParameterChanged(set, index);
    if (index == -1 || index == kSync) {
        const Parameter_c* row = GetParameterRow(set);
        if (row && !row[kSync].IsOn()) {
            SetValue(set, kNoteValue, row[kNoteValue].GetMinimum());
            SetOn(set, kSync, true);
        }
    }
    return isActive;
}

void AdvLFO_c::AdvanceInner()
{
    if (!segmentBound || combinedLength < *segmentTicks)
        return;
    const int32_t elapsed = combinedLength - *segmentTicks;
    lfoSegment.ticksLeft -= elapsed;
    fadeSegment.ticksLeft -= elapsed;
    lfoSegment.value += static_cast<float>(elapsed) * lfoSegment.step;
    fadeSegment.value += static_cast<float>(elapsed) * fadeSegment.step;
}

void AdvLFO_c::CombineSegments()
{
    if (!segmentBound)
        return;
    const int32_t length = std::min(lfoSegment.ticksLeft, fadeSegment.ticksLeft);
    const float value = fadeSegment.value * lfoSegment.value;
    float step = 0.0f;
    if (length > 0) {
        const float n = static_cast<float>(length);
        const float endLfo = ClampModulation(lfoSegment.value + n * lfoSegment.step, -1.0f, 1.0f);
        const float endFade = ClampModulation(fadeSegment.value + n * fadeSegment.step, 0.0f, 1.0f);
        step = (endFade * endLfo - value) / n;
    }
    *segmentValue = value;
    *segmentStep = step;
    *segmentTicks = length;
    combinedLength = length;
}

void AdvLFO_c::NextSegment()
{
    if (!segmentBound)
        return;
    AdvanceInner();
    if (lfoSegment.ticksLeft <= 0) {
        lfo.SetRateModulation(rateModulation);
        lfo.NextSegment();
    }
    if (fadeSegment.ticksLeft <= 0)
        fadeIn.NextSegment();
    CombineSegments();
}

void AdvLFO_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    AdvanceInner();
    Part_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    lfo.SetRateModulation(rateModulation);
    lfo.NoteOn(set, noteIn, stolen, legato);
    fadeIn.NoteOn(set, noteIn, stolen, legato);
    const int32_t waveform = row[kWaveform].GetValue();
    if (waveform != LFOSimp_c::kNoise && waveform != LFOSimp_c::kSampleHold)
        lfo.SetPhase(row[kPhase].GetDisplayValue());
    CombineSegments();
}

void AdvLFO_c::RestartAtPhase(float phase)
{
    lfo.SetPhase(phase);
    fadeSegment.value = 1.0f;
    fadeSegment.step = 0.0f;
    fadeSegment.ticksLeft = kSegmentHold;
    CombineSegments();
}
