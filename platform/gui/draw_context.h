// CDrawContext: software drawing into an RGBA image. Coordinates are local to an origin the view
// tree moves as it descends; everything is clipped to the current clip rectangle, which nests
// (window, then each container, then the control) through pushClip/popClip.
#pragma once

#include <string_view>
#include <vector>

#include "platform/gui/colour.h"
#include "platform/gui/font.h"
#include "platform/gui/geometry.h"

namespace qx::gui {

class CBitmap;
class RgbaImage;

enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

class CDrawContext {
public:
    explicit CDrawContext(RgbaImage& target);

    RgbaImage& target() { return target_; }

    // Origin of local coordinates, in target pixels.
    CPoint getOffset() const { return offset_; }
    void setOffset(const CPoint& offset) { offset_ = offset; }

    // Clip rectangle in local coordinates. pushClip intersects with the current one.
    CRect getClipRect() const;
    void pushClip(const CRect& local);
    void popClip();

    void setFont(const CFontDesc& font) { font_ = font; }
    const CFontDesc& getFont() const { return font_; }
    void setFontColor(CColor c) { fontColor_ = c; }
    CColor getFontColor() const { return fontColor_; }
    void setFrameColor(CColor c) { frameColor_ = c; }
    CColor getFrameColor() const { return frameColor_; }
    void setFillColor(CColor c) { fillColor_ = c; }
    CColor getFillColor() const { return fillColor_; }

    // One line of UTF-8 in the rectangle, vertically centred on the capitals, aligned left,
    // centre or right, clipped to the rectangle. Opaque fills the rectangle first.
    void drawString(std::string_view utf8, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);
    int getStringWidth(std::string_view utf8) const { return MeasureText(utf8, font_); }
    // One line of UTF-8 in a recessed well whose outermost ring of pixels is its edge. The text
    // stays inside the edge, with a pixel of the well's ground between the edge and its ink on the
    // left and right, and is clipped there (a line too wide shows its start). Capitals and
    // descenders both fit, centred between the edges, when the well is tall enough; else the
    // capitals start at its top and the underscore rises into its last row. A line too wide for the
    // font is drawn a size or two smaller if that fits, never below kSmallestWellText.
    static constexpr int kSmallestWellText = 9;
    void drawStringInWell(std::string_view utf8, const CRect& well, CHoriTxtAlign align = kCenterText);

    // 1-pixel lines in the frame colour, both end points drawn.
    void moveTo(const CPoint& p) { pen_ = p; }
    void lineTo(const CPoint& p);
    void drawPoint(const CPoint& p, CColor colour);
    void fillRect(const CRect& rect);  // in the fill colour

    // Copies the bitmap region at srcOffset into dest (its size), blending by the bitmap's
    // alpha scaled by `alpha`.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& srcOffset, uint8_t alpha = 255);

private:
    RgbaImage& target_;
    CPoint offset_;
    std::vector<CRect> clips_;  // target coordinates; back() is current
    CFontDesc font_;
    CColor fontColor_ = kWhiteCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fillColor_ = kBlackCColor;
    CPoint pen_;
};

} // namespace qx::gui
