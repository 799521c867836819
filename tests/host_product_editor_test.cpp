// The product's editor through the built library and a real window: qxhost's editor mode opens
// Zarkel2's editor in an X window (on an Xvfb server of the test's own). Its size before and after
// opening and the host's size-window call at each change of page size; a screenshot of every page
// state, reached by clicks on the selectors and host writes of the type entries, gathered into a
// contact sheet in the build tree (editor-host-pages/); a type menu, a knob drag, a host write, the
// keys and the text-colour setting as the host and the window see them; the arrow keys stepping
// through a folder of the product's own presets; a hundred reopens. Each test keeps a settings
// store of its own. The main page's screenshot is kept for the Windows build's comparison under wine.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/gui/png_codec.h"
#include "tests/support/contact_sheet.h"
#include "tests/support/editor_page_state_list.h"
#include "tests/support/gui_x11_virtual_display.h"
#include "tests/support/host_tool_run.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/file_io.h"

namespace {

using qx::gui::RgbaImage;
using qx::test::EditorLines;
using qx::test::Quote;
using qx::test::ReadPng;
using qx::test::RunQxHost;
using qx::test::ToolRun;

// The window's sizes: the main page with the compact strip (also the back page's size) and with
// the layer panel.
constexpr int kWidth = 911;
constexpr int kCompactHeight = 567;
constexpr int kPanelHeight = 662;

// Points of the window (compact main page unless said) the tests click.
struct Point {
    int x, y;
};
constexpr Point kShowLayers{455, 548};     // "Layers" on the compact strip
constexpr Point kHideLayers{455, 643};     // on the layer panel
constexpr Point kSettings{765, 540};       // to the back page
constexpr Point kBackToMain{448, 262};     // the back page's return area
constexpr Point kTextColour{797, 230};     // the back page's text-colour button
constexpr Point kGen1TypeMenu{140, 20};    // the upper generator's type menu
constexpr Point kFirstPopupEntry{10, 5};   // in the menu's popup
constexpr Point kMasterKnob{838, 472};

// The buttons of the switch-group selectors: the entry, the first button and the step between them.
struct SelectorButtons {
    int32_t entry;
    Point first;
    int yStep;
};
constexpr SelectorButtons kSelectors[] = {
    {914, {27, 58}, 14},   // generator pair shown in the upper frames
    {916, {38, 281}, 13},  // envelope slot
    {917, {882, 281}, 13}, // LFO, matrix or arpeggiator view
    {732, {848, 281}, 13}, // matrix rows page
    {918, {30, 436}, 14},  // effect slot
};

// The number of values of the type entries the host writes (normalised: value / (count - 1)).
int ValueCount(int32_t entry)
{
    if (entry == 454 || entry == 474 || entry == 477)
        return 4;
    if (entry == 459 || entry == 464 || entry == 469)
        return 3;
    if (entry >= 489 && entry <= 492)
        return 12;
    return 2;  // envelope kinds and sync
}

// What the editor shows when it opens, for the entries the page states change.
std::map<int32_t, int32_t> DefaultValues()
{
    std::map<int32_t, int32_t> values = {{914, 0}, {916, 7}, {917, 4}, {918, 0}, {732, 0}, {454, 1}, {459, 1},
                                         {464, 1}, {469, 1}, {474, 1}, {477, 1}, {489, 0}, {490, 1}, {605, 0},
                                         {613, 0}};
    for (int32_t e = 481; e <= 488; ++e)
        values[e] = 0;
    return values;
}

std::string At(Point p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Pixels that differ between two pictures within an area (both must hold it).
long DifferingPixels(const RgbaImage& a, const RgbaImage& b, int left, int top, int right, int bottom)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    long count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, a.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, a.width()); ++x)
            if (!std::equal(a.pixel(x, y), a.pixel(x, y) + 3, b.pixel(x, y)))
                ++count;
    return count;
}

long DifferingPixels(const RgbaImage& a, const RgbaImage& b)
{
    return DifferingPixels(a, b, 0, 0, a.width(), a.height());
}

// Pixels of an area within 24 of a colour in every channel.
long PixelsNear(const RgbaImage& image, qx::gui::CColor colour, int left, int top, int right, int bottom)
{
    long count = 0;
    for (int y = top; y < std::min(bottom, image.height()); ++y)
        for (int x = left; x < std::min(right, image.width()); ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (std::abs(p[0] - colour.red) <= 24 && std::abs(p[1] - colour.green) <= 24 &&
                std::abs(p[2] - colour.blue) <= 24)
                ++count;
        }
    return count;
}

class HostProductEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
        dir = qx::test::MakeTempDir("host_product_editor");
        // A settings store of the test's own, empty: the editor starts from the stored defaults
        // (red text among them) whatever another test or run has kept.
        std::filesystem::create_directories(File("settings"));
        settings = std::make_unique<qx::test::ScopedEnv>("QX_REGISTRY_DIR", File("settings"));
    }
    void TearDown() override
    {
        settings.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ToolRun Run(const std::string& script, const std::string& options = "")
    {
        std::ofstream(File("script.txt")) << script;
        return RunQxHost(Quote(qx::test::PluginFile("Zarkel2")) + " " + options + " --script-file " +
                         Quote(File("script.txt")));
    }
    // The plug-in run without a window (saving its state).
    ToolRun RunPlain(const std::string& options)
    {
        return RunQxHost(Quote(qx::test::PluginFile("Zarkel2")) + " " + options);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }

    qx::gui::test::VirtualDisplay display;
    std::string dir;
    std::unique_ptr<qx::test::ScopedEnv> settings;
};

TEST_F(HostProductEditor, OpensAtItsPagesSizesAndTellsTheHostEachChange)
{
    const std::string script = "wait 50; shot " + File("main.png") + "; click " + At(kShowLayers) + "; shot " +
                               File("panel.png") + "; click " + At(kHideLayers) + "; shot " + File("compact.png") +
                               "; click " + At(kSettings) + "; shot " + File("back.png") + "; click " +
                               At(kBackToMain) + "; shot " + File("return.png");
    const ToolRun run = Run(script);
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err;
    const std::string w = std::to_string(kWidth), compact = std::to_string(kCompactHeight),
                      panel = std::to_string(kPanelHeight);
    // Before the first open the editor tells the size it opens at, compact, and asks the host for
    // that size during the open; every later change of size is one size-window call, and the back
    // page, of the compact size, asks for nothing. The host's window follows at once: nothing is
    // asked again.
    const std::vector<std::string> expected = {
        "rect-before " + w + " " + compact,
        "window " + w + " " + compact,
        "size-window " + w + " " + compact + " done",
        "open 1",
        "rect-after " + w + " " + compact,
        "shot " + File("main.png") + " " + w + " " + compact,
        "size-window " + w + " " + panel + " done",
        "shot " + File("panel.png") + " " + w + " " + panel,
        "size-window " + w + " " + compact + " done",
        "shot " + File("compact.png") + " " + w + " " + compact,
        "shot " + File("back.png") + " " + w + " " + compact,
        "shot " + File("return.png") + " " + w + " " + compact,
        "close"};
    EXPECT_EQ(EditorLines(run.out), expected) << run.out;

    const RgbaImage main = ReadPng(File("main.png"));
    EXPECT_EQ(DifferingPixels(main, ReadPng(File("compact.png"))), 0) << "hiding the panel shows the page again";
    EXPECT_EQ(DifferingPixels(main, ReadPng(File("return.png"))), 0) << "returning shows the page again";
    EXPECT_GT(DifferingPixels(main, ReadPng(File("back.png"))), 10000) << "the back page is shown";
    // The main page above the panel stays as it was; the panel fills the rows below it.
    const RgbaImage withPanel = ReadPng(File("panel.png"));
    EXPECT_EQ(DifferingPixels(main, withPanel.crop(0, 0, kWidth, kCompactHeight), 0, 0, kWidth, 500), 0);

    // Kept for the Windows build, which must show the same pixels under wine.
    const char* referenceDir = std::getenv("QX_RENDER_REFERENCE_DIR");
    const char* mode = std::getenv("QX_RENDER_REFERENCE_MODE");
    if (referenceDir && mode && std::string(mode) == "write")
        std::filesystem::copy_file(File("main.png"), std::string(referenceDir) + "/product_editor.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HostProductEditor, ShowsEveryPageStateThroughTheWindow)
{
    // Each state as the host and a user reach it: selector buttons clicked, type entries written
    // by the host, the layer panel and the back page through their areas.
    std::map<int32_t, int32_t> current = DefaultValues();
    std::ostringstream script;
    script << "wait 50\n";
    std::vector<bool> changes;
    const std::vector<editortest::PageState> states = editortest::AllPageStates();
    for (size_t k = 0; k < states.size(); ++k) {
        const editortest::PageState& state = states[k];
        // A state shows something new when it leaves or reaches another page or size, or changes
        // a value (the first is compared with nothing).
        bool changed = k == 0 || state.layerPanel || state.backPage || states[k - 1].layerPanel ||
                       states[k - 1].backPage;
        for (auto [entry, value] : state.values) {
            const auto known = current.find(entry);
            if (known != current.end() && known->second == value)
                continue;
            changed = true;
            current[entry] = value;
            bool selector = false;
            for (const SelectorButtons& s : kSelectors)
                if (s.entry == entry) {
                    script << "click " << s.first.x << ',' << s.first.y + value * s.yStep << '\n';
                    selector = true;
                }
            if (!selector) {
                char text[64];
                std::snprintf(text, sizeof(text), "set %d=%.6f\n", entry,
                              static_cast<double>(value) / (ValueCount(entry) - 1));
                script << text;
            }
        }
        changes.push_back(changed);
        if (state.layerPanel)
            script << "click " << At(kShowLayers) << '\n';
        if (state.backPage)
            script << "click " << At(kSettings) << '\n';
        script << "shot " << File(state.name + ".png") << '\n';
        if (state.layerPanel)
            script << "click " << At(kHideLayers) << '\n';
        if (state.backPage)
            script << "click " << At(kBackToMain) << '\n';
    }
    const ToolRun run = Run(script.str());
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err << "\n" << script.str();

    const std::filesystem::path sheetDir = std::filesystem::path(QX_BUILD_DIR) / "editor-host-pages";
    std::filesystem::create_directories(sheetDir);
    std::vector<std::pair<std::string, RgbaImage>> shots;
    for (size_t k = 0; k < states.size(); ++k) {
        SCOPED_TRACE(states[k].name);
        RgbaImage shot = ReadPng(File(states[k].name + ".png"));
        ASSERT_EQ(shot.width(), kWidth);
        ASSERT_EQ(shot.height(), states[k].layerPanel ? kPanelHeight : kCompactHeight);
        if (k > 0) {
            const long differ = DifferingPixels(shot, shots.back().second);
            if (changes[k])
                EXPECT_NE(differ, 0) << "shows the same as " << states[k - 1].name;
            else
                EXPECT_EQ(differ, 0) << "changes nothing shown, yet differs from " << states[k - 1].name;
        }
        EXPECT_TRUE(qx::test::WritePngFile(shot, sheetDir / (states[k].name + ".png")));
        shots.emplace_back(states[k].name, std::move(shot));
    }
    EXPECT_TRUE(qx::test::WritePngFile(qx::test::ContactSheet(shots), sheetDir / "contact.png"));
}

TEST_F(HostProductEditor, MenusKnobsHostWritesKeysAndTheTextColourReachTheirPlaces)
{
    const std::string script =
        "wait 50; shot " + File("before.png") + "; choose " + At(kGen1TypeMenu) + " " + At(kFirstPopupEntry) +
        "; shot " + File("menu.png") + "; set 497=0; wait 0; shot " + File("written.png") + "; drag " +
        At(kMasterKnob) + " " + At({kMasterKnob.x, kMasterKnob.y - 40}) + " 4; key right; key left; key up; key space" +
        "; click " + At(kSettings) + "; click " + At(kTextColour) + "; click " + At(kBackToMain) + "; shot " +
        File("colour.png");
    const ToolRun run = Run(script);
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };

    // Choosing the first entry of the type menu writes the generator's type (Analog) to the host,
    // and the generator's frame changes.
    EXPECT_TRUE(has("automate 454 0")) << run.out;
    const RgbaImage before = ReadPng(File("before.png"));
    const RgbaImage menu = ReadPng(File("menu.png"));
    EXPECT_GT(DifferingPixels(before, menu, 56, 40, 460, 125), 100) << "the generator frame is not switched";

    // The host's write of the master level shows on its knob.
    const RgbaImage written = ReadPng(File("written.png"));
    EXPECT_GT(DifferingPixels(menu, written, kMasterKnob.x - 20, kMasterKnob.y - 20, kMasterKnob.x + 20,
                              kMasterKnob.y + 20),
              0);

    // The drag reaches the host as one begin, rising automation and one end, on the master level.
    const auto begin = std::find(lines.begin(), lines.end(), "begin-edit 497");
    const auto end = std::find(begin, lines.end(), "end-edit 497");
    ASSERT_NE(begin, lines.end()) << run.out;
    ASSERT_NE(end, lines.end()) << run.out;
    float last = 0.0f;
    int automated = 0;
    for (auto line = begin + 1; line != end; ++line) {
        ASSERT_EQ(line->rfind("automate 497 ", 0), 0u) << *line;
        const float value = std::strtof(line->c_str() + 13, nullptr);
        EXPECT_GT(value, last);
        last = value;
        ++automated;
    }
    EXPECT_GE(automated, 2);

    // The arrow keys step the layer's program (taken); other keys are left to the host.
    for (const char* line : {"key-down right 1", "key-down left 1", "key-down up 0", "key-down space 0"})
        EXPECT_TRUE(has(line)) << line << "\n" << run.out;

    // The text-colour setting (red to light red) recolours the envelope's values.
    const RgbaImage colour = ReadPng(File("colour.png"));
    constexpr qx::gui::CColor kRed{255, 40, 48, 255}, kLightRed{255, 147, 150, 255};
    EXPECT_GT(PixelsNear(menu, kRed, 85, 280, 300, 297), 20);
    EXPECT_EQ(PixelsNear(colour, kRed, 85, 280, 300, 297), 0);
    EXPECT_GT(PixelsNear(colour, kLightRed, 85, 280, 300, 297), 20);
}

// A bank of the product's own whose first layer names `preset` as the preset it was loaded from,
// as a bank saved after loading that file names it: the layer's folder list then shows the
// preset's folder. The settings block of the first layer (tag "SYG1", order 0) holds, after its
// three header words, seven one-word values, the choke list's text item (two words), five one-word
// values and the empty unused text; then the empty preset path, replaced here.
bool NameLoadedPreset(std::vector<uint8_t>& bank, const std::string& preset)
{
    constexpr size_t kPathWord = 19;
    const auto word = [&bank](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, bank.data() + at, 4);
        return v;
    };
    for (size_t at = 0; at + 12 <= bank.size();) {
        const int32_t size = word(at + 4);
        if (size < 12 || at + static_cast<size_t>(size) > bank.size())
            return false;
        if (std::memcmp(bank.data() + at, "1GYS", 4) == 0 && word(at + 8) == 0) {
            const size_t item = at + 4 * kPathWord;
            if (word(item) != 4 || word(item + 4) != 0)
                return false;  // not the empty text the layout promises
            const int32_t length = static_cast<int32_t>((preset.size() + 1 + 3) / 4 * 4);
            std::vector<uint8_t> text(4 + static_cast<size_t>(length), 0);
            std::memcpy(text.data(), &length, 4);
            std::memcpy(text.data() + 4, preset.data(), preset.size());
            const auto place = bank.begin() + static_cast<std::ptrdiff_t>(item);
            bank.insert(bank.erase(place, place + 8), text.begin(), text.end());
            const int32_t grown = size - 8 + static_cast<int32_t>(text.size());
            std::memcpy(bank.data() + at + 4, &grown, 4);
            return true;
        }
        at += static_cast<size_t>(size);
    }
    return false;
}

TEST_F(HostProductEditor, ArrowKeysStepTheLayersPresetsInItsFolder)
{
    // Three presets of the product, saved by it, that differ in the upper generator's type
    // (Analog, Digital, the third); the bank is the first preset's sound, loaded from its file.
    const std::string folder = File("Library/Bank");
    std::filesystem::create_directories(folder);
    const char* names[] = {"P1 Warm.fxp", "P2 Cold.fxp", "P3 Glass.fxp"};
    const char* types[] = {"0", "0.333333", "0.666667"};
    for (int k = 0; k < 3; ++k) {
        std::string options = "--set 454=" + std::string(types[k]) + " --save-fxp " + Quote(folder + "/" + names[k]);
        if (k == 0)
            options += " --save-bank " + Quote(File("bank.bin"));
        const ToolRun saved = RunPlain(options);
        ASSERT_EQ(saved.code, qx::host::kExitOk) << saved.err;
    }
    std::vector<uint8_t> bank;
    std::string error;
    ASSERT_TRUE(qx::host::ReadWholeFile(File("bank.bin"), 1u << 24, bank, error)) << error;
    ASSERT_TRUE(NameLoadedPreset(bank, folder + "/" + names[0]));
    ASSERT_TRUE(qx::host::WriteWholeFile(File("named.bin"), bank, error)) << error;

    // Right, right, left, left, left: the second, the third, the second, the first, and the first
    // again (no preset before it).
    const ToolRun run = Run("wait 50; shot " + File("k0.png") + "; key right; shot " + File("k1.png") +
                                "; key right; shot " + File("k2.png") + "; key left; shot " + File("k3.png") +
                                "; key left; shot " + File("k4.png") + "; key left; shot " + File("k5.png"),
                            "--load-bank " + Quote(File("named.bin")));
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err;
    std::vector<RgbaImage> shots;
    for (int k = 0; k <= 5; ++k)
        shots.push_back(ReadPng(File("k" + std::to_string(k) + ".png")));
    // The upper generator's frame shows each preset's type.
    const auto frame = [&](int a, int b) { return DifferingPixels(shots[a], shots[b], 56, 5, 460, 125); };
    EXPECT_GT(frame(0, 1), 100) << "right did not load the second preset";
    EXPECT_GT(frame(1, 2), 100) << "right did not load the third preset";
    EXPECT_GT(frame(0, 2), 100);
    EXPECT_EQ(DifferingPixels(shots[1], shots[3]), 0) << "left did not return to the second preset";
    EXPECT_EQ(DifferingPixels(shots[0], shots[4]), 0) << "left did not return to the first preset";
    EXPECT_EQ(DifferingPixels(shots[4], shots[5]), 0) << "left before the first preset changed the sound";
}

TEST_F(HostProductEditor, OpensAndClosesAHundredTimesShowingTheSamePage)
{
    const ToolRun run = Run("wait 50; shot " + File("before.png") + "; reopen 100; expect " + File("before.png"));
    ASSERT_EQ(run.code, qx::host::kExitOk) << run.err;
    const std::vector<std::string> lines = EditorLines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "reopen 100"), lines.end()) << run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "expect " + File("before.png") + " same"), lines.end())
        << run.out;
}

} // namespace

#endif
