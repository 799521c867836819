// The 170 parameters of the global part, as the stored block orders them, with their list texts
// and the older list texts that let programs of earlier versions load their list values.
#include "engine/global_part_parameters.h"

namespace {

// Lets the row helpers below name the list kind briefly; kOwn marks a row that brings its own text
// or needs none.
constexpr GlobalList_e kOwn = GlobalList_e::kOwn;

// Generator types. Slot 0 alone can take the audio input.
constexpr const char* kGeneratorTypes0 = " Analog        Digital       Noise         Audio Input  ";
// Entries are 14 characters wide with no separator, and the position gives the value: 0 Analog, 1
// Digital, 2 Noise. Padding is part of the data, since one lost space would shift every later
// entry.
constexpr const char* kGeneratorTypes = " Analog        Digital       Noise        ";
// All four generator slots share these texts. Slots 1 to 3 end at value 2, so the fourth entry
// matters to slot 0 alone. The null ends the array.
constexpr const char* kGeneratorTypeAliases[] = {
    "       Analog       Digital2      Mr.Noise Audio Input  ",
    "       ANALOG       DIGITAL       NOISE    Audio Input  ",
    "       Analog       Digital       Noise    Audio Input  ",
    nullptr,
};

// Filter models. The first older text named types 0 and 1 differently; those two entries are kept
// as markers that no stored program names.
constexpr const char* kFilterTypes = " Silk            Cream           Scream          Comb           ";
// The 32 X characters fill exactly two entries of 16, which keeps Scream and Comb at positions 2
// and 3.
constexpr const char* kFilterTypeAliases[] = {
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX Scream          Comb           ",
    "        Silk            Cream    Scream          Comb           ",
    nullptr,
};

// Two entries of 14 characters, shared by the eight envelope slots. The older text below has the
// same width but pads on the left, so the two spellings differ only in their spaces.
constexpr const char* kEnvelopeTypes = " ADSFR         5 Stage      ";
constexpr const char* kEnvelopeTypeAliases[] = {"       ADSFR         5 Stage", nullptr};

// Effect types, in the order of the type value (not the order of the module rows).
constexpr const char* kEffectTypes =
    " Delay         Chorus        Chorus 2      Phaser        Flanger       Filter        Reverb        "
    "StDelay       Gator         WahWah        Compressor    LoFi         ";
// "XXXXXXXXXXXXXX" marks types that had no older name. The last four entries are the current ones,
// each a full 14 characters wide.
constexpr const char* kEffectTypeAliases[] = {
    "      Delay         Chorus  XXXXXXXXXXXXXX      Phaser  XXXXXXXXXXXXXX      Filter         Reverb        "
    "StDelay Gator         WahWah        Compressor    LoFi         ",
    "       Delay         Chorus       Chorus 2       Phaser XXXXXXXXXXXXXX       Filter         Reverb       "
    "StDelay Gator         WahWah        Compressor    LoFi         ",
    nullptr,
};

// Thirteen entries of 4 characters for the values 1..13. The list starts at 1, so "mono" is value
// 1 and " all" is value 13.
constexpr const char* kVoiceCounts = "mono  2   3   4   5   6   7   8   9  10  11  12  all";
// The older text has numbers up to 8 only. Sixteen x characters stand in for the four entries 9 to
// 12, so that "all " still falls on value 13.
constexpr const char* kVoiceCountAliases[] = {" 1   2   3   4   5   6   7   8  xxxxxxxxxxxxxxxxall ", nullptr};

// Shorthands for the rows below; a run serves first..last with one definition.
constexpr GlobalParameterDef_s NumericRun(int32_t first, int32_t last, const char* name, const char* unit, float curve,
                                          int32_t minimum, int32_t maximum, int16_t decimals, int32_t defaultValue,
                                          int16_t displayCut = 0)
{
    // The values follow the field order of GlobalParameterDef_s, so a field added or moved there
    // must be matched in every helper here. The indexes are cast because braces do not accept an
    // implicit narrowing.
    return {static_cast<int16_t>(first), static_cast<int16_t>(last), name, kParamNumeric, unit, curve, minimum,
            maximum, decimals, defaultValue, displayCut, kOwn, nullptr, nullptr};
}
// A single parameter is a run whose first and last index are equal; it leaves the display cut at
// 0.
constexpr GlobalParameterDef_s Numeric(int32_t index, const char* name, const char* unit, float curve, int32_t minimum,
                                       int32_t maximum, int16_t decimals, int32_t defaultValue)
{
    return NumericRun(index, index, name, unit, curve, minimum, maximum, decimals, defaultValue);
}
constexpr GlobalParameterDef_s Switch(int32_t index, const char* name, int32_t defaultValue)
{
    // A switch is fixed to the range 0..1. DefineOne passes on only its name and default, so the
    // other fields are fillers.
    return {static_cast<int16_t>(index), static_cast<int16_t>(index), name, kParamSwitch, "", 0.0f, 0, 1, 3,
            defaultValue, 0, kOwn, nullptr, nullptr};
}
// The text holds all entries back to back, each `width` characters long: "LPHPBPBR" with width 2
// reads as LP, HP, BP and BR for the values 0 to 3. Its length must therefore be the width times
// the number of values. Without aliases the list has no older texts.
constexpr GlobalParameterDef_s List(int32_t index, const char* name, int32_t minimum, int32_t maximum, int16_t width,
                                    int32_t defaultValue, const char* text, const char* const* aliases = nullptr)
{
    // The entry width goes into the field that holds the number of decimals in a numeric row.
    return {static_cast<int16_t>(index), static_cast<int16_t>(index), name, kParamList, "", 0.0f, minimum, maximum,
            width, defaultValue, 0, kOwn, text, aliases};
}
// A run of the matrix lists, whose texts the global part builds.
constexpr GlobalParameterDef_s ListRun(int32_t first, int32_t last, const char* name, int32_t minimum, int32_t maximum,
                                       int16_t width, int32_t defaultValue, GlobalList_e list)
{
    // Text and aliases stay null here. The `list` field tells DefineOne which of its two built
    // tables to take them from, so a run given kOwn would end up without any text.
    return {static_cast<int16_t>(first), static_cast<int16_t>(last), name, kParamList, "", 0.0f, minimum, maximum,
            width, defaultValue, 0, list, nullptr, nullptr};
}
// Minimum, maximum and default are raw steps of a fifth of a decibel: -151, 30 and -30 mean off
// below -30 dB, a top of 6 dB and a default of -6 dB.
constexpr GlobalParameterDef_s Level(int32_t index, const char* name, int32_t minimum, int32_t maximum,
                                     int32_t defaultValue)
{
    return {static_cast<int16_t>(index), static_cast<int16_t>(index), name, kParamLevel, "dB", 0.0f, minimum, maximum,
            0, defaultValue, 0, kOwn, nullptr, nullptr};
}
constexpr GlobalParameterDef_s Text(int32_t index, const char* name)
{
    // Only the name reaches DefineText; a text parameter always starts empty.
    return {static_cast<int16_t>(index), static_cast<int16_t>(index), name, kParamText, "", 0.0f, 0, 0, 0, 0, 0, kOwn,
            nullptr, nullptr};
}

// Rows must stay in index order, as the check below demands. Ranges and defaults are raw integers.
// The defaults of the three superseded rows (kGloOldFilterBalance 0, kGloOldEffect0Route 2,
// kGloOldSpread 5001) double as the markers of QuendrixGlo_c::MigrateSuperseded: a stored set
// holding another value there is migrated, so changing one of them makes sets that hold the former
// default look unmigrated. The two matrix list runs start at -1, which is also their default.
// Effect slots 2 and 3 pass no older texts, unlike slots 0 and 1.
constexpr GlobalParameterDef_s kDefs[] = {
    Numeric(kGloVersion, "Version", "", 0.0f, 200, 9900, 2, 200),
    Text(kGloProgramName, "PrgName"),
    Level(kGloMainVolume, "Main Vol.", -151, 30, -30),
    {kGloScaleCentre, kGloScaleCentre, "Scal.Centr", kParamNote, "", 0.0f, 24, 108, 0, 60, 0, kOwn, nullptr, nullptr},
    ListRun(kMatrixSourceBase, kMatrixSourceBase + kMatrixRows - 1, "Mod.Source", -1, 25, 16, -1,
            GlobalList_e::kMatrixSources),
    NumericRun(kMatrixAmountBase, kMatrixAmountBase + kMatrixRows - 1, "Mod.Amount", "", 0.0f, -10000, 10000, 4, 0, 5),
    ListRun(kMatrixDestinationBase, kMatrixDestinationBase + kMatrixRows - 1, "Mod.Dest.", -1, 46, 16, -1,
            GlobalList_e::kMatrixDestinations),
    Switch(kGloDrumModeVolume, "DMVol", 1),
    Switch(kGloDrumModeVelocity, "DMVel", 1),
    Switch(kGloDrumModeWheel, "DMWh ", 1),
    Text(kGloUnused79, "Unused"),
    Text(kGloUnused80, "Unused"),
    Switch(kGloLfo0Permanent, "LFO0 Perm", 0),
    Switch(kGloLfo0Permanent + 1, "LFO1 Perm", 0),
    Switch(kGloLfo0Permanent + 2, "LFO2 Perm", 0),
    Switch(kGloLfo0Permanent + 3, "LFO3 Perm", 0),
    List(kGloGenerator0Type, "Gen 0 Type", 0, 3, 14, 1, kGeneratorTypes0, kGeneratorTypeAliases),
    Switch(kGloGenerator0On, "Gen 0 On", 1),
    Numeric(kGloGenerator0Route, "Gen 0 Route", "", 0.0f, 0, 4, 0, 0),
    Level(kGloGenerator0Level, "Gen0 Vol.", -211, 0, -30),
    List(kGloGenerator1Type, "Gen 1 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(kGloGenerator1On, "Gen 1 On", 0),
    Numeric(kGloGenerator1Route, "Gen 1 Route", "", 0.0f, 0, 3, 0, 0),
    Level(kGloGenerator1Level, "Gen1 Vol.", -211, 0, -30),
    List(kGloGenerator2Type, "Gen 2 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(kGloGenerator2On, "Gen 2 On", 0),
    Numeric(kGloGenerator2Route, "Gen 2 Route", "", 0.0f, 0, 4, 0, 0),
    Level(kGloGenerator2Level, "Gen2 Vol.", -211, 0, -30),
    List(kGloGenerator3Type, "Gen 3 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(kGloGenerator3On, "Gen 3 On", 0),
    Numeric(kGloGenerator3Route, "Gen 3 Route", "", 0.0f, 0, 3, 0, 0),
    Level(kGloGenerator3Level, "Gen3 Vol.", -211, 0, -30),
    List(kGloFilter0Type, "Var 0 Type", 0, 3, 16, 1, kFilterTypes, kFilterTypeAliases),
    Switch(kGloFilter0On, "Var 0 On", 1),
    Numeric(kGloFilter0Route, "Var 0 Route", "", 0.0f, 0, 5, 0, 1),
    List(kGloFilter1Type, "Var 1 Type", 0, 3, 16, 1, kFilterTypes, kFilterTypeAliases),
    Switch(kGloFilter1On, "Var 1 On", 0),
    Numeric(kGloFilter1Route, "Var 1 Route", "", 0.0f, 1, 5, 0, 1),
    Numeric(kGloOldFilterBalance, "Var01Bal", "", 0.0f, -100, 100, 2, 0),
    Numeric(kGloFilter0EnvelopeDepth, "EnvDepth0", "", 0.0f, 0, 100, 2, 100),
    Switch(kGloFilter0EnvelopeInvert, "EnvInv0", 0),
    Numeric(kGloFilter1EnvelopeDepth, "EnvDepth1", "", 0.0f, 0, 100, 2, 100),
    Switch(kGloFilter1EnvelopeInvert, "EnvInv1", 0),
    List(kGloGeneratorSelect, "Gen Sel", 0, 1, 2, 0, "1324"),
    List(kGloEnvelopeSelect, "Env Sel", 0, 7, 2, 7, "O1O2O3O4P V1V2A "),
    List(kGloModulatorSelect, "Mod Sel", 0, 5, 1, 4, "1234XA"),
    List(kGloEnvelope0Type, "Env 0 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 1, "Env 1 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 2, "Env 2 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 3, "Env 3 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 4, "Env 4 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 5, "Env 5 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 6, "Env 6 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEnvelope0Type + 7, "Env 7 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(kGloEffect0Type, "Eff 0 Type", 0, 11, 14, 0, kEffectTypes, kEffectTypeAliases),
    Switch(kGloEffect0On, "Eff 0 On", 0),
    List(kGloEffect1Type, "Eff 1 Type", 0, 11, 14, 1, kEffectTypes, kEffectTypeAliases),
    Switch(kGloEffect1On, "Eff 1 On", 0),
    Numeric(kGloExactness, "Exactness", "%", 0.0f, 90, 100, 2, 100),
    List(kGloSv0Type, "SV 0 Type", 0, 3, 2, 0, "LPHPBPBR"),
    List(kGloSv0Mode, "SV 0 Mode", 0, 1, 2, 0, "1224"),
    List(kGloSv1Type, "SV 1 Type", 0, 3, 2, 0, "LPHPBPBR"),
    List(kGloSv1Mode, "SV 1 Mode", 0, 1, 2, 0, "1224"),
    List(kGloVoices, "Voices", 1, 13, 4, 13, kVoiceCounts, kVoiceCountAliases),
    Switch(kGloEnvelopeLegato, "Env-Legato", 0),
    Numeric(kGloFilter0Pan, "Var0Pan", "", 0.0f, -100, 100, 2, 0),
    Numeric(kGloFilter1Pan, "Var1Pan", "", 0.0f, -100, 100, 2, 0),
    Numeric(kGloVelocityToVolume, "Vel->Vol", "%", 0.0f, 0, 100, 2, 100),
    Numeric(kGloVelocityToCutoff0, "Vel->F1Cut", "%", 0.0f, 0, 100, 2, 0),
    Numeric(kGloVelocityToCutoff1, "Vel->F2Cut", "%", 0.0f, 0, 100, 2, 0),
    Numeric(kGloOldSpread, "Spread", "cent", 4.0f, 0, 5001, 2, 5001),
    Switch(kGloSync1From0, "Sync 1 from 0", 0),
    Switch(kGloSync3From2, "Sync 3 from 2", 0),
    Numeric(kGloFilterBalance, "Var01Bal", "", 0.0f, -100, 100, 2, 0),
    Numeric(kGloFilter0Cutoff, "Cutoff    F0", "Hz", 4.0f, 40, 20000, 0, 20000),
    Numeric(kGloFilter0Resonance, "Resonance F0", "%", 0.0f, 0, 100, 0, 0),
    Numeric(kGloFilter0Keytrack, "Keytrack  F0", "%", 0.0f, 0, 100, 2, 0),
    Numeric(kGloFilter1Cutoff, "Cutoff    F1", "Hz", 4.0f, 40, 20000, 0, 20000),
    Numeric(kGloFilter1Resonance, "Resonance F1", "%", 0.0f, 0, 100, 0, 0),
    Numeric(kGloFilter1Keytrack, "Keytrack  F1", "%", 0.0f, 0, 100, 2, 0),
    Switch(kGloLfo0Retrigger, "LFO0 Perm Retrigger", 0),
    Switch(kGloLfo0Retrigger + 1, "LFO1 Perm Retrigger", 0),
    Switch(kGloLfo0Retrigger + 2, "LFO2 Perm Retrigger", 0),
    Switch(kGloLfo0Retrigger + 3, "LFO3 Perm Retrigger", 0),
    Numeric(kGloOldEffect0Route, "Fx 0 Route", "", 0.0f, 0, 2, 0, 2),
    List(kGloEffect0Route, "Fx 0 Route", 0, 1, 4, 0, "Fx 2Out "),
    List(kGloEffect1Route, "Fx 1 Route", 0, 1, 4, 0, "Fx 3Out "),
    List(kGloEffect2Route, "Fx 2 Route", 0, 1, 4, 0, "Fx 4Out "),
    Numeric(kGloLayersUsed, "Layers used", "", 0.0f, 0, 4, 0, 1),
    Numeric(kGloDriftSpeed, "AnaSpe", "Hz", 4.0f, 1, 10000, 4, 204),
    Numeric(kGloDriftAmount, "AnaDri", "cent", 4.0f, 0, 10000, 3, 0),
    List(kGloEffectSelect, "Fx Sel", 0, 3, 1, 0, "1234"),
    List(kGloEffect2Type, "Eff 2 Type", 0, 11, 14, 0, kEffectTypes),
    Switch(kGloEffect2On, "Eff 2 On", 0),
    List(kGloEffect3Type, "Eff 3 Type", 0, 11, 14, 1, kEffectTypes),
    Switch(kGloEffect3On, "Eff 3 On", 0),
    NumericRun(kGloSpread0, kGloSpread3, "Spread", "cent", 4.0f, 0, 5000, 2, 0),
    Numeric(kGloMatrixPage, "MatrixSel", "", 0.0f, 0, 1, 0, 0),
};

// The rows serve 0..169 in order, each index once: a name placed out of order stops the build.
constexpr bool CoversTheBlockInOrder()
{
    // The lowest index that no row has covered yet.
    int32_t next = 0;
    for (const GlobalParameterDef_s& d : kDefs) {
        // The first test catches a gap, an overlap or a swapped row; the second catches a run
        // whose ends are reversed.
        if (d.first != next || d.last < d.first)
            return false;
        // A run moves on by its length: the matrix sources cover 4..27, so the amounts must begin
        // at 28.
        next = d.last + 1;
    }
    // The last row has to end at 169. Without this test, rows missing from the end would go
    // unnoticed.
    return next == kGlobalParameterCount;
}
// Evaluated by the compiler, so the check costs nothing at run time.
static_assert(CoversTheBlockInOrder());
// The families end where the header's counts say.
static_assert(kMatrixSourceBase + kMatrixRows == kMatrixAmountBase);
// With 24 matrix rows the amounts run from 28 to 51 and the destinations begin at 52.
static_assert(kMatrixAmountBase + kMatrixRows == kMatrixDestinationBase);
// The destinations run from 52 to 75, which puts the first drum mode switch at 76.
static_assert(kMatrixDestinationBase + kMatrixRows == kGloDrumModeVolume);
// Four switches from 81 on; the generator block begins at 85. These rows are written out singly as
// base plus offset, so the slot count has to agree with them.
static_assert(kGloLfo0Permanent + kGloLfoSlots == kGloGenerator0Type);
// Eight envelope types from 115 to 122, then the first effect type at 123.
static_assert(kGloEnvelope0Type + kGloEnvelopeSlots == kGloEffect0Type);
// Four retrigger switches from 149 to 152, then the superseded effect route at 153.
static_assert(kGloLfo0Retrigger + kGloLfoSlots == kGloOldEffect0Route);

// Scans the rows for the one whose run contains the index. Runs do not overlap, so at most one row
// fits: index 30 gives the "Mod.Amount" row that serves 28..51. It is constexpr so that the
// assertion below can use it during the build.
constexpr const GlobalParameterDef_s* FindRow(int32_t index)
{
    for (const GlobalParameterDef_s& d : kDefs)
        if (index >= d.first && index <= d.last)
            return &d;
    // Reached for a negative index or one from 170 up, since the rows leave no gaps in between.
    return nullptr;
}
// Ties the top of the "Voices" list to the constant that other code compares with. Extending the
// list means changing its maximum, both voice count texts and kAllVoicesValue together.
static_assert(FindRow(kGloVoices)->maximum == kAllVoicesValue);

}  // namespace

// Gives one element per row and not per parameter, so a position in the span is not a parameter
// index; use FindGlobalParameterDef to look one up.
std::span<const GlobalParameterDef_s> GetGlobalParameterDefs()
{
    // The span refers to the constant table itself, so it stays valid for the whole run of the
    // program.
    return kDefs;
}

// Returns a pointer into the constant table, which the caller must not free, or null for an index
// outside 0..169. Indexes of one run get the same pointer, so the row alone does not tell which of
// them was asked for.
const GlobalParameterDef_s* FindGlobalParameterDef(int32_t index)
{
    return FindRow(index);
}
