// qxhost's editor mode: its script steps parsed in-process, and on Linux the built tool opening the
// fixture plug-in's editor in a real X window (on an Xvfb server of the test's own): the editor's
// size before and after opening, the window following the plug-in's size requests, clicks and a
// drag reaching the host as begin-edit/automate/end-edit, a host parameter write shown by the next
// screenshot, keys reaching the plug-in, screenshots with the expected pixels, a hundred reopens,
// and refusals. The default screenshot is written for the Windows build's comparison under wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/gui/mouse.h"
#include "platform/gui/png_codec.h"
#include "platform/vst/aeffect.h"
#include "tests/fixture_plugin/fixture_editor.h"
#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/editor_script.h"
#include "tools/qxhost/file_io.h"

#if !defined(_WIN32)
#include "tests/support/gui_x11_virtual_display.h"
#endif

namespace {

using namespace qx::host;
using qx::gui::CColor;
using qx::gui::RgbaImage;
namespace fx = qx::fixture;

TEST(HostEditorScript, ParsesEveryStepKind)
{
    std::vector<EditorStep> steps;
    std::string error;
    ASSERT_TRUE(ParseEditorScript("wait 100; click 10,20 right shift\n"
                                  "# a comment; not a step\n"
                                  "drag 1,2 30,40 5 control alt ; drag 1,2 3,4\n"
                                  "wheel 5,6 -2 shift; key left; keydown a control; keyup return\n"
                                  "set 1=0.25; shot a.png; expect b.png; close; open; reopen 7; reopen; choose 5,6 7,8",
                                  steps, error))
        << error;
    ASSERT_EQ(steps.size(), 16u);
    using K = EditorStepKind;
    EXPECT_EQ(steps[0].kind, K::kWait);
    EXPECT_EQ(steps[0].count, 100);
    EXPECT_EQ(steps[1].kind, K::kClick);
    EXPECT_EQ(steps[1].x, 10);
    EXPECT_EQ(steps[1].y, 20);
    EXPECT_EQ(steps[1].buttons, qx::gui::kRButton | qx::gui::kShift);
    EXPECT_EQ(steps[2].kind, K::kDrag);
    EXPECT_EQ(steps[2].x2, 30);
    EXPECT_EQ(steps[2].y2, 40);
    EXPECT_EQ(steps[2].count, 5);
    EXPECT_EQ(steps[2].buttons, qx::gui::kLButton | qx::gui::kControl | qx::gui::kAlt);
    EXPECT_EQ(steps[3].count, 10) << "a drag moves in 10 steps unless told";
    EXPECT_EQ(steps[4].kind, K::kWheel);
    EXPECT_EQ(steps[4].count, -2);
    EXPECT_EQ(steps[4].buttons, qx::gui::kShift);
    EXPECT_EQ(steps[5].kind, K::kKey);
    EXPECT_EQ(steps[5].virtualKey, VKEY_LEFT);
    EXPECT_EQ(steps[5].character, 0);
    EXPECT_EQ(steps[6].kind, K::kKeyDown);
    EXPECT_EQ(steps[6].character, 'a');
    EXPECT_EQ(steps[6].keyModifiers, MODIFIER_CONTROL);
    EXPECT_EQ(steps[7].kind, K::kKeyUp);
    EXPECT_EQ(steps[7].virtualKey, VKEY_RETURN);
    EXPECT_EQ(steps[8].kind, K::kSet);
    EXPECT_EQ(steps[8].index, 1);
    EXPECT_FLOAT_EQ(steps[8].value, 0.25f);
    EXPECT_EQ(steps[9].kind, K::kShot);
    EXPECT_EQ(steps[9].file, "a.png");
    EXPECT_EQ(steps[10].kind, K::kExpect);
    EXPECT_EQ(steps[11].kind, K::kClose);
    EXPECT_EQ(steps[12].kind, K::kOpen);
    EXPECT_EQ(steps[13].kind, K::kReopen);
    EXPECT_EQ(steps[13].count, 7);
    EXPECT_EQ(steps[14].count, 1);
    EXPECT_EQ(steps[15].kind, K::kChoose);
    EXPECT_EQ(std::vector<int>({steps[15].x, steps[15].y, steps[15].x2, steps[15].y2}), std::vector<int>({5, 6, 7, 8}));
}

TEST(HostEditorScript, RefusesBadStepsNamingThem)
{
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"jump 1,2", "\"jump 1,2\" is not a step"},
        {"wait", "\"wait\" needs a time in ms"},
        {"wait -5", "whole number of ms"},
        {"click 10", "needs a point"},
        {"click 10,20 sideways", "does not know \"sideways\""},
        {"drag 1,2", "needs two points"},
        {"drag 1,2 3,4 0", "number of steps"},
        {"wheel 1,2 0", "notches"},
        {"key f13", "does not know the key \"f13\""},
        {"key left right", "does not know \"right\""},
        {"set 1", "INDEX=VALUE"},
        {"set 1=1.5", "INDEX=VALUE"},
        {"shot", "a PNG file name"},
        {"close now", "no arguments"},
        {"reopen 0", "a count"},
        {"choose 1,2", "needs two points"},
        {"wait 1\nwait x", "(line 2)"},
    };
    for (const auto& [script, expected] : bad) {
        SCOPED_TRACE(script);
        std::vector<EditorStep> steps;
        std::string error;
        EXPECT_FALSE(ParseEditorScript(script, steps, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    // The command line refuses a bad --script before loading anything.
    std::ostringstream out, err;
    EXPECT_EQ(QxHostMain({"p.so", "--script", "click"}, out, err), kExitUsage);
    EXPECT_NE(err.str().find("editor step \"click\""), std::string::npos) << err.str();
    std::ostringstream helpOut, helpErr;
    ASSERT_EQ(QxHostMain({"--help"}, helpOut, helpErr), kExitOk);
    for (const char* documented : {"--editor", "--script STEPS", "--script-file FILE", "drag X1,Y1 X2,Y2",
                                   "expect FILE.png", "reopen [N]", "choose X,Y PX,PY", "6 the editor\ncannot be shown"})
        EXPECT_NE(helpOut.str().find(documented), std::string::npos) << documented;
}

// The same mode in-process on every system (on Windows a Win32 window, under wine on Xvfb): a size
// key, a drag, a wheel notch and a click with Alt through the system's own host window.
TEST(HostEditorModeInProcess, SizeKeyDragWheelAndModifierClickReachTheHost)
{
#if !defined(_WIN32)
    qx::gui::test::VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(why)) << why;
#endif
    std::ostringstream out, err;
    ASSERT_EQ(QxHostMain({qx::test::PluginFile("qx_fixture"), "--script",
                          "key up; drag 44,90 139,90 5; wheel 100,90 -1; click 120,50 alt"},
                         out, err),
              kExitOk)
        << err.str();
    // Of a drag's automation, the last value (the steps between depend on the system's rounding).
    std::vector<std::string> all, lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    for (size_t k = 0; k < all.size(); ++k)
        if (!(k + 1 < all.size() && all[k].rfind("editor: automate 1 ", 0) == 0 &&
              all[k + 1].rfind("editor: automate 1 ", 0) == 0))
            lines.push_back(all[k]);
    const std::vector<std::string> expected = {
        "editor: rect-before 240 140", "editor: window 240 140", "editor: open 1", "editor: rect-after 240 140",
        "editor: size-window 320 200 done", "editor: key-down up 1", "editor: key-up up 0",
        "editor: begin-edit 1", "editor: automate 1 0.6", "editor: end-edit 1",
        "editor: begin-edit 1", "editor: automate 1 0.5", "editor: end-edit 1",
        "editor: begin-edit 0", "editor: automate 0 0.75", "editor: end-edit 0", "editor: close"};
    EXPECT_EQ(lines, expected) << out.str();
}

#if !defined(_WIN32)

using qx::test::EditorLines;
using qx::test::Quote;
using qx::test::ReadPng;
using qx::test::RunQxHost;
using qx::test::ToolRun;

// The values of the "automate INDEX VALUE" lines for one parameter, in order.
std::vector<float> Automated(const std::vector<std::string>& lines, int index)
{
    std::vector<float> values;
    const std::string prefix = "automate " + std::to_string(index) + " ";
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            values.push_back(std::strtof(line.c_str() + prefix.size(), nullptr));
    return values;
}

::testing::AssertionResult ColourAt(const RgbaImage& image, int x, int y, CColor expected)
{
    if (x >= image.width() || y >= image.height())
        return ::testing::AssertionFailure() << x << "," << y << " is outside the " << image.width() << "x"
                                             << image.height() << " picture";
    const CColor c = image.colourAt(x, y);
    if (c.red == expected.red && c.green == expected.green && c.blue == expected.blue)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << int(c.red) << "," << int(c.green) << ","
                                         << int(c.blue) << " instead of " << int(expected.red) << ","
                                         << int(expected.green) << "," << int(expected.blue);
}

// Every test runs the tool on the fixture under an X server of its own.
class HostEditorMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
        dir = qx::test::MakeTempDir("host_editor_mode");
    }

    ToolRun Run(const std::string& script, const std::string& plugin = "qx_fixture")
    {
        return RunQxHost(Quote(qx::test::PluginFile(plugin)) + " --script " + Quote(script));
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }

    qx::gui::test::VirtualDisplay display;
    std::string dir;
};

// The script whose screenshot the Windows build must reproduce exactly.
constexpr const char* kReferenceScript = "wait 50; shot ";

TEST_F(HostEditorMode, OpensInAWindowOfItsSizeAndShowsAHostWriteByTheNextShot)
{
    const ToolRun run = Run(std::string(kReferenceScript) + File("first.png") + "; set 0=1; wait 30; shot " +
                            File("after_set.png"));
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);
    const std::vector<std::string> expected = {
        "rect-before 240 140", "window 240 140", "open 1", "rect-after 240 140",
        "shot " + File("first.png") + " 240 140", "set 0 1", "shot " + File("after_set.png") + " 240 140",
        "close"};
    EXPECT_EQ(lines, expected) << run.out;

    // The fixture's defaults: the bar filled to 0.8, the slider's handle at 0.1.
    const RgbaImage first = ReadPng(File("first.png"));
    ASSERT_EQ(first.width(), fx::kSmallWidth);
    ASSERT_EQ(first.height(), fx::kSmallHeight);
    const int barY = (fx::kBarTop + fx::kBarBottom) / 2;
    const int sliderY = (fx::kSliderTop + fx::kSliderBottom) / 2;
    const int handleX = fx::kSliderLeft + static_cast<int>(std::lround(0.1 * (fx::kSliderRight - fx::kSliderLeft - fx::kHandleWidth)));
    EXPECT_TRUE(ColourAt(first, 2, 2, fx::kBackgroundColour));
    EXPECT_TRUE(ColourAt(first, fx::kBarLeft + 1, barY, fx::BarColour(0.8f)));
    EXPECT_TRUE(ColourAt(first, fx::kBarRight - 2, barY, fx::kTrackColour));
    EXPECT_TRUE(ColourAt(first, handleX + 1, sliderY, fx::kHandleColour));
    EXPECT_TRUE(ColourAt(first, handleX - 2, sliderY, fx::kTrackColour));

    // The host's write shows by the next screenshot: the bar full, in the colour of 1.
    const RgbaImage after = ReadPng(File("after_set.png"));
    EXPECT_TRUE(ColourAt(after, fx::kBarLeft + 1, barY, fx::BarColour(1.0f)));
    EXPECT_TRUE(ColourAt(after, fx::kBarRight - 2, barY, fx::BarColour(1.0f)));

    // Kept for the Windows build, which must show the same pixels under wine.
    const char* referenceDir = std::getenv("QX_RENDER_REFERENCE_DIR");
    const char* mode = std::getenv("QX_RENDER_REFERENCE_MODE");
    if (referenceDir && mode && std::string(mode) == "write")
        std::filesystem::copy_file(File("first.png"), std::string(referenceDir) + "/fixture_editor.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HostEditorMode, ClicksAndADragReachTheHostAsBracketedAutomation)
{
    const int barY = (fx::kBarTop + fx::kBarBottom) / 2;
    auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    const int mid = (fx::kBarLeft + fx::kBarRight) / 2;
    const int sliderY = (fx::kSliderTop + fx::kSliderBottom) / 2;
    // The handle sits at 0.1 of the track; a drag by half the track's travel adds 0.5.
    const int travel = fx::kSliderRight - fx::kSliderLeft - fx::kHandleWidth;
    const int grab = fx::kSliderLeft + static_cast<int>(std::lround(0.1 * travel)) + fx::kHandleWidth / 2;
    const ToolRun run = Run("click " + at(mid, barY) + "; click " + at(mid, barY) + " right; click " + at(mid, barY) +
                            " shift; click " + at(mid, barY) + " control; click " + at(mid, barY) + " alt; drag " +
                            at(grab, sliderY) + " " + at(grab + travel / 2, sliderY) + " 5; wheel " +
                            at(mid, sliderY) + " -2");
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);

    // A click sets the bar from the point; right, Shift, Control and Alt set their own values.
    const std::vector<float> bar0 = Automated(lines, 0);
    ASSERT_EQ(bar0.size(), 5u) << run.out;
    EXPECT_NEAR(bar0[0], static_cast<float>(mid - fx::kBarLeft) / (fx::kBarRight - fx::kBarLeft - 1), 1e-5);
    EXPECT_EQ(bar0[1], 0.0f);
    EXPECT_EQ(bar0[2], 0.5f);
    EXPECT_EQ(bar0[3], 0.25f);
    EXPECT_EQ(bar0[4], 0.75f);

    // The drag: one begin-edit, automation rising to 0.6, one end-edit; then the wheel's two notches
    // down (X reports each as a press of its own), a bracketed tenth each.
    const std::vector<float> slider = Automated(lines, 1);
    ASSERT_GE(slider.size(), 4u) << run.out;
    const size_t dragged = slider.size() - 2;
    for (size_t k = 1; k < dragged; ++k)
        EXPECT_GT(slider[k], slider[k - 1]) << "the drag's values rise";
    EXPECT_NEAR(slider[dragged - 1], 0.6f, 1e-5);
    EXPECT_NEAR(slider[dragged], 0.5f, 1e-5);
    EXPECT_NEAR(slider[dragged + 1], 0.4f, 1e-5);
    std::vector<std::string> brackets;
    for (const std::string& line : lines)
        if (line.rfind("begin-edit", 0) == 0 || line.rfind("end-edit", 0) == 0)
            brackets.push_back(line);
    const std::vector<std::string> expectedBrackets = {
        "begin-edit 0", "end-edit 0", "begin-edit 0", "end-edit 0", "begin-edit 0", "end-edit 0",
        "begin-edit 0", "end-edit 0", "begin-edit 0", "end-edit 0", "begin-edit 1", "end-edit 1",
        "begin-edit 1", "end-edit 1", "begin-edit 1", "end-edit 1"};
    EXPECT_EQ(brackets, expectedBrackets);
    // Every automation of the drag lies between its begin and end.
    const auto begin = std::find(lines.begin(), lines.end(), "begin-edit 1");
    const auto end = std::find(begin, lines.end(), "end-edit 1");
    EXPECT_EQ(std::count_if(begin, end, [](const std::string& l) { return l.rfind("automate 1 ", 0) == 0; }),
              static_cast<long>(dragged));
}

// A plug-in whose window shows a few idles after the open (or whose map the server has not yet
// shown to the host's connection): the script's first click still lands on it, after an open and
// after a reopen, never on the host's own window.
TEST_F(HostEditorMode, AFirstClickWaitsUntilThePluginsWindowIsShown)
{
    const int barY = (fx::kBarTop + fx::kBarBottom) / 2;
    const std::string click = "click " + std::to_string(fx::kBarRight - 1) + "," + std::to_string(barY);
    const ToolRun run = Run(click + "; close; open; " + click + " right", "qx_fixture_late");
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const std::vector<float> bar = Automated(EditorLines(run.out), 0);
    EXPECT_EQ(bar, (std::vector<float>{1.0f, 0.0f})) << run.out;
}

TEST_F(HostEditorMode, KeysReachThePluginAndTheWindowFollowsItsSize)
{
    const ToolRun run = Run("key right; key up; shot " + File("large.png") + "; close; open; key down; shot " +
                            File("small.png") + "; key f");
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);
    const std::vector<std::string> expected = {
        "rect-before 240 140", "window 240 140", "open 1", "rect-after 240 140",
        // The right arrow steps parameter 0 by a tenth, as automation with a display update.
        "automate 0 0.9", "update-display", "key-down right 1", "key-up right 0",
        // Up asks for the large size: the host's window follows.
        "size-window 320 200 done", "key-down up 1", "key-up up 0", "shot " + File("large.png") + " 320 200",
        // The editor keeps its size over a close: the window is that size when it opens again.
        "close", "open 1", "rect-after 320 200",
        "size-window 240 140 done", "key-down down 1", "key-up down 0", "shot " + File("small.png") + " 240 140",
        // A key the editor does not take is answered 0.
        "key-down f 0", "key-up f 0", "close"};
    EXPECT_EQ(lines, expected) << run.out;
    // The editor fills the larger window.
    const RgbaImage large = ReadPng(File("large.png"));
    EXPECT_TRUE(ColourAt(large, fx::kLargeWidth - 2, fx::kLargeHeight - 2, fx::kBackgroundColour));
}

TEST_F(HostEditorMode, OpensAndClosesAHundredTimesAndStillShowsTheSamePicture)
{
    const ToolRun run = Run("shot " + File("before.png") + "; reopen 100; expect " + File("before.png"));
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "reopen 100"), lines.end()) << run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "expect " + File("before.png") + " same"), lines.end())
        << run.out;
}

TEST_F(HostEditorMode, RefusalsExitWithTheirCodeAndOneLine)
{
    ASSERT_EQ(Run("shot " + File("shot.png")).code, kExitOk);
    RgbaImage other = ReadPng(File("shot.png"));
    other.pixel(7, 9)[0] ^= 0x40;
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(qx::gui::EncodePng(other, png, error)) << error;
    ASSERT_TRUE(WriteWholeFile(File("other.png"), png, error)) << error;

    struct Case {
        std::string script;
        std::string plugin;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"expect " + File("other.png"), "qx_fixture", kExitEditor, "1 of 33600 pixels differ"},
        {"expect " + File("absent.png"), "qx_fixture", kExitBadInput, "expect: "},
        {"shot " + File("no/such/dir/x.png"), "qx_fixture", kExitWrite, "shot: "},
        {"close; click 10,10", "qx_fixture", kExitUsage, "the editor is closed"},
        {"open", "qx_fixture", kExitUsage, "already open"},
        {"set 9=0.5", "qx_fixture", kExitUsage, "no parameter 9"},
        {"wait 1", "qx_fixture_gaps", kExitEditor, "the plug-in has no editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ToolRun run = Run(c.script, c.plugin);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // No display: the window cannot be made.
    qx::test::ScopedEnv noDisplay("DISPLAY", ":31999");
    const ToolRun blind = Run("wait 1");
    EXPECT_EQ(blind.code, kExitEditor);
    EXPECT_NE(blind.err.find("cannot open a window"), std::string::npos) << blind.err;
}

#endif

} // namespace
