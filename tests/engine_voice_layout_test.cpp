// The voice's modules in child order, the cells they drive and the control streams they read.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/modulation_matrix.h"
#include "engine/module_rows.h"
#include "engine/voice_layout.h"

namespace {

using enum ModuleClass_e;

TEST(VoiceLayout, FiftyChildrenInTheirFixedOrder)
{
    const auto children = GetVoiceChildren();
    ASSERT_EQ(children.size(), 50u);
    std::map<ModuleClass_e, int32_t> perClass;
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i].child, static_cast<int32_t>(i));
        ++perClass[children[i].module];
    }
    const std::map<ModuleClass_e, int32_t> expected = {
        {kAdvLFO, 4},      {kLFOSimp, 2},     {kOscDigital3, 4}, {kOscAnalog3, 4}, {kOscNoiseWPB, 4},
        {kOscIn, 1},       {kPan, 4},         {kEnv5s, 8},       {kEnvADSFR, 8},   {kRampGlide, 1},
        {kFilterSaturator, 2}, {kFilterMoog, 2}, {kFilterSV3, 2}, {kFilterXM, 2},  {kFilterCM, 2},
    };
    EXPECT_EQ(perClass, expected);
    EXPECT_EQ(children[12].module, kRampGlide);
    EXPECT_EQ(children[41].module, kOscIn);
    EXPECT_EQ(children[49].module, kFilterCM);
}

TEST(VoiceLayout, SlotTypesSelectOneModuleEach)
{
    std::map<std::pair<int32_t, int32_t>, ModuleClass_e> generators, filters, envelopes;
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        const auto key = std::make_pair<int32_t, int32_t>(c.slot, c.typeValue);
        switch (c.module) {
        case kOscAnalog3:
        case kOscDigital3:
        case kOscNoiseWPB:
        case kOscIn:
            EXPECT_TRUE(generators.emplace(key, c.module).second);
            break;
        case kFilterMoog:
        case kFilterSV3:
        case kFilterXM:
        case kFilterCM:
            EXPECT_TRUE(filters.emplace(key, c.module).second);
            break;
        case kEnvADSFR:
        case kEnv5s:
            EXPECT_TRUE(envelopes.emplace(key, c.module).second);
            break;
        default:
            EXPECT_EQ(c.typeValue, -1);
        }
    }
    EXPECT_EQ(generators.size(), 13u);  // three types per slot, the audio input on slot 0 only
    EXPECT_EQ(generators.at({0, 3}), kOscIn);
    EXPECT_EQ(generators.count({1, 3}), 0u);
    EXPECT_EQ(filters.size(), 8u);
    EXPECT_EQ(filters.at({1, 0}), kFilterMoog);
    EXPECT_EQ(filters.at({0, 3}), kFilterCM);
    EXPECT_EQ(envelopes.size(), 16u);
    EXPECT_EQ(envelopes.at({7, 0}), kEnvADSFR);
    EXPECT_EQ(envelopes.at({7, 1}), kEnv5s);
}

TEST(VoiceLayout, FifteenCellsWithBothEnvelopeKindsSharingTheirSlots)
{
    std::map<int32_t, std::set<ModuleClass_e>> cells;
    for (const VoiceChild_s& c : GetVoiceChildren())
        if (c.cell >= 0)
            cells[c.cell].insert(c.module);
    ASSERT_EQ(cells.size(), static_cast<size_t>(kVoiceSegmentCells));
    EXPECT_EQ(cells.rbegin()->first, 14);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_EQ(cells[k], (std::set<ModuleClass_e>{kEnvADSFR, kEnv5s})) << "cell " << k;
    EXPECT_EQ(cells[8], std::set<ModuleClass_e>{kRampGlide});
    // The matrix reads the LFOs and envelopes from the cells they drive.
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        if (c.module == kAdvLFO) {
            EXPECT_EQ(FindModulationSource(13 + c.slot)->cell, c.cell);
        }
        if (c.module == kEnvADSFR) {
            EXPECT_EQ(FindModulationSource(17 + c.slot)->cell, c.cell);
        }
    }
}

TEST(VoiceLayout, EveryVoiceModuleHasARowOfThirtyTwo)
{
    for (const VoiceChild_s& c : GetVoiceChildren()) {
        // The voice's own simple LFOs take orders 26 and 27.
        const int32_t order = c.module == kLFOSimp ? 26 + c.slot : c.slot;
        const EngineModuleRow_s* row = FindEngineModuleRow(c.module, order);
        ASSERT_NE(row, nullptr) << "child " << int(c.child);
        EXPECT_EQ(row->objects, 32) << "child " << int(c.child);
    }
}

TEST(VoiceLayout, TwentySixStreamsInThreesPerGeneratorThenFilters)
{
    const auto streams = GetVoiceStreams();
    ASSERT_EQ(streams.size(), 26u);
    for (size_t i = 0; i < streams.size(); ++i)
        EXPECT_EQ(streams[i].stream, static_cast<int32_t>(i));
    for (int32_t g = 0; g < 4; ++g) {
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kGeneratorLevel, g), 3 * g);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kGeneratorPitch, g), 3 * g + 1);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kGeneratorSymmetry, g), 3 * g + 2);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kPannerBalance, g), 18 + g);
    }
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kFilterCutoff, k), 12 + 3 * k);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kFilterResonance, k), 13 + 3 * k);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kFilterLevel, k), 14 + 3 * k);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kFilterPan, k), 22 + k);
        EXPECT_EQ(FindVoiceStream(StreamContent_e::kSaturatorDrive, k), 24 + k);
    }
    EXPECT_EQ(FindVoiceStream(StreamContent_e::kFilterPan, 2), -1);
}

}  // namespace
