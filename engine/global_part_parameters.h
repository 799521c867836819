// The parameters of the global part (QuendrixGlo_c), one set per layer: index, name, type, raw
// range, display, default and list texts. The index is the position in the stored block, so these
// rows are part of the stored format. Matrix row r keeps its source at 4 + r, its amount at 28 + r
// and its destination at 52 + r.
#pragma once

#include <cstdint>
#include <span>

#include "framework/parameter.h"

constexpr int32_t kGlobalParameterCount = 170;
constexpr int32_t kMatrixRows = 24;
constexpr int32_t kMatrixSourceBase = 4;
constexpr int32_t kMatrixAmountBase = 28;
constexpr int32_t kMatrixDestinationBase = 52;

// Indices the engine and the migration name.
enum GlobalParameter_e : int32_t {
    kGloMainVolume = 2,
    kGloDrumModeWheel = 78,
    kGloGenerator0Type = 85,  // generator slot g: type 85 + 4g, on 86 + 4g, route 87 + 4g, level 88 + 4g
    kGloFilter0Type = 101,
    kGloFilter0Route = 103,
    kGloFilter1Route = 106,
    kGloOldFilterBalance = 107,
    kGloVoices = 132,
    kGloOldSpread = 139,
    kGloFilterBalance = 142,
    kGloOldEffect0Route = 153,
    kGloEffect0Route = 154,
    kGloLayersUsed = 157,
    kGloSpread0 = 165,  // spreads of generator slots 0..3 at 165..168
    kGloMatrixPage = 169,
};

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
