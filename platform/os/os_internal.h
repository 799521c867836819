// Private to platform/os: the hooks the shared .cpp files expect from each system's file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"

namespace qx::os::detail {

// clock_linux.cpp / clock_win.cpp
uint32_t SystemMilliseconds();
void SystemSleep(uint32_t ms);

// message_box_linux.cpp / message_box_win.cpp: whether real boxes are shown (never on Linux), and
// showing one over the caller's owner window; whether messages stay headless (no box and no
// presenter).
bool SystemMessageBoxesAvailable();
bool ShowSystemMessageBox(MessageKind kind, const std::string& caption, const std::string& text, void* ownerWindow);
bool HeadlessMessages();

// file_dialog_linux.cpp / file_dialog_win.cpp
bool SystemFileDialogsAvailable();
bool RunSystemFileDialog(const DialogRequest& request, std::string& chosen);

// The kit's hooks registered through SetKitFileDialog and SetQuestionWindow, or null.
KitFileDialog RegisteredKitFileDialog();
QuestionWindow RegisteredQuestionWindow();
// The kit's wait, owner look-up and window watch registered through SetChooserWait,
// SetChooserOwner and SetChooserWatch, or null.
ChooserWait RegisteredChooserWait();
ChooserOwner RegisteredChooserOwner();
const ChooserWatch* RegisteredChooserWatch();

// files.cpp: FileWriter's claim on its temp name, waiting while another writer of this process
// holds it; and its release.
void ClaimTempName(const std::string& temp);
void ReleaseTempName(const std::string& temp);

#if !defined(_WIN32)
// registry_linux.cpp: the folder of the user's own settings store (it may not exist yet).
std::string OwnSettingsFolder();
#endif

// True when the environment variable QX_HEADLESS is set to something other than "" or "0".
bool HeadlessByEnvironment();

} // namespace qx::os::detail
