// The page tables: the numbered frames and switch groups as the editor creates and registers them,
// the family rules against the cases they must give, and every row's entry against the engine's
// name of that entry, so no number in a table is restated unchecked.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "editor/pages/page_table.h"
#include "engine/host_parameter_names.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "resources/skin_table.h"
#include "tests/support/editor_rig.h"

namespace {

using namespace qx::pages;

// The frames a parent shows when every selector has the given values: what the editor's switch
// groups settle on (applied in passes until nothing changes, as the framework does).
std::map<int, std::set<int>> Shown(const std::map<int, int>& values)
{
    std::map<int, std::set<int>> shown;
    for (int pass = 0; pass < 4; ++pass)
        for (const SwitchGroupRow& g : SwitchGroups()) {
            const auto v = values.find(g.selector);
            const int position = std::clamp(v == values.end() ? 0 : v->second, 0, g.count() - 1);
            for (int k = 0; k < g.count(); ++k)
                shown[g.parent].erase(g.frames[k]);
            shown[g.parent].insert(g.frames[position]);
        }
    return shown;
}

// Whether frame `number` is visible: it and every parent up to the main page shown.
bool Visible(const std::map<int, std::set<int>>& shown, int number)
{
    while (number != kMainPage) {
        const FrameRow* row = FindFrame(number);
        if (!row)
            return false;
        const auto s = shown.find(row->parent);
        if (s == shown.end() || !s->second.count(number))
            return false;
        number = row->parent;
    }
    return true;
}

TEST(PageTables, FramesAreNumberedOnceInCreationOrder)
{
    std::set<int> seen;
    for (const FrameRow& row : Frames()) {
        EXPECT_TRUE(seen.insert(row.number).second) << "frame " << row.number;
        EXPECT_NE(qx::skin::FindSkinImage(row.bitmap), nullptr) << "frame " << row.number;
        // A parent is created before its children, except the main page, which is always there.
        if (row.parent != kMainPage) {
            EXPECT_TRUE(seen.count(row.parent)) << "frame " << row.number;
        }
    }
    EXPECT_EQ(seen.size(), 175u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), kLastFrame);
    const int firstCreated[] = {3, 4, 5, 7, 17, 19, 25, 27, 29, 9, 11, 13};
    for (size_t k = 0; k < std::size(firstCreated); ++k)
        EXPECT_EQ(Frames()[k].number, firstCreated[k]);
    EXPECT_EQ(Frames()[Frames().size() - 2].number, kLayerPanel);
}

TEST(PageTables, FrameFamiliesFollowTheirRules)
{
    struct Case {
        int number, parent, x, y, bitmap;
    };
    const Case cases[] = {
        {1, kMainPage, 0, 505, 282},   {2, kMainPage, 0, 505, 283},  {5, 3, 2, 38, 135},
        {8, 4, 2, 158, 140},           {29, 3, 2, 38, 264},          {14, 3, 156, 127, 296},
        {33, 4, 364, 196, 271},        {42, 176, 505, 46, 139},      {45, 176, 505, 166, 144},
        {53, 176, 56, 248, 211},       {58, 50, 1, 23, 148},         {82, 50, 1, 23, 147},
        {77, 61, 24, 5, 286},          {110, 78, 158, 5, 285},       {109, 85, 24, 5, 284},
        {122, 176, 465, 251, 149},     {127, 176, 55, 393, 208},     {154, 126, 1, 25, 253},
        {175, 127, 1, 25, 252},        {128, 124, 1, 25, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const FrameRow* row = FindFrame(c.number);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->parent, c.parent);
        EXPECT_EQ(row->x, c.x);
        EXPECT_EQ(row->y, c.y);
        EXPECT_EQ(row->bitmap, c.bitmap);
    }
    EXPECT_STREQ(FindFrame(7)->name, "osc analog 2");
    EXPECT_STREQ(FindFrame(34)->name, "empty RF 0");
    EXPECT_STREQ(FindFrame(6)->name, "osc analog 1");
}

TEST(PageTables, SwitchGroupsShowOneFramePerGroupForEverySelectorValue)
{
    ASSERT_EQ(SwitchGroups().size(), 54u);
    EXPECT_EQ(SwitchGroups()[0].selector, 914);
    EXPECT_EQ(SwitchGroups()[16].selector, 481);
    // The three groups of one envelope slot are registered together.
    EXPECT_EQ(SwitchGroups()[24].selector, 606);
    EXPECT_EQ(SwitchGroups()[25].selector, 606);
    EXPECT_EQ(SwitchGroups()[26].selector, 598);
    EXPECT_EQ(SwitchGroups()[53].selector, 492);

    struct Case {
        const char* what;
        std::map<int, int> values;
        std::vector<int> visible;
        std::vector<int> hidden;
    };
    const Case cases[] = {
        {"audio input", {{454, 3}}, {29, 9, 34}, {5, 13, 30}},
        {"noise in the lower slot clamps the spread group", {{459, 2}}, {26, 10, 35}, {31, 14}},
        {"modulation envelope, five stages", {{916, 4}, {485, 1}}, {50, 58}, {82, 46}},
        {"modulation envelope, ADSFR", {{916, 4}, {485, 0}}, {50, 82, 90, 98}, {58}},
        {"ADSFR sync on", {{916, 2}, {608, 1}}, {104, 112}, {88, 96}},
        {"reverb in slot 3", {{918, 2}, {491, 6}}, {126, 154}, {130, 124}},
        {"second pair", {{914, 1}, {464, 1}}, {4, 19, 23, 36}, {3, 7}},
        {"arpeggiator", {{917, 5}}, {123}, {118, 122}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shown = Shown(c.values);
        for (int f : c.visible)
            EXPECT_TRUE(Visible(shown, f)) << f;
        for (int f : c.hidden)
            EXPECT_FALSE(Visible(shown, f)) << f;
    }
}

TEST(PageTables, FamilyRulesGiveEachMembersEntryAndPlace)
{
    PageRow row;
    row.kind = RowKind::LabelledKnob;
    row.tag = 100;
    row.tagStep = 5;
    row.rect = Box(10, 20, 39, 39);
    row.label = Point16{30, 70};
    row.yStep = 120;
    row.members = 0b0101;
    const auto second = Instantiate(row, 2, 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->tag, 110);
    EXPECT_EQ(second->rect, Box(10, 140, 39, 39));
    EXPECT_EQ(second->label, (Point16{30, 190}));
    EXPECT_FALSE(Instantiate(row, 1, 1).has_value());
    EXPECT_FALSE(Instantiate(row, 8, 0).has_value());

    // The product's knob placements: halves truncated toward zero, the label under the knob.
    // The master level: (820, 453, 859, 492) with its label centred on (840, 441).
    const PageRow knob = PlacedKnob(497, 839, 472, 130, -31, 39, 39, 0);
    EXPECT_EQ(knob.kind, RowKind::LabelledKnob);
    EXPECT_EQ(knob.rect, Ltrb(820, 453, 859, 492));
    EXPECT_EQ(knob.label, (Point16{840, 441}));
    EXPECT_EQ(PlacedKnob(1, 50, 50, 131, 0, 30, 37, 0).kind, RowKind::Knob);
    EXPECT_EQ(PlacedSmallKnob(746, 799, 177, 153).rect, Ltrb(787, 165, 812, 190));
    EXPECT_EQ(ValueLabelArea(knob), Box(822, 436, 36, 10));

    PageRow touch;
    touch.kind = RowKind::TouchArea;
    touch.flags = kIndexArgument;
    touch.argB = 0;
    EXPECT_EQ(Instantiate(touch, 2, 2)->argA, 2);
}

// ---- Against the engine's table --------------------------------------------------------------

class PageTableEntries : public editortest::EditorSuite {
protected:
    editortest::EngineUnderHost& engine = SharedEngine();

    // The engine's name of an entry: its host name, or for entries hosts do not name the name of
    // the parameter it reaches ("" when it reaches none).
    std::string EngineName(int tag)
    {
        const std::string host = GetHostParameterName(tag) ? GetHostParameterName(tag) : "";
        if (host != "-" && host != " ")
            return host;
        Parameter_c* parameter = engine->GetParameterObject(tag);
        // Settings modules of one set: the entry's own module and parameter.
        const EPAS_c* entry = engine->GetHostMapEntry(tag);
        if (!parameter && entry && entry->module)
            parameter = entry->module->GetParameter(0, entry->parameter);
        return parameter ? parameter->GetName(64) : "";
    }
};

TEST_F(PageTableEntries, EveryRowNamesItsEntryAsTheEngineDoes)
{
    int rows = 0;
    for (std::span<const Placement> list : AllPlacementLists())
        for (const Placement& placement : list)
            for (const PageRow& row : placement.rows) {
                if (row.tag < 0)
                    continue;
                SCOPED_TRACE(::testing::Message() << "frame " << placement.frame << " entry " << row.tag << " \""
                                                  << row.caption << "\"");
                ASSERT_LT(row.tag, 1030);
                EXPECT_EQ(EngineName(row.tag), row.name);
                ++rows;
            }
    // The selectors of the switch groups are named entries of the engine too.
    for (const SwitchGroupRow& g : SwitchGroups())
        EXPECT_NE(engine->GetHostMapEntry(g.selector), nullptr) << g.selector;
    RecordProperty("rows", rows);
}

} // namespace
