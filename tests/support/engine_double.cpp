// The engine services of the framework, answered by the test double of engine_double.h.
#include "tests/support/engine_double.h"

#include <cmath>

#include "framework/audio_patch_bay.h"
#include "framework/engine_services.h"
#include "framework/module_base.h"

// Answers the engine's service functions from plain fields of a Synth that tests set directly, and
// counts or records what was asked. AddRow fills the table that EngineFindModuleRow searches, and
// reads layerCount, tuning and sampleRate as it goes, so these must be set first. The table gets
// its full size here and never grows, so row addresses handed out stay valid as rows are added.
// The free functions accept a null engine, layer or table and then return a fallback or do
// nothing.
Synth::Synth() : rows(kModuleRowCapacity) {}

// Returns -1 and changes nothing when the list is empty or the table is full. rowCount grows only
// in the return statement, so a lookup made by an object while it attaches does not find this row
// yet.
int32_t Synth::AddRow(const std::vector<Part_c*>& objects, ModuleKind_e kind, int32_t order)
{
    if (objects.empty() || rowCount >= kModuleRowCapacity)
        return -1;
    ModuleRow_s& row = rows[static_cast<size_t>(rowCount)];
    // One slot more than needed, all zeroed, so the array ends in a null pointer: 3 objects take 4
    // slots.
    row.objects.reset(new Part_c*[objects.size() + 1]());
    for (size_t i = 0; i < objects.size(); ++i)
        row.objects[i] = objects[i];
    row.count = static_cast<int32_t>(objects.size());
    // Only the first object names the row. If it is null, the row gets the empty tag even when
    // later places are filled.
    row.tag = objects[0] ? objects[0]->GetModuleCode() : kModuleRowEmptyTag;
    row.order = order;
    row.kind = kind;
    const int32_t sets = kind == kModuleGlobal ? 1 : layerCount;
    for (Part_c* object : objects) {
        if (!object)
            continue;
        object->SetOwner(this);
        // Every object of the row is handed the same holder, the one in the row itself.
        object->DefineParameters(&row.paraSet, sets);
        object->Attach(this, tuning);
        if (sampleRate > 0.0f)
            object->SetSampleRate(sampleRate);
    }
    return rowCount++;
}

float NoteFreqTable_c::GetFrequency(float note) const
{
    // Worked out in double and narrowed last. Note 69 gives 440 Hz, 81 gives 880 and 57 gives 220;
    // fractional notes fall between.
    return static_cast<float>(440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0));
}

const ModuleRow_s* EngineFindModuleRow(Synth* engine, const Part_c* part)
{
    if (!engine || !part)
        return nullptr;
    ++engine->findRowCalls;
    // First objects are checked across all rows before other places. A part at place 2 of row 0
    // that also leads row 3 is therefore found in row 3.
    for (int32_t r = 0; r < engine->rowCount; ++r)
        if (engine->rows[static_cast<size_t>(r)].GetObject(0) == part)
            return &engine->rows[static_cast<size_t>(r)];
    for (int32_t r = 0; r < engine->rowCount; ++r) {
        const ModuleRow_s& row = engine->rows[static_cast<size_t>(r)];
        for (int32_t place = 1; place < row.count; ++place)
            if (row.GetObject(place) == part)
                return &row;
    }
    return nullptr;
}

int32_t EngineGetLayerCount(Synth* engine)
{
    return engine ? engine->layerCount : 0;
}

void EngineNotifyPatchBayPart(Synth* engine, Part_c* part, int32_t set)
{
    if (!engine)
        return;
    // Counted even when no patch bay is set.
    ++engine->dispatchCalls;
    if (engine->patchBay)
        engine->patchBay->Dispatch(part, set);
}

bool EnginePostIdleCommand(Synth* engine, char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    if (!engine || !engine->acceptIdleCommands)
        return false;
    // The data and text pointers are stored as they are, so what they point to must outlive the
    // record if a test reads it.
    engine->idleCommands.push_back(PostedCommand_s{code, a, b, data, text, pushMode});
    return true;
}

float TuningGetFrequency(const NoteFreqTable_c* table, float note)
{
    return table ? table->GetFrequency(note) : 0.0f;
}

int32_t TuningGetNotesPerOctave(const NoteFreqTable_c* table)
{
    return table ? table->notesPerOctave : 12;
}

// --- The voice base ----------------------------------------------------------------------------------

Instrument_c* EngineGetInstrument(Synth* engine, int32_t layer)
{
    // layerCount may be set above 4, but there are only four records, so both limits are checked.
    if (!engine || layer < 0 || layer >= engine->layerCount || layer >= 4)
        return nullptr;
    // The address is only a handle: it may be cast back to LayerDouble_s, but never used as a real
    // Instrument_c.
    return reinterpret_cast<Instrument_c*>(&engine->layers[layer]);
}

float EngineGetVelocityCurve(Synth* engine)
{
    return engine ? engine->velocityCurve : 0.0f;
}

float EngineGetPitchBendUp(Synth* engine, int32_t layer)
{
    // Checked against the four stored settings, not layerCount: layer 3 answers even when
    // layerCount is 2.
    return engine && layer >= 0 && layer < 4 ? engine->pitchBendUp[layer] : 0.0f;
}

float EngineGetPitchBendDown(Synth* engine, int32_t layer)
{
    return engine && layer >= 0 && layer < 4 ? engine->pitchBendDown[layer] : 0.0f;
}

float EngineGetSemitonesPerStep(Synth* engine)
{
    return engine ? engine->semitonesPerStep : 1.0f;
}

float InstrumentGetChannelPressure(const Instrument_c* layer)
{
    return layer ? reinterpret_cast<const LayerDouble_s*>(layer)->channelPressure : 0.0f;
}

float InstrumentGetNotePolarity(const Instrument_c* layer)
{
    return layer ? reinterpret_cast<const LayerDouble_s*>(layer)->notePolarity : -1.0f;
}

void InstrumentNextControllerStep(Instrument_c* layer)
{
    if (layer)
        ++AsLayerDouble(layer)->controllerSteps;
}

bool EngineGetProductString(Synth* engine, std::string& text)
{
    // On false, the caller's text keeps its old content.
    if (!engine || engine->productText.empty())
        return false;
    text = engine->productText;
    return true;
}

void InstrumentSetEnabled(Instrument_c* layer, bool enabled)
{
    if (layer)
        AsLayerDouble(layer)->enabled = enabled;
}

void EngineStopInstrumentVoices(Synth* engine, int32_t layer)
{
    if (engine)
        engine->managerCalls.push_back("stop " + std::to_string(layer));
}

void EnginePropagateToFollowers(Synth* engine, int32_t entry)
{
    if (engine)
        engine->managerCalls.push_back("propagate " + std::to_string(entry));
}

void EngineOnInstrumentProgramLoaded(Synth* engine, int32_t layer)
{
    if (engine)
        engine->managerCalls.push_back("loaded " + std::to_string(layer));
}

void EngineRegisterModuleFolder(Synth* engine, const char* moduleName)
{
    // moduleName must not be null, since it is appended as text.
    if (engine)
        engine->managerCalls.push_back(std::string("register ") + moduleName);
}

void EngineRefreshEditor(Synth* engine)
{
    if (engine)
        engine->managerCalls.push_back("refresh");
}
