// AdvLFO_c: an LFO times its fade-in envelope, handed on as one segment to the next corner.
#include "sources/voice_lfo.h"

#include <algorithm>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "sources/control_ticks.h"

namespace {

// Multiplies an oscillator by a fade envelope and hands the product on as straight pieces of
// value, step and ticks. Both inner modules write their current piece into segments held here, and
// CombineSegments joins the two for whoever is bound to the output. The player counts the
// published ticks down, so combinedLength minus that counter tells how far the inputs lag behind.
// NextSegment therefore runs in a fixed order: catch up, refill whichever input ran out, combine.
const char kVoiceLfoNoteValueText[] =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T"
    " 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";

} // namespace

// The bindings hand out addresses of this object's own members, so the object has to stay at one
// address.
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
    // Numeric values are integers scaled by their decimals: a Frequency of 100 is 1.00 Hz. Decay's
    // maximum of 10001 lies one step past 10.000 seconds and stands for infinite. Note values
    // -13..26 select the 40 five-character cells of the text, so the default 7 is cell 20, 1/4.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kWaveform, .name = "Waveform", .type = kParamList,
         .maximum = 5, .value = 1, .width = 6, .list = kLfoWaveformText},
        {.index = kFrequency, .name = "Frequency", .type = kParamNumeric,
         .unit = "Hz", .minimum = 1, .maximum = 3200, .value = 100, .decimals = 2, .curve = 4.0f},
        {.index = kSync, .name = "Sync", .type = kParamSwitch, .value = 1},
        {.index = kNoteValue, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = -13, .maximum = 26, .value = 7, .width = 5, .list = kVoiceLfoNoteValueText},
        {.index = kDelay, .name = "Delay", .type = kParamNumeric,
         .unit = "sec", .maximum = 10000, .decimals = 3, .curve = 4.0f, .displayCut = 4},
        {.index = kAttack, .name = "Attack", .type = kParamNumeric,
         .unit = "sec", .maximum = 10000, .decimals = 3, .curve = 4.0f, .displayCut = 4},
        {.index = kDecay, .name = "Decay", .type = kParamNumeric,
         .unit = "sec", .maximum = 10001, .value = 10001,
         .decimals = 3, .curve = 4.0f, .displayCut = 4, .infiniteAtMaximum = true},
        {.index = kSymmetry, .name = "Symmetry", .type = kParamNumeric,
         .unit = "%", .minimum = 4, .maximum = 96, .value = 50, .decimals = 2},
        {.index = kPhase, .name = "Phase", .type = kParamNumeric, .unit = "%", .maximum = 99, .decimals = 2},
        {.index = kKeyTrack, .name = "KeyTrack", .type = kParamNumeric, .unit = "%", .minimum = -100, .maximum = 100},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
    // The inner modules join the set declared just above, so this has to follow the declaration.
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
    // Sync switched off is stored as note value -13, the Off cell, with the switch put back on.
    // Index -1 stands for the whole row. Once the switch is on the test fails, so a repeated call
    // changes nothing.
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
    // A counter above the published length would give a negative elapsed time and run the inputs
    // backwards.
    if (!segmentBound || combinedLength < *segmentTicks)
        return;
    // With 64 ticks published and 24 left, both inputs move on by 40. The published length stays
    // as it is until CombineSegments renews it.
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
    // The shorter input sets the length, so neither line bends inside the combined piece.
    const int32_t length = std::min(lfoSegment.ticksLeft, fadeSegment.ticksLeft);
    const float value = fadeSegment.value * lfoSegment.value;
    float step = 0.0f;
    if (length > 0) {
        const float n = static_cast<float>(length);
        // The product of two lines is a curve; the step is its chord, exact at both ends. Fade 0.5
        // rising by 0.01 over 50 ticks with a steady LFO of 0.2 goes from 0.1 to 0.2, a step of
        // 0.002.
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
    // An input with ticks left carries on mid-piece. New rate modulation therefore reaches the LFO
    // at its own next corner, not at a corner of the fade.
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
    // Noise and sample-and-hold take no start phase. For the others it is set after the LFO's
    // NoteOn, so the note start cannot replace it.
    if (waveform != LFOSimp_c::kNoise && waveform != LFOSimp_c::kSampleHold)
        lfo.SetPhase(row[kPhase].GetDisplayValue());
    CombineSegments();
}

void AdvLFO_c::RestartAtPhase(float phase)
{
    // Only the fade's output piece is overwritten, not the envelope itself, which is asked again
    // once the kSegmentHold ticks have run out.
    lfo.SetPhase(phase);
    fadeSegment.value = 1.0f;
    fadeSegment.step = 0.0f;
    fadeSegment.ticksLeft = kSegmentHold;
    CombineSegments();
}
