// FakeEngine: the engine services answered from plain fields, recording what the framework asked.
#include "tests/support/fake_engine.h"

#include <cmath>

#include "framework/audio_patch_bay.h"
#include "framework/module_base.h"

// Stands in for the engine that modules and voices talk to. AddRow fills the next slot of a row
// table allocated at full size here, and lookups, patch-bay forwarding and layer queries answer
// from that table and the public fields. Layer and tuning handles are addresses of the fake's own
// records cast to framework types, so they are cast back before a field is read. Load and refresh
// calls append text to managerCalls, which keeps their order across methods.
FakeEngine::FakeEngine() : rows(kModuleRowCapacity) {}

int32_t FakeEngine::AddRow(const std::vector<Part_c*>& objects, ModuleKind_e kind, int32_t order)
{
    if (objects.empty() || rowCount >= kModuleRowCapacity)
        return -1;
    ModuleRow_s& row = rows[static_cast<size_t>(rowCount)];
    // The extra slot stays null because the array is value-initialised: two objects give three
    // slots, the last one null.
    row.objects.reset(new Part_c*[objects.size() + 1]());
    for (size_t i = 0; i < objects.size(); ++i)
        row.objects[i] = objects[i];
    row.count = static_cast<int32_t>(objects.size());
    row.tag = objects[0] ? objects[0]->GetModuleCode() : kModuleRowEmptyTag;
    row.order = order;
    row.kind = kind;
    // Rows other than global ones get one set per layer, so layerCount has to be set before the
    // row is added.
    const int32_t sets = kind == kModuleGlobal ? 1 : layerCount;
    for (Part_c* object : objects) {
        if (!object)
            continue;
        object->SetOwner(this);
        object->DefineParameters(&row.paraSet, sets);
        object->Attach(this, tuning ? tuning->Handle() : nullptr);
        if (sampleRate > 0.0f)
            object->SetSampleRate(sampleRate);
    }
    // The count rises only after the objects are attached, so a GetModuleRowOf call made during
    // Attach would not find this row yet.
    return rowCount++;
}

const ModuleRow_s* FakeEngine::GetModuleRowOf(const Part_c* part)
{
    if (!part)
        return nullptr;
    ++findRowCalls;
    // First objects of all rows are checked before later places: a part at place 1 of row 0 that
    // also leads row 3 yields row 3.
    for (int32_t r = 0; r < rowCount; ++r)
        if (rows[static_cast<size_t>(r)].GetObject(0) == part)
            return &rows[static_cast<size_t>(r)];
    for (int32_t r = 0; r < rowCount; ++r) {
        const ModuleRow_s& row = rows[static_cast<size_t>(r)];
        for (int32_t place = 1; place < row.count; ++place)
            if (row.GetObject(place) == part)
                return &row;
    }
    return nullptr;
}

void FakeEngine::NotifyPatchBayPart(Part_c* part, int32_t set)
{
    ++dispatchCalls;
    if (patchBay)
        patchBay->Dispatch(part, set);
}

bool FakeEngine::PostIdleCommand(char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    if (!acceptIdleCommands)
        return false;
    // The data and text pointers are stored as given, so they can be read later only while the
    // caller's memory lives.
    idleCommands.push_back(PostedCommand_s{code, a, b, data, text, pushMode});
    return true;
}

float FakeEngine::GetTuningFrequency(const NoteFreqTable_c* table, float note)
{
    if (!table)
        return 0.0f;
    // Twelve notes double the frequency: note 81 gives 880 Hz and note 57 gives 220 Hz, whatever
    // notesPerOctave says.
    return static_cast<float>(440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0));
}

int32_t FakeEngine::GetTuningNotesPerOctave(const NoteFreqTable_c* table)
{
    return table ? reinterpret_cast<const FakeTuning_s*>(table)->notesPerOctave : 12;
}

Instrument_c* FakeEngine::GetLayerObject(int32_t layer)
{
    // layerCount may be set above 4, but only four records exist: with a count of 6, layer 5 still
    // yields null.
    if (layer < 0 || layer >= layerCount || layer >= 4)
        return nullptr;
    return reinterpret_cast<Instrument_c*>(&layers[layer]);
}

float FakeEngine::GetPitchBendUp(int32_t layer) { return layer >= 0 && layer < 4 ? pitchBendUp[layer] : 0.0f; }

float FakeEngine::GetPitchBendDown(int32_t layer) { return layer >= 0 && layer < 4 ? pitchBendDown[layer] : 0.0f; }

float FakeEngine::GetChannelPressure(const Instrument_c* layer)
{
    return layer ? AsFakeLayer(layer)->channelPressure : 0.0f;
}

float FakeEngine::GetNotePolarity(const Instrument_c* layer) { return layer ? AsFakeLayer(layer)->notePolarity : -1.0f; }

void FakeEngine::NextControllerStep(Instrument_c* layer)
{
    if (layer)
        ++AsFakeLayer(layer)->controllerSteps;
}

bool FakeEngine::GetProductText(std::string& text)
{
    // With no product text the caller's string is left untouched.
    if (productText.empty())
        return false;
    text = productText;
    return true;
}

bool FakeEngine::BeginLayerLoad(int32_t layer)
{
    // The call is recorded before the layer is looked up, so an out-of-range layer still leaves an
    // entry and gets true.
    managerCalls.push_back("hold " + std::to_string(layer));
    if (Instrument_c* object = GetLayerObject(layer))
        AsFakeLayer(object)->enabled = false;
    return true;
}

void FakeEngine::EndLayerLoad(int32_t layer)
{
    managerCalls.push_back("end " + std::to_string(layer));
    if (Instrument_c* object = GetLayerObject(layer))
        AsFakeLayer(object)->enabled = true;
}

void FakeEngine::StopInstrumentVoices(int32_t layer) { managerCalls.push_back("stop " + std::to_string(layer)); }

void FakeEngine::PropagateToFollowers(int32_t entry) { managerCalls.push_back("propagate " + std::to_string(entry)); }

void FakeEngine::OnInstrumentProgramLoaded(int32_t layer) { managerCalls.push_back("loaded " + std::to_string(layer)); }

void FakeEngine::RegisterModuleFolder(const char* moduleName)
{
    managerCalls.push_back(std::string("register ") + moduleName);
}

void FakeEngine::RefreshEditor() { managerCalls.push_back("refresh"); }
