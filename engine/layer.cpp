// QuendrixInst_c: construction, set-up against the engine and the per-chunk effect chain.
#include "engine/layer.h"

#include <iterator>
#include <memory>

#include "engine/engine_buses.h"
#include "engine/global_part.h"
#include "engine/global_part_parameters.h"
#include "engine/quendrix.h"
#include "framework/audio_bus.h"
#include "framework/note.h"

// One type and one switch of the global part for each effect slot.
static_assert(std::size(kGloEffects) == QuendrixInst_c::kEffectSlots);

QuendrixInst_c::QuendrixInst_c() : InstrumentWithSeq_c(2)
{
    SetSequencer(0, std::make_unique<StepSeq_c>(100));
    AttachSequencers();
    // A delay runs only once a slot selects it.
    for (Delay2_c& d : delay)
        d.Disable();
    for (Gator_c& g : gator)
        g.SetLayer(this);
    for (int32_t type = 0; type < kEffectTypes; ++type)
        for (int32_t slot = 0; slot < kEffectSlots; ++slot)
            AddChild(type * kEffectSlots + slot, GetEffect(type, slot));
    AddChild(kVolPanChild, &volPan);
}

QuendrixInst_c::~QuendrixInst_c() = default;

VariatorInst_c* QuendrixInst_c::GetEffect(int32_t type, int32_t slot)
{
    if (slot < 0 || slot >= kEffectSlots)
        return nullptr;
    switch (type) {
    case 0: return &delay[slot];
    case 1: return &chorus[slot];
    case 2: return &chorus2[slot];
    case 3: return &phaser[slot];
    case 4: return &flanger[slot];
    case 5: return &sweepFilter[slot];
    case 6: return &reverb[slot];
    case 7: return &stereoDelay[slot];
    case 8: return &gator[slot];
    case 9: return &wah[slot];
    case 10: return &compressor[slot];
    case 11: return &crusher[slot];
    default: return nullptr;
    }
}

VariatorInst_c* QuendrixInst_c::GetActiveEffect(int32_t slot) const
{
    if (slot < 0 || slot >= kEffectSlots)
        return nullptr;
    return activeEffect[slot].load(std::memory_order_acquire);
}

void QuendrixInst_c::SelectEffectType(int32_t slot, int32_t type)
{
    VariatorInst_c* next = GetEffect(type, slot);
    if (!next)
        return;
    VariatorInst_c* previous = activeEffect[slot].load(std::memory_order_acquire);
    // Chosen into its slot, an object starts from silence: what it held when it was last chosen
    // never plays again, and a delay's taps start on their targets.
    if (previous == next) {
        if (!next->IsEnabled()) {
            next->RequestSilentStart();
            next->Enable();
        }
        return;
    }
    // The old object finishes its block before the slot points elsewhere; the audio thread never
    // runs a disabled object, so swapping after the handshake is safe.
    if (previous)
        previous->Disable();
    next->RequestSilentStart();
    next->Enable();
    activeEffect[slot].store(next, std::memory_order_release);
}

void QuendrixInst_c::Setup(Quendrix_c* engine, int32_t layer, QuendrixGlo_c* global)
{
    if (!engine || !global)
        return;
    owner = engine;
    Attach(engine, layer, kMaxVoices, false);
    Parameter_c* row = global->GetParameterRow(layer);
    globalRow.store(row, std::memory_order_release);
    if (!row)
        return;
    for (int32_t c = 0; c <= kVolPanChild; ++c)
        if (Part_c* child = GetChild(c))
            child->OnNoteOn(layer, Note_c(60, 100), false);
}

InBuffer2_c* QuendrixInst_c::GetOutputBus(int32_t index)
{
    if (index != 0 || !owner)
        return nullptr;
    return &owner->GetBus(EngineBus_e::kOutBuf);
}

void QuendrixInst_c::PostRender(int32_t frames)
{
    if (!owner)
        return;
    VariatorInst_c* slots[kEffectSlots];
    for (int32_t k = 0; k < kEffectSlots; ++k) {
        slots[k] = activeEffect[k].load(std::memory_order_acquire);
        if (!slots[k])
            return;
    }
    InBuffer2_c& shared = owner->GetBus(EngineBus_e::kEffBufS);
    if (shared.HasContent()) {
        owner->GetBus(EngineBus_e::kEffBuf0).MixFrom(&shared, frames, false, nullptr);
        owner->GetBus(EngineBus_e::kEffBuf2).MixFrom(&shared, frames, false, nullptr);
    }
    QuendrixGlo_c& global = owner->GetGlobalPart();
    const int32_t layer = GetLayerIndex();
    for (int32_t k = 0; k < kEffectSlots; ++k) {
        if (global.IsOn(layer, kGloEffects[k].on))
            slots[k]->ProcessFromInput(frames);
        else
            slots[k]->PassThrough(frames);
    }
    volPan.ProcessBlock(frames);
    // The output bus is shared by the four layers; what this layer fed its own output stage tells
    // whether it still sounds (an effect tail included).
    SetActiveLayer(owner->GetBus(EngineBus_e::kPreOutBuf).HasContent() || GetLiveVoiceCount() > 0);
}

void QuendrixInst_c::RequestSyncPhaseReset(int32_t k)
{
    if (k >= 0 && k < 4)
        pendingPhaseResets.fetch_or(1u << k, std::memory_order_acq_rel);
}

void QuendrixInst_c::ApplyPhaseResets()
{
    // Nearly every call finds nothing asked: a read spares the locked exchange.
    if (pendingPhaseResets.load(std::memory_order_acquire) == 0)
        return;
    const uint32_t resets = pendingPhaseResets.exchange(0, std::memory_order_acq_rel);
    for (int32_t k = 0; resets != 0 && k < 4; ++k)
        if (resets & (1u << k))
            SetSyncPhase(k, 0.0);
}

void QuendrixInst_c::ProcessBlock(int32_t n)
{
    ApplyPhaseResets();
    InstrumentWithSeq_c::ProcessBlock(n);
}

void QuendrixInst_c::AdvanceSyncPhases(int32_t n)
{
    ApplyPhaseResets();
    InstrumentWithSeq_c::AdvanceSyncPhases(n);
}
