// Text measuring and drawing from the embedded glyph atlases.
#include "platform/gui/font.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/blend.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {
namespace {

// Next code point of UTF-8 text; ill-formed input (stray continuation bytes, overlong forms,
// surrogates, truncated sequences, values above U+10FFFF) yields U+FFFD; a broken sequence ends at
// the first byte that cannot continue it, which starts the next character.
char32_t NextCodePoint(std::string_view s, size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { more = 1; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { more = 2; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { more = 3; cp = b0 & 0x07; min = 0x10000; }
    else return 0xFFFD;
    for (int k = 0; k < more; ++k) {
        if (i >= s.size()) return 0xFFFD;
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

const GlyphInfo& GlyphFor(const GlyphAtlas& a, char32_t cp)
{
    if (cp < static_cast<char32_t>(kGlyphIndexSize)) {
        const int k = a.index[cp];
        if (k >= 0) return a.glyphs[k];
    }
    return a.glyphs[a.replacement];
}

} // namespace

const GlyphAtlas* AtlasForSize(int pixelSize)
{
    int count = 0;
    const GlyphAtlas* all = EmbeddedGlyphAtlases(count);
    const GlyphAtlas* best = nullptr;
    for (int k = 0; k < count; ++k)
        if (!best || std::abs(all[k].pixelSize - pixelSize) < std::abs(best->pixelSize - pixelSize)) best = &all[k];
    return best;
}

int MeasureText(std::string_view utf8, const CFontDesc& font)
{
    const GlyphAtlas* a = AtlasForSize(font.size);
    if (!a) return 0;
    int w = 0;
    for (size_t i = 0; i < utf8.size();) w += GlyphFor(*a, NextCodePoint(utf8, i)).advance;
    return w;
}

InkSpan MeasureInk(std::string_view utf8, const CFontDesc& font)
{
    const GlyphAtlas* a = AtlasForSize(font.size);
    InkSpan span;
    if (!a) return span;
    bool inked = false;
    int pen = 0;
    for (size_t i = 0; i < utf8.size();) {
        const GlyphInfo& g = GlyphFor(*a, NextCodePoint(utf8, i));
        if (g.width > 0 && g.height > 0) {
            const int left = pen + g.left, right = left + g.width;
            span.left = inked ? std::min(span.left, left) : left;
            span.right = inked ? std::max(span.right, right) : right;
            inked = true;
        }
        pen += g.advance;
    }
    return span;
}

int DescenderDepth(const GlyphAtlas& atlas)
{
    int depth = 0;
    for (const char c : {'g', 'j', 'p', 'q', 'y'}) {
        const GlyphInfo& g = GlyphFor(atlas, static_cast<char32_t>(c));
        depth = std::max(depth, static_cast<int>(g.height) - g.top);
    }
    return depth;
}

void DrawTextLine(RgbaImage& target, const CRect& clipIn, int x, int baselineY, std::string_view utf8,
                  const CFontDesc& font, CColor colour, int lineBottom)
{
    const GlyphAtlas* a = AtlasForSize(font.size);
    if (!a || colour.alpha == 0) return;
    CRect clip = clipIn;
    clip.bound(CRect(0, 0, target.width(), target.height()));
    if (clip.isEmpty()) return;
    int pen = x;
    for (size_t i = 0; i < utf8.size();) {
        const GlyphInfo& g = GlyphFor(*a, NextCodePoint(utf8, i));
        const int gx = pen + g.left;
        int gy = baselineY - g.top;
        // A mark wholly under the baseline (the underscore) rises to end on the line's last row, not
        // above the baseline, rather than vanish past the bottom of a well as tall as the font.
        if (g.top <= 0) gy = std::max(baselineY, std::min(gy, lineBottom - static_cast<int>(g.height)));
        pen += g.advance;
        if (gx >= clip.right) break;
        const int x0 = std::max(gx, clip.left), x1 = std::min(gx + static_cast<int>(g.width), clip.right);
        const int y0 = std::max(gy, clip.top), y1 = std::min(gy + static_cast<int>(g.height), clip.bottom);
        for (int py = y0; py < y1; ++py) {
            const uint8_t* cov = a->coverage + g.offset + static_cast<size_t>(py - gy) * g.width + (x0 - gx);
            uint8_t* dst = target.pixel(x0, py);
            for (int px = x0; px < x1; ++px, ++cov, dst += 4) {
                if (*cov == 0) continue;
                BlendPixel(dst, colour.red, colour.green, colour.blue, MulAlpha(*cov, colour.alpha));
            }
        }
    }
}

} // namespace qx::gui
