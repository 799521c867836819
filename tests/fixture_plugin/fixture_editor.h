// The fixture instrument's editor: a small window drawn with the GUI kit, so the host tool's editor
// mode can be proved before the product's editor exists. It shows a bar whose width and colour
// follow parameter 0 (a click sets it: left from the point, right to 0, Shift 0.5, Control 0.25,
// Alt 0.75), a slider for parameter 1 that a drag or the wheel moves, and a step counter. Keys: left
// and right step parameter 0 by a tenth (the host hears it as automation and a display update), up
// and down switch between the small and the large window size.
#pragma once

#include "platform/gui/colour.h"
#include "platform/vst/aeffeditor.h"

class AudioEffectX;

namespace qx::fixture {

// The window's two sizes and the places of its controls (tests click and check pixels there).
inline constexpr int kSmallWidth = 240;
inline constexpr int kSmallHeight = 140;
inline constexpr int kLargeWidth = 320;
inline constexpr int kLargeHeight = 200;
inline constexpr int kBarLeft = 20, kBarTop = 40, kBarRight = 220, kBarBottom = 64;
inline constexpr int kSliderLeft = 20, kSliderTop = 80, kSliderRight = 220, kSliderBottom = 100;

// The bar's colour for a value of parameter 0: blue at 0 to red at 1.
constexpr qx::gui::CColor BarColour(float value)
{
    return qx::gui::CColor{static_cast<uint8_t>(40 + static_cast<int>(value * 200.0f + 0.5f)), 160,
                           static_cast<uint8_t>(240 - static_cast<int>(value * 200.0f + 0.5f)), 255};
}
inline constexpr qx::gui::CColor kBackgroundColour{34, 38, 46, 255};
inline constexpr qx::gui::CColor kTrackColour{70, 74, 84, 255};
inline constexpr qx::gui::CColor kHandleColour{240, 200, 80, 255};
inline constexpr int kHandleWidth = 10;

// A new editor for the effect; the effect owns and deletes it. With `showAtIdle`, its window opens
// only at that idle after the host's open, as some plug-ins' windows show a while after it.
AEffEditor* MakeFixtureEditor(AudioEffectX* effect, int showAtIdle = 0);

} // namespace qx::fixture
