// Message boxes without an owner window. They block until answered, so they are shown on the
// user-interface thread only; the audio side queues its messages to the idle queue.
#pragma once

#include <string>

// A question (Yes/No, no icon) answers true on Yes; an error box (OK, error icon) answers false.
bool ShowMessageBox(const std::string& caption, const std::string& text, bool question);
void ShowErrorBox(const std::string& caption, const std::string& text);
// The C-string forms; a missing text shows as empty.
void ShowErrorMessage(const char* caption, const char* text);
bool AskYesNo(const char* caption, const char* text);
