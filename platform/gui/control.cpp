// CControl: value, listener calls and edit brackets.
#include "platform/gui/control.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/frame.h"

namespace qx::gui {

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag)
{
    if (background) setBackground(background);
}

void CControl::setValue(float value)
{
    // Only a real change asks for a redraw, and the listener is not told from here; valueChanged()
    // does that.
    if (value != value_) setDirty();
    value_ = value;
}

void CControl::bounceValue()
{
    // Goes through the virtual setValue(), so an override sees the clamped value. std::clamp needs
    // min_ to be no greater than max_.
    setValue(std::clamp(value_, min_, max_));
}

void CControl::valueChanged()
{
    if (listener_) listener_->valueChanged(this);
}

void CControl::beginEdit()
{
    editing_ = true;
    // The frame is told first here and last in endEdit(), so the listener's two calls nest inside
    // the frame's.
    if (CFrame* f = getFrame()) f->beginEdit(this);
    if (listener_) listener_->controlBeginEdit(this);
}

void CControl::endEdit()
{
    editing_ = false;
    if (listener_) listener_->controlEndEdit(this);
    if (CFrame* f = getFrame()) f->endEdit(this);
}

int32_t CControl::modifierClicked(const CButtonState& buttons)
{
    return listener_ ? listener_->controlModifierClicked(this, buttons) : 0;
}

bool CControl::isTypeOf(const char* name) const
{
    return std::strcmp(name, "CControl") == 0 || CView::isTypeOf(name);
}

} // namespace qx::gui
