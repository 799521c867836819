// Message windows: where a plug-in has no other way to reach its user (Linux hosts show nothing a
// plug-in prints), the kit shows the system's messages (a refused bank, a bad tuning file) in small
// windows of its own, and asks its questions in a modal one with Yes and No. The layout and drawing
// here are the same everywhere; the windows themselves are the system backend's (X11), which
// registers them as the message-box presenter and question window of platform/os.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/geometry.h"
#include "platform/os/message_box.h"

namespace qx::gui {

class RgbaImage;

struct MessageButton {
    std::string label;
    CRect rect;
};

// A message laid out for its window: the text wrapped into lines, the window's size, its buttons
// (the first is the default, what Return does).
struct MessageLayout {
    std::string caption;
    std::vector<std::string> lines;
    bool error = false;
    int width = 0;
    int height = 0;
    std::vector<MessageButton> buttons;
};

inline constexpr int kMessageMaxLines = 24;  // longer texts end in a line of "..."

// Lays a message out: its text split at line ends and wrapped at word boundaries (a word wider
// than the window is split), a question followed by the answer already taken; one OK button.
MessageLayout LayOutMessage(const qx::os::MessageRecord& message);
// Lays a question out the same way, with the buttons "Yes" (the default) and "No".
MessageLayout LayOutQuestion(const std::string& caption, const std::string& text);
// The button under a point, or -1.
int MessageButtonAt(const MessageLayout& layout, const CPoint& p);
// Draws the window's content (text, buttons, one of them pressed or none: -1) into `out`, resized
// to fit.
void DrawMessage(const MessageLayout& layout, RgbaImage& out, int pressedButton = -1);

// Makes the kit the presenter of message boxes, the question window and the kit file dialog
// (Linux; nothing on Windows, whose own boxes and dialogs stay). The library's unload takes them
// back.
void UseMessageWindows();
// Shows the message in a window when a display can be opened, without blocking: the window runs
// its own small event loop on a thread of the kit until OK, Return, Escape or the window manager's
// close, or when another program ends it (destroys the window or kills its connection). It opens
// centred over the message's owner window (the editor's) and stays above the host's window that
// holds it, without keeping the editor from the user; with no owner, or one that is gone, on the
// screen. False (nothing shown) without a display, on Windows, or with too
// many windows open.
bool ShowMessageWindow(const qx::os::MessageRecord& message);
// Asks a question in a modal window on the calling thread and waits for the answer: Yes (its
// button, Return, Y) or No (its button, N, Escape, the window manager's close, the window ended
// by another program). Placed as a message window is, and modal for the host's window while it
// waits; what the user does to the editor meanwhile is dropped. std::nullopt without a
// display, and on Windows. Registered as platform/os's question window.
std::optional<bool> AskInQuestionWindow(const std::string& caption, const std::string& text,
                                        void* ownerWindow = nullptr);
// Closes every message window and waits for their threads (library unload, tests).
void CloseMessageWindows();
// The message windows still open.
int OpenMessageWindowCount();

} // namespace qx::gui
