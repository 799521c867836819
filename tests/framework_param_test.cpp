// Parameters: raw / normalised / display / gain conversions, display texts, ranges and lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "framework/parameter.h"

namespace {

// One value bound to a descriptor of its own, as set 0 of a parameter set has it.
struct Bound {
    // Declared before the value, which keeps a pointer to it: members are destroyed in reverse
    // order, so the descriptor outlives its user.
    ParameterDescriptor_s descriptor;
    Parameter_c value;
    Bound() { value.SetDescriptor(&descriptor); }
};

// ---------------------------------------------------------------------------------------------
// Normalised value -> raw value, with the +0.1 / -0.2 bias and the curve

struct NormalizedCase {
    int32_t minimum, maximum;
    float curve;
    float x;
    int32_t raw;
};

class ParamSetNormalized : public ::testing::TestWithParam<NormalizedCase> {};

// The raw value is minimum + x times the range, plus 0.1, less 0.2 if that is negative, then
// truncated towards zero. The bias keeps a result such as 6.99999 from dropping to 6 without
// rounding up a true half.
TEST_P(ParamSetNormalized, GivesTheTruncatedBiasedRawValue)
{
    const NormalizedCase c = GetParam();
    Bound p;
    p.value.DefineNumeric("N", "", c.curve, c.minimum, c.maximum, 0, c.minimum, 0);
    p.value.SetNormalized(c.x);
    EXPECT_EQ(p.value.GetValue(), c.raw) << "x=" << c.x;
}

// With curve c the share of the range is (e^(c*x) - 1) / (e^c - 1). For c = 4 and x = 0.5 that is
// 6.389 / 53.598 = 0.1192; times 19960 plus 40 gives 2419.3, so 2419. At x = 0.25 the result is
// 679.89, and the bias lifts it to 679.99, still 679.
INSTANTIATE_TEST_SUITE_P(Param, ParamSetNormalized, ::testing::Values(
    NormalizedCase{0, 10000, 0.0f, 0.5f, 5000},
    NormalizedCase{0, 10000, 0.0f, 0.99995f, 9999},  // 9999.6 truncated
    NormalizedCase{0, 10000, 0.0f, 1.0f, 10000},
    NormalizedCase{0, 10000, 0.0f, 0.0f, 0},
    NormalizedCase{0, 10000, 0.0f, 1.5f, 10000},     // clamped into 0..1
    NormalizedCase{0, 10000, 0.0f, -0.5f, 0},
    NormalizedCase{0, 10000, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0},
    NormalizedCase{-100, 100, 0.0f, 0.245f, -51},    // -50.9 - 0.2 = -51.1
    NormalizedCase{-100, 100, 0.0f, 0.5f, 0},
    NormalizedCase{-100, 100, 0.0f, 0.0f, -100},
    NormalizedCase{40, 20000, 4.0f, 0.5f, 2419},      // curve 4
    NormalizedCase{40, 20000, 4.0f, 0.25f, 679},
    NormalizedCase{40, 20000, 4.0f, 0.75f, 7147},
    NormalizedCase{40, 20000, 4.0f, 1.0f, 20000},
    NormalizedCase{40, 20000, 0.005f, 0.5f, 10020},   // a curve within +-0.01 is linear
    NormalizedCase{7, 7, 0.0f, 0.8f, 7}));            // no range: the minimum

TEST(ParamSetNormalized, LevelRangeWithOffStep)
{
    Bound p;
    // A level has five raw steps per dB: -60 dB is -300, and the off step adds one below it, -301.
    // The maximum is 30.
    p.value.DefineLevel("Level", -60, 6, 0, true);
    EXPECT_EQ(p.value.GetMinimum(), -301);
    p.value.SetNormalized(0.5f);
    // Half of the 331 steps above -301 is -135.5; the bias makes it -135.6, which truncates to
    // -135, or -27 dB.
    EXPECT_EQ(p.value.GetValue(), -135);
    EXPECT_EQ(p.value.GetDisplayText(), "-27");
    p.value.SetNormalized(0.0f);
    EXPECT_EQ(p.value.GetDisplayText(), "-oo");
    p.value.SetNormalized(1.0f);
    EXPECT_EQ(p.value.GetDisplayText(), "6.0");
}

// A host may store only the normalised float, so reading it back must not shift a value by one.
// The whole of each range is walked, because single-precision errors differ from step to step,
// above all on curves.
TEST(ParamSetNormalized, RoundTripsEveryRawValue)
{
    struct Range { int32_t minimum, maximum; float curve; };
    for (const Range r : {Range{-100, 100, 0.0f}, Range{0, 127, 0.0f}, Range{-301, 30, 0.0f}, Range{40, 20000, 4.0f},
                          Range{1, 10001, 4.0f}, Range{0, 1000, -3.0f}}) {
        Bound p;
        p.value.DefineNumeric("N", "", r.curve, r.minimum, r.maximum, 0, r.minimum, 0);
        for (int32_t raw = r.minimum; raw <= r.maximum; ++raw) {
            // The value is set raw, so that the first conversion under test is raw to normalised
            // and not the reverse.
            p.value.SetRawValue(raw);
            const float n = p.value.GetNormalized();
            p.value.SetNormalized(n);
            ASSERT_EQ(p.value.GetValue(), raw) << r.minimum << ".." << r.maximum << " curve " << r.curve;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Raw value -> normalised, display value and gain

TEST(ParamRawValue, DerivesNormalizedDisplayAndGain)
{
    Bound p;
    p.value.DefineNumeric("Cutoff", "Hz", 4.0f, 40, 20000, 0, 20000, 0);
    p.value.SetRawValue(2419);
    // Slightly below 0.5, because 0.5 maps to 2419.3 and the fraction was lost in truncation.
    EXPECT_NEAR(p.value.GetNormalized(), 0.499974f, 2e-5f);
    EXPECT_FLOAT_EQ(p.value.GetDisplayValue(), 2419.0f);
    EXPECT_EQ(p.value.GetGain(), 0.0f);  // only levels have a gain
    p.value.SetRawValue(20000);
    EXPECT_NEAR(p.value.GetNormalized(), 1.0f, 1e-6f);
    p.value.SetRawValue(40);
    EXPECT_NEAR(p.value.GetNormalized(), 0.0f, 1e-6f);

    Bound v;
    // Two decimals divide the raw value by 100, so 300 shows as 3.0; the normalised value is still
    // taken from the raw range, (300 - 200) / 9700.
    v.value.DefineNumeric("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    v.value.SetRawValue(300);
    EXPECT_FLOAT_EQ(v.value.GetDisplayValue(), 3.0f);
    EXPECT_FLOAT_EQ(v.value.GetNormalized(), 100.0f / 9700.0f);

    Bound empty;  // no range: normalised 0
    empty.value.DefineNumeric("E", "", 0.0f, 5, 5, 0, 5, 0);
    EXPECT_EQ(empty.value.GetNormalized(), 0.0f);
}

// Here lin is the linear share of the range. For raw 41 in 40..20000 it is 1 / 19960 = 0.0000501;
// with c = 4 the logarithm is about 0.0026817, and a quarter of it is 0.00067042.
TEST(ParamRawValue, CurveGivesTheSameFloatOnEveryBuild)
{
    // ln(e^c × lin − lin + 1) / c in single precision. The floats are pinned so that the 32-bit
    // Windows build (another maths library) stays bit-identical; `exact` is the formula in double.
    struct { float curve; int32_t minimum, maximum, raw; float normalized; double exact; } cases[] = {
        {4.0f, 40, 20000, 41, 0.00067042734f, 0.00067041978},
        {4.0f, 40, 20000, 679, 0.249780163f, 0.24978017363},
        {4.0f, 40, 20000, 2419, 0.499973595f, 0.49997362178},
        {4.0f, 40, 20000, 7147, 0.749984264f, 0.74998424480},
        {-3.0f, 0, 1000, 1, 0.000316889666f, 0.00031688822},
        {-3.0f, 0, 1000, 250, 0.090407528f, 0.09040752886},
        {-3.0f, 0, 1000, 500, 0.214853287f, 0.21485327633},
        {-3.0f, 0, 1000, 999, 0.99369818f, 0.99369810242}};
    for (const auto& c : cases) {
        Bound p;
        p.value.DefineNumeric("N", "", c.curve, c.minimum, c.maximum, 0, c.minimum, 0);
        p.value.SetRawValue(c.raw);
        // Compared exactly, not within a few units in the last place: a different order of
        // operations or a double intermediate may already fail here.
        EXPECT_EQ(p.value.GetNormalized(), c.normalized) << c.raw;
        // Ties the pinned float to the formula, so a new pin cannot be accepted merely because the
        // code produces it. The relative part allows for rounding at the larger results.
        EXPECT_NEAR(p.value.GetNormalized(), c.exact, 2e-7 + c.exact * 2e-6) << c.raw;
    }
}

struct LevelCase {
    int32_t raw;
    const char* text;
    bool off;
};

class ParamLevel : public ::testing::TestWithParam<LevelCase> {};

// SetValueClamped must leave these raw values as they are, since all lie in -151..30. The
// tolerance is scaled by the expected gain, so for the off step it is zero and the gain must be
// exactly 0.
TEST_P(ParamLevel, ShowsTwoTenthDbStepsAndGain)
{
    const LevelCase c = GetParam();
    Bound p;
    p.value.DefineLevel("Volume", -30, 6, 0, true);
    p.value.SetValueClamped(c.raw);
    EXPECT_EQ(p.value.GetValue(), c.raw);
    EXPECT_EQ(p.value.GetDisplayText(), c.text);
    // 30 steps of 0.2 dB double the gain; single precision keeps it within a few parts per million.
    const float expected = c.off ? 0.0f : static_cast<float>(std::pow(2.0, c.raw / 30.0));
    EXPECT_NEAR(p.value.GetGain(), expected, expected * 1e-5f);
}

// From -10 dB down the decimal is dropped: raw -51 is -10.2 dB but shows "-10", while raw -49
// keeps its "-9.8".
INSTANTIATE_TEST_SUITE_P(Param, ParamLevel, ::testing::Values(
    LevelCase{-151, "-oo", true},
    LevelCase{-150, "-30", false},  // about 1/32
    LevelCase{-51, "-10", false},
    LevelCase{-50, "-10", false},
    LevelCase{-49, "-9.8", false},
    LevelCase{-3, "-0.6", false},
    LevelCase{0, "0.0", false},
    LevelCase{7, "1.4", false},
    LevelCase{30, "6.0", false}));  // 2.0 to single precision

TEST(ParamLevel, RangesAndGains)
{
    Bound off;
    off.value.DefineLevel("Volume", -30, 6, 0, true);
    // -30 dB times five steps is -150; the off step takes the place one below it.
    EXPECT_EQ(off.value.GetMinimum(), -151);
    EXPECT_EQ(off.value.GetMaximum(), 30);
    EXPECT_STREQ(off.descriptor.unit, "dB");
    EXPECT_TRUE(off.descriptor.flags & kFlagMinIsOff);

    Bound plain;
    // Without the off step the minimum is an ordinary level, so raw 0 is 0 dB with gain 1 rather
    // than silence.
    plain.value.DefineLevel("Gain", 0, 36, 0, false);
    EXPECT_EQ(plain.value.GetMinimum(), 0);
    EXPECT_EQ(plain.value.GetMaximum(), 180);
    EXPECT_EQ(plain.value.GetDisplayText(), "0.0");
    EXPECT_EQ(plain.value.GetGain(), 1.0f);  // no off step
    EXPECT_FALSE(plain.descriptor.flags & kFlagMinIsOff);

    // 30 steps double the gain, whatever the starting point.
    EXPECT_NEAR(ParameterLevelGain(60) / ParameterLevelGain(30), 2.0f, 1e-5f);
    EXPECT_NEAR(ParameterLevelGain(-30), 0.5f, 1e-6f);
    // -150 is five halvings of 30 steps each, hence 1/32; multiplying by 32 brings it back near 1,
    // where the tolerance is meaningful.
    EXPECT_NEAR(ParameterLevelGain(-150) * 32.0f, 1.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// Display texts of every type

TEST(ParamDisplay, Switch)
{
    Bound p;
    p.value.DefineSwitch("On/Off", 5);  // default clamped into 0..1
    EXPECT_EQ(p.value.GetValue(), 1);
    EXPECT_EQ(p.value.GetDisplayText(), "On ");  // the blank is kept
    p.value.SetOn(false);
    EXPECT_EQ(p.value.GetDisplayText(), "Off");
    // Both entries share one joined text and one width of three, which is why "On" carries a
    // blank.
    EXPECT_EQ(p.value.GetWidth(), 3);
    EXPECT_STREQ(p.value.GetListText(), "OffOn ");
}

struct NumericCase {
    int32_t decimals;
    const char* unit;
    int32_t displayCut;
    int32_t raw;
    const char* text;
};

class ParamNumericDisplay : public ::testing::TestWithParam<NumericCase> {};

// The range is wide and the default 0, so the raw value of each case is kept as given and only the
// formatting decides the text.
TEST_P(ParamNumericDisplay, FormatsByDecimals)
{
    const NumericCase c = GetParam();
    Bound p;
    p.value.DefineNumeric("N", c.unit, 0.0f, -100000, 100000, c.decimals, 0, c.displayCut);
    p.value.SetRawValue(c.raw);
    EXPECT_EQ(p.value.GetDisplayText(), c.text) << "raw " << c.raw;
}

// The display cut limits the number of characters: 1234 with one decimal is "123.4", cut to three
// gives "123", and the minus form may take four, "-123". A cut can end on the point, as "1.50" at
// two characters gives "1.". For -5 with two decimals the whole part is 0, so the sign has to be
// written separately to give "-0.05".
INSTANTIATE_TEST_SUITE_P(Param, ParamNumericDisplay, ::testing::Values(
    NumericCase{0, "", 0, 250, "250"},
    NumericCase{0, "", 0, 1000, "1000"},
    NumericCase{0, "", 0, 1500, "1.500"},    // above 1000: thousands shown with a point
    NumericCase{0, "Hz", 0, 20000, "20.000"},
    NumericCase{0, "", 0, 1001, "1.001"},
    NumericCase{0, "", 0, -5, "-5"},
    NumericCase{2, "", 0, -5, "-0.05"},      // minus form
    NumericCase{2, "", 0, -100, "-1.00"},
    NumericCase{2, "", 0, -105, "-1.05"},
    NumericCase{2, "", 0, 250, "2.50"},
    NumericCase{2, "", 0, 200, "2.00"},
    NumericCase{2, "", 0, 9900, "99.00"},
    NumericCase{2, "%", 0, 50, "50"},        // the raw value is the percentage
    NumericCase{2, "% ", 0, -7, "-7"},
    NumericCase{1, "%", 0, 50, "5.0"},       // only 2 decimals take the percent form
    NumericCase{3, "sec", 0, 10000, "10.000"},
    NumericCase{3, "sec", 0, 1, "0.001"},
    NumericCase{1, "", 3, 1234, "123"},      // display cut
    NumericCase{1, "", 3, 56, "5.6"},
    NumericCase{1, "", 3, -56, "-5.6"},      // one more character in the minus form
    NumericCase{1, "", 3, -1234, "-123"},
    NumericCase{2, "", 2, 150, "1."}));

TEST(ParamNumericDisplay, InfiniteMaximum)
{
    Bound p;
    // The range ends one step above 10.000 seconds. Until the infinite flag is set, that last step
    // is an ordinary value.
    p.value.DefineNumeric("D Time", "sec", 4.0f, 1, 10001, 3, 10001, 0);
    EXPECT_EQ(p.value.GetDisplayText(), "10.001");
    p.value.SetInfiniteAtMaximum(true);
    EXPECT_EQ(p.value.GetDisplayText(), "oo");
    EXPECT_TRUE(p.value.IsAtInfinity());
    // One step below the maximum is finite again: the flag affects the maximum alone.
    p.value.SetValueClamped(10000);
    EXPECT_EQ(p.value.GetDisplayText(), "10.000");
    EXPECT_FALSE(p.value.IsAtInfinity());
}

TEST(ParamDisplay, MidiChannel)
{
    Bound p;
    // Raw 0..15 show as channels 01 to 16 with two digits; 16, one past the last channel, means
    // all of them.
    p.value.DefineMidiChannel("Channel", 0, 16, 0);
    EXPECT_EQ(p.value.GetDisplayText(), "01");
    p.value.SetValueClamped(9);
    EXPECT_EQ(p.value.GetDisplayText(), "10");
    p.value.SetValueClamped(16);
    EXPECT_EQ(p.value.GetDisplayText(), "all");
}

struct NoteCase {
    int32_t mode;
    bool names;
    int32_t raw;
    const char* text;
};

class ParamNoteDisplay : public ::testing::TestWithParam<NoteCase> {};

TEST_P(ParamNoteDisplay, ShowsNoteNamesOctavesAndCents)
{
    const NoteCase c = GetParam();
    Bound p;
    // The range is far wider than the notes, so that -1 and 128 reach the formatter without being
    // clamped.
    p.value.DefineNote("Key", -10000, 20000, c.mode, 0);
    p.value.SetShowNoteNames(c.names);
    p.value.SetRawValue(c.raw);
    EXPECT_EQ(p.value.GetDisplayText(), c.text) << "raw " << c.raw;
}

// In mode 0 the octave is raw / 12 - 2, so 60 gives C3. Mode 2 counts cents: 6099 is note 60 with
// 99 left over, and 128 is note 1 with 28, hence "C#-2 28c". Mode 2 shows names even with the
// names flag off, and mode 1 has no text form.
INSTANTIATE_TEST_SUITE_P(Param, ParamNoteDisplay, ::testing::Values(
    NoteCase{0, true, 60, "C3"},
    NoteCase{0, true, 61, "C#3"},
    NoteCase{0, true, 0, "C-2"},
    NoteCase{0, true, 11, "B-2"},
    NoteCase{0, true, 127, "G8"},
    NoteCase{0, true, 128, "all"},
    NoteCase{0, true, -1, "C-2"},   // negative remainder takes C; -1 / 12 truncates to 0
    NoteCase{0, false, 60, "60"},
    NoteCase{0, false, 128, "all"},
    NoteCase{2, true, 6099, "C3 99c"},
    NoteCase{2, true, 6050, "C3 50c"},
    NoteCase{2, true, 6900, "A3 00c"},
    NoteCase{2, false, 6050, "C3 50c"},
    NoteCase{2, true, 128, "C#-2 28c"},  // an ordinary value in cents mode
    NoteCase{1, true, 60, "Error!"}));

TEST(ParamNoteDisplay, DefinesNoteNamesAndDivisor)
{
    Bound p;
    p.value.DefineNote("Key", 0, 12700, 2, 6000);
    EXPECT_TRUE(p.descriptor.flags & kFlagNoteNames);
    // Mode 2 stores 100 raw steps per note, so the raw default 6000 has the display value 60.
    EXPECT_EQ(p.descriptor.divisor, 100);
    EXPECT_FLOAT_EQ(p.value.GetDisplayValue(), 60.0f);
}

TEST(ParamDisplay, Pan)
{
    Bound p;
    p.value.DefinePan("Pan");
    // The centre has a text of its own. Left values carry the letter in front and right values
    // behind, with blanks in front of the right ones.
    EXPECT_EQ(p.value.GetDisplayText(), "  < C >  ");
    struct { int32_t raw; const char* text; } cases[] = {
        {-100, "L 1.00"}, {-29, "L 0.29"}, {-1, "L 0.01"}, {1, "  0.01 R"}, {50, "  0.50 R"}, {100, "  1.00 R"}};
    for (const auto& c : cases) {
        p.value.SetValueClamped(c.raw);
        EXPECT_EQ(p.value.GetDisplayText(), c.text);
    }
    EXPECT_FLOAT_EQ(p.value.GetDisplayValue(), 1.0f);
    p.value.SetValueClamped(-300);
    EXPECT_EQ(p.value.GetValue(), -100);
}

// The two flags shape only what is displayed. GetText must return the full path in each case, or
// the file could not be found again.
TEST(ParamDisplay, TextWithFileNameAndExtensionFlags)
{
    struct { bool fileNameOnly, noExtension; const char* text; } cases[] = {
        {false, false, "C:\\Presets\\Warm Pad.fxp"},
        {true, false, "Warm Pad.fxp"},
        {false, true, "C:\\Presets\\Warm Pad"},
        {true, true, "Warm Pad"}};
    for (const auto& c : cases) {
        Bound p;
        p.value.DefineText("Preset Load Path", c.fileNameOnly, c.noExtension, "");
        EXPECT_EQ(p.value.GetDisplayText(), "");
        p.value.SetText("C:\\Presets\\Warm Pad.fxp");
        EXPECT_EQ(p.value.GetDisplayText(), c.text);
        EXPECT_EQ(p.value.GetText(), "C:\\Presets\\Warm Pad.fxp");
    }
}

TEST(ParamDisplay, StringAndUndefined)
{
    Bound s;
    s.value.DefineString("Path", false, false);
    EXPECT_EQ(s.value.GetDisplayText(), "");
    s.value.SetFromString("abc");
    EXPECT_EQ(s.value.GetDisplayText(), "abc");
    EXPECT_EQ(s.value.GetString(), "abc");
    EXPECT_EQ(s.value.GetText(), "");  // only text parameters have a text

    // With no descriptor bound, reads give zero, false or the error text, and the writes below
    // must return without touching anything.
    Parameter_c unbound;
    EXPECT_EQ(unbound.GetDisplayText(), "Error!");
    EXPECT_EQ(unbound.GetValue(), 0);
    EXPECT_FALSE(unbound.IsOn());
    unbound.SetValueClamped(5);
    unbound.SetNormalized(0.5f);
    EXPECT_EQ(unbound.GetNormalizedStep(1), 0.0f);

    Bound undefined;  // bound but never defined
    EXPECT_EQ(undefined.value.GetDisplayText(), "Error!");

    Bound negativeWidth;
    negativeWidth.value.DefineNumeric("N", "", 0.0f, 0, 10, 0, 0, 0);
    // Written straight into the descriptor, since a definition would not be expected to produce
    // it; the formatter has to refuse it instead of using it as a length.
    negativeWidth.descriptor.width = -1;
    EXPECT_EQ(negativeWidth.value.GetDisplayText(), "Error!");
}

// ---------------------------------------------------------------------------------------------
// Lists: entries, look-up by name, alias tables, range changes

constexpr const char* kLetters = "A B C D E F ";  // six entries of width 2

TEST(ParamList, ShowsEntriesAndClampsStrayValues)
{
    Bound p;
    p.value.DefineList("Mode", "", 0, 5, 2, 3, kLetters, nullptr);
    EXPECT_EQ(p.value.GetDisplayText(), "D ");
    EXPECT_EQ(p.value.GetString(), "D ");
    EXPECT_EQ(p.value.GetListEntryText(), "D ");
    // With value 9 the entry would start at offset 18, beyond the twelve characters of the list.
    // The reader falls back to the last entry, 5, and stores that index, so showing a list can
    // change its value.
    p.value.SetRawValue(9);  // unclamped
    EXPECT_EQ(p.value.GetListEntryText(), "F ");
    EXPECT_EQ(p.value.GetDisplayText(), "F ");
    EXPECT_EQ(p.value.GetValue(), 5);  // stored back
    p.value.SetInfiniteAtMaximum(true);
    EXPECT_EQ(p.value.GetDisplayText(), "oo");
}

// Widths of 0 and less and of 32 and more are refused before anything is defined, so the type
// stays undefined. Without a list text there are no entries at all.
TEST(ParamList, DefineRefusesMissingTextAndBadWidth)
{
    for (int32_t width : {0, -2, 32, 40}) {
        Bound p;
        p.value.DefineList("Mode", "", 0, 5, width, 0, kLetters, nullptr);
        EXPECT_EQ(p.value.GetType(), kParamUndefined) << width;
    }
    Bound none;
    none.value.DefineList("Mode", "", 0, 5, 2, 0, nullptr, nullptr);
    EXPECT_EQ(none.value.GetType(), kParamUndefined);
}

TEST(ParamList, SelectsEntriesByName)
{
    Bound sw;
    sw.value.DefineSwitch("On/Off", 0);
    // Offset 3 divided by the width 3 gives entry 1. The trailing blank need not be given here.
    sw.value.SelectListEntry("On");  // found at offset 3, an entry boundary
    EXPECT_EQ(sw.value.GetValue(), 1);

    Bound p;
    p.value.DefineList("Mode", "", 0, 5, 2, 2, kLetters, nullptr);
    p.value.SelectListEntry("E ");
    EXPECT_EQ(p.value.GetValue(), 4);
    // " D" occurs at offset 5, which is not a multiple of the width 2, so it does not count as an
    // entry.
    p.value.SelectListEntry(" D");  // only inside entries: the default, without alias tables
    EXPECT_EQ(p.value.GetValue(), 2);
    // Moves the value to 5 first; otherwise falling back to the default 2 could not be told from
    // keeping the old value.
    p.value.SelectListEntry("F ");
    p.value.SelectListEntry("Z ");
    EXPECT_EQ(p.value.GetValue(), 2);

    EXPECT_EQ(p.value.FindListEntry("C "), 2);
    // An unknown name gives 0, which is also the index of the first entry, so the result alone
    // does not tell whether the name was found.
    EXPECT_EQ(p.value.FindListEntry("Q "), 0);
    EXPECT_EQ(p.value.GetValue(), 2);  // finding does not select
}

TEST(ParamList, FindsAnEntryWhoseTextFirstAppearsAcrossTwoEntries)
{
    // "AB" first occurs at offset 1, across "XA" and "BY"; the entry "AB" must still be found.
    Bound p;
    // The three entries are "XA", "BY" and "AB". A search that stops at the first match would see
    // offset 1, reject it and never reach offset 4.
    p.value.DefineList("Mode", "", 0, 2, 2, 0, "XABYAB", nullptr);
    p.value.SelectListEntry("AB");
    EXPECT_EQ(p.value.GetValue(), 2);
    EXPECT_EQ(p.value.FindListEntry("AB"), 2);
}

TEST(ParamList, AliasTablesResolveOldNames)
{
    // Each table is a full list in the same order and width as the current one, and a null pointer
    // ends the array. The position in the table is the value: "Sqr " at offset 4 gives 1, "Sine"
    // at offset 12 of the second table gives 3.
    static const char* const kAliases[] = {"Saw Sqr Tri Sin ", "SawtSquaTri Sine", nullptr};
    Bound p;
    p.value.DefineList("Wave", "", 0, 3, 4, 1, "SawUPulsTri Sin ", kAliases);
    p.value.SelectListEntry("Sqr ");
    EXPECT_EQ(p.value.GetValue(), 1);
    p.value.SelectListEntry("Sine");
    EXPECT_EQ(p.value.GetValue(), 3);
    p.value.SelectListEntry("Tri ");  // the list text comes first
    EXPECT_EQ(p.value.GetValue(), 2);
    // Differs from a list without alias tables, where an unknown name selects the default; here
    // that would have been 1.
    p.value.SelectListEntry("Nois");  // nowhere: with alias tables the value stays
    EXPECT_EQ(p.value.GetValue(), 2);
    EXPECT_EQ(p.value.FindListEntry("Sqr "), 0);  // only the list text is searched
}

TEST(ParamList, SetTextSelectsOnListsAndCopiesOnTexts)
{
    Bound list;
    list.value.DefineList("Mode", "", 0, 5, 2, 0, kLetters, nullptr);
    list.value.SetText("C ");
    // The same call means two things: on a list the text is looked up and its index stored, on a
    // text parameter the characters are stored.
    EXPECT_EQ(list.value.GetValue(), 2);
    list.value.SetFromString("D ");
    EXPECT_EQ(list.value.GetValue(), 3);

    Bound numeric;
    numeric.value.DefineNumeric("N", "", 0.0f, 0, 10, 0, 4, 0);
    numeric.value.SetText("7");  // other types ignore texts
    EXPECT_EQ(numeric.value.GetValue(), 4);

    Bound text;
    text.value.DefineText("Name", false, false, "Init");
    EXPECT_EQ(text.value.GetText(), "Init");
    text.value.SetText("");
    EXPECT_EQ(text.value.GetText(), "");
    text.value.SetFromPath(FilePath_c("C:/x/y.tun"));
    // The path is kept with backslashes whatever the platform, so the stored text is the same
    // everywhere, and a drive letter counts as absolute.
    EXPECT_EQ(text.value.GetText(), "C:\\x\\y.tun");
    EXPECT_EQ(text.value.GetPath().Text(), "C:\\x\\y.tun");
    EXPECT_TRUE(text.value.GetPath().IsAbsolute());
}

TEST(ParamRange, SetMinimumOnAListKeepsEntriesAndLeavesOtherSets)
{
    ParameterDescriptor_s shared;
    Parameter_c a;
    Parameter_c b;
    a.SetDescriptor(&shared);
    a.DefineList("Mode", "", 0, 5, 2, 0, kLetters, nullptr);
    // Both values now point to one descriptor, as the sets of a module do; a range change on one
    // must not reach the other.
    b.CopyFrom(a);

    a.SetMinimum(2);
    EXPECT_EQ(a.GetMinimum(), 2);
    // Value and default were both 0, below the new minimum, so both move up to 2. Entries are
    // still counted from the start of the full list, so 2 is "C " and not the first visible one.
    EXPECT_EQ(a.GetValue(), 2);
    EXPECT_EQ(a.GetDisplayText(), "C ");
    EXPECT_EQ(a.GetDefault(), 2);
    EXPECT_TRUE(a.HasPrivateDescriptor());
    // The private copy remembers the shared descriptor as its parent, which is how ReleaseData can
    // bind it again later.
    EXPECT_EQ(a.GetDescriptor()->parent, &shared);
    a.SetValueClamped(5);
    EXPECT_EQ(a.GetDisplayText(), "F ");
    a.SelectListEntry("D ");
    // "D " is entry 3 of the full list; an index counted from the raised minimum would be 1.
    EXPECT_EQ(a.GetValue(), 3);

    // The other set must still reach all six entries, including the two that were cut off for a.
    for (int32_t raw = 0; raw <= 5; ++raw) {
        b.SetValueClamped(raw);
        EXPECT_EQ(b.GetDisplayText(), std::string(1, static_cast<char>('A' + raw)) + " ");
    }
    EXPECT_EQ(shared.minimum, 0);

    a.SetMinimum(1);  // a list's minimum can only be raised
    EXPECT_EQ(a.GetMinimum(), 2);
    a.SetMinimum(9);  // above the maximum
    EXPECT_EQ(a.GetMinimum(), 2);

    a.ReleaseData();  // the private copy goes, the shared one is bound again
    EXPECT_EQ(a.GetDescriptor(), &shared);
}

TEST(ParamRange, AliasAfterRaisedMinimumCountsFromTheFullList)
{
    static const char* const kAliases[] = {"a b c d e f ", nullptr};
    Bound p;
    p.value.DefineList("Mode", "", 0, 5, 2, 0, kLetters, kAliases);
    p.value.SetMinimum(2);
    // "e " stands at offset 8 of the alias table, so its index is 4. Adding the minimum 2 on top
    // would give 6, past the end of the list.
    p.value.SelectListEntry("e ");
    EXPECT_EQ(p.value.GetDisplayText(), "E ");
}

TEST(ParamRange, SetMaximumAndMinimumOnNumbers)
{
    ParameterDescriptor_s shared;
    Parameter_c a;
    a.SetDescriptor(&shared);
    a.DefineNumeric("Voices", "", 0.0f, 1, 32, 0, 32, 0);
    a.SetMaximum(8);
    EXPECT_EQ(a.GetMaximum(), 8);
    // The default follows the range down, so a later reset cannot bring back 32.
    EXPECT_EQ(a.GetDefault(), 8);
    EXPECT_EQ(a.GetValue(), 8);
    EXPECT_EQ(shared.maximum, 32);
    // A maximum below the minimum would leave an empty range, so the call changes nothing.
    a.SetMaximum(0);  // below the minimum: ignored
    EXPECT_EQ(a.GetMaximum(), 8);
    a.SetMinimum(4);
    a.SetValueClamped(1);
    EXPECT_EQ(a.GetValue(), 4);
    a.SetMinimum(-3);  // numbers may lower it
    EXPECT_EQ(a.GetMinimum(), -3);
    EXPECT_EQ(shared.minimum, 1);
}

// ---------------------------------------------------------------------------------------------
// Steps, defaults, arrays, resets and copies

TEST(ParamStep, OneRawStepAsNormalizedDistance)
{
    Bound p;
    p.value.DefineNumeric("N", "", 0.0f, 0, 100, 0, 0, 0);
    // One raw step is 0.01 of the range; the result is a thousandth longer, 0.01001, so that
    // rounding in the float sum cannot leave the value short of the next step.
    EXPECT_NEAR(p.value.GetNormalizedStep(1), 0.01001f, 1e-6f);
    p.value.SetValueClamped(50);
    EXPECT_NEAR(p.value.GetNormalizedStep(1), 0.01001f, 1e-6f);
    EXPECT_NEAR(p.value.GetNormalizedStep(-1), -0.01001f, 1e-6f);
    // A direction of 0 counts as downwards, like a negative one.
    EXPECT_NEAR(p.value.GetNormalizedStep(0), -0.01001f, 1e-6f);
    // Finding a step must leave the current value and its normalised form as they were.
    EXPECT_EQ(p.value.GetValue(), 50);
    EXPECT_FLOAT_EQ(p.value.GetNormalized(), 0.5f);

    // Stepping by the result always moves the raw value by one.
    Bound c;
    c.value.DefineNumeric("Cutoff", "", 4.0f, 40, 20000, 0, 40, 0);
    // The raw values include both ends and their neighbours, because on this curve a step near 40
    // is a far larger normalised distance than one near 20000.
    for (int32_t raw : {40, 41, 500, 10000, 19999, 20000}) {
        c.value.SetRawValue(raw);
        const float n = c.value.GetNormalized();
        // At the maximum an upward step would be clamped away, so the last case goes down.
        const int32_t direction = raw == 20000 ? -1 : 1;
        c.value.SetNormalized(n + c.value.GetNormalizedStep(direction));
        EXPECT_EQ(c.value.GetValue(), raw + direction) << raw;
    }
}

TEST(ParamDefault, DefaultNormalizedThroughTheCurve)
{
    Bound p;
    p.value.DefineNumeric("N", "", 0.0f, 0, 100, 0, 25, 0);
    EXPECT_FLOAT_EQ(p.value.GetDefaultNormalized(), 0.25f);
    Bound c;
    c.value.DefineNumeric("Cutoff", "", 4.0f, 40, 20000, 0, 2419, 0);
    EXPECT_NEAR(c.value.GetDefaultNormalized(), 0.499974f, 2e-5f);
    Bound flat;
    flat.value.DefineNumeric("N", "", 0.0f, 3, 3, 0, 3, 0);
    // An empty range has the normalised default 0.5, although GetNormalized gives 0 for the same
    // kind of range.
    EXPECT_FLOAT_EQ(flat.value.GetDefaultNormalized(), 0.5f);
    Bound clamped;
    clamped.value.DefineNumeric("N", "", 0.0f, 0, 10, 0, 99, 0);
    // The default 99 is clamped when the parameter is defined, so the first value is already
    // inside the range.
    EXPECT_EQ(clamped.value.GetDefault(), 10);
    EXPECT_EQ(clamped.value.GetValue(), 10);
}

TEST(ParamArray, IndicesAreClampedToTheElements)
{
    Bound p;
    p.value.DefineArray("Frequencies", 4);
    EXPECT_EQ(p.value.GetArrayCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        p.value.SetArrayValue(i, 10.0f + static_cast<float>(i));
    EXPECT_EQ(p.value.GetArrayValue(-1), 10.0f);
    // Index 9 is clamped to the last element, 3, which holds 13; it does not wrap round to element
    // 1.
    EXPECT_EQ(p.value.GetArrayValue(4 + 5), 13.0f);
    p.value.SetArrayValue(99, 1.5f);
    EXPECT_EQ(p.value.GetArrayValue(3), 1.5f);
    p.value.ResetToDefault();
    EXPECT_EQ(p.value.GetArrayValue(2), 0.0f);

    Bound empty;
    empty.value.DefineArray("None", 0);
    empty.value.SetArrayValue(5, 2.0f);  // stays inside its one spare element
    EXPECT_EQ(empty.value.GetArrayValue(-3), 2.0f);
    // A value without a descriptor has no elements at all: reading gives 0 and the write below is
    // ignored.
    Parameter_c none;
    EXPECT_EQ(none.GetArrayValue(0), 0.0f);
    none.SetArrayValue(0, 1.0f);
}

TEST(ParamReset, TextsArraysAndStringsReturnToDefaults)
{
    Bound text;
    text.value.DefineText("Name", false, false, "Init");
    text.value.SetText("Lead");
    text.value.ResetToDefault();
    EXPECT_EQ(text.value.GetText(), "Init");
    Bound noDefault;
    // A null default is allowed and counts as an empty text, so a reset has something to return
    // to.
    noDefault.value.DefineText("Name", false, false, nullptr);
    noDefault.value.SetText("x");
    noDefault.value.ResetToDefault();
    EXPECT_EQ(noDefault.value.GetText(), "");

    Bound str;
    str.value.DefineString("S", false, false);
    str.value.SetFromString("abc");
    str.value.ResetToDefault();
    EXPECT_EQ(str.value.GetString(), "");

    Bound list;
    list.value.DefineList("Mode", "", 0, 5, 2, 4, kLetters, nullptr);
    list.value.SetValueClamped(1);
    list.value.ResetToDefault();
    EXPECT_EQ(list.value.GetValue(), 4);
}

TEST(ParamCopy, CopiesOwnTheirData)
{
    Bound text;
    text.value.DefineText("Name", false, false, "Init");
    Parameter_c copy;
    copy.CopyFrom(text.value);
    copy.SetText("Other");
    EXPECT_EQ(text.value.GetText(), "Init");
    EXPECT_EQ(copy.GetText(), "Other");
    // The text is copied but the descriptor is shared, since nothing has changed the range of this
    // parameter.
    EXPECT_EQ(copy.GetDescriptor(), &text.descriptor);

    Bound array;
    array.value.DefineArray("A", 3);
    array.value.SetArrayValue(1, 5.0f);
    Parameter_c arrayCopy;
    arrayCopy.CopyFrom(array.value);
    arrayCopy.SetArrayValue(1, 7.0f);
    EXPECT_EQ(array.value.GetArrayValue(1), 5.0f);
    EXPECT_EQ(arrayCopy.GetArrayValue(1), 7.0f);

    Bound ranged;
    ranged.value.DefineNumeric("N", "", 0.0f, 0, 100, 0, 50, 0);
    ranged.value.SetMaximum(60);
    Parameter_c rangedCopy;
    rangedCopy.CopyFrom(ranged.value);
    // A changed range lives in a private descriptor, which the copy must duplicate: if both
    // pointed to it, raising one maximum to 70 would alter the other, and both would have to
    // release it.
    EXPECT_NE(rangedCopy.GetDescriptor(), ranged.value.GetDescriptor());
    rangedCopy.SetMaximum(70);
    EXPECT_EQ(ranged.value.GetMaximum(), 60);
    EXPECT_EQ(rangedCopy.GetMaximum(), 70);
}

TEST(ParamNames, NamesAndUnitsAreCut)
{
    Bound p;
    p.value.DefineNumeric("A Name Longer Than Twenty Three", "Units And More Units Too", 0.0f, 0, 1, 0, 0, 0);
    // The argument is a buffer size that includes the terminator, so 24 leaves 23 characters, 5
    // leaves four, and 0 leaves no room at all.
    EXPECT_EQ(p.value.GetName(24), "A Name Longer Than Twen");
    EXPECT_EQ(p.value.GetUnit(24).size(), 23u);
    EXPECT_EQ(p.value.GetName(0), "");
    EXPECT_EQ(p.value.GetUnit(5), "Unit");
}

TEST(ParamFlags, IsOnAndInfinity)
{
    Bound level;
    level.value.DefineLevel("Volume", -30, 6, -151, true);
    EXPECT_TRUE(level.value.IsAtInfinity());  // the off minimum
    // IsOn asks only whether the raw value differs from 0. For a level that is not the same as
    // being audible: the silent off step is on, and 0 dB is not.
    EXPECT_TRUE(level.value.IsOn());          // raw -151 is not 0
    level.value.SetValueClamped(0);
    EXPECT_FALSE(level.value.IsOn());
    EXPECT_FALSE(level.value.IsAtInfinity());
}

TEST(ParamThreads, AudioSideReadsWhileTheEditorWrites)
{
    // The audio thread reads values without a lock while the user-interface side writes them.
    Bound p;
    p.value.DefineLevel("Volume", -30, 6, 0, true);
    std::atomic<bool> done{false};
    std::atomic<int32_t> outside{0};
    // The reader checks ranges only. Value, gain and normalised value are read one after another
    // and may belong to different writes, so comparing them with each other would fail without any
    // error.
    std::thread reader([&] {
        while (!done.load()) {
            const int32_t raw = p.value.GetValue();
            const float gain = p.value.GetGain();
            // The highest gain is 2.0 at raw 30; the limit of 2.1 leaves room for rounding.
            if (raw < -151 || raw > 30 || gain < 0.0f || gain > 2.1f || p.value.GetNormalized() > 1.0f)
                outside.fetch_add(1);
        }
    });
    for (int32_t i = 0; i <= 2000; ++i)
        p.value.SetNormalized(static_cast<float>(i) / 2000.0f);
    // Must come before join, since the reader loops until it sees this flag.
    done.store(true);
    reader.join();
    EXPECT_EQ(outside.load(), 0);
    // The last write was exactly 1.0, so the sweep has to end on the maximum.
    EXPECT_EQ(p.value.GetValue(), 30);
}

TEST(ParamThreads, TextReadersGetWholeTextsWhileAnotherThreadWrites)
{
    // One thread writes a text (a program load, the editor) while others read it (the host's display
    // texts, another writer's reactions, a copy of the set): every read is one whole text.
    const std::string shortText = "1010101010101010";
    const std::string longText(300, '1');  // well beyond any in-place string buffer
    // The lambdas capture nothing and so convert to plain function pointers; the parameter is
    // passed in because each case builds its own.
    struct ReadCase {
        const char* name;
        bool stringType;
        std::string (*read)(Parameter_c&);
    };
    const ReadCase cases[] = {
        {"GetText", false, [](Parameter_c& v) { return v.GetText(); }},
        {"GetDisplayText", false, [](Parameter_c& v) { return v.GetDisplayText(); }},
        {"GetString", true, [](Parameter_c& v) { return v.GetString(); }},
        {"CopyFrom", false,
         [](Parameter_c& v) {
             // The copy is local to the reader, so the only contended access is CopyFrom reading
             // the shared value.
             Parameter_c copy;
             copy.CopyFrom(v);
             return copy.GetText();
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bound p;
        if (c.stringType)
            p.value.DefineString("Name", false, false);
        else
            p.value.DefineText("Step On/Off", false, false, shortText.c_str());
        // Set before the reader starts: a string parameter begins empty, and an empty text would
        // be counted as torn.
        p.value.SetFromString(shortText);
        std::atomic<bool> done{false};
        std::atomic<int32_t> torn{0};
        std::thread reader([&] {
            while (!done.load()) {
                const std::string seen = c.read(p.value);
                // The texts differ in length and content, so a mixture of the two, or a length
                // from one with characters of the other, matches neither.
                if (seen != shortText && seen != longText)
                    torn.fetch_add(1);
            }
        });
        // The writes alternate long and short, so the stored text keeps growing beyond its
        // in-place space and shrinking again while it is read.
        for (int32_t i = 0; i < 20000; ++i)
            p.value.SetFromString(i % 2 ? shortText : longText);
        done.store(true);
        reader.join();
        EXPECT_EQ(torn.load(), 0);
    }
}

} // namespace
