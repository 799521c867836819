// The envelope section's tables: every slot's type menu, five-stage panel and rows, ADSFR panel and
// groups built from one rule (the slot's entry is the first plus its index), the stage rows' entries
// stepping by 16 and 8, and the curve knobs as miniature knobs.
#include <gtest/gtest.h>

#include <vector>

#include "editor/pages/page_table.h"
#include "tests/support/page_rows.h"

namespace {

using namespace qx::pages;
using pagetest::BuiltRows;
using pagetest::ExpectedRow;
using pagetest::Find;
using K = RowKind;

std::vector<int> Tags(int frame)
{
    std::vector<int> out;
    for (const PageRow& row : BuiltRows(EnvelopePlacements(), frame))
        out.push_back(row.tag);
    return out;
}

TEST(EnvelopePages, StageRowsAndGroupsHoldEachSlotsEntries)
{
    struct Case {
        const char* what;
        int frame;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"modulation envelope's five-stage times", 66, {110, 126, 142, 158, 174}},
        {"amplitude envelope's five-stage note values", 77, {850, 858, 866, 874, 882}},
        {"amplitude envelope's ADSFR note values, left", 109, {818, 826}},
        {"amplitude envelope's ADSFR note values, right", 117, {834, 842}},
        {"first envelope's ADSFR times, right", 94, {226, 234}},
        {"type menu of filter 2's envelope", 52, {487}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Tags(c.frame), c.tags);
    }
}

TEST(EnvelopePages, FamilyRulesGiveEachSlotsControlsTheirPlaces)
{
    const ExpectedRow cases[] = {
        {53, 488, K::Menu, 227, At(50, 7)},
        {58, 118, K::LabelledKnob, 131, Box(33, 75, 30, 37)},
        {58, 182, K::LabelledKnob, 131, Box(213, 75, 30, 37)},
        {58, 190, K::LabelledKnob, 263, Ltrb(326, 26, 356, 63)},
        {61, 201, K::LabelledKnob, 263, Ltrb(365, 26, 395, 63)},
        {59, 603, K::OnOffButton, 291, At(261, 7)},
        {59, 595, K::OnOffButton, 291, At(261, 40)},
        {63, 139, K::LabelledKnob, 131, Box(99, 18, 30, 37)},
        {80, 220, K::LabelledKnob, 130, Ltrb(117, 29, 156, 68)},
        // Six pixels above the curves' given centres, their captions below them.
        {85, 786, K::SmallKnob, 153, Ltrb(36, 79, 61, 104)},
        {85, 810, K::SmallKnob, 154, Ltrb(212, 79, 237, 104)},
        {81, 609, K::OnOffButton, 291, At(261, 7)},
        {89, 205, K::LabelledKnob, 130, Box(5, 24, 39, 39)},
        {97, 229, K::LabelledKnob, 260, Box(5, 24, 39, 39)},
        {113, 838, K::LabelledKnob, 130, Box(49, 24, 39, 39)},
    };
    pagetest::ExpectBuiltRows(EnvelopePlacements(), cases);
    // Values above the knobs: the stage rows' 24 pixels up, shifted a pixel right; the pairs' 31.
    EXPECT_EQ(Find(BuiltRows(EnvelopePlacements(), 62), 106).value().label, (Point16{22, 12}));
    EXPECT_EQ(Find(BuiltRows(EnvelopePlacements(), 86), 210).value().label, (Point16{69, 12}));
    EXPECT_EQ(Find(BuiltRows(EnvelopePlacements(), 78), 218).value().label, (Point16{137, 17}));
}

TEST(EnvelopePages, EveryFrameOfTheSectionIsFilled)
{
    for (int frame = 46; frame <= 117; ++frame)
        EXPECT_FALSE(BuiltRows(EnvelopePlacements(), frame).empty()) << frame;
}

} // namespace
