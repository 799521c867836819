// The matrix lists: every value from -1 up has one record, every text is one entry wide, and the
// registration flags and live-value places are the ones the voice relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/modulation_matrix.h"

namespace {

// Because the list starts at -1, a record's position is its value plus one: position 0 holds -1
// and position 26 holds 25, which makes 27 records. The size is asserted first, so the loop runs
// only over a list of the expected length.
TEST(ModulationSources, ListValuesMinusOneTo25InOrder)
{
    const auto list = GetModulationSourceList();
    ASSERT_EQ(list.size(), 27u);
    std::set<std::string> texts;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].value, static_cast<int32_t>(i) - 1);
        // Sixteen is the exact length, with padding counted and the terminator not. A shorter name
        // has to be filled up with spaces, as "Aftertouch(poly)" alone uses the full width.
        EXPECT_EQ(std::strlen(list[i].listText), 16u) << list[i].listText;
        EXPECT_EQ(std::strlen(list[i].olderTexts[0]), 16u);
        EXPECT_EQ(std::strlen(list[i].olderTexts[1]), 16u);
        // The set holds std::string copies, so two records with equal characters collide even when
        // their pointers differ; insert then reports false.
        EXPECT_TRUE(texts.insert(list[i].listText).second) << list[i].listText;
    }
    // The value -1 is a real record with origin kNone, whereas the values just outside both ends
    // give nullptr. A caller therefore has to tell "no source" from "no such source".
    EXPECT_EQ(FindModulationSource(-1)->origin, SourceOrigin_e::kNone);
    EXPECT_EQ(FindModulationSource(-2), nullptr);
    EXPECT_EQ(FindModulationSource(26), nullptr);
}

TEST(ModulationSources, OnlyAftertouchChangedItsText)
{
    for (const ModulationSource_s& s : GetModulationSourceList()) {
        // Value 3 is left out here because its two older texts differ from each other; they are
        // pinned after the loop.
        if (s.value == 3)
            continue;
        EXPECT_STREQ(s.olderTexts[0], s.listText);
        EXPECT_STREQ(s.olderTexts[1], s.listText);
    }
    EXPECT_STREQ(FindModulationSource(3)->olderTexts[0], "Aftertouch(poly)");
    EXPECT_STREQ(FindModulationSource(3)->olderTexts[1], "Aftertouch(mono)");
}

TEST(ModulationSources, LfosAndEnvelopesRunPerTickFromTheirCells)
{
    for (int32_t v = 0; v < kModulationSources; ++v) {
        const ModulationSource_s* s = FindModulationSource(v);
        // Twelve sources run per tick: four LFOs at 13 to 16 and eight envelopes at 17 to 24. For
        // these blockRate must be false and the origin a segment cell; for the rest both are
        // reversed, so the two fields can't drift apart.
        const bool perTick = v >= 13 && v <= 24;
        EXPECT_EQ(s->blockRate, !perTick) << "source " << v;
        EXPECT_EQ(s->origin == SourceOrigin_e::kSegmentCell, perTick) << "source " << v;
        if (v >= 13 && v <= 16) {
            EXPECT_EQ(s->cell, v - 4);  // LFO 1..4 in cells 9..12
        }
        // Envelopes take the low cells although their source values follow the LFOs: source 17
        // reads cell 0 and source 24 reads cell 7, while LFO source 13 reads cell 9.
        if (v >= 17 && v <= 24) {
            EXPECT_EQ(s->cell, v - 17);  // envelope slots 0..7
        }
    }
    // The layer's controllers and arpeggiator are registered at every note start.
    for (int32_t v : {4, 5, 6, 7, 8, 9, 10, 11, 12, 25})
        EXPECT_EQ(FindModulationSource(v)->origin, SourceOrigin_e::kLayer) << "source " << v;
    for (int32_t v : {0, 1, 2, 3})
        EXPECT_EQ(FindModulationSource(v)->origin, SourceOrigin_e::kNote) << "source " << v;
    // Both polarity lists are samples. Values 10, 11, 14, 15 and 18 to 23 appear in neither, so a
    // changed flag there would not fail this test.
    for (int32_t v : {3, 5, 6, 7, 8, 17, 24, 25})
        EXPECT_TRUE(FindModulationSource(v)->unipolar) << "source " << v;
    for (int32_t v : {0, 1, 2, 4, 9, 12, 13, 16})
        EXPECT_FALSE(FindModulationSource(v)->unipolar) << "source " << v;
}

TEST(ModulationDestinations, ListValuesMinusOneTo46WithCategories)
{
    const auto list = GetModulationDestinationList();
    ASSERT_EQ(list.size(), 48u);
    std::set<std::string> texts;
    std::set<std::string> older;
    for (size_t i = 0; i < list.size(); ++i) {
        const ModulationDestination_s& d = list[i];
        EXPECT_EQ(d.value, static_cast<int32_t>(i) - 1);
        EXPECT_EQ(std::strlen(d.listText), 16u) << d.listText;
        EXPECT_EQ(std::strlen(d.olderText), 16u) << d.olderText;
        EXPECT_TRUE(texts.insert(d.listText).second) << d.listText;
        // Current and older texts are kept in separate sets: each list must be free of duplicates,
        // but a text may appear in both.
        EXPECT_TRUE(older.insert(d.olderText).second) << d.olderText;
        if (d.value >= 0) {
            // The record for -1 is exempt from carrying the '$' mark.
            EXPECT_NE(std::strchr(d.listText, '$'), nullptr) << d.listText;
        }
    }
    EXPECT_EQ(FindModulationDestination(47), nullptr);
}

TEST(ModulationDestinations, LevelsSymmetriesAndResonancesMultiply)
{
    std::set<int32_t> multiplied;
    for (const ModulationDestination_s& d : GetModulationDestinationList())
        if (!d.additive)
            multiplied.insert(d.value);
    // Comparing the whole set catches a missing value as well as an extra one. It also requires
    // the -1 record to be additive.
    EXPECT_EQ(multiplied, (std::set<int32_t>{0, 2, 4, 6, 8, 10, 12, 14, 17, 21, 45}));
}

TEST(ModulationDestinations, LiveValuesAreGroupedByKindWithoutGaps)
{
    std::set<int32_t> slots;
    for (const ModulationDestination_s& d : GetModulationDestinationList()) {
        // The ranges give 24 + 4 + 3 = 31 live destinations; the others must have a negative
        // liveSlot.
        const bool live = (d.value >= 0 && d.value <= 23) || (d.value >= 28 && d.value <= 31) || d.value >= 44;
        EXPECT_EQ(d.liveSlot >= 0, live) << "destination " << d.value;
        if (live) {
            EXPECT_TRUE(slots.insert(d.liveSlot).second) << "destination " << d.value;
        }
    }
    // Distinct, non-negative slots whose count is n and whose largest is n - 1 must fill 0 to n -
    // 1 without a gap. The assertion also guarantees a non-empty set before rbegin is read.
    ASSERT_EQ(slots.size(), static_cast<size_t>(kLiveDestinationValues));
    EXPECT_EQ(*slots.rbegin(), kLiveDestinationValues - 1);
    // Levels, pitches, symmetries and balances of the four generator slots come first, four each.
    for (int32_t g = 0; g < 4; ++g) {
        // Destinations are numbered by generator, live slots by kind: for g = 1, destinations 4,
        // 5, 6 and 7 go to slots 1, 5, 9 and 13.
        EXPECT_EQ(FindModulationDestination(4 * g)->liveSlot, g);
        EXPECT_EQ(FindModulationDestination(4 * g + 1)->liveSlot, 4 + g);
        EXPECT_EQ(FindModulationDestination(4 * g + 2)->liveSlot, 8 + g);
        EXPECT_EQ(FindModulationDestination(4 * g + 3)->liveSlot, 12 + g);
    }
    EXPECT_EQ(FindModulationDestination(46)->liveSlot, 22);
    EXPECT_EQ(FindModulationDestination(19)->liveSlot, 29);
}

TEST(ModulationDestinations, EnvelopeTimesAddressTheLastFourSlotsInputs)
{
    for (int32_t v = 32; v <= 43; ++v) {
        const ModulationDestination_s* d = FindModulationDestination(v);
        EXPECT_EQ(d->target, DestinationTarget_e::kEnvelopeTime);
        // Three inputs per envelope: destination 37 is 5 past the start, giving slot 4 + 5 / 3 = 5
        // and input 5 % 3 = 2.
        EXPECT_EQ(d->slot, 4 + (v - 32) / 3);
        EXPECT_EQ(d->input, (v - 32) % 3);
    }
    for (int32_t v = 24; v <= 27; ++v) {
        EXPECT_EQ(FindModulationDestination(v)->target, DestinationTarget_e::kMatrixDepth);
        EXPECT_EQ(FindModulationDestination(v)->slot, v - 24);
    }
}

}  // namespace
