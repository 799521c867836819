// Message boxes, over an owner window when the caller has one (FileDialog_c::ParentWindowOf: the
// editor's window while it is open), else where the system puts them. They block until answered,
// so they are shown on the user-interface thread only; the audio side queues its messages to the
// idle queue.
#pragma once

#include <string>

// A question (Yes/No, no icon) answers true on Yes; an error box (OK, error icon) answers false.
bool ShowMessageBox(const std::string& caption, const std::string& text, bool question, void* ownerWindow = nullptr);
void ShowErrorBox(const std::string& caption, const std::string& text);
// The C-string forms; a missing text shows as empty.
void ShowErrorMessage(const char* caption, const char* text, void* ownerWindow = nullptr);
bool AskYesNo(const char* caption, const char* text, void* ownerWindow = nullptr);
