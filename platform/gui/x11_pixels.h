// X11 pixels: RGBA images put into X images of a window's visual, for the frame's window and the
// kit's other X11 windows (popups, message windows).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>

#include "platform/gui/geometry.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {

// Puts RGBA pixels into an X image of the window's visual.
class PixelConverter {
public:
    void init(Visual* visual, int depth)
    {
        depth_ = depth;
        red_ = Shift(visual->red_mask);
        green_ = Shift(visual->green_mask);
        blue_ = Shift(visual->blue_mask);
        fast_ = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                visual->blue_mask == 0xFF;
    }

    // Fills the image region from the RGBA image (same coordinates).
    void fill(XImage* x, const RgbaImage& src, const CRect& r) const
    {
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* s = src.pixel(r.left, y);
            if (fast_ && x->bits_per_pixel == 32 && x->byte_order == LSBFirst) {
                auto* d = reinterpret_cast<uint32_t*>(x->data + y * x->bytes_per_line) + r.left;
                for (int k = 0; k < r.width(); ++k, s += 4)
                    d[k] = (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
                continue;
            }
            for (int xx = r.left; xx < r.right; ++xx, s += 4)
                XPutPixel(x, xx, y, (Scale(s[0], red_)) | Scale(s[1], green_) | Scale(s[2], blue_));
        }
    }

private:
    struct Channel {
        int shift = 0;
        int bits = 8;
    };
    static Channel Shift(unsigned long mask)
    {
        Channel c;
        if (!mask) return c;
        while (!(mask & 1)) { mask >>= 1; ++c.shift; }
        c.bits = 0;
        while (mask & 1) { mask >>= 1; ++c.bits; }
        return c;
    }
    static unsigned long Scale(uint8_t v, const Channel& c)
    {
        const unsigned long top = c.bits >= 8 ? (unsigned long)v << (c.bits - 8) : v >> (8 - c.bits);
        return top << c.shift;
    }
    int depth_ = 24;
    Channel red_, green_, blue_;
    bool fast_ = false;
};

inline XImage* MakeImage(Display* d, Visual* visual, int depth, int w, int h)
{
    auto* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    XImage* img = XCreateImage(d, visual, depth, ZPixmap, 0, data, w, h, 32, 0);
    if (!img) std::free(data);
    return img;
}

} // namespace qx::gui
