// FakeEngine: the engine services (EngineServices) for tests that run modules, voices and module
// files without the plug-in shell: a module table, a layer count, a patch bay, layers and a tuning
// as plain fields, and a record of what the framework asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/engine_services.h"
#include "framework/module_row.h"

class AudioPatchBay_c;

// A layer as the voice base sees it. The framework only passes Instrument_c addresses around; the
// fake hands out addresses of these records.
struct FakeLayer_s {
    float channelPressure = 0.0f;
    float notePolarity = -1.0f;
    int32_t controllerSteps = 0;  // NextControllerStep calls
    bool enabled = true;          // off between BeginLayerLoad and EndLayerLoad
};

// A tuning table handle: equal temperament around A = 440 Hz at note 69, with a notes-per-octave
// figure the test sets.
struct FakeTuning_s {
    int32_t notesPerOctave = 12;
    NoteFreqTable_c* Handle() { return reinterpret_cast<NoteFreqTable_c*>(this); }
};

struct PostedCommand_s {
    char code = 0;
    int16_t a = 0;
    int16_t b = 0;
    void* data = nullptr;
    void* text = nullptr;
    int32_t pushMode = 0;
};

class FakeEngine : public EngineServices {
public:
    FakeEngine();
    virtual ~FakeEngine() = default;

    // Registers a row of objects the way the engine does when it opens: owner, parameter
    // declaration into the row's holder (4 sets for layer rows, 1 for global rows), attach with the
    // tuning, and the sample rate when one is set. Returns the row index.
    int32_t AddRow(const std::vector<Part_c*>& objects, ModuleKind_e kind = kModuleInstrument, int32_t order = 0);

    std::vector<ModuleRow_s> rows;  // kModuleRowCapacity rows, the first rowCount registered
    int32_t rowCount = 0;
    int32_t layerCount = 4;
    float sampleRate = 0.0f;  // 0: not set
    FakeTuning_s* tuning = nullptr;
    AudioPatchBay_c* patchBay = nullptr;
    bool acceptIdleCommands = true;

    // What the voice base reads: the layers (as many as layerCount, at most 4), the normalised
    // "VelCurve", the pitch-bend settings per layer in semitones (-1 down = "link") and the tuning.
    FakeLayer_s layers[4];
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

    // EngineServices
    const ModuleRow_s* GetModuleRowOf(const Part_c* part) override;
    int32_t GetLayerCount() override { return layerCount; }
    void NotifyPatchBayPart(Part_c* part, int32_t set) override;
    bool PostIdleCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode) override;
    float GetTuningFrequency(const NoteFreqTable_c* table, float note) override;
    int32_t GetTuningNotesPerOctave(const NoteFreqTable_c* table) override;
    Instrument_c* GetLayerObject(int32_t layer) override;
    float GetVelocityCurve() override { return velocityCurve; }
    float GetPitchBendUp(int32_t layer) override;
    float GetPitchBendDown(int32_t layer) override;
    float GetSemitonesPerStep() override { return semitonesPerStep; }
    float GetChannelPressure(const Instrument_c* layer) override;
    float GetNotePolarity(const Instrument_c* layer) override;
    void NextControllerStep(Instrument_c* layer) override;
    bool GetProductText(std::string& text) override;
    bool BeginLayerLoad(int32_t layer) override;
    void EndLayerLoad(int32_t layer) override;
    void StopInstrumentVoices(int32_t layer) override;
    void PropagateToFollowers(int32_t entry) override;
    void OnInstrumentProgramLoaded(int32_t layer) override;
    void RegisterModuleFolder(const char* moduleName) override;
    void RefreshEditor() override;
};

// The layer record behind an Instrument_c address handed out by the fake.
inline FakeLayer_s* AsFakeLayer(Instrument_c* layer) { return reinterpret_cast<FakeLayer_s*>(layer); }
inline const FakeLayer_s* AsFakeLayer(const Instrument_c* layer)
{
    return reinterpret_cast<const FakeLayer_s*>(layer);
}
