// The parameter menus: flat lists, "Group$Item" lists gathered into sub-menus (titles, values of
// choices, the entry shown), their bounds, and the file-list menu (placeholder, "unknown",
// columns, stale indices, refills while its popup is open), through the kit's scripted popup.
#include <gtest/gtest.h>

#include <functional>

#include "editor/parameter_menus.h"
#include "framework/preset_folder_list.h"
#include "platform/gui/menu_layout.h"
#include "tests/support/editor_control_rig.h"

using namespace qx::gui;

namespace qx::editor_test {
namespace {

using Calls = std::vector<std::string>;

// A list parameter of the texts, padded to the width, current value `current`.
ParameterList_s MakeList(const std::vector<std::string>& texts, int32_t width, int32_t minimum = 0,
                         int32_t current = 0)
{
    ParameterList_s list;
    list.minimum = minimum;
    list.maximum = minimum + static_cast<int32_t>(texts.size()) - 1;
    list.entryWidth = width;
    // Padding by a full width before the cut makes every field exactly the width: at width 12,
    // "Square" gets six trailing blanks, an empty text becomes all blanks, and a longer text loses
    // its tail.
    for (const std::string& t : texts) list.table += (t + std::string(static_cast<size_t>(width), ' ')).substr(0, width);
    list.current = current;
    return list;
}

// Six values put the normalised steps at 0.2, so "Square" at index 2 is 0.4 and "Noise$Pink" at
// index 5 is 1. "Pulse" has a single item on purpose, to show what becomes of a group of one.
const std::vector<std::string> kWaves = {"Saw$Classic", "Saw$Warm", "Square", "Pulse$Narrow", "Noise$White",
                                         "Noise$Pink"};

// Reads the top level only; a sub-menu appears here as its title, and its items need a second call
// on the sub-menu itself.
std::vector<std::string> Entries(const COptionMenu& menu)
{
    std::vector<std::string> out;
    for (int k = 0; k < menu.getNbEntries(); ++k) out.push_back(menu.getEntry(k));
    return out;
}

struct MenuTest : ::testing::Test, ControlRig {
    qx::gui::test::ScriptedChooser chooser;
    MenuTest() { frame->setMenuChooser(&chooser); }
    // Each menu gets the same rectangle and tag 29, so clicks at (20, 15) reach it and its log
    // lines read "29". A test that makes several must remove the earlier one wherever drawing or
    // clicks would mix them up.
    CMenuWithSub* MakeGrouped(const ParameterList_s& list, bool prefixSkip, bool drawText = true)
    {
        return Place(new CMenuWithSub(CRect(8, 11, 71, 24), &log, 29, list, CColor{255, 40, 48, 255}, drawText,
                                      nullptr, nullptr, kCheckStyle, prefixSkip, kCenterText));
    }
};

TEST_F(MenuTest, GroupedListGathersEachGroupIntoASubMenuAfterTheDirectEntries)
{
    CMenuWithSub* menu = MakeGrouped(MakeList(kWaves, 12), true);
    // Direct entries come first in list order, then the groups in order of appearance.
    // "Pulse$Narrow" is alone in its group, so it stays direct with its "$" as a blank.
    ASSERT_EQ(Entries(*menu), (std::vector<std::string>{"Square", "Pulse Narrow", "Saw", "Noise"}));
    ASSERT_EQ(menu->GetSubMenuCount(), 2);
    EXPECT_EQ(Entries(*menu->getSubMenu(2)), (std::vector<std::string>{"Classic", "Warm"}));
    EXPECT_EQ(Entries(*menu->getSubMenu(3)), (std::vector<std::string>{"White", "Pink"}));
    // GetSubMenuAt counts sub-menus alone, while getSubMenu takes the entry's position: sub-menu 1
    // here is entry 3.
    EXPECT_EQ(menu->GetSubMenuAt(1)->GetTitle(), "Noise");
    // The popup shows no check marks.
    EXPECT_FALSE(menu->getStyle() & kCheckStyle);

    // Without the prefix skip the items show whole, their "$" as a blank.
    CMenuWithSub* whole = MakeGrouped(MakeList(kWaves, 12), false);
    ASSERT_NE(whole->getSubMenu(2), nullptr);
    EXPECT_EQ(Entries(*whole->getSubMenu(2)), (std::vector<std::string>{"Saw Classic", "Saw Warm"}));
}

TEST_F(MenuTest, ChoiceReportsItsValueOfTheWholeListThenTheTouch)
{
    MakeGrouped(MakeList(kWaves, 12), true);
    struct Case {
        const char* path;
        uint32_t buttons;
        Calls calls;
    };
    // The value is the index in the whole list over 5, not the position in the menu: "Saw/Warm" is
    // index 1 and gives 0.2, although "Saw" stands third in the menu and "Warm" second in its
    // sub-menu.
    const Case cases[] = {
        {"Square", kLButton, {"value 29=0.4", "touch 29"}},
        {"Pulse Narrow", kLButton, {"value 29=0.6", "touch 29"}},
        {"Saw/Warm", kLButton, {"value 29=0.2", "touch 29"}},
        {"Noise/Pink", kRButton, {"value 29=1", "touch 29 right"}},
        {"Saw", kLButton, {"touch 29"}},  // a sub-menu entry is no choice
        {"", kLButton, {"touch 29"}},     // dismissed
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        chooser.script = {k.path};
        chooser.shown = 0;
        // The clicks all land on one point, so the clock moves on to keep them apart in time.
        clock.advance(1000);
        Click(20, 15, k.buttons);
        // Comparing the whole log pins the order, value before touch, and also that a dismissed
        // popup or a sub-menu title sends the touch without a value.
        EXPECT_EQ(log.Take(), k.calls);
    }
}

TEST_F(MenuTest, EngineValueSelectsItsEntryWhereverItLives)
{
    struct Case {
        bool prefixSkip;
        float value;
        const char* shown;
    };
    // 0.5 falls between two values, 0.5 x 5 = 2.5, and must select index 2, "Square", rather than
    // round up to "Pulse Narrow". The prefix skip changes only the text shown, not which entry 0.2
    // selects.
    const Case cases[] = {
        {true, 0.5f, "Square"}, {true, 0.2f, "Warm"}, {false, 0.2f, "Saw Warm"}, {true, 1.0f, "Pink"},
        {true, 0.0f, "Classic"}, {true, 0.6f, "Pulse Narrow"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.prefixSkip << " " << k.value);
        CMenuWithSub* menu = MakeGrouped(MakeList(kWaves, 12), k.prefixSkip);
        menu->SetNormalizedValue(k.value);
        EXPECT_EQ(menu->ShownEntryText(), k.shown);
        // The next case places its menu on the same rectangle, so this one has to leave the frame
        // first.
        frame->removeView(menu);
    }
}

// The popup checks the entry the field shows: a value the engine sets later moves the mark, into
// or out of a sub-menu, and no entry keeps a mark from before.
TEST_F(MenuTest, ThePopupChecksTheEntryOfTheValueShownNow)
{
    // The list starts at value 2, "Square", which is entry 0 of the menu because the groups are
    // moved behind the direct entries. A check placed by value index instead would land on "Saw".
    CMenuWithSub* menu = MakeGrouped(MakeList(kWaves, 12, 0, 2), true);
    ASSERT_TRUE(menu->isChecked(0));  // "Square", the only direct entry
    // Collects every marked entry on both levels, so a mark left over from an earlier value shows
    // up as an extra element, as would a mark on a group's title.
    auto checks = [&] {
        std::vector<std::string> out;
        for (int k = 0; k < menu->getNbEntries(); ++k) {
            if (menu->isChecked(k)) out.push_back(menu->getEntry(k));
            if (COptionMenu* sub = menu->getSubMenu(k))
                for (int j = 0; j < sub->getNbEntries(); ++j)
                    if (sub->isChecked(j)) out.push_back(menu->getEntry(k) + "/" + sub->getEntry(j));
        }
        return out;
    };
    // The three values take the mark from a direct entry into a sub-menu, from there into another
    // sub-menu, and back out to a direct entry.
    menu->SetNormalizedValue(1.0f);
    EXPECT_EQ(checks(), (std::vector<std::string>{"Noise/Pink"}));
    menu->SetNormalizedValue(0.2f);
    EXPECT_EQ(checks(), (std::vector<std::string>{"Saw/Warm"}));
    menu->SetNormalizedValue(0.4f);
    EXPECT_EQ(checks(), (std::vector<std::string>{"Square"}));
}

TEST_F(MenuTest, GroupedMenuDrawsTheEntryOfASubMenuInItsOwnRectangleUnlessItDrawsNoText)
{
    // The rectangle and the red below repeat those MakeGrouped passes to the menu; if they differ,
    // the count no longer measures the menu's text and the zero checks prove nothing.
    const CRect r(8, 11, 71, 24);
    const CColor red{255, 40, 48, 255};
    auto redPixels = [&](const RgbaImage& image) { return CountColour(image, r, red); };
    CMenuWithSub* menu = MakeGrouped(MakeList(kWaves, 12), true);
    menu->SetNormalizedValue(0.2f);
    EXPECT_GT(redPixels(Render()), 0);
    // Left in the frame, this menu's red text would be counted in the renders of the silent one.
    frame->removeView(menu);

    CMenuWithSub* silent = MakeGrouped(MakeList(kWaves, 12), true, false);
    silent->SetNormalizedValue(0.2f);
    EXPECT_EQ(redPixels(Render()), 0);
    // 0.2 selected an entry inside a sub-menu, while 0.5 selects the direct entry "Square";
    // neither kind may draw its text.
    silent->SetNormalizedValue(0.5f);
    EXPECT_EQ(redPixels(Render()), 0);
}

TEST_F(MenuTest, FieldOnlySharingTheGroupNameStaysAnEntryOfItsOwn)
{
    CMenuWithSub* menu = MakeGrouped(MakeList({"Saw$Classic", "Sawtooth", "Saw$Warm", "Saw$Soft"}, 12), true);
    // Only neighbouring fields form a group. "Sawtooth" has no "$" and breaks the run, so the
    // "Saw$Classic" before it is a run of one and stays direct, while "Warm" and "Soft" after it
    // share a sub-menu.
    ASSERT_EQ(Entries(*menu), (std::vector<std::string>{"Saw Classic", "Sawtooth", "Saw"}));
    ASSERT_NE(menu->getSubMenu(2), nullptr);
    EXPECT_EQ(Entries(*menu->getSubMenu(2)), (std::vector<std::string>{"Warm", "Soft"}));
    // Four values make a step of one third, so this is index 1.
    menu->SetNormalizedValue(1.0f / 3.0f);
    EXPECT_EQ(menu->ShownEntryText(), "Sawtooth");
}

TEST_F(MenuTest, ListsBeyondTheKitsLimitsStayUsable)
{
    // 40 groups of two: the first 32 become sub-menus, the rest stay direct entries.
    std::vector<std::string> texts;
    for (int g = 0; g < 40; ++g)
        for (int i = 0; i < 2; ++i) texts.push_back("G" + std::to_string(g) + "$i" + std::to_string(i));
    CMenuWithSub* many = MakeGrouped(MakeList(texts, 8), true);
    EXPECT_EQ(many->GetSubMenuCount(), 32);
    // The 8 groups past the limit add their 16 items as direct entries to the 32 sub-menu titles,
    // 48 in all.
    EXPECT_EQ(many->getNbEntries(), 8 * 2 + 32);
    // The last value, index 79, belongs to one of the groups left ungrouped, so it must still be
    // found among the direct entries.
    many->SetNormalizedValue(1.0f);
    EXPECT_EQ(many->ShownEntryText(), "G39 i1");

    // A group name longer than a title holds is cut.
    const std::string longName(100, 'x');
    // The width of 110 holds the 102 characters of each field whole, so the cut to 79 comes from
    // the title's limit and not from the table.
    CMenuWithSub* titled = MakeGrouped(MakeList({longName + "$a", longName + "$b"}, 110), true);
    ASSERT_EQ(titled->GetSubMenuCount(), 1);
    EXPECT_EQ(titled->GetSubMenuAt(0)->GetTitle(), std::string(79, 'x'));
    EXPECT_EQ(titled->getEntry(0).size(), 79u);

    // More values than the kit's menus hold: the rest have no entry and select nothing.
    std::vector<std::string> numbers;
    for (int i = 0; i < 300; ++i) numbers.push_back(std::to_string(i));
    CMenuWithSub* huge = MakeGrouped(MakeList(numbers, 4), true);
    EXPECT_EQ(huge->getNbEntries(), COptionMenu::kMaxEntries);
    // Index 299 has no entry, so the field shows an empty text; the Render below runs the drawing
    // in that state. Afterwards 0.5 x 299 = 149.5 must select entry 149 again, so the menu
    // recovers.
    huge->SetNormalizedValue(1.0f);
    EXPECT_EQ(huge->ShownEntryText(), "");
    Render();
    huge->SetNormalizedValue(0.5f);
    EXPECT_EQ(huge->ShownEntryText(), "149");
}

TEST_F(MenuTest, FlatMenuHoldsOneEntryPerValueAndRefusesUnusableTables)
{
    // The range is 1 to 3 with 2 current, so the entry index is 2 - 1 = 1 and the normalised value
    // 1 / 2 = 0.5. The blanks around "Off" show that trailing ones are dropped and leading ones
    // kept.
    ParameterList_s list = MakeList({"  Off  ", "Sine$1 ", "Tri   "}, 7, 1, 2);
    auto* flat = Place(new CMenuSimple(CRect(0, 0, 60, 12), &log, 286, list, CColor{255, 255, 255, 255}, true, nullptr,
                                       nullptr, kCheckStyle, true, kCenterText));
    EXPECT_EQ(Entries(*flat), (std::vector<std::string>{"  Off", "Sine 1", "Tri"}));
    EXPECT_EQ(flat->getCurrent(), 1);
    EXPECT_TRUE(flat->isChecked(1));
    EXPECT_FLOAT_EQ(flat->getValue(), 0.5f);
    flat->SetNormalizedValue(0.96f);  // 2 x 0.96 + 0.1 = 2.02
    EXPECT_EQ(flat->getCurrent(), 2);
    flat->SetNormalizedValue(0.44f);  // 0.98: still the first
    EXPECT_EQ(flat->getCurrent(), 0);
    // 2 x 7 + 0.1 = 14.1 lies far past the last index, 2, and the selection stays where the
    // previous call left it.
    flat->SetNormalizedValue(7.0f);  // no such entry: unchanged
    EXPECT_EQ(flat->getCurrent(), 0);

    struct Case {
        int32_t width;
        const char* table;
    };
    // A zero width, an oversized width and an empty table each leave both menu kinds without
    // entries, even though the maximum of 2 promises values.
    for (const Case& k : {Case{0, "abc"}, Case{320, "abc"}, Case{3, ""}}) {
        SCOPED_TRACE(k.width);
        ParameterList_s bad;
        bad.maximum = 2;
        bad.entryWidth = k.width;
        bad.table = k.table;
        auto* none = Place(new CMenuSimple(CRect(0, 0, 60, 12), &log, 1, bad, CColor{}, true, nullptr, nullptr, 0,
                                           true, kCenterText));
        auto* grouped = MakeGrouped(bad, true);
        EXPECT_EQ(none->getNbEntries(), 0);
        EXPECT_EQ(grouped->getNbEntries(), 0);
    }
    // A table shorter than its range gives empty texts for the missing fields.
    ParameterList_s shortTable = MakeList({"A", "B"}, 2);
    // Raising the maximum after the table is built asks for four fields where the text holds two;
    // the entry count follows the range, so later indices keep their places.
    shortTable.maximum = 3;
    auto* padded = MakeGrouped(shortTable, true);
    EXPECT_EQ(Entries(*padded), (std::vector<std::string>{"A", "B", "", ""}));
}

struct FileListTest : MenuTest {
    // Declared before the menu, which is given its address on construction. The tests refill this
    // same object, so that address stays valid.
    PresetFolderList_c listing;
    // The offset moves the field to (177, 139, 314, 153), which is where the clicks at (200, 145)
    // land.
    CMenuFileList* menu = Place(new CMenuFileList(CRect(477, 439, 614, 453).offset(-300, -300), &log, 726, nullptr,
                                                  &listing, 0, "- - -"));
    void Files(std::initializer_list<const char*> names)
    {
        // Changes the listing alone; the menu's entries follow only when Fill is called.
        listing = PresetFolderList_c();
        for (const char* n : names) listing.AddEntry(FilePath_c(n));
    }
};

TEST_F(FileListTest, FillListsTheFolderWithTheIndexCheckedAndPlaceholdersWhereNamesLack)
{
    struct Case {
        std::vector<const char*> files;
        int32_t index;
        std::vector<std::string> entries;
        int32_t current;
    };
    // Entries show the file name without its extension, so ".fxp" leaves nothing to show and
    // becomes "unknown". An empty listing still gets one entry, the placeholder, and index 0 makes
    // it current.
    const Case cases[] = {
        {{"Bass.fxp", "Keys.fxp", "Pad.fxp"}, 1, {"Bass", "Keys", "Pad"}, 1},
        {{}, 0, {"- - -"}, 0},
        {{"Bass.fxp", ".fxp"}, 0, {"Bass", "unknown"}, 0},
        // An index past the listing lists every entry and checks none.
        {{"Bass.fxp", "Keys.fxp", "Pad.fxp"}, 5, {"Bass", "Keys", "Pad"}, -1},
        {{"Bass.fxp"}, -1, {"Bass"}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        listing = PresetFolderList_c();
        for (const char* n : k.files) listing.AddEntry(FilePath_c(n));
        menu->Fill(k.index);
        EXPECT_EQ(Entries(*menu), k.entries);
        EXPECT_EQ(menu->getCurrent(), k.current);
        // With a current index of -1 no entry equals it, so the same line also demands that
        // nothing is checked.
        for (int e = 0; e < menu->getNbEntries(); ++e) EXPECT_EQ(menu->isChecked(e), e == k.current) << e;
    }
    EXPECT_EQ(menu->getNbItemsPerColumn(), 26);
}

TEST_F(FileListTest, LongListingBreaksIntoColumnsOf26AndTheChosenFileIsCurrent)
{
    listing = PresetFolderList_c();
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("Program " + std::to_string(100 + i) + ".fxp");
    for (const std::string& n : names) listing.AddEntry(FilePath_c(n));
    menu->Fill(59);
    const MenuLayout layout = MenuLayout::of(*menu);
    // 60 entries fill two columns of 26 and leave 8 for a third; entry 26 is therefore the first
    // of the second column.
    EXPECT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.rows, 26);
    EXPECT_EQ(layout.entryRect(26, *menu).left, layout.entryRect(0, *menu).left + layout.columnWidth);
    EXPECT_TRUE(menu->isChecked(59));
    chooser.script = {"Program 130"};
    Click(200, 145);
    // A file menu reports the plain index in the listing, 30 for "Program 130", not a normalised
    // value as the parameter menus do.
    EXPECT_EQ(log.Take(), Calls{"value 726=30"});
    EXPECT_EQ(menu->getCurrent(), 30);
}

TEST_F(FileListTest, PlaceholderIsCutAndTheMenuSendsNoTouch)
{
    // Lies away from the click at (200, 145), so the log below holds only what the menu tagged 726
    // sends.
    auto* other = Place(new CMenuFileList(CRect(0, 0, 100, 14), &log, 717, nullptr, &listing, 2, std::string(120, 'L')));
    EXPECT_EQ(other->GetPlaceholder().size(), 79u);
    Files({"A.fxp", "B.fxp"});
    menu->Fill(0);
    chooser.script = {"B"};
    Click(200, 145);
    EXPECT_EQ(log.Take(), Calls{"value 726=1"});
    EXPECT_EQ(menu->getCurrent(), 1);
}

TEST_F(FileListTest, RefillWaitsWhileItsPopupIsOpenSoTheChoiceMeansWhatWasShown)
{
    // A chooser that lets the engine's refresh run while the popup is open, as the kit's idle does
    // in a modal loop, and then picks what it was shown.
    struct RefreshingChooser : MenuChooser {
        std::function<void()> duringPopup;
        std::vector<std::string> seenAfterRefresh;
        bool choose(COptionMenu& root, const CRect&, MenuChoice& choice) override
        {
            // The refresh runs before the entries are read, so the record shows whether it altered
            // the open popup.
            duringPopup();
            seenAfterRefresh = Entries(root);
            choice.menu = &root;
            choice.index = 2;  // "Pad" as shown
            return true;
        }
    } chooser2;
    frame->setMenuChooser(&chooser2);
    Files({"Bass.fxp", "Keys.fxp", "Pad.fxp"});
    menu->Fill(0);
    chooser2.duringPopup = [&] {
        // The new file moves "Pad" from index 2 to 3. Were the refill applied at once, the choice
        // of index 2 would mean "Keys".
        Files({"Arp.fxp", "Bass.fxp", "Keys.fxp", "Pad.fxp"});  // rescanned: a file came first
        menu->Fill(1);
    };
    Click(200, 145);
    EXPECT_EQ(chooser2.seenAfterRefresh, (std::vector<std::string>{"Bass", "Keys", "Pad"}));
    // The reported 2 is an index into the listing as shown when the popup opened, not into the
    // rescanned one.
    EXPECT_EQ(log.Take(), Calls{"value 726=2"});
    // After the popup the waiting refill shows the new listing.
    EXPECT_FALSE(menu->HasDeferredFill());
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Arp", "Bass", "Keys", "Pad"}));
    // The waiting Fill(1) is applied last, so "Bass" is current here and not the entry just
    // picked.
    EXPECT_EQ(menu->getCurrent(), 1);
}

} // namespace
} // namespace qx::editor_test
