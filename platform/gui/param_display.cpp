// CParamDisplay: background, then text.
#include "platform/gui/param_display.h"

#include <cstdio>
#include <cstring>

#include "platform/gui/bitmap.h"

namespace qx::gui {

// Draws a control in two layers, a bitmap or plain fill and then one line of text. Derived classes
// change what is written by overriding displayText(), and drawText() applies the font, colours and
// alignment just before drawing.
CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style_(style)
{
}

std::string CParamDisplay::displayText() const
{
    char text[32];
    // A value of 0.5 reads "0.50".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(getValue()));
    return text;
}

void CParamDisplay::draw(CDrawContext* context)
{
    // A bitmap wins over the fill, so kTransparent matters only without one; then whatever lies
    // beneath stays visible.
    if (CBitmap* bg = getBackground()) {
        bg->draw(context, getViewSize(), backOffset_);
    } else if (!(style_ & kTransparent)) {
        context->setFillColor(backColor_);
        context->fillRect(getViewSize());
    }
    if (!(style_ & kNoTextStyle)) drawText(context, displayText());
    setDirty(false);
}

void CParamDisplay::drawText(CDrawContext* context, const std::string& text)
{
    context->setFont(font_);
    context->setFontColor(fontColor_);
    context->setFrameColor(frameColor_);
    if (style_ & kTextInWell)
        context->drawStringInWell(text, getViewSize(), align_);
    else
        context->drawString(text, getViewSize(), false, align_);
}

bool CParamDisplay::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CParamDisplay") == 0 || CControl::isTypeOf(name);
}

} // namespace qx::gui
