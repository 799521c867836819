// SynthConfig: what a product tells the plug-in shell when it builds its `Synth`: the counts of its
// layers, voices, programs and host-parameter map, its outputs and inputs, and its identity texts.
#pragma once

#include <cstdint>

#include "platform/vst/audioeffect.h"

struct SynthConfig {
    // The host's callback; null for an instance driven without a host (tests, tools).
    audioMasterCallback audioMaster = nullptr;
    // Layer program slots and effect-unit program slots.
    int32_t instrumentSlots = 0;
    int32_t effectSlots = 0;
    // Programs the host sees.
    int32_t programs = 0;
    // Entries of the host-parameter map; the first realParameters of them are the host's.
    int32_t mapEntries = 0;
    int32_t realParameters = 0;
    // Host indices per layer block (entry + stride x layer).
    int32_t parameterStride = 0;
    // Layers (1 .. kMaxInstruments - 1), voices shared by them, effect units.
    int32_t instruments = 0;
    int32_t voices = 0;
    int32_t effectUnits = 0;
    // Outputs and inputs offered to the host: stereo pairs, then mono outputs.
    int32_t stereoPairs = 0;
    int32_t monoOutputs = 0;
    int32_t inputs = 0;
    // Identity: the product name, the accepted plug-in ids ("Abcd,Efgh"; the last is the instance's),
    // the version text ("3.2.1") and the folder of its registry key and data. The texts must outlive
    // the instance (literals).
    const char* productName = nullptr;
    const char* acceptedIds = nullptr;
    const char* versionText = nullptr;
    const char* folderName = nullptr;
    // The host sees every layer's block of parameters (otherwise none).
    bool exposeParameters = true;
    // The instance announces itself as an instrument.
    bool isSynth = true;
};
