// The pieces the kit's own windows (messages, questions, the file dialog) are drawn with, in the
// skin's palette: flat panels with a lighter top edge, recessed wells, and buttons lit as the skin
// lights an "on" cell.
#pragma once

#include <string_view>

#include "platform/gui/draw_context.h"

namespace qx::gui {

void FillArea(CDrawContext& c, const CRect& r, CColor colour);
// A 1-pixel edge: `top` along the top and left, `bottom` along the bottom and right.
void DrawEdge(CDrawContext& c, const CRect& r, CColor top, CColor bottom);
// A window's panel filling the image, with its raised edge.
void DrawDialogPanel(CDrawContext& c, const CRect& r);
// A recessed near-black field (lists, paths, text fields).
void DrawWell(CDrawContext& c, const CRect& r);
void DrawLabel(CDrawContext& c, std::string_view text, const CRect& r, CColor colour, CFontDesc font,
               CHoriTxtAlign align = kLeftText);
// A push button; the default button (what Return does) is drawn on a lighter face, a pressed one lit.
void DrawDialogButton(CDrawContext& c, const CRect& r, std::string_view caption, bool pressed, bool isDefault);

} // namespace qx::gui
