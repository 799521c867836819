// Parameter_c: conversions between normalised, raw, display and DSP values of one parameter.
#include "framework/parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "framework/library_static.h"
#include "framework/safe_divide.h"

namespace {

constexpr const char* kErrorText = "Error!";
// Two entries of three characters each; the blank after "On" pads it to the width of 3 that
// DefineSwitch sets, without which the second entry would be cut short.
constexpr const char* kSwitchList = "OffOn ";
// Indexed by the semitone within the octave, the note number modulo 12, so the order must start at
// C.
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The lower bound is applied last and therefore wins: if lo is above hi, the result is lo.
int32_t ClampInto(int32_t v, int32_t lo, int32_t hi)
{
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return v;
}

// Stops at nine factors because 10^9 is the largest power of ten an int32_t can hold. A zero or
// negative n gives 1, so the result can be used as a divisor.
int32_t PowerOfTen(int32_t n)
{
    int32_t d = 1;
    for (int32_t i = 0; i < n && i < 9; ++i)
        d *= 10;
    return d;
}

// Texts are read and written by several threads off the audio thread (the host's, the editor's, a
// loader's): each copy in or out is made under a short lock, shared by the texts whose values hash
// alike, so no reader ever sees a text half replaced. The render never touches a text.
constexpr size_t kTextLockCount = 32;

// Never destroyed, and holding nothing of the system's: a host's thread may still read a text (the
// editor's idle) while exit() runs the library's static destructors.
StaticLock& TextLock(const Parameter_c* value)
{
    static StaticLock locks[kTextLockCount];
    // Two values can land on the same lock. Code that holds one text's lock must therefore not
    // take another's; CopyFrom reads one text completely before it writes the other.
    return locks[std::hash<const void*>{}(value) % kTextLockCount];
}

// Lists and switches show entries of their list text.
bool HasEntries(int32_t type) { return type == kParamList || type == kParamSwitch; }

// Single precision throughout; e^x and ln x are taken in double and rounded once, so every build
// (whatever its maths library) gets the same float.
float ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float LogF(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

// Maps a linear position to the normalised one as ln((e^curve - 1) * lin + 1) / curve, the inverse
// of the formula in SetNormalized. The ends stay put: 0 gives 0 and 1 gives 1. With curve 1, lin
// 0.5 becomes ln(1.859), about 0.62.
float ApplyCurve(float curve, float lin)
{
    // Near a curve of 0 both the logarithm and the divisor approach 0, so such curves count as
    // linear. SetNormalized uses the same limits; change them together or the two directions no
    // longer match.
    if (curve > 0.01f || curve < -0.01f) {
        const float e = ExpF(curve);
        const float arg = e * lin - lin + 1.0f;
        return LogF(arg) / curve;
    }
    return lin;
}

std::string Printf(const char* format, auto... args)
{
    char buffer[64];
    // snprintf returns the length the whole text would have had, which can exceed the buffer. The
    // next line limits it to the 63 characters really written and turns a negative error result
    // into an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n < 0 ? 0 : (n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

} // namespace

// The raw value is not clamped here, so one outside the range can give a result outside 0..1. With
// a range of -100..100 and no curve, raw 50 gives 150 / 200 = 0.75.
float ParameterNormalizedFor(const ParameterDescriptor_s& d, int32_t raw)
{
    // Taken in 64 bits because the distance between two int32_t limits may not fit in 32. An empty
    // or inverted range gives position 0 instead of a division by zero.
    const int64_t range = static_cast<int64_t>(d.maximum) - d.minimum;
    const float lin = range >= 1 ? static_cast<float>(static_cast<int64_t>(raw) - d.minimum) / static_cast<float>(range) : 0.0f;
    return ApplyCurve(d.curve, lin);
}

// Walks the bits of the magnitude, squaring the base for each one and multiplying it in where the
// bit is set. Raw 5 is binary 101, so the result is base times base^4, about 1.122 or 1 dB; raw -5
// gives the reciprocal.
float ParameterLevelGain(int32_t raw)
{
    float base = 1.0233738f;
    float result = 1.0f;
    // Negating in unsigned arithmetic gives the right magnitude even for INT32_MIN, whose positive
    // counterpart does not fit in int32_t.
    uint32_t n = raw < 0 ? 0u - static_cast<uint32_t>(raw) : static_cast<uint32_t>(raw);
    while (n != 0) {
        if (n & 1u)
            result *= base;
        n >>= 1;
        if (n != 0)
            base *= base;
    }
    return raw < 0 ? 1.0f / result : result;
}

Parameter_c::~Parameter_c() = default;

void Parameter_c::ReleaseData()
{
    // Declared outside the locked block so that the old text's memory is freed after the lock is
    // released; under the lock there is just the swap.
    std::string released;
    {
        std::lock_guard<StaticLock> hold(TextLock(this));
        released.swap(text_);
    }
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    std::vector<float>().swap(array_);
    if (ownDescriptor_) {
        // The parent has to be read before the reset on the next line, which destroys the copy
        // that holds it.
        descriptor_ = ownDescriptor_->parent;
        ownDescriptor_.reset();
    }
}

// Rebinds without recalculating: the display, normalised and gain values stay as they were until a
// definer or setter next calls SetRawValue.
void Parameter_c::SetDescriptor(ParameterDescriptor_s* descriptor)
{
    ownDescriptor_.reset();
    descriptor_ = descriptor;
}

// ---------------------------------------------------------------------------------------------
// Definers

void Parameter_c::DefineNumeric(const char* name, const char* unit, float curve, int32_t minimum, int32_t maximum,
                                int32_t decimals, int32_t defaultValue, int32_t displayCut)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamNumeric;
    d->name = name;
    d->unit = unit;
    d->curve = curve;
    d->minimum = minimum;
    d->maximum = maximum;
    d->width = static_cast<int16_t>(decimals);
    d->displayCut = static_cast<int16_t>(displayCut);
    // With 2 decimals the divisor is 100, so raw 150 has the display value 1.5. The minimum,
    // maximum and default are given in raw units too, not in display units.
    d->divisor = PowerOfTen(decimals);
    d->defaultValue = ClampInto(defaultValue, minimum, maximum);
    // Must come after the fields above, because SetRawValue derives the normalised value from the
    // range and curve and the display value from the divisor.
    SetRawValue(d->defaultValue);
}

// Raw value m shows the width characters that start at (m - minimum) * width in the list text. The
// list text and the alias tables are kept as pointers, so they must outlive the descriptor and its
// private copies.
void Parameter_c::DefineList(const char* name, const char* unit, int32_t minimum, int32_t maximum, int32_t width,
                             int32_t defaultValue, const char* listText, const char* const* aliasTables)
{
    ParameterDescriptor_s* d = descriptor_;
    // A width of 0 would divide by zero in every entry look-up.
    if (d == nullptr || listText == nullptr || width < 1 || width >= 32)
        return;
    d->type = kParamList;
    d->name = name;
    d->unit = unit;
    d->minimum = minimum;
    d->maximum = maximum;
    d->width = static_cast<int16_t>(width);
    d->divisor = 1;
    d->listText = listText;
    d->aliasTables = aliasTables;
    d->defaultValue = ClampInto(defaultValue, minimum, maximum);
    SetRawValue(d->defaultValue);
}

void Parameter_c::DefineSwitch(const char* name, int32_t defaultValue)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamSwitch;
    d->name = name;
    d->unit = "";
    d->minimum = 0;
    d->maximum = 1;
    // Has to equal the entry width of kSwitchList, since entries are found by multiplying with it.
    d->width = 3;
    d->divisor = 1;
    d->listText = kSwitchList;
    d->defaultValue = ClampInto(defaultValue, 0, 1);
    SetRawValue(d->defaultValue);
}

// Raw channels count from 0 while GetDisplayText shows them from 1; raw 16 stands for all
// channels.
void Parameter_c::DefineMidiChannel(const char* name, int32_t minimum, int32_t maximum, int32_t defaultValue)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamMidiChannel;
    d->name = name;
    d->unit = "";
    d->minimum = minimum;
    d->maximum = maximum;
    d->width = 0;
    d->divisor = 1;
    d->defaultValue = ClampInto(defaultValue, minimum, maximum);
    SetRawValue(d->defaultValue);
}

// The mode serves as both the width and the number of decimals. Mode 0 has divisor 1 and the raw
// value is the note; mode 2 has divisor 100, so raw 6050 is note 60 plus 50 cents.
void Parameter_c::DefineNote(const char* name, int32_t minimum, int32_t maximum, int32_t mode, int32_t defaultValue)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamNote;
    d->name = name;
    d->unit = "";
    d->minimum = minimum;
    d->maximum = maximum;
    d->width = static_cast<int16_t>(mode);
    d->divisor = PowerOfTen(mode);
    // Names are on after every definition, so a caller wanting plain numbers must call
    // SetShowNoteNames(false) afterwards.
    d->flags |= kFlagNoteNames;
    d->listText = nullptr;
    d->defaultValue = ClampInto(defaultValue, minimum, maximum);
    SetRawValue(d->defaultValue);
}

// The limits are given in whole dB but the default in steps of 0.2 dB: a default of -30 means -6
// dB.
void Parameter_c::DefineLevel(const char* name, int32_t minimumDb, int32_t maximumDb, int32_t defaultSteps, bool minimumIsOff)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamLevel;
    d->name = name;
    d->unit = "dB";
    // The extra step below the range is reserved for "off", so the stated minimum still sounds.
    // With -60 dB and minimumIsOff the raw minimum is -301, while -300 remains a real -60 dB.
    d->minimum = minimumDb * 5 - (minimumIsOff ? 1 : 0);
    d->maximum = maximumDb * 5;
    d->curve = 0.0f;
    d->width = 0;
    d->divisor = 1;
    d->listText = nullptr;
    // The flag is written both ways because a descriptor can be defined again, and a bit left from
    // before would change the gain at the minimum.
    if (minimumIsOff)
        d->flags |= kFlagMinIsOff;
    else
        d->flags &= ~static_cast<uint32_t>(kFlagMinIsOff);
    d->flags &= ~static_cast<uint32_t>(kFlagMaxIsInfinite);
    d->defaultValue = ClampInto(defaultSteps, d->minimum, d->maximum);
    SetRawValue(d->defaultValue);
}

void Parameter_c::DefinePan(const char* name)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamPan;
    d->name = name;
    d->unit = "";
    d->minimum = -100;
    d->maximum = 100;
    d->defaultValue = 0;
    d->width = 2;
    // Turns -100..100 into display values of -1..1.
    d->divisor = 100;
    d->curve = 0.0f;
    d->displayCut = 0;
    SetRawValue(0);
}

void Parameter_c::DefineText(const char* name, bool fileNameOnly, bool noExtension, const char* defaultText)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamText;
    d->name = name;
    d->unit = "";
    d->minimum = 0;
    d->maximum = 0;
    d->defaultValue = 0;
    d->width = 0;
    d->divisor = 1;
    // For this type the field holds the default text rather than list entries; ResetToDefault
    // writes it back from here.
    d->listText = defaultText;
    d->flags = fileNameOnly ? (d->flags | kFlagFileNameOnly) : (d->flags & ~static_cast<uint32_t>(kFlagFileNameOnly));
    d->flags = noExtension ? (d->flags | kFlagNoExtension) : (d->flags & ~static_cast<uint32_t>(kFlagNoExtension));
    // A null default leaves the current text alone, whereas an empty one clears it.
    if (defaultText != nullptr)
        WriteText(defaultText);
    SetRawValue(0);
}

void Parameter_c::DefineArray(const char* name, int32_t count)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    count = ClampInto(count, 0, INT16_MAX);  // the count lives in the 16-bit width field
    d->type = kParamArray;
    d->name = name;
    d->minimum = 0;
    d->maximum = 0;
    d->defaultValue = 0;
    d->width = static_cast<int16_t>(count);
    d->flags &= ~static_cast<uint32_t>(kFlagFileNameOnly);
    // One float more than the count is kept, so even an array defined with count 0 is not empty
    // and GetArrayCount works from size minus 1. Earlier contents are replaced by zeros.
    array_.assign(static_cast<size_t>(count) + 1, 0.0f);
    SetRawValue(0);
}

// Unlike DefineText, this takes no default and does not touch the stored text; ResetToDefault
// empties it.
void Parameter_c::DefineString(const char* name, bool fileNameOnly, bool noExtension)
{
    ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    d->type = kParamString;
    d->name = name;
    d->minimum = 0;
    d->maximum = 0;
    d->defaultValue = 0;
    d->flags = fileNameOnly ? (d->flags | kFlagFileNameOnly) : (d->flags & ~static_cast<uint32_t>(kFlagFileNameOnly));
    d->flags = noExtension ? (d->flags | kFlagNoExtension) : (d->flags & ~static_cast<uint32_t>(kFlagNoExtension));
    SetRawValue(0);
}

// ---------------------------------------------------------------------------------------------
// Values

void Parameter_c::SetRawValue(int32_t raw)
{
    // The raw value is stored even without a descriptor; the derived values then keep their old
    // contents. The four stores are separate relaxed ones, so a reader on another thread can
    // briefly see the new raw value beside an old gain.
    raw_.store(raw, std::memory_order_relaxed);
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    normalized_.store(ParameterNormalizedFor(*d, raw), std::memory_order_relaxed);
    display_.store(SafeDivide(static_cast<float>(raw), static_cast<float>(d->divisor)), std::memory_order_relaxed);
    float gain = 0.0f;
    // An "off" minimum must give exactly 0, as the power formula would still yield a small gain
    // there. Types other than levels store a gain of 0.
    if (d->type == kParamLevel)
        gain = ((d->flags & kFlagMinIsOff) && raw <= d->minimum) ? 0.0f : ParameterLevelGain(raw);
    gain_.store(gain, std::memory_order_relaxed);
}

// Without a descriptor there is no range to clamp to and the value is left alone, whereas
// SetRawValue would still store it.
void Parameter_c::SetValueClamped(int32_t raw)
{
    if (descriptor_ == nullptr)
        return;
    SetRawValue(ClampInto(raw, descriptor_->minimum, descriptor_->maximum));
}

// The way back from a normalised position to a raw value: limit to 0..1, undo the curve, scale to
// the range, then convert to an integer. The other values follow through SetRawValue.
void Parameter_c::SetNormalized(float x)
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    // Written as a negated comparison because every comparison with NaN is false, so NaN takes
    // this branch too.
    if (!(x >= 0.0f))
        x = 0.0f;  // NaN counts as 0
    else if (x > 1.0f)
        x = 1.0f;
    const float c = d->curve;
    // A NaN curve fails both comparisons, so it is tested for separately; it then makes x NaN,
    // which the check after the formula turns into 0.
    if (c > 0.01f || c < -0.01f || std::isnan(c)) {
        // Inverts ApplyCurve: with curve 1, x = 0.62 gives (1.859 - 1) / (2.718 - 1), or 0.5.
        x = static_cast<float>((std::exp(static_cast<double>(c) * static_cast<double>(x)) - 1.0) /
                               (std::exp(static_cast<double>(c)) - 1.0));
        if (!(x == x))
            x = 0.0f;  // a NaN curve must not reach the integer conversion
    }
    if (d->minimum < d->maximum) {
        float v = static_cast<float>(static_cast<int64_t>(d->maximum) - d->minimum) * x;
        // The conversion to integer cuts towards zero, so a tenth is added in case float error
        // left the value just under its whole number. For x = 0.75 in -100..100 this gives 150.1 -
        // 100 = 50.1, hence 50.
        v = v + 0.1f;
        v = v + static_cast<float>(d->minimum);
        // Below zero the cut goes the other way, so the added tenth becomes a subtracted one. For
        // x = 0.25 in -100..100, v is -49.9 and then -50.1, which gives -50; without this step it
        // would give -49.
        if (v < 0.0f)
            v -= 0.2f;
        SetRawValue(static_cast<int32_t>(v));
    } else {
        // With an empty range no position means anything, so the minimum is taken.
        SetRawValue(d->minimum);
    }
}

void Parameter_c::SetOn(bool on)
{
    if (descriptor_ == nullptr)
        return;
    SetRawValue(on ? 1 : 0);
}

float Parameter_c::GetNormalizedStep(int32_t direction) const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return 0.0f;
    // Worked out on the side: the value itself never moves, so the audio thread never sees the step.
    const int32_t raw = GetValue();
    // Measures downwards except at the minimum, where it goes up, so the neighbour stays inside a
    // range of more than one value. On a curved parameter the step depends on where the value
    // stands.
    const int32_t moved = raw <= d->minimum ? raw + 1 : raw - 1;
    // Slightly more than one step, so that adding it does not fall short through float rounding.
    // In a linear 0..100 range the result is about 0.01001.
    const float step = std::fabs(ParameterNormalizedFor(*d, moved) - ParameterNormalizedFor(*d, raw)) * 1.001f;
    // A direction of 0 counts as downwards.
    return direction > 0 ? step : -step;
}

float Parameter_c::GetDefaultNormalized() const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return 0.0f;
    // Used when the range is empty and the default has no position in it; ParameterNormalizedFor
    // gives 0 in that case.
    float lin = 0.5f;
    if (d->minimum < d->maximum)
        lin = static_cast<float>(static_cast<int64_t>(d->defaultValue) - d->minimum) /
              static_cast<float>(static_cast<int64_t>(d->maximum) - d->minimum);
    return ApplyCurve(d->curve, lin);
}

// Gives this value its own descriptor, so that a range change does not reach the other values
// bound to the shared one. The copy is made once, which keeps parent pointing at the shared
// descriptor and not at another copy. The caller must have checked that descriptor_ is not null.
void Parameter_c::MakePrivateDescriptor()
{
    if (ownDescriptor_)
        return;
    ownDescriptor_ = std::make_unique<ParameterDescriptor_s>(*descriptor_);
    ownDescriptor_->parent = descriptor_;
    descriptor_ = ownDescriptor_.get();
}

void Parameter_c::SetMaximum(int32_t maximum)
{
    // Checked before the copy is made, so a request that changes nothing or would put the maximum
    // below the minimum costs no private descriptor.
    if (descriptor_ == nullptr || maximum == descriptor_->maximum || maximum < descriptor_->minimum)
        return;
    MakePrivateDescriptor();
    ParameterDescriptor_s* d = descriptor_;
    d->maximum = maximum;
    if (d->defaultValue > maximum)
        d->defaultValue = maximum;
    const int32_t raw = GetValue();
    // Called even when the value already fits, because the normalised value depends on the range:
    // raw 8 of 0..10 is 0.8, but 0.5 once the maximum is 16.
    SetRawValue(raw < maximum ? raw : maximum);
}

void Parameter_c::SetMinimum(int32_t minimum)
{
    if (descriptor_ == nullptr || minimum == descriptor_->minimum || minimum > descriptor_->maximum)
        return;
    const bool entries = HasEntries(descriptor_->type);
    if (entries && minimum < descriptor_->minimum)
        return;  // a list can only drop entries at its start
    MakePrivateDescriptor();
    ParameterDescriptor_s* d = descriptor_;
    if (entries && d->listText != nullptr) {
        // Entry m keeps the text the old list had at m.
        const size_t length = std::strlen(d->listText);
        // Uses the old minimum, so this must run before the new one is stored. Raising the minimum
        // from 0 to 1 at width 3 skips three characters, and raw 1 then reads offset 0, its former
        // text.
        size_t advance = static_cast<size_t>(static_cast<int64_t>(minimum - d->minimum) * d->width);
        // Stops at the terminating zero when the list text is shorter than the range; the
        // remaining entries then read as empty.
        if (advance > length)
            advance = length;
        // Moves the pointer along the same constant text; nothing is copied or freed.
        d->listText += advance;
    }
    d->minimum = minimum;
    if (d->defaultValue < minimum)
        d->defaultValue = minimum;
    const int32_t raw = GetValue();
    SetRawValue(raw > minimum ? raw : minimum);
}

// Answers for either end: a maximum marked infinite, or a level's minimum marked as off, which is
// minus infinity in dB.
bool Parameter_c::IsAtInfinity() const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return false;
    const int32_t raw = GetValue();
    return ((d->flags & kFlagMaxIsInfinite) && raw == d->maximum) || ((d->flags & kFlagMinIsOff) && raw == d->minimum);
}

// The getters from here on return 0 or an empty text without a descriptor, so callers need no
// check of their own; type 0 is kParamUndefined.
int32_t Parameter_c::GetMinimum() const { return descriptor_ ? descriptor_->minimum : 0; }
int32_t Parameter_c::GetMaximum() const { return descriptor_ ? descriptor_->maximum : 0; }
int32_t Parameter_c::GetDefault() const { return descriptor_ ? descriptor_->defaultValue : 0; }
int32_t Parameter_c::GetWidth() const { return descriptor_ ? descriptor_->width : 0; }
int32_t Parameter_c::GetType() const { return descriptor_ ? descriptor_->type : 0; }
const char* Parameter_c::GetListText() const { return descriptor_ && descriptor_->listText ? descriptor_->listText : ""; }
uint32_t Parameter_c::GetFlags() const { return descriptor_ ? descriptor_->flags : 0u; }

// Writes to the bound descriptor directly. Unless this value has a private copy, the change shows
// in all values that share the descriptor, unlike SetMaximum and SetMinimum.
void Parameter_c::SetInfiniteAtMaximum(bool on)
{
    if (descriptor_ == nullptr)
        return;
    descriptor_->flags = on ? (descriptor_->flags | kFlagMaxIsInfinite) : (descriptor_->flags & ~static_cast<uint32_t>(kFlagMaxIsInfinite));
}

// Also acts on the shared descriptor when there is no private copy. FormatNote consults the flag
// for whole notes; the cents form shows names regardless.
void Parameter_c::SetShowNoteNames(bool on)
{
    if (descriptor_ == nullptr)
        return;
    descriptor_->flags = on ? (descriptor_->flags | kFlagNoteNames) : (descriptor_->flags & ~static_cast<uint32_t>(kFlagNoteNames));
}

namespace {
// The capacity counts a terminating zero, as for a C buffer: 8 keeps at most 7 characters. A null
// text or a capacity of 1 or less gives an empty string.
std::string CutText(const char* text, int32_t capacity)
{
    if (text == nullptr || capacity <= 1)
        return std::string();
    std::string s(text);
    if (s.size() > static_cast<size_t>(capacity - 1))
        s.resize(static_cast<size_t>(capacity - 1));
    return s;
}
} // namespace

std::string Parameter_c::GetName(int32_t capacity) const { return descriptor_ ? CutText(descriptor_->name, capacity) : std::string(); }
std::string Parameter_c::GetUnit(int32_t capacity) const { return descriptor_ ? CutText(descriptor_->unit, capacity) : std::string(); }

// ---------------------------------------------------------------------------------------------
// Texts and lists

std::string Parameter_c::GetText() const
{
    // String parameters also hold text but get an empty result here; GetString serves both types.
    if (descriptor_ == nullptr || descriptor_->type != kParamText)
        return std::string();
    return ReadText();
}

std::string Parameter_c::EntryText(int32_t raw) const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr || d->listText == nullptr || d->width < 1)
        return std::string();
    const size_t length = std::strlen(d->listText);
    // Computed in 64 bits so that a raw value far outside the range cannot overflow; the check
    // below then returns an empty text. For a switch, raw 1 gives offset 3 and "On ".
    const int64_t offset = static_cast<int64_t>(d->width) * (static_cast<int64_t>(raw) - d->minimum);
    if (offset < 0 || static_cast<size_t>(offset) >= length)
        return std::string();
    // The last entry may be shorter than the width if the list text ends early.
    const size_t count = std::min(static_cast<size_t>(d->width), length - static_cast<size_t>(offset));
    return std::string(d->listText + offset, count);
}

std::string Parameter_c::GetListEntryText() const
{
    if (descriptor_ == nullptr)
        return std::string();
    // Clamps just for the look-up and leaves the stored value as it is, whereas GetDisplayText
    // writes the clamped value back.
    return EntryText(ClampInto(GetValue(), descriptor_->minimum, descriptor_->maximum));
}

// Index of the first entry (from the list's start) whose text begins with `text`. Only entry
// boundaries are compared: a text that first turns up across two neighbouring entries still finds
// its own entry further on.
int32_t Parameter_c::FindEntryIndex(const char* list, std::string_view text) const
{
    const int32_t width = descriptor_ ? descriptor_->width : 0;
    if (list == nullptr || width < 1)
        return -1;
    const size_t length = std::strlen(list);
    for (size_t offset = 0; offset < length; offset += static_cast<size_t>(width)) {
        // The length test comes first so that memcmp stays inside the list. Matching is by prefix:
        // "On" finds entry 1 of the switch list, while "O" or an empty text finds entry 0.
        if (length - offset >= text.size() && std::memcmp(list + offset, text.data(), text.size()) == 0)
            return static_cast<int32_t>(offset / static_cast<size_t>(width));
    }
    return -1;
}

// Does not look into the alias tables. A result of 0 can mean either no match or an entry whose
// raw value is 0.
int32_t Parameter_c::FindListEntry(std::string_view text) const
{
    if (descriptor_ == nullptr)
        return 0;
    const int32_t index = FindEntryIndex(descriptor_->listText, text);
    return index < 0 ? 0 : index + descriptor_->minimum;
}

// Tries the current list first, then the alias tables in order. A text found nowhere selects the
// default if there are no alias tables; if there are some, the value stays unchanged.
void Parameter_c::SelectListEntry(std::string_view text)
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr || d->listText == nullptr || d->width < 1)
        return;
    const int32_t index = FindEntryIndex(d->listText, text);
    if (index >= 0) {
        SetValueClamped(index + d->minimum);
        return;
    }
    if (d->aliasTables == nullptr || d->aliasTables[0] == nullptr) {
        SetValueClamped(d->defaultValue);
        return;
    }
    // Alias tables keep the layout of the full list, so they count from the shared minimum even
    // after this value dropped entries at its start.
    const int32_t base = d->parent ? d->parent->minimum : d->minimum;
    for (const char* const* table = d->aliasTables; *table != nullptr; ++table) {
        const int32_t alias = FindEntryIndex(*table, text);
        if (alias >= 0) {
            // Clamped because an alias can name an entry this value has dropped. With a shared
            // minimum of 0 and a private one of 2, alias 3 selects raw 3 and alias 1 ends at raw
            // 2.
            SetValueClamped(alias + base);
            return;
        }
    }
}

// Types other than lists and texts ignore the call; strings are set through SetStringValue or
// SetFromString.
void Parameter_c::SetText(std::string_view text)
{
    const int32_t type = GetType();
    if (type == kParamList)
        SelectListEntry(text);
    else if (type == kParamText)
        WriteText(text);  // an empty text leaves no text
}

void Parameter_c::SetStringValue(std::string_view text)
{
    if (GetType() == kParamString)
        WriteText(text);
}

void Parameter_c::SetFromString(std::string_view text)
{
    if (GetType() == kParamString)
        SetStringValue(text);
    else
        SetText(text);
}

void Parameter_c::SetFromPath(const FilePath_c& path) { SetFromString(path.Text()); }

// The counterpart of SetFromString, covering the same three types: text, string and list. A list
// gives its entry with the padding blanks, and other types give an empty string.
std::string Parameter_c::GetString() const
{
    switch (GetType()) {
    case kParamText:
    case kParamString:
        return ReadText();
    case kParamList:
        return GetListEntryText();
    default:
        return std::string();
    }
}

FilePath_c Parameter_c::GetPath() const { return FilePath_c(GetString()); }

// ---------------------------------------------------------------------------------------------
// Arrays

int32_t Parameter_c::GetArrayCount() const { return array_.empty() ? 0 : static_cast<int32_t>(array_.size() - 1); }

float Parameter_c::GetArrayValue(int32_t i) const
{
    if (array_.empty())
        return 0.0f;
    // Leaves the extra float at the end out of reach: with count 4 there are five floats, and
    // index 9 reads element 3. With count 0 the index becomes 0 and the extra float itself is
    // read.
    const int32_t last = GetArrayCount() > 0 ? GetArrayCount() - 1 : 0;
    return array_[static_cast<size_t>(ClampInto(i, 0, last))];
}

void Parameter_c::SetArrayValue(int32_t i, float x)
{
    if (array_.empty())
        return;
    const int32_t last = GetArrayCount() > 0 ? GetArrayCount() - 1 : 0;
    array_[static_cast<size_t>(ClampInto(i, 0, last))] = x;
}

// ---------------------------------------------------------------------------------------------
// Display

std::string Parameter_c::FormatNote() const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return kErrorText;
    const int32_t raw = GetValue();
    const int32_t mode = d->width;
    // In cents mode 128 is an ordinary value (note 1 and 28 cents); "all" belongs to whole notes.
    if (mode == 0 && raw == 128)
        return "all";
    const int32_t divisor = d->divisor > 0 ? d->divisor : 1;
    // Raw 60 in mode 0 gives remainder 0 and octave 60 / 12 - 2 = 3, shown as "C3". In mode 2, raw
    // 6050 gives the same note and "C3 50c".
    const int32_t n = raw / divisor;
    const int32_t rem = n % 12;
    // C++ remainders of negative numbers are zero or negative and a negative one cannot index the
    // table, so those notes are shown as C.
    const char* name = rem < 0 ? kNoteNames[0] : kNoteNames[rem];
    const int32_t octave = n / 12 - 2;
    if (mode == 0)
        return (d->flags & kFlagNoteNames) ? Printf("%s%d", name, octave) : Printf("%d", raw);
    if (mode == 2)
        return Printf("%s%d %02dc", name, octave, raw % divisor);
    return kErrorText;
}

std::string Parameter_c::FormatLevel() const
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return kErrorText;
    // Widened so that -r below cannot overflow, even for INT32_MIN.
    const int64_t r = GetValue();
    if ((d->flags & kFlagMinIsOff) && r <= d->minimum)
        return "-oo";
    // From -10 dB down the tenths are dropped: raw -52 is -10.4 dB and reads "-10".
    if (r <= -50)
        return Printf("-%d", static_cast<int>(-r / 5));
    // The sign is printed separately because the whole part can be 0: raw -3 gives "-0.6", where
    // -3 / 5 alone would lose the minus. Each remaining step is worth two tenths.
    if (r < 0)
        return Printf("-%d.%d", static_cast<int>(-r / 5), static_cast<int>((-r % 5) * 2));
    return Printf("%d.%d", static_cast<int>(r / 5), static_cast<int>((r % 5) * 2));
}

std::string Parameter_c::GetTextDisplay() const
{
    std::string text = ReadText();
    if (text.empty())
        return text;
    const uint32_t flags = GetFlags();
    // Without either flag the text is returned exactly as stored, without passing through
    // FilePath_c.
    if (!(flags & (kFlagFileNameOnly | kFlagNoExtension)))
        return text;
    FilePath_c path(text);
    if (flags & kFlagFileNameOnly)
        path = path.GetFileName();
    if (flags & kFlagNoExtension)
        path = path.WithoutExtension();
    return path.Text();
}

// Not const, because a list or switch value outside its range is corrected here through
// SetRawValue, which also renews the derived values.
std::string Parameter_c::GetDisplayText()
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr || d->width < 0)
        return kErrorText;
    switch (d->type) {
    case kParamList:
    case kParamSwitch: {
        if (d->listText == nullptr)
            return kErrorText;
        const int32_t raw = ClampInto(GetValue(), d->minimum, d->maximum);
        if (raw != GetValue())
            SetRawValue(raw);
        // Checked before the entry look-up, so an infinite maximum shows "oo" even if the list has
        // text for it.
        if (raw == d->maximum && (d->flags & kFlagMaxIsInfinite))
            return "oo";
        return EntryText(raw);
    }
    case kParamMidiChannel: {
        const int32_t raw = GetValue();
        // Raw 0 shows as "01" and raw 15 as "16".
        return raw == 16 ? std::string("all") : Printf("%02d", raw + 1);
    }
    case kParamNote:
        return FormatNote();
    case kParamLevel:
        return FormatLevel();
    case kParamText:
        return GetTextDisplay();
    case kParamPan: {
        const int32_t raw = GetValue();
        if (raw < 0)
            return Printf("L %0.2f", -raw * 0.01);
        if (raw == 0)
            return "  < C >  ";
        return Printf("  %0.2f R", raw * 0.01);
    }
    case kParamString:
        return ReadText();
    case kParamNumeric:
    case kParamArray:
    case kParamReserved: {
        const int32_t raw = GetValue();
        if (raw == d->maximum && (d->flags & kFlagMaxIsInfinite))
            return "oo";
        const int32_t decimals = d->width;
        // Above 1000 a point separates the thousands, so 12345 reads "12.345"; it is not a decimal
        // point. Exactly 1000 is still shown plainly.
        if (decimals == 0)
            return raw > 1000 ? Printf("%d.%03d", raw / 1000, raw % 1000) : Printf("%d", raw);
        // With two decimals the raw value of a percentage is already the whole percent: 0.75 is
        // stored as 75 and shown as "75".
        if (decimals == 2 && d->unit != nullptr && d->unit[0] == '%')
            return Printf("%d", raw);
        const int32_t divisor = d->divisor > 0 ? d->divisor : 1;
        const int32_t q = raw / divisor;
        const int32_t r = raw % divisor;
        // The sign is taken from the remainder because the quotient may be 0: raw -5 with divisor
        // 100 gives 0 and -5, shown as "-0.05". When the remainder is 0, the quotient prints its
        // own sign, as in "-2.00".
        const bool minus = r < 0;
        std::string text = minus ? Printf("-%d.%0*d", -q, static_cast<int>(decimals), -r)
                                 : Printf("%d.%0*d", q, static_cast<int>(decimals), r);
        if (d->displayCut > 0) {
            // The minus sign gets a character of its own, so both signs keep the same digits: a
            // cut of 4 turns "12.34" into "12.3" and "-12.34" into "-12.3".
            const size_t cut = static_cast<size_t>(d->displayCut) + (minus ? 1u : 0u);
            if (text.size() > cut)
                text.resize(cut);
        }
        return text;
    }
    default:
        return kErrorText;
    }
}

// ---------------------------------------------------------------------------------------------
// Reset and copies

void Parameter_c::ResetToDefault()
{
    const ParameterDescriptor_s* d = descriptor_;
    if (d == nullptr)
        return;
    // The default comes from the descriptor in use, so a value with a narrowed private range
    // resets to its own adjusted default. The private copy itself stays.
    SetRawValue(d->defaultValue);
    switch (d->type) {
    case kParamText:
        WriteText(d->listText ? d->listText : "");
        break;
    case kParamArray:
        // Clears the elements but keeps the size, so the element count survives a reset.
        std::fill(array_.begin(), array_.end(), 0.0f);
        break;
    case kParamString:
        WriteText({});
        break;
    default:
        break;
    }
}

void Parameter_c::DuplicateText() {}

std::string Parameter_c::ReadText() const
{
    std::lock_guard<StaticLock> hold(TextLock(this));
    // The returned copy is complete before the guard is destroyed, so the caller's string no
    // longer depends on the lock.
    return text_;
}

void Parameter_c::WriteText(std::string_view text)
{
    std::lock_guard<StaticLock> hold(TextLock(this));
    text_.assign(text);
}

void Parameter_c::CopyFrom(const Parameter_c& other)
{
    if (this == &other)
        return;
    if (other.ownDescriptor_) {
        // The duplicate keeps the parent pointer of the original, so ReleaseData on this value
        // falls back to the same shared descriptor.
        ownDescriptor_ = std::make_unique<ParameterDescriptor_s>(*other.ownDescriptor_);
        descriptor_ = ownDescriptor_.get();
    } else {
        ownDescriptor_.reset();
        descriptor_ = other.descriptor_;
    }
    // The derived values are copied rather than recalculated, which fits because the descriptor
    // they came from has been taken over as well.
    raw_.store(other.GetValue(), std::memory_order_relaxed);
    display_.store(other.GetDisplayValue(), std::memory_order_relaxed);
    normalized_.store(other.GetNormalized(), std::memory_order_relaxed);
    gain_.store(other.GetGain(), std::memory_order_relaxed);
    // ReadText has released its lock before WriteText takes one. This matters because both values
    // may hash to the same lock.
    WriteText(other.ReadText());
    array_ = other.array_;
}
