// CTextEdit: a one-line text field. Only its drawing is provided: the field shows its text like a
// parameter display; typing into it is not supported (the editor keeps it read-only).
#pragma once

#include <string>

#include "platform/gui/param_display.h"

namespace qx::gui {

class CTextEdit : public CParamDisplay {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text = "",
              CBitmap* background = nullptr, int32_t style = 0);

    void setText(const char* text);
    const std::string& getText() const { return text_; }
    bool isTypeOf(const char* name) const override;

protected:
    std::string displayText() const override { return text_; }

private:
    std::string text_;
};

} // namespace qx::gui
