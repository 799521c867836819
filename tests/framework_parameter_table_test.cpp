// A module's parameter table: each row makes the descriptor and value its type's definer makes, a
// row outside the set is ignored, and a module declares its table in one call (the version, every
// row, the copy to all sets, set 0 bound at once when the table asks for it).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

namespace {

// One value bound to a descriptor of its own, as set 0 of a parameter set has it.
struct BoundEntry {
    // Filled through value once the constructor has bound it, so ExpectSameDefinition can read
    // here what a definer wrote.
    ParameterDescriptor_s descriptor;
    Parameter_c value;
    // The address passed is that of this object's own member, so value and descriptor belong
    // together. The test therefore keeps entries as locals and hands them on by reference.
    BoundEntry() { value.SetDescriptor(&descriptor); }
};

// Makes EXPECT_EQ compare characters instead of addresses, and keeps a null pointer out of
// std::string, whose construction from null is undefined. Null stays distinct from "", so a row
// that leaves a name null does not pass for one that sets an empty name.
std::string Text(const char* text)
{
    return text ? text : "<null>";
}

// Compares the two definitions in two halves: first the descriptor fields, then what the bound
// values report through their getters. EXPECT is used throughout, so one run lists every field
// that differs. A field added to the descriptor needs a line here, or a row that gets it wrong
// still passes.
void ExpectSameDefinition(BoundEntry& a, BoundEntry& b)
{
    const ParameterDescriptor_s& x = a.descriptor;
    const ParameterDescriptor_s& y = b.descriptor;
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(Text(x.name), Text(y.name));
    EXPECT_EQ(Text(x.unit), Text(y.unit));
    EXPECT_EQ(x.minimum, y.minimum);
    EXPECT_EQ(x.maximum, y.maximum);
    EXPECT_EQ(x.defaultValue, y.defaultValue);
    // Compares the bytes, which is stricter than ==: 0.0f and -0.0f count as different here.
    EXPECT_EQ(std::memcmp(&x.curve, &y.curve, sizeof x.curve), 0);
    EXPECT_EQ(Text(x.listText), Text(y.listText));
    EXPECT_EQ(x.aliasTables, y.aliasTables);
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.displayCut, y.displayCut);
    EXPECT_EQ(x.divisor, y.divisor);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(a.value.GetValue(), b.value.GetValue());
    EXPECT_EQ(a.value.GetText(), b.value.GetText());
    EXPECT_EQ(a.value.GetArrayCount(), b.value.GetArrayCount());
    EXPECT_EQ(a.value.GetDisplayText(), b.value.GetDisplayText());
}

// Kept at namespace scope so that the list row and its DefineList call can name the same array.
constexpr const char* kAliases[] = {"Old Two", nullptr};

struct RowCase {
    const char* name;
    ParameterDef_s row;
    // Has to give the same arguments as the row by hand; the test checks that both routes end in
    // the same state.
    std::function<void(Parameter_c&)> define;  // the definer call the row stands for
};

// Fields a row leaves out take their defaults, and the call beside it spells those out. The row
// "N" has no unit, decimals, curve or displayCut, so its call passes "", 0, 0.0f and 0. Index is 0
// in each row because the test defines into a single value.
const RowCase kRows[] = {
    {"numeric",
     {.index = 0, .name = "Time", .type = kParamNumeric, .unit = "msec", .minimum = 10, .maximum = 6800,
      .value = 1000, .decimals = 1, .curve = 4.0f, .displayCut = 4},
     [](Parameter_c& p) { p.DefineNumeric("Time", "msec", 4.0f, 10, 6800, 1, 1000, 4); }},
    {"numeric default outside the range",
     {.index = 0, .name = "N", .type = kParamNumeric, .minimum = 1, .maximum = 5, .value = 9},
     [](Parameter_c& p) { p.DefineNumeric("N", "", 0.0f, 1, 5, 0, 9, 0); }},
    {"infinite at the maximum",
     {.index = 0, .name = "D Time", .type = kParamNumeric, .unit = "sec", .minimum = 1, .maximum = 10001,
      .value = 10001, .decimals = 3, .curve = 4.0f, .infiniteAtMaximum = true},
     [](Parameter_c& p) {
         // DefineNumeric has no argument for the infinite step, so this row stands for two calls.
         // The default 10001 equals the maximum, so the display text compared later is that of the
         // infinite step.
         p.DefineNumeric("D Time", "sec", 4.0f, 1, 10001, 3, 10001, 0);
         p.SetInfiniteAtMaximum(true);
     }},
    {"list",
     {.index = 0, .name = "Type ", .type = kParamList, .unit = "Notes", .minimum = -1, .maximum = 1, .value = 0,
      .width = 3, .list = "OneTwoSix", .aliases = kAliases},
     [](Parameter_c& p) { p.DefineList("Type ", "Notes", -1, 1, 3, 0, "OneTwoSix", kAliases); }},
    {"switch", {.index = 0, .name = "OffOn", .type = kParamSwitch, .value = 1},
     [](Parameter_c& p) { p.DefineSwitch("OffOn", 1); }},
    {"midi channel", {.index = 0, .name = "Channel", .type = kParamMidiChannel, .maximum = 16, .value = 16},
     [](Parameter_c& p) { p.DefineMidiChannel("Channel", 0, 16, 16); }},
    {"note",
     {.index = 0, .name = "Key", .type = kParamNote, .minimum = 2400, .maximum = 9600, .value = 6000, .decimals = 2},
     [](Parameter_c& p) { p.DefineNote("Key", 2400, 9600, 2, 6000); }},
    {"level with an off step",
     {.index = 0, .name = "Out Vol.", .type = kParamLevel, .minimum = -30, .maximum = 6, .value = -30,
      .minimumIsOff = true},
     [](Parameter_c& p) { p.DefineLevel("Out Vol.", -30, 6, -30, true); }},
    {"level", {.index = 0, .name = "Boost", .type = kParamLevel, .maximum = 36},
     [](Parameter_c& p) { p.DefineLevel("Boost", 0, 36, 0, false); }},
    {"pan", {.index = 0, .name = "Pan", .type = kParamPan}, [](Parameter_c& p) { p.DefinePan("Pan"); }},
    {"text", {.index = 0, .name = "Step On/Off", .type = kParamText, .text = "x.x.", .fileNameOnly = true},
     [](Parameter_c& p) { p.DefineText("Step On/Off", true, false, "x.x."); }},
    {"array", {.index = 0, .name = "Curve", .type = kParamArray, .width = 12},
     [](Parameter_c& p) { p.DefineArray("Curve", 12); }},
    {"string", {.index = 0, .name = "File", .type = kParamString, .noExtension = true},
     [](Parameter_c& p) { p.DefineString("File", false, true); }},
};

// Runs each case twice, once through DefineParameter and once through the direct call, on two
// fresh entries, so nothing carries over from one case to the next.
TEST(ParameterTable, EachRowDefinesWhatItsTypesDefinerDefines)
{
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        BoundEntry byRow;
        BoundEntry byCall;
        // The count 1 makes the lone value a parameter row of length one, in which index 0 is the
        // single valid place.
        DefineParameter(&byRow.value, 1, c.row);
        c.define(byCall.value);
        ExpectSameDefinition(byRow, byCall);
    }
}

// With a count of 2 the valid indices are 0 and 1, so -1 and 2 miss by one on either side. The
// other two rows have valid indices, but their types define nothing.
TEST(ParameterTable, RowsOutsideTheSetOrOfNoTypeDefineNothing)
{
    const ParameterDef_s rows[] = {
        {.index = -1, .name = "Before", .type = kParamSwitch, .value = 1},
        {.index = 2, .name = "After", .type = kParamSwitch, .value = 1},
        {.index = 1, .name = "Reserved", .type = kParamReserved},
        {.index = 0, .name = "Nothing", .type = kParamUndefined},
    };
    ParaSet_c set(0, 1, 2);
    Parameter_c* row = set.GetSetRow(0);
    // ASSERT ends the test here on a null row, since the loops below index into it.
    ASSERT_NE(row, nullptr);
    for (const ParameterDef_s& def : rows)
        DefineParameter(row, 2, def);
    // A null row has to be accepted without being written to.
    DefineParameter(nullptr, 2, rows[0]);
    // The name is checked as well as the type: a reserved row that stored its name and left the
    // type alone would pass a check of the type.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(row[i].GetType(), kParamUndefined) << i;
        EXPECT_EQ(row[i].GetDescriptor()->name, nullptr) << i;
    }
}

// A module whose whole declaration is its table.
class TableModule : public Part_c {
public:
    // Index 2 has no row on purpose; the test expects it to stay undefined. kCount is the size of
    // the set, not the number of table rows.
    enum : int32_t { kGain = 1, kMode = 3, kCount = 4 };
    explicit TableModule(bool layerWide) : bindFirstSet(layerWide) {}
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        // Static storage keeps the table's address valid after this call returns.
        static constexpr ParameterDef_s kParameters[] = {
            {.index = kGain, .name = "Gain", .type = kParamNumeric,
             .unit = "%", .maximum = 100, .value = 40, .decimals = 2},
            {.index = kMode, .name = "Mode", .type = kParamList, .maximum = 1, .value = 1, .width = 2, .list = "A B "},
        };
        // The result is true for the object that declares the set and false for one that finds it
        // in holder already, so it is kept for the test to read.
        defined = DeclareParameterTable(
            holder, sets,
            {.parametersPerSet = kCount, .parameters = kParameters, .version = 300, .bindFirstSet = bindFirstSet});
    }
    bool bindFirstSet;
    bool defined = false;
};

// Two objects share one holder, as the objects of a module row do. The first call declares the set
// and the second finds it there. The whole sequence runs once with bindFirstSet off and once with
// it on.
TEST(ParameterTable, DeclaresTheVersionAndEveryRowInEverySetOnce)
{
    for (const bool layerWide : {false, true}) {
        SCOPED_TRACE(layerWide ? "layer-wide" : "bound at note-on");
        // Starts at null in each pass, so the first object has a set to declare every time.
        ParaSet_c* holder = nullptr;
        TableModule first(layerWide);
        TableModule second(layerWide);
        first.DefineParameters(&holder, 3);
        second.DefineParameters(&holder, 3);
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(first.defined);
        EXPECT_FALSE(second.defined);  // the row's set was declared by the first object
        EXPECT_EQ(holder->GetParameterCount(), TableModule::kCount);
        // Sets 1 and 2 show that the definitions were copied on from set 0, and index 2 shows that
        // the gap in the table was left alone.
        for (int32_t set = 0; set < 3; ++set) {
            EXPECT_EQ(holder->GetValue(set, Part_c::kVersionParameter), 300) << set;
            EXPECT_EQ(holder->GetValue(set, TableModule::kGain), 40) << set;
            EXPECT_EQ(holder->GetValue(set, TableModule::kMode), 1) << set;
            EXPECT_EQ(holder->GetParameter(set, 2)->GetType(), kParamUndefined) << set;
        }
        // Binding is separate from declaring: with bindFirstSet on, the second object is bound to
        // set 0 too, although its call declared nothing. With it off, both have a null row and set
        // index -1.
        for (const TableModule* m : {&first, &second}) {
            EXPECT_EQ(m->GetCurrentRow() != nullptr, layerWide);
            EXPECT_EQ(m->GetCurrentSetIndex(), layerWide ? 0 : -1);
        }
    }
}

}  // namespace
