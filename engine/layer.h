// QuendrixInst_c: one of the engine's four layers. A MIDI part (channel, key and velocity zone,
// arpeggiator and chord memory) whose voices render into the engine's voice buses; after each render chunk it runs its four
// effect slots and its volume and pan stage into the engine's output bus. It owns every effect a
// slot can select, four of each type, so a type change only swaps which object runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/bit_crusher.h"
#include "effects/chorus.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/envelope_wah.h"
#include "effects/flanger.h"
#include "effects/layer_volume_pan.h"
#include "effects/phaser.h"
#include "effects/reverb.h"
#include "effects/step_gate.h"
#include "effects/stereo_delay.h"
#include "effects/sweep_filter.h"
#include "engine/effect_types.h"
#include "plugin/sequenced_layer.h"

class InBuffer2_c;
class Parameter_c;
class Part_c;
class QuendrixGlo_c;
class Quendrix_c;

class QuendrixInst_c : public InstrumentWithSeq_c {
public:
    static constexpr int32_t kEffectSlots = 4;
    static constexpr int32_t kEffectTypes = ::kEffectTypes;
    // Children: type × 4 + slot for the effects, then the volume and pan stage.
    static constexpr int32_t kVolPanChild = kEffectTypes * kEffectSlots;
    static constexpr int32_t kMaxVoices = 32;

    QuendrixInst_c();
    ~QuendrixInst_c() override;

    // Binds the layer to the engine as layer `layer`; nothing without an engine or a global part.
    void Setup(Quendrix_c* engine, int32_t layer, QuendrixGlo_c* global);

    // The engine's output bus for index 0, none for any other.
    InBuffer2_c* GetOutputBus(int32_t index) override;
    // After the voices of each chunk: the four slots in order, then the volume and pan stage.
    void PostRender(int32_t frames) override;

    // Restarts synced phase k (0..3) at 0 on the audio thread, before the layer's next block or
    // render chunk: the phases belong to the render, so the writer's thread only asks.
    void RequestSyncPhaseReset(int32_t k);
    void ProcessBlock(int32_t n) override;
    void AdvanceSyncPhases(int32_t n) override;

    // The effect object of a type (0..11, effect-list order) in a slot; null outside the ranges.
    VariatorInst_c* GetEffect(int32_t type, int32_t slot);
    VariatorInst_c* GetActiveEffect(int32_t slot) const;
    // Selects the object a slot runs: the old one is disabled (it finishes its block first), the
    // new one enabled. A type outside 0..11 leaves the slot as it is.
    void SelectEffectType(int32_t slot, int32_t type);
    GloVolPan_c& GetVolPan() { return volPan; }
    Parameter_c* GetGlobalRow() const { return globalRow.load(std::memory_order_acquire); }

    // The members, by type, for the engine's module rows.
    Delay2_c delay[kEffectSlots];
    Chorus1_c chorus[kEffectSlots];
    Chorus2_c chorus2[kEffectSlots];
    Phaser1_c phaser[kEffectSlots];
    Flanger1_c flanger[kEffectSlots];
    GloFil_c sweepFilter[kEffectSlots];
    Reverb2_c reverb[kEffectSlots];
    DelayStereo_c stereoDelay[kEffectSlots];
    Gator_c gator[kEffectSlots];
    WahWah_c wah[kEffectSlots];
    Compressor_c compressor[kEffectSlots];
    CrushX_c crusher[kEffectSlots];
    GloVolPan_c volPan;

private:
    Quendrix_c* owner = nullptr;
    std::atomic<VariatorInst_c*> activeEffect[kEffectSlots] = {};
    std::atomic<Parameter_c*> globalRow{nullptr};
    std::atomic<uint32_t> pendingPhaseResets{0};

    void ApplyPhaseResets();
};
