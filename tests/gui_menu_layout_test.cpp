// The self-drawn popup (X11): entries laid out in columns of the menu's items-per-column, hit
// testing by point, the check mark and the highlighted entry drawn where the layout puts them.
#include <gtest/gtest.h>

#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "tests/support/gui_test_kit.h"

namespace qx::gui {
namespace {

// The menu is reference counted, so the destructor gives back the creating reference with forget()
// instead of deleting. MenuLayout calls take the menu again each time, so it must live as long as
// its layout is queried.
struct Menu {
    COptionMenu* m = new COptionMenu(CRect(0, 0, 60, 12), nullptr, 0, nullptr, nullptr, kCheckStyle);
    ~Menu() { m->forget(); }
};

TEST(GuiMenuLayout, LongListsBreakIntoColumnsOf26)
{
    Menu menu;
    for (int k = 0; k < 60; ++k) menu.m->addEntry(("File " + std::to_string(k)).c_str());
    menu.m->setNbItemsPerColumn(26);
    const MenuLayout l = MenuLayout::of(*menu.m);
    EXPECT_EQ(l.columns, 3);
    EXPECT_EQ(l.rows, 26);
    // Entries fill a column downwards before the next begins, so entry 26 stands level with entry
    // 0, one columnWidth to the right.
    EXPECT_EQ(l.entryRect(26, *menu.m).left, l.entryRect(0, *menu.m).left + l.columnWidth);
    EXPECT_EQ(l.entryRect(26, *menu.m).top, l.entryRect(0, *menu.m).top);
    const CRect r = l.entryRect(59, *menu.m);
    EXPECT_EQ(l.entryAt(CPoint(r.left + 2, r.top + 2), *menu.m), 59);
    // The third column holds 60 - 2 * 26 = 8 entries. Its bottom row would be entry 2 * 26 + 25 =
    // 77, past the last one, 59, so the point must give -1.
    EXPECT_EQ(l.entryAt(CPoint(l.width() - 2, l.height() - 2), *menu.m), -1);  // empty end of column 3
}

TEST(GuiMenuLayout, OneColumnWithoutABreak)
{
    Menu menu;
    for (const char* e : {"Sine", "Saw", "Pulse"}) menu.m->addEntry(e);
    // No items-per-column is set here, so the row count is simply the number of entries.
    const MenuLayout l = MenuLayout::of(*menu.m);
    EXPECT_EQ(l.columns, 1);
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.height(), 3 * MenuLayout::kEntryHeight + 2);
}

TEST(GuiMenuLayout, CheckMarkAndHighlightAreDrawnOnTheirEntries)
{
    Menu menu;
    for (const char* e : {"Sine", "Saw", "Pulse"}) menu.m->addEntry(e);
    menu.m->setCurrent(1);
    const MenuLayout l = MenuLayout::of(*menu.m);
    RgbaImage plain, lit;
    // Passing -1 highlights nothing, so the tick can be checked in an image free of the highlight.
    l.render(*menu.m, -1, plain);
    l.render(*menu.m, 2, lit);
    const CRect mark1 = l.entryRect(1, *menu.m), mark0 = l.entryRect(0, *menu.m);
    const RgbaImage markArea1 = plain.crop(mark1.left, mark1.top, MenuLayout::kMarkWidth, mark1.height());
    const RgbaImage markArea0 = plain.crop(mark0.left, mark0.top, MenuLayout::kMarkWidth, mark0.height());
    EXPECT_NE(markArea1, markArea0);  // the current entry carries the tick
    const CRect e2 = l.entryRect(2, *menu.m);
    EXPECT_NE(plain.crop(e2.left, e2.top, e2.width(), e2.height()), lit.crop(e2.left, e2.top, e2.width(), e2.height()));
    // Everything above entry 2 must match, the ticked entry 1 included: a highlight stays inside
    // its own row.
    EXPECT_EQ(plain.crop(0, 0, l.width(), e2.top), lit.crop(0, 0, l.width(), e2.top));
}

} // namespace
} // namespace qx::gui
