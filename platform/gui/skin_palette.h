// The skin's palette: the colours the skin generator paints the editor with, shared with the kit's
// own windows (message, question and file windows) and the popup menus the kit draws itself, so
// that they look part of the instrument rather than white system boxes.
#pragma once

#include "platform/gui/colour.h"

namespace qx::gui::palette {

inline constexpr CColor kPage{30, 33, 41, 255};
inline constexpr CColor kPageLine{35, 38, 47, 255};
inline constexpr CColor kPanel{44, 48, 60, 255};
inline constexpr CColor kLight{78, 84, 102, 255};  // a panel's lit edge
inline constexpr CColor kDark{18, 20, 26, 255};    // a panel's shaded edge
inline constexpr CColor kCaption{186, 192, 206, 255};
inline constexpr CColor kDim{150, 156, 172, 255};
// Wells are near black: the editor's red value text (255, 40, 48) reads at 5:1 on them.
inline constexpr CColor kWell{8, 9, 12, 255};
inline constexpr CColor kWellEdge{58, 62, 76, 255};
inline constexpr CColor kFace{62, 68, 86, 255};
inline constexpr CColor kLit{196, 36, 44, 255};  // "on", and the entry under the pointer
inline constexpr CColor kLamp{255, 60, 66, 255};
inline constexpr CColor kKnob{86, 92, 110, 255};
inline constexpr CColor kKnobRim{124, 130, 150, 255};
inline constexpr CColor kPointer{236, 238, 244, 255};

} // namespace qx::gui::palette
