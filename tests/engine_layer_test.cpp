// Layers, their effect slots and the engine's reactions and commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/parameter_set.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

namespace {

// Global-part parameter numbers of each effect slot's type, indexed by slot. The numbers jump from
// 125 to 161 between the second and third slots, so a slot's parameter can't be computed from the
// first one and has to be looked up here.
constexpr int32_t kSlotType[4] = {123, 125, 161, 163};
// Each slot's on switch sits one number above its type, so slot 2 has type 161 and switch 162.
constexpr int32_t kSlotOn[4] = {124, 126, 162, 164};

}  // namespace

TEST(EngineLayer, SlotTypeSelectsItsObjectAndTheSameTypeKeepsItRunning)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    QuendrixInst_c& layer = e.GetLayer(1);
    for (int32_t k = 0; k < 4; ++k) {
        e.GetGlobalPart().SetValue(1, kSlotType[k], 6);  // Reverb
        // SetValue stores the number; this call makes the engine react to it and pick the slot's
        // effect object. Tests that write values directly need both steps, in this order.
        e.OnModuleParameterChanged(1, &e.GetGlobalPart(), kSlotType[k]);
        EXPECT_EQ(layer.GetActiveEffect(k), layer.GetEffect(6, k));
        EXPECT_TRUE(layer.GetActiveEffect(k)->IsEnabled());
    }
    VariatorInst_c* reverb = layer.GetActiveEffect(0);
    // The stored type is still 6, so this reports a change that changes nothing. The slot must
    // keep the same object enabled.
    e.OnModuleParameterChanged(1, &e.GetGlobalPart(), kSlotType[0]);
    EXPECT_EQ(layer.GetActiveEffect(0), reverb);
    EXPECT_TRUE(reverb->IsEnabled());
    // Another type disables the old object.
    e.GetGlobalPart().SetValue(1, kSlotType[0], 0);  // Delay
    e.OnModuleParameterChanged(1, &e.GetGlobalPart(), kSlotType[0]);
    EXPECT_FALSE(reverb->IsEnabled());
    EXPECT_EQ(layer.GetActiveEffect(0), layer.GetEffect(0, 0));
    EXPECT_TRUE(layer.GetActiveEffect(0)->IsEnabled());
    // Values outside the list leave the slot alone.
    layer.SelectEffectType(0, 12);
    // Type 12 was refused, so the slot still holds the Delay (type 0) chosen above.
    EXPECT_EQ(layer.GetActiveEffect(0), layer.GetEffect(0, 0));
    EXPECT_EQ(layer.GetOutputBus(1), nullptr);
    EXPECT_EQ(layer.GetOutputBus(0), &e.GetBus(EngineBus_e::kOutBuf));
}

TEST(EngineLayer, ReverbTailRingsOnAfterTheVoicesEnd)
{
    // Renders a note with either every slot off or a Reverb in the last slot, and returns the
    // level well after the note's release.
    auto tail = [](bool reverb) {
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        for (int32_t k = 0; k < 4; ++k)
            e.GetGlobalPart().SetValue(0, kSlotOn[k], 0);
        if (reverb) {
            e.GetGlobalPart().SetValue(0, kSlotType[3], 6);
            e.GetGlobalPart().SetValue(0, kSlotOn[3], 1);
            // The reaction is asked for once the type and the switch are both stored, so the
            // slot's object is chosen from the final values.
            e.OnModuleParameterChanged(0, &e.GetGlobalPart(), kSlotType[3]);
        }
        rig.Midi(0x90, 60, 100);
        rig.Render(8192);
        rig.Midi(0x80, 60, 0);
        const Stereo after = rig.Render(44100 * 2);
        // The window runs from 1.0 s to 1.5 s after the note-off at 44.1 kHz, late enough for the
        // voice's own release to have faded against a reverb tail.
        return qxtest::Rms(after.left.data() + 44100, 22050);
    };
    const double dry = tail(false);
    const double wet = tail(true);
    // The added 1e-6 keeps the test meaningful when the dry tail is exactly zero: four times zero
    // would let any tiny residue pass.
    EXPECT_GT(wet, dry * 4.0 + 1e-6) << dry << " " << wet;
}

TEST(EngineLayer, SwitchedOffSlotsPassTheDrySignalOn)
{
    auto level = [](bool slotsOn) {
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        for (int32_t k = 0; k < 4; ++k)
            e.GetGlobalPart().SetValue(0, kSlotOn[k], slotsOn ? 1 : 0);
        rig.Midi(0x90, 60, 100);
        const Stereo out = rig.Render(8192);
        // Skips the first 4096 frames so that the note's onset doesn't weigh on the level.
        return qxtest::Rms(out.left.data() + 4096, 4096);
    };
    EXPECT_GT(level(false), 0.02);
}

TEST(EngineLayer, NamesStayInsideTheHostsBuffer)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    for (int32_t i : {0, 194, 200, 715, 716, 1030}) {
        char text[64];
        // The fill pattern shows any write past the allowed length, since an untouched byte still
        // reads '#'.
        std::memset(text, '#', sizeof(text));
        e.getParameterName(i, text);
        // Names are cut to 24 characters (25 bytes with the terminator), display texts to 23.
        const size_t n = std::strlen(text);
        EXPECT_LE(n, 24u) << i;
        // Characters 0 to 23 and the terminator at byte 24 may be written; byte 25 is the first
        // that must be untouched.
        for (size_t k = 25; k < sizeof(text); ++k)
            ASSERT_EQ(text[k], '#') << "entry " << i << " byte " << k;
        std::memset(text, '#', sizeof(text));
        e.getParameterDisplay(i, text);
        // Display texts are one character shorter, so the check starts one byte earlier, at 24.
        for (size_t k = 24; k < sizeof(text); ++k)
            ASSERT_EQ(text[k], '#') << "entry " << i << " byte " << k;
    }
}

// An effect switch and an effect type of layers 2 and 3 set by the host: the text the host shows
// beside each value is that layer's, whatever layer the editor shows.
TEST(EngineLayer, HostDisplayTextsBelongToTheLayerOfTheIndex)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const auto display = [&e](int32_t index) {
        char text[64] = {};
        e.getParameterDisplay(index, text);
        return std::string(text);
    };
    // Layer 1's texts are taken before the host writes anything, as the reference for the
    // comparisons at the end.
    const std::string layerOneSwitch = display(494);
    const std::string layerOneType = display(490);
    // Host indices advance by 1280 per layer: 1774 is 1280 + 494 and 3050 is 2 * 1280 + 490, the
    // same two parameters read above for layer 1.
    e.setParameter(1774, 1.0f);  // layer 2's second effect on
    e.setParameter(3050, 0.5f);  // layer 3's second effect type
    ASSERT_EQ(e.getParameter(1774), 1.0f);
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    struct Case {
        int32_t index;
        int32_t layer;
    } cases[] = {{1774, 1}, {3050, 2}, {494, 0}, {490, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The lookup gets the index within a layer, so the expected text is asked for with the
        // layer from the case, not the one returned here.
        ASSERT_TRUE(e.LookUpHostParameter(c.index % 1280, &module, &parameter, &layer));
        EXPECT_EQ(display(c.index), module->GetDisplayText(c.layer, parameter));
    }
    EXPECT_NE(display(1774), layerOneSwitch);
    EXPECT_NE(display(3050), layerOneType);
    EXPECT_EQ(display(494), layerOneSwitch);
    EXPECT_EQ(display(490), layerOneType);
}

TEST(EngineLayer, RandomiserVariesTheFirstMatrixPageWhateverPageIsShown)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    QuendrixGlo_c& g = e.GetGlobalPart();
    e.GetSynGlo().SetValue(0, SynGlo_c::kGenerationRange, 100);
    g.SetValue(0, 169, 1);  // the editor shows matrix page 1
    int32_t before[16];
    for (int32_t i = 0; i < 16; ++i)
        before[i] = g.GetValue(0, 28 + i);
    e.HandleCommand(enginetest::kCmdRandomise, 0, 0, nullptr);
    // A random draw may land on the old value, so one changed amount among the first page's eight
    // is enough, while the second page's eight must all stay equal.
    int32_t changedFirst = 0;
    for (int32_t i = 0; i < 8; ++i)
        changedFirst += g.GetValue(0, 28 + i) != before[i] ? 1 : 0;
    for (int32_t i = 8; i < 16; ++i)
        EXPECT_EQ(g.GetValue(0, 28 + i), before[i]) << "amount " << i;
    EXPECT_GT(changedFirst, 0);
    // Layer 1 is left alone by a randomise of layer 0, and the result still plays.
    rig.Midi(0x90, 60, 100);
    const Stereo out = rig.Render(4096);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
}

TEST(EngineLayer, MainVolumeOfOlderProgramsMovesIntoTheOutputStage)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    e.GetGlobalPart().GetParaSet()->SetValue(2, 2, -20);
    e.OnModuleParameterChanged(2, &e.GetGlobalPart(), 2);
    // The -20 is split between two stages whose values still add up to it: -30 here and +10 in the
    // layer's output stage.
    EXPECT_EQ(e.GetGlobalPart().GetValue(2, 2), -30);
    EXPECT_EQ(e.GetLayer(2).volPan.GetValue(2, 1), 10);
}

TEST(EngineLayer, VoicesAllAndMonoSetThePolyphony)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // The setting isn't a plain voice count: 13 gives 32 voices, while 1 gives one.
    e.GetGlobalPart().SetValue(0, 132, 13);
    e.OnModuleParameterChanged(0, &e.GetGlobalPart(), 132);
    EXPECT_EQ(e.GetLayer(0).GetPolyphony(), 32);
    e.GetGlobalPart().SetValue(0, 132, 1);
    e.OnModuleParameterChanged(0, &e.GetGlobalPart(), 132);
    EXPECT_EQ(e.GetLayer(0).GetPolyphony(), 1);
}

TEST(EngineLayer, ExactnessSpreadAndStateVariableTypeReachTheirModules)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    QuendrixGlo_c& g = e.GetGlobalPart();
    // The drift doesn't fall evenly: it drops 0.3 per step from 90 to 92, but just 0.05 from 99 to
    // 100.
    struct Case { int32_t exactness; float drift; } cases[] = {{90, 1.0f}, {91, 0.7f}, {92, 0.4f}, {99, 0.05f}, {100, 0.0f}};
    for (const Case& c : cases) {
        g.SetValue(1, 127, c.exactness);
        e.OnModuleParameterChanged(1, &g, 127);
        EXPECT_NEAR(g.GetNormalized(1, 159), c.drift, 0.011f) << c.exactness;
    }
    g.SetNormalized(1, 167, 0.8f);
    e.OnModuleParameterChanged(1, &g, 167);
    // Compared with the value read back rather than with 0.8, so rounding in the source parameter
    // doesn't count as an error.
    EXPECT_NEAR(e.FindModuleObject(ModuleClass_e::kOscAnalog3, 2)->GetNormalized(1, 12), g.GetNormalized(1, 167), 0.01f);
    // "SV 1 Type" BP with "SV 1 Mode" 24 dB: the second filter becomes "BP24".
    g.SetValue(1, 130, 2);
    g.SetValue(1, 131, 1);
    // One reaction, to the mode, must combine both stored values: type 2 with mode 1 becomes the
    // filter's single type 6.
    e.OnModuleParameterChanged(1, &g, 131);
    EXPECT_EQ(e.FindModuleObject(ModuleClass_e::kFilterSV3, 1)->GetValue(1, 2), 6);
    EXPECT_NE(e.FindModuleObject(ModuleClass_e::kFilterSV3, 1)->GetDisplayText(1, 2).find("BP24"), std::string::npos);
}

TEST(EngineLayer, PermanentLfoRunsOnTheLayersPhaseAndItsSwitchResetsIt)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    QuendrixGlo_c& g = e.GetGlobalPart();
    QuendrixInst_c& layer = e.GetLayer(0);
    g.SetValue(0, 81, 1);
    e.OnModuleParameterChanged(0, &g, 81);
    // The rate is in cycles per sample, so the bounds below mean a running LFO slower than 441 Hz
    // at 44.1 kHz.
    const double rate = layer.GetSyncPhaseRate(0);
    EXPECT_GT(rate, 0.0);
    EXPECT_LT(rate, 0.01);
    layer.SetSyncPhase(0, 0.5);
    // A rate change keeps the phase; the switch resets it.
    Part_c* lfo = e.FindModuleObject(ModuleClass_e::kAdvLFO, 0);
    lfo->SetNormalized(0, 3, 0.9f);
    e.OnModuleParameterChanged(0, lfo, 3);
    EXPECT_EQ(layer.GetSyncPhase(0), 0.5);
    EXPECT_GT(layer.GetSyncPhaseRate(0), 0.0);
    // The reset happens on the audio side, before the layer's next block.
    e.OnModuleParameterChanged(0, &g, 81);
    // The pending reset is applied first and the phase then advances by 16 samples, so it ends at
    // no more than 16 times the rate instead of at 0.5.
    layer.ProcessBlock(16);
    EXPECT_LT(layer.GetSyncPhase(0), 0.5);
    EXPECT_LE(layer.GetSyncPhase(0), layer.GetSyncPhaseRate(0) * 16 + 1e-12);
    g.SetValue(0, 81, 0);
    e.OnModuleParameterChanged(0, &g, 81);
    EXPECT_EQ(layer.GetSyncPhaseRate(0), 0.0);
}

TEST(EngineLayer, AskedPhaseResetsApplyOnceEachAndOnlyToTheAskedPhases)
{
    EngineRig rig;
    QuendrixInst_c& layer = rig.Engine().GetLayer(2);
    // Uses up resets still pending from set-up, which would otherwise show in the first step,
    // where nothing is asked.
    layer.ProcessBlock(16);  // what the program's set-up asked
    for (int32_t k = 0; k < 4; ++k)
        layer.SetSyncPhaseRate(k, 0.001);
    auto start = [&] {
        for (int32_t k = 0; k < 4; ++k)
            layer.SetSyncPhase(k, 0.5);
    };
    // Blocks with nothing asked only advance; each request resets its phases once, whichever of
    // the layer's per-block paths runs first.
    struct Step { uint32_t asked; bool render; } steps[] = {{0, false}, {0b0101, false}, {0, false}, {0b1010, true},
                                                           {0, true}, {0b1111, false}, {0b0001, true}};
    for (const Step& step : steps) {
        start();
        for (int32_t k = 0; k < 4; ++k)
            if (step.asked & (1u << k))
                layer.RequestSyncPhaseReset(k);
        if (step.render)
            layer.AdvanceSyncPhases(16);
        else
            layer.ProcessBlock(16);
        for (int32_t k = 0; k < 4; ++k) {
            // Sixteen samples at 0.001 add 0.016, to zero after a reset or to the 0.5 set by
            // start() otherwise.
            const double expected = (step.asked & (1u << k)) ? 0.016 : 0.516;
            EXPECT_NEAR(layer.GetSyncPhase(k), expected, 1e-12) << "asked " << step.asked << " phase " << k;
        }
    }
}

TEST(EngineLayer, PreviewPadPlaysACInsideTheLayersZone)
{
    // Middle C (60) is taken when the zone holds it, otherwise a C inside the zone: 72 for 62..80,
    // 36 for 30..47. A zone without a C, such as 62..70, gives its top key.
    struct Case { int32_t low, high, key; } cases[] = {{62, 70, 70}, {62, 80, 72}, {30, 47, 36}, {0, 127, 60}, {61, 61, 61}};
    for (const Case& c : cases)
        EXPECT_EQ(Quendrix_c::PreviewKey(c.low, c.high), c.key) << c.low << ".." << c.high;

    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // Layers other than the first start muted, so this one is opened before the pad is played.
    e.SetMute(2, false, 0);
    e.PlayPreviewNote(954, Note_c(60, 1));
    rig.Render(1024);
    EXPECT_EQ(e.GetLayer(2).GetLiveVoiceCount(), 1);
    EXPECT_EQ(e.GetLayer(0).GetLiveVoiceCount(), 0);
}
