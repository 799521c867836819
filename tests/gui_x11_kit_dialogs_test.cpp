// The kit's modal windows under a virtual display, worked by real X input (keys and clicks made by
// the server's test extension) from a second thread while the modal loop holds the test's: the file
// dialog chooses by keys and by double-click, cancels, takes a typed name, hides what its filter
// does not allow and survives a folder that vanished; the question window answers Yes and No. What
// the windows show equals the kit's headless drawing, and is kept as PNG files in the build tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/file_chooser.h"
#include "platform/gui/message_window.h"
#include "platform/gui/png_codec.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "tests/support/gui_x11_input.h"
#include "tests/support/gui_x11_kit_windows.h"
#include "tests/support/test_support.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qx::gui {
namespace {

namespace fs = std::filesystem;
using qx::os::DialogMode;
using qx::os::DialogRequest;

// Waits until the window of that name shows exactly the expected picture; keeps it as a PNG when a
// name is given.
bool Shows(const std::string& title, const RgbaImage& expected, const char* keepAs = nullptr)
{
    X11TestHost host;
    if (!host.attach(title)) return false;
    RgbaImage shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(host.capture(shown) && shown == expected)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (keepAs) {
        fs::create_directories(QX_KIT_DIALOGS_DIR);
        std::string error;
        EXPECT_TRUE(WritePngFile(shown, std::string(QX_KIT_DIALOGS_DIR) + "/" + keepAs, error)) << error;
    }
    return true;
}

CPoint Centre(const CRect& r)
{
    return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
}

class GuiX11KitDialogs : public test::KitWindowsTest {
protected:
    void SetUp() override
    {
        test::KitWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        // A folder of presets: folders, files the filter allows, and others.
        dir = qx::test::MakeTempDir("kit-dialog");
        for (const char* f : {"Bass", "Pads", "Strings"}) fs::create_directories(dir / f);
        for (const char* f : {"arp.fxp", "lead.fxp", "pad warm.fxp", "bank.fxb", "readme.txt", "Bass/deep.fxp",
                              "Pads/soft.fxp"})
            std::ofstream(dir / f) << "x";
    }

    DialogRequest Request(DialogMode mode, std::vector<std::string> extensions = {"fxp"}) const
    {
        DialogRequest r;
        r.mode = mode;
        r.title = mode == DialogMode::Save ? "Save Program" : "Load Program";
        r.filterText = "Programs";
        r.extensions = std::move(extensions);
        r.initialFolder = dir.string();
        return r;
    }

    // Runs the kit's dialog (as platform/os calls it) while `drive` works it.
    std::optional<std::string> Run(const DialogRequest& request, const std::function<void(test::XInput&)>& drive)
    {
        std::optional<std::string> answer;
        test::DriveModal(request.title, [&] { answer = RunKitFileDialog(request); },
                         [&] {
                             test::XInput input;
                             if (!input.attach(request.title)) {
                                 ADD_FAILURE() << "no dialog with the keyboard";
                                 return;
                             }
                             drive(input);
                             EXPECT_TRUE(input.waitGone()) << "the dialog stays open";
                         });
        return answer;
    }

    // The centre of a row as the window places it (the list not scrolled).
    CPoint RowCentre(const DialogRequest& request, const std::string& folder, const std::string& name)
    {
        FileChooser c(request);
        if (!folder.empty()) c.openFolder(folder);
        for (size_t k = 0; k < c.rows().size(); ++k)
            if (c.rows()[k].name == name) return Centre(c.rowRect(static_cast<int>(k)));
        ADD_FAILURE() << "no row " << name;
        return CPoint();
    }

    fs::path dir;
};

TEST_F(GuiX11KitDialogs, ChoosesAFileByKeys)
{
    const DialogRequest request = Request(DialogMode::Open);
    const auto answer = Run(request, [&](test::XInput& in) {
        // Rows: .., Bass, Pads, Strings, arp.fxp, lead.fxp, pad warm.fxp.
        in.key("Down");
        in.key("Down");
        RgbaImage expected;
        FileChooser onBass(request);
        onBass.select(1);
        DrawFileChooser(onBass, expected);
        EXPECT_TRUE(Shows(request.title, expected, "file-dialog-open.png")) << "the window differs from the drawing";
        in.key("Return");  // into Bass
        in.key("Down");
        in.key("Down");
        in.key("Return");  // deep.fxp
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::path(*answer), dir / "Bass" / "deep.fxp");
}

TEST_F(GuiX11KitDialogs, ChoosesAFileByDoubleClicks)
{
    const DialogRequest request = Request(DialogMode::Open);
    const CPoint pads = RowCentre(request, "", "Pads");
    const CPoint soft = RowCentre(request, "Pads", "soft.fxp");
    const auto answer = Run(request, [&](test::XInput& in) {
        in.doubleClick(pads.x, pads.y);
        in.wheel(soft.x, soft.y, -2);  // a list shorter than the window does not scroll
        in.doubleClick(soft.x, soft.y);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::path(*answer), dir / "Pads" / "soft.fxp");
}

TEST_F(GuiX11KitDialogs, CancelsByEscapeTheCancelButtonAndTheWindowsClose)
{
    const DialogRequest request = Request(DialogMode::Open);
    const FileChooser::Layout layout = FileChooser(request).layout();
    enum class How { kEscape, kCancelButton, kWindowClose };
    for (const How how : {How::kEscape, How::kCancelButton, How::kWindowClose}) {
        SCOPED_TRACE(static_cast<int>(how));
        const auto answer = Run(request, [&](test::XInput& in) {
            in.key("End");  // a file is selected: cancelling still chooses nothing
            switch (how) {
            case How::kEscape: in.key("Escape"); break;
            case How::kCancelButton: in.click(Centre(layout.cancelButton).x, Centre(layout.cancelButton).y); break;
            case How::kWindowClose: in.askToClose(); break;
            }
        });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, "");
    }
}

TEST_F(GuiX11KitDialogs, SaveModeTakesATypedName)
{
    const DialogRequest request = Request(DialogMode::Save);
    const FileChooser::Layout layout = FileChooser(request).layout();
    const auto answer = Run(request, [&](test::XInput& in) {
        in.type("my leadx");
        in.key("BackSpace");  // deletes in the name field, the folder stays
        RgbaImage expected;
        FileChooser typed(request);
        typed.type("my lead");
        DrawFileChooser(typed, expected);
        EXPECT_TRUE(Shows(request.title, expected, "file-dialog-save.png")) << "the window differs from the drawing";
        in.click(Centre(layout.okButton).x, Centre(layout.okButton).y);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::path(*answer), dir / "my lead");  // the caller adds the default extension
}

TEST_F(GuiX11KitDialogs, TheFilterHidesOtherFiles)
{
    struct Case {
        std::vector<std::string> extensions;
        const char* last;  // the last row: what End and Return choose
    } cases[] = {{{"fxp"}, "pad warm.fxp"}, {{"*.fxb"}, "bank.fxb"}, {{"*.*"}, "readme.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        const auto answer = Run(Request(DialogMode::Open, c.extensions), [&](test::XInput& in) {
            in.key("End");
            in.key("Return");
        });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(fs::path(*answer), dir / c.last);
    }
}

TEST_F(GuiX11KitDialogs, AFolderThatVanishedIsShownAndLeft)
{
    // Removed while the dialog is open (a folder's permissions stop no one when the tests run as
    // root): opening it shows why it cannot be read, and the user goes up and chooses elsewhere.
    fs::create_directories(dir / "Gone");
    const DialogRequest request = Request(DialogMode::Open);
    const CPoint gone = RowCentre(request, "", "Gone");
    const auto answer = Run(request, [&](test::XInput& in) {
        fs::remove(dir / "Gone");
        in.doubleClick(gone.x, gone.y);
        RgbaImage expected;
        FileChooser vanished(request);
        vanished.openFolder("Gone");
        EXPECT_FALSE(vanished.readable());
        DrawFileChooser(vanished, expected);
        EXPECT_TRUE(Shows(request.title, expected, "file-dialog-vanished.png")) << "no line says why";
        in.key("BackSpace");
        in.key("End");
        in.key("Return");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::path(*answer), dir / "pad warm.fxp");
}

TEST_F(GuiX11KitDialogs, OpensOverItsOwnerWindowAndSurvivesABadOne)
{
    X11TestHost owner;
    ASSERT_TRUE(owner.create(900, 600));
    // The editor's own window is a child of the host's: the dialog stays over the host's window.
    Display* ownerDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(ownerDisplay, nullptr);
    const auto hostWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(owner.parentHandle()));
    const Window editorWindow = XCreateSimpleWindow(ownerDisplay, hostWindow, 0, 0, 900, 600, 0, 0, 0);
    XMapWindow(ownerDisplay, editorWindow);
    XSync(ownerDisplay, False);
    struct Case {
        const char* what;
        void* ownerWindow;
        uintptr_t transientFor;  // 0: none
    } cases[] = {{"the host's window", owner.parentHandle(), hostWindow},
                 {"the editor's window inside the host's", reinterpret_cast<void*>(uintptr_t{editorWindow}), hostWindow},
                 {"an id that names no window", reinterpret_cast<void*>(uintptr_t{0x3ffffff}), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRequest request = Request(DialogMode::Open);
        request.ownerWindow = c.ownerWindow;
        const auto answer = Run(request, [&](test::XInput& in) {
            Display* d = XOpenDisplay(nullptr);
            ASSERT_NE(d, nullptr);
            X11TestHost dialog;
            ASSERT_TRUE(dialog.attach(request.title));
            const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(dialog.parentHandle()));
            Window transientFor = 0, child = 0;
            XGetTransientForHint(d, window, &transientFor);
            EXPECT_EQ(transientFor, c.transientFor);
            if (c.transientFor) {  // centred over the owner (which sits at the screen's top left)
                int x = 0, y = 0;
                XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
                EXPECT_EQ(x, (900 - dialog.width()) / 2);
                EXPECT_EQ(y, (600 - dialog.height()) / 2);
            }
            XCloseDisplay(d);
            in.key("Escape");
        });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, "");
    }
    XDestroyWindow(ownerDisplay, editorWindow);
    XCloseDisplay(ownerDisplay);
}

TEST_F(GuiX11KitDialogs, AQuestionWaitsForYesOrNo)
{
    const std::string caption = "Clear ECS";
    const std::string text = "Clear all controller assignments ?";
    const MessageLayout layout = LayOutQuestion(caption, text);
    enum class How { kYesButton, kNoButton, kReturn, kEscape, kWindowClose };
    struct Case {
        How how;
        bool answer;
    } cases[] = {{How::kYesButton, true}, {How::kNoButton, false}, {How::kReturn, true},
                 {How::kEscape, false},   {How::kWindowClose, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        qx::os::ScriptYesNoAnswers({!c.answer});  // a scripted answer is not what a window answers
        bool answer = !c.answer;
        test::DriveModal(caption, [&] { answer = qx::os::AskYesNo(caption, text); },
                         [&] {
                             test::XInput in;
                             if (!in.attach(caption)) {
                                 ADD_FAILURE() << "no question window with the keyboard";
                                 return;
                             }
                             RgbaImage expected;
                             DrawMessage(layout, expected);
                             EXPECT_TRUE(Shows(caption, expected, c.how == How::kYesButton ? "question.png" : nullptr));
                             const CPoint yes = Centre(layout.buttons[0].rect), no = Centre(layout.buttons[1].rect);
                             switch (c.how) {
                             case How::kYesButton: in.click(yes.x, yes.y); break;
                             case How::kNoButton: in.click(no.x, no.y); break;
                             case How::kReturn: in.key("Return"); break;
                             case How::kEscape: in.key("Escape"); break;
                             case How::kWindowClose: in.askToClose(); break;
                             }
                             EXPECT_TRUE(in.waitGone());
                         });
        EXPECT_EQ(answer, c.answer);
        const auto records = qx::os::TakeMessageRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, qx::os::MessageKind::Question);
        EXPECT_EQ(records[0].answer, c.answer);
        EXPECT_EQ(OpenMessageWindowCount(), 0);  // answered in its window: no message window reports it
    }
}

} // namespace
} // namespace qx::gui
