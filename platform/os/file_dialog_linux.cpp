// Linux has no system file dialog: every dialog reports itself unavailable.
#include "platform/os/file_dialog.h"

#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

bool SystemFileDialogsAvailable() { return false; }

bool RunSystemFileDialog(const DialogRequest&, std::string&) { return false; }

} // namespace detail

void SetHeadlessDialogsForTesting(bool) {}

} // namespace qx::os
