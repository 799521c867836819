// The filter section's tables: each filter's row on the main page (filter 2 mostly 120 pixels
// lower, its routing and pan placed on their own), the shared controls, and the model panels of
// both filters carrying one layout with each filter's entries.
#include <gtest/gtest.h>

#include "editor/pages/page_table.h"
#include "tests/support/page_rows.h"

namespace {

using namespace qx::pages;
using pagetest::BuiltRows;
using pagetest::ExpectedRow;
using pagetest::Find;
using K = RowKind;

TEST(FilterPages, FamilyRulesGiveEachFiltersEntriesAndPlaces)
{
    // Entries 586 and 587 show the vertical step between the filters: tops 83 and 203, bottoms 115
    // and 235, with the same left and right edges. In the panel rows, even frames belong to the
    // first filter and odd ones to the second.
    const ExpectedRow cases[] = {
        {kMainPage, 586, K::Knob, 132, Ltrb(473, 83, 503, 115)},
        {kMainPage, 587, K::Knob, 132, Ltrb(473, 203, 503, 235)},
        {kMainPage, 589, K::RadioButtons, 184, At(472, 170)},
        {kMainPage, 477, K::Menu, 227, At(525, 135)},
        {kMainPage, 478, K::OnOffButton, 232, At(596, 133)},
        {kMainPage, 476, K::RadioButtons, 188, At(835, 20)},
        {kMainPage, 479, K::RadioButtons, 189, At(835, 174)},
        {kMainPage, 69, K::RadioButtons, 213, At(676, 149)},
        {kMainPage, 71, K::LabelledKnob, 132, Ltrb(704, 193, 734, 225)},
        {kMainPage, 990, K::LabelledKnob, 131, Ltrb(743, 188, 773, 225)},
        {kMainPage, 545, K::Knob, 263, Ltrb(798, 178, 828, 215)},
        {kMainPage, 480, K::Knob, 259, Ltrb(793, 107, 832, 146)},
        {kMainPage, 988, K::Knob, 131, Ltrb(849, 107, 879, 144)},
        {39, 73, K::LabelledKnob, 130, Ltrb(73, 25, 112, 64)},
        {39, 77, K::RadioButtons, 185, At(3, 47)},
        {41, 87, K::RadioButtons, 186, At(3, 15)},
        {40, 84, K::RadioButtons, 187, At(3, 47)},
        {43, 95, K::LabelledKnob, 131, Ltrb(18, 22, 48, 59)},
        {45, 105, K::LabelledKnob, 131, Ltrb(35, 22, 65, 59)},
        {44, 102, K::LabelledKnob, 131, Ltrb(161, 22, 191, 59)},
    };
    pagetest::ExpectBuiltRows(FilterPlacements(), cases);
    const auto main = BuiltRows(FilterPlacements(), kMainPage);
    // The two labels share y 179 although their knobs start at 193 and 188, so neither follows
    // from one fixed distance above the knob.
    EXPECT_EQ(Find(main, 71).value().label, (Point16{720, 179}));
    EXPECT_EQ(Find(main, 990).value().label, (Point16{756, 179}));
    EXPECT_EQ(Find(main, 479).value().rows, 5);
    EXPECT_EQ(Find(main, 476).value().rows, 6);
}

TEST(FilterPages, BothPanelsOfAModelShareOneLayoutWithTheirFiltersEntries)
{
    // Model m uses frames 38 + 2m and 39 + 2m, so model 3 compares frames 44 and 45.
    for (int model = 0; model < 4; ++model) {
        SCOPED_TRACE(model);
        const auto first = BuiltRows(FilterPlacements(), 38 + 2 * model);
        const auto second = BuiltRows(FilterPlacements(), 39 + 2 * model);
        // Equal sizes must hold before the loop, which indexes the second panel by the first one's
        // count; two empty panels would pass it without comparing anything.
        ASSERT_EQ(first.size(), second.size());
        ASSERT_FALSE(first.empty());
        for (size_t k = 0; k < first.size(); ++k) {
            // Rows are paired by position, so both panels must be built in the same order: entry
            // 72 on frame 38 pairs with 73 on frame 39.
            EXPECT_EQ(second[k].tag, first[k].tag + 1);
            EXPECT_EQ(second[k].rect, first[k].rect);
            EXPECT_EQ(second[k].label, first[k].label);
            EXPECT_EQ(second[k].kind, first[k].kind);
        }
    }
    // The cutoff, resonance and tracking of every model sit in one place.
    const int cutoffs[] = {72, 80, 90, 98};
    // Only the first filter's frames are looked up here, since the loop above already holds the
    // second's labels equal. Model 2 finds entry 90 on frame 42.
    for (int model = 0; model < 4; ++model)
        EXPECT_EQ(Find(BuiltRows(FilterPlacements(), 38 + 2 * model), cutoffs[model]).value().label, (Point16{93, 13}));
}

} // namespace
