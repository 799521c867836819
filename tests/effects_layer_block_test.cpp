// Every layer effect renders its block inside the frame the layer effects share: with its buses it
// writes and commits its output; a bus that refuses the read or the write gets nothing and no
// commit; a block of no frames renders nothing; and the busy handshake is always left.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "effects/bit_crusher.h"
#include "effects/chorus.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/envelope_wah.h"
#include "effects/flanger.h"
#include "effects/phaser.h"
#include "effects/reverb.h"
#include "effects/step_gate.h"
#include "effects/stereo_delay.h"
#include "effects/sweep_filter.h"
#include "framework/audio_bus.h"
#include "tests/support/layer_effect_rig.h"

namespace {

struct Effect {
    const char* name;
    std::function<std::unique_ptr<VariatorInst_c>()> make;
};

template <class T>
Effect Make(const char* name)
{
    return {name, [] { return std::make_unique<T>(); }};
}

// The twelve effect types a layer's slots take.
const Effect kEffects[] = {
    Make<Delay2_c>("Delay"),        Make<Chorus1_c>("Chorus"),   Make<Chorus2_c>("Chorus 2"),
    Make<Phaser1_c>("Phaser"),      Make<Flanger1_c>("Flanger"), Make<GloFil_c>("Filter"),
    Make<Reverb2_c>("Reverb"),      Make<DelayStereo_c>("StDelay"), Make<Gator_c>("Gator"),
    Make<WahWah_c>("WahWah"),       Make<Compressor_c>("Compressor"), Make<CrushX_c>("LoFi"),
};

enum class Buses {
    kOwn,           // the rig's stereo buses
    kMonoOutput,    // an output of one channel, which refuses a stereo write
    kSixInput,      // an input holding six-channel content, which refuses a mono or stereo read
    kNoFrames,      // the rig's buses, a block of no frames
};

struct BlockCase {
    const char* name;
    Buses buses;
    bool writes;  // the output ends the block with content
};

const BlockCase kBlockCases[] = {
    {"own buses", Buses::kOwn, true},
    {"one-channel output", Buses::kMonoOutput, false},
    {"six-channel input", Buses::kSixInput, false},
    {"no frames", Buses::kNoFrames, false},
};

// A full-scale stereo chunk on a bus.
void WriteStereo(InBuffer2_c& bus, int32_t frames)
{
    bus.BeginBlock(frames);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));
    for (int32_t i = 0; i < frames; ++i)
        l[i] = r[i] = (i & 1) ? 0.5f : -0.5f;
    bus.EndWriteStereo();
}

TEST(LayerEffectBlock, WritesWithItsBusesAndLeavesRefusingBusesUncommitted)
{
    for (const Effect& e : kEffects) {
        for (const BlockCase& c : kBlockCases) {
            SCOPED_TRACE(std::string(e.name) + ", " + c.name);
            std::unique_ptr<VariatorInst_c> effect = e.make();
            fxtest::LayerEffectRig fx(*effect);
            InBuffer2_c* output = &fx.output;
            InBuffer2_c mono;
            mono.Setup("mono", kEngineBlockSize, 1, kGuardBlock, false, true);
            InBuffer2_c six;
            six.Setup("six", kEngineBlockSize, 6, kGuardBlock, false, true);
            int32_t frames = kEngineBlockSize;
            WriteStereo(fx.input, kEngineBlockSize);
            if (c.buses == Buses::kMonoOutput) {
                output = &mono;
                effect->SetOutputBuses(&mono, nullptr);
            } else if (c.buses == Buses::kSixInput) {
                six.BeginBlock(kEngineBlockSize);
                float* channels[6] = {};
                ASSERT_TRUE(six.BeginWriteSix(channels));
                six.EndWriteSix();
                effect->SetInputBus(&six);
            } else if (c.buses == Buses::kNoFrames) {
                frames = 0;
            }
            output->BeginBlock(kEngineBlockSize);
            effect->ProcessBlock(frames);
            EXPECT_EQ(output->HasContent(), c.writes);
            EXPECT_EQ(output->GetWriteState() == kBusWritten, c.writes);
            EXPECT_FALSE(effect->IsBusy());
        }
    }
}

}  // namespace
