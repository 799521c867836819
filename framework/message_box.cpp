// Message boxes for the plug-in, passed to the OS layer's boxes.
#include "framework/message_box.h"

#include "platform/os/message_box.h"

namespace {

// Constructing a std::string from a null char pointer is undefined behaviour, so the C-string
// forms pass both texts through here first.
std::string OrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

bool ShowMessageBox(const std::string& caption, const std::string& text, bool question, void* ownerWindow)
{
    // Only this branch has an answer to pass on. An error box just gets dismissed, so the false
    // below carries no information about the user.
    if (question) return qx::os::AskYesNo(caption, text, ownerWindow);
    qx::os::ShowErrorMessage(caption, text, ownerWindow);
    return false;
}

void ShowErrorBox(const std::string& caption, const std::string& text)
{
    ShowMessageBox(caption, text, false);
}

void ShowErrorMessage(const char* caption, const char* text, void* ownerWindow)
{
    ShowMessageBox(OrEmpty(caption), OrEmpty(text), false, ownerWindow);
}

bool AskYesNo(const char* caption, const char* text, void* ownerWindow)
{
    return ShowMessageBox(OrEmpty(caption), OrEmpty(text), true, ownerWindow);
}
