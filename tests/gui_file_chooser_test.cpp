// The kit's file dialog apart from its window: what a folder lists (folders first, then the files
// its filters allow, each sorted), how keys, typing and the mouse move through folders and choose,
// and how a folder that cannot be read is shown and left. Folders come from a lister of the test's
// own, so the same cases run on every system and as root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/gui/file_chooser.h"
#include "platform/gui/font.h"
#include "platform/gui/rgba_image.h"
#include "tests/support/test_support.h"

namespace qx::gui {
namespace {

using qx::os::DialogMode;
using qx::os::DialogRequest;
using Outcome = FileChooser::Outcome;
using Part = FileChooser::Part;

// A file tree in memory: folder path -> entries; a folder missing from the map cannot be read.
struct FakeTree {
    std::map<std::string, std::vector<qx::os::FolderEntry>> folders;

    FolderLister lister()
    {
        return [this](const std::string& folder) {
            FolderListing l;
            const auto it = folders.find(folder);
            l.readable = it != folders.end();
            if (l.readable)
                l.entries = it->second;
            else
                l.problem = "This folder no longer exists.";
            return l;
        };
    }
};

FakeTree PresetTree()
{
    FakeTree t;
    t.folders["/"] = {{"music", true}};
    t.folders["/music"] = {{"presets", true}};
    t.folders["/music/presets"] = {
        {"pads.FXP", false}, {"Strings", true}, {"bass.fxp", false}, {"notes.txt", false},
        {"brass", true},     {".hidden", true}, {"Arp.fxb", false},  {"keys.fxp", false},
    };
    t.folders["/music/presets/brass"] = {{"horn.fxp", false}};
    t.folders["/music/presets/Strings"] = {};
    return t;
}

DialogRequest Request(DialogMode mode, std::vector<std::string> extensions, std::string folder = "/music/presets")
{
    DialogRequest r;
    r.mode = mode;
    r.title = "Load Program";
    r.filterText = "Programs";
    r.extensions = std::move(extensions);
    r.initialFolder = std::move(folder);
    return r;
}

std::vector<std::string> Names(const FileChooser& c)
{
    std::vector<std::string> names;
    for (const FileChooser::Row& r : c.rows()) names.push_back(r.name);
    return names;
}

CPoint Centre(const CRect& r)
{
    return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
}

TEST(GuiFileChooser, ListsFoldersFirstThenTheFilesItsFiltersAllow)
{
    FakeTree tree = PresetTree();
    struct Case {
        const char* what;
        DialogMode mode;
        std::vector<std::string> extensions;
        std::vector<std::string> rows;
    } cases[] = {
        {"one extension, any case", DialogMode::Open, {"fxp"},
         {"..", "brass", "Strings", "bass.fxp", "keys.fxp", "pads.FXP"}},
        {"two patterns", DialogMode::Open, {"*.fxp", ".fxb"},
         {"..", "brass", "Strings", "Arp.fxb", "bass.fxp", "keys.fxp", "pads.FXP"}},
        {"all files", DialogMode::Save, {"*.*"},
         {"..", "brass", "Strings", "Arp.fxb", "bass.fxp", "keys.fxp", "notes.txt", "pads.FXP"}},
        {"no extension is all files", DialogMode::Open, {}, 
         {"..", "brass", "Strings", "Arp.fxb", "bass.fxp", "keys.fxp", "notes.txt", "pads.FXP"}},
        {"folders only", DialogMode::Folder, {"fxp"}, {"..", "brass", "Strings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileChooser chooser(Request(c.mode, c.extensions), tree.lister());
        EXPECT_EQ(chooser.folder(), "/music/presets");
        EXPECT_TRUE(chooser.readable());
        EXPECT_EQ(Names(chooser), c.rows);
        EXPECT_EQ(chooser.selected(), -1);
    }
    EXPECT_TRUE(MatchesPatterns("a.MOD", {"*.mod"}));
    EXPECT_TRUE(MatchesPatterns("noext", {"*.*"}));
    EXPECT_TRUE(MatchesPatterns("x1.tun", {"x?.tun"}));
    EXPECT_FALSE(MatchesPatterns("a.fxpx", {"*.fxp"}));
    EXPECT_FALSE(MatchesPatterns("a.fx", {"*.fxp"}));
}

TEST(GuiFileChooser, StartsInTheRequestsFolderElseHomeElseTheRoot)
{
    FakeTree tree = PresetTree();
    tree.folders["/home/player"] = {};
    qx::test::ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char* initial;
        const char* folder;
    } cases[] = {
        {"/music/presets/", "/music/presets"},
        {"/music/./presets/brass/..", "/music/presets"},
        {"/music/gone", "/home/player"},
        {"", "/home/player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        EXPECT_EQ(FileChooser(Request(DialogMode::Open, {"fxp"}, c.initial), tree.lister()).folder(), c.folder);
    }
    tree.folders.erase("/home/player");
    const FileChooser root(Request(DialogMode::Open, {"fxp"}, "/music/gone"), tree.lister());
    EXPECT_EQ(root.folder(), "/");
    EXPECT_EQ(Names(root), std::vector<std::string>{"music"});  // no way up from the root
}

TEST(GuiFileChooser, KeysMoveThroughFoldersAndChooseAFile)
{
    FakeTree tree = PresetTree();
    FileChooser c(Request(DialogMode::Open, {"fxp"}), tree.lister());
    // Rows: .., brass, Strings, bass.fxp, keys.fxp, pads.FXP
    c.key(ChooserKey::Down);
    EXPECT_EQ(c.selected(), 0);
    c.key(ChooserKey::Down);
    c.key(ChooserKey::Enter);  // opens brass
    EXPECT_EQ(c.folder(), "/music/presets/brass");
    EXPECT_EQ(Names(c), (std::vector<std::string>{"..", "horn.fxp"}));
    c.key(ChooserKey::BackSpace);  // up again, the folder left is selected
    EXPECT_EQ(c.folder(), "/music/presets");
    EXPECT_EQ(c.rows()[c.selected()].name, "brass");
    c.key(ChooserKey::End);
    EXPECT_EQ(c.rows()[c.selected()].name, "pads.FXP");
    c.key(ChooserKey::Home);
    EXPECT_EQ(c.selected(), 0);
    c.key(ChooserKey::PageDown);  // past the end: the last row
    EXPECT_EQ(c.rows()[c.selected()].name, "pads.FXP");
    c.key(ChooserKey::Up);
    c.key(ChooserKey::Up);
    EXPECT_EQ(c.rows()[c.selected()].name, "bass.fxp");
    c.type("B");  // type-ahead: the next entry starting with "b", round the end
    EXPECT_EQ(c.rows()[c.selected()].name, "brass");
    c.type("b");
    EXPECT_EQ(c.rows()[c.selected()].name, "bass.fxp");
    c.key(ChooserKey::Enter);
    EXPECT_EQ(c.outcome(), Outcome::Chosen);
    EXPECT_EQ(c.chosenPath(), "/music/presets/bass.fxp");

    FileChooser cancelled(Request(DialogMode::Open, {"fxp"}), tree.lister());
    cancelled.key(ChooserKey::Down);
    cancelled.key(ChooserKey::Escape);
    EXPECT_EQ(cancelled.outcome(), Outcome::Cancelled);
    EXPECT_EQ(cancelled.chosenPath(), "");

    // ".." goes up; nothing selected and Enter in the open mode chooses nothing.
    FileChooser up(Request(DialogMode::Open, {"fxp"}), tree.lister());
    up.key(ChooserKey::Enter);
    EXPECT_EQ(up.outcome(), Outcome::Open);
    up.key(ChooserKey::Down);
    up.key(ChooserKey::Enter);
    EXPECT_EQ(up.folder(), "/music");
    up.goUp();
    up.goUp();
    EXPECT_EQ(up.folder(), "/");
}

TEST(GuiFileChooser, SaveModeTakesATypedNameAndAFoldersName)
{
    FakeTree tree = PresetTree();
    FileChooser c(Request(DialogMode::Save, {"fxp"}), tree.lister());
    EXPECT_EQ(c.focus(), FileChooser::Focus::Name);
    c.type("my pad");
    c.type("\xC3\xA9");  // é
    c.key(ChooserKey::BackSpace);  // deletes the whole character in the name, does not go up
    EXPECT_EQ(c.folder(), "/music/presets");
    c.type("s");
    EXPECT_EQ(c.name(), "my pads");
    // A file picked in the list gives its name; typing again edits the name, not the list.
    c.key(ChooserKey::End);
    EXPECT_EQ(c.name(), "pads.FXP");
    c.type("2");
    EXPECT_EQ(c.focus(), FileChooser::Focus::Name);
    EXPECT_EQ(c.name(), "pads.FXP2");
    c.key(ChooserKey::BackSpace);
    // A typed folder name opens the folder and clears the name; the default extension stays the
    // caller's to add.
    for (int k = 0; k < 8; ++k) c.key(ChooserKey::BackSpace);
    EXPECT_EQ(c.name(), "");
    c.type("brass");
    c.key(ChooserKey::Enter);
    EXPECT_EQ(c.folder(), "/music/presets/brass");
    EXPECT_EQ(c.name(), "");
    EXPECT_EQ(c.outcome(), Outcome::Open);
    c.key(ChooserKey::Enter);  // no name: nothing chosen
    EXPECT_EQ(c.outcome(), Outcome::Open);
    c.type("lead");
    c.key(ChooserKey::Enter);
    EXPECT_EQ(c.outcome(), Outcome::Chosen);
    EXPECT_EQ(c.chosenPath(), "/music/presets/brass/lead");
    // A typed path is chosen as the plain path it names.
    FileChooser relative(Request(DialogMode::Save, {"fxp"}), tree.lister());
    relative.type("../new/./lead.fxp");
    relative.confirm();
    EXPECT_EQ(relative.chosenPath(), "/music/new/lead.fxp");

    // In the list (after Tab) BackSpace goes up.
    FileChooser list(Request(DialogMode::Save, {"fxp"}), tree.lister());
    list.key(ChooserKey::Tab);
    list.key(ChooserKey::BackSpace);
    EXPECT_EQ(list.folder(), "/music");
}

TEST(GuiFileChooser, FolderModeChoosesTheSelectedFolderOrTheOneShown)
{
    FakeTree tree = PresetTree();
    FileChooser shown(Request(DialogMode::Folder, {}), tree.lister());
    shown.confirm();
    EXPECT_EQ(shown.chosenPath(), "/music/presets");
    FileChooser selected(Request(DialogMode::Folder, {}), tree.lister());
    selected.key(ChooserKey::End);
    selected.confirm();
    EXPECT_EQ(selected.chosenPath(), "/music/presets/Strings");
}

TEST(GuiFileChooser, AFolderThatCannotBeReadSaysSoAndLetsTheUserGoUp)
{
    FakeTree tree = PresetTree();
    FileChooser c(Request(DialogMode::Open, {"fxp"}), tree.lister());
    tree.folders.erase("/music/presets/brass");  // removed while the dialog shows it
    c.key(ChooserKey::Down);
    c.key(ChooserKey::Down);
    c.key(ChooserKey::Enter);
    EXPECT_EQ(c.folder(), "/music/presets/brass");
    EXPECT_FALSE(c.readable());
    EXPECT_EQ(c.problem(), "This folder no longer exists.");
    EXPECT_EQ(Names(c), std::vector<std::string>{".."});
    // The window says so: the line under the way up is drawn, in another colour than an empty
    // readable folder's.
    RgbaImage unreadable, empty;
    DrawFileChooser(c, unreadable);
    FileChooser emptyFolder(Request(DialogMode::Open, {"fxp"}, "/music/presets/Strings"), tree.lister());
    DrawFileChooser(emptyFolder, empty);
    const CRect line = c.rowRect(1);
    EXPECT_FALSE(unreadable.crop(line.left, line.top, line.width(), line.height()) ==
                 empty.crop(line.left, line.top, line.width(), line.height()));
    c.key(ChooserKey::Down);
    c.key(ChooserKey::Enter);
    EXPECT_EQ(c.folder(), "/music/presets");
    EXPECT_TRUE(c.readable());
    EXPECT_EQ(c.outcome(), Outcome::Open);
}

TEST(GuiFileChooser, TheMouseSelectsOpensAndPressesButtons)
{
    FakeTree tree = PresetTree();
    FileChooser c(Request(DialogMode::Open, {"fxp"}), tree.lister());
    const FileChooser::Layout& l = c.layout();
    int row = -1;
    // Every part of the window is found where it is drawn.
    EXPECT_EQ(c.partAt(Centre(c.rowRect(3)), &row), Part::Row);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(c.partAt(Centre(l.okButton)), Part::OkButton);
    EXPECT_EQ(c.partAt(Centre(l.cancelButton)), Part::CancelButton);
    EXPECT_EQ(c.partAt(Centre(l.upButton)), Part::UpButton);
    EXPECT_EQ(c.partAt(Centre(l.title)), Part::Nowhere);
    EXPECT_EQ(c.partAt(CPoint(l.list.left + 20, l.list.bottom - 3)), Part::Nowhere);  // below the last row
    for (const CRect* r : {&l.okButton, &l.cancelButton, &l.upButton, &l.path, &l.filter})
        EXPECT_FALSE(r->rectOverlap(l.list));

    // A click selects; two on one row within the double-click time open it; slower ones do not.
    c.mouseDown(Centre(c.rowRect(1)), 1000);
    c.mouseUp(Centre(c.rowRect(1)));
    EXPECT_EQ(c.selected(), 1);
    c.mouseDown(Centre(c.rowRect(1)), 1000 + kDoubleClickMs + 1);
    EXPECT_EQ(c.folder(), "/music/presets");
    c.mouseDown(Centre(c.rowRect(1)), 1000 + kDoubleClickMs + 100);
    EXPECT_EQ(c.folder(), "/music/presets/brass");
    // The Up button acts on its release over it, not when the press slides off.
    c.mouseDown(Centre(l.upButton), 3000);
    EXPECT_EQ(c.pressed(), Part::UpButton);
    c.mouseUp(CPoint(2, 2));
    EXPECT_EQ(c.folder(), "/music/presets/brass");
    c.mouseDown(Centre(l.upButton), 3100);
    c.mouseUp(Centre(l.upButton));
    EXPECT_EQ(c.folder(), "/music/presets");
    // OK with a file selected chooses it; Cancel cancels.
    c.mouseDown(Centre(c.rowRect(4)), 5000);
    c.mouseDown(Centre(l.okButton), 6000);
    c.mouseUp(Centre(l.okButton));
    EXPECT_EQ(c.outcome(), Outcome::Chosen);
    EXPECT_EQ(c.chosenPath(), "/music/presets/keys.fxp");
    FileChooser cancelled(Request(DialogMode::Save, {"fxp"}), tree.lister());
    EXPECT_EQ(cancelled.partAt(Centre(cancelled.layout().nameField)), Part::NameField);
    cancelled.mouseDown(Centre(cancelled.layout().cancelButton), 100);
    cancelled.mouseUp(Centre(cancelled.layout().cancelButton));
    EXPECT_EQ(cancelled.outcome(), Outcome::Cancelled);
}

TEST(GuiFileChooser, ALongListScrollsWithTheSelectionAndTheWheel)
{
    FakeTree tree;
    tree.folders["/"] = {};
    for (int k = 0; k < 100; ++k) tree.folders["/"].push_back({"take" + std::to_string(100 + k) + ".fxp", false});
    FileChooser c(Request(DialogMode::Open, {"fxp"}, "/"), tree.lister());
    const int visible = c.layout().visibleRows();
    ASSERT_GT(visible, 5);
    ASSERT_LT(visible, 100);
    c.key(ChooserKey::End);
    EXPECT_EQ(c.firstVisible(), 100 - visible);
    int row = -1;
    EXPECT_EQ(c.partAt(Centre(c.rowRect(99)), &row), Part::Row);
    EXPECT_EQ(row, 99);
    c.wheel(2);
    EXPECT_EQ(c.firstVisible(), 100 - visible - 6);
    c.wheel(100);
    EXPECT_EQ(c.firstVisible(), 0);
    c.wheel(-100);
    EXPECT_EQ(c.firstVisible(), 100 - visible);
    c.key(ChooserKey::Home);
    EXPECT_EQ(c.firstVisible(), 0);
    c.key(ChooserKey::PageDown);
    EXPECT_EQ(c.selected(), visible - 1);
    EXPECT_EQ(c.firstVisible(), 0);
}

// Whether the atlas for a size draws every character of well-formed UTF-8 from a glyph of its own,
// not the replacement box.
bool AtlasHolds(const std::string& utf8, int size)
{
    const GlyphAtlas* a = AtlasForSize(size);
    if (!a) return false;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i++]);
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = more == 0 ? b : b & (0x3Fu >> more);
        for (; more > 0 && i < utf8.size(); --more) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
        if (cp >= static_cast<char32_t>(kGlyphIndexSize) || a->index[cp] < 0) return false;
    }
    return true;
}

// A path too long for its well is cut at the front behind "...", which the glyph atlas holds, and
// keeps as much of its end as fits, in whole characters, at every width.
TEST(GuiFileChooser, ALongPathIsCutWithCharactersTheFontHolds)
{
    const std::string path = "/home/player/Synth Presets/Gr\xC3\xBC" "ne Fl\xC3\xA4" "chen/\xC5\x91\xC5\x91\xC5\x91/Bass";
    for (const int size : {11, 12}) {
        const CFontDesc font{size};
        ASSERT_TRUE(AtlasHolds(path, size));
        const int full = MeasureText(path, font);
        for (int width = 0; width <= full + 4; ++width) {
            SCOPED_TRACE("size " + std::to_string(size) + ", width " + std::to_string(width));
            const std::string shown = FitFromLeft(path, width, font);
            ASSERT_TRUE(AtlasHolds(shown, size)) << shown;
            if (width >= full) {
                ASSERT_EQ(shown, path);
                continue;
            }
            ASSERT_EQ(shown.substr(0, 3), "...");
            const std::string kept = shown.substr(3);
            ASSERT_EQ(path.substr(path.size() - kept.size()), kept);
            if (!kept.empty()) {
                ASSERT_NE(static_cast<unsigned char>(kept[0]) & 0xC0, 0x80) << "a character cut in two";
                ASSERT_LE(MeasureText(shown, font), width);
            }
            // One more character would not have fitted.
            size_t more = path.size() - kept.size() - 1;
            while (more > 0 && (static_cast<unsigned char>(path[more]) & 0xC0) == 0x80) --more;
            ASSERT_GT(MeasureText("..." + path.substr(more), font), width);
        }
    }
}

// Save mode with the name empty and its field focused: Enter or OK on a selected folder (or the way
// up) opens it once. The two ways a user gets there: Down then Enter as the window opens; a click
// on a folder, one on the name field, then OK.
TEST(GuiFileChooser, SaveModesEnterOrOkOnAFolderWithNoNameOpensItOnce)
{
    FakeTree tree = PresetTree();
    const auto clickOk = [](FileChooser& c) {
        c.mouseDown(Centre(c.layout().okButton), 9000);
        c.mouseUp(Centre(c.layout().okButton));
    };
    struct Case {
        const char* what;
        std::function<void(FileChooser&)> act;
        const char* folder;
    } cases[] = {
        {"Down, Enter: the way up", [](FileChooser& c) { c.key(ChooserKey::Down); c.key(ChooserKey::Enter); },
         "/music"},
        {"Down, OK: the way up", [&](FileChooser& c) { c.key(ChooserKey::Down); clickOk(c); }, "/music"},
        {"Down twice, Enter: a folder",
         [](FileChooser& c) {
             c.key(ChooserKey::Down);
             c.key(ChooserKey::Down);
             c.key(ChooserKey::Enter);
         },
         "/music/presets/brass"},
        {"a folder clicked, the name field clicked, OK",
         [&](FileChooser& c) {
             c.mouseDown(Centre(c.rowRect(1)), 1000);
             c.mouseUp(Centre(c.rowRect(1)));
             c.mouseDown(Centre(c.layout().nameField), 2000);
             c.mouseUp(Centre(c.layout().nameField));
             clickOk(c);
         },
         "/music/presets/brass"},
        {"a folder clicked, the name field clicked, Enter",
         [](FileChooser& c) {
             c.mouseDown(Centre(c.rowRect(2)), 1000);
             c.mouseDown(Centre(c.layout().nameField), 2000);
             c.key(ChooserKey::Enter);
         },
         "/music/presets/Strings"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FileChooser c(Request(DialogMode::Save, {"fxp"}), tree.lister());
        k.act(c);
        EXPECT_EQ(c.droppedAnswers(), 0);
        EXPECT_EQ(c.folder(), k.folder);
        EXPECT_EQ(c.outcome(), Outcome::Open);
        EXPECT_EQ(c.name(), "");
        // The window goes on answering: a name typed now is saved in the folder opened.
        c.type("lead");
        c.key(ChooserKey::Enter);
        EXPECT_EQ(c.outcome(), Outcome::Chosen);
        EXPECT_EQ(c.chosenPath(), std::string(k.folder) + "/lead");
    }
}

// Many seeded runs of random keys, clicks, double-clicks, wheel turns and typed names over a small
// tree, in every mode. Each input returns after one answer at most (none is dropped as a call back
// into Enter or OK), Enter on a selected folder opens it whenever no typed name is waiting, and
// every run ends within its bound with a path inside the tree, or is cancelled.
TEST(GuiFileChooser, RandomInputEndsInAPathInsideTheTreeOrACancel)
{
    FakeTree tree;
    tree.folders["/"] = {{"t", true}};
    tree.folders["/t"] = {{"a", true},      {"b", true},       {"gone", true}, {".hid", true},
                          {"x.fxp", false}, {"y.txt", false}, {"Z.FXP", false}};
    tree.folders["/t/a"] = {{"c", true}, {"in.fxp", false}};
    tree.folders["/t/a/c"] = {};
    tree.folders["/t/b"] = {{"deep.fxp", false}, {"x.fxp", false}};  // "/t/gone" cannot be read
    const auto parentOf = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    const auto listed = [&](const std::string& path, bool folder) {
        const auto it = tree.folders.find(parentOf(path));
        if (it == tree.folders.end()) return false;
        const std::string leaf = path.substr(path.rfind('/') + 1);
        for (const qx::os::FolderEntry& e : it->second)
            if (e.name == leaf && e.isFolder == folder) return true;
        return false;
    };
    const std::vector<std::string> names = {"a", "b", "c", "..", "x.fxp", "new.fxp", "gone", "Z", "n"};
    constexpr int kRuns = 300, kMaxSteps = 60;
    const DialogMode modes[] = {DialogMode::Open, DialogMode::Save, DialogMode::Folder};
    for (const DialogMode mode : modes) {
        int chosen = 0, cancelled = 0, foldersOpened = 0, noNameFolderAnswers = 0;
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", run " + std::to_string(run));
            std::mt19937 rng(static_cast<uint32_t>(run * 3 + static_cast<int>(mode)));
            const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
            FileChooser c(Request(mode, {"fxp"}, "/t"), tree.lister());
            const FileChooser::Layout& l = c.layout();
            uint32_t timeMs = 1000;
            const auto click = [&](const CPoint& p) {
                c.mouseDown(p, timeMs);
                c.mouseUp(p);
            };
            for (int step = 0; step < kMaxSteps && c.outcome() == Outcome::Open; ++step) {
                timeMs += pick(2) ? 100u : 1000u;
                const int visibleRows = std::min(static_cast<int>(c.rows().size()) - c.firstVisible(),
                                                 l.visibleRows());
                const CPoint row = visibleRows > 0 ? Centre(c.rowRect(c.firstVisible() + pick(visibleRows)))
                                                   : Centre(l.list);
                // Enter (OK but in folder mode) on a selected folder opens it, unless a typed name
                // waits for that key: any name waits for OK, and for Enter while its field has the keys.
                std::string opens;
                if (c.selected() >= 0 && c.rows()[c.selected()].isFolder) {
                    const std::string& name = c.rows()[c.selected()].name;
                    opens = name == ".." ? parentOf(c.folder()) : c.folder() == "/" ? "/" + name : c.folder() + "/" + name;
                }
                const bool nameWaits = mode == DialogMode::Save && !c.name().empty();
                const bool enterOpens = !opens.empty() && !(nameWaits && c.focus() == FileChooser::Focus::Name);
                const bool okOpens = !opens.empty() && !nameWaits && mode != DialogMode::Folder;
                bool answered = false;
                const int action = pick(20);
                switch (action) {
                case 0: c.key(ChooserKey::Up); break;
                case 1:
                case 2: c.key(ChooserKey::Down); break;
                case 3: c.key(pick(2) ? ChooserKey::PageUp : ChooserKey::PageDown); break;
                case 4: c.key(pick(2) ? ChooserKey::Home : ChooserKey::End); break;
                case 5:
                case 6:
                    c.key(ChooserKey::Enter);
                    answered = enterOpens;
                    break;
                case 7: c.key(ChooserKey::BackSpace); break;
                case 8: c.key(ChooserKey::Tab); break;
                case 9:
                case 10: click(row); break;
                case 11:  // a double-click
                    click(row);
                    timeMs += 100;
                    click(row);
                    break;
                case 12:
                case 13:
                    click(Centre(l.okButton));
                    answered = okOpens;
                    break;
                case 14: click(Centre(l.upButton)); break;
                case 15: click(mode == DialogMode::Save ? Centre(l.nameField) : Centre(l.title)); break;
                case 16:
                case 17: c.type(names[pick(static_cast<int>(names.size()))]); break;
                case 18: c.wheel(pick(5) - 2); break;
                case 19:
                    if (pick(4) == 0) {
                        if (pick(2))
                            c.key(ChooserKey::Escape);
                        else
                            click(Centre(l.cancelButton));
                    } else {
                        c.mouseDown(Centre(l.okButton), timeMs);  // pressed, then slid off
                        c.mouseUp(Centre(l.title));
                    }
                    break;
                }
                ASSERT_EQ(c.droppedAnswers(), 0) << "action " << action;
                ASSERT_GE(c.selected(), -1);
                ASSERT_LT(c.selected(), static_cast<int>(c.rows().size()));
                if (answered) {
                    ASSERT_EQ(c.folder(), opens) << "action " << action;
                    ASSERT_EQ(c.outcome(), Outcome::Open);
                    ++foldersOpened;
                    if (mode == DialogMode::Save && c.name().empty()) ++noNameFolderAnswers;
                }
            }
            if (c.outcome() == Outcome::Open) c.key(ChooserKey::Escape);  // the run's bound
            if (c.outcome() == Outcome::Cancelled) {
                ++cancelled;
                EXPECT_EQ(c.chosenPath(), "");
                continue;
            }
            ASSERT_EQ(c.outcome(), Outcome::Chosen);
            ++chosen;
            const std::string& path = c.chosenPath();
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path[0], '/') << path;
            EXPECT_EQ(path.find("//"), std::string::npos) << path;
            switch (mode) {
            case DialogMode::Open:
                EXPECT_TRUE(listed(path, false)) << path;
                EXPECT_TRUE(MatchesPatterns(path, {"*.fxp"})) << path;
                break;
            case DialogMode::Save:
                // A new or an existing file's name in a folder that can be read; never a folder.
                EXPECT_TRUE(tree.folders.count(parentOf(path)) == 1 || listed(parentOf(path), true)) << path;
                EXPECT_EQ(tree.folders.count(path), 0u) << path;
                break;
            case DialogMode::Folder:
                EXPECT_TRUE(path == "/" || listed(path, true)) << path;
                break;
            }
        }
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        // The runs reach every ending and the states that matter.
        EXPECT_GT(chosen, kRuns / 4);
        EXPECT_GT(cancelled, 0);
        EXPECT_GT(foldersOpened, kRuns / 4);
        if (mode == DialogMode::Save) {
            EXPECT_GT(noNameFolderAnswers, kRuns / 10);
        }
    }
}

#ifndef _WIN32
// The file system's own lister: a real folder, and one removed after it was listed (this works as
// root too, where a folder's permissions do not keep it from being read).
TEST(GuiFileChooser, ReadsRealFolders)
{
    namespace fs = std::filesystem;
    const fs::path dir = qx::test::MakeTempDir("chooser");
    fs::create_directories(dir / "Bass");
    std::ofstream(dir / "lead.fxp") << "x";
    std::ofstream(dir / "readme.txt") << "x";
    FileChooser c(Request(DialogMode::Open, {"fxp"}, dir.string()));
    EXPECT_EQ(Names(c), (std::vector<std::string>{"..", "Bass", "lead.fxp"}));
    fs::remove(dir / "Bass");
    c.select(1);
    c.activate();
    EXPECT_FALSE(c.readable());
    EXPECT_EQ(c.problem(), "This folder no longer exists.");
    EXPECT_EQ(ReadFolder((dir / "lead.fxp").string()).problem, "This is a file, not a folder.");
}
#endif

} // namespace
} // namespace qx::gui
