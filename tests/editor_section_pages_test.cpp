// The section pages of the effects and the modulation views: each effect type's panel is one table
// for the four slots, the slot strips differ only where the last slot has no routing, the LFO panels
// and matrix rows follow their family rules, and the built editor shows what the tables ask (the
// compressor's ratio with its unit, a matrix depth showing the row of the chosen page, the file menu
// without text).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "editor/label_wave_display.h"
#include "editor/parameter_menus.h"
#include "editor/pages/page_table.h"
#include "editor/quendrix_editor.h"
#include "editor/value_displays.h"
#include "tests/support/editor_rig.h"

namespace {

using namespace qx::pages;

// The rows a frame holds, as built.
std::vector<PageRow> RowsOf(int frame)
{
    // The order is placement, then row, then repeat, so the copies of a repeated row lie next to
    // each other. The page tests rely on that order being the same for sibling frames, since they
    // compare rows by index.
    std::vector<PageRow> out;
    // Copy k moves both the member and the place on by k. Where Instantiate yields nothing for a
    // member, the row is left out, so a frame can hold fewer rows than its placements list.
    for (std::span<const Placement> list : AllPlacementLists())
        for (const Placement& placement : list)
            if (placement.frame == frame)
                for (const PageRow& row : placement.rows)
                    for (int k = 0; k < placement.repeat; ++k)
                        if (const auto built = Instantiate(row, placement.member + k, placement.place + k))
                            out.push_back(*built);
    return out;
}

// Returns the first row with the tag, or null if there is none. The pointer points into the
// caller's vector, so keep that vector alive while reading the row; a temporary will do only for a
// null check within the same expression.
const PageRow* RowWithTag(const std::vector<PageRow>& rows, int tag)
{
    for (const PageRow& row : rows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

TEST(EffectPages, EachTypesPanelIsTheSameInEverySlotApartFromItsEntries)
{
    // Frames run by type and then by slot: 128 + 4 * t + s, from 128 (type 0, slot 0) to 175 (type
    // 11, slot 3).
    for (int t = 0; t < 12; ++t) {
        SCOPED_TRACE(t);
        const std::vector<PageRow> first = RowsOf(128 + 4 * t);
        // With no rows in slot 0, an equally empty panel would pass the comparison without
        // checking anything.
        ASSERT_FALSE(first.empty());
        for (int s = 1; s < 4; ++s) {
            const std::vector<PageRow> panel = RowsOf(128 + 4 * t + s);
            // Must be fatal: the loop below indexes both vectors with the same k.
            ASSERT_EQ(panel.size(), first.size()) << "slot " << s;
            for (size_t k = 0; k < panel.size(); ++k) {
                // The four slots' entries for one parameter are consecutive, so the tag alone
                // shifts by the slot number.
                EXPECT_EQ(panel[k].tag, first[k].tag + s);
                EXPECT_EQ(panel[k].kind, first[k].kind);
                EXPECT_EQ(panel[k].rect, first[k].rect);
                EXPECT_EQ(panel[k].label, first[k].label);
                EXPECT_EQ(panel[k].bitmap, first[k].bitmap);
            }
        }
    }
}

TEST(EffectPages, SlotStripsPlaceTypeRoutingAndSwitch)
{
    struct Case {
        int slot;
        int type, routing, onOff;  // entries; routing -1: none
        Rect16 onOffPlace;
    };
    const Case cases[] = {
        {0, 489, 991, 493, At(122, 6)},
        {2, 491, 993, 495, At(122, 6)},
        {3, 492, -1, 496, At(122, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::vector<PageRow> strip = RowsOf(124 + c.slot);
        ASSERT_NE(RowWithTag(strip, c.type), nullptr);
        EXPECT_EQ(RowWithTag(strip, c.type)->rect, At(12, 8));
        if (c.routing < 0) {
            // Exactly two rows, the type and the switch, shows that no routing row exists under
            // any tag.
            EXPECT_EQ(strip.size(), 2u);
        } else {
            ASSERT_NE(RowWithTag(strip, c.routing), nullptr);
            // At the right of the strip, with room for its caption.
            EXPECT_EQ(RowWithTag(strip, c.routing)->rect, At(252, 8));
        }
        ASSERT_NE(RowWithTag(strip, c.onOff), nullptr);
        EXPECT_EQ(RowWithTag(strip, c.onOff)->rect, c.onOffPlace);
    }
    // The panels' entries for slot 3: the first entry of each effect parameter plus the slot.
    const std::pair<int, int> panelEntries[] = {{130, 300}, {154, 958}, {162, 962}, {170, 641}, {174, 709}};
    // Slots count from zero in the frame numbers, so the third slot is s = 2: frame 130 is 128 + 4
    // * 0 + 2, and 174 is 128 + 4 * 11 + 2.
    for (const auto& [frame, tag] : panelEntries)
        EXPECT_NE(RowWithTag(RowsOf(frame), tag), nullptr) << frame << " " << tag;
}

TEST(ModulationPages, LfoPanelsAndMatrixRowsFollowTheirRules)
{
    struct Case {
        int frame, tag;
        Rect16 place;
    };
    const Case cases[] = {
        {118, 258, Ltrb(22, 50, 61, 89)},  {121, 261, Ltrb(22, 50, 61, 89)},  {119, 279, Ltrb(230, 50, 269, 89)},
        {120, 272, At(5, 118)},             {121, 289, At(190, 112)},          {118, 883, At(294, 105)},
        {121, 886, At(294, 105)},           {122, 898, At(10, 28)},            {122, 897, Box(164, 118, 44, 12)},
        {122, 908, At(221, 54)},            {122, 732, At(370, 24)},           {123, 754, Ltrb(10, 28, 318, 132)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frame << " " << c.tag);
        const std::vector<PageRow> rows = RowsOf(c.frame);
        const PageRow* row = RowWithTag(rows, c.tag);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->rect, c.place);
    }
    const std::vector<PageRow> second = RowsOf(119);
    ASSERT_NE(RowWithTag(second, 275), nullptr);
    EXPECT_EQ(RowWithTag(second, 275)->label, (Point16{206, 38}));
    // One row for the page choice (732), plus three for each of the eight matrix rows a page
    // shows.
    EXPECT_EQ(RowsOf(122).size(), 1u + 3 * 8);
}

// ---- The built editor ----------------------------------------------------------------------

class SectionPages : public editortest::EditorSuite {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, so close() is also called
    // after an open that failed.
    void SetUp() override
    {
        EditorSuite::SetUp();
        ASSERT_TRUE(editor->open(nullptr));
        for (int k = 0; k < 3; ++k)
            editor->idle();
    }
    void TearDown() override { editor->close(); }

    // Must stay declared before the editor, whose initialiser uses it.
    editortest::EngineUnderHost& engine = SharedEngine();
    std::unique_ptr<QuendrixEditor_c> editor = std::make_unique<QuendrixEditor_c>(engine.get(), editortest::TestWaveTables());
};

TEST_F(SectionPages, EveryRowIsPlaced)
{
    EXPECT_EQ(editor->GetRefusedRowCount(), 0);
    // A control may be held as primary, as secondary or by the entry's listener; one of the three
    // is enough.
    for (int tag : {489, 492, 991, 993, 496, 294, 297, 956, 959, 960, 967, 582, 585, 639, 642, 707, 710}) {
        const ParameterControls_s* c = editor->GetParameterControls(tag);
        EXPECT_TRUE(c && (c->primary || c->secondary || editor->GetParameterListener(tag)->GetControl())) << tag;
    }
}

TEST_F(SectionPages, CompressorRatioShowsItsUnit)
{
    // The same entry for slots 0 and 2: 639 + 2 = 641.
    for (int tag : {639, 641}) {
        SCOPED_TRACE(tag);
        Edit* ratio = editor->GetParameterListener(tag);
        ASSERT_NE(ratio, nullptr);
        auto* label = dynamic_cast<CLabelJx*>(ratio->GetLabel());
        ASSERT_NE(label, nullptr);
        const std::string shown = label->ShownText();
        // Needs a value in front of the unit, and keeps size() - 2 from wrapping below zero.
        ASSERT_GT(shown.size(), 2u);
        EXPECT_EQ(shown.substr(shown.size() - 2), ":1") << shown;
    }
    // Other labels show their value alone.
    auto* threshold = dynamic_cast<CLabelJx*>(editor->GetParameterListener(643)->GetLabel());
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(threshold->ShownText().find(":1"), std::string::npos);
}

TEST_F(SectionPages, MatrixDepthOfTheThirdRowShowsTheRowOfTheChosenPage)
{
    constexpr int kPage = 732, kThirdDepth = 892;
    // Row 3 and row 11 at different depths, through the page-relative entry.
    engine->SetParameterIntValue(kPage, 0);
    // The tag addresses a row of the page set just before, so page first, then value. A stored
    // 0.25 shows as 2 * 0.25 - 1 = -0.5, and 0.75 as 0.5.
    engine->setParameterAutomated(kThirdDepth, 0.25f);
    engine->SetParameterIntValue(kPage, 1);
    engine->setParameterAutomated(kThirdDepth, 0.75f);
    const ParameterControls_s* c = editor->GetParameterControls(kThirdDepth);
    auto* depth = c ? dynamic_cast<CModDepthDisp*>(c->primary) : nullptr;
    ASSERT_NE(depth, nullptr);
    // Page 1 is already chosen at the start; the next two passes switch it in both directions.
    for (int page : {1, 0, 1}) {
        SCOPED_TRACE(page);
        engine->SetParameterIntValue(kPage, page);
        editor->ParameterChanged(kPage, false);
        editor->idle();
        EXPECT_EQ(depth->ShownText(), page == 1 ? "0.5000" : "-0.5000");
    }
    // The loop ends on page 1, so this first write returns row 11 to the middle, and the one after
    // the page change returns row 3.
    engine->setParameterAutomated(kThirdDepth, 0.5f);
    engine->SetParameterIntValue(kPage, 0);
    engine->setParameterAutomated(kThirdDepth, 0.5f);
    editor->ParameterChanged(kPage, false);
    editor->idle();
}

TEST_F(SectionPages, ArpeggiatorFileMenuDrawsNoValueText)
{
    const ParameterControls_s* c = editor->GetParameterControls(751);
    ASSERT_TRUE(c);
    // The casts give both branches one type. If neither control exists, the dynamic_cast yields
    // null and the assertion reports it.
    qx::gui::CView* view = c->primary ? static_cast<qx::gui::CView*>(c->primary) : c->secondary;
    auto* menu = dynamic_cast<CMenuSimple*>(view);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->IsDrawingText());
}

} // namespace
