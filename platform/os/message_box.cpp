// The platform-neutral part of the message boxes: headless mode, recorded messages and scripted
// answers.
#include "platform/os/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

bool HeadlessByEnvironment()
{
    const char* v = std::getenv("QX_HEADLESS");
    return v && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

} // namespace detail

namespace {

constexpr size_t kMaxRecords = 256;

std::mutex gMessageMutex;
std::deque<MessageRecord> gRecords;
std::deque<bool> gScriptedAnswers;
std::atomic<MessagePresenter> gPresenter{nullptr};
std::atomic<QuestionWindow> gQuestionWindow{nullptr};

void Record(const MessageRecord& message)
{
    std::lock_guard<std::mutex> guard(gMessageMutex);
    if (gRecords.size() >= kMaxRecords)
        gRecords.pop_front();
    gRecords.push_back(message);
}

void PrintAnswered(const std::string& caption, const std::string& text, bool answer)
{
    std::fprintf(stderr, "%s: %s [%s]\n", caption.c_str(), text.c_str(), answer ? "Yes" : "No");
}

// Headless: print, and answer a question from the script or with the safe default No.
bool Headless(MessageKind kind, const std::string& caption, const std::string& text)
{
    bool answer = false;
    {
        std::lock_guard<std::mutex> guard(gMessageMutex);
        if (kind == MessageKind::Question && !gScriptedAnswers.empty()) {
            answer = gScriptedAnswers.front();
            gScriptedAnswers.pop_front();
        }
    }
    if (kind == MessageKind::Question)
        PrintAnswered(caption, text, answer);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return answer;
}

// A question asked in the kit's window, when one is registered and can be shown; the answer is
// printed as a headless one is.
std::optional<bool> AskInWindow(const std::string& caption, const std::string& text, void* ownerWindow)
{
    const QuestionWindow window = gQuestionWindow.load();
    if (!window || detail::HeadlessMessages())
        return std::nullopt;
    const std::optional<bool> answer = window(caption, text, ownerWindow);
    if (answer)
        PrintAnswered(caption, text, *answer);
    return answer;
}

bool Deliver(MessageKind kind, const std::string& caption, const std::string& text, void* ownerWindow)
{
    const bool system = detail::SystemMessageBoxesAvailable();
    if (!system && kind == MessageKind::Question) {
        // The user answered in a window: nothing more to show.
        if (const std::optional<bool> answer = AskInWindow(caption, text, ownerWindow)) {
            Record({kind, caption, text, *answer, ownerWindow});
            return *answer;
        }
    }
    const bool answer = system ? detail::ShowSystemMessageBox(kind, caption, text, ownerWindow) : Headless(kind, caption, text);
    const MessageRecord message{kind, caption, text, answer, ownerWindow};
    // The presenter shows what stderr got, the answer already taken: it never waits for the user.
    if (!system && !detail::HeadlessMessages())
        if (const MessagePresenter presenter = gPresenter.load())
            presenter(message);
    Record(message);
    return answer;
}

} // namespace

namespace detail {
QuestionWindow RegisteredQuestionWindow() { return gQuestionWindow.load(); }
} // namespace detail

void ShowErrorMessage(const std::string& caption, const std::string& text, void* ownerWindow)
{
    Deliver(MessageKind::Error, caption, text, ownerWindow);
}

void ShowMessage(const std::string& caption, const std::string& text, void* ownerWindow)
{
    Deliver(MessageKind::Info, caption, text, ownerWindow);
}

bool AskYesNo(const std::string& caption, const std::string& text, void* ownerWindow)
{
    return Deliver(MessageKind::Question, caption, text, ownerWindow);
}

std::vector<MessageRecord> TakeMessageRecords()
{
    std::lock_guard<std::mutex> guard(gMessageMutex);
    std::vector<MessageRecord> out(gRecords.begin(), gRecords.end());
    gRecords.clear();
    return out;
}

void SetMessagePresenter(MessagePresenter presenter) { gPresenter.store(presenter); }

void SetQuestionWindow(QuestionWindow window) { gQuestionWindow.store(window); }

void ScriptYesNoAnswers(std::vector<bool> answers)
{
    std::lock_guard<std::mutex> guard(gMessageMutex);
    gScriptedAnswers.assign(answers.begin(), answers.end());
}

} // namespace qx::os
