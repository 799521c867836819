// The system's message boxes over an editor's window (Windows; under wine they need a display, which
// the test scripts give them): a box raised over the editor is owned by the host's window that holds
// it, which Windows disables until the box is answered, so the editor takes no click meanwhile; a
// host window of another thread leaves the box unowned, as every box was.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os/message_box.h"
#include "tests/support/os_win32_dialogs.h"

namespace {

// What a box showed while it was up: its owner and whether the host's window took input.
struct WhileUp {
    bool seen = false;
    HWND owner = nullptr;
    bool hostEnabled = true;
};

// Answers the next box of this process with No once it is up (20 s at most), noting its owner and
// whether `host` was enabled meanwhile.
WhileUp AnswerNo(HWND host, const std::atomic<bool>& returned)
{
    WhileUp up;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !returned.load() && std::chrono::steady_clock::now() < until;) {
        if (const HWND box = qx::test::FindDialogOfThisProcess()) {
            up.seen = true;
            up.owner = GetWindow(box, GW_OWNER);
            up.hostEnabled = IsWindowEnabled(host) != FALSE;
            PostMessageW(box, WM_COMMAND, IDNO, 0);
            return up;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return up;
}

// A host's top-level window on a thread of its own, pumping its messages until it is closed.
class ForeignHost {
public:
    ForeignHost()
    {
        thread = std::thread([this] {
            threadId.store(GetCurrentThreadId());
            window.store(CreateWindowExW(0, L"STATIC", L"Foreign host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                         500, 360, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                if (m.message == WM_APP) break;
                DispatchMessageW(&m);
            }
            DestroyWindow(window.load());
        });
        while (!window.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ForeignHost()
    {
        PostThreadMessageW(threadId.load(), WM_APP, 0, 0);
        thread.join();
    }
    std::atomic<HWND> window{nullptr};

private:
    std::atomic<DWORD> threadId{0};
    std::thread thread;
};

TEST(SystemMessageBox, ABoxOverTheEditorDisablesTheHostsWindowOfItsThreadUntilAnswered)
{
    qx::os::SetHeadlessMessagesForTesting(false);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 600, 420,
                                      nullptr, nullptr, instance, nullptr);
    ASSERT_TRUE(host);
    ForeignHost foreign;
    ASSERT_TRUE(foreign.window.load());
    struct Case {
        const char* what;
        HWND host;   // the top-level window the editor sits in
        bool owned;  // whether the box is owned by it
    } cases[] = {{"the editor in a host window of this thread", host, true},
                 {"the editor in a host window of another thread", foreign.window.load(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND editor = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 400, 300, c.host, nullptr,
                                            instance, nullptr);
        std::atomic<bool> returned{false};
        WhileUp up;
        std::thread answer([&] { up = AnswerNo(c.host, returned); });
        const bool yes = qx::os::AskYesNo("Save Program", "Overwrite existing file ?", editor);
        returned.store(true);
        answer.join();
        EXPECT_FALSE(yes);
        ASSERT_TRUE(up.seen) << "no box came up";
        EXPECT_EQ(up.owner, c.owned ? c.host : nullptr);
        EXPECT_EQ(up.hostEnabled, !c.owned) << "the host's window took input while the box was up";
        EXPECT_TRUE(IsWindowEnabled(c.host)) << "the host's window stays disabled after the box";
        DestroyWindow(editor);
    }
    DestroyWindow(host);
    qx::os::TakeMessageRecords();
    qx::os::SetHeadlessMessagesForTesting(true);
}

} // namespace

#endif
