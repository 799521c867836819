// The randomiser's entries: 328 visible host parameters, each once, in the listed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/host_parameter_names.h"
#include "engine/host_parameter_table.h"
#include "engine/randomise_list.h"

namespace {

// Expands the randomiser's list afresh in each test, then checks the whole for range and repeats,
// chosen stretches for order, and certain entries for absence or presence.
TEST(RandomiseList, Lists328DistinctVisibleEntries)
{
    const std::vector<int32_t> entries = ExpandRandomiseList();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kRandomisedEntries));
    std::set<int32_t> seen;
    for (int32_t e : entries) {
        EXPECT_GE(e, 0);
        EXPECT_LT(e, 1030);
        // insert() reports false for a value already in the set, so a repeat fails at its second
        // occurrence.
        EXPECT_TRUE(seen.insert(e).second) << "entry " << e;
        EXPECT_NE(FindHostParameterEntry(e)->module, ModuleClass_e::kNone) << "entry " << e;
    }
}

TEST(RandomiseList, WalksTheEntriesInTheListedOrder)
{
    const std::vector<int32_t> entries = ExpandRandomiseList();
    EXPECT_EQ(std::vector<int32_t>(entries.begin(), entries.begin() + 10),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 12, 13}));
    EXPECT_EQ(entries.back(), 510);
    // After the matrix amounts: the pairs of slots 0 and 1, four entries apart.
    const auto at = std::find(entries.begin(), entries.end(), 897);
    // Has to stop the test: the lines below read past this iterator.
    ASSERT_NE(at, entries.end());
    // 294 + 4 = 298, so 296 and 297, which belong to slots 2 and 3, are stepped over.
    EXPECT_EQ(*(at + 1), 294);
    EXPECT_EQ(*(at + 2), 295);
    EXPECT_EQ(*(at + 3), 298);
    const auto flanger = std::find(entries.begin(), entries.end(), 414);
    // The numbers fall from 419 to 406 and from 407 to 374, so a sorted list would fail here.
    EXPECT_EQ(std::vector<int32_t>(flanger, flanger + 8), (std::vector<int32_t>{414, 415, 418, 419, 406, 407, 374, 375}));
}

TEST(RandomiseList, LeavesOscillatorReleaseAndEffectSlotsTwoAndThreeAlone)
{
    const std::vector<int32_t> entries = ExpandRandomiseList();
    const std::set<int32_t> set(entries.begin(), entries.end());
    for (int32_t e : {170, 171, 172, 173, 178, 179, 180, 181})  // oscillator envelopes' release
        EXPECT_EQ(set.count(e), 0u) << GetHostParameterName(e);
    for (int32_t e : {296, 297, 324, 352, 384, 424, 491, 492})  // slots 2 and 3
        EXPECT_EQ(set.count(e), 0u) << GetHostParameterName(e);
    // 174 lies between the excluded 173 and 178, so leaving out the whole range would fail.
    EXPECT_EQ(set.count(174), 1u);  // the modulation envelope's release time stays in
    EXPECT_STREQ(GetHostParameterName(174), "5s-Env Mod Release Time");
}

}  // namespace
