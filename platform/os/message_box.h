// Message boxes, over an owner window when the caller gives one (the editor's window, as a file
// dialog's owner: the pointer-sized system window id).
// Windows: MessageBoxW, blocking the calling (user-interface) thread, owned by the top-level window
// that holds the owner window when the calling thread runs it (Windows disables it meanwhile), else
// unowned.
// Linux: an error or information never blocks: it is printed as "caption: text" on stderr,
// recorded, and shown by a presenter registered from above (the GUI kit's message window). A
// question is asked in the question window registered from above (the kit's), which waits for the
// user's answer; without one, or without a display, it takes the safe default No unless a test
// scripted the answer, and the presenter shows it with the answer taken.
// Both systems are headless (stderr and records only: no box, no presenter) when the environment
// variable QX_HEADLESS is set to a value other than "0" or after SetHeadlessMessagesForTesting(true);
// so are batch hosts and tests.
// Every message is recorded on both systems (the last 256). All functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::os {

enum class MessageKind { Error, Info, Question };

struct MessageRecord {
    MessageKind kind;
    std::string caption;
    std::string text;
    bool answer;  // questions: the answer given (true = Yes); false otherwise
    void* ownerWindow = nullptr;  // the window it opens over, or null
};

// OK, error icon
void ShowErrorMessage(const std::string& caption, const std::string& text, void* ownerWindow = nullptr);
// OK, no icon
void ShowMessage(const std::string& caption, const std::string& text, void* ownerWindow = nullptr);
// Yes/No, no icon; true on Yes
bool AskYesNo(const std::string& caption, const std::string& text, void* ownerWindow = nullptr);

// Linux: shows a message to the user without blocking; false when it cannot (no display), and the
// message then reaches stderr only. Windows shows its own boxes and never calls one.
using MessagePresenter = bool (*)(const MessageRecord& message);
void SetMessagePresenter(MessagePresenter presenter);  // null: stderr only

// Linux: asks a question in a window of the kit, over the owner window when one is given, and
// waits for the user's answer (Escape = No); std::nullopt when no window can be shown, and the
// question then takes the headless answer. Registered from above (the kit); null: none.
using QuestionWindow = std::optional<bool> (*)(const std::string& caption, const std::string& text,
                                               void* ownerWindow);
void SetQuestionWindow(QuestionWindow window);

// --- Test hooks -----------------------------------------------------------------------------
std::vector<MessageRecord> TakeMessageRecords();      // returns and clears the records
void ScriptYesNoAnswers(std::vector<bool> answers);   // answers for the next questions, in order
void SetHeadlessMessagesForTesting(bool headless);    // overrides QX_HEADLESS either way

} // namespace qx::os
