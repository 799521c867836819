// GuiClock: where the kit reads the time and the system double-click interval. Timers and
// double-click detection go through it, so tests replace it and step time exactly.
#pragma once

#include <cstdint>

namespace qx::gui {

class GuiClock {
public:
    virtual ~GuiClock() = default;
    virtual uint32_t milliseconds() const = 0;            // wraps; compare by unsigned difference
    virtual uint32_t doubleClickMilliseconds() const = 0;
};

// The clock in use (the system's unless one is installed).
const GuiClock& CurrentGuiClock();
// Installs a clock (kept by pointer); null restores the system clock.
void SetGuiClock(const GuiClock* clock);

} // namespace qx::gui
