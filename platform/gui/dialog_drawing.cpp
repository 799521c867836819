// The kit's dialog pieces in the skin's palette.
#include "platform/gui/dialog_drawing.h"

#include "platform/gui/skin_palette.h"

namespace qx::gui {

using namespace palette;

void FillArea(CDrawContext& c, const CRect& r, CColor colour)
{
    c.setFillColor(colour);
    c.fillRect(r);
}

void DrawEdge(CDrawContext& c, const CRect& r, CColor top, CColor bottom)
{
    // The order settles the shared corners: the bottom and right strips come last, so the
    // top-right and bottom-left pixels take `bottom`.
    FillArea(c, CRect(r.left, r.top, r.right, r.top + 1), top);
    FillArea(c, CRect(r.left, r.top, r.left + 1, r.bottom), top);
    FillArea(c, CRect(r.left, r.bottom - 1, r.right, r.bottom), bottom);
    FillArea(c, CRect(r.right - 1, r.top, r.right, r.bottom), bottom);
}

void DrawDialogPanel(CDrawContext& c, const CRect& r)
{
    FillArea(c, r, kPanel);
    DrawEdge(c, r, kLight, kDark);
}

void DrawWell(CDrawContext& c, const CRect& r)
{
    FillArea(c, r, kWell);
    // The dark colour goes on top here, the reverse of the panel's edge, which makes the field
    // look sunken.
    DrawEdge(c, r, kDark, kWellEdge);
}

void DrawLabel(CDrawContext& c, std::string_view text, const CRect& r, CColor colour, CFontDesc font,
               CHoriTxtAlign align)
{
    c.setFont(font);
    c.setFontColor(colour);
    // Passing false leaves the ground already painted under the text. The font and colour stay set
    // on the context afterwards.
    c.drawString(text, r, false, align);
}

void DrawDialogButton(CDrawContext& c, const CRect& r, std::string_view caption, bool pressed, bool isDefault)
{
    // Pressed wins over default, so a held default button still shows as lit.
    FillArea(c, r, pressed ? kLit : isDefault ? kKnob : kFace);
    DrawEdge(c, r, pressed ? kLamp : kLight, kDark);
    DrawLabel(c, caption, r, kPointer, CFontDesc{12}, kCenterText);
}

} // namespace qx::gui
