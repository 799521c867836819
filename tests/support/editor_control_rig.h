// Helpers for the editor's control tests: a listener that records every report, touch, command and
// edit bracket in one ordered log, and a rig holding a Null-backend frame, a hand-stepped clock and
// the synthetic mouse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/control_base.h"
#include "editor/control_listener.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "tests/support/gui_test_kit.h"

namespace qx::editor_test {

// One log of what the controls told the editor, in order:
//   "value 457=0.25"      changed slots as the editor pulls them ("value none" when none changed)
//   "up 457" / "down 457" a one-step report
//   "text 754 <text>"     a text-mode report
//   " default" / " right" appended for a Control-click reset and for the right button
//   "touch 457" / "touch 457 right", "hover 3,4"
//   "post 15 2 0"         a command for the engine's idle pass
//   "send 61 952 0 60/63" a command carried out at once, with its note
//   "begin 457" / "end 457" the host's edit bracket, through the frame
class RecordingListener : public CControlListenerJx, public qx::gui::FrameOwner {
public:
    std::vector<std::string> calls;
    std::vector<float> values;  // every value pulled, in order
    bool acceptCommands = true;

    void valueChanged(qx::gui::CControl* control) override;
    void ControlTouched(qx::gui::CControl* control, bool rightButton) override;
    void ControlHovered(qx::gui::CControl* control, const qx::gui::CPoint& where) override;
    bool PostControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b) override;
    bool SendControlCommand(qx::gui::CControl* control, char code, int32_t a, int32_t b, Note_c* note) override;
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;

    // The calls since the last Take, cleared.
    std::vector<std::string> Take();
};

// A frame of 400 x 300 in the Null backend with the recording listener as its owner.
class ControlRig {
public:
    qx::gui::test::FakeGuiClock clock;
    RecordingListener log;
    qx::gui::test::TestFrame frame{400, 300, &log};

    // Adds the control to the frame (or a container), which keeps the only reference.
    template <class V>
    V* Place(V* view, qx::gui::CViewContainer* parent = nullptr)
    {
        return qx::gui::test::Add(parent ? parent : frame.frame, view);
    }

    void Press(int x, int y, uint32_t buttons = qx::gui::kLButton);
    void Move(int x, int y, uint32_t buttons = qx::gui::kLButton);
    void Release(int x, int y, uint32_t buttons = qx::gui::kLButton);
    void Click(int x, int y, uint32_t buttons = qx::gui::kLButton);
    void Wheel(int x, int y, float distance, uint32_t buttons = 0);
    // Steps the clock, then runs the frame's idle (timers, then the repaint).
    void Advance(uint32_t ms);
    // Repaints everything and returns the frame's picture.
    const qx::gui::RgbaImage& Render();
};

// A bitmap of distinct position-dependent pixels that the test holds one reference to.
class TestBitmap {
public:
    // `shift` moves the pattern sideways, so two bitmaps of one size can differ.
    TestBitmap(int width, int height, uint8_t alpha = 255, int shift = 0);
    explicit TestBitmap(qx::gui::RgbaImage pixels);
    ~TestBitmap();
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;
    operator qx::gui::CBitmap*() const { return bitmap; }
    qx::gui::CBitmap* get() const { return bitmap; }

private:
    qx::gui::CBitmap* bitmap;
};

// Whether the screen's region shows the bitmap's region of the same size at `source`.
bool ShowsBitmap(const qx::gui::RgbaImage& screen, const qx::gui::CRect& region, const qx::gui::CBitmap& bitmap,
                 qx::gui::CPoint source);

// How many pixels of the region have exactly the colour (text drawn in it, for instance).
int CountColour(const qx::gui::RgbaImage& image, const qx::gui::CRect& region, qx::gui::CColor colour);

// "%.7g" of a float: how the log writes values.
std::string FormatValue(float v);

} // namespace qx::editor_test
