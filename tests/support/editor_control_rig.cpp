// Helpers for the editor's control tests: the recording listener and the mouse rig.
#include "tests/support/editor_control_rig.h"

#include <cstdio>

#include "framework/note.h"

using namespace qx::gui;

namespace qx::editor_test {

std::string FormatValue(float v)
{
    // Seven significant digits hide the tail a float gains when widened: 0.1f is logged as 0.1,
    // not 0.10000000149. The longest results, such as -1.175494e-38, fit the buffer easily.
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v));
    return text;
}

// The pattern is made wider by the shift and then cropped, so column x shows pattern column x +
// shift and no column is left empty. Width 20 with shift 5 makes 25 columns and keeps 5 to 24.
TestBitmap::TestBitmap(int width, int height, uint8_t alpha, int shift)
    : bitmap(new CBitmap(qx::gui::test::PatternImage(width + shift, height, alpha).crop(shift, 0, width, height)))
{
}

TestBitmap::TestBitmap(RgbaImage pixels) : bitmap(new CBitmap(std::move(pixels))) {}

TestBitmap::~TestBitmap()
{
    // Gives up only the test's own reference; whoever took another one still holds the bitmap.
    bitmap->forget();
}

bool ShowsBitmap(const RgbaImage& screen, const CRect& region, const CBitmap& bitmap, CPoint source)
{
    return screen.crop(region.left, region.top, region.width(), region.height()) ==
           bitmap.image().crop(source.x, source.y, region.width(), region.height());
}

int CountColour(const RgbaImage& image, const CRect& region, CColor colour)
{
    // The right and bottom edges are excluded, so neighbouring regions count no pixel twice.
    int n = 0;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x) n += image.colourAt(x, y) == colour;
    return n;
}

void RecordingListener::valueChanged(CControl* control)
{
    // Null for a control that is not a CControlJx; its value is then read directly, and it can get
    // neither suffix below.
    auto* jx = dynamic_cast<CControlJx*>(control);
    const std::string tag = std::to_string(control->getTag());
    std::string s;
    if (!jx) {
        const float v = control->getValue();
        values.push_back(v);
        s = "value " + tag + "=" + FormatValue(v);
    } else if (jx->IsStepUp()) {
        s = "up " + tag;
    } else if (jx->IsStepDown()) {
        s = "down " + tag;
    } else if (jx->IsTextMode()) {
        s = "text " + tag + " " + jx->GetText();
    } else {
        s = "value";
        int32_t t = -1;
        float v = 0.0f;
        bool any = false;
        // Each call hands over one changed slot until none is left, so one report can carry
        // several: "value 457=0.25 458=1".
        while (jx->GetNextChangedValue(t, v)) {
            values.push_back(v);
            s += " " + std::to_string(t) + "=" + FormatValue(v);
            any = true;
        }
        if (!any) s += " none";
    }
    // The suffixes apply to each kind of report above, and default precedes right when both hold.
    if (jx && jx->IsDefaultSet()) s += " default";
    if (jx && jx->IsRightButton()) s += " right";
    calls.push_back(s);
}

void RecordingListener::ControlTouched(CControl* control, bool rightButton)
{
    calls.push_back("touch " + std::to_string(control->getTag()) + (rightButton ? " right" : ""));
}

void RecordingListener::ControlHovered(CControl*, const CPoint& where)
{
    calls.push_back("hover " + std::to_string(where.x) + "," + std::to_string(where.y));
}

bool RecordingListener::PostControlCommand(CControl*, char code, int32_t a, int32_t b)
{
    // The char is promoted to an integer, so code 15 is logged as the digits 15 and not as a
    // control character.
    calls.push_back("post " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    return acceptCommands;
}

bool RecordingListener::SendControlCommand(CControl*, char code, int32_t a, int32_t b, Note_c* note)
{
    std::string s = "send " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b);
    // A command without a note ends after its two arguments.
    if (note) s += " " + std::to_string(note->key) + "/" + std::to_string(note->velocity);
    calls.push_back(s);
    return acceptCommands;
}

void RecordingListener::beginEdit(int32_t tag)
{
    calls.push_back("begin " + std::to_string(tag));
}

void RecordingListener::endEdit(int32_t tag)
{
    calls.push_back("end " + std::to_string(tag));
}

std::vector<std::string> RecordingListener::Take()
{
    std::vector<std::string> out;
    // The swap leaves the log empty for the next step of a test. `values` is not touched and keeps
    // growing over the whole test.
    out.swap(calls);
    return out;
}

void ControlRig::Press(int x, int y, uint32_t buttons)
{
    // The mouse goes in at the frame, not at a control, so positions are the frame's and the frame
    // decides who receives them.
    frame->mouseDown(CPoint(x, y), CButtonState(buttons));
}

void ControlRig::Move(int x, int y, uint32_t buttons)
{
    frame->mouseMoved(CPoint(x, y), CButtonState(buttons));
}

void ControlRig::Release(int x, int y, uint32_t buttons)
{
    frame->mouseUp(CPoint(x, y), CButtonState(buttons));
}

void ControlRig::Click(int x, int y, uint32_t buttons)
{
    Press(x, y, buttons);
    Release(x, y, buttons);
}

void ControlRig::Wheel(int x, int y, float distance, uint32_t buttons)
{
    frame->mouseWheel(CPoint(x, y), distance, CButtonState(buttons));
}

void ControlRig::Advance(uint32_t ms)
{
    // The clock moves first so that idle sees the new time. The whole span is one jump followed by
    // one idle pass: timers that need several passes need several calls.
    clock.advance(ms);
    frame->idle();
}

const RgbaImage& ControlRig::Render()
{
    frame->redrawAll();
    // This is the frame's own picture, which later repaints change; copy it to compare before and
    // after.
    return frame->image();
}

} // namespace qx::editor_test
