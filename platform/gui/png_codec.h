// PNG decoding into RGBA (and encoding, for generated art and captured test images) with libpng.
// Decoding refuses what the editor could never need: anything that is not a PNG, a truncated or
// corrupt stream, and pictures larger than the editor's largest image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/rgba_image.h"

namespace qx::gui {

// The largest picture the editor uses: full window width, longest knob film strip.
inline constexpr int kMaxPngWidth = 911;
inline constexpr int kMaxPngHeight = 2535;

struct PngHeader {
    bool valid = false;  // the header was read and its size is within the limits
    int width = 0;
    int height = 0;
};

// Decodes 8- or 16-bit grey, palette, RGB or RGBA PNG data into 8-bit RGBA. On failure returns
// false with a message in `error`; `header` (optional) tells the size when it could be read.
bool DecodePng(const uint8_t* data, size_t size, RgbaImage& out, std::string& error, PngHeader* header = nullptr);

// Encodes 8-bit RGBA; returns false (and a message) on failure.
bool EncodePng(const RgbaImage& image, std::vector<uint8_t>& out, std::string& error);
bool WritePngFile(const RgbaImage& image, const std::string& path, std::string& error);

} // namespace qx::gui
