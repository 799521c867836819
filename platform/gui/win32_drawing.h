// The Win32 backend's drawing into device contexts: the kit's RGBA pictures go to the system as
// 32-bit DIBs (the window's rows and a popup item's picture alike), and a popup item the kit owns
// is drawn whole in the skin's palette.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/gui/rgba_image.h"

namespace qx::gui {

class COptionMenu;

// A pixel of an RGBA image as a 32-bit DIB holds it (blue in the low byte).
inline uint32_t DibPixel(const uint8_t* rgba)
{
    return (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
}

// The header of a top-down 32-bit DIB of w x h pixels (its first row on top).
BITMAPINFO TopDownDib(int w, int h);

// A top-down 32-bit DIB of w x h pixels, drawn at (x, y) of a device context: no source-origin
// ambiguity.
void DrawDib(HDC dc, int x, int y, int w, int h, const uint32_t* pixels);

// A whole image, drawn at (x, y); `rows` is the buffer it is converted in.
void BlitImage(HDC dc, const RgbaImage& image, int x, int y, std::vector<uint32_t>& rows);

// Entry `index` of the menu as the owner-drawn item in `item` of the context: its picture with a
// sub-menu's arrow, in the skin's palette. The item then leaves the context's clip, so the arrow the
// system draws after it (in the system's colours, a white box on some) lands nowhere. `picture` and
// `rows` are the buffers it is drawn in.
void DrawMenuItem(HDC dc, const RECT& item, const COptionMenu& menu, int index, bool lit, RgbaImage& picture,
                  std::vector<uint32_t>& rows);

} // namespace qx::gui
