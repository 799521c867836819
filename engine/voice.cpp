// QuendrixTone_c: construction, set-up, note start and render of one voice (see voice.h).
#include "engine/voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

#include "engine/global_part.h"
#include "engine/global_part_parameters.h"
#include "engine/modulation_matrix.h"
#include "engine/module_rows.h"
#include "engine/voice_layer_services.h"
#include "framework/audio_bus.h"
#include "framework/engine_services.h"
#include "framework/runtime_random.h"
#include "sources/noise_table.h"
#include "sources/wave_base.h"

// The global part has one slot of parameters for each of the voice's slots.
static_assert(std::size(kGloGenerators) == QuendrixTone_c::kGeneratorSlots);
static_assert(std::size(kGloFilters) == QuendrixTone_c::kFilterSlots);
static_assert(kGloEnvelopeSlots == QuendrixTone_c::kEnvelopeSlots);
static_assert(kGloLfoSlots == QuendrixTone_c::kLfos);

namespace {

// The level of a generator that plays in unison: its detuned sub-voices sum to more than one voice.
constexpr double kUnisonGain = 0.44;

std::once_flag gNoiseTableOnce;

// Render asks this for a slot that is off: the source of a pair must still leave clean sync rows
// for its target, while other silent slots need nothing done.
constexpr bool IsPairSource(int32_t slot)
{
    for (const GlobalGeneratorPair_s& p : kGloGeneratorPairs)
        if (p.source == slot)
            return true;
    return false;
}

}  // namespace

// The choice tables, cell bindings and modulation addresses built here point at members of this
// same object, so a voice has to stay where it was constructed. Note start then just picks from
// these tables and allocates no modules.
QuendrixTone_c::QuendrixTone_c() : Tone_c(false)
{
    // One table for the process, filled once: a second engine never rewrites what others read.
    std::call_once(gNoiseTableOnce, FillNoiseTable);

    // The layout places every module, binds the cell it drives and files it under the type value
    // that selects it.
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        Part_c* module = ChildModule(c.module, c.slot);
        AddChild(c.child, module);
        Modulator_c* modulator = ModulatorModule(c.module, c.slot);
        // The modulator gets pointers to value, step and remaining ticks, so it can start a new
        // segment while the voice's control code advances the cell. A cell outside the range
        // leaves the modulator unbound.
        if (modulator && InRange(c.cell, kVoiceSegmentCells)) {
            LinearSegment_s& cell = cells[c.cell];
            modulator->BindSegmentOutput(&cell.value, &cell.step, &cell.ticksLeft);
        }
        // A child without a type value is left out of the selectable list, so the disable and
        // enable pass in StartNote does not touch it.
        if (c.typeValue < 0)
            continue;
        selectable[selectableCount++] = module;
        if (Generator_c* g = GeneratorModule(c.module, c.slot)) {
            if (InRange(c.typeValue, kGeneratorTypes))
                generatorChoice[c.slot][c.typeValue] = g;
        } else if (VariatorTone_c* f = FilterModel(c.module, c.slot)) {
            if (InRange(c.typeValue, kFilterTypes))
                filterChoice[c.slot][c.typeValue] = f;
        } else if (modulator && InRange(c.slot, kEnvelopeSlots) && InRange(c.typeValue, kEnvelopeTypes)) {
            envelopeChoice[c.slot][c.typeValue] = modulator;
        }
    }

    // Destinations are matched from the most specific field on: a live slot wins over the target
    // kind. One that matches none of the three cases is still registered under its value, with a
    // null address.
    for (const ModulationDestination_s& d : GetModulationDestinationList()) {
        if (d.value < 0)
            continue;
        float* address = nullptr;
        if (d.liveSlot >= 0)
            address = &live[d.liveSlot];
        else if (d.target == DestinationTarget_e::kMatrixDepth)
            address = GetModAmount(d.slot);
        else if (d.target == DestinationTarget_e::kEnvelopeTime)
            address = adsfr[d.slot].GetModulationInput(d.input);
        RegisterModDestination(d.value, address, d.additive, false);
    }

    // The position in this array is the source's value in the layout, so the order must stay as it
    // is: a note source with value 2 reads velocityBipolar.
    const float* const noteSources[] = {&sources.keySignedSquare, &sources.keyBipolar, &sources.velocityBipolar,
                                        &sources.smoothedPressure};
    // Sources that come from the layer are passed over here, because their addresses depend on the
    // layer the voice plays; StartNote registers them for each note.
    for (const ModulationSource_s& s : GetModulationSourceList()) {
        if (s.origin == SourceOrigin_e::kNote && s.value >= 0 && s.value < static_cast<int32_t>(std::size(noteSources)))
            RegisterModSource(s.value, noteSources[s.value], s.blockRate, !s.unipolar);
        else if (s.origin == SourceOrigin_e::kSegmentCell)
            RegisterModSource(s.value, &cells[s.cell].value, s.blockRate, !s.unipolar);
    }

    // Timed envelope e is envelope slot kModEnvelopeSlot + e. The input addresses are kept so that
    // Render can save and restore the modulated times without looking them up again.
    for (int32_t e = 0; e < kTimedEnvelopes; ++e)
        for (int32_t i = 0; i < kEnvelopeTimeInputs; ++i)
            envelopeTimeInputs[e][i] = adsfr[kModEnvelopeSlot + e].GetModulationInput(i);

    // Every slot starts with a valid module. SelectModules replaces an entry just with a non-null
    // choice, so the active arrays can be used without null tests.
    for (int32_t g = 0; g < kGeneratorSlots; ++g)
        activeGenerator[g] = &analog[g];
    for (int32_t k = 0; k < kFilterSlots; ++k)
        activeFilter[k] = &silk[k];
    for (int32_t e = 0; e < kEnvelopeSlots; ++e)
        activeEnvelope[e] = &adsfr[e];
}

QuendrixTone_c::~QuendrixTone_c() = default;

// The family lookups return null for classes they do not know and for slots out of range, so
// trying them in turn is enough. A generator class with a bad slot falls through all of them and
// ends as null.
Part_c* QuendrixTone_c::ChildModule(ModuleClass_e module, int32_t slot)
{
    if (Generator_c* g = GeneratorModule(module, slot))
        return g;
    if (VariatorTone_c* f = FilterModel(module, slot))
        return f;
    if (Modulator_c* m = ModulatorModule(module, slot))
        return m;
    using enum ModuleClass_e;
    switch (module) {
    case kFilterSaturator: return InRange(slot, kFilterSlots) ? &saturator[slot] : nullptr;
    case kPan: return InRange(slot, kGeneratorSlots) ? &panner[slot] : nullptr;
    default: return nullptr;
    }
}

Generator_c* QuendrixTone_c::GeneratorModule(ModuleClass_e module, int32_t slot)
{
    using enum ModuleClass_e;
    switch (module) {
    case kOscAnalog3: return InRange(slot, kGeneratorSlots) ? &analog[slot] : nullptr;
    case kOscDigital3: return InRange(slot, kGeneratorSlots) ? &wavetable[slot] : nullptr;
    case kOscNoiseWPB: return InRange(slot, kGeneratorSlots) ? &noise[slot] : nullptr;
    // There is a single audio input object, offered in slot 0; asking for it in another slot gives
    // null.
    case kOscIn: return slot == 0 ? &audioInput : nullptr;
    default: return nullptr;
    }
}

VariatorTone_c* QuendrixTone_c::FilterModel(ModuleClass_e module, int32_t slot)
{
    using enum ModuleClass_e;
    switch (module) {
    case kFilterMoog: return InRange(slot, kFilterSlots) ? &silk[slot] : nullptr;
    case kFilterSV3: return InRange(slot, kFilterSlots) ? &cream[slot] : nullptr;
    case kFilterXM: return InRange(slot, kFilterSlots) ? &scream[slot] : nullptr;
    case kFilterCM: return InRange(slot, kFilterSlots) ? &comb[slot] : nullptr;
    default: return nullptr;
    }
}

Modulator_c* QuendrixTone_c::ModulatorModule(ModuleClass_e module, int32_t slot)
{
    using enum ModuleClass_e;
    switch (module) {
    case kAdvLFO: return InRange(slot, kLfos) ? &lfo[slot] : nullptr;
    case kLFOSimp: return InRange(slot, kSimpleLfos) ? &simpleLfo[slot] : nullptr;
    case kRampGlide: return slot == 0 ? &glide : nullptr;
    case kEnvADSFR: return InRange(slot, kEnvelopeSlots) ? &adsfr[slot] : nullptr;
    case kEnv5s: return InRange(slot, kEnvelopeSlots) ? &fiveStage[slot] : nullptr;
    default: return nullptr;
    }
}

// Orders here are not the same as the slots of ChildModule. The inner LFOs of the voice LFOs and
// the simple LFOs share one class and are told apart by their order ranges, so that class must be
// resolved before the fallback at the end.
Part_c* QuendrixTone_c::GetModule(ModuleClass_e module, int32_t order)
{
    using enum ModuleClass_e;
    if (module == kEnvDAD)
        return InRange(order, kLfos) ? &lfo[order].GetFadeIn() : nullptr;
    if (module == kLFOSimp) {
        if (InRange(order - kVoiceLfoInnerOrder, kLfos))
            return &lfo[order - kVoiceLfoInnerOrder].GetLfo();
        if (InRange(order - kVoiceSimpleLfoOrder, kSimpleLfos))
            return &simpleLfo[order - kVoiceSimpleLfoOrder];
        return nullptr;
    }
    return ChildModule(module, order);
}

// Has to run before Setup, which binds the modules to the streams, wave modules and input pair
// stored here. The stream pointers lead to buffers shared with the other voices; nothing is
// allocated for this voice.
void QuendrixTone_c::SetLinks(const QuendrixVoiceLinks_s& links)
{
    std::copy(std::begin(links.controlStreams), std::end(links.controlStreams), streams);
    // Gives null when the layout has no stream for that content and slot, so the stream fields
    // filled below may hold null.
    auto stream = [this](StreamContent_e content, int32_t slot) {
        const int32_t index = FindVoiceStream(content, slot);
        return index >= 0 ? streams[index] : nullptr;
    };
    using enum StreamContent_e;
    for (int32_t g = 0; g < kGeneratorSlots; ++g)
        generatorStreams[g] = {stream(kGeneratorLevel, g), stream(kGeneratorPitch, g), stream(kGeneratorSymmetry, g),
                               stream(kPannerBalance, g)};
    for (int32_t k = 0; k < kFilterSlots; ++k)
        filterStreams[k] = {stream(kFilterCutoff, k), stream(kFilterResonance, k), stream(kFilterLevel, k),
                            stream(kFilterPan, k), stream(kSaturatorDrive, k)};
    std::copy(std::begin(links.waveModules), std::end(links.waveModules), waveModules);
    inputPair = links.inputPair;
    layers = links.layers;
    syncBytesClear = links.syncBytesClear;
}

void QuendrixTone_c::Setup(EngineServices* engineIn, QuendrixGlo_c* globalIn, uint8_t* const* syncTable,
                           int32_t voiceIndexIn)
{
    // Without an engine or a sync table nothing is changed. A voice that was not set up before
    // then keeps a null engine, and StartNote returns early on it.
    if (!engineIn || !syncTable)
        return;
    // The two size arguments are in bytes, not in numbers of floats.
    Tone_c::Setup(engineIn, globalIn, voiceIndexIn, blockBase, live,
                  kLiveDestinationValues * static_cast<int32_t>(sizeof(float)),
                  kDepthDestinations * static_cast<int32_t>(sizeof(float)));
    engine = engineIn;
    global = globalIn;

    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        const GeneratorStreams_s& s = generatorStreams[g];
        analog[g].AttachToVoice(engine, syncTable);
        analog[g].BindStreams(s.level, s.pitch, s.symmetry);
    }
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        const GeneratorStreams_s& s = generatorStreams[g];
        wavetable[g].AttachToVoice(engine, syncTable);
        wavetable[g].BindWaveModule(waveModules[g]);
        wavetable[g].BindStreams(s.level, s.pitch, s.symmetry);
        wavetable[g].UpdateActiveAndNotify(kUpdateEnabled);
    }
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        noise[g].AttachToVoice(engine, syncTable);
        noise[g].BindLevelStream(generatorStreams[g].level);
        noise[g].UpdateActiveAndNotify(kUpdateEnabled);
    }
    // The audio input can stand in for the generator of slot 0, so it reads that slot's level
    // stream.
    audioInput.AttachToVoice(engine, syncTable);
    audioInput.BindLevelStream(generatorStreams[0].level);
    audioInput.BindInputPair(inputPair);
    for (int32_t g = 0; g < kGeneratorSlots; ++g)
        if (generatorStreams[g].balance)
            panner[g].SetPanStream(generatorStreams[g].balance);
    for (int32_t k = 0; k < kFilterSlots; ++k)
        saturator[k].SetDriveStream(filterStreams[k].drive);
    // All four filter models of a slot are bound to the same four streams. Switching the model at
    // note start therefore needs no new binding, and the control values have to be written once
    // per slot.
    for (int32_t k = 0; k < kFilterSlots; ++k) {
        const FilterStreams_s& s = filterStreams[k];
        float* cutoff = s.cutoff;
        float* resonance = s.resonance;
        float* level = s.level;
        float* pan = s.pan;
        silk[k].SetControlStreams(cutoff, resonance, level, pan);
        cream[k].Attach(engine, nullptr);
        cream[k].SetControlStreams(cutoff, resonance, level, pan);
        scream[k].Attach(engine, nullptr);
        scream[k].SetControlStreams(cutoff, resonance, level, pan);
        comb[k].SetControlStreams(cutoff, resonance, level, pan);
        silk[k].UpdateActiveAndNotify(kUpdateEnabled);
        cream[k].UpdateActiveAndNotify(kUpdateEnabled);
        scream[k].UpdateActiveAndNotify(kUpdateEnabled);
        comb[k].UpdateActiveAndNotify(kUpdateEnabled);
    }
}

// Sets the depth on the analog and wavetable generators of every slot, chosen or not, so it holds
// whichever type is selected. A drift value of 120 gives a depth of about 0.0001. Does nothing
// until a note has supplied a parameter row.
void QuendrixTone_c::ApplyDrift()
{
    if (!holderRow)
        return;
    const float depth = static_cast<float>(holderRow[kGloDriftAmount].GetValue() * 8.333333333333e-7);
    for (int32_t g = 0; g < kGeneratorSlots; ++g)
        analog[g].GetDrift().SetDepth(depth);
    for (int32_t g = 0; g < kGeneratorSlots; ++g)
        wavetable[g].GetDrift().SetDepth(depth);
}

// A type value that selects no module of the slot keeps the slot's previous choice.
void QuendrixTone_c::SelectModules(const Parameter_c* row)
{
    // Works straight on the active arrays and neither enables nor disables a module; the caller
    // has to do that. StartNote also uses it for a trial selection.
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        const int32_t type = row[kGloGenerators[g].type].GetValue();
        if (InRange(type, kGeneratorTypes) && generatorChoice[g][type])
            activeGenerator[g] = generatorChoice[g][type];
    }
    for (int32_t k = 0; k < kFilterSlots; ++k) {
        const int32_t type = row[kGloFilters[k].type].GetValue();
        if (InRange(type, kFilterTypes) && filterChoice[k][type])
            activeFilter[k] = filterChoice[k][type];
    }
    for (int32_t e = 0; e < kEnvelopeSlots; ++e) {
        const int32_t type = row[kGloEnvelope0Type + e].GetValue();
        if (InRange(type, kEnvelopeTypes) && envelopeChoice[e][type])
            activeEnvelope[e] = envelopeChoice[e][type];
    }
}

// The order of the steps matters: layer sources and modules are settled first, then the base class
// starts the note, then phases, routes, modulation lists and random variations are set from the
// layer's row. The early returns before the base call leave the note unstarted.
void QuendrixTone_c::StartNote(int32_t layerNumber, NoteC_c noteIn, bool taken, bool legato)
{
    // Until the new note's rows are known every LFO cell is stepped at every tick again.
    CatchUpCells();
    unreadLfoCells = 0;
    if (!engine || !global)
        return;
    if (!engine->GetLayerObject(layerNumber))
        return;

    if (layers) {
        // A negative key means the layer has no earlier note on this channel, and the glide then
        // keeps the start it had.
        const int32_t lastKey = layers->GetLastKey(layerNumber, noteIn.channel);
        if (lastKey >= 0)
            glide.SetLastNote(layerNumber, lastKey, !layers->GetFreshStart(layerNumber, noteIn.channel));
    }
    for (const ModulationSource_s& s : GetModulationSourceList()) {
        if (s.origin != SourceOrigin_e::kLayer)
            continue;
        // The voice may have played another layer before, so the addresses are renewed for each
        // note. Without an address the source points to zeroSource, so an earlier layer's address
        // does not stay registered.
        const float* address = layers ? layers->GetLayerSourceAddress(layerNumber, s.value) : nullptr;
        RegisterModSource(s.value, address ? address : &zeroSource, s.blockRate, !s.unipolar);
    }

    // A voice taken from another layer, or whose layer now selects other modules, must not go on
    // with the modules its previous note chose.
    const Parameter_c* newRow = global->GetParameterRow(layerNumber);
    // A voice that was not taken selects afresh each time. A taken one can keep its running
    // modules if it stays on its layer: selectedLayer is -1 after a selection without a row, which
    // forces a new one next time.
    bool select = !taken || layerNumber != selectedLayer;
    // SelectModules overwrites the active arrays, so this is a trial: keep the old choice, select,
    // compare, put the old choice back. The switch itself happens below, after the old modules
    // have been disabled.
    if (!select && newRow) {
        Generator_c* g0[kGeneratorSlots];
        VariatorTone_c* f0[kFilterSlots];
        Modulator_c* e0[kEnvelopeSlots];
        std::copy(std::begin(activeGenerator), std::end(activeGenerator), g0);
        std::copy(std::begin(activeFilter), std::end(activeFilter), f0);
        std::copy(std::begin(activeEnvelope), std::end(activeEnvelope), e0);
        SelectModules(newRow);
        select = !std::equal(std::begin(g0), std::end(g0), activeGenerator) ||
                 !std::equal(std::begin(f0), std::end(f0), activeFilter) ||
                 !std::equal(std::begin(e0), std::end(e0), activeEnvelope);
        std::copy(std::begin(g0), std::end(g0), activeGenerator);
        std::copy(std::begin(f0), std::end(f0), activeFilter);
        std::copy(std::begin(e0), std::end(e0), activeEnvelope);
    }
    if (select) {
        // Everything selectable is disabled first, so a module of the previous note that is no
        // longer chosen cannot stay enabled beside its replacement.
        for (int32_t i = 0; i < selectableCount; ++i)
            selectable[i]->Disable();

        // The row is stored even when it is null: Render then reports the voice as finished
        // instead of playing with the parameters of an earlier layer.
        holderRow = const_cast<Parameter_c*>(newRow);
        selectedLayer = -1;
        if (!newRow)
            return;
        SelectModules(newRow);
        for (Generator_c* g : activeGenerator) g->Enable();
        for (VariatorTone_c* f : activeFilter) f->Enable();
        for (Modulator_c* e : activeEnvelope) e->Enable();

        // Both flags are cleared on all slots before the pairs set theirs. Clearing inside the
        // pair loop could wipe a flag that an earlier pair had just set on a shared slot.
        for (Generator_c* g : activeGenerator) {
            g->SetSyncSource(false);
            g->SetSyncSlave(false);
        }
        for (int32_t pair = 0; pair < kGeneratorPairs; ++pair)
            if (newRow[kGloGeneratorPairs[pair].sync].IsOn()) {
                activeGenerator[kGloGeneratorPairs[pair].source]->SetSyncSource(true);
                activeGenerator[kGloGeneratorPairs[pair].target]->SetSyncSlave(true);
            }
        selectedLayer = layerNumber;
    }

    // The drift of the new note's layer, whether or not the voice was taken.
    if (newRow)
        holderRow = const_cast<Parameter_c*>(newRow);
    // Reads holderRow, so it must come after the row has been replaced.
    ApplyDrift();

    Tone_c::StartNote(layerNumber, noteIn, taken, legato);

    const Parameter_c* row = holderRow;
    if (!row || !layer)
        return;
    // With the switch off, the bend amounts left by the base class's note start are set to zero;
    // with it on they stay.
    if (!row[kGloDrumModeWheel].IsOn()) {
        pitchBendUp = 0.0f;
        pitchBendDown = 0.0f;
    }
    if (layers) {
        // On a fresh start, each retriggering LFO stores its phase in the layer before the
        // permanent ones take theirs from it. The order matters for an LFO with both switches on:
        // if its phase is 0.25, the layer receives 0.25 first and the restart uses the updated
        // layer phase.
        if (layers->GetFreshStart(layerNumber, noteIn.channel))
            for (int32_t i = 0; i < kLfos; ++i)
                if (row[kGloLfo0Retrigger + i].IsOn())
                    layers->SetRunningLfoPhase(layerNumber, i, lfo[i].GetNormalized(layerNumber, AdvLFO_c::kPhase));
        for (int32_t i = 0; i < kLfos; ++i)
            if (row[kGloLfo0Permanent + i].IsOn())
                lfo[i].RestartAtPhase(static_cast<float>(layers->GetRunningLfoPhase(layerNumber, i)));
    }

    // A pair's source generator may modulate its target at audio rate; the target's own route may
    // modulate the filter of the pair's number.
    for (int32_t pair = 0; pair < kGeneratorPairs; ++pair) {
        Generator_c* source = activeGenerator[kGloGeneratorPairs[pair].source];
        Generator_c* target = activeGenerator[kGloGeneratorPairs[pair].target];
        // Source and target must be switched together. Route 4, for example, gives the source
        // modulation source 2 and the target render mode 2. The default case resets both, because
        // the modules may still hold the routing of an earlier note.
        switch (row[kGloGenerators[kGloGeneratorPairs[pair].source].route].GetValue()) {
        case 3: source->SetAudioModulationSource(1); target->SetRenderMode(1); break;
        case 4: source->SetAudioModulationSource(2); target->SetRenderMode(2); break;
        default: source->SetAudioModulationSource(0); target->SetRenderMode(0); break;
        }
    }
    // Runs after the loop above, so for a slot that is the target of one pair and the source of
    // another the value set here wins. If the target of pair 0 has route 3, it feeds filter 0;
    // with another route both ends are reset to 0.
    for (int32_t pair = 0; pair < kGeneratorPairs; ++pair) {
        const int32_t slot = kGloGeneratorPairs[pair].target;
        Generator_c* g = activeGenerator[slot];
        const bool audioRate = row[kGloGenerators[slot].route].GetValue() == 3;
        g->SetAudioModulationSource(audioRate ? 1 : 0);
        activeFilter[pair]->SetAudioModulationInput(audioRate ? 1 : 0);
    }

    // Needs the source addresses registered earlier in this method, so it may not move above them.
    BuildModulationLists(global, kMatrixSourceBase, kMatrixDestinationBase, kFirstDepthDestination,
                         kMatrixRowsEvaluated, kDepthDestinations);
    NoteTickDestinations();
    NoteUnreadLfoCells();
    NoteUsedRowAmounts();

    // Variations are drawn once per note and scaled by the distance from full exactness. At a
    // display value of 1 they vanish: offsets are 0 and level factors 1. At 0.5, a draw of 1000
    // gives a pitch offset of about 0.000305 and a level factor of about 0.962.
    const float e = 1.0f - row[kGloExactness].GetDisplayValue();
    for (float& v : pitchVariation)
        v = static_cast<float>(RuntimeRandom()) * e * 6.1037019e-7f;
    // A single draw serves all generators, unlike pitch and level, which get one for each slot.
    symmetryVariation = static_cast<float>(RuntimeRandom()) * e * 3.0518509e-5f;
    for (float& v : levelVariation)
        v = 1.0f - static_cast<float>(RuntimeRandom()) * e * 7.6296274e-5f;
    for (float& v : cutoffVariation)
        v = static_cast<float>(RuntimeRandom()) * e * 1.8311106e-5f;
    for (float& v : resonanceVariation)
        v = static_cast<float>(RuntimeRandom()) * e * 3.0518509e-5f;

    for (int32_t k = 0; k < kFilterSlots; ++k) {
        // Smoothing starts at the filter's present cutoff, so the new note does not slide in from
        // where the previous one ended. A value that is not finite is replaced by 0, since it
        // would otherwise stay in the smoothed value.
        smoothedCutoff[k] = Finite(activeFilter[k]->GetControlValue(0), 0.0f);
        envelopeInverted[k] = row[kGloFilters[k].envelopeInvert].IsOn() ? 1 : 0;
        envelopeDepth[k] = row[kGloFilters[k].envelopeDepth].GetDisplayValue();
    }
    // A legato note leaves the flag alone, so it does not itself make Render send the timed
    // envelopes back to their attack.
    if (!legato)
        firstRenderPending = 1;
}

void QuendrixTone_c::FadeOut()
{
    // Cell ticks that were put off are made up with the present steps before the base class starts
    // the fade.
    CatchUpCells();
    Tone_c::FadeOut();
}

// Writes the values modulation is added to, so it has to run before ApplyBlockModulation in every
// block. Skipping it would let the modulation of one block add to that of the last.
void QuendrixTone_c::WriteBlockBase(const Parameter_c* row, const LayerControls_s& controls)
{
    const float velocity = sources.velocityBipolar;
    // The values of a slot that is off reach no stream: they are not looked up, only reset so that
    // block-rate rows do not pile up on them.
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        if (!generatorOn[g]) {
            live[kLiveGeneratorLevel + g] = 0.0f;
            live[kLiveGeneratorPitch + g] = 0.0f;
            // Symmetry rests at 1, the value a sounding slot subtracts its variation from; the
            // other values of the slot rest at 0.
            live[kLiveGeneratorSymmetry + g] = 1.0f;
            live[kLivePannerBalance + g] = 0.0f;
            continue;
        }
        // A gain of 0.5 with a variation of 0.96 gives 0.48; above the unison threshold it is
        // lowered further to about 0.211.
        float level = row[kGloGenerators[g].level].GetGain() * levelVariation[g];
        if (row[kGloGenerators[g].spread].GetDisplayValue() > Generator_c::kUnisonThreshold)
            level = static_cast<float>(static_cast<double>(level) * kUnisonGain);
        live[kLiveGeneratorLevel + g] = level;
        live[kLiveGeneratorPitch + g] = pitchVariation[g];
        live[kLiveGeneratorSymmetry + g] = 1.0f - symmetryVariation;
        // The pan setting is scaled by a hundredth: 50 becomes 0.5.
        live[kLivePannerBalance + g] = static_cast<float>(panner[g].GetValue(layerIndex, Pan_c::kPan)) * 0.01f;
    }
    live[kLiveFilterBalance] = -row[kGloFilterBalance].GetDisplayValue();
    const float panController = controls.pan;
    for (int32_t k = 0; k < kFilterSlots; ++k) {
        // Set before the test for a slot that is off, so such a slot gets its pan too. A setting
        // of 0.8 with a controller offset of 0.4 is limited to 1.
        live[kLiveFilterPan + k] = std::clamp(row[kGloFilters[k].pan].GetDisplayValue() + panController, -1.0f, 1.0f);
        if (!filterOn[k]) {
            live[kLiveSaturatorDrive + k] = 0.0f;
            live[kLiveFilterCutoff + k] = 0.0f;
            live[kLiveFilterResonance + k] = 0.0f;
            continue;
        }
        live[kLiveSaturatorDrive + k] = saturator[k].GetControlValue(0);
        // Holds just the random offset and the velocity part, not the filter's own cutoff setting;
        // resonance below does start from its setting. Velocity 0.5 with an amount of 0.8 adds
        // 0.2.
        live[kLiveFilterCutoff + k] = cutoffVariation[k] +
                                      velocity * row[kGloFilters[k].velocityToCutoff].GetDisplayValue() * 0.5f;
        live[kLiveFilterResonance + k] = activeFilter[k]->GetControlValue(1) + resonanceVariation[k];
    }
    // Higher keys are made quieter: keyBipolar 1 gives a factor of 0.8 and -1 gives 1.2. From a
    // level of 1, a key value of 0.5 gives 0.9, and velocity -0.5 with an amount of 0.5 lowers
    // that to 0.675 when the volume controller adds nothing.
    double level = static_cast<double>(row[kGloMainVolume].GetGain()) * voiceLevel *
                   (1.0 - 0.2 * static_cast<double>(sources.keyBipolar));
    float voice = static_cast<float>(level);
    voice *= 1.0f + controls.volume;
    voice *= 1.0f + velocity * row[kGloVelocityToVolume].GetDisplayValue();
    live[kLiveVoiceLevel] = voice;
    live[kLiveMainPitch] = controls.masterTuning;
    for (int32_t i = 0; i < kLfos; ++i)
        live[kLiveLfoSpeed + i] = 0.0f;
}

void QuendrixTone_c::RenderAnalogSet(AnalogUnisonSet_c& set, int32_t frames, const Parameter_c* row)
{
    // Only when every sounding generator is an analog one in unison, so that nothing else renders
    // (or draws random numbers) between them.
    static_assert(kGeneratorSlots == AnalogUnisonSet_c::kSlots);
    // Entries of silent slots stay null and do not prevent the joint render, so slots 0 and 2 can
    // still be rendered together while slot 1 is off.
    OscAnalog3_c* members[kGeneratorSlots] = {};
    float spreads[kGeneratorSlots] = {};
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        if (!generatorOn[g])
            continue;
        spreads[g] = row[kGloGenerators[g].spread].GetDisplayValue();
        // One unsuitable slot gives up the whole set before anything has been rendered, and Render
        // then handles each slot by itself.
        if (activeGenerator[g] != &analog[g] || !(spreads[g] > Generator_c::kUnisonThreshold))
            return;
        members[g] = &analog[g];
    }
    set.Render(members, spreads, kGeneratorSlots, frames);
}

// Returns true when the voice has finished and false while it must go on. Control values are
// written to the shared streams first, then the generators read them, then the filters process the
// buses, so these stages cannot change places.
bool QuendrixTone_c::Render(int32_t frames)
{
    const Parameter_c* row = holderRow;
    if (!row)
        return true;
    // Without a layer nothing of this voice is in the shared streams: it stops rather than play
    // the values another voice left there.
    if (!layer || !streams[0])
        return true;
    // The streams hold one value per control tick, so a longer block would run past their end. A
    // block of no frames returns false and keeps the voice alive.
    frames = std::clamp(frames, 0, kControlStreamLength * kControlTickFrames);
    if (frames == 0)
        return false;
    series = row[kGloFilter0Route].GetValue() == 0 ? 1 : 0;

    // Visits just the set bits, lowest first, since rows & (rows - 1) clears the lowest one: a
    // mask of binary 1010 reads the amounts of rows 1 and 3.
    for (uint32_t rows = usedRowAmounts; rows != 0; rows &= rows - 1) {
        const int32_t r = std::countr_zero(rows);
        rowAmounts[r] = row[kMatrixAmountBase + r].GetDisplayValue();
    }
    // Decides which slots are on, and WriteBlockBase depends on that for this block.
    NoteUsedSlots(row);
    const LayerControls_s controls = layers ? layers->GetControls(layerIndex) : LayerControls_s{};
    WriteBlockBase(row, controls);
    // Block-rate rows add to the envelope-time inputs once per chunk, from zero.
    if (envelopeTimesModulated)
        ClearEnvelopeTimeInputs();
    // Adds to the base values, so it must follow WriteBlockBase and the clearing of the time
    // inputs.
    ApplyBlockModulation();
    // On the first render after a note start the timed envelopes re-enter their attack with the
    // modulated times of its first tick.
    if (firstRenderPending) {
        // The control modulation below is an extra pass outside the control loop. The inputs are
        // saved after the block-rate part and put back afterwards, so the extra amounts do not
        // count twice.
        float saved[kTimedEnvelopes][kEnvelopeTimeInputs];
        for (int32_t e = 0; e < kTimedEnvelopes; ++e)
            for (int32_t i = 0; i < kEnvelopeTimeInputs; ++i)
                saved[e][i] = *envelopeTimeInputs[e][i];
        ApplyControlModulation();
        for (int32_t e = kModEnvelopeSlot; e < kEnvelopeSlots; ++e)
            if (row[kGloEnvelope0Type + e].GetValue() == 0)
                adsfr[e].EnterStage(0);
        for (int32_t e = 0; e < kTimedEnvelopes; ++e)
            for (int32_t i = 0; i < kEnvelopeTimeInputs; ++i)
                *envelopeTimeInputs[e][i] = saved[e][i];
        firstRenderPending = 0;
    }

    // Ticks are rounded up, and tickPhase collects the frames they cover beyond the block. If a
    // tick were 16 frames, a block of 40 would take 3 ticks and add 8; the third such block
    // reaches 24, more than one tick, and triggers the correction below, leaving 8.
    const int32_t ticks = (frames + kControlTickFrames - 1) / kControlTickFrames;
    tickPhase += ticks * kControlTickFrames - frames;
    if (tickPhase > kControlTickFrames) {
        // The steps change: the ticks counted so far are made with the old ones.
        CatchUpCells();
        for (int32_t c = 0; c < kMovingCells; ++c) {
            LinearSegment_s& cell = cells[c];
            // Only a running segment is lengthened; one that has run out hands over in the loop.
            if (cell.ticksLeft >= 1 && cell.ticksLeft < kSegmentHold) {
                // Spreads the rest of the segment over one more tick without changing where it
                // ends: a step of 0.3 with 2 ticks left becomes 0.2 with 3, and both cover 0.6.
                // The step must be changed before the count, which it is computed from.
                cell.step = cell.step * static_cast<float>(cell.ticksLeft) / static_cast<float>(cell.ticksLeft + 1);
                ++cell.ticksLeft;
            }
        }
        tickPhase -= kControlTickFrames;
    }
    // Fills the control streams for this block. The voices share them, so they have to be used up
    // within this call, before another voice renders.
    RunControlLoop(ticks, row, controls);

    // Stays true just when every sounding generator reports its end; with no generator on, the
    // voice finishes with this block.
    bool finished = true;
    AnalogUnisonSet_c analogSet;
    RenderAnalogSet(analogSet, frames, row);
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        Generator_c* generator = activeGenerator[g];
        if (generatorOn[g]) {
            const float spread = row[kGloGenerators[g].spread].GetDisplayValue();
            const bool unison = spread > Generator_c::kUnisonThreshold;
            // Slots already rendered in the joint set just collect their result here; rendering
            // them again would advance them twice.
            const bool done = analogSet.Has(g) ? analogSet.Join(g)
                              : unison         ? generator->RenderUnison(frames, spread)
                                               : generator->Render(frames);
            // The result is taken before it is combined, so a generator still renders after an
            // earlier one has reported that it is not done.
            finished = finished && done;
            // Only a sync source writes the shared rows.
            if (syncBytesClear && generator->IsSyncSource())
                *syncBytesClear = 0;
            // The panner has work just for route 2; with other routes the generator's output does
            // not pass through it.
            if (row[kGloGenerators[g].route].GetValue() == 2)
                panner[g].ProcessBlock(frames);
        } else if (IsPairSource(g)) {
            // A silent sync source leaves no edges behind for its slave, in any of the sub-voices
            // the slave may render.
            uint8_t* const* bits = generator->GetSyncBitTable();
            // One bit stands for one frame, rounded up to whole bytes: 64 frames need 8 bytes and
            // 65 need 9. The count of frames is at least 1 here, because a block of none has
            // returned earlier.
            const int32_t bytes = (frames - 1) / 8 + 1;
            // Rows no source has written since they were cleared at least this far stay as they are.
            if (bits && !(syncBytesClear && *syncBytesClear >= bytes)) {
                for (int32_t a = 0; a < Generator_c::kMaxSubVoices; ++a)
                    if (bits[a])
                        std::memset(bits[a], 0, static_cast<size_t>(bytes));
                // Remembers how far the rows are zero, for the other voices as well. After 8 bytes
                // were cleared, a block of 64 frames skips the work, while one of 128 clears 16
                // bytes and raises the mark.
                if (syncBytesClear)
                    *syncBytesClear = bytes;
            }
        }
    }
    // Two nonlinear filters render side by side where nothing runs between them: in series when
    // the saturator between would find the first's output, folded to mono, as written and leave it
    // so; beside each other always, the second slot's saturator running first.
    static_assert(kFilterSlots == 2);
    // Tells the loop at the end where to resume: 0 when nothing was done ahead, 1 when the first
    // slot is complete, kFilterSlots when both are.
    int32_t firstSlot = 0;
    if (filterOn[0] && filterOn[1] && activeFilter[0] == &scream[0] && activeFilter[1] == &scream[1]) {
        InBuffer2_c* between = saturator[1].GetInputBus();
        if (series && between == scream[1].GetInputBus() && saturator[1].LeavesWrittenMonoBusAsItIs(frames)) {
            saturator[0].ProcessBlock(frames);
            firstSlot = kFilterSlots;
            if (!scream[0].ProcessPair(scream[1], true, frames)) {
                // The first filter alone, as the loop below would have run it.
                scream[0].ProcessBlock(frames);
                // The first saturator and filter have already run, so resuming at 0 would process
                // their buffers twice. The second slot still gets its preparation in the loop.
                firstSlot = 1;
            }
        } else if (!series && between != scream[0].GetOutput(true) && between != scream[0].GetInputBus()) {
            // The first filter neither reads nor writes the second slot's bus, so that slot's
            // preparation may come before it.
            saturator[0].ProcessBlock(frames);
            // Does the same folding to mono as the loop below does for the second slot, since the
            // loop is skipped after this branch.
            if (between && between->GetContent() == kContentStereo)
                between->MixDownToMono(false);
            saturator[1].ProcessBlock(frames);
            if (!scream[0].ProcessPair(scream[1], false, frames)) {
                scream[0].ProcessBlock(frames);
                scream[1].ProcessBlock(frames);
            }
            // Holds for the fallback too: both saturators and both filters have run by now,
            // whether paired or one by one.
            firstSlot = kFilterSlots;
        }
    }
    for (int32_t k = firstSlot; k < kFilterSlots; ++k) {
        if (k == 1) {
            // Folding has to wait until the first slot has run, which in series may have written
            // stereo into this bus. It happens before the on test, so it also applies when the
            // second filter is off.
            InBuffer2_c* in = saturator[1].GetInputBus();
            if (in && in->GetContent() == kContentStereo)
                in->MixDownToMono(false);
        }
        if (filterOn[k]) {
            saturator[k].ProcessBlock(frames);
            activeFilter[k]->ProcessBlock(frames);
        } else {
            // A slot that is off is not skipped: its saturator stays idle, but the selected filter
            // still has to route the signal.
            activeFilter[k]->RouteBypass(frames);
        }
    }
    const Modulator_c* amp = activeEnvelope[kAmpEnvelopeSlot];
    // The end of the amplitude envelope finishes the voice even while generators could go on;
    // otherwise it lasts until all sounding generators are done.
    return finished || (amp && amp->IsEnded());
}
