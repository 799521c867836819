// Quendrix_c: what the engine does after a module parameter was written: multis saved and loaded,
// wave displays and key-zone texts refreshed, pitch-bend amounts and routes passed on, effect slots
// re-selected, polyphony, envelope legato, the layer count, the master level and the main-volume
// upgrade of older programs.
#include <cstdint>
#include <utility>

#include "effects/layer_volume_pan.h"
#include "effects/state_variable_filter.h"
#include "engine/global_part_parameters.h"
#include "engine/host_parameter_table.h"
#include "engine/module_rows.h"
#include "engine/quendrix.h"
#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "plugin/chord_memory.h"
#include "plugin/global_settings.h"
#include "sources/lfo.h"
#include "sources/osc_analog.h"
#include "sources/voice_lfo.h"

namespace {

// "Main Vol." of older programs is measured from -6 dB, in 0.2-dB steps.
constexpr int32_t kMainVolumeReference = -30;
constexpr float kMasterLevelFactor = 1.41f;

constexpr std::pair<int32_t, int32_t> kPitchBendCopies[] = {{SynGlo_c::kPitchBendUp, SynGloIns_c::kPitchBendUp},
                                                            {SynGlo_c::kPitchBendDown, SynGloIns_c::kPitchBendDown}};

// Cycles per control tick to cycles per sample.
constexpr double kTicksPerSample = 0.125;

// The drift amount an exactness stands for: the less exact, the more drift.
float DriftForExactness(int32_t e)
{
    if (e <= 90)
        return 1.0f;
    if (e == 91)
        return 0.7f;
    if (e >= 100)
        return 0.0f;
    return static_cast<float>(100 - e) * 0.05f;
}

bool Triggers(int32_t p, const Part_c* module, const Part_c* own, int32_t parameter)
{
    return p == -1 || (module == own && p == parameter);
}

// The global parameters that choose where a module's output goes.
bool IsRouteParameter(int32_t p)
{
    for (const GlobalGeneratorSlot_s& g : kGloGenerators)
        if (p == g.route)
            return true;
    for (GlobalParameter_e route : kGloEffectRoutes)
        if (p == route)
            return true;
    for (const GlobalFilterSlot_s& f : kGloFilters)
        if (p == f.route)
            return true;
    return false;
}

}  // namespace

void Quendrix_c::ApplyEffectTypes(int32_t layer)
{
    if (layer < 0 || layer >= kLayers || !globalPart.GetParameterRow(layer))
        return;
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k)
        layers[layer].SelectEffectType(k, globalPart.GetValue(layer, kGloEffects[k].type));
}

void Quendrix_c::OnModuleParameterChanged(int32_t layer, Part_c* module, int32_t p)
{
    if (layer < 0 || layer >= kLayers)
        return;
    RefreshWaveDisplays(layer, module, p);

    // Key zones show note names or numbers as the system setting says.
    if (IsOpen() && Triggers(p, module, &sysGlo, SysGlo_c::kNoteDisplayType)) {
        const bool names = sysGlo.GetValue(0, SysGlo_c::kNoteDisplayType) == 0;
        for (int32_t l = 0; l < kLayers; ++l)
            for (int32_t key : {SynGloIns_c::kNoteLow, SynGloIns_c::kNoteHigh})
                if (Parameter_c* parameter = synGloIns.GetParameter(l, key))
                    parameter->SetShowNoteNames(names);
        for (int32_t l = 0; l < kLayers; ++l)
            RefreshEditorParameter(LowestKeyEntry(l), false);
        for (int32_t l = 0; l < kLayers; ++l)
            RefreshEditorParameter(HighestKeyEntry(l), false);
        RequestHostDisplayUpdate();
    }

    // The global pitch-bend amounts are every layer's.
    for (const auto& [global, perLayer] : kPitchBendCopies)
        if (Triggers(p, module, &synGlo, global) && synGlo.GetParameterRow(0))
            for (int32_t l = 0; l < kLayers; ++l)
                if (synGloIns.GetParameterRow(l))
                    synGloIns.SetValue(l, perLayer, synGlo.GetValue(0, global));

    // A chord memory switched off lets go of the notes it holds.
    Part_c* chords = FindModuleObject(ModuleClass_e::kChordMem, 0);
    const bool chordTrigger = p == -1 || (chords && module && GetRowOfModule(module) == GetRowOfModule(chords) &&
                                          (p == ChordMem_c::kOnOff || p == ChordMem_c::kMode));
    if (chordTrigger && chords && chords->GetParameterRow(layer) &&
        chords->GetValue(layer, ChordMem_c::kMode) == ChordMem_c::kModeOff)
        PostAudioCommand(kCmdReleaseNotes, static_cast<int16_t>(layer), 0, nullptr, nullptr, kPushAppend);

    // The layer count shown in set 0 follows the mutes.
    if (Triggers(p, module, &synGloIns, SynGloIns_c::kMute)) {
        int32_t muted = 0;
        for (int32_t l = 0; l < kLayers; ++l)
            muted += synGloIns.GetValue(l, SynGloIns_c::kMute) != 0 ? 1 : 0;
        if (globalPart.GetParameterRow(0))
            globalPart.GetParaSet()->SetValue(0, kGloLayersUsed, kLayers - muted);
    }

    // The master level scales every layer's output stage.
    if (Triggers(p, module, &synGloIns, SynGloIns_c::kMasterVolume)) {
        const float scale = synGloIns.GetGain(0, SynGloIns_c::kMasterVolume) * kMasterLevelFactor;
        for (QuendrixInst_c& l : layers) {
            l.volPan.SetOutputScale(scale);
            for (int32_t s = 0; s < kLayers; ++s)
                l.volPan.Update(kUpdateParameter, s, -1);
        }
    }

    // A permanent LFO runs on the layer's synced phase, at its own rate.
    // The LFO's row is looked up only for a parameter that can concern it: every write passes here.
    const bool rateParameter = p == AdvLFO_c::kFrequency || p == AdvLFO_c::kNoteValue;
    for (int32_t k = 0; k < QuendrixTone_c::kLfos; ++k) {
        const bool permTrigger = p == -1 || (module == &globalPart && p == kGloLfo0Permanent + k);
        if (!permTrigger && !rateParameter)
            continue;
        Part_c* lfo = FindModuleObject(ModuleClass_e::kAdvLFO, k);
        const bool rateTrigger = rateParameter && lfo && module == lfo;
        if (!permTrigger && !rateTrigger)
            continue;
        if (permTrigger)
            layers[layer].RequestSyncPhaseReset(k);
        UpdateLfoSyncRate(layer, k);
        if (rateTrigger)
            return;
    }

    if (module != &globalPart && p != -1)
        return;
    if (!globalPart.GetParameterRow(layer))
        return;

    if (p == -1 || p == kGloExactness)
        globalPart.SetNormalized(layer, kGloDriftAmount, DriftForExactness(globalPart.GetValue(layer, kGloExactness)));
    // The analog oscillators' own spread follows the generator slot's.
    for (int32_t g = 0; g < QuendrixTone_c::kGeneratorSlots; ++g) {
        const int32_t spread = kGloGenerators[g].spread;
        if (p == -1 || p == spread)
            if (Part_c* osc = FindModuleObject(ModuleClass_e::kOscAnalog3, g))
                osc->SetNormalized(layer, OscAnalog3_c::kParamSpread, globalPart.GetNormalized(layer, spread));
    }
    // The state-variable filter's type combines the slot's response and slope.
    for (int32_t k = 0; k < QuendrixTone_c::kFilterSlots; ++k) {
        const GlobalFilterSlot_s& slot = kGloFilters[k];
        if (p == -1 || p == slot.svType || p == slot.svMode)
            if (Part_c* sv = FindModuleObject(ModuleClass_e::kFilterSV3, k))
                sv->SetValue(layer, FilterSV3_c::kParamType,
                             2 * globalPart.GetValue(layer, slot.svType) + globalPart.GetValue(layer, slot.svMode) + 1);
    }

    if (p == -1 || IsRouteParameter(p))
        NotifyPatchBay(layer);

    // A slot's new object allocates and its old one frees: never on the audio thread (a controller's
    // write), where the choice waits for the idle side, which makes it under the layer's lock.
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
        const int32_t type = kGloEffects[k].type;
        if (p != -1 && p != type)
            continue;
        if (!LeaveReactionToIdleSide(layer, &globalPart, type))
            layers[layer].SelectEffectType(k, globalPart.GetValue(layer, type));
    }
    // A slot switched off passes its input by and its effect keeps what it held: it starts from
    // silence when the slot is switched on again, as one switched on for the first time does.
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
        const int32_t on = kGloEffects[k].on;
        if ((p == -1 || p == on) && !globalPart.IsOn(layer, on))
            if (VariatorInst_c* effect = layers[layer].GetActiveEffect(k))
                effect->RequestSilentStart();
    }

    if (p == -1 || p == kGloVoices) {
        const int32_t voices = globalPart.GetValue(layer, kGloVoices);
        layers[layer].SetPolyphony(voices >= kAllVoicesValue ? kVoices : voices);
    }
    if (p == -1 || p == kGloEnvelopeLegato)
        layers[layer].SetLegatoOption(globalPart.IsOn(layer, kGloEnvelopeLegato));

    // Older programs kept their level in "Main Vol."; it moves into the output stage.
    if (p == -1 || p == kGloMainVolume) {
        const int32_t v = globalPart.GetValue(layer, kGloMainVolume);
        if (v != kMainVolumeReference) {
            globalPart.GetParaSet()->SetValue(layer, kGloMainVolume, kMainVolumeReference);
            layers[layer].volPan.SetValue(layer, GloVolPan_c::kLevel, v - kMainVolumeReference);
        }
    }
}

void Quendrix_c::UpdateLfoSyncRate(int32_t layer, int32_t k)
{
    double rate = 0.0;
    if (globalPart.GetParameterRow(layer) && globalPart.IsOn(layer, kGloLfo0Permanent + k))
        if (auto* inner = static_cast<LFOSimp_c*>(FindModuleObject(ModuleClass_e::kLFOSimp, kVoiceLfoInnerOrder + k)))
            rate = inner->GetRate(layer) * kTicksPerSample;
    layers[layer].SetSyncPhaseRate(k, rate);
}

void Quendrix_c::OnTimebaseChanged()
{
    if (!IsOpen())
        return;
    for (int32_t l = 0; l < kLayers; ++l)
        for (int32_t k = 0; k < QuendrixTone_c::kLfos; ++k)
            UpdateLfoSyncRate(l, k);
}

namespace {

// Reactions running on this thread (they nest). Per thread: a load's reactions on the
// user-interface thread and a host write's on the audio thread each count their own.
thread_local int32_t reactionDepth = 0;

}  // namespace

bool Quendrix_c::IsMultiPresetAccepted() const
{
    return reactionDepth == 0;
}

void Quendrix_c::OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter)
{
    // A preset a layer's own path loads may not replace every layer with a multi.
    ++reactionDepth;
    Synth::OnParameterChanged(layer, module, parameter);
    --reactionDepth;

    // Multi paths act only when written themselves, never as part of a whole set; the files wait
    // for the user-interface side.
    if (module == &synGlo && (parameter == SynGlo_c::kMultiSave || parameter == SynGlo_c::kMultiLoad)) {
        if (LeaveReactionToIdleSide(layer, module, parameter))
            return;
        if (parameter == SynGlo_c::kMultiSave)
            WriteMultiPreset(FilePath_c(synGlo.GetText(0, SynGlo_c::kMultiSave)));
        else
            LoadMultiPreset(GetMultiLoadPath());
        return;
    }
    OnModuleParameterChanged(layer, module, parameter);
}
