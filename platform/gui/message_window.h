// Message windows: where a plug-in has no other way to reach its user (Linux hosts show nothing a
// plug-in prints), the kit shows the system's messages (a refused bank, a bad tuning file) in small
// windows of its own. The layout and drawing here are the same everywhere; the window itself is
// the system backend's (X11), which registers as the message-box presenter of platform/os.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/geometry.h"
#include "platform/os/message_box.h"

namespace qx::gui {

class RgbaImage;

// A message laid out for its window: the text wrapped into lines, the window's size, the OK button.
struct MessageLayout {
    std::string caption;
    std::vector<std::string> lines;
    bool error = false;
    int width = 0;
    int height = 0;
    CRect button;
};

inline constexpr int kMessageMaxLines = 24;  // longer texts end in a line of "..."

// Lays a message out: its text split at line ends and wrapped at word boundaries (a word wider
// than the window is split), a question followed by the answer already taken.
MessageLayout LayOutMessage(const qx::os::MessageRecord& message);
// Draws the window's content (text, OK button, pressed or not) into `out`, resized to fit.
void DrawMessage(const MessageLayout& layout, bool pressed, RgbaImage& out);

// Makes the kit the presenter of message boxes (Linux; nothing on Windows, whose own boxes stay).
void UseMessageWindows();
// Shows the message in a window when a display can be opened, without blocking: the window runs
// its own small event loop on a thread of the kit until OK, Return, Escape or the window manager's
// close. False (nothing shown) without a display, on Windows, or with too many windows open.
bool ShowMessageWindow(const qx::os::MessageRecord& message);
// Closes every message window and waits for their threads (library unload, tests).
void CloseMessageWindows();
// The message windows still open.
int OpenMessageWindowCount();

} // namespace qx::gui
