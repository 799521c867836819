// Windows message boxes: MessageBoxW, owned by the host's window that holds the editor when the
// calling thread runs that window.
#include "platform/os/message_box.h"

#include <atomic>
#include <windows.h>

#include "platform/os/os_internal.h"
#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

namespace {
std::atomic<int> gHeadlessMessages{-1};  // -1: follow QX_HEADLESS; 0: show boxes; 1: headless

// The owner of a box raised over the editor's window: the top-level window that holds it. Windows
// disables a box's owner while the box is up, so a click on the host or the editor does nothing
// then, instead of being carried out inside the box's message loop. A top-level window of another
// thread or process (a host that runs the editor's frame elsewhere) stays unowned, as every box
// was: disabling it would wait on a thread that may be waiting for this one.
HWND BoxOwner(void* ownerWindow)
{
    const auto editor = static_cast<HWND>(ownerWindow);
    if (!editor || !IsWindow(editor))
        return nullptr;
    const HWND top = GetAncestor(editor, GA_ROOT);
    return top && GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId() ? top : nullptr;
}
} // namespace

namespace detail {

bool SystemMessageBoxesAvailable()
{
    const int o = gHeadlessMessages.load();
    if (o >= 0)
        return o == 0;
    return !HeadlessByEnvironment();
}

bool ShowSystemMessageBox(MessageKind kind, const std::string& caption, const std::string& text, void* ownerWindow)
{
    const std::u16string c = Utf8ToUtf16(caption);
    const std::u16string t = Utf8ToUtf16(text);
    const UINT type = kind == MessageKind::Question ? MB_YESNO
                      : kind == MessageKind::Error  ? (MB_OK | MB_ICONERROR)
                                                    : MB_OK;
    const int rc = MessageBoxW(BoxOwner(ownerWindow), detail::W(t), detail::W(c), type);
    return kind == MessageKind::Question && rc == IDYES;
}

bool HeadlessMessages() { return !SystemMessageBoxesAvailable(); }

} // namespace detail

void SetHeadlessMessagesForTesting(bool headless) { gHeadlessMessages.store(headless ? 1 : 0); }

} // namespace qx::os
