// Quendrix_c: what the engine does after a module parameter was written: multis saved and loaded,
// wave displays and key-zone texts refreshed, pitch-bend amounts and routes passed on, effect slots
// re-selected, polyphony, envelope legato, the layer count, the master level and the main-volume
// upgrade of older programs.
#include <cstdint>
#include <utility>

#include "engine/quendrix.h"
#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "plugin/chord_memory.h"
#include "plugin/global_settings.h"
#include "sources/lfo.h"

namespace {

// Global-part parameters the reactions follow.
constexpr int32_t kMainVolume = 2;                       // "Main Vol.", 0.2-dB steps
constexpr int32_t kRouteParameters[] = {87, 91, 95, 99, 154, 155, 156, 103, 106};
constexpr int32_t kSlotTypeParameters[QuendrixInst_c::kEffectSlots] = {123, 125, 161, 163};
constexpr int32_t kVoicesParameter = 132;                // 1..12, 13 = "all"
constexpr int32_t kAllVoicesValue = 13;
constexpr int32_t kEnvelopeLegato = 133;
constexpr int32_t kLayersUsed = 157;                     // set 0 only
constexpr int32_t kMainVolumeReference = -30;            // -6 dB
constexpr int32_t kVolPanLevel = 1;
constexpr float kMasterLevelFactor = 1.41f;
constexpr int32_t kExactness = 127;                      // "Precision": raw 90..100
constexpr int32_t kDriftAmount = 159;                    // "AnaDri"
constexpr int32_t kFirstSpread = 165;                    // "Spread" of analog oscillators 0..3
constexpr int32_t kOscSpread = 12;                       // OscAnalog3_c "Spread"
constexpr int32_t kSvTypeMode[2][2] = {{128, 129}, {130, 131}};  // "SV k Type", "SV k Mode"
constexpr int32_t kSvFilterType = 2;                     // FilterSV3_c "Type "

// The layers' key-zone entries (lowest and highest key of layers 0..3).
constexpr int32_t kKeyZoneEntries[] = {994, 1001, 1008, 1015, 995, 1002, 1009, 1016};
constexpr std::pair<int32_t, int32_t> kPitchBendCopies[] = {{SynGlo_c::kPitchBendUp, SynGloIns_c::kPitchBendUp},
                                                            {SynGlo_c::kPitchBendDown, SynGloIns_c::kPitchBendDown}};

constexpr int32_t kFirstLfoPermanent = 81;               // "LFO0 Perm" .. "LFO3 Perm"
constexpr int32_t kLfoRateParameters[2] = {3, 5};        // AdvLFO_c rate in Hz and as a note value
constexpr int32_t kFirstInnerLfoOrder = 16;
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

}  // namespace

void Quendrix_c::ApplyEffectTypes(int32_t layer)
{
    if (layer < 0 || layer >= kLayers || !globalPart.GetParameterRow(layer))
        return;
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k)
        layers[layer].SelectEffectType(k, globalPart.GetValue(layer, kSlotTypeParameters[k]));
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
        for (int32_t entry : kKeyZoneEntries)
            RefreshEditorParameter(entry, false);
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
            globalPart.GetParaSet()->SetValue(0, kLayersUsed, kLayers - muted);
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
    const bool rateParameter = p == kLfoRateParameters[0] || p == kLfoRateParameters[1];
    for (int32_t k = 0; k < 4; ++k) {
        const bool permTrigger = p == -1 || (module == &globalPart && p == kFirstLfoPermanent + k);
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

    if (p == -1 || p == kExactness)
        globalPart.SetNormalized(layer, kDriftAmount, DriftForExactness(globalPart.GetValue(layer, kExactness)));
    for (int32_t g = 0; g < 4; ++g)
        if (p == -1 || p == kFirstSpread + g)
            if (Part_c* osc = FindModuleObject(ModuleClass_e::kOscAnalog3, g))
                osc->SetNormalized(layer, kOscSpread, globalPart.GetNormalized(layer, kFirstSpread + g));
    for (int32_t k = 0; k < 2; ++k)
        if (p == -1 || p == kSvTypeMode[k][0] || p == kSvTypeMode[k][1])
            if (Part_c* sv = FindModuleObject(ModuleClass_e::kFilterSV3, k))
                sv->SetValue(layer, kSvFilterType,
                             2 * globalPart.GetValue(layer, kSvTypeMode[k][0]) + globalPart.GetValue(layer, kSvTypeMode[k][1]) + 1);

    for (int32_t route : kRouteParameters)
        if (p == -1 || p == route) {
            NotifyPatchBay(layer);
            break;
        }

    // A slot's new object allocates and its old one frees: never on the audio thread (a controller's
    // write), where the choice waits for the idle side, which makes it under the layer's lock.
    for (int32_t k = 0; k < QuendrixInst_c::kEffectSlots; ++k) {
        if (p != -1 && p != kSlotTypeParameters[k])
            continue;
        if (IsRenderingThread())
            PostIdleCommand(kCmdParameterReaction, static_cast<int16_t>(layer),
                            static_cast<int16_t>(kSlotTypeParameters[k]), &globalPart, nullptr, kPushIfNotPending);
        else
            layers[layer].SelectEffectType(k, globalPart.GetValue(layer, kSlotTypeParameters[k]));
    }

    if (p == -1 || p == kVoicesParameter) {
        const int32_t voices = globalPart.GetValue(layer, kVoicesParameter);
        layers[layer].SetPolyphony(voices >= kAllVoicesValue ? kVoices : voices);
    }
    if (p == -1 || p == kEnvelopeLegato)
        layers[layer].SetLegatoOption(globalPart.IsOn(layer, kEnvelopeLegato));

    // Older programs kept their level in "Main Vol."; it moves into the output stage.
    if (p == -1 || p == kMainVolume) {
        const int32_t v = globalPart.GetValue(layer, kMainVolume);
        if (v != kMainVolumeReference) {
            globalPart.GetParaSet()->SetValue(layer, kMainVolume, kMainVolumeReference);
            layers[layer].volPan.SetValue(layer, kVolPanLevel, v - kMainVolumeReference);
        }
    }
}

void Quendrix_c::UpdateLfoSyncRate(int32_t layer, int32_t k)
{
    double rate = 0.0;
    if (globalPart.GetParameterRow(layer) && globalPart.IsOn(layer, kFirstLfoPermanent + k))
        if (auto* inner = static_cast<LFOSimp_c*>(FindModuleObject(ModuleClass_e::kLFOSimp, kFirstInnerLfoOrder + k)))
            rate = inner->GetRate(layer) * kTicksPerSample;
    layers[layer].SetSyncPhaseRate(k, rate);
}

void Quendrix_c::OnTimebaseChanged()
{
    if (!IsOpen())
        return;
    for (int32_t l = 0; l < kLayers; ++l)
        for (int32_t k = 0; k < 4; ++k)
            UpdateLfoSyncRate(l, k);
}

void Quendrix_c::OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter)
{
    // A preset a layer's own path loads may not replace every layer with a multi.
    const bool accepted = acceptMultiPreset;
    acceptMultiPreset = false;
    Synth::OnParameterChanged(layer, module, parameter);
    acceptMultiPreset = accepted;

    // Multi paths act only when written themselves, never as part of a whole set.
    if (module == &synGlo && parameter == SynGlo_c::kMultiSave) {
        WriteMultiPreset(FilePath_c(synGlo.GetText(0, SynGlo_c::kMultiSave)));
        return;
    }
    if (module == &synGlo && parameter == SynGlo_c::kMultiLoad) {
        LoadMultiPreset(GetMultiLoadPath());
        return;
    }
    OnModuleParameterChanged(layer, module, parameter);
}
