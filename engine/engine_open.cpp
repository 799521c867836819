// Quendrix_c: open. Turns the constructed engine into a running instrument: the framework's per-open
// arrays, the shared wave set, the host-parameter table, the module graph, the layer defaults and
// the layers' first initialisation; it ends suspended.
#include <cstdint>

#include "engine/host_parameter_names.h"
#include "engine/host_parameter_table.h"
#include "engine/module_rows.h"
#include "engine/quendrix.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"

void Quendrix_c::open()
{
    if (opened.load())
        return;
    Synth::open();
    openingCounter.fetch_add(1);
    struct OpeningScope {
        std::atomic<int32_t>& counter;
        ~OpeningScope() { counter.store(0); }
    } opening{openingCounter};

    // Without the per-open arrays nothing can be registered: stay closed.
    if (!HasHostMap() || !instruments || !IsAllocated())
        return;

    for (int32_t slot = 0; slot < kWaveModules; ++slot)
        waveRoms[slot].Prepare(slot == 0);

    for (int32_t l = 0; l < kLayers; ++l)
        instruments[static_cast<size_t>(l)] = &layers[l];
    voiceCountEntry = kFirstVoiceCountEntry;
    voiceCountStep = 1;
    // Every layer's arpeggiator sits at sequencer position 0; the other positions show nothing.
    SetStepDisplayEntry(0, kStepGridEntry);
    // Preset reads and writes nudge this entry for the host; the host's own writes to it are ignored.
    SetActivityEntry(kPresetActivityEntry);
    ConfigureOutputs(1, 0, 2);

    BuildModuleGraph();
    RegisterHostParameters();
    ResetAllInstruments();
    InitInstrumentSlots(0, kLayers);
    opened.store(IsAllocated());
    for (int32_t l = 0; l < kLayers; ++l)
        InitInstrument(l);
    suspend();
}

void Quendrix_c::RegisterHostParameters()
{
    for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
        EPAS_c* entry = GetHostMapEntry(e.index);
        if (!entry)
            continue;
        Part_c* module = e.module == ModuleClass_e::kNone ? nullptr : FindModuleObject(e.module, e.order);
        // A fixed layer that does not select itself for editing carries the +1000 code.
        const int32_t layerCode = e.layer < 0 ? -1 : e.layer + (e.selectLayerOnEdit ? 0 : EPAS_c::kLayerCodeNoEditSelect);
        entry->Set(e.index, GetHostParameterName(e.index), e.displayFlag, layerCode, e.selector, module,
                   module ? e.parameter : 0, e.notAutomatable, e.group, nullptr);
    }
    // The matrix page entry pages the amounts of selector 1; the editor refreshes linked entries.
    SetSelector(1, kMatrixPageEntry, kMatrixPageStep);
    // Clicking the learn switches themselves must not make them a controller's target.
    SetLearnExcludedEntries(kLearnSwitchEntries[0], kLearnSwitchEntries[1]);
    for (const HostParameterLink_s& link : GetHostParameterLinks())
        AddParameterLink(link.source, link.target);
}

void Quendrix_c::InitInstrument(int32_t layer)
{
    if (layer < 0 || layer >= kLayers)
        return;
    // The shell's re-initialisation reaches every module row of the layer, so modules that keep
    // settings where the audio thread reads them (arpeggiator, chord memory) hear a loaded program.
    Synth::InitInstrument(layer);
    globalPart.ParameterChanged(layer, -1);
    // Every effect and the output stage of the layer recompute from its set, so a loaded program
    // is heard with its own effect settings.
    layers[layer].ParameterChanged(layer, -1);
    OnModuleParameterChanged(layer, &globalPart, -1);
    NotifyPatchBay(layer);
}

void Quendrix_c::OnOutputBuffersChanged()
{
    float* channels[2] = {GetOutputChannelTable()[0], GetOutputChannelTable()[1]};
    OutBuf.AttachChannels(channels);
}

void Quendrix_c::ReleaseResources()
{
    Synth::ReleaseResources();
    classRowCount = 0;
}
