// The engine's buses with their widths and fills, and the input buses of the module rows.
#include "engine/engine_buses.h"

namespace {

using enum EngineBus_e;
using enum BusFill_e;
using enum ModuleClass_e;

constexpr EngineBusDef_s kBuses[] = {
    {kXModBuf0, "XModBuf0", 1, kUnity, true, false},   // generator 0 into the modulation input of 1
    {kXModBuf1, "XModBuf1", 1, kUnity, true, false},   // generator 2 into the modulation input of 3
    {kPanBuf0, "PanBuf0", 1, kGuard, true, false},     // generator k into its pan stage
    {kPanBuf1, "PanBuf1", 1, kGuard, true, false},
    {kPanBuf2, "PanBuf2", 1, kGuard, true, false},
    {kPanBuf3, "PanBuf3", 1, kGuard, true, false},
    {kFilBuf0, "FilBuf0", 1, kGuard, true, false},     // input of filter lane 1
    {kFilBuf1, "FilBuf1", 2, kGuard, true, false},     // input of filter lane 2
    {kXModBufF0, "XModBufF0", 1, kGuard, true, false}, // generator 1 into filter lane 1's audio input
    {kXModBufF1, "XModBufF1", 1, kGuard, true, false}, // generator 3 into filter lane 2's audio input
    {kEffBuf0, "EffBuf0", 2, kGuard, false, true},     // input of effect slot k
    {kEffBuf1, "EffBuf1", 2, kGuard, false, true},
    {kEffBuf2, "EffBuf2", 2, kGuard, false, true},
    {kEffBuf3, "EffBuf3", 2, kGuard, false, true},
    {kEffBufS, "EffBufS", 2, kGuard, false, true},     // into effect slots 0 and 2 at once
    {kPreOutBuf, "PreOutBuf", 2, kGuard, false, true}, // input of the volume and pan stage
    {kOutBuf, "OutBuf", 2, kExternal, false, false},   // the host's first output pair
};

// bus, module, order, second input
constexpr InputBusAssignment_s kAssignments[] = {
    {kXModBuf0, kOscAnalog3, 1, false},
    {kXModBuf0, kOscDigital3, 1, false},
    {kXModBuf0, kOscNoiseWPB, 1, false},
    {kXModBuf1, kOscAnalog3, 3, false},
    {kXModBuf1, kOscDigital3, 3, false},
    {kXModBuf1, kOscNoiseWPB, 3, false},
    {kXModBufF0, kFilterSV3, 0, true},
    {kXModBufF1, kFilterSV3, 1, true},
    {kPanBuf0, kPan, 0, false},
    {kPanBuf1, kPan, 1, false},
    {kPanBuf2, kPan, 2, false},
    {kPanBuf3, kPan, 3, false},
    {kFilBuf0, kFilterSaturator, 0, false},
    {kFilBuf0, kFilterMoog, 0, false},
    {kFilBuf0, kFilterSV3, 0, false},
    {kFilBuf0, kFilterXM, 0, false},
    {kFilBuf0, kFilterCM, 0, false},
    {kFilBuf1, kFilterSaturator, 1, false},
    {kFilBuf1, kFilterMoog, 1, false},
    {kFilBuf1, kFilterSV3, 1, false},
    {kFilBuf1, kFilterXM, 1, false},
    {kFilBuf1, kFilterCM, 1, false},
    // Each effect type in row order, slots 0..3.
    {kEffBuf0, kDelay2, 0, false},      {kEffBuf1, kDelay2, 1, false},      {kEffBuf2, kDelay2, 2, false},
    {kEffBuf3, kDelay2, 3, false},      {kEffBuf0, kChorus1, 0, false},     {kEffBuf1, kChorus1, 1, false},
    {kEffBuf2, kChorus1, 2, false},     {kEffBuf3, kChorus1, 3, false},     {kEffBuf0, kPhaser1, 0, false},
    {kEffBuf1, kPhaser1, 1, false},     {kEffBuf2, kPhaser1, 2, false},     {kEffBuf3, kPhaser1, 3, false},
    {kEffBuf0, kGloFil, 0, false},      {kEffBuf1, kGloFil, 1, false},      {kEffBuf2, kGloFil, 2, false},
    {kEffBuf3, kGloFil, 3, false},      {kEffBuf0, kReverb2, 0, false},     {kEffBuf1, kReverb2, 1, false},
    {kEffBuf2, kReverb2, 2, false},     {kEffBuf3, kReverb2, 3, false},     {kEffBuf0, kDelayStereo, 0, false},
    {kEffBuf1, kDelayStereo, 1, false}, {kEffBuf2, kDelayStereo, 2, false}, {kEffBuf3, kDelayStereo, 3, false},
    {kEffBuf0, kChorus2, 0, false},     {kEffBuf1, kChorus2, 1, false},     {kEffBuf2, kChorus2, 2, false},
    {kEffBuf3, kChorus2, 3, false},     {kEffBuf0, kFlanger1, 0, false},    {kEffBuf1, kFlanger1, 1, false},
    {kEffBuf2, kFlanger1, 2, false},    {kEffBuf3, kFlanger1, 3, false},    {kEffBuf0, kGator, 0, false},
    {kEffBuf1, kGator, 1, false},       {kEffBuf2, kGator, 2, false},       {kEffBuf3, kGator, 3, false},
    {kEffBuf0, kWahWah, 0, false},      {kEffBuf1, kWahWah, 1, false},      {kEffBuf2, kWahWah, 2, false},
    {kEffBuf3, kWahWah, 3, false},      {kEffBuf0, kCompressor, 0, false},  {kEffBuf1, kCompressor, 1, false},
    {kEffBuf2, kCompressor, 2, false},  {kEffBuf3, kCompressor, 3, false},  {kEffBuf0, kCrushX, 0, false},
    {kEffBuf1, kCrushX, 1, false},      {kEffBuf2, kCrushX, 2, false},      {kEffBuf3, kCrushX, 3, false},
    {kPreOutBuf, kGloVolPan, 0, false},
    {kEffBufS, kNone, 0, false},
};

}  // namespace

std::span<const EngineBusDef_s> GetEngineBusDefs()
{
    return kBuses;
}

const EngineBusDef_s* FindEngineBusDef(EngineBus_e bus)
{
    for (const EngineBusDef_s& def : kBuses)
        if (def.bus == bus)
            return &def;
    return nullptr;
}

std::span<const InputBusAssignment_s> GetInputBusAssignments()
{
    return kAssignments;
}
