// The Win32 backend's DIB drawing and its popup items.
#include "platform/gui/win32_drawing.h"

#include "platform/gui/menu_layout.h"

namespace qx::gui {

// Sends pictures to a device context in steps: DrawMenuItem renders an entry, BlitImage converts
// it to DIB pixels in the caller's buffer, and DrawDib draws them with the header made here.
BITMAPINFO TopDownDib(int w, int h)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // The negative height tells the system that the first row in memory is the top one; a positive
    // one would flip the picture.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

void DrawDib(HDC dc, int x, int y, int w, int h, const uint32_t* pixels)
{
    const BITMAPINFO bi = TopDownDib(w, h);
    SetDIBitsToDevice(dc, x, y, w, h, 0, 0, 0, h, pixels, &bi, DIB_RGB_COLORS);
}

void BlitImage(HDC dc, const RgbaImage& image, int x, int y, std::vector<uint32_t>& rows)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return;
    rows.resize(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row) {
        const uint8_t* s = image.pixel(0, row);
        uint32_t* d = rows.data() + static_cast<size_t>(row) * w;
        for (int col = 0; col < w; ++col, s += 4) *d++ = DibPixel(s);
    }
    DrawDib(dc, x, y, w, h, rows.data());
}

void DrawMenuItem(HDC dc, const RECT& item, const COptionMenu& menu, int index, bool lit, RgbaImage& picture,
                  std::vector<uint32_t>& rows)
{
    picture.resize(item.right - item.left, item.bottom - item.top);
    MenuLayout::renderEntry(menu, index, lit, true, picture);
    // The picture's own coordinates start at (0,0), so the item's position matters only here and
    // for the clip.
    BlitImage(dc, picture, item.left, item.top, rows);
    ExcludeClipRect(dc, item.left, item.top, item.right, item.bottom);
}

} // namespace qx::gui
