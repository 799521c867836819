// A stand-in for the engine (`Synth`) and its tuning table for the framework's tests: a module
// table, a layer count, a patch bay and a record of posted idle commands. It defines the functions
// of engine_services.h (engine_double.cpp); every framework test uses this one double,
// so each service is defined once in the test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/module_row.h"

class AudioPatchBay_c;
class Instrument_c;
class Part_c;

// A layer as the voice base sees it. The framework only passes Instrument_c addresses around; the
// double's EngineGetInstrument hands out addresses of these records.
struct LayerDouble_s {
    float channelPressure = 0.0f;
    float notePolarity = -1.0f;
    int32_t controllerSteps = 0;  // InstrumentNextControllerStep calls
    bool enabled = true;          // InstrumentSetEnabled
};

struct PostedCommand_s {
    char code = 0;
    int16_t a = 0;
    int16_t b = 0;
    void* data = nullptr;
    void* text = nullptr;
    int32_t pushMode = 0;
};

class Synth {
public:
    Synth();

    // Registers a row of objects the way the engine does when it opens: owner, parameter
    // declaration into the row's holder (4 sets for layer rows, 1 for global rows), attach with the
    // tuning table, and the sample rate when one is set. Returns the row index.
    int32_t AddRow(const std::vector<Part_c*>& objects, ModuleKind_e kind = kModuleInstrument, int32_t order = 0);

    std::vector<ModuleRow_s> rows;  // kModuleRowCapacity rows, the first rowCount registered
    int32_t rowCount = 0;
    int32_t layerCount = 4;
    float sampleRate = 0.0f;        // 0: not set
    class NoteFreqTable_c* tuning = nullptr;
    AudioPatchBay_c* patchBay = nullptr;
    bool acceptIdleCommands = true;

    // What the voice base reads: the layers (as many as layerCount, at most 4), the normalised
    // "VelCurve", the pitch-bend settings per layer in semitones (-1 down = "link") and the tuning.
    LayerDouble_s layers[4];
    float velocityCurve = 0.0f;
    float pitchBendUp[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    float pitchBendDown[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float semitonesPerStep = 1.0f;

    // The product string the module files are named after; empty: the engine has none.
    std::string productText = "Zarkel3";

    // What the framework asked.
    std::vector<PostedCommand_s> idleCommands;
    // The module manager's calls, in order ("disable 2", "stop 2", "propagate -1", "loaded 2",
    // "enable 2", "register Arpeggiator", "refresh").
    std::vector<std::string> managerCalls;
    int32_t dispatchCalls = 0;
    int32_t findRowCalls = 0;
};

// Equal temperament around A = 440 Hz at note 69.
class NoteFreqTable_c {
public:
    float GetFrequency(float note) const;
    int32_t notesPerOctave = 12;
};

// The layer record behind an Instrument_c address handed out by the double.
inline LayerDouble_s* AsLayerDouble(Instrument_c* layer)
{
    return reinterpret_cast<LayerDouble_s*>(layer);
}
