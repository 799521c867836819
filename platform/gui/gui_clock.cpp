// GuiClock: the system clock from the OS services, and the installed replacement.
#include "platform/gui/gui_clock.h"

#include "platform/os/clock.h"
#include "platform/os/library_static.h"

namespace qx::gui {
namespace {

class SystemGuiClock final : public GuiClock {
public:
    uint32_t milliseconds() const override { return os::Milliseconds(); }
    uint32_t doubleClickMilliseconds() const override { return os::DoubleClickMilliseconds(); }
};

// Never destroyed: a host's GUI thread may still idle an editor while exit() runs the library's
// static destructors, and a destroyed clock would leave only its pure base behind.
const qx::os::LibraryStatic<SystemGuiClock> kSystemClock;
const GuiClock* gInstalled = nullptr;

} // namespace

const GuiClock& CurrentGuiClock()
{
    return gInstalled ? *gInstalled : *kSystemClock;
}

void SetGuiClock(const GuiClock* clock)
{
    gInstalled = clock;
}

} // namespace qx::gui
