// ParameterDef_s and ParameterTable_s: a module's parameters as data. Each module keeps one constexpr
// table of definitions with named fields and declares it in one call (Part_c::DeclareParameterTable);
// every definition goes through the definer of its type, so a table row and the definer call it
// stands for make the same descriptor.
#pragma once

#include <cstdint>
#include <span>

#include "framework/parameter.h"

// One parameter of a module row. Only the fields its type reads matter:
//   numeric   unit, minimum, maximum, decimals, value, curve, displayCut
//   list      unit, minimum, maximum, width (characters per entry), value, list, aliases
//   switch    value
//   midi      minimum, maximum, value
//   note      minimum, maximum, decimals (0: note, 2: note × 100 + cents), value
//   level     minimum and maximum in whole dB, value in 0.2 dB steps, minimumIsOff
//   pan       nothing else
//   text      text (the default), fileNameOnly, noExtension
//   array     width (the element count)
//   string    fileNameOnly, noExtension
// infiniteAtMaximum shows the maximum of any type as "oo".
struct ParameterDef_s {
    int32_t index = 0;
    const char* name = "";
    ParameterType_e type = kParamUndefined;
    const char* unit = "";
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    int32_t decimals = 0;
    float curve = 0.0f;
    int32_t displayCut = 0;
    int32_t width = 0;
    const char* list = nullptr;
    const char* const* aliases = nullptr;
    const char* text = nullptr;
    bool minimumIsOff = false;
    bool infiniteAtMaximum = false;
    bool fileNameOnly = false;
    bool noExtension = false;
};

// A module's whole declaration: its parameters per set (the version parameter 0 included, gaps
// left undefined), the definitions and the version it declares.
struct ParameterTable_s {
    int32_t parametersPerSet = 0;
    std::span<const ParameterDef_s> parameters;
    int32_t version = 200;
    // Layer-wide modules bind set 0 at once, so they have values before a note binds their layer's.
    bool bindFirstSet = false;
};

// Writes one definition into the value of the row it names (ignored outside 0..count-1).
void DefineParameter(Parameter_c* row, int32_t count, const ParameterDef_s& def);
