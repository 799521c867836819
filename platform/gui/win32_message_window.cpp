// Message windows on Windows: the system's own boxes and dialogs (MessageBoxW, GetOpenFileNameW, in
// platform/os) show the messages, questions and file dialogs there, so the kit opens no window of its
// own for them and registers no hook.
#include "platform/gui/file_chooser.h"
#include "platform/gui/message_window.h"

namespace qx::gui {

bool ShowMessageWindow(const qx::os::MessageRecord&) { return false; }

std::optional<bool> AskInQuestionWindow(const std::string&, const std::string&, void*) { return std::nullopt; }

std::optional<std::string> RunKitFileDialog(const qx::os::DialogRequest&) { return std::nullopt; }

void CloseMessageWindows() {}

int OpenMessageWindowCount() { return 0; }

void UseMessageWindows() {}

} // namespace qx::gui
