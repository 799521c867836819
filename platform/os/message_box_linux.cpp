// Message boxes on Linux: no system box; the headless switch that keeps messages on stderr only.
#include "platform/os/message_box.h"

#include <atomic>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace {
std::atomic<int> gHeadlessMessages{-1};  // -1: follow QX_HEADLESS; 0: not headless; 1: headless
} // namespace

namespace detail {

// Linux has no system message box: messages go to stderr and, unless headless, to the presenter.
bool SystemMessageBoxesAvailable() { return false; }

bool ShowSystemMessageBox(MessageKind, const std::string&, const std::string&, void*) { return false; }

bool HeadlessMessages()
{
    const int o = gHeadlessMessages.load();
    if (o >= 0)
        return o == 1;
    return HeadlessByEnvironment();
}

} // namespace detail

void SetHeadlessMessagesForTesting(bool headless) { gHeadlessMessages.store(headless ? 1 : 0); }

} // namespace qx::os
