// The kit's text: CFontDesc names a pixel size and style; measuring and drawing one line of UTF-8
// from the embedded glyph atlases. Sizes without an atlas use the nearest one; ill-formed UTF-8 and
// characters outside the atlas draw the replacement glyph.
#pragma once

#include <climits>
#include <string_view>

#include "platform/gui/colour.h"
#include "platform/gui/geometry.h"
#include "platform/gui/glyph_atlas.h"

namespace qx::gui {

class RgbaImage;

enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

struct CFontDesc {
    int size = 11;   // pixel height
    int style = kNormalFace;
    constexpr bool operator==(const CFontDesc&) const = default;
};

// The atlas drawn for a pixel size (nearest available), or null when the build has none.
const GlyphAtlas* AtlasForSize(int pixelSize);

// Width in pixels of one line of UTF-8 text.
int MeasureText(std::string_view utf8, const CFontDesc& font);

// The columns one line's ink covers, from its pen start: first and one past the last (a glyph may
// start left of its pen, as the underscore does). Equal when the line draws no ink.
struct InkSpan {
    int left = 0;
    int right = 0;
};
InkSpan MeasureInk(std::string_view utf8, const CFontDesc& font);

// Rows the descending letters (g, j, p, q, y) reach under the baseline.
int DescenderDepth(const GlyphAtlas& atlas);

// Draws one line with its baseline at y, starting at x, blending the colour by coverage into
// the target, only inside `clip` (target coordinates). A glyph wholly under the baseline that would
// reach past `lineBottom` (the line's box, exclusive) is raised to end there, never above the
// baseline.
void DrawTextLine(RgbaImage& target, const CRect& clip, int x, int baselineY, std::string_view utf8,
                  const CFontDesc& font, CColor colour, int lineBottom = INT_MAX);

} // namespace qx::gui
