// The engine's module rows, in registration order. A row holds the objects of one module class and
// order (instance number): the engine's own object, one per layer or one per voice. The order of
// the rows is the order of the parameter-set blocks in every stored program, so it is part of the
// stored format. Simple LFOs and fade-in envelopes that live inside other modules get rows of
// their own; `inside`, `insideOrder` and `member` say whose member they are.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_classes.h"

// Rows the shell registers before the engine's (the global and the per-layer settings).
constexpr int32_t kShellModuleRows = 2;
constexpr int32_t kEngineModuleRows = 150;

// The orders of the voice's simple LFOs: the one inside voice LFO i takes kVoiceLfoInnerOrder + i,
// the voice's own two take kVoiceSimpleLfoOrder + 0 and + 1.
constexpr int32_t kVoiceLfoInnerOrder = 16;
constexpr int32_t kVoiceSimpleLfoOrder = 26;

struct EngineModuleRow_s {
    int16_t number;          // 1..150, after the shell's rows
    ModuleClass_e module;
    int8_t order;
    int8_t objects;          // 1 (the engine's own), 4 (one per layer) or 32 (one per voice)
    ModuleClass_e inside;    // the module that holds this one as a member; kNone for the voice's own
    int8_t insideOrder;      // that module's order (effect slot, LFO); -1 when inside is kNone
    int8_t member;           // which of its members of this class, from 0; -1 for stand-alone modules
};

std::span<const EngineModuleRow_s> GetEngineModuleRows();
// The row of a class and order; null when the engine registers none.
const EngineModuleRow_s* FindEngineModuleRow(ModuleClass_e module, int32_t order);
