// The generator section's tables: the family rules give each generator's entries and places (pair
// headers with the lower slot 120 pixels down, the panels, option strips and spread knobs), only
// the second generator of a pair has a sync switch, and the routing pictures match the ranges.
#include <gtest/gtest.h>

#include "editor/pages/page_table.h"
#include "tests/support/page_rows.h"

namespace {

using namespace qx::pages;
using pagetest::BuiltRows;
using pagetest::ExpectedRow;
using pagetest::Find;
using K = RowKind;

TEST(GeneratorPages, FamilyRulesGiveEachGeneratorsEntriesAndPlaces)
{
    const ExpectedRow cases[] = {
        // Pair headers: generator 1 above, 2 below in frame 3; 3 above, 4 below in frame 4.
        {3, 454, K::Menu, 227, At(51, 8)},
        {3, 460, K::OnOffButton, 232, At(122, 126)},
        {3, 456, K::RadioButtons, 181, At(369, 8)},
        {3, 461, K::RadioButtons, 182, At(369, 128)},
        {4, 466, K::RadioButtons, 181, At(369, 8)},
        {4, 471, K::RadioButtons, 183, At(369, 128)},
        {4, 473, K::Knob, 259, Ltrb(323, 136, 362, 175)},
        {4, 467, K::Knob, 152, Ltrb(323, 66, 362, 105)},
        {3, 462, K::Knob, 152, Ltrb(323, 186, 362, 225)},
        // Analog panels.
        {5, 0, K::Knob, 130, Ltrb(72, 22, 111, 61)},
        {8, 7, K::Knob, 130, Ltrb(149, 22, 188, 61)},
        {7, 10, K::Knob, 131, Ltrb(20, 31, 50, 68)},
        {6, 21, K::PlusMinus, -1, Ltrb(251, 10, 308, 24)},
        {6, 17, K::PlusMinus, -1, Ltrb(251, 34, 308, 48)},
        {8, 15, K::PlusMinus, -1, Ltrb(251, 58, 308, 72)},
        // Option strips and spread knobs.
        {14, 25, K::OnOffButton, 291, At(67, 0)},
        {16, 774, K::OnOffButton, 291, At(107, 0)},
        {23, 62, K::OnOffButton, 291, At(67, 0)},
        {24, 778, K::OnOffButton, 291, At(107, 0)},
        {33, 67, K::Knob, 132, Ltrb(6, 0, 36, 32)},
        // Digital panels.
        {18, 29, K::GroupedMenu, 221, Box(8, 11, 63, 13)},
        {19, 34, K::GroupedMenu, 222, Box(149, 11, 63, 13)},
        {20, 39, K::Menu, 223, At(8, 39)},
        {17, 40, K::Menu, 224, At(149, 39)},
        {18, 45, K::Slider, 199, Box(72, 64, 76, 10)},
        {20, 59, K::PlusMinus, -1, Ltrb(251, 10, 308, 24)},
        {19, 54, K::PlusMinus, -1, Ltrb(251, 34, 308, 48)},
        {17, 48, K::PlusMinus, -1, Ltrb(251, 58, 308, 72)},
        {19, 769, K::WaveDisplay, 289, Box(74, 10, 73, 52)},
        // Noise and audio input.
        {27, 986, K::NoiseKnob, 130, Ltrb(73, 22, 112, 61)},
        {29, 745, K::Knob, 130, Ltrb(73, 18, 112, 57)},
        {29, 743, K::OnOffButton, 291, At(23, 3)},
    };
    pagetest::ExpectBuiltRows(GeneratorPlacements(), cases);
    // The wave mix handle's track is the same in every digital panel.
    EXPECT_EQ(Find(BuiltRows(GeneratorPlacements(), 20), 47).value().travel, Box(77, 68, 66, 2));
}

TEST(GeneratorPages, OnlyTheSecondGeneratorOfAPairSynchronises)
{
    struct Case {
        int frame;
        int sync;  // -1: none
    };
    const Case cases[] = {{5, -1}, {6, 617}, {7, -1}, {8, 618}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto rows = BuiltRows(GeneratorPlacements(), c.frame);
        int syncs = 0;
        for (const PageRow& row : rows)
            syncs += row.tag == 617 || row.tag == 618;
        EXPECT_EQ(syncs, c.sync < 0 ? 0 : 1);
        if (c.sync >= 0) {
            EXPECT_TRUE(Find(rows, c.sync).has_value());
        }
    }
}

TEST(GeneratorPages, EveryFrameOfTheSectionIsFilledOnce)
{
    // Frames 9..12 and 34..37 are the empty strips and spread places; every other frame from 3 to 33
    // gets its controls, each entry once.
    for (int frame = 3; frame <= 37; ++frame) {
        SCOPED_TRACE(frame);
        const auto rows = BuiltRows(GeneratorPlacements(), frame);
        const bool empty = (frame >= 9 && frame <= 12) || frame >= 34;
        EXPECT_EQ(rows.empty(), empty);
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = i + 1; j < rows.size(); ++j)
                EXPECT_NE(rows[i].tag, rows[j].tag);
    }
    EXPECT_EQ(BuiltRows(GeneratorPlacements(), 3).size(), 10u);
}

} // namespace
