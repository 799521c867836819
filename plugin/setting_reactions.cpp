// Synth: the reactions to written settings. Many settings are commands as much as values: writing
// "Edit Ins" changes the edit layer, "Solo" solos a layer, "Preset Load Path" loads a preset.
// Program and bank changes are deferred to the idle queue; file loads and saves run at once, except
// on the audio thread, where they wait for the next idle drain.
#include "plugin/synth.h"

#include <algorithm>
#include <cmath>

#include "framework/command_codes.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "plugin/midi_layer.h"

namespace {

constexpr int32_t kKeyboardLimit = 200000;
constexpr size_t kShortenAbove = 48;

} // namespace

std::string Synth::ShortenPathForMessage(const std::string& path)
{
    if (path.size() <= kShortenAbove)
        return path;
    return path.substr(0, 16) + "..." + path.substr(path.size() - 29);
}

bool Synth::LeaveReactionToIdleSide(int32_t layer, Part_c* module, int32_t parameter)
{
    if (!IsRenderingThread())
        return false;
    PostIdleCommand(kCmdParameterReaction, static_cast<int16_t>(layer), static_cast<int16_t>(parameter), module, nullptr,
                    kPushIfNotPending);
    return true;
}

void Synth::OnParameterChanged(int32_t layer, Part_c* module, int32_t parameter)
{
    const bool all = parameter < 0;
    const bool glo = module == &synGlo;
    const bool ins = module == &synGloIns;
    // 1: the editor's colour scheme follows "Font Color" (needs an editor).
    if ((all || (module == &sysGlo && parameter == SysGlo_c::kFontColor)) && colourSchemeEnabled && IsOpen())
        if (EditorServices* editor = GetSynthEditor())
            editor->SetColorScheme(sysGlo.GetValue(0, SysGlo_c::kFontColor));
    // Only the settings modules and whole-layer changes have reactions here.
    if (!all && !glo && !ins)
        return;
    const int32_t clampedLayer = std::clamp(layer, 0, std::max(instrumentCount - 1, 0));

    // 2: the edit layer; at once inside a host or editor call, else through the idle queue.
    if (glo && parameter == SynGlo_c::kEditInstrument) {
        const int32_t value = synGlo.GetValue(0, SynGlo_c::kEditInstrument);
        if (hostCallCounter.load() > 0 || constructionCounter.load() > 0)
            SelectEditInstrument(value);
        else
            PostIdleCommand(kCmdSelectEditLayer, static_cast<int16_t>(value), 0, nullptr, nullptr, kPushAppend);
        return;
    }
    // 3: global tuning, log2 (g / 4400) / 4 in single precision.
    if ((glo && parameter == SynGlo_c::kGlobalTune) || all) {
        const auto g = static_cast<float>(synGlo.GetValue(0, SynGlo_c::kGlobalTune));
        if (g > 0.0f)
            globalTuningOffset.store(std::log(g * (1.0f / 4400.0f)) * 0.36067376022224085f);
    }
    // 4: "receive+send" sends all controller feedback once.
    if ((glo && parameter == SynGlo_c::kMidiControllerMode) || all) {
        const int32_t mode = synGlo.GetValue(0, SynGlo_c::kMidiControllerMode);
        if (mode == rememberedControllerMode + 1)
            PostAudioCommand(kCmdControllerFeedback, -1, -1, nullptr, nullptr, kPushReplace);
        rememberedControllerMode = mode;
    }
    // 5: the editor's keyboard plays key * 1000 + velocity on the written layer.
    if (glo && parameter == SynGlo_c::kKeyboard) {
        const int32_t v = synGlo.GetValue(0, SynGlo_c::kKeyboard);
        if (v >= 0 && v < kKeyboardLimit) {
            NoteC_c note(std::clamp(v / 1000, 0, 127), std::clamp(v % 1000, 0, 127), 0);
            QueueGuiNote(clampedLayer, note, false);
        }
    }
    if (ins) {
        switch (parameter) {
        case SynGloIns_c::kSolo: ApplySoloMute(clampedLayer, true, 0, 3, false); break;
        case SynGloIns_c::kMute: ApplySoloMute(clampedLayer, false, 0, 3, false); break;
        case SynGloIns_c::kOutputSelection: RouteInstrumentOutput(clampedLayer); break;
        case SynGloIns_c::kBank:
            PostIdleCommand(kCmdSelectBank, static_cast<int16_t>(clampedLayer),
                            static_cast<int16_t>(synGloIns.GetValue(clampedLayer, SynGloIns_c::kBank)), nullptr, nullptr,
                            kPushAppend);
            break;
        case SynGloIns_c::kProgram:
            curProgram = synGloIns.GetValue(GetEditInstrument(), SynGloIns_c::kProgram);
            PostIdleCommand(kCmdSelectProgram, static_cast<int16_t>(clampedLayer),
                            static_cast<int16_t>(synGloIns.GetValue(clampedLayer, SynGloIns_c::kProgram)), nullptr,
                            nullptr, kPushAppend);
            break;
        case SynGloIns_c::kPresetSavePath:
            if (!LeaveReactionToIdleSide(layer, module, parameter))
                WriteFxpFile(clampedLayer, FilePath_c(synGloIns.GetText(clampedLayer, SynGloIns_c::kPresetSavePath)));
            break;
        case SynGloIns_c::kPresetLoadPath: {
            if (LeaveReactionToIdleSide(layer, module, parameter))
                return;
            // A refused file is reported by the reader, naming the file and why.
            const FilePath_c path(synGloIns.GetText(clampedLayer, SynGloIns_c::kPresetLoadPath));
            if (!path.IsEmpty())
                ReadFxpFile(clampedLayer, path);
            return;
        }
        default: break;
        }
    }
    if (glo && parameter == SynGlo_c::kBank)
        PostIdleCommand(kCmdSelectMultiBank, 0, static_cast<int16_t>(synGlo.GetValue(0, SynGlo_c::kBank)), nullptr,
                        nullptr, kPushAppend);
    if (glo && parameter == SynGlo_c::kProgram) {
        curProgram = synGlo.GetValue(0, SynGlo_c::kProgram);
        PostIdleCommand(kCmdSelectMultiProgram, 0, static_cast<int16_t>(curProgram), nullptr, nullptr, kPushAppend);
    }
    // 15 to 18: the layer's reception switches and transpose.
    const bool layerSwitch = parameter == SynGloIns_c::kReceiveModWheel || parameter == SynGloIns_c::kReceivePressure ||
                             parameter == SynGloIns_c::kReceiveSustain || parameter == SynGloIns_c::kNoteFade;
    if (layerSwitch && !ins)
        return;
    Instrument_c* target = instruments ? GetInstrument(clampedLayer) : nullptr;
    if (target && (all || parameter == SynGloIns_c::kReceiveModWheel))
        target->SetModWheelEnabled(synGloIns.IsOn(clampedLayer, SynGloIns_c::kReceiveModWheel));
    if (target && (all || parameter == SynGloIns_c::kReceivePressure))
        target->SetAftertouchEnabled(synGloIns.IsOn(clampedLayer, SynGloIns_c::kReceivePressure));
    if (target && (all || parameter == SynGloIns_c::kReceiveSustain))
        target->SetSustainEnabled(synGloIns.IsOn(clampedLayer, SynGloIns_c::kReceiveSustain));
    if (target && (all || parameter == SynGloIns_c::kNoteFade)) {
        PostAudioCommand(kCmdReleaseNotes, static_cast<int16_t>(clampedLayer), 0, nullptr, nullptr, kPushIfNotPending);
        target->SetTranspose(synGloIns.GetValue(clampedLayer, SynGloIns_c::kNoteFade));
    }
    // 19: every map entry's callback after a whole layer changed.
    if (all && module == nullptr && HasHostMap()) {
        for (int32_t e = 0; e < GetMapEntryCount(); ++e) {
            const EPAS_c& entry = *GetHostMapEntry(e);
            if (!entry.callback)
                continue;
            Part_c* m = nullptr;
            int32_t p = -1;
            int32_t l = -1;
            if (LookUpHostParameter(e, &m, &p, &l))
                entry.callback(this, e, m, p);
        }
    }
}
