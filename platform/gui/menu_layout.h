// MenuLayout: where a popup menu's entries lie and how the popup looks, shared by the window
// backends: columns of the menu's items-per-column, a check mark on checked entries, an arrow on
// sub-menu entries, the highlighted entry lit; in the skin's palette (a panel with its caption
// text, the entry under the pointer in the colour of an "on" state).
#pragma once

#include "platform/gui/geometry.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {

class COptionMenu;

struct MenuLayout {
    static constexpr int kEntryHeight = 16;
    static constexpr int kMarkWidth = 14;   // check mark column
    static constexpr int kArrowWidth = 14;  // sub-menu arrow column

    int columns = 1;
    int rows = 0;
    int columnWidth = 0;
    int width() const { return columns * columnWidth + 2; }
    int height() const { return rows * kEntryHeight + 2; }

    static MenuLayout of(const COptionMenu& menu);
    CRect entryRect(int index, const COptionMenu& menu) const;
    int entryAt(const CPoint& p, const COptionMenu& menu) const;  // -1 outside the entries
    // Draws the whole popup, `highlight` lit (-1: none).
    void render(const COptionMenu& menu, int highlight, RgbaImage& out) const;
    // Draws one entry into `out` at the entry's size (a system menu that lets us draw its items);
    // `arrow` false leaves the sub-menu arrow to the system.
    static void renderEntry(const COptionMenu& menu, int index, bool lit, bool arrow, RgbaImage& out);
    // The popup's ground (a system menu's margins take it too).
    static CColor paper();
};

} // namespace qx::gui
