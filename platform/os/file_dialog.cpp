// The platform-neutral part of the file dialogs: filter patterns, default extension and scripted
// test answers.
#include "platform/os/file_dialog.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/library_static.h"
#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

// Records each dialog request, then gets the answer from the system dialog or, when that is
// unavailable, from the scripted queue. Requests and answers share one locked store, while the
// callbacks registered from above sit in atomics that the platform code reads through small
// getters. The pattern and extension helpers turn a request's loose spellings into one form for
// the dialogs.
std::vector<std::string> DialogPatterns(const DialogRequest& request)
{
    std::vector<std::string> patterns;
    for (const std::string& e : request.extensions) {
        if (e.empty())
            continue;
        if (e.find_first_of("*?") != std::string::npos)
            patterns.push_back(e);
        else
            patterns.push_back("*." + (e[0] == '.' ? e.substr(1) : e));
    }
    if (patterns.empty())
        patterns.push_back("*.*");
    return patterns;
}

std::string DialogDefaultExtension(const DialogRequest& request)
{
    std::string e = request.defaultExtension;
    // "*.fxp" loses its star, then its dot, and gives "fxp". "*.*" is left as "*" and "tar.gz"
    // keeps an inner dot, so both give an empty result.
    if (!e.empty() && e[0] == '*')
        e.erase(0, 1);
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    if (e.find_first_of("*?.") != std::string::npos)
        return {};
    return e;
}

} // namespace detail

namespace {

constexpr size_t kMaxRequests = 256;

// The dialogs asked for and the scripted answers. Never destroyed: a host's thread may still run a
// dialog while exit() runs the library's static destructors. The library's unload empties them
// (EmptyDialogsAtUnload), so nothing of theirs stays behind.
struct Dialogs {
    StaticLock lock;
    std::vector<DialogRequest> requests;              // oldest first
    std::vector<std::optional<std::string>> answers;  // next first
};

Dialogs& TheDialogs()
{
    static LibraryStatic<Dialogs> dialogs;
    return *dialogs;
}

struct EmptyDialogsAtUnload {
    ~EmptyDialogsAtUnload()
    {
        Dialogs& d = TheDialogs();
        std::lock_guard<StaticLock> guard(d.lock);
        // Swapping with an empty temporary frees the vector's memory as well, which clear() would
        // not do.
        std::vector<DialogRequest>().swap(d.requests);
        std::vector<std::optional<std::string>>().swap(d.answers);
    }
} gEmptyDialogsAtUnload;

std::atomic<KitFileDialog> gKitDialog{nullptr};
std::atomic<ChooserWait> gChooserWait{nullptr};
std::atomic<ChooserOwner> gChooserOwner{nullptr};
// Only the pointer is kept, so the watch must stay valid as long as it is registered.
std::atomic<const ChooserWatch*> gChooserWatch{nullptr};

} // namespace

namespace detail {
KitFileDialog RegisteredKitFileDialog() { return gKitDialog.load(); }
ChooserWait RegisteredChooserWait() { return gChooserWait.load(); }
ChooserOwner RegisteredChooserOwner() { return gChooserOwner.load(); }
const ChooserWatch* RegisteredChooserWatch() { return gChooserWatch.load(); }
} // namespace detail

std::string BuildDialogFilter(const DialogRequest& request)
{
    std::string joined;
    for (const std::string& p : detail::DialogPatterns(request)) {
        if (!joined.empty())
            joined += ';';
        joined += p;
    }
    // Without a description the patterns stand in for it: "fxp" and "fxb" alone show as
    // "*.fxp;*.fxb".
    std::string filter = request.filterText.empty() ? joined : request.filterText;
    // The NULs are part of the string's length, so c_str() read as plain text would stop after the
    // description.
    filter += '\0';
    filter += joined;
    filter += '\0';
    filter += '\0';
    return filter;
}

bool RunFileDialog(const DialogRequest& request, std::string& chosenUtf8Path)
{
    std::optional<std::string> answer;
    {
        Dialogs& d = TheDialogs();
        std::lock_guard<StaticLock> guard(d.lock);
        // At the limit of 256 the oldest request is dropped, so a host that never takes them
        // cannot make the list grow without end.
        if (d.requests.size() >= kMaxRequests)
            d.requests.erase(d.requests.begin());
        d.requests.push_back(request);
    }
    // The lock is already released here, so a dialog that stays open does not block other threads
    // that use the store.
    if (detail::SystemFileDialogsAvailable()) {
        std::string chosen;
        if (!detail::RunSystemFileDialog(request, chosen))
            return false;
        answer = std::move(chosen);
    } else {
        Dialogs& d = TheDialogs();
        std::lock_guard<StaticLock> guard(d.lock);
        if (!d.answers.empty()) {
            answer = std::move(d.answers.front());
            d.answers.erase(d.answers.begin());
        }
    }
    // A scripted nullopt, an empty path and a script that has run out all count as cancelled, and
    // the caller's path stays untouched.
    if (!answer || answer->empty())
        return false;
    chosenUtf8Path = *answer;
    return true;
}

void SetKitFileDialog(KitFileDialog dialog) { gKitDialog.store(dialog); }

void SetChooserWait(ChooserWait wait) { gChooserWait.store(wait); }

void SetChooserOwner(ChooserOwner owner) { gChooserOwner.store(owner); }

void SetChooserWatch(const ChooserWatch* watch) { gChooserWatch.store(watch); }

void ScriptDialogAnswers(std::vector<std::optional<std::string>> answers)
{
    Dialogs& d = TheDialogs();
    std::lock_guard<StaticLock> guard(d.lock);
    // Replaces answers still waiting from an earlier script rather than adding to them.
    d.answers = std::move(answers);
}

std::vector<DialogRequest> TakeDialogRequests()
{
    Dialogs& d = TheDialogs();
    std::lock_guard<StaticLock> guard(d.lock);
    std::vector<DialogRequest> out;
    out.swap(d.requests);
    return out;
}

} // namespace qx::os
