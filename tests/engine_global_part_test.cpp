// The global part: its 170 parameters per layer, the list texts with their older texts, and the
// migration that moves superseded values into their successors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/effect_types.h"
#include "engine/global_part.h"
#include "engine/global_part_parameters.h"
#include "engine/modulation_matrix.h"
#include "engine/module_rows.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace {

// Each test gets its own part and four freshly defined layers, so raw values and markers left
// behind by one migration test never reach the next.
class GlobalPartTest : public ::testing::Test {
protected:
    // DefineParameters writes the address of the parameter set through its first argument; holder
    // is null before this call, so P must not be used any earlier. The 4 is the number of sets,
    // one per layer.
    void SetUp() override { glo.DefineParameters(&holder, 4); }

    // The set is the layer, 0 to 3, and the index the parameter, 0 to 169. Nothing is checked
    // here, and callers dereference the result at once, so both must be in range.
    Parameter_c* P(int32_t set, int32_t index) { return holder->GetParameter(set, index); }

    QuendrixGlo_c glo;
    ParaSet_c* holder = nullptr;
};

TEST(GlobalPartParameters, DefinitionsCoverIndices0To169Once)
{
    // next is the lowest index that no definition has covered yet. A gap makes d.first larger than
    // next and an overlap makes it smaller, so one equality test per range catches both, along
    // with ranges out of order.
    int32_t next = 0;
    for (const GlobalParameterDef_s& d : GetGlobalParameterDefs()) {
        EXPECT_EQ(d.first, next) << d.name;
        EXPECT_LE(d.first, d.last);
        next = d.last + 1;
    }
    // The loop alone would accept a table that ends early; this comparison proves that the last
    // range closes at 169.
    EXPECT_EQ(next, kGlobalParameterCount);
    // -1 and 170 are the nearest indices outside the table and must give null, not the closest
    // definition.
    EXPECT_EQ(FindGlobalParameterDef(-1), nullptr);
    EXPECT_EQ(FindGlobalParameterDef(170), nullptr);
}

// The slot tables the engine loops over reach, for every slot, the parameter of that slot's own name.
TEST(GlobalPartParameters, SlotFamiliesReachEachSlotsOwnParameters)
{
    // An index without a definition yields an empty name, so a wrong slot table shows up as a
    // failed comparison with its index instead of a null dereference.
    auto nameOf = [](int32_t index) -> std::string {
        const GlobalParameterDef_s* d = FindGlobalParameterDef(index);
        return d ? d->name : "";
    };
    // Patterns with a single number simply ignore b, since printf evaluates and drops surplus
    // arguments. The longest result, such as "LFO0 Perm Retrigger", fits well inside the 32 bytes.
    auto n = [](const char* pattern, int32_t a, int32_t b = 0) {
        char text[32];
        std::snprintf(text, sizeof(text), pattern, a, b);
        return std::string(text);
    };
    struct Case_s {
        int32_t index;
        std::string name;
    };
    std::vector<Case_s> cases;
    for (int32_t g = 0; g < 4; ++g) {
        const GlobalGeneratorSlot_s& slot = kGloGenerators[g];
        // All four spread parameters share the plain name "Spread", so this case shows that a slot
        // reaches a spread but not which one. OldSpreadReachesAllFourGeneratorSlots checks the
        // four separate values.
        cases.insert(cases.end(), {{slot.type, n("Gen %d Type", g)}, {slot.on, n("Gen %d On", g)},
                                   {slot.route, n("Gen %d Route", g)}, {slot.level, n("Gen%d Vol.", g)},
                                   {slot.spread, "Spread"}});
    }
    for (int32_t k = 0; k < 2; ++k) {
        const GlobalFilterSlot_s& slot = kGloFilters[k];
        // Most filter names count slots from 0, but the velocity name counts from 1: slot 0 pairs
        // "Cutoff    F0" with "Vel->F1Cut". The k + 1 keeps that difference, and the runs of
        // blanks are part of the names too.
        cases.insert(cases.end(), {{slot.type, n("Var %d Type", k)}, {slot.on, n("Var %d On", k)},
                                   {slot.route, n("Var %d Route", k)}, {slot.envelopeDepth, n("EnvDepth%d", k)},
                                   {slot.envelopeInvert, n("EnvInv%d", k)}, {slot.svType, n("SV %d Type", k)},
                                   {slot.svMode, n("SV %d Mode", k)}, {slot.pan, n("Var%dPan", k)},
                                   {slot.velocityToCutoff, n("Vel->F%dCut", k + 1)},
                                   {slot.cutoff, n("Cutoff    F%d", k)}, {slot.resonance, n("Resonance F%d", k)},
                                   {slot.keytrack, n("Keytrack  F%d", k)}});
    }
    for (int32_t k = 0; k < 4; ++k)
        cases.insert(cases.end(), {{kGloEffects[k].type, n("Eff %d Type", k)}, {kGloEffects[k].on, n("Eff %d On", k)}});
    // There are three effect routes for four effect slots. Indices 153 and 154 are both named "Fx
    // 0 Route", so the name cannot tell the superseded route from its successor; the route
    // migration test does that.
    for (int32_t k = 0; k < 3; ++k)
        cases.push_back({kGloEffectRoutes[k], n("Fx %d Route", k)});
    // The engine reaches these by adding the slot to a base index, so the parameters of a family
    // must stay adjacent and in slot order.
    for (int32_t i = 0; i < kGloLfoSlots; ++i)
        cases.insert(cases.end(), {{kGloLfo0Permanent + i, n("LFO%d Perm", i)},
                                   {kGloLfo0Retrigger + i, n("LFO%d Perm Retrigger", i)}});
    for (int32_t e = 0; e < kGloEnvelopeSlots; ++e)
        cases.push_back({kGloEnvelope0Type + e, n("Env %d Type", e)});
    // The target comes first in the name: a pair with source 0 and target 1 has to reach "Sync 1
    // from 0".
    for (const GlobalGeneratorPair_s& p : kGloGeneratorPairs)
        cases.push_back({p.sync, n("Sync %d from %d", p.target, p.source)});
    for (const Case_s& c : cases)
        EXPECT_EQ(nameOf(c.index), c.name) << "index " << c.index;
}

// Every list text and every older text holds whole entries, one per value of the range at least,
// so a look-up by entry never reads past a text's end.
TEST(GlobalPartParameters, ListTextsHoldWholeEntries)
{
    // For lists, decimalsOrWidth holds the characters per entry. Only definitions that bring their
    // own text are measured here.
    for (const GlobalParameterDef_s& d : GetGlobalParameterDefs()) {
        if (d.type != kParamList || d.list != GlobalList_e::kOwn)
            continue;
        const size_t width = static_cast<size_t>(d.decimalsOrWidth);
        // Both ends of the range count, hence the + 1: an effect type running from 0 to 11 has 12
        // entries, which at 14 characters each needs a text of 168.
        const size_t entries = static_cast<size_t>(d.maximum - d.minimum + 1);
        // A null text has to end the test here, because strlen on the next line would read through
        // it.
        ASSERT_NE(d.listText, nullptr) << d.name;
        EXPECT_EQ(std::strlen(d.listText), width * entries) << d.name;
        // aliasTexts is either null or an array of texts closed by a null pointer; the loop
        // condition covers both, so a definition without older texts is simply passed over.
        for (const char* const* alias = d.aliasTexts; alias && *alias; ++alias) {
            EXPECT_EQ(std::strlen(*alias) % width, 0u) << d.name << ": \"" << *alias << "\"";
            // An older text may hold more entries than the range has values, but not fewer. The
            // current text above has to match exactly.
            EXPECT_GE(std::strlen(*alias), width * entries) << d.name;
        }
    }
}

TEST_F(GlobalPartTest, CarriesItsModuleCodeAnd170ParametersPerLayer)
{
    EXPECT_EQ(glo.GetModuleCode(), 0x53594732);
    // Everything below reads through holder, so a null one must stop the test instead of only
    // being reported.
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetParameterCount(), 170);
    EXPECT_EQ(holder->GetSetCount(), 4);
    EXPECT_TRUE(holder->IsFirstSetCopied());
    for (int32_t set = 0; set < 4; ++set)
        for (int32_t i = 0; i < 170; ++i)
            ASSERT_NE(P(set, i)->GetType(), kParamUndefined) << "set " << set << " parameter " << i;
}

// One row of the table below, compared field by field with what the defined parameter reports
// about itself.
struct Expected {
    int32_t index;
    const char* name;
    int32_t type;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
};

TEST_F(GlobalPartTest, DefinesTheListedRangesAndDefaults)
{
    // The rows pick the first and last index of repeated runs, such as 4 and 27, and neighbours
    // that differ on purpose: generator 0 has types 0 to 3 and generator 1 only 0 to 2. Rows 139
    // and 153 also fix the markers of superseded parameters: 5001 and 2 each lie one above the
    // largest value of their successors, so they can never be mistaken for a real setting.
    const Expected rows[] = {
        {0, "Version", kParamNumeric, 200, 9900, 200},
        {1, "PrgName", kParamText, 0, 0, 0},
        {2, "Main Vol.", kParamLevel, -151, 30, -30},
        {3, "Scal.Centr", kParamNote, 24, 108, 60},
        {4, "Mod.Source", kParamList, -1, 25, -1},
        {27, "Mod.Source", kParamList, -1, 25, -1},
        {28, "Mod.Amount", kParamNumeric, -10000, 10000, 0},
        {52, "Mod.Dest.", kParamList, -1, 46, -1},
        {75, "Mod.Dest.", kParamList, -1, 46, -1},
        {78, "DMWh ", kParamSwitch, 0, 1, 1},
        {85, "Gen 0 Type", kParamList, 0, 3, 1},
        {86, "Gen 0 On", kParamSwitch, 0, 1, 1},
        {88, "Gen0 Vol.", kParamLevel, -211, 0, -30},
        {89, "Gen 1 Type", kParamList, 0, 2, 1},
        {90, "Gen 1 On", kParamSwitch, 0, 1, 0},
        {103, "Var 0 Route", kParamNumeric, 0, 5, 1},
        {106, "Var 1 Route", kParamNumeric, 1, 5, 1},
        {113, "Env Sel", kParamList, 0, 7, 7},
        {114, "Mod Sel", kParamList, 0, 5, 4},
        {125, "Eff 1 Type", kParamList, 0, 11, 1},
        {127, "Exactness", kParamNumeric, 90, 100, 100},
        {132, "Voices", kParamList, 1, 13, 13},
        {139, "Spread", kParamNumeric, 0, 5001, 5001},
        {143, "Cutoff    F0", kParamNumeric, 40, 20000, 20000},
        {153, "Fx 0 Route", kParamNumeric, 0, 2, 2},
        {154, "Fx 0 Route", kParamList, 0, 1, 0},
        {157, "Layers used", kParamNumeric, 0, 4, 1},
        {158, "AnaSpe", kParamNumeric, 1, 10000, 204},
        {163, "Eff 3 Type", kParamList, 0, 11, 1},
        {168, "Spread", kParamNumeric, 0, 5000, 0},
        {169, "MatrixSel", kParamNumeric, 0, 1, 0},
    };
    for (const Expected& r : rows) {
        // Layer 2 is read rather than layer 0, so the definitions are shown to reach a later set
        // as well.
        Parameter_c* p = P(2, r.index);
        EXPECT_EQ(p->GetName(32), r.name) << "parameter " << r.index;
        EXPECT_EQ(p->GetType(), r.type) << "parameter " << r.index;
        EXPECT_EQ(p->GetMinimum(), r.minimum) << "parameter " << r.index;
        EXPECT_EQ(p->GetMaximum(), r.maximum) << "parameter " << r.index;
        EXPECT_EQ(p->GetDefault(), r.defaultValue) << "parameter " << r.index;
        // Before any program is loaded a parameter must hold its default. The migration relies on
        // this, since the defaults of the superseded parameters are their markers.
        EXPECT_EQ(p->GetValue(), r.defaultValue) << "parameter " << r.index;
    }
    EXPECT_TRUE(P(0, 2)->GetFlags() & kFlagMinIsOff);
    EXPECT_TRUE(P(0, kGloVoices)->GetFlags() & kFlagMaxIsInfinite);
    EXPECT_EQ(P(0, 28)->GetDescriptor()->displayCut, 5);
    EXPECT_EQ(P(0, 28)->GetDescriptor()->divisor, 10000);
    EXPECT_FLOAT_EQ(P(0, 165)->GetDescriptor()->curve, 4.0f);
    EXPECT_STREQ(P(0, 165)->GetDescriptor()->unit, "cent");
}

TEST_F(GlobalPartTest, MatrixListsShowTheSourceAndDestinationTexts)
{
    Parameter_c* source = P(0, kMatrixSourceBase);
    // Sources run from -1 to 25, which makes 27 entries of 16 characters.
    EXPECT_EQ(std::strlen(source->GetListText()), 27u * 16u);
    // An entry is found by its distance from the minimum, not by the value itself: 13 - (-1) = 14,
    // so the text starts at character 14 * 16 = 224. With -1 it starts at 0, the entry of dashes.
    source->SetValueClamped(13);
    EXPECT_EQ(source->GetListEntryText(), "LFO 1           ");
    source->SetValueClamped(-1);
    EXPECT_EQ(source->GetListEntryText(), "      - - -     ");
    // Row 23 is the last of the 24 matrix rows. Destinations run from -1 to 46, giving 48 entries
    // of 16 characters.
    Parameter_c* destination = P(0, kMatrixDestinationBase + 23);
    EXPECT_EQ(std::strlen(destination->GetListText()), 48u * 16u);
    destination->SetValueClamped(44);
    EXPECT_EQ(destination->GetListEntryText(), "Main $Filter Bal");
}

// Programs of older versions name list entries by their old texts.
TEST_F(GlobalPartTest, OlderEntryTextsSelectTheirValues)
{
    // The stored texts keep their padding, since they are whole entries: 16 characters for the
    // matrix lists, 14 for generator and effect types, 4 for the voices. Several texts may lead to
    // one value, as both aftertouch texts do with 3.
    struct Case {
        int32_t index;
        const char* stored;
        int32_t value;
    } cases[] = {
        {kMatrixSourceBase + 5, "Aftertouch(poly)", 3},
        {kMatrixSourceBase + 5, "Aftertouch(mono)", 3},
        {kMatrixSourceBase + 5, "Modulation Wheel", 5},
        {kMatrixDestinationBase, "Amplitude Osc 3 ", 8},
        {kMatrixDestinationBase, "Pulsewidth Osc 2", 6},
        {kMatrixDestinationBase, "Main Pitch      ", 46},
        {kMatrixDestinationBase, "Osc 3$Amplitude ", 8},
        {85, "      Mr.Noise", 2},
        {93, "       DIGITAL", 1},
        {85, " Audio Input  ", 3},
        {101, "        Silk    ", 0},
        {104, "        Cream   ", 1},
        {104, " Comb           ", 3},
        {115, "       5 Stage", 1},
        {123, "      Chorus 2", 2},
        {123, "        Reverb", 6},
        {125, " Compressor   ", 10},
        {125, " LoFi         ", 11},
        {kGloVoices, " 8  ", 8},
        {kGloVoices, "all ", 13},
        {kGloVoices, "mono", 1},
    };
    for (const Case& c : cases) {
        Parameter_c* p = P(1, c.index);
        // Neighbouring cases share a parameter and sometimes a result. Without the reset, a second
        // aftertouch text that matched nothing could still read the 3 set by the first and pass.
        p->SetValueClamped(p->GetDefault());
        p->SelectListEntry(c.stored);
        EXPECT_EQ(p->GetValue(), c.value) << "parameter " << c.index << " with \"" << c.stored << "\"";
    }
}

TEST_F(GlobalPartTest, ThirdAndFourthEffectSlotsKnowNoOlderTexts)
{
    // A null aliasTables leaves only the current texts to select by. The check of 123, the first
    // slot, is the counterpart: it fails if the older texts were missing everywhere.
    EXPECT_EQ(P(0, 161)->GetDescriptor()->aliasTables, nullptr);
    EXPECT_EQ(P(0, 163)->GetDescriptor()->aliasTables, nullptr);
    EXPECT_NE(P(0, 123)->GetDescriptor()->aliasTables, nullptr);
}

TEST_F(GlobalPartTest, OldFilterBalanceMovesNegatedIntoItsSuccessor)
{
    // SetRawValue only plants the old value, as a loaded program would; the move happens in
    // ParameterChanged, where index -1 stands for every parameter of the layer.
    P(1, kGloOldFilterBalance)->SetRawValue(40);
    glo.ParameterChanged(1, -1);
    EXPECT_EQ(P(1, kGloFilterBalance)->GetValue(), -40);
    // Taking the old value back to its marker is what makes the move happen once. If 40 stayed,
    // the next call would write -40 over whatever the user had set in the successor since.
    EXPECT_EQ(P(1, kGloOldFilterBalance)->GetValue(), 0);
    // Other layers keep theirs.
    EXPECT_EQ(P(0, kGloFilterBalance)->GetValue(), 0);
}

TEST_F(GlobalPartTest, OldSpreadReachesAllFourGeneratorSlots)
{
    // The old parameter held one spread for all generators, so its single value is copied to four
    // successors. A spread of 0 is a real setting, which is why the marker is 5001 and not 0.
    P(2, kGloOldSpread)->SetRawValue(1200);
    glo.ParameterChanged(2, kGloOldSpread);  // a single write migrates as well
    for (int32_t g = 0; g < 4; ++g)
        EXPECT_EQ(P(2, kGloSpread0 + g)->GetValue(), 1200) << "slot " << g;
    EXPECT_EQ(P(2, kGloOldSpread)->GetValue(), 5001);
}

TEST_F(GlobalPartTest, OldEffectRouteSendsSlotZeroOut)
{
    // For the old route, 0 and 1 are real values and 2 is the marker. The 1 arrives as the list
    // value whose entry reads "Out ".
    P(3, kGloOldEffect0Route)->SetRawValue(1);
    glo.ParameterChanged(3, kGloOldEffect0Route);
    EXPECT_EQ(P(3, kGloEffect0Route)->GetValue(), 1);
    EXPECT_EQ(P(3, kGloEffect0Route)->GetListEntryText(), "Out ");
    EXPECT_EQ(P(3, kGloOldEffect0Route)->GetValue(), 2);
}

TEST_F(GlobalPartTest, MarkersAndOtherIndicesMigrateNothing)
{
    // The successors get values other than their defaults, so a marker moved by mistake would
    // show: 5001, for example, would turn 300 into 5000.
    P(0, kGloSpread0)->SetRawValue(300);
    P(0, kGloFilterBalance)->SetRawValue(25);
    P(0, kGloEffect0Route)->SetRawValue(1);
    glo.ParameterChanged(0, -1);  // every superseded parameter holds its marker
    EXPECT_EQ(P(0, kGloSpread0)->GetValue(), 300);
    EXPECT_EQ(P(0, kGloFilterBalance)->GetValue(), 25);
    EXPECT_EQ(P(0, kGloEffect0Route)->GetValue(), 1);
    // A change of an unrelated parameter leaves a pending superseded value alone.
    P(0, kGloOldSpread)->SetRawValue(700);
    // Naming one superseded parameter handles that one alone: the 700 waiting in the old spread
    // stays put until its own index, or -1, is reported.
    glo.ParameterChanged(0, kGloOldFilterBalance);
    EXPECT_EQ(P(0, kGloSpread0)->GetValue(), 300);
    glo.ParameterChanged(0, kGloOldSpread);
    EXPECT_EQ(P(0, kGloSpread0 + 3)->GetValue(), 700);
}

TEST_F(GlobalPartTest, MigrationClampsIntoTheSuccessorsRange)
{
    // 5000 is the last value below the marker, so it still has to migrate, and unchanged.
    P(0, kGloOldSpread)->SetRawValue(5001 - 1);
    glo.ParameterChanged(0, -1);
    EXPECT_EQ(P(0, kGloSpread0)->GetValue(), 5000);
    P(0, kGloOldSpread)->SetRawValue(9000);  // beyond every range: clamped, never stored as is
    glo.ParameterChanged(0, -1);
    EXPECT_EQ(P(0, kGloSpread0 + 1)->GetValue(), 5000);
}

TEST(GlobalPart, AMissingSetOrRowStopsQuietly)
{
    QuendrixGlo_c glo;
    // Without a place to store the set, nothing is defined, and later calls on the same part must
    // cope with having no parameters.
    glo.DefineParameters(nullptr, 4);
    EXPECT_EQ(glo.GetParaSet(), nullptr);
    EXPECT_FALSE(glo.ParameterChanged(0, -1));
    ParaSet_c* holder = nullptr;
    // The failed attempt must not spoil the object: the same part can still be defined properly
    // afterwards.
    glo.DefineParameters(&holder, 4);
    // Only layers 0 to 3 exist. Both 7 and -1 as the layer must return without touching a set;
    // layer 0 still holding 5001 shows that -1 was not taken as the first layer, nor as all of
    // them.
    glo.ParameterChanged(7, -1);  // no such layer: nothing to migrate
    glo.ParameterChanged(-1, kGloOldSpread);
    EXPECT_EQ(holder->GetValue(0, kGloOldSpread), 5001);
}

TEST(GlobalPart, ASecondDefinitionKeepsValues)
{
    QuendrixGlo_c glo;
    ParaSet_c* holder = nullptr;
    glo.DefineParameters(&holder, 4);
    // Four differs from the default of 13, so a second definition that reset the values would be
    // noticed.
    holder->GetParameter(2, kGloVoices)->SetValueClamped(4);
    glo.DefineParameters(&holder, 4);
    EXPECT_EQ(holder->GetValue(2, kGloVoices), 4);
}

}  // namespace

namespace {

// The effect list of the type parameters names, entry by entry, the type the slot then runs.
TEST(EffectTypes, ListEntriesMatchTheTypeParametersList)
{
    const GlobalParameterDef_s* d = FindGlobalParameterDef(123);
    ASSERT_NE(d, nullptr);
    // Copied into a string so that entries can be cut out by position; the text has no separators
    // between them.
    const std::string list = d->listText;
    ASSERT_EQ(GetEffectTypes().size(), 12u);
    std::set<ModuleClass_e> classes;
    for (const EffectType_s& t : GetEffectTypes()) {
        // An entry starts at value * 14, so type 2 is read from character 28. This ties the value
        // stored in a program to the module that the slot runs; reordering either table alone
        // breaks the match.
        EXPECT_EQ(list.substr(static_cast<size_t>(t.value) * 14, 14), t.listEntry) << "type " << int(t.value);
        // insert reports false for a class already present, so two types may not share a module
        // class. The inner loop then requires a row of that class for each of the four effect
        // slots.
        EXPECT_TRUE(classes.insert(t.module).second);
        for (int32_t slot = 0; slot < 4; ++slot)
            EXPECT_NE(FindEngineModuleRow(t.module, slot), nullptr) << t.listEntry;
    }
    EXPECT_EQ(EffectTypeClass(2), ModuleClass_e::kChorus2);
    EXPECT_EQ(EffectTypeClass(5), ModuleClass_e::kGloFil);
    // 12 is one past the last type and -1 lies before the first; both must give kNone and not
    // index outside the table.
    EXPECT_EQ(EffectTypeClass(12), ModuleClass_e::kNone);
    EXPECT_EQ(EffectTypeClass(-1), ModuleClass_e::kNone);
}

}  // namespace
