// MenuLayout: geometry and drawing of a self-drawn popup menu.
#include "platform/gui/menu_layout.h"

#include <algorithm>

#include "platform/gui/draw_context.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/skin_palette.h"

namespace qx::gui {
namespace {

// Lays a popup's entries out in a column grid and paints them. MenuLayout::of() measures the texts
// and fixes columns, rows and columnWidth; entryRect() turns an index into a cell from those
// numbers, and entryAt() and render() both go through it, so hit testing and drawing agree. The
// menu is passed in again on later calls, so its entries and items per column must still be the
// ones of() measured.
constexpr CFontDesc kMenuFont{12};
constexpr CColor kPaper = palette::kPanel;
constexpr CColor kInk = palette::kCaption;
constexpr CColor kSelected = palette::kLit;
constexpr CColor kSelectedInk = kWhiteCColor;
constexpr CColor kBorder = palette::kLight;

// Entry k of the menu in rectangle r of the context.
void DrawEntry(CDrawContext& ctx, const COptionMenu& menu, int k, const CRect& r, bool lit, bool arrow)
{
    ctx.setFillColor(lit ? kSelected : kPaper);
    ctx.fillRect(r);
    const CColor ink = lit ? kSelectedInk : kInk;
    ctx.setFont(kMenuFont);
    ctx.setFontColor(ink);
    ctx.setFrameColor(ink);
    ctx.drawString(menu.getEntry(k), CRect(r.left + MenuLayout::kMarkWidth, r.top, r.right - MenuLayout::kArrowWidth,
                                           r.bottom),
                   false, kLeftText);
    const int mid = r.top + MenuLayout::kEntryHeight / 2;
    if (menu.isChecked(k)) {  // a tick
        ctx.moveTo(CPoint(r.left + 3, mid));
        ctx.lineTo(CPoint(r.left + 5, mid + 3));
        ctx.lineTo(CPoint(r.left + 10, mid - 3));
    }
    if (arrow && menu.getSubMenu(k)) {  // a right-pointing triangle
        // Four vertical strokes, each a pixel further right and shorter at both ends; at d = 3 the
        // ends meet at mid, the tip.
        for (int d = 0; d <= 3; ++d) {
            ctx.moveTo(CPoint(r.right - 9 + d, mid - 3 + d));
            ctx.lineTo(CPoint(r.right - 9 + d, mid + 3 - d));
        }
    }
}

} // namespace

MenuLayout MenuLayout::of(const COptionMenu& menu)
{
    MenuLayout l;
    // An empty menu counts as one entry, which keeps the divisor per above zero and gives the
    // popup one blank row.
    const int n = std::max(1, menu.getNbEntries());
    const int per = menu.getNbItemsPerColumn() > 0 ? menu.getNbItemsPerColumn() : n;
    // Rounds up: 10 entries at 4 per column give (10 + 3) / 4 = 3 columns, the last one short.
    l.columns = (n + per - 1) / per;
    l.rows = std::min(n, per);
    int widest = 40;
    for (int k = 0; k < menu.getNbEntries(); ++k) widest = std::max(widest, MeasureText(menu.getEntry(k), kMenuFont));
    l.columnWidth = widest + kMarkWidth + kArrowWidth;
    return l;
}

CRect MenuLayout::entryRect(int index, const COptionMenu& menu) const
{
    // Needs rows from of(), since a default layout has 0 here. With rows = 4, index 6 is column 1,
    // row 2, so its top is 1 + 2 * 16 = 33.
    const int col = menu.getNbItemsPerColumn() > 0 ? index / rows : 0;
    const int row = index - col * rows;
    return CRect::fromSize(1 + col * columnWidth, 1 + row * kEntryHeight, columnWidth, kEntryHeight);
}

int MenuLayout::entryAt(const CPoint& p, const COptionMenu& menu) const
{
    for (int k = 0; k < menu.getNbEntries(); ++k)
        if (entryRect(k, menu).pointInside(p)) return k;
    return -1;
}

void MenuLayout::render(const COptionMenu& menu, int highlight, RgbaImage& out) const
{
    // The image starts in the border colour and the paper is inset by one pixel, leaving the frame
    // that the + 2 in width() and height() allows for.
    out.resize(width(), height(), kBorder);
    CDrawContext ctx(out);
    ctx.setFillColor(kPaper);
    ctx.fillRect(CRect(1, 1, width() - 1, height() - 1));
    for (int k = 0; k < menu.getNbEntries(); ++k) DrawEntry(ctx, menu, k, entryRect(k, menu), k == highlight, true);
}

void MenuLayout::renderEntry(const COptionMenu& menu, int index, bool lit, bool arrow, RgbaImage& out)
{
    if (out.width() <= 0 || out.height() <= 0) return;
    CDrawContext ctx(out);
    // Taller rows (a system's own item height) keep the text in their middle.
    const int top = (out.height() - kEntryHeight) / 2;
    // DrawEntry fills only a 16-pixel band, so the whole image is filled first: at height 24 the
    // band starts at 4 and leaves 4 pixels above and below.
    ctx.setFillColor(lit ? kSelected : kPaper);
    ctx.fillRect(CRect(0, 0, out.width(), out.height()));
    DrawEntry(ctx, menu, index, CRect(0, top, out.width(), top + kEntryHeight), lit, arrow);
}

CColor MenuLayout::paper()
{
    return kPaper;
}

} // namespace qx::gui
