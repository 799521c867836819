// The effect types an effect slot can run, by the value of its "Eff k Type" parameter. The type
// order (the list the editor shows) differs from the order in which the effect module rows are
// registered and connected, so code maps a type to its class here, never by position.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_classes.h"

constexpr int32_t kEffectTypes = 12;

struct EffectType_s {
    int8_t value;
    const char* listEntry;  // the type's entry in the effect list, 14 characters
    ModuleClass_e module;
};

std::span<const EffectType_s> GetEffectTypes();
// The class of a type value; kNone outside 0..11.
ModuleClass_e EffectTypeClass(int32_t value);
