// CControl: a view with a tag, a value in [min, max] with a default, and a listener told of value
// changes, modifier clicks and the begin and end of an edit. CControlListener is that listener.
#pragma once

#include <cstdint>

#include "platform/gui/view.h"

namespace qx::gui {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    // Non-zero: the click was taken by the listener.
    virtual int32_t controlModifierClicked(CControl* control, const CButtonState& buttons) { return 0; }
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);

    // Virtual, so that a control showing several tagged values names the one the kit brackets.
    virtual int32_t getTag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    CControlListener* getListener() const { return listener_; }
    void setListener(CControlListener* listener) { listener_ = listener; }

    // Virtual, so that controls keeping their values elsewhere (value slots, menu entries) answer
    // whoever reads them through the kit's interface.
    virtual void setValue(float value);
    virtual float getValue() const { return value_; }
    virtual void setDefaultValue(float value) { default_ = value; }
    virtual float getDefaultValue() const { return default_; }
    void setMin(float v) { min_ = v; }
    void setMax(float v) { max_ = v; }
    float getMin() const { return min_; }
    float getMax() const { return max_; }
    void bounceValue();  // clamps the value into [min, max]

    // Tells the listener (nothing without one).
    virtual void valueChanged();
    // Starts and ends an edit: the frame focuses the control and tells its owner (host edit
    // brackets); the listener is told too.
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing_; }
    int32_t modifierClicked(const CButtonState& buttons);

    bool isTypeOf(const char* name) const override;

private:
    CControlListener* listener_;
    int32_t tag_;
    float value_ = 0.0f;
    float default_ = 0.5f;
    float min_ = 0.0f;
    float max_ = 1.0f;
    bool editing_ = false;
};

} // namespace qx::gui
