// The editor's file buttons through the built library, as a user meets them on a Linux desktop:
// qxhost's editor mode opens Zarkel2's editor in an X window (on an Xvfb server of the test's own)
// with dialogs shown, and the desktop's chooser is a stand-in zenity first on PATH that answers
// with the path the test gives it, tied to qxhost's window. Layer 1's "Sv" writes a program that qxhost loads back as the
// same program, its "Ld" restores that program after a change, and the back page's tuning "Load"
// moves note 69 to the file's frequency. A zenity that refuses to be tied to a window still saves,
// and a chooser still open when qxhost is killed ends with it.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/audio_measure.h"
#include "tests/support/gui_x11_virtual_display.h"
#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"

extern char** environ;

namespace {

using qx::test::Quote;
using qx::test::RunQxHost;
using qx::test::ToolRun;

// Points of the window the tests click: the compact strip's "Layers" and "Settings", layer 1's
// "Ld" and "Sv" on the layer panel (rows from y 505), the back page's tuning "Load".
struct Point {
    int x, y;
};
constexpr Point kShowLayers{455, 548};
constexpr Point kSettings{765, 540};
constexpr Point kLayer1Load{403, 540};
constexpr Point kLayer1Save{418, 540};
constexpr Point kTuningLoad{795, 429};

std::string At(Point p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// The chooser: its name and arguments, one a line, into $QX_CHOOSER_ARGS; then the path in
// $QX_CHOOSER_ANSWER, as a chooser answers a choice.
constexpr const char* kStandInZenity = R"(#!/bin/sh
{
  printf '%s\n' "${0##*/}"
  printf '%s\n' "$@"
} > "$QX_CHOOSER_ARGS"
printf '%s\n' "$QX_CHOOSER_ANSWER"
exit 0
)";

// zenity 3.90 to 3.92: --attach is refused at once (status 255), no chooser shown. Otherwise as the
// chooser above.
constexpr const char* kRefusingZenity = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in
    --attach*) echo "This option is not available. Please see --help for all possible usages." >&2; exit 255;;
  esac
done
{
  printf '%s\n' "${0##*/}"
  printf '%s\n' "$@"
} > "$QX_CHOOSER_ARGS"
printf '%s\n' "$QX_CHOOSER_ANSWER"
exit 0
)";

// A chooser left open: its pid and its parent's (qxhost's) into $QX_CHOOSER_ARGS.pids, then it waits
// (fifteen seconds at most) and cancels.
constexpr const char* kWaitingZenity = R"(#!/bin/sh
echo "$$ $PPID" > "$QX_CHOOSER_ARGS.tmp" && mv "$QX_CHOOSER_ARGS.tmp" "$QX_CHOOSER_ARGS.pids"
n=0
while [ $n -lt 300 ]; do sleep 0.05; n=$((n + 1)); done
exit 1
)";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first channel of a 32-bit float WAV file, and its rate; empty when it is not one.
std::vector<float> FirstChannel(const std::string& path, double& rate)
{
    const std::string bytes = ReadText(path);
    const auto word = [&bytes](size_t at, size_t width) {
        uint32_t v = 0;
        for (size_t k = 0; k < width; ++k)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return {};
    uint32_t channels = 0, bits = 0, format = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = word(at + 4, 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return {};
        if (id == "fmt " && size >= 16) {
            format = word(body, 2);
            channels = word(body + 2, 2);
            rate = word(body + 4, 4);
            bits = word(body + 14, 2);
        } else if (id == "data") {
            if (format != 3 || bits != 32 || channels == 0)
                return {};
            std::vector<float> samples(size / 4 / channels);
            for (size_t i = 0; i < samples.size(); ++i)
                std::memcpy(&samples[i], bytes.data() + body + i * 4 * channels, 4);
            return samples;
        }
        at = body + size + (size & 1);
    }
    return {};
}

// The arguments a chooser received without the one that ties it to the host's window, which must
// be there: "--attach=" and a window id.
std::string Untied(const std::string& received)
{
    const std::string attach = "\n--attach=";
    const size_t at = received.find(attach);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the chooser is tied to no window: " << received;
        return received;
    }
    const size_t end = received.find('\n', at + 1);
    const std::string id = received.substr(at + attach.size(), end - at - attach.size());
    EXPECT_TRUE(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos && std::stoul(id) != 0)
        << "not a window id: " << id;
    return received.substr(0, at) + received.substr(end);
}

class HostEditorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
        dir = qx::test::MakeTempDir("host_editor_files");
        const std::string bin = dir + "/bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(File("settings"));
        std::ofstream(bin + "/zenity") << kStandInZenity;
        ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        // The store of the test's own (the dialogs keep their last folders there); dialogs shown
        // (qxhost is headless unless told otherwise), by the stand-in chooser, first on PATH.
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_REGISTRY_DIR", File("settings")));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_HEADLESS", "0"));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("PATH", bin + (path ? std::string(":") + path : "")));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("KDE_FULL_SESSION", ""));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_CHOOSER_ARGS", File("args.txt")));
        env.push_back(std::make_unique<qx::test::ScopedEnv>("QX_CHOOSER_ANSWER", ""));
    }
    void TearDown() override
    {
        env.clear();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    void InstallChooser(const char* script)
    {
        std::ofstream(dir + "/bin/zenity", std::ios::trunc) << script;
        ASSERT_EQ(chmod((dir + "/bin/zenity").c_str(), 0755), 0);
    }
    // Where a chooser opens with no folder remembered: HOME.
    static std::string HomeArgument()
    {
        const char* home = std::getenv("HOME");
        const std::string folder = home ? home : "";
        return folder.empty() ? "" : "--filename=" + folder + (folder.back() == '/' ? "" : "/") + "\n";
    }

    // qxhost on the product with the options, the editor running the steps while the chooser
    // answers `answer`; what the chooser received comes back in `received`.
    ToolRun RunEditor(const std::string& options, const std::string& script, const std::string& answer,
                      std::string& received)
    {
        std::remove(File("args.txt").c_str());
        qx::test::SetEnv("QX_CHOOSER_ANSWER", answer);
        std::ofstream(File("script.txt"), std::ios::trunc) << script;
        const ToolRun run = Run(options + " --script-file " + Quote(File("script.txt")));
        received = ReadText(File("args.txt"));
        return run;
    }
    ToolRun Run(const std::string& options)
    {
        return RunQxHost(Quote(qx::test::PluginFile("Zarkel2")) + " " + options);
    }

    qx::gui::test::VirtualDisplay display;
    std::string dir;
    std::vector<std::unique_ptr<qx::test::ScopedEnv>> env;
};

TEST_F(HostEditorFiles, LayerOnesSaveWritesAProgramThatLoadsBackAndItsLoadRestoresIt)
{
    // A sound of its own: the upper generator analog, its wave moved.
    const std::string sound = "--set 454=0 --set 0=0.25";
    const std::string report = " --params --program";
    // The name as a user types it, without the extension; blanks, quotes and non-ASCII.
    const std::string typed = File("Warm 'Pad' – Ü");
    const std::string saved = typed + ".fxp";
    std::string received;
    const ToolRun save = RunEditor(sound, "wait 50; click " + At(kShowLayers) + "; click " + At(kLayer1Save) + "; wait 50",
                                   typed, received);
    ASSERT_EQ(save.code, qx::host::kExitOk) << save.err;
    EXPECT_EQ(Untied(received), "zenity\n--file-selection\n--title=Export Sound Program\n--save\n" + HomeArgument() +
                                    "--file-filter=VSTi Standard FXP format | *.fxp\n");
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(saved))) << save.err;

    // Loaded by the host, the file is the program the editor saved.
    const ToolRun loaded = Run("--load-fxp " + Quote(saved) + report);
    const ToolRun expected = Run(sound + report);
    const ToolRun defaults = Run(report);
    ASSERT_EQ(loaded.code, qx::host::kExitOk) << loaded.err;
    ASSERT_EQ(expected.code, qx::host::kExitOk) << expected.err;
    EXPECT_EQ(loaded.out, expected.out);
    EXPECT_NE(expected.out, defaults.out) << "the sound is not the default program";

    // "Ld" on the file, after a change of the same parameters, restores the program; the dialog
    // opens in the folder the save kept.
    const std::string after = File("after.fxp");
    const ToolRun load = RunEditor("--save-fxp " + Quote(after),
                                   "wait 50; set 454=0.666667; set 0=0.75; click " + At(kShowLayers) + "; click " +
                                       At(kLayer1Load) + "; wait 50",
                                   saved, received);
    ASSERT_EQ(load.code, qx::host::kExitOk) << load.err;
    EXPECT_EQ(Untied(received), "zenity\n--file-selection\n--title=Import Sound Program\n--filename=" + dir +
                            "/\n--file-filter=VSTi Standard FXP format | *.fxp\n");
    const ToolRun restored = Run("--load-fxp " + Quote(after) + report);
    ASSERT_EQ(restored.code, qx::host::kExitOk) << restored.err;
    EXPECT_EQ(restored.out, expected.out);
}

TEST_F(HostEditorFiles, TheBackPagesTuningLoadMovesNote69ToTheFilesFrequency)
{
    // Note 69 two semitones up: 7100 cents above note 0 (8.1758 Hz).
    const std::string tuning = File("Just 'A' – Ü.tun");
    std::ofstream(std::filesystem::u8path(tuning)) << "[Tuning]\nnote 69=7100\n";
    const double wanted = 8.175798915643707 * std::pow(2.0, 7100.0 / 1200.0);
    std::string received;
    const ToolRun run = RunEditor("--notes 0:69:100:1.0 --seconds 1.2 --out " + Quote(File("tuned.wav")),
                                  "wait 50; click " + At(kSettings) + "; click " + At(kTuningLoad) + "; wait 50",
                                  tuning, received);
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err;
    EXPECT_EQ(Untied(received), "zenity\n--file-selection\n--title=Load Microtuning Definition\n" + HomeArgument() +
                                    "--file-filter=TUN format | *.tun\n");
    double rate = 0.0;
    const std::vector<float> left = FirstChannel(File("tuned.wav"), rate);
    ASSERT_GT(rate, 0.0);
    const size_t from = static_cast<size_t>(0.2 * rate), to = static_cast<size_t>(0.8 * rate);
    ASSERT_GT(left.size(), to);
    EXPECT_NEAR(qxtest::Cents(qxtest::PeakFrequency(left.data() + from, to - from, rate), wanted), 0.0, 15.0);
}

TEST_F(HostEditorFiles, AZenityThatRefusesToBeTiedToTheWindowStillSavesTheProgram)
{
    InstallChooser(kRefusingZenity);
    const std::string saved = File("Refused.fxp");
    std::string received;
    const ToolRun save =
        RunEditor("", "wait 50; click " + At(kShowLayers) + "; click " + At(kLayer1Save) + "; wait 50", saved, received);
    ASSERT_EQ(save.code, qx::host::kExitOk) << save.err;
    EXPECT_TRUE(std::filesystem::exists(saved)) << "the refused chooser was taken for a cancel: " << save.err;
    // Run again without the option it refused.
    EXPECT_EQ(received, "zenity\n--file-selection\n--title=Export Sound Program\n--save\n" + HomeArgument() +
                            "--file-filter=VSTi Standard FXP format | *.fxp\n");
}

// Whether a process is gone (or only waits to be reaped).
bool Ended(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(HostEditorFiles, AChooserStillOpenWhenTheHostIsKilledEndsWithIt)
{
    InstallChooser(kWaitingZenity);
    std::ofstream(File("script.txt"), std::ios::trunc)
        << "wait 50; click " + At(kShowLayers) + "; click " + At(kLayer1Save) + "; wait 50";
    // Through a shell that stays to report how qxhost ended.
    const std::string command = Quote(qx::test::BinDir() + "/qxhost") + " " +
                                Quote(qx::test::PluginFile("Zarkel2")) + " --script-file " + Quote(File("script.txt")) +
                                " >" + Quote(File("out.txt")) + " 2>&1; exit $?";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t shell = -1;
    ASSERT_EQ(posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    std::string pids;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         pids.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        pids = ReadText(File("args.txt.pids"));
    pid_t chooser = -1, host = -1;
    if (!pids.empty())
        std::sscanf(pids.c_str(), "%d %d", &chooser, &host);
    if (chooser > 0 && host > 0)
        kill(host, SIGKILL);
    else
        kill(shell, SIGKILL);
    int status = 0;
    waitpid(shell, &status, 0);
    ASSERT_GT(chooser, 0) << "the chooser never ran: " << ReadText(File("out.txt"));

    bool ended = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !(ended = Ended(chooser)) && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    }
    EXPECT_TRUE(ended) << "the chooser stayed open without its host";
    if (!ended)
        kill(chooser, SIGKILL);
}

} // namespace

#endif
