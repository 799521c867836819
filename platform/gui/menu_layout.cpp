// MenuLayout: geometry and drawing of a self-drawn popup menu.
#include "platform/gui/menu_layout.h"

#include <algorithm>

#include "platform/gui/draw_context.h"
#include "platform/gui/option_menu.h"

namespace qx::gui {
namespace {

constexpr CFontDesc kMenuFont{12};
constexpr CColor kPaper{236, 236, 236, 255};
constexpr CColor kInk{16, 16, 16, 255};
constexpr CColor kSelected{40, 90, 170, 255};
constexpr CColor kBorder{96, 96, 96, 255};

} // namespace

MenuLayout MenuLayout::of(const COptionMenu& menu)
{
    MenuLayout l;
    const int n = std::max(1, menu.getNbEntries());
    const int per = menu.getNbItemsPerColumn() > 0 ? menu.getNbItemsPerColumn() : n;
    l.columns = (n + per - 1) / per;
    l.rows = std::min(n, per);
    int widest = 40;
    for (int k = 0; k < menu.getNbEntries(); ++k) widest = std::max(widest, MeasureText(menu.getEntry(k), kMenuFont));
    l.columnWidth = widest + kMarkWidth + kArrowWidth;
    return l;
}

CRect MenuLayout::entryRect(int index, const COptionMenu& menu) const
{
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
    out.resize(width(), height(), kBorder);
    CDrawContext ctx(out);
    ctx.setFillColor(kPaper);
    ctx.fillRect(CRect(1, 1, width() - 1, height() - 1));
    ctx.setFont(kMenuFont);
    for (int k = 0; k < menu.getNbEntries(); ++k) {
        const CRect r = entryRect(k, menu);
        const bool lit = k == highlight;
        if (lit) {
            ctx.setFillColor(kSelected);
            ctx.fillRect(r);
        }
        const CColor ink = lit ? kWhiteCColor : kInk;
        ctx.setFontColor(ink);
        ctx.setFrameColor(ink);
        ctx.drawString(menu.getEntry(k), CRect(r.left + kMarkWidth, r.top, r.right - kArrowWidth, r.bottom), false,
                       kLeftText);
        const int mid = r.top + kEntryHeight / 2;
        if (menu.isChecked(k)) {  // a tick
            ctx.moveTo(CPoint(r.left + 3, mid));
            ctx.lineTo(CPoint(r.left + 5, mid + 3));
            ctx.lineTo(CPoint(r.left + 10, mid - 3));
        }
        if (menu.getSubMenu(k)) {  // a right-pointing triangle
            for (int d = 0; d <= 3; ++d) {
                ctx.moveTo(CPoint(r.right - 9 + d, mid - 3 + d));
                ctx.lineTo(CPoint(r.right - 9 + d, mid + 3 - d));
            }
        }
    }
}

} // namespace qx::gui
