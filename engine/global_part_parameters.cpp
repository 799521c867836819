// The 170 parameters of the global part, as the stored block orders them, with their list texts
// and the older list texts that let programs of earlier versions load their list values.
#include "engine/global_part_parameters.h"

namespace {

constexpr GlobalList_e kOwn = GlobalList_e::kOwn;

// Generator types. Slot 0 alone can take the audio input.
constexpr const char* kGeneratorTypes0 = " Analog        Digital       Noise         Audio Input  ";
constexpr const char* kGeneratorTypes = " Analog        Digital       Noise        ";
constexpr const char* kGeneratorTypeAliases[] = {
    "       Analog       Digital2      Mr.Noise Audio Input  ",
    "       ANALOG       DIGITAL       NOISE    Audio Input  ",
    "       Analog       Digital       Noise    Audio Input  ",
    nullptr,
};

// Filter models. The first older text named types 0 and 1 differently; those two entries are kept
// as markers that no stored program names.
constexpr const char* kFilterTypes = " Silk            Cream           Scream          Comb           ";
constexpr const char* kFilterTypeAliases[] = {
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX Scream          Comb           ",
    "        Silk            Cream    Scream          Comb           ",
    nullptr,
};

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

constexpr const char* kVoiceCounts = "mono  2   3   4   5   6   7   8   9  10  11  12  all";
constexpr const char* kVoiceCountAliases[] = {" 1   2   3   4   5   6   7   8  xxxxxxxxxxxxxxxxall ", nullptr};

// Shorthands for the rows below.
constexpr GlobalParameterDef_s Numeric(int16_t first, int16_t last, const char* name, const char* unit, float curve,
                                       int32_t minimum, int32_t maximum, int16_t decimals, int32_t defaultValue,
                                       int16_t displayCut = 0)
{
    return {first, last, name, kParamNumeric, unit, curve, minimum, maximum, decimals, defaultValue, displayCut,
            kOwn, nullptr, nullptr};
}
constexpr GlobalParameterDef_s Switch(int16_t first, const char* name, int32_t defaultValue)
{
    return {first, first, name, kParamSwitch, "", 0.0f, 0, 1, 3, defaultValue, 0, kOwn, nullptr, nullptr};
}
constexpr GlobalParameterDef_s List(int16_t first, int16_t last, const char* name, int32_t minimum, int32_t maximum,
                                    int16_t width, int32_t defaultValue, const char* text,
                                    const char* const* aliases = nullptr, GlobalList_e list = kOwn)
{
    return {first, last, name, kParamList, "", 0.0f, minimum, maximum, width, defaultValue, 0, list, text, aliases};
}
constexpr GlobalParameterDef_s Level(int16_t first, const char* name, int32_t minimum, int32_t maximum,
                                     int32_t defaultValue)
{
    return {first, first, name, kParamLevel, "dB", 0.0f, minimum, maximum, 0, defaultValue, 0, kOwn, nullptr, nullptr};
}
constexpr GlobalParameterDef_s Text(int16_t first, const char* name)
{
    return {first, first, name, kParamText, "", 0.0f, 0, 0, 0, 0, 0, kOwn, nullptr, nullptr};
}

constexpr GlobalParameterDef_s kDefs[] = {
    Numeric(0, 0, "Version", "", 0.0f, 200, 9900, 2, 200),
    Text(1, "PrgName"),
    Level(2, "Main Vol.", -151, 30, -30),
    {3, 3, "Scal.Centr", kParamNote, "", 0.0f, 24, 108, 0, 60, 0, kOwn, nullptr, nullptr},
    List(4, 27, "Mod.Source", -1, 25, 16, -1, nullptr, nullptr, GlobalList_e::kMatrixSources),
    Numeric(28, 51, "Mod.Amount", "", 0.0f, -10000, 10000, 4, 0, 5),
    List(52, 75, "Mod.Dest.", -1, 46, 16, -1, nullptr, nullptr, GlobalList_e::kMatrixDestinations),
    Switch(76, "DMVol", 1),
    Switch(77, "DMVel", 1),
    Switch(78, "DMWh ", 1),
    Text(79, "Unused"),
    Text(80, "Unused"),
    Switch(81, "LFO0 Perm", 0),
    Switch(82, "LFO1 Perm", 0),
    Switch(83, "LFO2 Perm", 0),
    Switch(84, "LFO3 Perm", 0),
    List(85, 85, "Gen 0 Type", 0, 3, 14, 1, kGeneratorTypes0, kGeneratorTypeAliases),
    Switch(86, "Gen 0 On", 1),
    Numeric(87, 87, "Gen 0 Route", "", 0.0f, 0, 4, 0, 0),
    Level(88, "Gen0 Vol.", -211, 0, -30),
    List(89, 89, "Gen 1 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(90, "Gen 1 On", 0),
    Numeric(91, 91, "Gen 1 Route", "", 0.0f, 0, 3, 0, 0),
    Level(92, "Gen1 Vol.", -211, 0, -30),
    List(93, 93, "Gen 2 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(94, "Gen 2 On", 0),
    Numeric(95, 95, "Gen 2 Route", "", 0.0f, 0, 4, 0, 0),
    Level(96, "Gen2 Vol.", -211, 0, -30),
    List(97, 97, "Gen 3 Type", 0, 2, 14, 1, kGeneratorTypes, kGeneratorTypeAliases),
    Switch(98, "Gen 3 On", 0),
    Numeric(99, 99, "Gen 3 Route", "", 0.0f, 0, 3, 0, 0),
    Level(100, "Gen3 Vol.", -211, 0, -30),
    List(101, 101, "Var 0 Type", 0, 3, 16, 1, kFilterTypes, kFilterTypeAliases),
    Switch(102, "Var 0 On", 1),
    Numeric(103, 103, "Var 0 Route", "", 0.0f, 0, 5, 0, 1),
    List(104, 104, "Var 1 Type", 0, 3, 16, 1, kFilterTypes, kFilterTypeAliases),
    Switch(105, "Var 1 On", 0),
    Numeric(106, 106, "Var 1 Route", "", 0.0f, 1, 5, 0, 1),
    Numeric(107, 107, "Var01Bal", "", 0.0f, -100, 100, 2, 0),
    Numeric(108, 108, "EnvDepth0", "", 0.0f, 0, 100, 2, 100),
    Switch(109, "EnvInv0", 0),
    Numeric(110, 110, "EnvDepth1", "", 0.0f, 0, 100, 2, 100),
    Switch(111, "EnvInv1", 0),
    List(112, 112, "Gen Sel", 0, 1, 2, 0, "1324"),
    List(113, 113, "Env Sel", 0, 7, 2, 7, "O1O2O3O4P V1V2A "),
    List(114, 114, "Mod Sel", 0, 5, 1, 4, "1234XA"),
    List(115, 115, "Env 0 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(116, 116, "Env 1 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(117, 117, "Env 2 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(118, 118, "Env 3 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(119, 119, "Env 4 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(120, 120, "Env 5 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(121, 121, "Env 6 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(122, 122, "Env 7 Type", 0, 1, 14, 0, kEnvelopeTypes, kEnvelopeTypeAliases),
    List(123, 123, "Eff 0 Type", 0, 11, 14, 0, kEffectTypes, kEffectTypeAliases),
    Switch(124, "Eff 0 On", 0),
    List(125, 125, "Eff 1 Type", 0, 11, 14, 1, kEffectTypes, kEffectTypeAliases),
    Switch(126, "Eff 1 On", 0),
    Numeric(127, 127, "Exactness", "%", 0.0f, 90, 100, 2, 100),
    List(128, 128, "SV 0 Type", 0, 3, 2, 0, "LPHPBPBR"),
    List(129, 129, "SV 0 Mode", 0, 1, 2, 0, "1224"),
    List(130, 130, "SV 1 Type", 0, 3, 2, 0, "LPHPBPBR"),
    List(131, 131, "SV 1 Mode", 0, 1, 2, 0, "1224"),
    List(132, 132, "Voices", 1, 13, 4, 13, kVoiceCounts, kVoiceCountAliases),
    Switch(133, "Env-Legato", 0),
    Numeric(134, 134, "Var0Pan", "", 0.0f, -100, 100, 2, 0),
    Numeric(135, 135, "Var1Pan", "", 0.0f, -100, 100, 2, 0),
    Numeric(136, 136, "Vel->Vol", "%", 0.0f, 0, 100, 2, 100),
    Numeric(137, 137, "Vel->F1Cut", "%", 0.0f, 0, 100, 2, 0),
    Numeric(138, 138, "Vel->F2Cut", "%", 0.0f, 0, 100, 2, 0),
    Numeric(139, 139, "Spread", "cent", 4.0f, 0, 5001, 2, 5001),
    Switch(140, "Sync 1 from 0", 0),
    Switch(141, "Sync 3 from 2", 0),
    Numeric(142, 142, "Var01Bal", "", 0.0f, -100, 100, 2, 0),
    Numeric(143, 143, "Cutoff    F0", "Hz", 4.0f, 40, 20000, 0, 20000),
    Numeric(144, 144, "Resonance F0", "%", 0.0f, 0, 100, 0, 0),
    Numeric(145, 145, "Keytrack  F0", "%", 0.0f, 0, 100, 2, 0),
    Numeric(146, 146, "Cutoff    F1", "Hz", 4.0f, 40, 20000, 0, 20000),
    Numeric(147, 147, "Resonance F1", "%", 0.0f, 0, 100, 0, 0),
    Numeric(148, 148, "Keytrack  F1", "%", 0.0f, 0, 100, 2, 0),
    Switch(149, "LFO0 Perm Retrigger", 0),
    Switch(150, "LFO1 Perm Retrigger", 0),
    Switch(151, "LFO2 Perm Retrigger", 0),
    Switch(152, "LFO3 Perm Retrigger", 0),
    Numeric(153, 153, "Fx 0 Route", "", 0.0f, 0, 2, 0, 2),
    List(154, 154, "Fx 0 Route", 0, 1, 4, 0, "Fx 2Out "),
    List(155, 155, "Fx 1 Route", 0, 1, 4, 0, "Fx 3Out "),
    List(156, 156, "Fx 2 Route", 0, 1, 4, 0, "Fx 4Out "),
    Numeric(157, 157, "Layers used", "", 0.0f, 0, 4, 0, 1),
    Numeric(158, 158, "AnaSpe", "Hz", 4.0f, 1, 10000, 4, 204),
    Numeric(159, 159, "AnaDri", "cent", 4.0f, 0, 10000, 3, 0),
    List(160, 160, "Fx Sel", 0, 3, 1, 0, "1234"),
    List(161, 161, "Eff 2 Type", 0, 11, 14, 0, kEffectTypes),
    Switch(162, "Eff 2 On", 0),
    List(163, 163, "Eff 3 Type", 0, 11, 14, 1, kEffectTypes),
    Switch(164, "Eff 3 On", 0),
    Numeric(165, 168, "Spread", "cent", 4.0f, 0, 5000, 2, 0),
    Numeric(169, 169, "MatrixSel", "", 0.0f, 0, 1, 0, 0),
};

}  // namespace

std::span<const GlobalParameterDef_s> GetGlobalParameterDefs()
{
    return kDefs;
}

const GlobalParameterDef_s* FindGlobalParameterDef(int32_t index)
{
    for (const GlobalParameterDef_s& d : kDefs)
        if (index >= d.first && index <= d.last)
            return &d;
    return nullptr;
}
