#include "platform/os/message_box.h"

#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

bool SystemMessageBoxesAvailable() { return false; }

bool ShowSystemMessageBox(MessageKind, const std::string&, const std::string&) { return false; }

} // namespace detail

void SetHeadlessMessagesForTesting(bool) {}

} // namespace qx::os
