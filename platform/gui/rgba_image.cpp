// RgbaImage: storage and region copies.
#include "platform/gui/rgba_image.h"

#include <algorithm>
#include <cstring>

namespace qx::gui {

// Stores pixels as one tightly packed block and copies clipped regions out of it. Resizing refills
// every pixel, so no earlier picture survives, and negative sizes become zero.
void RgbaImage::resize(int width, int height, CColor fill)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    bytes_.resize(static_cast<size_t>(width_) * height_ * 4);
    for (size_t i = 0; i < bytes_.size(); i += 4) {
        bytes_[i] = fill.red;
        bytes_[i + 1] = fill.green;
        bytes_[i + 2] = fill.blue;
        bytes_[i + 3] = fill.alpha;
    }
}

RgbaImage RgbaImage::crop(int x, int y, int width, int height) const
{
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    // With x0 as lower bound a negative width gives an empty crop; x 90 and width 20 on a 100-wide
    // image gives 10 columns.
    const int x1 = std::clamp(x + width, x0, width_), y1 = std::clamp(y + height, y0, height_);
    RgbaImage out(x1 - x0, y1 - y0);
    for (int row = y0; row < y1; ++row)
        std::memcpy(out.pixel(0, row - y0), pixel(x0, row), static_cast<size_t>(x1 - x0) * 4);
    return out;
}

} // namespace qx::gui
