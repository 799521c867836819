// The system backend for a host window. Until a window backend exists for this system, frames
// given a parent window fall back to rendering without one.
#include "platform/gui/window_backend.h"

namespace qx::gui {

std::unique_ptr<WindowBackend> MakeSystemBackend(void*)
{
    return MakeNullBackend();
}

} // namespace qx::gui
