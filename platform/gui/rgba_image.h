// RgbaImage: a width x height block of RGBA pixels (bytes R, G, B, A in memory, rows top-down),
// what bitmaps hold and what the renderer draws into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gui/colour.h"

namespace qx::gui {

class RgbaImage {
public:
    RgbaImage() = default;
    RgbaImage(int width, int height, CColor fill = kTransparentCColor) { resize(width, height, fill); }

    void resize(int width, int height, CColor fill = kTransparentCColor);
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    // One pixel as 4 bytes; callers stay inside the image.
    uint8_t* pixel(int x, int y) { return bytes_.data() + (static_cast<size_t>(y) * width_ + x) * 4; }
    const uint8_t* pixel(int x, int y) const { return bytes_.data() + (static_cast<size_t>(y) * width_ + x) * 4; }
    CColor colourAt(int x, int y) const
    {
        const uint8_t* p = pixel(x, y);
        return CColor{p[0], p[1], p[2], p[3]};
    }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t byteSize() const { return bytes_.size(); }

    // A copy of a region (clipped to the image); what tests compare.
    RgbaImage crop(int x, int y, int width, int height) const;
    bool operator==(const RgbaImage& o) const
    {
        return width_ == o.width_ && height_ == o.height_ && bytes_ == o.bytes_;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> bytes_;
};

} // namespace qx::gui
