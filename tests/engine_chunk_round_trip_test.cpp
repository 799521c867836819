// The product's whole state through the host's chunk: a bank taken from one instance and given to a
// fresh one restores every value, gives the same bytes back, and the same MIDI phrase then sounds
// the same sample for sample; the same for one layer's program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/runtime_random.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

namespace {

Stereo Phrase(EngineRig& rig)
{
    SeedRuntimeRandom(12345);
    rig.Midi(0x90, 60, 100);
    rig.Midi(0x90, 67, 80, 100);
    Stereo first = rig.Render(11025);
    rig.Midi(0x80, 60, 0);
    rig.Midi(0x80, 67, 0, 30);
    Stereo rest = rig.Render(11025);
    first.left.insert(first.left.end(), rest.left.begin(), rest.left.end());
    first.right.insert(first.right.end(), rest.right.begin(), rest.right.end());
    return first;
}

float Peak(const Stereo& s)
{
    float peak = 0.0f;
    for (size_t i = 0; i < s.left.size(); ++i)
        peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return peak;
}

// A state away from the defaults, written as a host would.
void Shape(Quendrix_c& engine)
{
    const int32_t entries[] = {5, 17, 33, 64, 101, 150, 222, 301};
    for (int32_t k = 0; k < 8; ++k)
        engine.setParameter(entries[k], 0.2f + 0.07f * static_cast<float>(k));
}

} // namespace

TEST(ChunkRoundTrip, BankRestoresTheSoundSampleForSample)
{
    EngineRig source;
    Shape(source.Engine());
    const std::vector<uint8_t> bank = source.Chunk(false);
    ASSERT_FALSE(bank.empty());

    EngineRig target;
    ASSERT_EQ(target.Engine().setChunk(const_cast<uint8_t*>(bank.data()), static_cast<VstInt32>(bank.size()), false),
              static_cast<VstInt32>(bank.size()));
    EXPECT_EQ(target.Chunk(false), bank);

    const Stereo a = Phrase(source);
    const Stereo b = Phrase(target);
    ASSERT_EQ(a.left.size(), b.left.size());
    EXPECT_GT(Peak(a), 1e-4f) << "the phrase must sound";
    size_t differing = 0;
    for (size_t i = 0; i < a.left.size(); ++i)
        differing += (a.left[i] != b.left[i] || a.right[i] != b.right[i]) ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST(ChunkRoundTrip, LayerProgramRestoresTheSoundSampleForSample)
{
    EngineRig source;
    Shape(source.Engine());
    const std::vector<uint8_t> program = source.Chunk(true);
    ASSERT_FALSE(program.empty());

    EngineRig target;
    ASSERT_GT(target.Engine().setChunk(const_cast<uint8_t*>(program.data()), static_cast<VstInt32>(program.size()),
                                       true),
              0);
    EXPECT_EQ(target.Chunk(true), program);
    const Stereo a = Phrase(source);
    const Stereo b = Phrase(target);
    ASSERT_EQ(a.left.size(), b.left.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.left.size(); ++i)
        differing += (a.left[i] != b.left[i] || a.right[i] != b.right[i]) ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST(ChunkRoundTrip, LayerProgramSetsTheLayersEffectsUpFromItsValues)
{
    EngineRig source;
    QuendrixInst_c& layer = source.Engine().GetLayer(0);
    layer.chorus[1].SetValue(0, Chorus1_c::kTime, 400);    // 4.00 ms
    layer.phaser[2].SetValue(0, Phaser1_c::kSpeed, 537);   // 0.537 Hz, swept at 0.53 Hz
    const std::vector<uint8_t> program = source.Chunk(true);

    EngineRig target;
    QuendrixInst_c& loaded = target.Engine().GetLayer(0);
    ASSERT_FLOAT_EQ(loaded.chorus[1].GetDelay(), 88.2f);
    ASSERT_GT(target.SetChunk(program, true), 0);
    EXPECT_FLOAT_EQ(loaded.chorus[1].GetDelay(), 176.4f);
    EXPECT_FLOAT_EQ(loaded.phaser[2].GetSweepRate(), 0.53f);
}
