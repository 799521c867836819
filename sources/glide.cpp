// RampGlide_c: the glide segment at note start and the previous note remembered per parameter set.
#include "sources/glide.h"

#include <cmath>
#include <new>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/safe_divide.h"
#include "sources/control_ticks.h"

int32_t RampGlide_c::GetModuleCode() const
{
    return MakeFourCharCode("MRG0");
}

void RampGlide_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // The list texts are packed at four characters an entry, so "On" carries a space on both
    // sides; the entries stand in the order of Mode_e.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kMode, .name = "Glide Mode", .type = kParamList,
         .maximum = 3, .width = 4, .list = "Off Held On Bend"},
        {.index = kBend, .name = "Bend", .type = kParamNumeric, .unit = "semi", .minimum = -48, .maximum = 48},
        {.index = kTime, .name = "Time", .type = kParamNumeric,
         .unit = "sec", .minimum = 1, .maximum = 1200, .value = 30, .decimals = 3, .curve = 4.0f},
        {.index = kConstant, .name = "Const", .type = kParamList, .maximum = 1, .width = 4, .list = "TimeRate"},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
    if (sets < 1)
        return;
    // Declared again (the plug-in opened once more): the old memory goes first.
    lastNotes.reset(new (std::nothrow) int32_t[static_cast<size_t>(sets)]);
    heldFlags.reset(new (std::nothrow) uint8_t[static_cast<size_t>(sets)]);
    // Both arrays or neither: with setCount at 0 the accessors stop before they index, so a failed
    // allocation means no remembered note rather than a null access.
    if (!lastNotes || !heldFlags) {
        lastNotes.reset();
        heldFlags.reset();
        setCount = 0;
        return;
    }
    setCount = sets;
    for (int32_t s = 0; s < sets; ++s) {
        lastNotes[s] = -1;
        heldFlags[s] = 0;
    }
}

void RampGlide_c::SetLastNote(int32_t set, int32_t noteNumber, bool held)
{
    if (setCount <= 0)
        return;
    // ClampSet needs at least one set; with setCount 0 it would answer -1, hence the test above.
    set = ClampSet(set);
    lastNotes[set] = noteNumber;
    heldFlags[set] = held ? 1 : 0;
}

int32_t RampGlide_c::GetLastNote(int32_t set) const
{
    return setCount > 0 ? lastNotes[ClampSet(set)] : -1;
}

bool RampGlide_c::IsHeld(int32_t set) const
{
    return setCount > 0 && heldFlags[ClampSet(set)] != 0;
}

void RampGlide_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    if (!row || !segmentBound)
        return;
    keyFactor = 1.0f;
    velocityScale = 1.0f;
    ended = false;
    const int32_t boundSet = GetCurrentSetIndex();
    const int32_t last = GetLastNote(boundSet);
    // 0.020833334 is 1/48. From key 60 to key 72, d is -12/48 = -0.25, so the pitch starts an
    // octave below the new key. Without a last note there is no distance to glide.
    const float d = last < 0 ? 0.0f : static_cast<float>(last - GetNote().key) * 0.020833334f;
    const int32_t mode = row[kMode].GetValue();
    // For a stolen voice this is what is left of the running glide; added to d, it lets the new
    // ramp start at the pitch sounding now.
    const float current = FiniteOrZero(*segmentValue);
    float value = 0.0f;
    switch (mode) {
    case kHeld: value = IsHeld(boundSet) ? (stolen ? d + current : d) : 0.0f; break;
    case kOn: value = stolen ? d + current : d; break;
    case kBendIn: value = row[kBend].GetDisplayValue() / 48.0f; break;
    default: value = 0.0f; break;
    }
    // Keys more than 48 semitones apart would leave the range -1..1.
    value = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    float time = row[kTime].GetDisplayValue();
    // With "Rate" chosen the time stands for 48 semitones: at 0.4 s an octave (d = 0.25) takes 0.1
    // s.
    if ((mode == kHeld || mode == kOn) && row[kConstant].GetValue() == 1)
        time *= std::fabs(d);
    // Adding 0.5 before truncating rounds to the nearest tick, and the minimum of one keeps the
    // division defined. A value of 0.25 over 50 ticks gives a step of -0.005.
    const int32_t ticks = TruncateTicksAtLeastOne(static_cast<double>(time * sampleRate + 0.5f));
    *segmentValue = value;
    *segmentStep = -SafeDivide(value, static_cast<float>(ticks));
    *segmentTicks = ticks;
}

// Writes an exact 0, which drops the rounding error that the repeated steps have gathered.
void RampGlide_c::NextSegment()
{
    if (!segmentBound)
        return;
    *segmentValue = 0.0f;
    *segmentStep = 0.0f;
    *segmentTicks = kSegmentHold;
}
