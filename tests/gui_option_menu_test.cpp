// Option menus: entries and sub-menus, limits, the current entry and its check mark, choices made
// by a scripted chooser reaching the root menu's listener.
#include <gtest/gtest.h>

#include "platform/gui/bitmap.h"
#include "platform/gui/option_menu.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

using test::Add;
using test::ScriptedChooser;
using test::TestFrame;

// Exercises an option menu inside a test frame, with a chooser object standing in for the user at
// the modal popup. A test fills the menu, gives the chooser its answer, then opens the popup by a
// mouse press or by popup(). The chooser's answer comes back as a menu and an index; if the menu
// accepts it, the current entry is updated and the listener records the control with its index.
// Refused answers must leave both the current entry and the listener's record as they were.
struct Listener : CControlListener {
    std::vector<std::pair<CControl*, int>> changes;
    void valueChanged(CControl* c) override
    {
        // The cast holds because the controls that report here are option menus. Reading the index
        // inside the callback proves it is already updated when the listener is told.
        changes.emplace_back(c, static_cast<COptionMenu*>(c)->getCurrent());
    }
};

struct MenuFixture : ::testing::Test {
    TestFrame f{200, 100};
    Listener listener;
    ScriptedChooser chooser;
    // Declared after the frame and the listener because its initialiser uses both, and members are
    // built in declaration order.
    COptionMenu* menu = Add(f.frame, new COptionMenu(CRect(10, 10, 75, 22), &listener, 12, nullptr, nullptr,
                                                     kCheckStyle));
    MenuFixture() { f->setMenuChooser(&chooser); }
};

// The list grows as Saw, then Saw Pulse, then Sine Saw Pulse. Position 3 equals the count at that
// moment, so Noise lands at the end.
TEST_F(MenuFixture, EntriesInsertBeforeAPositionOrAppend)
{
    menu->addEntry("Saw");
    menu->addEntry("Pulse");
    menu->addEntry("Sine", 0);
    menu->addEntry("Noise", 3);
    EXPECT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getEntry(0), "Sine");
    EXPECT_EQ(menu->getEntry(1), "Saw");
    EXPECT_EQ(menu->getEntry(3), "Noise");
    // An index past the end reads as an empty name.
    EXPECT_EQ(menu->getEntry(9), "");
}

TEST_F(MenuFixture, CurrentOutsideTheEntriesIsIgnored)
{
    menu->addEntry("A");
    menu->addEntry("B");
    EXPECT_TRUE(menu->setCurrent(1));
    EXPECT_FALSE(menu->setCurrent(2));
    EXPECT_FALSE(menu->setCurrent(-1));
    // The value path obeys the same range as setCurrent: 7 is no entry of two, so entry 1 stays
    // current.
    menu->setValue(7.0f);
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_TRUE(menu->isChecked(1));
    EXPECT_FALSE(menu->isChecked(0));
    menu->checkEntryAlone(0);
    EXPECT_TRUE(menu->isChecked(0));
}

TEST_F(MenuFixture, HoldsAtMost208EntriesAnd32SubMenus)
{
    for (int k = 0; k < 208; ++k) ASSERT_TRUE(menu->addEntry(std::to_string(k).c_str()));
    EXPECT_FALSE(menu->addEntry("one too many"));
    // Emptying the menu first means that the refusal below comes from the sub-menu limit and not
    // from the 208 entries.
    menu->removeAllEntry();
    for (int k = 0; k < 32; ++k) {
        auto* sub = new COptionMenu(CRect(), nullptr, 0);
        ASSERT_TRUE(menu->addEntry(sub, "sub"));
        // The menu holds its own reference to an accepted sub-menu, so the creator gives up its
        // one here.
        sub->forget();
    }
    auto* extra = new COptionMenu(CRect(), nullptr, 0);
    EXPECT_FALSE(menu->addEntry(extra, "extra"));
    extra->forget();
    EXPECT_EQ(menu->getNbSubMenus(), 32);
}

// The column is the index divided by 26, rounded down: 25 gives 0, 26 gives 1, and the last
// possible entry, 207, gives 7.
TEST_F(MenuFixture, ColumnsBreakEvery26Entries)
{
    menu->setNbItemsPerColumn(26);
    EXPECT_EQ(menu->columnOf(25), 0);
    EXPECT_EQ(menu->columnOf(26), 1);
    EXPECT_EQ(menu->columnOf(207), 7);
}

TEST_F(MenuFixture, PressChoosesAnEntryAndTellsTheListener)
{
    menu->addEntry("Sine");
    menu->addEntry("Saw");
    chooser.script = {"Saw"};
    f->mouseDown(CPoint(20, 15), kLButton);
    // The chooser receives the menu's own rectangle, not the point pressed.
    EXPECT_EQ(chooser.lastButton, CRect(10, 10, 75, 22));
    EXPECT_EQ(menu->getCurrent(), 1);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, menu);
    EXPECT_EQ(listener.changes[0].second, 1);
    // No release event is sent, so the press itself must end with the mouse let go.
    EXPECT_EQ(f->getMouseCapture(), nullptr);
}

TEST_F(MenuFixture, SubMenuChoiceBecomesCurrentThereAndReachesTheRootListener)
{
    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    sub->addEntry("Cold");
    sub->addEntry("Warm");
    menu->addEntry("Sine");
    menu->addEntry(sub, "Saw");
    sub->forget();
    // The script names the path through the titles: root entry Saw, then Warm inside it, which is
    // index 1 there.
    chooser.script = {"Saw/Warm"};
    ASSERT_TRUE(menu->popup());
    EXPECT_EQ(sub->getCurrent(), 1);
    // The root keeps -1, its state with nothing chosen, because the choice belongs to the
    // sub-menu.
    EXPECT_EQ(menu->getCurrent(), -1);
    ASSERT_EQ(listener.changes.size(), 1u);
    // The sub-menu was built without a listener, so the report goes through the root's, yet names
    // the sub-menu as the control.
    EXPECT_EQ(listener.changes[0].first, sub);
    EXPECT_EQ(menu->getLastResult().menu, sub);
    EXPECT_EQ(menu->getLastResult().index, 1);
}

TEST_F(MenuFixture, DismissedOrInvalidChoiceChangesNothing)
{
    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    menu->addEntry("Sine");
    menu->addEntry(sub, "More");
    sub->forget();
    // Starting from entry 0 lets an unwanted reset to -1 show. The empty record at the end also
    // proves that setCurrent does not call the listener.
    menu->setCurrent(0);
    chooser.script = {"", "#9", "#1"};  // dismissed, out of range, a sub-menu title itself
    EXPECT_FALSE(menu->popup());
    EXPECT_FALSE(menu->popup());
    EXPECT_FALSE(menu->popup());
    EXPECT_EQ(menu->getCurrent(), 0);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_FALSE(menu->isPopupOpen());
}

TEST_F(MenuFixture, EntriesRefilledWhileThePopupIsOpenAreNotChosen)
{
    // A refresh during the modal popup empties the menu and frees the sub-menu the user then picks.
    struct Refiller : MenuChooser {
        bool choose(COptionMenu& root, const CRect&, MenuChoice& choice) override
        {
            // Fetched before the menu is emptied; afterwards the pointer may be compared but not
            // followed, since the menu held the last reference.
            COptionMenu* sub = root.getSubMenu(1);
            root.removeAllEntry();
            // With this entry, index 0 is valid in the root, so a check of the index alone would
            // accept the stale choice.
            root.addEntry("Other");
            choice = MenuChoice{sub, 0};
            return true;
        }
    } refiller;
    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    sub->addEntry("Warm");
    menu->addEntry("Sine");
    menu->addEntry(sub, "Saw");
    sub->forget();
    f->setMenuChooser(&refiller);
    EXPECT_FALSE(menu->popup());
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(menu->getCurrent(), -1);
}

TEST_F(MenuFixture, PressedPictureIsShownWhileThePopupIsOpen)
{
    struct Looker : MenuChooser {
        CFrame* frame;
        RgbaImage seen;
        bool open = false;
        bool choose(COptionMenu& root, const CRect& button, MenuChoice&) override
        {
            open = root.isPopupOpen();
            // Copies pixels already painted, so the pressed picture must be on the frame before
            // the chooser is called, not at the next idle.
            seen = frame->image().crop(button.left, button.top, button.width(), button.height());
            return false;
        }
    } looker;
    looker.frame = f.frame;
    auto* normal = new CBitmap(RgbaImage(65, 12, CColor{10, 10, 10, 255}));
    auto* pressed = new CBitmap(RgbaImage(65, 12, CColor{200, 200, 0, 255}));
    auto* m = Add(f.frame, new COptionMenu(CRect(100, 50, 165, 62), &listener, 13, normal, pressed));
    normal->forget();
    pressed->forget();
    // Without text the button shows the bare picture, which allows an exact comparison of pixels.
    m->setStyle(kNoTextStyle);
    f->setMenuChooser(&looker);
    f->redrawAll();
    f->mouseDown(CPoint(110, 55), kLButton);
    EXPECT_TRUE(looker.open);
    EXPECT_EQ(looker.seen, pressed->image());
    // The dismissed popup leaves the button to be repainted; idle brings the normal picture back.
    f->idle();
    EXPECT_TRUE(test::RegionIs(f->image(), CRect(100, 50, 165, 62), CColor{10, 10, 10, 255}));
}

// The callback takes the menu out of the frame while its own press is still being handled, so the
// menu must last until that call returns. Afterwards the test looks at the frame alone, as the
// menu pointer may be dead.
TEST_F(MenuFixture, ListenerMayRemoveTheMenuWhileItIsChosen)
{
    struct Remover : CControlListener {
        CFrame* frame;
        void valueChanged(CControl* c) override { frame->removeView(c); }
    } remover;
    remover.frame = f.frame;
    menu->setListener(&remover);
    menu->addEntry("Only");
    chooser.script = {"Only"};
    f->mouseDown(CPoint(20, 15), kLButton);
    EXPECT_EQ(f->getNbViews(), 0);
}

} // namespace
} // namespace qx::gui
