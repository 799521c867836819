// A popup item the Win32 backend draws for the system's menu: a sub-menu's entry carries the kit's
// own arrow in the skin's palette, and what the system paints over the item afterwards (its arrow,
// in the system's colours) does not land.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gui/menu_layout.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/skin_palette.h"
#include "platform/gui/win32_drawing.h"

namespace qx::gui {
namespace {

constexpr int kWidth = 140;
constexpr int kHeight = 26;
// Windows hands an item a row taller than the kit's, beside the popup's margin.
constexpr RECT kItem{3, 2, 123, 22};

// A device context on a top-down 32-bit DIB of kWidth x kHeight, filled with a colour no palette
// holds.
class DibContext {
public:
    DibContext()
    {
        const BITMAPINFO bi = TopDownDib(kWidth, kHeight);
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        if (dc && bitmap) {
            old = SelectObject(dc, bitmap);
            std::fill_n(pixels, kWidth * kHeight, 0xFF00FFu);
        }
    }
    ~DibContext()
    {
        if (old) SelectObject(dc, old);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
    bool ok() const { return dc && bitmap && pixels; }
    CColor at(int x, int y)
    {
        GdiFlush();
        const uint32_t p = pixels[y * kWidth + x];
        return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
    }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* pixels = nullptr;
};

struct Menu {
    COptionMenu* m = new COptionMenu(CRect(0, 0, 60, 12), nullptr, 0);
    Menu()
    {
        auto* sub = new COptionMenu(CRect(), nullptr, 0);
        sub->addEntry("Cold");
        m->addEntry("Sine");
        m->addEntry(sub, "Saw");
        sub->forget();
    }
    ~Menu() { m->forget(); }
};

TEST(GuiWin32MenuItem, SubMenuArrowIsTheKitsInThePaletteAndTheSystemsLandsNowhere)
{
    struct Case {
        bool lit;
        CColor ground;
        CColor ink;
    };
    for (const Case c : {Case{false, palette::kPanel, palette::kCaption}, Case{true, palette::kLit, kWhiteCColor}}) {
        SCOPED_TRACE(c.lit ? "lit" : "unlit");
        Menu menu;
        DibContext target;
        ASSERT_TRUE(target.ok());
        RgbaImage picture;
        std::vector<uint32_t> rows;
        DrawMenuItem(target.dc, kItem, *menu.m, 1, c.lit, picture, rows);
        // The system's share, drawn after the item: its arrow at the item's right, in its colours.
        RECT arrow{kItem.right - MenuLayout::kArrowWidth, kItem.top, kItem.right, kItem.bottom};
        DrawFrameControl(target.dc, &arrow, DFC_MENU, DFCS_MENUARROW);
        FillRect(target.dc, &arrow, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

        RgbaImage expected(kItem.right - kItem.left, kItem.bottom - kItem.top);
        MenuLayout::renderEntry(*menu.m, 1, c.lit, true, expected);
        int ink = 0, foreign = 0, differing = 0;
        for (int y = kItem.top; y < kItem.bottom; ++y)
            for (int x = kItem.left; x < kItem.right; ++x) {
                const CColor shown = target.at(x, y);
                differing += !(shown == expected.colourAt(x - kItem.left, y - kItem.top));
                if (x < arrow.left) continue;
                if (shown == c.ink) ++ink;
                else if (!(shown == c.ground)) ++foreign;
            }
        EXPECT_EQ(foreign, 0) << "pixels outside the palette in the arrow's column";
        EXPECT_GT(ink, 4) << "no arrow drawn";
        EXPECT_EQ(differing, 0) << "the item is not the kit's picture";
        // Outside the item nothing was drawn by the kit.
        EXPECT_EQ(target.at(1, 1), (CColor{255, 0, 255, 255}));
    }
}

} // namespace
} // namespace qx::gui
