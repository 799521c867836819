// The system's own open and save dialogs (Windows; under wine they need a display, which the test
// scripts give them): a helper thread answers the real dialog with a file in another folder, and the
// host's current folder is the same after it as before.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/file_dialog.h"
#include "tests/support/os_win32_dialogs.h"
#include "tests/support/test_support.h"

namespace {

using qx::os::DialogMode;
using qx::os::DialogRequest;

using qx::test::FindDialogOfThisProcess;

// While it lives, a thread answers the next system file dialog of this process: it types `path`
// into the name box and presses OK. A dialog still open 20 s after that is cancelled, so the caller
// never waits on a dialog nobody answers.
class DialogAnswer {
public:
    explicit DialogAnswer(const std::string& path) : answer(std::filesystem::u8path(path).wstring())
    {
        thread = std::thread([this] { Run(); });
    }
    ~DialogAnswer()
    {
        done.store(true);
        thread.join();
    }
    bool Answered() const { return answered.load(); }

private:
    void Run()
    {
        std::chrono::steady_clock::time_point typed{};
        while (!done.load()) {
            if (HWND dialog = FindDialogOfThisProcess()) {
                const auto now = std::chrono::steady_clock::now();
                if (!answered.load()) {
                    // The explorer dialog's name box: a combo box on Windows, an edit box under wine.
                    HWND name = GetDlgItem(dialog, 0x47c);  // cmb13
                    if (!name)
                        name = GetDlgItem(dialog, 0x480);  // edt1
                    if (name) {
                        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.c_str()));
                        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                        answered.store(true);
                        typed = now;
                    }
                } else if (now - typed > std::chrono::seconds(20)) {
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    typed = now;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::wstring answer;
    std::atomic<bool> done{false};
    std::atomic<bool> answered{false};
    std::thread thread;
};

std::filesystem::path ProcessFolder() { return std::filesystem::current_path(); }

class SystemFileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        qx::os::SetHeadlessDialogsForTesting(false);
        before = ProcessFolder();
        host = qx::test::MakeTempDir("dialog_host");
        elsewhere = qx::test::MakeTempDir("dialog_elsewhere");
        std::filesystem::current_path(std::filesystem::u8path(host));
    }
    void TearDown() override
    {
        std::filesystem::current_path(before);
        qx::os::SetHeadlessDialogsForTesting(true);
        qx::os::TakeDialogRequests();
    }
    std::filesystem::path before;
    std::string host;
    std::string elsewhere;
};

} // namespace

TEST_F(SystemFileDialog, OpenAndSaveLeaveTheHostsCurrentFolderWhereItWas)
{
    const std::string existing = elsewhere + "\\chosen.fxp";
    std::ofstream(std::filesystem::u8path(existing)) << "x";
    struct Case {
        DialogMode mode;
        std::string answer;
    };
    for (const Case& c : {Case{DialogMode::Open, existing}, Case{DialogMode::Save, elsewhere + "\\new.fxp"}}) {
        SCOPED_TRACE(c.mode == DialogMode::Open ? "open" : "save");
        DialogRequest request;
        request.mode = c.mode;
        request.title = "Preset";
        request.extensions = {"fxp"};
        request.defaultExtension = "fxp";
        request.initialFolder = elsewhere;
        std::string chosen;
        bool ok = false;
        {
            const DialogAnswer answer(c.answer);
            ok = qx::os::RunFileDialog(request, chosen);
            if (!answer.Answered())
                GTEST_SKIP() << "no system dialog came up to answer";
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(chosen).parent_path(),
                                                std::filesystem::u8path(elsewhere)))
            << chosen;
        EXPECT_TRUE(std::filesystem::equivalent(ProcessFolder(), std::filesystem::u8path(host)))
            << ProcessFolder().string();
    }
}

#endif
