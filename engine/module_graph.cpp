// Quendrix_c: the module graph. Sets up the buses, registers the module rows in their stored order,
// hands each row its input buses, registers the patch-bay connections and binds the layers.
#include <cstdint>

#include "engine/module_rows.h"
#include "engine/patch_connections.h"
#include "engine/quendrix.h"
#include "framework/module_base.h"

// Builds the engine's module graph from constant tables that name modules by class and order and
// buses by EngineBus_e. BuildModuleGraph drives it: voices and buses first, then the module rows,
// then the input buses and patch connections that refer to those rows, and the layers last. The
// shared state is classRows, which maps a class and order to the first object of its row; later
// steps look up that object and ask for its row number. Rows whose objects are incomplete are left
// out, and entries that refer to them are skipped.
InBuffer2_c& Quendrix_c::GetBus(EngineBus_e bus)
{
    switch (bus) {
    case EngineBus_e::kXModBuf0: return XModBuf0;
    case EngineBus_e::kXModBuf1: return XModBuf1;
    case EngineBus_e::kPanBuf0: return PanBuf0;
    case EngineBus_e::kPanBuf1: return PanBuf1;
    case EngineBus_e::kPanBuf2: return PanBuf2;
    case EngineBus_e::kPanBuf3: return PanBuf3;
    case EngineBus_e::kFilBuf0: return FilBuf0;
    case EngineBus_e::kFilBuf1: return FilBuf1;
    case EngineBus_e::kXModBufF0: return XModBufF0;
    case EngineBus_e::kXModBufF1: return XModBufF1;
    case EngineBus_e::kEffBuf0: return EffBuf0;
    case EngineBus_e::kEffBuf1: return EffBuf1;
    case EngineBus_e::kEffBuf2: return EffBuf2;
    case EngineBus_e::kEffBuf3: return EffBuf3;
    case EngineBus_e::kEffBufS: return EffBufS;
    case EngineBus_e::kPreOutBuf: return PreOutBuf;
    case EngineBus_e::kOutBuf:
    case EngineBus_e::kNoBus: break;
    }
    // kOutBuf, kNoBus and values outside the enumeration all end here, so the result is a valid
    // bus even for kNoBus. A caller that needs "no bus" must test for it before calling.
    return OutBuf;
}

// Returns the object of the first voice or layer, which stands for the whole row. The first match
// wins, so a class and order pair must occur only once among the registered rows.
Part_c* Quendrix_c::FindModuleObject(ModuleClass_e module, int32_t order) const
{
    for (int32_t i = 0; i < classRowCount; ++i)
        if (classRows[i].module == module && classRows[i].order == order)
            return classRows[i].first;
    return nullptr;
}

int32_t Quendrix_c::RegisterRow(ModuleClass_e module, int32_t order, Part_c* const* objects, int32_t count)
{
    // BuildModuleGraph passes a count of 0 for a row it could not fill, and nothing is registered
    // then.
    if (count <= 0 || !objects[0])
        return -1;
    int32_t row = -1;
    // Each call gets the address of the same row variable, so all objects go into one row, with
    // the voice or layer number as their place.
    for (int32_t place = 0; place < count; ++place)
        AddModule(&row, place, objects[place], order, count, kModuleInstrument);
    // Only a registered row is entered. Once classRows is full, further rows still exist in the
    // framework but FindModuleObject cannot find them.
    if (row >= 0 && classRowCount < static_cast<int32_t>(sizeof(classRows) / sizeof(classRows[0])))
        classRows[classRowCount++] = {module, static_cast<int8_t>(order), objects[0]};
    return row;
}

void Quendrix_c::SetupBuses()
{
    for (const EngineBusDef_s& def : GetEngineBusDefs()) {
        InBuffer2_c& bus = GetBus(def.bus);
        const float* silence = def.clearsTo == BusFill_e::kUnity ? kUnityBlock : kGuardBlock;
        // An external bus is set up without the voice and shared flags. Its fill is not kUnity, so
        // it gets kGuardBlock as silence.
        if (def.clearsTo == BusFill_e::kExternal)
            bus.SetupExternal(def.name, kEngineBusFrames, def.channels, silence);
        else
            bus.Setup(def.name, kEngineBusFrames, def.channels, silence, def.voiceBus, def.sharedBus);
    }
    OnOutputBuffersChanged();
}

namespace {

// The layer member that serves an effect or output-stage row of a class and order.
Part_c* LayerModule(QuendrixInst_c& layer, ModuleClass_e module, int32_t order)
{
    // This test guards the indexing of the four-element effect arrays below. The single modules
    // narrow it further to order 0: kGloVolPan with order 1 passes here but still gives null.
    if (order < 0 || order >= QuendrixInst_c::kEffectSlots)
        return nullptr;
    switch (module) {
    case ModuleClass_e::kDelay2: return &layer.delay[order];
    case ModuleClass_e::kChorus1: return &layer.chorus[order];
    case ModuleClass_e::kChorus2: return &layer.chorus2[order];
    case ModuleClass_e::kPhaser1: return &layer.phaser[order];
    case ModuleClass_e::kFlanger1: return &layer.flanger[order];
    case ModuleClass_e::kGloFil: return &layer.sweepFilter[order];
    case ModuleClass_e::kReverb2: return &layer.reverb[order];
    case ModuleClass_e::kDelayStereo: return &layer.stereoDelay[order];
    case ModuleClass_e::kGator: return &layer.gator[order];
    case ModuleClass_e::kWahWah: return &layer.wah[order];
    case ModuleClass_e::kCompressor: return &layer.compressor[order];
    case ModuleClass_e::kCrushX: return &layer.crusher[order];
    case ModuleClass_e::kGloVolPan: return order == 0 ? &layer.volPan : nullptr;
    case ModuleClass_e::kStepSeq: return order == 0 ? layer.GetSequencer(0) : nullptr;
    case ModuleClass_e::kChordMem: return order == 0 ? &layer.GetChordMemory() : nullptr;
    default: return nullptr;
    }
}

// The simple LFO a layer effect holds: member `row.member` of the effect of class `row.inside` in
// slot `row.insideOrder`.
Part_c* LayerEffectLfo(QuendrixInst_c& layer, const EngineModuleRow_s& row)
{
    // The slot comes from the effect that holds the LFO, not from the row's own order, which only
    // tells the LFO rows apart.
    const int32_t slot = row.insideOrder;
    const int32_t member = row.member;
    if (row.module != ModuleClass_e::kLFOSimp || slot < 0 || slot >= QuendrixInst_c::kEffectSlots || member < 0)
        return nullptr;
    switch (row.inside) {
    case ModuleClass_e::kChorus1:
        // The chorus types state how many LFOs they hold; the phaser and the sweep filter offer
        // one, so there only member 0 is accepted.
        return member < Chorus1_c::kLfoModules ? &layer.chorus[slot].GetLfoModule(member) : nullptr;
    case ModuleClass_e::kChorus2:
        return member < Chorus2_c::kLfoModules ? &layer.chorus2[slot].GetLfoModule(member) : nullptr;
    case ModuleClass_e::kPhaser1: return member == 0 ? &layer.phaser[slot].GetLfo() : nullptr;
    case ModuleClass_e::kGloFil: return member == 0 ? &layer.sweepFilter[slot].GetLfo() : nullptr;
    default: return nullptr;
    }
}

}  // namespace

void Quendrix_c::SetupVoices()
{
    // Filled once and handed to each voice. It ends with this function, so a voice must not keep
    // its address; the engine members it points to live on.
    QuendrixVoiceLinks_s links;
    for (int32_t s = 0; s < kVoiceControlStreams; ++s)
        links.controlStreams[s] = controlStreams[s];
    for (int32_t g = 0; g < kWaveModules; ++g)
        links.waveModules[g] = &waveRoms[g];
    // The voices only read the host's input pair.
    links.inputPair = const_cast<float* const*>(GetInputChannelTable());
    links.layers = &voiceLayers;
    links.syncBytesClear = &syncBytesClear;
    // One pointer per sub-voice into syncBits, in a table that all voices are given.
    for (int32_t i = 0; i < Generator_c::kMaxSubVoices; ++i)
        syncTable[i] = syncBits[i];
    for (int32_t v = 0; v < kVoices; ++v) {
        // The links go in before Setup, so they are in place when the voice sets itself up.
        tones[v].SetLinks(links);
        tones[v].Setup(this, &globalPart, syncTable, v);
        voices[static_cast<size_t>(v)] = &tones[v];
    }
}

void Quendrix_c::BuildModuleGraph()
{
    // Must come before the row loop, which asks each tone for its modules.
    SetupVoices();
    SetupBuses();
    // The shell's settings modules and the controller assignments, which host entries name too.
    classRowCount = 0;
    // These five go straight into classRows without AddModule, so this function creates no module
    // row for them. The reset of the count above keeps a repeated build from adding to the old
    // entries.
    classRows[classRowCount++] = {ModuleClass_e::kSynGlo, 0, &synGlo};
    classRows[classRowCount++] = {ModuleClass_e::kSynGloIns, 0, &synGloIns};
    classRows[classRowCount++] = {ModuleClass_e::kSysGlo, 0, &sysGlo};
    classRows[classRowCount++] = {ModuleClass_e::kNoteFreqTable, 0, &noteFreqTable};
    classRows[classRowCount++] = {ModuleClass_e::kECS2, 0, &GetControllerAssignments()};

    for (const EngineModuleRow_s& def : GetEngineModuleRows()) {
        Part_c* objects[kVoices] = {};
        int32_t count = 0;
        if (def.objects == kVoices) {
            for (int32_t v = 0; v < kVoices; ++v)
                if (Part_c* object = tones[v].GetModule(def.module, def.order))
                    objects[count++] = object;
            // All voices or none: if voice 5 had no such module, the object of voice 6 would move
            // to place 5 and each later one would be off by one.
            if (count != kVoices)
                count = 0;
        } else if (def.module == ModuleClass_e::kQuendrixGlo) {
            objects[count++] = &globalPart;
        } else if (def.module == ModuleClass_e::kWaveROM3C) {
            objects[count++] = &GetWaveModule(def.order);
        } else if (def.objects == kLayers) {
            // Layer rows: the effects and their stages, and the simple LFOs the effects hold.
            for (int32_t l = 0; l < kLayers; ++l)
                if (Part_c* object = def.inside != ModuleClass_e::kNone ? LayerEffectLfo(layers[l], def)
                                                                       : LayerModule(layers[l], def.module, def.order))
                    objects[count++] = object;
            // The same rule for layers: place l must belong to layer l.
            if (count != kLayers)
                count = 0;
        }
        // A definition that fits no branch, or was only partly filled, arrives with count 0 and is
        // dropped here.
        RegisterRow(def.module, def.order, objects, count);
    }

    // Needs the finished rows, since a bus is assigned by row number.
    for (const InputBusAssignment_s& a : GetInputBusAssignments()) {
        InBuffer2_c& bus = GetBus(a.bus);
        // An entry without a module is assigned with row -1, so it must not go through the lookup
        // below, where it would be skipped.
        if (a.module == ModuleClass_e::kNone) {
            AssignInputBus(-1, &bus, false, -1);
            continue;
        }
        const int32_t row = FindModuleRow(FindModuleObject(a.module, a.order));
        if (row >= 0)
            AssignInputBus(row, &bus, a.secondInput, -1);
    }

    ConnectPatchBay();

    // Last, because Setup also sends a note to the layer's effects and its volume and pan stage,
    // which by now have their rows and buses.
    for (int32_t l = 0; l < kLayers; ++l)
        layers[l].Setup(this, l, &globalPart);
}

void Quendrix_c::ConnectPatchBay()
{
    // Rows come back in the same order on every open, so the connections of the first open stay valid.
    if (patchBay.GetConditionalCount() + patchBay.GetUnconditionalCount() > 0)
        return;
    for (const PatchConnection_s& c : GetPatchConnections()) {
        const int32_t row = FindModuleRow(FindModuleObject(c.module, c.order));
        if (row < 0)
            continue;
        // kNoBus has to be caught here: GetBus would answer it with OutBuf and connect a second
        // output that the table does not ask for.
        InBuffer2_c* second = c.secondOutput == EngineBus_e::kNoBus ? nullptr : &GetBus(c.secondOutput);
        // A negative condition means the connection always holds. Otherwise the condition's index
        // and value are passed along with the global part.
        if (c.condition < 0)
            AddPatchConnection(c.name, row, &GetBus(c.firstOutput), second, nullptr, -1, 0);
        else
            AddPatchConnection(c.name, row, &GetBus(c.firstOutput), second, &globalPart, c.condition, c.value);
    }
}
