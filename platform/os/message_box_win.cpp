// Windows message boxes: MessageBoxW without an owner window.
#include "platform/os/message_box.h"

#include <atomic>
#include <windows.h>

#include "platform/os/os_internal.h"
#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

namespace {
std::atomic<int> gHeadlessMessages{-1};  // -1: follow QX_HEADLESS; 0: show boxes; 1: headless
} // namespace

namespace detail {

bool SystemMessageBoxesAvailable()
{
    const int o = gHeadlessMessages.load();
    if (o >= 0)
        return o == 0;
    return !HeadlessByEnvironment();
}

bool ShowSystemMessageBox(MessageKind kind, const std::string& caption, const std::string& text)
{
    const std::u16string c = Utf8ToUtf16(caption);
    const std::u16string t = Utf8ToUtf16(text);
    const UINT type = kind == MessageKind::Question ? MB_YESNO
                      : kind == MessageKind::Error  ? (MB_OK | MB_ICONERROR)
                                                    : MB_OK;
    const int rc = MessageBoxW(nullptr, detail::W(t), detail::W(c), type);
    return kind == MessageKind::Question && rc == IDYES;
}

bool HeadlessMessages() { return !SystemMessageBoxesAvailable(); }

} // namespace detail

void SetHeadlessMessagesForTesting(bool headless) { gHeadlessMessages.store(headless ? 1 : 0); }

} // namespace qx::os
