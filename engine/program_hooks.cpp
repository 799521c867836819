// Quendrix_c: what the engine adds when layers are initialised, programs arrive and presets are read
// or written: the product's defaults for fresh layers, the upgrade of older envelopes, multi
// presets kept apart from layer presets, the multi folder lists in step with a loaded multi, and the
// wave displays on the edit layer.
#include <cstdint>

#include "effects/layer_volume_pan.h"
#include "engine/global_part_parameters.h"
#include "engine/host_parameter_table.h"
#include "engine/module_rows.h"
#include "engine/quendrix.h"
#include "framework/chunk_block.h"
#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/module_base.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_five_point.h"
#include "sources/lfo.h"

namespace {

// Values the product sets on fresh layers.
constexpr int32_t kAllChannels = 16;       // "InsChIdx": 0..15, or all
constexpr int32_t kQuietLayerLevel = -60;   // -12 dB in the output stage's 0.2-dB steps
constexpr int32_t kLongestRelease = 10001;  // clamped to the parameter's maximum
constexpr int32_t kSlowestLfoRate = 1;      // 0.01 Hz
// The generators' level envelopes: the slots before the modulation envelope, of both kinds.
constexpr int32_t kReleasedEnvelopes = QuendrixTone_c::kModEnvelopeSlot;
constexpr double kDriftRate = 0.0053;
constexpr int32_t kStraightCurve = 100;     // 1.00
// The wave displays draw the table of a note in the middle of the keyboard.
constexpr int32_t kWaveDisplayNote = 60;

constexpr const char* kLoadLayerCaption = "Load Layer";
constexpr const char* kMultiIntoLayerText = "You cannot load a Multi Presets into a Layer!";

// Module codes of earlier module versions, whose blocks older programs still carry.
constexpr int32_t kFormerModuleCodes[] = {MakeFourCharCode("GO01"), MakeFourCharCode("TM00"),
                                          MakeFourCharCode("VF00")};

}  // namespace

// ---- Fresh layers and loaded programs ------------------------------------------------------------

void Quendrix_c::InitInstrumentSlots(int32_t first, int32_t end)
{
    Synth::InitInstrumentSlots(first, end);
    for (int32_t l = first; l < end; ++l)
        ApplyFreshLayerValues(l);
    // Layers 2 to 4 start muted and quieter; the first layer is never muted here.
    for (int32_t l = first < 1 ? 1 : first; l < end; ++l) {
        synGloIns.SetValue(l, SynGloIns_c::kMute, 1);
        layers[l].volPan.SetValue(l, GloVolPan_c::kLevel, kQuietLayerLevel);
    }
    // Releases of up to ten seconds on the first four envelopes of both kinds.
    for (int32_t l = first; l < end; ++l)
        for (int32_t slot = 0; slot < kReleasedEnvelopes; ++slot) {
            Part_c* five = FindModuleObject(ModuleClass_e::kEnv5s, slot);
            Part_c* adsfr = FindModuleObject(ModuleClass_e::kEnvADSFR, slot);
            if (!five || !adsfr)
                return;
            five->SetValue(l, Env5s_c::kReleaseTime, kLongestRelease);
            adsfr->SetValue(l, EnvADSFR_c::kReleaseTime, kLongestRelease);
        }
}

void Quendrix_c::ApplyFreshLayerValues(int32_t layer)
{
    if (!synGloIns.GetParameterRow(layer))
        return;
    synGloIns.SetValue(layer, SynGloIns_c::kChannel, kAllChannels);
    synGloIns.SetValue(layer, SynGloIns_c::kOutputSelection, 0);
    synGloIns.SetValue(layer, SynGloIns_c::kSolo, 0);
    if (!globalPart.GetParameterRow(layer))
        return;
    globalPart.SetValue(layer, kGloDrumModeVelocity, 1);
    // The voice's two own simple LFOs start as slow noise.
    for (int32_t i = 0; i < QuendrixTone_c::kSimpleLfos; ++i) {
        Part_c* lfo = FindModuleObject(ModuleClass_e::kLFOSimp, kVoiceSimpleLfoOrder + i);
        if (!lfo)
            return;
        const int32_t noise = lfo->FindListValue(layer, LFOSimp_c::kWaveform, "Noise");
        if (noise >= 0)
            lfo->SetValue(layer, LFOSimp_c::kWaveform, noise);
        lfo->SetValue(layer, LFOSimp_c::kFrequency, kSlowestLfoRate);
    }
}

void Quendrix_c::OnInstrumentProgramsLoaded(int32_t first, int32_t end)
{
    Synth::OnInstrumentProgramsLoaded(first, end);
    // Each rate draws a new drift target: per voice the analog oscillators' first, in slot order.
    for (int32_t v = 0; v < kVoices; ++v) {
        for (int32_t g = 0; g < QuendrixTone_c::kGeneratorSlots; ++g)
            tones[v].analog[g].GetDrift().SetRate(kDriftRate);
        for (int32_t g = 0; g < QuendrixTone_c::kGeneratorSlots; ++g)
            tones[v].wavetable[g].GetDrift().SetRate(kDriftRate);
    }
    if (synGlo.GetParameterRow(0))
        synGlo.SetMaximum(0, SynGlo_c::kEditInstrument, kLayers - 1);
}

void Quendrix_c::OnInstrumentProgramLoaded(int32_t layer)
{
    Synth::OnInstrumentProgramLoaded(layer);
    UpgradeEnvelopeCurves(layer);
}

void Quendrix_c::UpgradeEnvelopeCurves(int32_t layer)
{
    for (int32_t slot = 0; slot < QuendrixTone_c::kEnvelopeSlots; ++slot) {
        Part_c* envelope = FindModuleObject(ModuleClass_e::kEnvADSFR, slot);
        if (!envelope || !envelope->GetParameterRow(layer) || envelope->IsOn(layer, EnvADSFR_c::kLogDecay))
            continue;
        // Envelopes stored before curves existed were straight.
        for (int32_t p : {EnvADSFR_c::kAttackCurve, EnvADSFR_c::kDecayCurve, EnvADSFR_c::kFallCurve,
                          EnvADSFR_c::kReleaseCurve})
            envelope->SetValue(layer, p, kStraightCurve);
        envelope->SetValue(layer, EnvADSFR_c::kLogDecay, 1);
    }
}

// ---- Chunks and preset files ---------------------------------------------------------------------

bool Quendrix_c::IsMultiChunk(const void* data, int32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The blocks decide where they tell; data that is neither goes by its size to the reader that
    // refuses it.
    if (CheckProgramChunk(bytes, size, nullptr))
        return false;
    if (CheckBankChunk(bytes, size, nullptr))
        return true;
    return size > kLargestLayerProgram;
}

int32_t Quendrix_c::SetInstrumentProgramChunk(int32_t layer, const void* data, int32_t size)
{
    if (!data || size <= 0 || !IsMultiChunk(data, size))
        return Synth::SetInstrumentProgramChunk(layer, data, size);
    multiChunkMark.store(true);
    if (IsMultiPresetAccepted())
        return ReadBankChunk(data, size, true);
    ShowErrorMessage(kLoadLayerCaption, kMultiIntoLayerText);
    PostAudioCommand(kCmdReleaseNotes, static_cast<int16_t>(layer), 0, nullptr, nullptr, kPushAppend);
    return -1;
}

int32_t Quendrix_c::GetInstrumentProgramChunk(int32_t layer, void** out)
{
    if (!out)
        return -2;
    if (saveAsMultiMark.load())
        return WriteBankChunk(out);
    return Synth::GetInstrumentProgramChunk(layer, out);
}

bool Quendrix_c::AcceptUnknownChunkTag(int32_t tag, int32_t /*order*/)
{
    for (int32_t code : kFormerModuleCodes)
        if (tag == code)
            return true;
    return false;
}

VstInt32 Quendrix_c::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    if (!isPreset)
        bankLoadMark.store(true);
    const VstInt32 result = Synth::setChunk(data, byteSize, isPreset);
    bankLoadMark.store(false);
    return result;
}

int32_t Quendrix_c::ReadFxpFile(int32_t layer, const FilePath_c& path)
{
    if (path.IsEmpty())
        return -1;
    multiChunkMark.store(false);
    const int32_t result = Synth::ReadFxpFile(layer, path);
    if (result > 0 && multiChunkMark.load()) {
        // A multi was loaded: the multi lists show its bank folder and the banks beside it.
        const FilePath_c bankFolder = path.GetParent();
        if (multiBankList)
            multiBankList->Rescan(bankFolder.GetParent(), true);
        if (multiProgramList)
            multiProgramList->Rescan(bankFolder, false);
        multiChunkMark.store(false);
    }
    return result;
}

bool Quendrix_c::WriteMultiPreset(const FilePath_c& path)
{
    saveAsMultiMark.store(true);
    const bool written = WriteFxpFile(0, path);
    saveAsMultiMark.store(false);
    return written;
}

void Quendrix_c::LoadDefaultLibrary()
{
    OpenLibraryFolder(CombinePathText(FilePath_c(kDefaultBankFolder), kDefaultLibraryName), true);
}

// ---- The edit layer's wave displays ---------------------------------------------------------------

void Quendrix_c::SelectEditInstrument(int32_t layer)
{
    Synth::SelectEditInstrument(layer);
    const int32_t edit = GetEditInstrument();
    for (int32_t k = 0; k < kWaveModules; ++k)
        waveDisplayTable[k] = waveRoms[k].GetSlotTable(edit, kWaveDisplayNote);
    RefreshEditor();
}

void Quendrix_c::RefreshWaveDisplays(int32_t layer, const Part_c* module, int32_t p)
{
    // The displays show the edit layer; other layers' changes do not take them over.
    if (layer != GetEditInstrument())
        return;
    for (int32_t k = 0; k < kWaveModules; ++k) {
        const bool waveParameter = p >= WaveROM3C_c::kParamWave1 && p <= WaveROM3C_c::kParamBalance;
        if (p != -1 && !(waveParameter && module == &waveRoms[k]))
            continue;
        waveDisplayTable[k] = waveRoms[k].GetSlotTable(layer, kWaveDisplayNote);
        RefreshEditorParameter(kFirstWaveDisplayEntry + k, false);
    }
}
