// Message boxes without an owner window.
// Windows: MessageBoxW(NULL, ...), blocking the calling (user-interface) thread.
// Linux: never blocks: prints "caption: text" to stderr, records the message, and a question
// takes the safe default No unless a test scripted the answer.
// Windows behaves like Linux (headless) when the environment variable QX_HEADLESS is set to a
// value other than "0" or after SetHeadlessMessagesForTesting(true); so do batch hosts and tests.
// Every message is recorded on both systems (the last 256). All functions are thread-safe.
#pragma once

#include <string>
#include <vector>

namespace qx::os {

enum class MessageKind { Error, Info, Question };

struct MessageRecord {
    MessageKind kind;
    std::string caption;
    std::string text;
    bool answer;  // questions: the answer given (true = Yes); false otherwise
};

void ShowErrorMessage(const std::string& caption, const std::string& text);  // OK, error icon
void ShowMessage(const std::string& caption, const std::string& text);       // OK, no icon
bool AskYesNo(const std::string& caption, const std::string& text);          // Yes/No, no icon; true on Yes

// --- Test hooks -----------------------------------------------------------------------------
std::vector<MessageRecord> TakeMessageRecords();      // returns and clears the records
void ScriptYesNoAnswers(std::vector<bool> answers);   // answers for the next questions, in order
void SetHeadlessMessagesForTesting(bool headless);    // Windows only; Linux is always headless

} // namespace qx::os
