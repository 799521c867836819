// The product's whole state through the host's chunk: a bank taken from one instance and given to a
// fresh one restores every value, gives the same bytes back, and the same MIDI phrase then sounds
// the same sample for sample; the same for one layer's program; a bank without a layer's program
// loads as saving and loading it again would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/runtime_random.h"
#include "plugin/arpeggiator.h"
#include "plugin/chord_memory.h"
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

// The bank without the program block of one layer.
std::vector<uint8_t> WithoutProgramOf(const std::vector<uint8_t>& bank, int32_t layer)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 12 <= bank.size();) {
        const int32_t tag = ReadWordLE(&bank[at]);
        const int32_t size = ReadWordLE(&bank[at + 4]);
        const int32_t order = ReadWordLE(&bank[at + 8]);
        if (size < 12 || at + static_cast<size_t>(size) > bank.size())
            return {};
        if (tag != MakeFourCharCode("PROG") || order != layer)
            out.insert(out.end(), bank.begin() + static_cast<std::ptrdiff_t>(at),
                       bank.begin() + static_cast<std::ptrdiff_t>(at) + size);
        at += static_cast<size_t>(size);
    }
    return out;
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

// The arpeggiator and the chord memory keep what the audio thread reads apart from their values:
// a bank must reach both, whatever they were set to before it came.
TEST(ChunkRoundTrip, BankSetsEveryLayersArpeggiatorAndChordMemory)
{
    EngineRig source;
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l) {
        QuendrixInst_c& layer = source.Engine().GetLayer(l);
        layer.GetChordMemory().SetValue(l, ChordMem_c::kMode, l % 2 == 0 ? ChordMem_c::kModePlay : ChordMem_c::kModeOff);
        layer.GetSequencer(0)->SetValue(l, StepSeq_c::kMode, l % 2 == 0 ? StepSeq_c::kModeUp : StepSeq_c::kModeOff);
    }
    const std::vector<uint8_t> bank = source.Chunk(false);

    EngineRig target;
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l) {
        // The opposite first, so a module that misses the load keeps the wrong mode.
        QuendrixInst_c& layer = target.Engine().GetLayer(l);
        ChordMem_c& chords = layer.GetChordMemory();
        StepSeq_c& arpeggiator = *layer.GetSequencer(0);
        chords.SetValue(l, ChordMem_c::kMode, l % 2 == 0 ? ChordMem_c::kModeOff : ChordMem_c::kModePlay);
        chords.ParameterChanged(l, ChordMem_c::kMode);
        arpeggiator.SetValue(l, StepSeq_c::kMode, l % 2 == 0 ? StepSeq_c::kModeOff : StepSeq_c::kModeUp);
        arpeggiator.ParameterChanged(l, StepSeq_c::kMode);
        ASSERT_EQ(chords.GetMode(), l % 2 == 0 ? ChordMem_c::kModeOff : ChordMem_c::kModePlay) << l;
        ASSERT_EQ(arpeggiator.GetMode(), l % 2 == 0 ? StepSeq_c::kModeOff : StepSeq_c::kModeUp) << l;
    }
    ASSERT_GT(target.SetChunk(bank, false), 0);
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l) {
        QuendrixInst_c& layer = target.Engine().GetLayer(l);
        EXPECT_EQ(layer.GetChordMemory().GetMode(), l % 2 == 0 ? ChordMem_c::kModePlay : ChordMem_c::kModeOff) << l;
        EXPECT_EQ(layer.GetSequencer(0)->GetMode(), l % 2 == 0 ? StepSeq_c::kModeUp : StepSeq_c::kModeOff) << l;
    }
}

// A bank that brings no program for a layer leaves that layer at its values, taken up as a loaded
// program is: saving and loading it again changes nothing more (the delay's time settings of the
// layer, entries 318 to 321 of its block, included).
TEST(ChunkRoundTrip, ABankWithoutALayersProgramLoadsAsSavingAndReloadingItWould)
{
    EngineRig source;
    Shape(source.Engine());
    const std::vector<uint8_t> bank = source.Chunk(false);
    for (int32_t missing : {0, 1, 3}) {
        SCOPED_TRACE(missing);
        const std::vector<uint8_t> without = WithoutProgramOf(bank, missing);
        ASSERT_FALSE(without.empty());
        ASSERT_LT(without.size(), bank.size());
        EngineRig once;
        ASSERT_EQ(once.SetChunk(without, false), static_cast<VstInt32>(without.size()));
        const std::vector<uint8_t> saved = once.Chunk(false);
        EngineRig again;
        ASSERT_EQ(again.SetChunk(saved, false), static_cast<VstInt32>(saved.size()));
        EXPECT_EQ(again.Chunk(false), saved);
        for (int32_t entry = 318; entry <= 321; ++entry) {
            const int32_t index = 1280 * missing + entry;
            EXPECT_EQ(once.Engine().getParameter(index), again.Engine().getParameter(index)) << index;
        }
    }
}
