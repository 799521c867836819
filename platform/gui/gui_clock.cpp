// GuiClock: the system clock from the OS services, and the installed replacement.
#include "platform/gui/gui_clock.h"

#include "platform/os/clock.h"

namespace qx::gui {
namespace {

class SystemGuiClock final : public GuiClock {
public:
    uint32_t milliseconds() const override { return os::Milliseconds(); }
    uint32_t doubleClickMilliseconds() const override { return os::DoubleClickMilliseconds(); }
};

const SystemGuiClock kSystemClock;
const GuiClock* gInstalled = nullptr;

} // namespace

const GuiClock& CurrentGuiClock()
{
    return gInstalled ? *gInstalled : kSystemClock;
}

void SetGuiClock(const GuiClock* clock)
{
    gInstalled = clock;
}

} // namespace qx::gui
