// Helpers for the GUI kit's tests: a clock the test steps by hand, a scripted popup chooser, a
// control that records what it receives, and small pixel-comparison helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/gui_clock.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/rgba_image.h"

namespace qx::gui::test {

// Installed for its lifetime; starts at a time away from zero so wrap-around bugs show.
class FakeGuiClock final : public GuiClock {
public:
    explicit FakeGuiClock(uint32_t startMs = 1000000u, uint32_t doubleClickMs = 500u)
        : now_(startMs), doubleClick_(doubleClickMs)
    {
        SetGuiClock(this);
    }
    ~FakeGuiClock() override { SetGuiClock(nullptr); }
    uint32_t milliseconds() const override { return now_; }
    uint32_t doubleClickMilliseconds() const override { return doubleClick_; }
    void advance(uint32_t ms) { now_ += ms; }

private:
    uint32_t now_;
    uint32_t doubleClick_;
};

// Picks entries by a path of titles ("Saw/Warm") or by index, recording what it was shown.
class ScriptedChooser final : public MenuChooser {
public:
    std::vector<std::string> script;  // one path per popup; "" dismisses
    int shown = 0;
    CRect lastButton;
    bool choose(COptionMenu& root, const CRect& button, MenuChoice& choice) override;
};

// A control that takes presses and records every call in order ("down 3,4 L", "moved ...").
class RecordingControl : public CControl {
public:
    using CControl::CControl;
    CMouseEventResult answer = kMouseEventHandled;
    std::vector<std::string> calls;
    int draws = 0;
    int ticks = 0;
    std::vector<uint32_t> tickTimes;
    CColor colour{40, 80, 120, 255};

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    void notify(CView* sender, const char* message) override;
    void draw(CDrawContext* context) override;  // fills its rect with `colour`
};

// A Null-backend frame closed at the end of the test.
class TestFrame {
public:
    TestFrame(int width, int height, FrameOwner* owner = nullptr)
        : frame(new CFrame(CRect(0, 0, width, height), nullptr, owner))
    {
    }
    ~TestFrame() { frame->close(); }
    CFrame* operator->() const { return frame; }
    CFrame* frame;
};

// Adds a new view to a container, which keeps the only reference.
template <class V>
V* Add(CViewContainer* parent, V* view)
{
    parent->addView(view);
    view->forget();
    return view;
}

std::string Describe(const CPoint& p, const CButtonState& b);
// Whether every pixel of the region equals the colour.
bool RegionIs(const RgbaImage& image, const CRect& region, CColor colour);
// An image filled with distinct, position-dependent colours (for blit checks).
RgbaImage PatternImage(int width, int height, uint8_t alpha = 255);

} // namespace qx::gui::test
