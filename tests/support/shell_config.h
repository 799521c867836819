// ShellTestConfig: the product's shape (4 layers, its program count and host-parameter map) as a
// `SynthConfig` for the test, benchmark and fuzz shells built directly on `Synth`.
#pragma once

#include <cstdint>

#include "plugin/synth_config.h"

namespace qx::test {

inline SynthConfig ShellTestConfig(audioMasterCallback audioMaster, int32_t layers, int32_t voices,
                                   const char* acceptedIds)
{
    return SynthConfig{.audioMaster = audioMaster,
                       .instrumentSlots = layers,
                       .effectSlots = 0,
                       .programs = 208,
                       .mapEntries = 1030,
                       .realParameters = 716,
                       .parameterStride = 1280,
                       .instruments = layers,
                       .voices = voices,
                       .effectUnits = 0,
                       .stereoPairs = 4,
                       .monoOutputs = 0,
                       .inputs = 0,
                       .productName = "Zarkel3",
                       .acceptedIds = acceptedIds,
                       .versionText = "3.2.1",
                       .folderName = "Zarkel3",
                       .exposeParameters = true,
                       .isSynth = true};
}

} // namespace qx::test
