// Source-over blending of one non-premultiplied RGBA pixel, the renderer's only compositing rule.
#pragma once

#include <cstdint>

namespace qx::gui {

// a * b / 255, rounded.
inline uint8_t MulAlpha(unsigned a, unsigned b)
{
    const unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline void BlendPixel(uint8_t* dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (a == 255) {
        dst[0] = r; dst[1] = g; dst[2] = b; dst[3] = 255;
        return;
    }
    if (a == 0) return;
    const unsigned da = dst[3];
    if (da == 255) {
        const unsigned ia = 255 - a;
        dst[0] = static_cast<uint8_t>((r * a + dst[0] * ia + 127) / 255);
        dst[1] = static_cast<uint8_t>((g * a + dst[1] * ia + 127) / 255);
        dst[2] = static_cast<uint8_t>((b * a + dst[2] * ia + 127) / 255);
        return;
    }
    // Translucent destination (images being composed, e.g. skin pictures with transparency).
    const unsigned keep = MulAlpha(da, 255 - a);
    const unsigned outA = a + keep;
    dst[0] = static_cast<uint8_t>((r * a + dst[0] * keep + outA / 2) / outA);
    dst[1] = static_cast<uint8_t>((g * a + dst[1] * keep + outA / 2) / outA);
    dst[2] = static_cast<uint8_t>((b * a + dst[2] * keep + outA / 2) / outA);
    dst[3] = static_cast<uint8_t>(outA);
}

} // namespace qx::gui
