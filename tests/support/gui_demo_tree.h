// A small editor-like view tree for the GUI kit's window tests and benchmarks: a generated
// background with captions, knobs drawing frames of a generated film strip, a menu and a label.
#pragma once

#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/control.h"
#include "platform/gui/frame.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/text_edit.h"

namespace qx::gui::test {

// A knob showing frame round(value * (frames - 1)) of a vertical film strip. A press sets the
// value from the height of the point (top = 1) and a drag follows it.
class DemoKnob : public CControl {
public:
    DemoKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* strip, int frames);
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

private:
    void follow(const CPoint& where);
    int frames_;
};

struct DemoTree {
    static constexpr int kKnobSize = 39;
    static constexpr int kKnobFrames = 65;
    std::vector<DemoKnob*> knobs;
    COptionMenu* menu = nullptr;
    CTextEdit* label = nullptr;
};

RgbaImage DemoBackground(int width, int height, int knobCount);
RgbaImage DemoKnobStrip();
CRect DemoKnobRect(int index, int width);
// Fills the frame with the demo tree: `knobCount` knobs in rows, one menu, one label.
DemoTree BuildDemoTree(CFrame* frame, int knobCount = 4, CControlListener* listener = nullptr);

} // namespace qx::gui::test
