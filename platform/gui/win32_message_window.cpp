// Message windows on Windows: the system's own boxes (MessageBoxW, in platform/os) show the
// messages there, so the kit opens no window of its own for them.
#include "platform/gui/message_window.h"

namespace qx::gui {

bool ShowMessageWindow(const qx::os::MessageRecord&) { return false; }

void CloseMessageWindows() {}

int OpenMessageWindowCount() { return 0; }

void UseMessageWindows() {}

} // namespace qx::gui
