// The platform-neutral part of the message boxes: headless mode, recorded messages and scripted
// answers.
#include "platform/os/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/library_static.h"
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

// The recorded messages and the scripted answers. Never destroyed: a host's thread may still show
// a message while exit() runs the library's static destructors. The library's unload empties them
// (EmptyMessagesAtUnload), so nothing of theirs stays behind.
struct Messages {
    StaticLock lock;
    std::vector<MessageRecord> records;  // oldest first
    std::vector<bool> scriptedAnswers;   // next first
};

Messages& TheMessages()
{
    static LibraryStatic<Messages> messages;
    return *messages;
}

struct EmptyMessagesAtUnload {
    ~EmptyMessagesAtUnload()
    {
        Messages& m = TheMessages();
        std::lock_guard<StaticLock> guard(m.lock);
        std::vector<MessageRecord>().swap(m.records);
        std::vector<bool>().swap(m.scriptedAnswers);
    }
} gEmptyMessagesAtUnload;

std::atomic<MessagePresenter> gPresenter{nullptr};
std::atomic<QuestionWindow> gQuestionWindow{nullptr};

void Record(const MessageRecord& message)
{
    Messages& m = TheMessages();
    std::lock_guard<StaticLock> guard(m.lock);
    if (m.records.size() >= kMaxRecords)
        m.records.erase(m.records.begin());
    m.records.push_back(message);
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
        Messages& m = TheMessages();
        std::lock_guard<StaticLock> guard(m.lock);
        if (kind == MessageKind::Question && !m.scriptedAnswers.empty()) {
            answer = m.scriptedAnswers.front();
            m.scriptedAnswers.erase(m.scriptedAnswers.begin());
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
    Messages& m = TheMessages();
    std::lock_guard<StaticLock> guard(m.lock);
    std::vector<MessageRecord> out;
    out.swap(m.records);
    return out;
}

void SetMessagePresenter(MessagePresenter presenter) { gPresenter.store(presenter); }

void SetQuestionWindow(QuestionWindow window) { gQuestionWindow.store(window); }

void ScriptYesNoAnswers(std::vector<bool> answers)
{
    Messages& m = TheMessages();
    std::lock_guard<StaticLock> guard(m.lock);
    m.scriptedAnswers = std::move(answers);
}

} // namespace qx::os
