// GlyphAtlas: one font size rasterised at build time into 8-bit coverage, embedded in the library
// so text looks the same on every system and the product links no font library. The tables are
// generated into the build tree by the glyph atlas tool; kFirstUnmapped and above draw the
// replacement glyph.
#pragma once

#include <cstdint>

namespace qx::gui {

struct GlyphInfo {
    int16_t left = 0;     // from the pen to the coverage's left column
    int16_t top = 0;      // from the baseline up to the coverage's first row
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t advance = 0; // pen step in pixels
    uint32_t offset = 0;  // first coverage byte (rows of `width` bytes)
};

// Code points below this have a slot in `index`; a slot of -1 (or any code point above) draws the
// replacement glyph.
inline constexpr int kGlyphIndexSize = 0x180;

struct GlyphAtlas {
    int pixelSize = 0;
    int ascent = 0;
    int descent = 0;
    int capHeight = 0;
    const GlyphInfo* glyphs = nullptr;
    int glyphCount = 0;
    const int16_t* index = nullptr;  // kGlyphIndexSize entries
    int replacement = 0;             // glyph drawn for everything not covered
    const uint8_t* coverage = nullptr;
};

// The atlases linked into this build, smallest size first; count is 0 when none is linked.
const GlyphAtlas* EmbeddedGlyphAtlases(int& count);

} // namespace qx::gui
