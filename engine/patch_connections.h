// The patch-bay connections of the engine, in registration order: which bus each module row writes
// into, most of them only while a route parameter of the global part holds a given value in the
// layer's set. Order matters: a module asking at note-on takes the first connection that matches.
#pragma once

#include <cstdint>
#include <span>

#include "engine/engine_buses.h"
#include "engine/module_classes.h"

constexpr int32_t kConditionalConnections = 175;
constexpr int32_t kUnconditionalConnections = 19;

struct PatchConnection_s {
    const char* name;        // blanks are part of the names
    ModuleClass_e module;    // the receiving module row
    int8_t order;
    EngineBus_e firstOutput;
    EngineBus_e secondOutput;  // kNoBus for one output
    int16_t condition;       // a global-part parameter; -1: unconditional
    int8_t value;            // the value the condition expects
};

std::span<const PatchConnection_s> GetPatchConnections();
