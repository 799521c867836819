// CParamDisplay: a control drawing its background (own bitmap at an offset, or a fill unless
// transparent) and then one line of text in its font, colour and alignment. Menus and the text
// field draw this way.
#pragma once

#include <string>

#include "platform/gui/colour.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/font.h"

namespace qx::gui {

enum CParamDisplayStyle : int32_t {
    kNoTextStyle = 1 << 0,   // draw no text
    kNoFrame = 1 << 1,
    kTransparent = 1 << 2,   // no fill when there is no background bitmap
    kTextInWell = 1 << 3,    // the display fills a recessed well: its text keeps clear of the edge
};

class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);

    void setFont(const CFontDesc& font) { font_ = font; setDirty(); }
    const CFontDesc& getFont() const { return font_; }
    void setFontColor(CColor c) { fontColor_ = c; setDirty(); }
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(CColor c) { backColor_ = c; setDirty(); }
    CColor getBackColor() const { return backColor_; }
    void setFrameColor(CColor c) { frameColor_ = c; setDirty(); }
    CColor getFrameColor() const { return frameColor_; }
    void setHoriAlign(CHoriTxtAlign a) { align_ = a; setDirty(); }
    CHoriTxtAlign getHoriAlign() const { return align_; }
    void setStyle(int32_t style) { style_ = style; setDirty(); }
    int32_t getStyle() const { return style_; }
    void setTransparency(bool on) { style_ = on ? (style_ | kTransparent) : (style_ & ~kTransparent); setDirty(); }
    // Where in the background bitmap the display's top-left corner is taken from.
    void setBackOffset(const CPoint& offset) { backOffset_ = offset; setDirty(); }
    const CPoint& getBackOffset() const { return backOffset_; }

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* name) const override;

protected:
    // The text shown; the value with two decimals unless a derived display says otherwise.
    virtual std::string displayText() const;
    void drawText(CDrawContext* context, const std::string& text);

private:
    CFontDesc font_;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    CHoriTxtAlign align_ = kCenterText;
    int32_t style_;
    CPoint backOffset_;
};

} // namespace qx::gui
