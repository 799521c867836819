// A layer's reset: a program loaded into a layer and the editor's Random restart that layer's own
// effects and leave every other layer alone, its held notes, its filters and its effect tails
// sample for sample as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/delay.h"
#include "effects/layer_volume_pan.h"
#include "engine/global_part_parameters.h"
#include "framework/runtime_random.h"
#include "plugin/global_settings.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::kCmdRandomise;
using enginetest::kTypeDelay;
using enginetest::kTypeReverb;
using enginetest::Stereo;

namespace {

constexpr int32_t kSilk = 0;
constexpr int32_t kNoEffect = -1;
constexpr int32_t kBlockFrames = 256;

enum class LayerChange { kRandom, kProgramLoad };

// A global-part value of a layer as the editor writes it, with the engine's reaction.
void WriteLayerValue(Quendrix_c& e, int32_t layer, int32_t parameter, int32_t value)
{
    e.GetGlobalPart().SetValue(layer, parameter, value);
    e.OnModuleParameterChanged(layer, &e.GetGlobalPart(), parameter);
}

// Every layer listens on a channel of its own (layer l on channel l); the playing layer is heard
// through the Silk filter and, when asked, an effect in its first slot. The other layers stay muted
// (as they start) unless they play.
void SetUpLayers(Quendrix_c& e, int32_t playing, int32_t effectType)
{
    SynGloIns_c& settings = e.GetSynGloIns();
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l)
        settings.SetValue(l, SynGloIns_c::kChannel, l);
    settings.SetValue(playing, SynGloIns_c::kMute, 0);
    WriteLayerValue(e, playing, kGloFilter0Type, kSilk);
    if (effectType != kNoEffect) {
        WriteLayerValue(e, playing, kGloEffect0Type, effectType);
        WriteLayerValue(e, playing, kGloEffect0On, 1);
    }
}

// One layer plays a chord held throughout and short notes over it (whose echoes ring on) while
// another layer is randomised or loaded with its own program every 300 ms, the editor's edit layer
// being the changed one. The output is the playing layer's alone: the changed layer plays nothing
// and its level is off, in the engine and in the program it loads.
Stereo PlayWhileAnotherLayerChanges(int32_t playing, int32_t changed, int32_t effectType, LayerChange change,
                                    bool withChanges)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    // The engine seeds the shared random sequence with the time.
    SeedRuntimeRandom(11);
    SetUpLayers(e, playing, effectType);
    e.GetLayer(changed).volPan.SetNormalized(changed, GloVolPan_c::kLevel, 0.0f);
    e.SelectEditInstrument(changed);
    const std::vector<uint8_t> program = rig.Chunk(true);
    const uint8_t on = static_cast<uint8_t>(0x90 | playing);
    const uint8_t off = static_cast<uint8_t>(0x80 | playing);
    for (int32_t key : {48, 55, 64})
        rig.Midi(on, static_cast<uint8_t>(key), 100);
    Stereo out;
    for (int32_t block = 0; block < 240; ++block) {
        if (block % 20 == 0 && block < 200)
            rig.Midi(on, static_cast<uint8_t>(72 + (block / 20) % 5), 110);
        if (block % 20 == 3)
            rig.Midi(off, static_cast<uint8_t>(72 + (block / 20) % 5), 0);
        if (withChanges && block % 52 == 30) {
            if (change == LayerChange::kRandom)
                e.HandleCommand(kCmdRandomise, -1, 0, nullptr);
            else
                EXPECT_GT(rig.SetChunk(program, true), 0);
        }
        const Stereo part = rig.Render(kBlockFrames, kBlockFrames);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return out;
}

double LargestSampleDifference(const Stereo& a, const Stereo& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.left.size() && i < b.left.size(); ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(a.left[i] - b.left[i])));
        largest = std::max(largest, static_cast<double>(std::fabs(a.right[i] - b.right[i])));
    }
    return largest;
}

}  // namespace

TEST(EngineLayerReset, ChangingOneLayerLeavesAnotherLayersSoundUntouched)
{
    // The playing layer's notes start first and take voice 0, and the first layer's effects head
    // their module rows: places a reset meant for another layer once reached.
    struct Case {
        const char* what;
        int32_t playing;
        int32_t changed;
        int32_t effectType;
        LayerChange change;
    } cases[] = {
        {"Random on layer 2, layer 1 through Silk", 0, 1, kNoEffect, LayerChange::kRandom},
        {"Random on layer 2, layer 1 through Silk and Delay", 0, 1, kTypeDelay, LayerChange::kRandom},
        {"Random on layer 2, layer 1 through Silk and Reverb", 0, 1, kTypeReverb, LayerChange::kRandom},
        {"load into layer 2, layer 1 through Silk and Delay", 0, 1, kTypeDelay, LayerChange::kProgramLoad},
        {"load into layer 2, layer 1 through Silk and Reverb", 0, 1, kTypeReverb, LayerChange::kProgramLoad},
        {"load into layer 1, layer 2 through Silk and Delay", 1, 0, kTypeDelay, LayerChange::kProgramLoad},
        {"Random on layer 1, layer 2 through Silk", 1, 0, kNoEffect, LayerChange::kRandom},
        {"load into layer 4, layer 3 through Silk and Reverb", 2, 3, kTypeReverb, LayerChange::kProgramLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stereo alone = PlayWhileAnotherLayerChanges(c.playing, c.changed, c.effectType, c.change, false);
        const Stereo changed = PlayWhileAnotherLayerChanges(c.playing, c.changed, c.effectType, c.change, true);
        ASSERT_EQ(alone.left.size(), changed.left.size());
        ASSERT_GT(qxtest::Peak(alone.left.data(), alone.left.size()), 1e-3);
        EXPECT_EQ(LargestSampleDifference(alone, changed), 0.0);
    }
}

TEST(EngineLayerReset, ALoadedLayerRestartsItsOwnEffectTails)
{
    // A layer plays a short note into its Delay and lets it go; while the echoes ring, its own
    // program is loaded into it. The load frees its voices and its echoes start again from
    // silence, whichever layer it is.
    for (int32_t layer = 0; layer < Quendrix_c::kLayers; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer + 1);
        auto tail = [layer](bool load) {
            EngineRig rig;
            Quendrix_c& e = rig.Engine();
            SetUpLayers(e, layer, kTypeDelay);
            e.SelectEditInstrument(layer);
            const std::vector<uint8_t> program = rig.Chunk(true);
            rig.Midi(static_cast<uint8_t>(0x90 | layer), 60, 110);
            rig.Render(2048);
            rig.Midi(static_cast<uint8_t>(0x80 | layer), 60, 0);
            rig.Render(8192);
            if (load) {
                EXPECT_GT(rig.SetChunk(program, true), 0);
            }
            const Stereo after = rig.Render(8192);
            return qxtest::Peak(after.left.data(), after.left.size());
        };
        EXPECT_GT(tail(false), 1e-3);
        EXPECT_LT(tail(true), 1e-6);
    }
}

TEST(EngineLayerReset, AReloadedLayersDelayEchoesItsNextNoteOnlyAtItsTime)
{
    // A layer plays a note into a Delay set to half a second, is loaded with its own program and
    // plays another note. Its delay starts again from its place: nothing of the old line sweeps
    // past the taps, and the new note's first echo comes at the delay's time.
    auto play = [](bool delayOn) {
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        SeedRuntimeRandom(5);
        SetUpLayers(e, 0, delayOn ? kTypeDelay : kNoEffect);
        Delay2_c& delay = e.GetLayer(0).delay[0];
        delay.SetValue(0, Delay2_c::kTime, 5000);  // 500.0 ms
        e.SelectEditInstrument(0);
        const std::vector<uint8_t> program = rig.Chunk(true);
        rig.Midi(0x90, 60, 110);
        rig.Render(16384);
        EXPECT_GT(rig.SetChunk(program, true), 0);
        rig.Midi(0x90, 67, 110);
        return std::pair{rig.Render(32768), delay.GetDelaySamples()};
    };
    const auto [wet, delaySamples] = play(true);
    const Stereo dry = play(false).first;
    ASSERT_GT(delaySamples, 16384.0f);
    // The delay's share of the output: nothing before its time, the echo after.
    const auto echoStart = static_cast<size_t>(delaySamples) - 64;
    double early = 0.0;
    double echo = 0.0;
    for (size_t i = 0; i < wet.left.size(); ++i) {
        const double d = std::fabs(wet.left[i] - dry.left[i]);
        if (i < echoStart)
            early = std::max(early, d);
        else
            echo = std::max(echo, d);
    }
    EXPECT_LT(early, 1e-5);
    EXPECT_GT(echo, 1e-2);
}
