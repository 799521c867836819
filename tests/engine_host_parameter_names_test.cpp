// The names of the host-parameter entries: hosts keep them in projects, so the visible ones must be
// exact, distinct and complete; the hidden labels repeat the way the table reuses them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/host_parameter_names.h"
#include "engine/host_parameter_table.h"

namespace {

TEST(HostParameterNames, EveryEntryHasAName)
{
    const auto names = GetHostParameterNames();
    // The loop indexes names up to 1029, so a wrong size has to stop the test before it starts.
    ASSERT_EQ(names.size(), 1030u);
    for (int32_t i = 0; i < 1030; ++i) {
        // This has to be an assertion that ends the test, as strlen below needs a real string.
        ASSERT_NE(names[static_cast<size_t>(i)], nullptr) << "entry " << i;
        EXPECT_GT(std::strlen(names[static_cast<size_t>(i)]), 0u) << "entry " << i;
    }
    EXPECT_EQ(GetHostParameterName(-1), nullptr);
    EXPECT_EQ(GetHostParameterName(1030), nullptr);
}

TEST(HostParameterNames, VisibleNamesAreDistinctAndAtMost25Characters)
{
    std::set<std::string> seen;
    size_t longest = 0;
    // Only the first kVisibleHostParameters entries must be distinct; the hidden ones behind them
    // repeat labels on purpose.
    for (int32_t i = 0; i < kVisibleHostParameters; ++i) {
        const std::string name = GetHostParameterName(i);
        EXPECT_TRUE(seen.insert(name).second) << "entry " << i << " repeats \"" << name << "\"";
        longest = std::max(longest, name.size());
    }
    // Equality, not a mere upper limit: one name has to use all 25 characters, as "5s-Env O 1
    // Velocity Scale" of entry 194 does.
    EXPECT_EQ(longest, 25u);
}

TEST(HostParameterNames, OldSpellingsAndBlanksStayAsTheyAre)
{
    // Compared character by character, including trailing blanks: "Gator 1 Wet " with its blank is
    // the exact name. Correcting a spelling such as "Atack" would change a name that hosts have
    // saved.
    const std::pair<int32_t, const char*> exact[] = {
        {0, "Ana Osc1 Wave"},        {262, "LFO 1 Atack"},          {489, "Effect 1 Type1"},
        {490, "Effect 2 Type"},      {631, "Gator 1 Wet "},         {634, "Gator 4 Wet "},
        {667, "Wah 1 Sensiv"},       {715, "-"},                    {746, " "},
        {747, " "},                  {748, "-"},                    {458, "Gen 1 Balance"},
        {480, "Filter Balance"},     {497, "Master Level"},         {509, "Glide Time/Rate"},
        {586, "Saturation 1"},       {588, "Sat Type 1"},           {614, "Envelope Legato Mode"},
        {615, "Dig Osc2 Sync"},      {617, "Ana Osc2 Sync"},        {619, "Chorus 2-1 Wet"},
        {711, "Layer 1 Mute"},       {735, "Gen 1 OnLight"},        {739, "Fx 1 OnLight"},
        {194, "5s-Env O 1 Velocity Scale"}, {890, "Mod-Amount 1"},  {976, "Dist/Fil 1 Sync"},
        {994, "ceI0NL"},             {1021, "ceI3SP"},              {1029, "-"},
    };
    for (const auto& [index, name] : exact)
        EXPECT_STREQ(GetHostParameterName(index), name) << "entry " << index;
    for (int32_t i = 960; i <= 975; ++i)
        EXPECT_STREQ(GetHostParameterName(i), " ") << "entry " << i;
}

// 811..842 repeat the ADSFR labels of Attack, Decay, Fade and Release: the Sustain run is skipped.
TEST(HostParameterNames, EnvelopeLabelsRepeatWithoutTheSustainRun)
{
    // Labels come in runs of eight, one per envelope slot. The first two runs lie 609 entries
    // after their originals, the last two only 601, because the eight labels from 218 to 225 are
    // left out.
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_STREQ(GetHostParameterName(811 + k), GetHostParameterName(202 + k));
        EXPECT_STREQ(GetHostParameterName(819 + k), GetHostParameterName(210 + k));
        EXPECT_STREQ(GetHostParameterName(827 + k), GetHostParameterName(226 + k));
        EXPECT_STREQ(GetHostParameterName(835 + k), GetHostParameterName(234 + k));
    }
    for (int32_t i = 811; i <= 842; ++i)
        EXPECT_EQ(std::string(GetHostParameterName(i)).find("Sustain"), std::string::npos) << "entry " << i;
    // All five runs of 843..882 carry the labels of the first.
    for (int32_t run = 1; run < 5; ++run)
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_STREQ(GetHostParameterName(843 + 8 * run + k), GetHostParameterName(843 + k));
}

TEST(HostParameterNames, LayerPanelLabelsNameLayerAndField)
{
    // The index is 994 + 7 * layer + field, so layer 1 starts at 1001 with "ceI1NL" and layer 3
    // ends at 1021 with "ceI3SP". Layers are counted from 0 in these labels.
    const char* const fields[] = {"NL", "NH", "VL", "VH", "MW", "AT", "SP"};
    for (int32_t l = 0; l < 4; ++l)
        for (int32_t k = 0; k < 7; ++k)
            EXPECT_EQ(GetHostParameterName(994 + 7 * l + k), "ceI" + std::to_string(l) + fields[k]);
}

TEST(HostParameterNames, GeneratorSlotsNameFiveEntriesEach)
{
    // Each slot takes five adjacent entries: slot 1 with field 4 is 454 + 5 + 4 = 463, "Gen 2
    // Balance". The visible number is one higher than the slot.
    const char* const fields[] = {"Type", "On/Off", "Routing", "Volume", "Balance"};
    for (int32_t g = 0; g < 4; ++g)
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(GetHostParameterName(454 + 5 * g + k),
                      "Gen " + std::to_string(g + 1) + " " + fields[k]);
}

}  // namespace
