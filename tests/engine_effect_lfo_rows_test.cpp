// The simple LFOs the layer effects hold, as the engine registers them: rows of their own after
// every other row, one object per layer, so that every stored layer program and bank carries
// their blocks last and brings their values back.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/module_rows.h"
#include "framework/chunk_block.h"
#include "framework/module_row.h"
#include "framework/parameter_set.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;

namespace {

constexpr int32_t kLfoCode = MakeFourCharCode("ML02");

// The LFO a layer's effect holds, found through the effect's own members.
LFOSimp_c* HeldLfo(QuendrixInst_c& layer, ModuleClass_e effect, int32_t slot, int32_t member)
{
    switch (effect) {
    case ModuleClass_e::kChorus1: return &layer.chorus[slot].GetLfoModule(member);
    case ModuleClass_e::kChorus2: return &layer.chorus2[slot].GetLfoModule(member);
    case ModuleClass_e::kPhaser1: return &layer.phaser[slot].GetLfo();
    case ModuleClass_e::kGloFil: return &layer.sweepFilter[slot].GetLfo();
    default: return nullptr;
    }
}

// The (tag, order) of each block of a program chunk, in order.
std::vector<std::pair<int32_t, int32_t>> Blocks(const std::vector<uint8_t>& chunk)
{
    std::vector<std::pair<int32_t, int32_t>> blocks;
    size_t offset = 0;
    ChunkBlockHeader_s h;
    while (offset < chunk.size() &&
           ReadChunkBlockHeader(chunk.data() + offset, static_cast<int64_t>(chunk.size() - offset), h)) {
        blocks.emplace_back(h.tag, h.order);
        offset += static_cast<size_t>(h.size);
    }
    EXPECT_EQ(offset, chunk.size());
    return blocks;
}

}  // namespace

TEST(EngineEffectLfoRows, EveryTableRowIsRegisteredInOrderWithTheEffectsLfosLast)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const auto table = GetEngineModuleRows();
    ASSERT_EQ(e.GetModuleRowCount(), kShellModuleRows + kEngineModuleRows);
    for (const EngineModuleRow_s& def : table) {
        const ModuleRow_s* row = e.GetModuleRow(kShellModuleRows + def.number - 1);
        ASSERT_NE(row, nullptr) << def.number;
        EXPECT_EQ(row->tag, GetModuleClassInfo(def.module).code) << def.number;
        EXPECT_EQ(row->order, def.order) << def.number;
        EXPECT_EQ(row->count, def.objects) << def.number;
        EXPECT_EQ(row->kind, kModuleInstrument) << def.number;
        EXPECT_NE(row->paraSet, nullptr) << def.number;
        if (def.inside == ModuleClass_e::kNone || def.objects != 4)
            continue;
        // Rows 115 to 150: each layer's object is the LFO its effect holds, with four sets.
        EXPECT_GE(def.number, 115);
        for (int32_t l = 0; l < 4; ++l) {
            EXPECT_EQ(row->GetObject(l), HeldLfo(e.GetLayer(l), def.inside, def.insideOrder, def.member))
                << def.number << " layer " << l;
            EXPECT_TRUE(row->paraSet->HasSet(l)) << def.number;
        }
        EXPECT_EQ(row->tag, kLfoCode);
    }
}

TEST(EngineEffectLfoRows, LayerProgramListsTheEffectLfoBlocksLastAndFitsAProgram)
{
    EngineRig rig;
    const std::vector<uint8_t> program = rig.Chunk(true);
    // A chunk above 16384 bytes would be taken for a bank.
    ASSERT_FALSE(program.empty());
    EXPECT_LE(program.size(), 16384u);
    const auto blocks = Blocks(program);
    const auto table = GetEngineModuleRows();
    ASSERT_EQ(blocks.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(blocks[i].first, GetModuleClassInfo(table[i].module).code) << i;
        EXPECT_EQ(blocks[i].second, table[i].order) << i;
    }
    // The LFO table's order of orders: 4-15, 20-25, 28-45.
    std::vector<int32_t> orders;
    for (size_t i = blocks.size() - 36; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].first, kLfoCode);
        orders.push_back(blocks[i].second);
    }
    std::vector<int32_t> expected;
    for (const auto& [first, last] : {std::pair{4, 15}, std::pair{20, 25}, std::pair{28, 45}})
        for (int32_t order = first; order <= last; ++order)
            expected.push_back(order);
    EXPECT_EQ(orders, expected);
}

TEST(EngineEffectLfoRows, LayerProgramBringsTheLfoValuesBack)
{
    EngineRig source;
    QuendrixInst_c& layer = source.Engine().GetLayer(0);
    // The fourth LFO of a chorus is not driven by it: whatever it holds is kept.
    LFOSimp_c& spare = layer.chorus[2].GetLfoModule(3);
    spare.SetValue(0, LFOSimp_c::kFrequency, 1234);
    spare.SetValue(0, LFOSimp_c::kSymmetry, 70);
    spare.SetValue(0, LFOSimp_c::kWaveform, LFOSimp_c::kSquare);
    layer.phaser[1].GetLfo().SetValue(0, LFOSimp_c::kSymmetry, 20);
    // A driven one holds the chorus's rate: 1.234 Hz gives 123 hundredths.
    layer.chorus[0].SetValue(0, Chorus1_c::kSpeed, 1234);
    ASSERT_EQ(layer.chorus[0].GetLfoModule(0).GetValue(0, LFOSimp_c::kFrequency), 123);
    const std::vector<uint8_t> program = source.Chunk(true);

    EngineRig target;
    ASSERT_GT(target.SetChunk(program, true), 0);
    QuendrixInst_c& loaded = target.Engine().GetLayer(0);
    LFOSimp_c& back = loaded.chorus[2].GetLfoModule(3);
    EXPECT_EQ(back.GetValue(0, LFOSimp_c::kFrequency), 1234);
    EXPECT_EQ(back.GetValue(0, LFOSimp_c::kSymmetry), 70);
    EXPECT_EQ(back.GetValue(0, LFOSimp_c::kWaveform), LFOSimp_c::kSquare);
    EXPECT_EQ(loaded.phaser[1].GetLfo().GetValue(0, LFOSimp_c::kSymmetry), 20);
    EXPECT_EQ(loaded.chorus[0].GetLfoModule(0).GetValue(0, LFOSimp_c::kFrequency), 123);
    EXPECT_FLOAT_EQ(loaded.chorus[0].GetLfoFrequency(0), 1.23f);
    EXPECT_EQ(target.Chunk(true), program);
}

TEST(EngineEffectLfoRows, BankBringsEveryLayersLfoValuesBack)
{
    EngineRig source;
    for (int32_t l = 0; l < 4; ++l)
        source.Engine().GetLayer(l).sweepFilter[3].GetLfo().SetValue(l, LFOSimp_c::kSymmetry, 10 + l);
    const std::vector<uint8_t> bank = source.Chunk(false);
    ASSERT_FALSE(bank.empty());

    EngineRig target;
    ASSERT_EQ(target.SetChunk(bank, false), static_cast<VstInt32>(bank.size()));
    for (int32_t l = 0; l < 4; ++l)
        EXPECT_EQ(target.Engine().GetLayer(l).sweepFilter[3].GetLfo().GetValue(l, LFOSimp_c::kSymmetry), 10 + l) << l;
    EXPECT_EQ(target.Chunk(false), bank);
}

TEST(EngineEffectLfoRows, EveryLayersSweepFilterRunsItsTriangleInItsOwnSet)
{
    EngineRig rig;  // opened and resumed
    for (int32_t l = 0; l < 4; ++l)
        for (int32_t slot = 0; slot < 4; ++slot) {
            GloFil_c& filter = rig.Engine().GetLayer(l).sweepFilter[slot];
            EXPECT_EQ(filter.GetLfo().GetCurrentSetIndex(), l);
            EXPECT_EQ(filter.GetLfo().GetValue(l, LFOSimp_c::kWaveform), LFOSimp_c::kTriangle);
            // A fresh triangle rises from 0 toward +1 over a quarter of its cycle.
            EXPECT_EQ(filter.GetSegment().value, 0.0f) << l << " " << slot;
            EXPECT_GT(filter.GetSegment().step, 0.0f) << l << " " << slot;
        }
}
