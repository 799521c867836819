// The parameters of the global part (QuendrixGlo_c), one set per layer: index, name, type, raw
// range, display, default and list texts. The index is the position in the stored block, so these
// rows are part of the stored format.
#pragma once

#include <cstdint>
#include <span>

#include "framework/parameter.h"

constexpr int32_t kGlobalParameterCount = 170;
constexpr int32_t kMatrixRows = 24;

// Every index of the block, named after its parameter. A family of one parameter per slot at
// consecutive indices is given by its first member: matrix row r at base + r, LFO i and envelope
// slot e at the first + i or + e. The rows in global_part_parameters.cpp are written with these
// names.
enum GlobalParameter_e : int32_t {
    kGloVersion = 0,                  // "Version"
    kGloProgramName = 1,              // "PrgName"
    kGloMainVolume = 2,               // "Main Vol."
    kGloScaleCentre = 3,              // "Scal.Centr"
    kMatrixSourceBase = 4,            // "Mod.Source" of matrix rows 0..23
    kMatrixAmountBase = 28,           // "Mod.Amount"
    kMatrixDestinationBase = 52,      // "Mod.Dest."
    kGloDrumModeVolume = 76,          // "DMVol"
    kGloDrumModeVelocity = 77,        // "DMVel"
    kGloDrumModeWheel = 78,           // "DMWh "
    kGloUnused79 = 79,
    kGloUnused80 = 80,
    kGloLfo0Permanent = 81,           // "LFO0 Perm" .. "LFO3 Perm"
    kGloGenerator0Type = 85,          // "Gen 0 Type"
    kGloGenerator0On = 86,
    kGloGenerator0Route = 87,
    kGloGenerator0Level = 88,         // "Gen0 Vol."
    kGloGenerator1Type = 89,
    kGloGenerator1On = 90,
    kGloGenerator1Route = 91,
    kGloGenerator1Level = 92,
    kGloGenerator2Type = 93,
    kGloGenerator2On = 94,
    kGloGenerator2Route = 95,
    kGloGenerator2Level = 96,
    kGloGenerator3Type = 97,
    kGloGenerator3On = 98,
    kGloGenerator3Route = 99,
    kGloGenerator3Level = 100,
    kGloFilter0Type = 101,            // "Var 0 Type"
    kGloFilter0On = 102,
    kGloFilter0Route = 103,
    kGloFilter1Type = 104,
    kGloFilter1On = 105,
    kGloFilter1Route = 106,
    kGloOldFilterBalance = 107,       // "Var01Bal", superseded by kGloFilterBalance
    kGloFilter0EnvelopeDepth = 108,   // "EnvDepth0"
    kGloFilter0EnvelopeInvert = 109,  // "EnvInv0"
    kGloFilter1EnvelopeDepth = 110,
    kGloFilter1EnvelopeInvert = 111,
    kGloGeneratorSelect = 112,        // "Gen Sel"
    kGloEnvelopeSelect = 113,         // "Env Sel"
    kGloModulatorSelect = 114,        // "Mod Sel"
    kGloEnvelope0Type = 115,          // "Env 0 Type" .. "Env 7 Type"
    kGloEffect0Type = 123,            // "Eff 0 Type"
    kGloEffect0On = 124,
    kGloEffect1Type = 125,
    kGloEffect1On = 126,
    kGloExactness = 127,
    kGloSv0Type = 128,                // "SV 0 Type": the state-variable model's response
    kGloSv0Mode = 129,                // "SV 0 Mode": its slope
    kGloSv1Type = 130,
    kGloSv1Mode = 131,
    kGloVoices = 132,
    kGloEnvelopeLegato = 133,         // "Env-Legato"
    kGloFilter0Pan = 134,             // "Var0Pan"
    kGloFilter1Pan = 135,
    kGloVelocityToVolume = 136,       // "Vel->Vol"
    kGloVelocityToCutoff0 = 137,      // "Vel->F1Cut"
    kGloVelocityToCutoff1 = 138,
    kGloOldSpread = 139,              // "Spread", superseded by the four of kGloSpread0
    kGloSync1From0 = 140,             // "Sync 1 from 0"
    kGloSync3From2 = 141,
    kGloFilterBalance = 142,          // "Var01Bal"
    kGloFilter0Cutoff = 143,          // "Cutoff    F0"
    kGloFilter0Resonance = 144,
    kGloFilter0Keytrack = 145,
    kGloFilter1Cutoff = 146,
    kGloFilter1Resonance = 147,
    kGloFilter1Keytrack = 148,
    kGloLfo0Retrigger = 149,          // "LFO0 Perm Retrigger" .. "LFO3 Perm Retrigger"
    kGloOldEffect0Route = 153,        // "Fx 0 Route", superseded by kGloEffect0Route
    kGloEffect0Route = 154,
    kGloEffect1Route = 155,
    kGloEffect2Route = 156,
    kGloLayersUsed = 157,             // "Layers used"
    kGloDriftSpeed = 158,             // "AnaSpe"
    kGloDriftAmount = 159,            // "AnaDri"
    kGloEffectSelect = 160,           // "Fx Sel"
    kGloEffect2Type = 161,
    kGloEffect2On = 162,
    kGloEffect3Type = 163,
    kGloEffect3On = 164,
    kGloSpread0 = 165,                // "Spread" of generator slot 0
    kGloSpread1 = 166,
    kGloSpread2 = 167,
    kGloSpread3 = 168,
    kGloMatrixPage = 169,             // "MatrixSel"
};

// The lengths of the single-parameter families: LFO i at kGloLfo0Permanent + i and
// kGloLfo0Retrigger + i, envelope slot e at kGloEnvelope0Type + e.
constexpr int32_t kGloLfoSlots = 4;
constexpr int32_t kGloEnvelopeSlots = 8;

// "Voices" takes 1..12, or this value for all the layer may have.
constexpr int32_t kAllVoicesValue = 13;

// The members of a slot family, for loops over the slots.
struct GlobalGeneratorSlot_s {
    GlobalParameter_e type, on, route, level, spread;
};
struct GlobalFilterSlot_s {
    GlobalParameter_e type, on, route, envelopeDepth, envelopeInvert, svType, svMode, pan, velocityToCutoff, cutoff,
        resonance, keytrack;
};
struct GlobalEffectSlot_s {
    GlobalParameter_e type, on;
};
constexpr GlobalGeneratorSlot_s kGloGenerators[] = {
    {kGloGenerator0Type, kGloGenerator0On, kGloGenerator0Route, kGloGenerator0Level, kGloSpread0},
    {kGloGenerator1Type, kGloGenerator1On, kGloGenerator1Route, kGloGenerator1Level, kGloSpread1},
    {kGloGenerator2Type, kGloGenerator2On, kGloGenerator2Route, kGloGenerator2Level, kGloSpread2},
    {kGloGenerator3Type, kGloGenerator3On, kGloGenerator3Route, kGloGenerator3Level, kGloSpread3},
};
constexpr GlobalFilterSlot_s kGloFilters[] = {
    {kGloFilter0Type, kGloFilter0On, kGloFilter0Route, kGloFilter0EnvelopeDepth, kGloFilter0EnvelopeInvert, kGloSv0Type,
     kGloSv0Mode, kGloFilter0Pan, kGloVelocityToCutoff0, kGloFilter0Cutoff, kGloFilter0Resonance, kGloFilter0Keytrack},
    {kGloFilter1Type, kGloFilter1On, kGloFilter1Route, kGloFilter1EnvelopeDepth, kGloFilter1EnvelopeInvert, kGloSv1Type,
     kGloSv1Mode, kGloFilter1Pan, kGloVelocityToCutoff1, kGloFilter1Cutoff, kGloFilter1Resonance, kGloFilter1Keytrack},
};
constexpr GlobalEffectSlot_s kGloEffects[] = {
    {kGloEffect0Type, kGloEffect0On},
    {kGloEffect1Type, kGloEffect1On},
    {kGloEffect2Type, kGloEffect2On},
    {kGloEffect3Type, kGloEffect3On},
};
// Generator pairs: the target may follow its source's cycle ("Sync 1 from 0") and take its audio as
// modulation.
struct GlobalGeneratorPair_s {
    int32_t source;
    int32_t target;
    GlobalParameter_e sync;
};
constexpr int32_t kGeneratorPairs = 2;
constexpr GlobalGeneratorPair_s kGloGeneratorPairs[kGeneratorPairs] = {{0, 1, kGloSync1From0}, {2, 3, kGloSync3From2}};
// The routes of effect slots 0..2 (slot 3 has none).
constexpr GlobalParameter_e kGloEffectRoutes[] = {kGloEffect0Route, kGloEffect1Route, kGloEffect2Route};

// Which list a list parameter shows: its own text, or one of the two matrix lists that the global
// part builds from the modulation tables.
enum class GlobalList_e : uint8_t { kOwn, kMatrixSources, kMatrixDestinations };

// One definition, serving the indices first..last.
struct GlobalParameterDef_s {
    int16_t first;
    int16_t last;
    const char* name;
    ParameterType_e type;
    const char* unit;
    float curve;               // 0 is linear
    int32_t minimum;           // raw; a level whose minimum is off starts one step lower
    int32_t maximum;           // raw
    int16_t decimalsOrWidth;   // numeric: decimals; list: entry width
    int32_t defaultValue;      // raw
    int16_t displayCut;        // numeric texts cut after this many characters when > 0
    GlobalList_e list;
    const char* listText;            // own list entries, each decimalsOrWidth characters
    const char* const* aliasTexts;   // null-terminated older list texts, or null
};

std::span<const GlobalParameterDef_s> GetGlobalParameterDefs();
// The definition that serves an index; null outside 0..169.
const GlobalParameterDef_s* FindGlobalParameterDef(int32_t index);
