// CTextEdit: holds and draws its text.
#include "platform/gui/text_edit.h"

#include <cstring>

namespace qx::gui {

// Holds a string and shows it by returning it from displayText() to the base class's drawing. A
// null text counts as empty.
CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text,
                     CBitmap* background, int32_t style)
    : CParamDisplay(size, background, style), text_(text ? text : "")
{
    setListener(listener);
    setTag(tag);
}

void CTextEdit::setText(const char* text)
{
    const std::string next = text ? text : "";
    // Unchanged text returns early, which spares a redraw.
    if (next == text_) return;
    text_ = next;
    setDirty();
}

bool CTextEdit::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CTextEdit") == 0 || CParamDisplay::isTypeOf(name);
}

} // namespace qx::gui
