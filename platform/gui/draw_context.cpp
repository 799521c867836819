// CDrawContext: clipping, text placement, lines, points and bitmap blits.
#include "platform/gui/draw_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gui/bitmap.h"
#include "platform/gui/blend.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui {

CDrawContext::CDrawContext(RgbaImage& target) : target_(target)
{
    clips_.push_back(CRect(0, 0, target.width(), target.height()));
}

CRect CDrawContext::getClipRect() const
{
    CRect r = clips_.back();
    return r.offset(-offset_.x, -offset_.y);
}

void CDrawContext::pushClip(const CRect& local)
{
    CRect r = local;
    r.offset(offset_.x, offset_.y).bound(clips_.back());
    clips_.push_back(r);
}

void CDrawContext::popClip()
{
    if (clips_.size() > 1) clips_.pop_back();
}

void CDrawContext::drawString(std::string_view utf8, const CRect& rect, bool opaque, CHoriTxtAlign align)
{
    if (opaque) {
        const CColor keep = fillColor_;
        fillColor_ = frameColor_;
        fillRect(rect);
        fillColor_ = keep;
    }
    const GlyphAtlas* atlas = AtlasForSize(font_.size);
    if (!atlas) return;
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    CRect clip = r;
    clip.bound(clips_.back());
    if (clip.isEmpty()) return;
    const int w = MeasureText(utf8, font_);
    int x = r.left;
    if (align == kCenterText) x = r.left + (r.width() - w) / 2;
    else if (align == kRightText) x = r.right - w;
    // Capitals and digits centred: what must fit in the kit's small wells.
    const int baseline = r.top + (r.height() + atlas->capHeight + 1) / 2;
    DrawTextLine(target_, clip, x, baseline, utf8, font_, fontColor_, r.bottom);
}

void CDrawContext::drawStringInWell(std::string_view utf8, const CRect& well, CHoriTxtAlign align)
{
    // Inside the edge; the ink keeps one more pixel of the ground on either side.
    CRect inner(well.left + 1, well.top + 1, well.right - 1, well.bottom - 1);
    inner.offset(offset_.x, offset_.y);
    const CRect box(inner.left + 1, inner.top, inner.right - 1, inner.bottom);
    CRect clip = box;
    clip.bound(clips_.back());
    if (clip.isEmpty()) return;
    // A line too wide for its size takes the largest smaller one it fits in, down to the smallest.
    CFontDesc font = font_;
    InkSpan ink = MeasureInk(utf8, font);
    while (ink.right - ink.left > box.width() && font.size > kSmallestWellText) {
        --font.size;
        ink = MeasureInk(utf8, font);
    }
    const GlyphAtlas* atlas = AtlasForSize(font.size);
    if (!atlas) return;
    const int width = ink.right - ink.left;
    int x = box.left - ink.left;
    if (width <= box.width()) {
        if (align == kCenterText) x += (box.width() - width) / 2;
        else if (align == kRightText) x += box.width() - width;
    }
    const int capitals = atlas->capHeight, descent = DescenderDepth(*atlas);
    const int spare = inner.height() - capitals - descent;
    // The spare row of an odd split goes above the capitals: most texts have no descender.
    const int baseline = inner.top + capitals + std::max(0, (spare + 1) / 2);
    DrawTextLine(target_, clip, x, baseline, utf8, font, fontColor_, inner.bottom);
}

void CDrawContext::drawPoint(const CPoint& p, CColor colour)
{
    const int x = p.x + offset_.x, y = p.y + offset_.y;
    if (!clips_.back().pointInside(CPoint(x, y))) return;
    BlendPixel(target_.pixel(x, y), colour.red, colour.green, colour.blue, colour.alpha);
}

void CDrawContext::lineTo(const CPoint& to)
{
    // Bresenham: the kit only needs 1-pixel lines (mostly vertical).
    int x0 = pen_.x, y0 = pen_.y;
    const int dx = std::abs(to.x - x0), dy = -std::abs(to.y - y0);
    const int sx = x0 < to.x ? 1 : -1, sy = y0 < to.y ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        drawPoint(CPoint(x0, y0), frameColor_);
        if (x0 == to.x && y0 == to.y) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
    pen_ = to;
}

void CDrawContext::fillRect(const CRect& rect)
{
    CRect r = rect;
    r.offset(offset_.x, offset_.y).bound(clips_.back());
    if (r.isEmpty()) return;
    if (fillColor_.alpha == 255) {
        // An opaque fill replaces the pixels: the first row is written once and copied down.
        uint8_t* first = target_.pixel(r.left, r.top);
        for (int x = r.left; x < r.right; ++x, first += 4)
            BlendPixel(first, fillColor_.red, fillColor_.green, fillColor_.blue, 255);
        const size_t bytes = static_cast<size_t>(r.width()) * 4;
        const uint8_t* row = target_.pixel(r.left, r.top);
        for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(target_.pixel(r.left, y), row, bytes);
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = target_.pixel(r.left, y);
        for (int x = r.left; x < r.right; ++x, p += 4)
            BlendPixel(p, fillColor_.red, fillColor_.green, fillColor_.blue, fillColor_.alpha);
    }
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& srcOffset, uint8_t alpha)
{
    const RgbaImage& src = bitmap.image();
    // Destination in target coordinates, clipped; the source follows the same shift.
    CRect d = dest;
    d.offset(offset_.x, offset_.y);
    const int sx0 = srcOffset.x - d.left, sy0 = srcOffset.y - d.top;  // src = target + (sx0, sy0)
    d.bound(clips_.back());
    d.bound(CRect(-sx0, -sy0, src.width() - sx0, src.height() - sy0));
    if (d.isEmpty() || alpha == 0) return;
    const bool opaque = bitmap.isOpaque() && alpha == 255;
    for (int y = d.top; y < d.bottom; ++y) {
        const uint8_t* s = src.pixel(d.left + sx0, y + sy0);
        uint8_t* t = target_.pixel(d.left, y);
        if (opaque) {
            std::memcpy(t, s, static_cast<size_t>(d.width()) * 4);
            continue;
        }
        for (int x = d.left; x < d.right; ++x, s += 4, t += 4)
            BlendPixel(t, s[0], s[1], s[2], alpha == 255 ? s[3] : MulAlpha(s[3], alpha));
    }
}

} // namespace qx::gui
