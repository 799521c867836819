// LFOSimp_c: the breakpoint waveforms, smooth noise and sample-and-hold, at a free or tempo-locked
// rate.
#include "sources/lfo.h"

#include <cmath>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/runtime_random.h"
#include "framework/safe_divide.h"
#include "framework/text_util.h"
#include "sources/control_ticks.h"

namespace {

// Breakpoint tables: {duration % of the period, level × 50, half}.
struct Table_s {
    // Entries past count stay zero through the defaults of Entry_s; count tells where the player
    // wraps.
    int32_t count;
    LFOSimp_c::Entry_s entries[LFOSimp_c::kMaxEntries];
};
// In the four shape tables the durations of each half add up to 50, so symmetry can stretch one
// half and shrink the other without changing the period. A duration of 0 is a jump: the sawtooth
// leaps to 50 (level 1), falls to 0 over half the period and to -50 over the rest. Noise and
// sample-and-hold play from randomValues; their rows keep the index equal to Waveform_e.
constexpr Table_s kTables[LFOSimp_c::kWaveformCount] = {
    {14, {{10, 30, 0}, {8, 45, 0}, {6, 50, 0}, {2, 50, 0}, {6, 45, 0}, {8, 30, 0}, {10, 0, 0},
          {10, -30, 1}, {8, -45, 1}, {6, -50, 1}, {2, -50, 1}, {6, -45, 1}, {8, -30, 1}, {10, 0, 1}}},
    {4, {{25, 50, 0}, {25, 0, 0}, {25, -50, 1}, {25, 0, 1}}},
    {3, {{0, 50, 0}, {50, 0, 0}, {50, -50, 1}}},
    {4, {{0, 50, 0}, {50, 50, 0}, {0, -50, 1}, {50, -50, 1}}},
    {2, {{50, 0, 1}}},
    {2, {{50, 0, 1}}},
};

// Table level 50 becomes 1, and 30 becomes 0.6.
constexpr float kLevelScale = 0.02f;
// Below this tempo the free rate plays even when a note value is chosen.
constexpr double kLowestSyncTempo = 6.0;
// Just below 256, so that phase 1 falls into step 255 instead of one past the end.
constexpr double kPhaseSpan = 255.999999999744;

float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The tempo-locked rate in Hz of a note value.
double LockedRate(int32_t noteValue)
{
    // Tempo / 60 is beats per second, divided by the beats of the note value: one beat at 120 bpm
    // gives 2 Hz, four beats give 0.5 Hz.
    return (1.0 / (static_cast<double>(NoteLengthBeats(noteValue)) * 60.0)) * GetProcessTempo();
}

} // namespace

// Packed texts of the waveform and note-value lists.
extern const char kLfoWaveformText[];
// Six characters an entry, padded with spaces, in the order of Waveform_e; a lost space would
// shift the names after it.
const char kLfoWaveformText[] = "Sine  TriangSawtooSquareNoise Sam&Ho";
// Five characters an entry. The forty entries cover the values -13..26 in order, so "Off" is -13
// and "1/4", twenty places on, is 7.
static const char kLfoNoteValueText[] =
    "Off  16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T"
    " 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";

LFOSimp_c::LFOSimp_c()
{
    InitTables();
}

void LFOSimp_c::InitTables()
{
    // Copies all sixteen entries, unused ones included, so that GetEntry has defined contents at
    // every index.
    for (int32_t w = 0; w < kWaveformCount; ++w) {
        entryCounts[w] = kTables[w].count;
        for (int32_t i = 0; i < kMaxEntries; ++i)
            entries[w][i] = kTables[w].entries[i];
    }
    for (uint8_t& v : randomValues)
        v = static_cast<uint8_t>(RuntimeRandom() % 256);
    remainder = 0.0f;
}

int32_t LFOSimp_c::GetModuleCode() const
{
    return MakeFourCharCode("ML02");
}

void LFOSimp_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kWaveform, .name = "Waveform", .type = kParamList,
         .maximum = 5, .value = 1, .width = 6, .list = kLfoWaveformText},
        {.index = kFrequency, .name = "Frequency", .type = kParamNumeric,
         .unit = "Hz", .minimum = kMinRate, .maximum = kMaxRate, .value = 100, .decimals = 2, .curve = 4.0f},
        {.index = kSync, .name = "Sync", .type = kParamSwitch, .value = 1},
        {.index = kNoteValue, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = -13, .maximum = 26, .value = -13, .width = 5, .list = kLfoNoteValueText},
        {.index = kUnused6, .name = "Unused", .type = kParamNumeric, .maximum = 96},
        {.index = kReserve7, .name = "Reserve", .type = kParamNumeric, .maximum = 1},
        {.index = kReserve8, .name = "Reserve", .type = kParamNumeric, .maximum = 1},
        {.index = kUnused9, .name = "Unused", .type = kParamNumeric, .maximum = 1},
        {.index = kSymmetry, .name = "Symmetry", .type = kParamNumeric,
         .unit = "%", .minimum = 4, .maximum = 96, .value = 50, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

bool LFOSimp_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Modulator_c::ParameterChanged(set, index);
    // Index -1 is handled like a change of "Sync" itself. The note value's minimum is its "Off"
    // entry, which makes SegmentRate fall back to "Frequency".
    if (index == -1 || index == kSync) {
        const Parameter_c* row = GetParameterRow(set);
        if (row && !row[kSync].IsOn()) {
            SetValue(set, kNoteValue, row[kNoteValue].GetMinimum());
            SetOn(set, kSync, true);
        }
    }
    return isActive;
}

// Answers the clamped number instead of reading it back from the row, so it holds without
// parameter sets too: 5000 gives 3200 and 0 gives 1.
int32_t LFOSimp_c::DriveRate(int32_t set, int32_t hundredths, int32_t noteValue)
{
    const int32_t rate = hundredths < kMinRate ? kMinRate : (hundredths > kMaxRate ? kMaxRate : hundredths);
    SetValue(set, kFrequency, rate);
    SetValue(set, kNoteValue, noteValue);
    return rate;
}

// The note merely triggers the start: StartWaveform sets the key and velocity factors to 1, so key
// 60 and velocity 100 do not change the speed. Neither stolen nor legato, it starts from 0 and
// writes the cells.
void LFOSimp_c::RestartTriangle(int32_t set)
{
    SetText(set, kWaveform, "Triang");
    // A fresh LFO carries no fraction into its first segment.
    remainder = 0.0f;
    NoteOn(set, Note_c(60, 100), false, false);
}

void LFOSimp_c::RestartWaveform()
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !segmentBound)
        return;
    // The remainder has to be cleared before StartWaveform, because EntryTicks adds it to the
    // first length.
    remainder = 0.0f;
    ownValue = 0.0f;
    StartWaveform(row);
    WriteOwnSegment();
}

int32_t LFOSimp_c::GetEntryCount(int32_t waveform) const
{
    return waveform >= 0 && waveform < kWaveformCount ? entryCounts[waveform] : 0;
}

// Clamps both indices, since a reference has to point at some entry even for a bad index.
const LFOSimp_c::Entry_s& LFOSimp_c::GetEntry(int32_t waveform, int32_t i) const
{
    waveform = waveform < 0 ? 0 : (waveform >= kWaveformCount ? kWaveformCount - 1 : waveform);
    i = i < 0 ? 0 : (i >= kMaxEntries ? kMaxEntries - 1 : i);
    return entries[waveform][i];
}

int32_t LFOSimp_c::CurrentWaveform(const Parameter_c* row) const
{
    const int32_t w = row[kWaveform].GetValue();
    return w < 0 ? 0 : (w >= kWaveformCount ? kWaveformCount - 1 : w);
}

float LFOSimp_c::SegmentRate(const Parameter_c* row) const
{
    const int32_t noteValue = row[kNoteValue].GetValue();
    // A note value counts as chosen when it lies above the parameter's minimum.
    if (noteValue > row[kNoteValue].GetMinimum() && GetProcessTempo() >= kLowestSyncTempo)
        return static_cast<float>(LockedRate(noteValue));
    return row[kFrequency].GetDisplayValue();
}

double LFOSimp_c::GetRate(int32_t set)
{
    const Parameter_c* row = GetParameterRow(set);
    // Written as a negated comparison so that a NaN rate is turned away as well.
    if (!row || !(sampleRate > 0.0f))
        return 0.0;
    const int32_t noteValue = row[kNoteValue].GetValue();
    double rate = noteValue > row[kNoteValue].GetMinimum() ? LockedRate(noteValue)
                                                           : static_cast<double>(row[kFrequency].GetDisplayValue());
    rate *= 1.0 / static_cast<double>(sampleRate);
    const int32_t w = CurrentWaveform(row);
    // A random step lasts an eighth of a period, so the 256 values take 256 / 8 = 32 periods to
    // pass once.
    if (w == kNoise || w == kSampleHold)
        rate *= 1.0 / 32.0;
    return rate;
}

// Multiplies segment lengths, so it is the inverse of the speed: x = 0.5 gives 2^-1 = 0.5, half
// the length and twice the rate.
float LFOSimp_c::RateModulationFactor() const
{
    const float x = FiniteOrZero(rateModulation);
    return x == 0.0f ? 1.0f : static_cast<float>(std::exp2(-2.0 * static_cast<double>(x)));
}

float LFOSimp_c::EntryShare(const Parameter_c* row, int32_t waveform, int32_t i) const
{
    const Entry_s& e = entries[waveform][i];
    float share = static_cast<float>(e.duration) * 0.01f;
    const float symmetry = row[kSymmetry].GetDisplayValue();
    // Symmetry 0.25 scales the first half by 0.5 and the second by 1.5: the triangle's quarters
    // become 0.125, 0.125, 0.375 and 0.375, still 1 in all. Around 0.5 the factor is left out.
    if (symmetry < 0.499f || symmetry > 0.501f)
        share *= e.half == 0 ? 2.0f * symmetry : 2.0f * (1.0f - symmetry);
    return share;
}

int32_t LFOSimp_c::EntryTicks(const Parameter_c* row, int32_t waveform, int32_t i, float rate)
{
    // Ticks per period times the entry's share, plus the fraction left by the previous entry.
    // Without that carry the truncation would make the LFO run fast: at 750 ticks a second and 5
    // Hz a triangle quarter is 37.5 ticks, played as 37 and then 38.
    const float length = SafeDivide(sampleRate, rate) * RateModulationFactor() * velocityScale * keyFactor *
                             EntryShare(row, waveform, i) +
                         remainder;
    const int32_t ticks = TruncateTicks(length);
    // A frozen LFO (rate 0) carries no fraction: it would grow without bound.
    remainder = (ticks < kSegmentHold && length == length) ? length - static_cast<float>(ticks) : 0.0f;
    return ticks;
}

// Walks from the given entry to the first one that lasts at least a tick, and leaves the segment
// in the own fields; the caller writes the cells.
void LFOSimp_c::NextShapeSegment(int32_t entry)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !(sampleRate > 1.0f))
        return;
    const int32_t waveform = CurrentWaveform(row);
    const int32_t count = entryCounts[waveform];
    if (count <= 0)
        return;
    const float rate = SegmentRate(row);
    const int32_t remembered = stage;
    int32_t position = entry;
    int32_t jumps = 0;
    int32_t ticks = 0;
    for (;;) {
        if (position >= count || position < 0)
            position = 0;
        // Each period starts from exactly 0, so rounding in the steps cannot build up from one
        // period to the next.
        if (position == 0)
            ownValue = 0.0f;
        target = static_cast<float>(entries[waveform][position].level) * kLevelScale;
        ticks = EntryTicks(row, waveform, position, rate);
        if (ticks >= 1)
            break;
        // An entry shorter than a tick is a jump: the value takes its level at once and its
        // fraction stays in the remainder. When the sawtooth wraps, entry 0 sets the value to 1
        // and entry 1 then ramps down from there.
        ++position;
        ownValue = target;
        // Every entry of zero length: hold for 8 ticks rather than loop for ever.
        if (position % count == remembered || ++jumps > count) {
            stage = position % count;
            ownStep = 0.0f;
            ownTicks = 8;
            return;
        }
    }
    stage = position;
    // The widest move between two levels, from 1 to -1, is 2, so a one-tick segment still fits the
    // limits.
    ownStep = Clamp(SafeDivide(target - ownValue, static_cast<float>(ticks)), -2.0f, 2.0f);
    ownTicks = ticks;
}

int32_t LFOSimp_c::NextRandomStage()
{
    const Parameter_c* row = GetCurrentRow();
    if (!(sampleRate > 1.0f) || !row)
        return 0;
    // Steps through the table in order and wraps from 255 to 0; the randomness lies in the values
    // and in the starting stage.
    stage = (stage + 1) & 255;
    target = RandomLevel(stage);
    const float rate = SegmentRate(row);
    // One period covers eight random steps: at 2 Hz and 1000 ticks a second a step is 62.5 ticks,
    // played as 62. No fraction is carried here.
    return TruncateTicksAtLeastOne(SafeDivide(1.0f, rate) * RateModulationFactor() * velocityScale * keyFactor *
                                   sampleRate * 0.125f);
}

void LFOSimp_c::NextNoiseSegment()
{
    const int32_t ticks = NextRandomStage();
    if (ticks == 0)
        return;
    // At least 1 at this point, so the plain division below is defined.
    ownTicks = ticks;
    ownStep = Clamp((target - ownValue) / static_cast<float>(ticks), -2.0f, 2.0f);
}

void LFOSimp_c::NextSampleHoldSegment()
{
    const int32_t ticks = NextRandomStage();
    if (ticks == 0)
        return;
    ownTicks = ticks;
    // Jumps to the new level and stays there with step 0 until the ticks run out.
    ownValue = target;
    ownStep = 0.0f;
}

// Fetches where the cells stand now, since they may have moved on after WriteOwnSegment filled
// them. The cells must be bound; NextSegment tests that first.
void LFOSimp_c::ReadCells()
{
    ownTicks = *segmentTicks;
    ownValue = *segmentValue;
    ownStep = *segmentStep;
}

void LFOSimp_c::WriteOwnSegment()
{
    if (!segmentBound)
        return;
    *segmentTicks = ownTicks;
    *segmentValue = ownValue;
    *segmentStep = ownStep;
}

void LFOSimp_c::NextSegment()
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !segmentBound)
        return;
    // The next segment starts from the value actually reached, so this comes before any waveform
    // code.
    ReadCells();
    switch (CurrentWaveform(row)) {
    case kNoise: NextNoiseSegment(); break;
    case kSampleHold: NextSampleHoldSegment(); break;
    default: NextShapeSegment(stage + 1); break;
    }
    WriteOwnSegment();
}

void LFOSimp_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    if (!row || !segmentBound)
        return;
    ownValue = stolen ? *segmentValue : 0.0f;
    if (!legato)
        StartWaveform(row);
    // A stolen voice keeps the segment in its cells, which avoids a jump. The stage set by
    // StartWaveform takes effect at the next NextSegment, which goes on from the value in the
    // cells.
    if (!stolen)
        WriteOwnSegment();
}

void LFOSimp_c::StartWaveform(const Parameter_c* row)
{
    keyFactor = 1.0f;
    velocityScale = 1.0f;
    // Cleared first, so that a start that returns early, as without a usable sample rate, leaves
    // no old ticks or step behind.
    ownTicks = 0;
    ownStep = 0.0f;
    switch (CurrentWaveform(row)) {
    case kNoise:
        stage = RuntimeRandom() % 256;
        NextNoiseSegment();
        break;
    case kSampleHold:
        stage = RuntimeRandom() % 256;
        NextSampleHoldSegment();
        break;
    default:
        NextShapeSegment(0);
        break;
    }
}

void LFOSimp_c::SetPhase(float phase)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const float x = ClampModulation(phase, 0.0f, 1.0f);
    switch (CurrentWaveform(row)) {
    case kNoise: SeekRandomPhase(x, true); break;
    case kSampleHold: SeekRandomPhase(x, false); break;
    default: SeekShapePhase(x); break;
    }
    WriteOwnSegment();
}

void LFOSimp_c::SeekRandomPhase(float x, bool smooth)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    // Phase 0.3 gives about 76.8: step 76 with f = 0.8. Noise then stands four fifths of the way
    // from value 76 to value 77, while sample-and-hold already shows value 77; both have a fifth
    // of the step left.
    const double scaled = static_cast<double>(x) * kPhaseSpan;
    int32_t p = static_cast<int32_t>(scaled);
    p = p < 0 ? 0 : (p > 255 ? 255 : p);
    const float a = RandomLevel(p);
    const float b = RandomLevel((p + 1) & 255);
    stage = (p + 1) & 255;
    target = b;
    const float f = static_cast<float>(scaled - p);
    ownValue = smooth ? a + (b - a) * f : b;
    const float rate = SegmentRate(row);
    ownTicks = TruncateTicksAtLeastOne(SafeDivide(1.0f, rate) * sampleRate * (1.0f - f) * 0.125f);
    ownStep = smooth ? Clamp((b - ownValue) / static_cast<float>(ownTicks), -1.0f, 1.0f) : 0.0f;
}

void LFOSimp_c::SeekShapePhase(float x)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    x = ClampModulation(x, 0.0f, 1.0f);
    const int32_t waveform = CurrentWaveform(row);
    const int32_t count = entryCounts[waveform];
    double a = 0.0;
    double b = 0.0;
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
        // The last entry ends at exactly 1, so rounding in the summed shares cannot leave phase 1
        // outside the table. Entries of zero length fail a < b and are passed over.
        b = i == count - 1 ? 1.0 : a + static_cast<double>(EntryShare(row, waveform, i));
        if (a < b && x >= a && x <= b) {
            chosen = i;
            break;
        }
        a = b;
    }
    if (chosen < 0)
        return;
    // The part of the entry already played. On a symmetric triangle, phase 0.375 lies in entry 1
    // (0.25..0.5) at c = 0.5: the value is halfway from 1 to 0, and half of the ticks remain.
    const float c = static_cast<float>(Clamp(static_cast<float>(SafeDivideDouble(x - a, b - a)), 0.0f, 1.0f));
    stage = chosen;
    const int32_t length = EntryTicks(row, waveform, chosen, SegmentRate(row));
    const int32_t ticks = TruncateTicksAtLeastOne((1.0 - static_cast<double>(c)) * static_cast<double>(length));
    const float level = static_cast<float>(entries[waveform][chosen].level) * kLevelScale;
    // The level before may belong to a jump: the first flat part of the square starts at the 1
    // that entry 0 set, so it stays flat.
    const float previous = chosen == 0 ? 0.0f : static_cast<float>(entries[waveform][chosen - 1].level) * kLevelScale;
    target = level;
    ownValue = previous + (level - previous) * c;
    ownTicks = ticks;
    ownStep = Clamp(SafeDivide(level - ownValue, static_cast<float>(ticks)), -1.0f, 1.0f);
}
