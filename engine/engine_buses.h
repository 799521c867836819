// The engine's internal buses and the input buses of the module rows. Voice buses are refilled by
// each voice in turn, layer buses by each layer in turn; OutBuf is the host's first output pair.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_classes.h"

enum class EngineBus_e : uint8_t {
    kXModBuf0,
    kXModBuf1,
    kPanBuf0,
    kPanBuf1,
    kPanBuf2,
    kPanBuf3,
    kFilBuf0,
    kFilBuf1,
    kXModBufF0,
    kXModBufF1,
    kEffBuf0,
    kEffBuf1,
    kEffBuf2,
    kEffBuf3,
    kEffBufS,
    kPreOutBuf,
    kOutBuf,
    kNoBus,
};

// What an empty bus reads as.
enum class BusFill_e : uint8_t { kUnity, kGuard, kExternal };

// One bus, in set-up order.
struct EngineBusDef_s {
    EngineBus_e bus;
    const char* name;
    int8_t channels;
    BusFill_e clearsTo;
    bool voiceBus;
    bool sharedBus;
};

// One input assignment, in the order the engine makes them. A record without a module only puts
// the bus on the shell's bus list.
struct InputBusAssignment_s {
    EngineBus_e bus;
    ModuleClass_e module;
    int8_t order;
    bool secondInput;
};

constexpr int32_t kEngineBusFrames = 256;

std::span<const EngineBusDef_s> GetEngineBusDefs();
const EngineBusDef_s* FindEngineBusDef(EngineBus_e bus);
std::span<const InputBusAssignment_s> GetInputBusAssignments();
