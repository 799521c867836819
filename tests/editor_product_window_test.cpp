// The product's editor in a real X window (an Xvfb server of the test's own, the X11 host window of
// the kit's test host): idled on this thread while another renders audio and a third automates
// entries as a host does, selectors among them; it keeps its page on screen while the kit's file
// dialog, open over it, is moved aside, and its questions and messages open over it; a host whose
// window is at another size is told the editor's size again, a bounded number of times. The area
// runs under ThreadSanitizer.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/quendrix_editor.h"
#include "framework/file_dialog.h"
#include "platform/os/file_dialog.h"
#include "platform/gui/file_chooser.h"
#include "platform/gui/frame.h"
#include "platform/gui/message_window.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/message_box.h"
#include "plugin/controller_assignments.h"
#include "plugin/tuning_table.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_test_kit.h"
#include "tests/support/gui_x11_virtual_display.h"
#include "tests/support/test_support.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace {

class ProductEditorWindow : public editortest::EditorSuite {
protected:
    qx::test::FakeHost host;
    editortest::EngineUnderHost& engine = SharedEngine();
    qx::gui::test::VirtualDisplay display;
    qx::gui::X11TestHost window;
    EditorServices* previous = nullptr;
    std::unique_ptr<QuendrixEditor_c> editor;

    // A host window on a display of the test's own, and the product's editor for it (not open).
    void SetUp() override
    {
        EditorSuite::SetUp();
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
        ASSERT_TRUE(window.create(911, 662));
        previous = engine->GetSynthEditor();
        editor = std::make_unique<QuendrixEditor_c>(engine.get(), editortest::TestWaveTables());
        engine->SetSynthEditor(editor.get());
    }
    void TearDown() override
    {
        if (editor) editor->close();
        engine->SetSynthEditor(previous);
    }
};

TEST_F(ProductEditorWindow, IdlesInItsWindowWhileTheAudioThreadRendersAndAHostThreadAutomates)
{
    ASSERT_TRUE(editor->open(window.parentHandle()));
    editor->SetExpanded(true);

    {
        editortest::AudioAndHostThreads threads(engine);
        // About two seconds of a host's editor idles, the layer panel and the back page in between.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int k = 0; std::chrono::steady_clock::now() < until; ++k) {
            window.pump();
            editor->idle();
            if (k % 40 == 20)
                editor->FlipMainAndBackFrames();
            if (k % 40 == 30)
                editor->SetExpanded(k % 80 == 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    editor->idle();
    EXPECT_TRUE(editor->IsBuilt());
    // The window shows the editor's picture.
    qx::gui::RgbaImage shown;
    ASSERT_TRUE(window.capture(shown));
    EXPECT_EQ(shown.width(), editor->GetFrame()->image().width());
}

TEST_F(ProductEditorWindow, AFileDialogOpensOverTheEditorsWindowWhileItIsOpen)
{

    // The owner window each run hands to the system's dialog (the runs are cancelled).
    FileDialog_c dialog(engine.get());
    auto ownerOfARun = [&] {
        qx::os::TakeDialogRequests();
        qx::os::ScriptDialogAnswers({std::nullopt});
        EXPECT_TRUE(dialog.Run().IsEmpty());
        const auto requests = qx::os::TakeDialogRequests();
        return requests.size() == 1 ? requests[0].ownerWindow : reinterpret_cast<void*>(uintptr_t{1});
    };
    EXPECT_EQ(ownerOfARun(), nullptr) << "no window before the editor opens";
    ASSERT_TRUE(editor->open(window.parentHandle()));
    void* editorWindow = editor->GetFrame()->backend().systemWindow();
    ASSERT_NE(editorWindow, nullptr);
    EXPECT_EQ(ownerOfARun(), editorWindow);
    editor->close();
    EXPECT_EQ(ownerOfARun(), nullptr) << "no window once the editor closed";
}

// Whether the pictures are alike everywhere outside `covered` (the shown one may be larger).
bool SameOutside(const qx::gui::RgbaImage& shown, const qx::gui::RgbaImage& picture, const qx::gui::CRect& covered)
{
    if (shown.width() < picture.width() || shown.height() < picture.height()) return false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!covered.pointInside(qx::gui::CPoint(x, y)) &&
                std::memcmp(shown.pixel(x, y), picture.pixel(x, y), 3) != 0)
                return false;
    return true;
}

TEST_F(ProductEditorWindow, KeepsItsPageOnScreenWhileTheFileDialogOpenOverItIsMovedAside)
{
    ASSERT_TRUE(editor->open(window.parentHandle()));
    qx::gui::CFrame* frame = editor->GetFrame();
    qx::gui::RgbaImage shown;
    bool showsPage = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !showsPage && std::chrono::steady_clock::now() < until;) {
        window.pump();
        editor->idle();
        showsPage = window.capture(shown) && SameOutside(shown, frame->image(), qx::gui::CRect());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(showsPage) << "the editor never showed its page";
    const qx::gui::RgbaImage page = frame->image();

    // The kit's file dialog opens centred over the editor, as its load button opens it; the user
    // drags it to the screen's lower right corner, off part of the page.
    qx::os::DialogRequest request;
    request.title = "Load Program";
    request.filterText = "Programs";
    request.extensions = {"fxp"};
    request.initialFolder = qx::test::MakeTempDir("editor-file-window");
    request.ownerWindow = frame->backend().systemWindow();
    std::atomic<bool> answered{false};
    bool dialogShown = false, pageBack = false;
    qx::gui::RgbaImage moved;
    std::thread user([&] {
        qx::gui::X11TestHost dialog;
        dialogShown = dialog.attach(request.title);
        if (dialogShown) {
            // Into the screen's lower right corner, whole on screen.
            Display* d = XOpenDisplay(nullptr);
            const Window w = static_cast<Window>(reinterpret_cast<uintptr_t>(dialog.parentHandle()));
            const qx::gui::CRect aside =
                qx::gui::CRect::fromSize(DisplayWidth(d, 0) - dialog.width(), DisplayHeight(d, 0) - dialog.height(),
                                         dialog.width(), dialog.height());
            XMoveWindow(d, w, aside.left, aside.top);
            XCloseDisplay(d);
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 !pageBack && std::chrono::steady_clock::now() < until;) {
                pageBack = window.capture(moved) && SameOutside(moved, page, aside);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The kept picture shows the dialog where it lies over the host's window (a capture
            // of that window leaves it out).
            qx::gui::RgbaImage own;
            if (dialog.capture(own)) {
                for (int y = aside.top; y < std::min(aside.bottom, moved.height()); ++y)
                    for (int x = aside.left; x < std::min(aside.right, moved.width()); ++x)
                        std::memcpy(moved.pixel(x, y), own.pixel(x - aside.left, y - aside.top), 4);
            }
        }
        // Closed as its user would, until the dialog is gone.
        for (int tries = 0; tries < 40 && !answered.load(); ++tries) {
            qx::gui::X11TestHost closing;
            if (closing.attach(request.title, 0)) closing.askToClose();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const std::optional<std::string> chosen = qx::gui::RunKitFileDialog(request);
    answered.store(true);
    user.join();
    ASSERT_TRUE(dialogShown) << "no file dialog";
    EXPECT_EQ(chosen, std::string()) << "closing the dialog cancels it";
    EXPECT_TRUE(pageBack) << "where the file dialog was, the editor's window does not show its page";
    const std::filesystem::path dir = QX_EDITOR_PAGES_DIR;
    std::filesystem::create_directories(dir);
    std::string error;
    EXPECT_TRUE(qx::gui::WritePngFile(moved, (dir / "editor-file-window-moved.png").string(), error)) << error;
}


// A save onto a file that is there asks first; a save that fails says so. Both open over the
// editor's window while it is open, as the file dialog does; a message from another thread than
// the editor's (a host that loads a bank elsewhere) opens where it opens without an editor.
TEST_F(ProductEditorWindow, TheOverwriteQuestionAndAFailedSaveOpenOverTheEditorsWindowWhileItIsOpen)
{
    const std::string existing = qx::test::MakeTempDir("owner") + "/lead.fxp";
    std::ofstream(existing) << "x";
    FileDialog_c dialog(engine.get());
    dialog.mode = kDialogSave;
    dialog.SetExtensionsText("*.fxp");
    struct Owners {
        void* question = reinterpret_cast<void*>(uintptr_t{1});
        void* message = reinterpret_cast<void*>(uintptr_t{1});
    };
    auto ownersOf = [&](bool messageFromAnotherThread) {
        qx::os::TakeMessageRecords();
        qx::os::ScriptDialogAnswers({existing});
        qx::os::ScriptYesNoAnswers({false});
        EXPECT_TRUE(dialog.Run().IsEmpty()) << "No keeps the file";
        const auto fail = [&] { engine->ShowErrorMessage("Program Save Error", "The preset could not be saved!"); };
        if (messageFromAnotherThread)
            std::thread(fail).join();
        else
            fail();
        Owners owners;
        const auto records = qx::os::TakeMessageRecords();
        EXPECT_EQ(records.size(), 2u);
        if (records.size() == 2) owners = {records[0].ownerWindow, records[1].ownerWindow};
        return owners;
    };
    Owners before = ownersOf(false);
    EXPECT_EQ(before.question, nullptr) << "before the editor opens";
    EXPECT_EQ(before.message, nullptr) << "before the editor opens";
    ASSERT_TRUE(editor->open(window.parentHandle()));
    void* editorWindow = editor->GetFrame()->backend().systemWindow();
    ASSERT_NE(editorWindow, nullptr);
    Owners open = ownersOf(false);
    EXPECT_EQ(open.question, editorWindow);
    EXPECT_EQ(open.message, editorWindow);
    EXPECT_EQ(ownersOf(true).message, nullptr) << "a message from another thread";
    editor->close();
    Owners after = ownersOf(false);
    EXPECT_EQ(after.question, nullptr) << "once the editor closed";
    EXPECT_EQ(after.message, nullptr) << "once the editor closed";
}

// The tuning's load error and the controller assignments' questions, raised from the editor's
// menus, open over its window while it is open, as the file questions do.
TEST_F(ProductEditorWindow, TheTuningsMessageAndTheControllerQuestionsOpenOverTheEditorsWindow)
{
    const std::string badTuning = qx::test::MakeTempDir("owner") + "/bad.tun";
    std::ofstream(badTuning) << "note 60=-5\n";
    ECS2_c& ecs = engine->GetControllerAssignments();
    const std::vector<std::pair<const char*, std::function<void()>>> raisers = {
        {"tuning load", [&] { engine->GetTuning().SetText(0, NoteFreqTable_c::kLoadCommand, badTuning); }},
        {"clear all", [&] { ecs.SetValue(0, ECS2_c::kMode, ECS2_c::kModeClearAll); }},
        {"restore factory", [&] { ecs.SetValue(0, ECS2_c::kMode, ECS2_c::kModeRestoreFactory); }},
    };
    const auto ownerOf = [&](const std::function<void()>& raise) {
        qx::os::TakeMessageRecords();
        qx::os::ScriptYesNoAnswers({false});
        raise();
        const auto records = qx::os::TakeMessageRecords();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? reinterpret_cast<void*>(uintptr_t{1}) : records[0].ownerWindow;
    };
    for (const auto& [name, raise] : raisers)
        EXPECT_EQ(ownerOf(raise), nullptr) << name << ", before the editor opens";
    ASSERT_TRUE(editor->open(window.parentHandle()));
    void* editorWindow = editor->GetFrame()->backend().systemWindow();
    ASSERT_NE(editorWindow, nullptr);
    for (const auto& [name, raise] : raisers)
        EXPECT_EQ(ownerOf(raise), editorWindow) << name;
}

// The same in the kit's real windows, above the host's window and in the middle of the editor
// (kept as a screenshot of the whole screen).
TEST_F(ProductEditorWindow, TheOverwriteQuestionShowsInTheMiddleOfTheEditorAboveTheHostsWindow)
{
    ASSERT_TRUE(editor->open(window.parentHandle()));
    for (int k = 0; k < 50; ++k) {  // the editor paints at its first idles
        window.pump();
        editor->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The editor's window fills the host's from its top left.
    qx::gui::X11TestHost::Placement host;
    ASSERT_TRUE(window.placement(host));
    const qx::gui::RgbaImage& picture = editor->GetFrame()->image();
    const qx::gui::CRect editorRect(host.x, host.y, host.x + picture.width(), host.y + picture.height());
    qx::gui::UseMessageWindows();
    qx::os::SetHeadlessMessagesForTesting(false);
    const std::string existing = qx::test::MakeTempDir("owner") + "/lead.fxp";
    std::ofstream(existing) << "x";
    FileDialog_c dialog(engine.get());
    dialog.mode = kDialogSave;
    dialog.title = "Save Program";
    dialog.SetExtensionsText("*.fxp");
    qx::os::ScriptDialogAnswers({existing});

    // Where a kit's window of that title sits: transient for the host's window, modal for it when
    // it waits, centred over the editor.
    auto expectOverEditor = [&](const char* title, bool waits) {
        qx::gui::X11TestHost shown;
        ASSERT_TRUE(shown.attach(title));
        qx::gui::X11TestHost::Placement p;
        ASSERT_TRUE(shown.placement(p));
        EXPECT_EQ(p.transientFor, reinterpret_cast<uintptr_t>(window.parentHandle()));
        EXPECT_EQ(p.modal, waits);
        EXPECT_EQ(p.x, editorRect.left + (editorRect.width() - shown.width()) / 2);
        EXPECT_EQ(p.y, editorRect.top + (editorRect.height() - shown.height()) / 2);
    };
    // The question holds this thread: another looks at it, keeps the screen, and closes it as its
    // window manager would (No); it closes anything still open later too, so nothing hangs.
    std::atomic<bool> answered{false};
    std::thread user([&] {
        expectOverEditor("Save Program", true);
        qx::gui::X11TestHost screen;
        qx::gui::RgbaImage shot;
        if (screen.attachToScreen() && screen.capture(shot)) {
            std::filesystem::create_directories(QX_KIT_DIALOGS_DIR);
            std::string error;
            const std::filesystem::path file = std::filesystem::path(QX_KIT_DIALOGS_DIR) / "question-over-editor.png";
            EXPECT_TRUE(qx::gui::WritePngFile(shot, file.string(), error)) << error;
        }
        for (int waited = 0; !answered.load() && waited < 20000; waited += 10) {
            qx::gui::X11TestHost question;
            if (waited % 500 == 0 && question.attach("Save Program", 0)) question.askToClose();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_TRUE(dialog.Run().IsEmpty()) << "closing the question keeps the file";
    answered.store(true);
    user.join();

    engine->ShowErrorMessage("Program Save Error", "The preset could not be saved!");
    expectOverEditor("Program Save Error", false);
    qx::gui::CloseMessageWindows();
    qx::os::SetHeadlessMessagesForTesting(true);
    qx::os::SetMessagePresenter(nullptr);
    qx::os::SetQuestionWindow(nullptr);
    qx::os::SetKitFileDialog(nullptr);
    qx::os::TakeMessageRecords();
}

// Hosts around the editor's real window, over twenty seconds of idles and then five layer-panel
// toggles three seconds apart: how each opens its window (a placeholder it sizes after the open, as
// Ardour does, the size it was told with a bar of its own, the size effEditGetRect answered, or a
// smaller one), whether it restores a stored size by itself after the first idle, how it answers a
// size it is told (its window takes the size and its margin; only a size other than the last it
// heard; nothing), and when it answers the size asked during the open (at once, later, never). A
// host hears the open's size and each toggle's once, and nothing about the room its window keeps
// around the editor; one that restored the size of another page by itself is told that size and
// then the editor's, once; one whose window stays smaller than the editor is told the editor's size
// again a second after the last, at most three times.
TEST_F(ProductEditorWindow, TellsTheHostEachSizeOnceAndAStoredSizeItRestoredItsOwnThenTheEditors)
{
    enum Answer { kFollows, kFollowsChangesOnly, kRefuses };
    using Sizes = std::vector<std::pair<int, int>>;
    const std::pair<int, int> editorSize{911, 567}, expanded{911, 662}, fromGetRect{0, 0};
    constexpr uint32_t kIdleMs = 250, kNever = UINT32_MAX;
    struct Case {
        const char* what;
        std::pair<int, int> open;  // the host's window at the open
        int sizedHeight;           // the height it gives it after the open (0: none)
        int restoredHeight;        // the height it gives it by itself after the first idle (0: none)
        int margin;                // what its window adds to a size it answers
        Answer answer;
        uint32_t openAnsweredMs;   // how long after the open it answers the size asked then (kNever: drops it)
        Sizes told;                // after the open's own, before the toggles
        std::pair<int, int> end;   // the host's window then
    };
    const Case cases[] = {
        // First, before the editor ever opened; the later one after a close with the layer panel
        // shown, as every case ends.
        {"a host that sizes its window from effEditGetRect and answers nothing", fromGetRect, 0, 0, 0, kRefuses, 0,
         {}, editorSize},
        {"the host's window at the editor's size", editorSize, 0, 0, 0, kFollows, 0, {}, editorSize},
        {"a host with a bar of its own", {911, 597}, 0, 0, 30, kFollows, 0, {}, {911, 597}},
        {"Ardour: a placeholder sized after the open, then its edge around it", {1, 1}, 567, 573, 6,
         kFollowsChangesOnly, 0, {}, {911, 573}},
        {"Ardour answering the open's size 750 ms after it", {1, 1}, 0, 0, 6, kFollowsChangesOnly, 750, {},
         {911, 573}},
        {"Ardour restoring a session's size (the layer panel's)", {1, 1}, 567, 668, 6, kFollowsChangesOnly, 0,
         {expanded, editorSize}, {911, 573}},
        {"a host restoring a stored size that follows every size", editorSize, 0, 662, 0, kFollows, 0,
         {expanded, editorSize}, editorSize},
        {"a host restoring a stored size that answers nothing", editorSize, 0, 662, 0, kRefuses, 0,
         {expanded, editorSize}, {911, 662}},
        {"a host whose user made its window taller", editorSize, 0, 620, 0, kFollows, 0, {}, {911, 620}},
        {"a host that sizes its window from effEditGetRect after a close, answering nothing", fromGetRect, 0, 0,
         0, kRefuses, 0, {}, editorSize},
        {"a host at 911 x 400 that drops the size asked during the open", {911, 400}, 0, 0, 0, kFollows, kNever,
         {editorSize}, editorSize},
        {"a host at 400 x 300 that drops the size asked during the open", {400, 300}, 0, 0, 0, kFollows, kNever,
         {editorSize}, editorSize},
        {"a host at 911 x 400 that answers nothing", {911, 400}, 0, 0, 0, kRefuses, 0,
         {editorSize, editorSize, editorSize}, {911, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx::gui::test::FakeGuiClock clock;
        std::pair<int, int> open = c.open;
        if (open == fromGetRect) {
            ERect* rect = nullptr;
            ASSERT_TRUE(editor->getRect(&rect));
            open = {rect->right - rect->left, rect->bottom - rect->top};
        }
        qx::gui::X11TestHost hostWindow;
        ASSERT_TRUE(hostWindow.create(open.first, open.second));
        ASSERT_TRUE(editor->open(hostWindow.parentHandle()));
        ASSERT_EQ(editor->GetWindowHeight(), 567);
        Sizes heard;
        std::optional<std::pair<int, int>> openToAnswer;
        // The size requests since the last look, each answered as the host answers.
        auto told = [&](bool duringTheOpen) {
            Sizes out;
            for (const qx::test::HostCall& call : host.Calls()) {
                if (call.opcode != audioMasterSizeWindow) continue;
                const std::pair<int, int> size(call.index, static_cast<int>(call.value));
                out.push_back(size);
                const bool change = heard.empty() || size != heard.back();
                heard.push_back(size);
                if (c.answer == kFollows || (c.answer == kFollowsChangesOnly && change)) {
                    if (duringTheOpen && c.openAnsweredMs > 0)
                        openToAnswer = size;
                    else
                        hostWindow.resize(size.first, size.second + c.margin);
                }
            }
            host.ClearCalls();
            return out;
        };
        auto idles = [&](int count, bool afterTheOpen) {
            Sizes out;
            for (int k = 0; k < count; ++k) {
                if (afterTheOpen && openToAnswer && k * kIdleMs == c.openAnsweredMs)
                    hostWindow.resize(openToAnswer->first, openToAnswer->second + c.margin);
                hostWindow.sync();
                editor->idle();
                for (const auto& size : told(false)) out.push_back(size);
                if (afterTheOpen && k == 0 && c.restoredHeight) hostWindow.resize(911, c.restoredHeight);
                clock.advance(kIdleMs);
            }
            return out;
        };
        ASSERT_EQ(told(true), Sizes{editorSize}) << "the open tells the host its size";
        if (c.sizedHeight) hostWindow.resize(911, c.sizedHeight);
        EXPECT_EQ(idles(80, true), c.told);
        EXPECT_EQ(std::make_pair(hostWindow.width(), hostWindow.height()), c.end);
        for (int toggle = 0; toggle < 5; ++toggle) {
            SCOPED_TRACE(toggle);
            const bool expanded = toggle % 2 == 0;
            editor->SetExpanded(expanded);
            const int height = expanded ? 662 : 567;
            Sizes heardNow = told(false);
            for (const auto& size : idles(12, false)) heardNow.push_back(size);
            EXPECT_EQ(heardNow, (Sizes{{911, height}})) << "one request a toggle";
            if (c.answer != kRefuses) {
                EXPECT_EQ(hostWindow.height(), height + c.margin);
            }
        }
        editor->close();
    }
}

} // namespace

#endif
