// The engine services the module framework calls, answered by the plug-in shell. The tuning
// table's and the layer's own services live beside their classes.
#include "framework/engine_services.h"

#include <string>

#include "plugin/midi_layer.h"
#include "plugin/tuning_table.h"
#include "framework/settings_registry.h"
#include "plugin/synth.h"

const ModuleRow_s* EngineFindModuleRow(Synth* engine, const Part_c* part)
{
    return engine ? engine->GetModuleRow(engine->FindModuleRow(part)) : nullptr;
}

int32_t EngineGetLayerCount(Synth* engine) { return engine ? engine->GetInstrumentSlotCount() : 0; }

void EngineNotifyPatchBayPart(Synth* engine, Part_c* part, int32_t set)
{
    if (engine)
        engine->NotifyPatchBayPart(part, set);
}

bool EnginePostIdleCommand(Synth* engine, char code, int16_t a, int16_t b, void* data, void* text, int32_t pushMode)
{
    return engine && engine->PostIdleCommand(code, a, b, data, text, pushMode);
}



Instrument_c* EngineGetInstrument(Synth* engine, int32_t layer)
{
    if (!engine || layer < 0 || layer >= engine->GetInstrumentCount())
        return nullptr;
    return engine->GetInstrument(layer);
}

float EngineGetVelocityCurve(Synth* engine)
{
    return engine ? engine->GetSynGlo().GetNormalized(0, SynGlo_c::kVelocityCurve) : 0.0f;
}

float EngineGetPitchBendUp(Synth* engine, int32_t layer)
{
    return engine ? static_cast<float>(engine->GetSynGloIns().GetValue(layer, SynGloIns_c::kPitchBendUp)) : 0.0f;
}

float EngineGetPitchBendDown(Synth* engine, int32_t layer)
{
    return engine ? static_cast<float>(engine->GetSynGloIns().GetValue(layer, SynGloIns_c::kPitchBendDown)) : 0.0f;
}

float EngineGetSemitonesPerStep(Synth* engine) { return engine ? engine->GetTuning().GetSemitonesPerStep() : 1.0f; }



bool EngineGetProductString(Synth* engine, std::string& text)
{
    if (!engine)
        return false;
    char buffer[kVstMaxProductStrLen] = {};
    if (!engine->getProductString(buffer) || !buffer[0])
        return false;
    text = buffer;
    return true;
}

void InstrumentSetEnabled(Instrument_c* layer, bool enabled)
{
    if (layer)
        layer->SetEnabled(enabled);
}

void EngineStopInstrumentVoices(Synth* engine, int32_t layer)
{
    if (engine)
        engine->StopInstrumentVoices(layer);
}

void EnginePropagateToFollowers(Synth* engine, int32_t entry)
{
    // Linked host parameters come with the host-parameter map; until the engine links any, no
    // entry has followers.
}

void EngineOnInstrumentProgramLoaded(Synth* engine, int32_t layer)
{
    if (engine)
        engine->OnInstrumentProgramLoaded(layer);
}

void EngineRegisterModuleFolder(Synth* engine, const char* moduleName)
{
    if (engine)
        engine->RegisterModuleFolder(moduleName);
}

void EngineRefreshEditor(Synth* engine)
{
    // The editor redraws itself once the product has one; there is nothing to refresh before.
}
