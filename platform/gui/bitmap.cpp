// CBitmap: loading by resource id, the placeholder, drawing.
#include "platform/gui/bitmap.h"

#include <cstdio>

#include "platform/gui/draw_context.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/png_resources.h"

namespace qx::gui {

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId)
{
    // A failed lookup or decode still leaves a drawable image, and error_ stays filled, so
    // isLoaded() tells the placeholder from real art.
    const PngResource* res = FindPngResource(resourceId);
    if (!res) {
        error_ = "bitmap " + std::to_string(resourceId) + ": no such resource";
    } else {
        PngHeader header;
        if (DecodePng(res->data, res->size, image_, error_, &header)) {
            scanOpacity();
            return;
        }
        error_ = "bitmap " + std::to_string(resourceId) + ": " + error_;
        // The header can be read even when the pixels are refused. The placeholder then takes the
        // size it gives, so code that uses getWidth() and getHeight() still gets the picture's own
        // numbers.
        if (header.valid) {
            makePlaceholder(header.width, header.height);
            std::fprintf(stderr, "qx gui: %s\n", error_.c_str());
            return;
        }
    }
    std::fprintf(stderr, "qx gui: %s\n", error_.c_str());
    makePlaceholder(16, 16);
}

CBitmap::CBitmap(RgbaImage pixels) : image_(std::move(pixels))
{
    scanOpacity();
}

void CBitmap::forget()
{
    // refs_ starts at 1, so the creator owes one forget() too. The private destructor keeps
    // bitmaps off the stack.
    if (--refs_ <= 0) delete this;
}

void CBitmap::makePlaceholder(int width, int height)
{
    // Magenta and black checks: plainly not art, yet harmless to draw at any offset.
    image_.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image_.pixel(x, y);
            // Squares are 4 pixels wide: x=3, y=0 gives 0 (black), x=4, y=0 gives 1 (magenta).
            const bool on = ((x / 4) + (y / 4)) & 1;
            p[0] = on ? 255 : 0; p[1] = 0; p[2] = on ? 255 : 0; p[3] = 255;
        }
    opaque_ = true;
}

void CBitmap::scanOpacity()
{
    opaque_ = true;
    const uint8_t* p = image_.data();
    // Index 3 is the first alpha byte.
    for (size_t i = 3; i < image_.byteSize(); i += 4)
        if (p[i] != 255) { opaque_ = false; return; }
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) const
{
    if (context) context->drawBitmap(*this, dest, offset);
}

} // namespace qx::gui
