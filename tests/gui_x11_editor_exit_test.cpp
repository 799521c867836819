// A host that ends its process with the plug-in's editor open (GDK calls exit() at a fatal X error
// while the host's GUI thread idles the editor): nothing that thread or the kit's threads reach may
// be destroyed by exit(), which runs the library's static destructors. Under a virtual display the
// built plug-in runs in a host program of its own (tests/programs/editor_exit_host.cpp), in child
// processes: once with the host's work (idling, closing and opening the editor, closing the
// plug-in) done after every static destructor of the library, and many times with a GUI thread
// idling the editor while the main thread exits, each exit at another point of the idles. Every
// child must end as its host asked, none by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_x11_virtual_display.h"
#include "tests/support/test_support.h"

#if defined(QX_TEST_LOADS_PRODUCT) && defined(QX_TEST_EDITOR_EXIT_HOST)
namespace qx::gui {
namespace {

// How the host's process ended: "exit N", "signal NAME", or "did not end" (then it is killed).
std::string EndOfExitingHost(const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(QX_TEST_EDITOR_EXIT_HOST)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        // A host that ends its process with the plug-in open leaves it, and its connections, to the
        // process's end: under AddressSanitizer that is no leak to report.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "did not end";
    }
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

class GuiX11EditorExit : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
    }

    test::VirtualDisplay display;
    const std::string plugIn = qx::test::PluginFile("Zarkel2");
};

// The host's exit handler, registered before the library was loaded, runs after the library's
// static destructors: the editor it idles, closes and opens again, and the plug-in it closes, find
// everything whole (the kit's timers, clock and connections, the skin cache and its lock, the
// message windows' registry, the engine's shared texts).
TEST_F(GuiX11EditorExit, AHostsWorkAfterTheLibrarysDestructorsFindsTheEditorWhole)
{
    EXPECT_EQ(EndOfExitingHost({plugIn, "after-destructors"}), "exit 0");
}

// The real form: the host's GUI thread opens the editor and idles it without pause while the main
// thread calls exit(), after a different number of idles each run.
TEST_F(GuiX11EditorExit, AGuiThreadIdlingTheEditorWhileTheHostExitsNeverCrashesIt)
{
    // Under ThreadSanitizer each child's editor takes seconds to open: fewer runs.
    const int runs = qx::test::kThreadSanitizer ? 4 : 24;
    int ended = 0;
    for (int k = 0; k < runs; ++k) {
        const std::string idles = std::to_string(5 + 7 * k);
        SCOPED_TRACE("exit after " + idles + " idles");
        const std::string end = EndOfExitingHost({plugIn, "thread", idles});
        EXPECT_EQ(end, "exit 0");
        ended += end == "exit 0" ? 1 : 0;
    }
    EXPECT_EQ(ended, runs);
}

} // namespace
} // namespace qx::gui
#endif
