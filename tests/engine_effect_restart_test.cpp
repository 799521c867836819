// An effect that starts again while its layer plays on (chosen again into its slot, switched off and
// on, its layer loaded or randomised) starts from silence: from that moment the layer sounds, sample
// for sample, as it does with the same effect started fresh, for every effect kind, in blocks of
// 256 at 44.1 kHz and of 64 at 96 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/global_part_parameters.h"
#include "framework/runtime_random.h"
#include "plugin/global_settings.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::kCmdRandomise;
using enginetest::Stereo;

namespace {

// The third slot: the randomiser varies neither its type nor its effects' settings, so a layer
// randomised with the effect in it keeps that effect as it was.
constexpr int32_t kRestartSlot = 2;
constexpr int32_t kRestartCompressor = 10;
constexpr int32_t kRestartCrusher = 11;

enum class RestartRoute { kChosenAgain, kOffAndOn, kProgramLoad, kRandom };

const char* RestartRouteName(RestartRoute route)
{
    switch (route) {
    case RestartRoute::kChosenAgain: return "chosen again";
    case RestartRoute::kOffAndOn: return "switched off and on";
    case RestartRoute::kProgramLoad: return "program load";
    case RestartRoute::kRandom: return "Random";
    }
    return "";
}

void WriteRestartSlot(Quendrix_c& e, GlobalParameter_e parameter, int32_t value)
{
    e.GetGlobalPart().SetValue(0, parameter, value);
    e.OnModuleParameterChanged(0, &e.GetGlobalPart(), parameter);
}

struct RestartTiming {
    float rate;
    int32_t block;
};

// The first layer, on channel 1, plays a note from 0 to 0.3 s into the effect and another from 1.2
// to 1.5 s. `Played`: the effect is on from the start and starts again by the route at 1 s (for a
// choice again, another effect takes the slot at 0.5 s). `Fresh`: the effect sits in the slot
// switched off, never running, until 1 s, when it is switched on (for a load, by the program
// loaded, which is the played run's own). Everything else happens alike in both.
Stereo PlayRestart(int32_t kind, RestartRoute route, RestartTiming timing, bool fresh)
{
    EngineRig rig(true, true, timing.rate);
    Quendrix_c& e = rig.Engine();
    SeedRuntimeRandom(7);
    e.GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 0);
    const GlobalEffectSlot_s& slot = kGloEffects[kRestartSlot];
    WriteRestartSlot(e, slot.type, kind);
    WriteRestartSlot(e, slot.on, 1);
    e.SelectEditInstrument(0);
    const std::vector<uint8_t> program = rig.Chunk(true);
    if (fresh)
        WriteRestartSlot(e, slot.on, 0);
    const auto at = [&](double seconds) {
        return static_cast<int64_t>(seconds * timing.rate) / timing.block;
    };
    const int32_t other = kind == kRestartCompressor ? kRestartCrusher : kRestartCompressor;
    Stereo out;
    for (int64_t b = 0; b < at(2.4); ++b) {
        if (b == at(0.0) || b == at(1.2))
            rig.Midi(0x90, b == 0 ? 60 : 67, 110);
        if (b == at(0.3) || b == at(1.5))
            rig.Midi(0x80, b == at(0.3) ? 60 : 67, 0);
        if (b == at(0.5) && route == RestartRoute::kChosenAgain && !fresh)
            WriteRestartSlot(e, slot.type, other);
        if (b == at(0.35) && route == RestartRoute::kOffAndOn && !fresh)
            WriteRestartSlot(e, slot.on, 0);
        if (b == at(1.0)) {
            switch (route) {
            case RestartRoute::kChosenAgain:
                if (!fresh)
                    WriteRestartSlot(e, slot.type, kind);
                break;
            case RestartRoute::kOffAndOn: break;
            case RestartRoute::kProgramLoad: EXPECT_GT(rig.SetChunk(program, true), 0); break;
            case RestartRoute::kRandom: break;
            }
            if (fresh && route != RestartRoute::kProgramLoad)
                WriteRestartSlot(e, slot.on, 1);
            if (!fresh && route == RestartRoute::kOffAndOn)
                WriteRestartSlot(e, slot.on, 1);
            if (route == RestartRoute::kRandom)
                e.HandleCommand(kCmdRandomise, 0, 0, nullptr);
        }
        const Stereo part = rig.Render(timing.block, timing.block);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return out;
}

double LargestRestartDifference(const Stereo& a, const Stereo& b, size_t from)
{
    double largest = 0.0;
    for (size_t i = from; i < a.left.size() && i < b.left.size(); ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(a.left[i] - b.left[i])));
        largest = std::max(largest, static_cast<double>(std::fabs(a.right[i] - b.right[i])));
    }
    return largest;
}

}  // namespace

TEST(EngineEffectRestart, AnEffectStartedAgainSoundsAsTheSameEffectStartedFresh)
{
    const char* kinds[] = {"Delay",        "Chorus",      "Chorus 2", "Phaser", "Flanger",    "Sweep filter",
                           "Reverb",       "Stereo Delay", "Gate",     "Wah",    "Compressor", "Crusher"};
    const RestartTiming timings[] = {{44100.0f, 256}, {96000.0f, 64}};
    // An engine open throughout keeps the skin's pictures decoded for every run's editor.
    EngineRig keeper(true, false);
    for (const RestartTiming& timing : timings) {
        for (int32_t kind = 0; kind < static_cast<int32_t>(std::size(kinds)); ++kind) {
            // A choice again and a switch off and on have the same fresh run: switched on at 1 s.
            const Stereo freshSwitch = PlayRestart(kind, RestartRoute::kOffAndOn, timing, true);
            for (RestartRoute route : {RestartRoute::kChosenAgain, RestartRoute::kOffAndOn, RestartRoute::kProgramLoad,
                                       RestartRoute::kRandom}) {
                SCOPED_TRACE(testing::Message() << kinds[kind] << ", " << RestartRouteName(route) << ", "
                                                << timing.rate << " Hz in blocks of " << timing.block);
                const Stereo played = PlayRestart(kind, route, timing, false);
                const bool switched = route == RestartRoute::kChosenAgain || route == RestartRoute::kOffAndOn;
                const Stereo fresh = switched ? freshSwitch : PlayRestart(kind, route, timing, true);
                const size_t from = static_cast<size_t>(1.0 * timing.rate) / timing.block * timing.block;
                const size_t second = static_cast<size_t>(1.2 * timing.rate);
                ASSERT_EQ(played.left.size(), fresh.left.size());
                ASSERT_GT(qxtest::Peak(fresh.left.data() + second, fresh.left.size() - second), 1e-2);
                // -60 dBFS at most; an effect that keeps nothing of before matches to the bit.
                EXPECT_LT(LargestRestartDifference(played, fresh, from), 1e-3);
            }
        }
    }
}
