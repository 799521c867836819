// The engine services the module framework calls (EngineServices), answered by the plug-in shell's
// `Synth` from its module table, patch bay, layers, settings modules and tuning table; and what
// `Synth` tells its editor (entries to redraw, the step and voice-count displays, a layer's full
// re-initialisation).
#include "framework/engine_services.h"

#include <algorithm>
#include <string>

#include "framework/command_codes.h"
#include "framework/module_row.h"
#include "framework/settings_registry.h"
#include "plugin/global_settings.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "plugin/tuning_table.h"

const ModuleRow_s* Synth::GetModuleRowOf(const Part_c* part) { return GetModuleRow(FindModuleRow(part)); }

int32_t Synth::GetLayerCount() { return GetInstrumentSlotCount(); }

float Synth::GetTuningFrequency(const NoteFreqTable_c* table, float note)
{
    return table ? table->GetFrequency(note) : 0.0f;
}

int32_t Synth::GetTuningNotesPerOctave(const NoteFreqTable_c* table)
{
    return table ? table->GetNotesPerOctave() : 12;
}

Instrument_c* Synth::GetLayerObject(int32_t layer)
{
    if (layer < 0 || layer >= GetInstrumentCount())
        return nullptr;
    return GetInstrument(layer);
}

float Synth::GetVelocityCurve() { return GetSynGlo().GetNormalized(0, SynGlo_c::kVelocityCurve); }

float Synth::GetPitchBendUp(int32_t layer)
{
    return static_cast<float>(GetSynGloIns().GetValue(layer, SynGloIns_c::kPitchBendUp));
}

float Synth::GetPitchBendDown(int32_t layer)
{
    return static_cast<float>(GetSynGloIns().GetValue(layer, SynGloIns_c::kPitchBendDown));
}

float Synth::GetSemitonesPerStep() { return GetTuning().GetSemitonesPerStep(); }

float Synth::GetChannelPressure(const Instrument_c* layer)
{
    return layer != nullptr ? layer->GetChannelPressure() : 0.0f;
}

float Synth::GetNotePolarity(const Instrument_c* layer)
{
    return layer != nullptr ? layer->GetNotePolarity() : -1.0f;
}

bool Synth::GetBarPosition(Instrument_c* layer, int32_t* barLength, int32_t* positionInBar, int32_t* numerator,
                           int32_t* denominator)
{
    return layer != nullptr && layer->GetBarPosition(barLength, positionInBar, numerator, denominator);
}

void Synth::NextControllerStep(Instrument_c* layer)
{
    if (layer != nullptr)
        layer->NextControllerStep();
}

bool Synth::GetProductText(std::string& text)
{
    char buffer[kVstMaxProductStrLen] = {};
    if (!getProductString(buffer) || !buffer[0])
        return false;
    text = buffer;
    return true;
}

bool Synth::BeginLayerLoad(int32_t layer)
{
    Instrument_c* instrument = GetInstrument(layer);
    if (!instrument)
        return false;
    // Inside a bank or multi load, which holds the whole engine, the layer is handed over at once.
    if (eventsBlocked.load()) {
        instrument->SetEnabled(false);
        return true;
    }
    return instrument->BeginLoadHold();
}

void Synth::EndLayerLoad(int32_t layer)
{
    if (Instrument_c* instrument = GetInstrument(layer)) {
        instrument->SetEnabled(true);
        instrument->EndLoadHold();
    }
}

void Synth::PropagateToFollowers(int32_t entry)
{
    // -1: every follower takes its leader's current value.
    PropagateToFollowers(entry, entry >= 0 ? GetParameterNormalized(entry) : 0.0f);
}

void Synth::RefreshEditor()
{
    if (EditorServices* editor = GetSynthEditor())
        editor->RequestFullRefresh();
}

// ---- The editor ----------------------------------------------------------------------------------------

void Synth::SetSynthEditor(EditorServices* editor)
{
    synthEditor.store(editor, std::memory_order_release);
    setEditor(editor);
}

void Synth::CancelEditorMouseTracking()
{
    if (EditorServices* editor = GetSynthEditor())
        editor->EndAllDrags();
}

int32_t Synth::GetHostIndexOfEntry(int32_t entry)
{
    return parameterMap.GetHostIndexOfEntry(entry);
}

void Synth::NotifyEditorParameter(int32_t entry, bool updateNow)
{
    if (EditorServices* editor = GetSynthEditor())
        editor->ParameterChanged(entry, updateNow);
}

void Synth::SetStepDisplayEntry(int32_t sequencer, int32_t entry)
{
    if (sequencer >= 0 && sequencer < kStepDisplayCount)
        stepDisplayEntries[static_cast<size_t>(sequencer)] = entry;
}

void Synth::RefreshStepDisplay(int32_t sequencer)
{
    // Called from the audio thread as the arpeggiator steps: the editor is told, not redrawn now.
    const int32_t entry = stepDisplayEntries[static_cast<size_t>(std::clamp(sequencer, 0, kStepDisplayCount - 1))];
    if (entry >= 0)
        RefreshEditorParameter(entry, false);
}

void Synth::RefreshVoiceCountDisplay(int32_t layer)
{
    // Called from the audio thread with every voice start and end: the editor is told, not redrawn now.
    if (voiceCountEntry >= 0 && voiceCountStep >= 0)
        RefreshEditorParameter(voiceCountEntry + layer * voiceCountStep, false);
}

void Synth::RequestHostDisplayUpdate()
{
    if (IsDefaultLibraryLoaded())
        updateDisplay();
}

void Synth::InitInstrument(int32_t layer)
{
    layer = std::clamp(layer, 0, std::max(instrumentCount - 1, 0));
    OnParameterChanged(layer, nullptr, -1);
    synGlo.ParameterChanged(layer, -1);
    synGloIns.ParameterChanged(layer, -1);
    PropagateToFollowers(-1, 0.0f);
    PostAudioCommand(kCmdControllerFeedback, -1, -1, nullptr, nullptr, kPushAppend);
    for (int32_t r = 2; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        Part_c* first = row.GetObject(0);
        if (!first || row.kind != kModuleInstrument)
            continue;
        first->ParameterChanged(layer, -1);
        // The row's objects that serve this layer hear it was reset (a chorus realigns its taps).
        for (int32_t place = 0; place < row.count; ++place) {
            Part_c* object = row.GetObject(place);
            if (object && object->GetCurrentSetIndex() == layer && object->IsActive())
                object->Update(kUpdateInstrumentReset, layer, -1);
        }
    }
    // The layer's own effects start again from silence: the audio thread clears them before its
    // next block, where nothing renders them. No other layer's module is touched, nor a voice (a
    // load frees the layer's voices, and a fresh note clears its filters itself).
    PostAudioCommand(kCmdClearLayerModules, static_cast<int16_t>(layer), 0, nullptr, nullptr, kPushIfNotPending);
    if (Instrument_c* owner = GetInstrument(layer); owner && instruments)
        NotifyPatchBay(layer);
    RefreshEditor();
}
