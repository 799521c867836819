// The kit's modal windows under a virtual display, worked by real X input (keys and clicks made by
// the server's test extension) from a second thread while the modal loop holds the test's: the file
// dialog chooses by keys and by double-click, cancels, takes a typed name, hides what its filter
// does not allow and survives a folder that vanished; the question window answers Yes and No; all
// of them, and a message window, open over the editor's window when given it; ended from outside
// (their connection killed, their window destroyed) they cancel and the host goes on. What the
// windows show equals the kit's headless drawing, and is kept as PNG files in the build tree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A host's window at the screen's top left with the editor's window inside it, away from its
// corner, as a host holds a plug-in's editor: what the kit's windows open over.
class OwnerWindows {
public:
    bool create()
    {
        if (!host.create(900, 600) || !(display = XOpenDisplay(nullptr))) return false;
        editor = XCreateSimpleWindow(display, HostWindow(), 60, 40, 700, 480, 0, 0, 0);
        XMapWindow(display, editor);
        XSync(display, False);
        return true;
    }
    ~OwnerWindows()
    {
        if (!display) return;
        XDestroyWindow(display, editor);
        XCloseDisplay(display);
    }
    uintptr_t HostWindow() const { return reinterpret_cast<uintptr_t>(host.parentHandle()); }
    void* HostHandle() const { return host.parentHandle(); }
    void* EditorHandle() const { return reinterpret_cast<void*>(uintptr_t{editor}); }
    // A window's rectangle on the screen.
    CRect OnScreen(void* handle) const
    {
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        const auto w = static_cast<Window>(reinterpret_cast<uintptr_t>(handle));
        XGetWindowAttributes(display, w, &a);
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return CRect(x, y, x + a.width, y + a.height);
    }

private:
    X11TestHost host;
    Display* display = nullptr;
    Window editor = 0;
};

// An owner a kit's window is given, and where the window must then open.
struct OwnerCase {
    const char* what;
    void* ownerWindow;
    uintptr_t transientFor;     // 0: none
    std::optional<CRect> over;  // the window it is centred over; none: the screen's own place
};

std::vector<OwnerCase> OwnerCases(const OwnerWindows& owner)
{
    return {{"the editor's window inside the host's", owner.EditorHandle(), owner.HostWindow(),
             owner.OnScreen(owner.EditorHandle())},
            {"the host's window", owner.HostHandle(), owner.HostWindow(), owner.OnScreen(owner.HostHandle())},
            {"no owner", nullptr, 0, std::nullopt},
            {"an id that names no window", reinterpret_cast<void*>(uintptr_t{0x3ffffff}), 0, std::nullopt}};
}

// The window of that title opened as the case says: centred over its owner's window, transient for
// the host's and modal for it when it waits for its user; without a usable owner where it always
// opened, a third down the screen.
void ExpectPlacedFor(const OwnerCase& c, const std::string& title, bool waits)
{
    X11TestHost shown, screen;
    ASSERT_TRUE(shown.attach(title));
    ASSERT_TRUE(screen.attachToScreen());
    X11TestHost::Placement p;
    ASSERT_TRUE(shown.placement(p));
    EXPECT_EQ(p.transientFor, c.transientFor);
    EXPECT_EQ(p.modal, waits && c.transientFor != 0);
    const CRect& r = c.over.value_or(CRect());
    EXPECT_EQ(p.x, c.over ? r.left + (r.width() - shown.width()) / 2 : (screen.width() - shown.width()) / 2);
    EXPECT_EQ(p.y, c.over ? r.top + (r.height() - shown.height()) / 2 : (screen.height() - shown.height()) / 3);
}

TEST_F(GuiX11KitDialogs, OpensOverItsOwnerWindowAndSurvivesABadOne)
{
    OwnerWindows owner;
    ASSERT_TRUE(owner.create());
    for (const OwnerCase& c : OwnerCases(owner)) {
        SCOPED_TRACE(c.what);
        DialogRequest request = Request(DialogMode::Open);
        request.ownerWindow = c.ownerWindow;
        const auto answer = Run(request, [&](test::XInput& in) {
            ExpectPlacedFor(c, request.title, true);
            in.key("Escape");
        });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, "");
    }
}

// The question an editor asks ("Overwrite existing file ?") and the message it shows ("could not be
// saved") stay over the host's window, so one click on the host cannot hide them behind it.
TEST_F(GuiX11KitDialogs, AQuestionAndAMessageOpenOverTheirOwnerWindowAsTheFileDialogDoes)
{
    OwnerWindows owner;
    ASSERT_TRUE(owner.create());
    for (const OwnerCase& c : OwnerCases(owner)) {
        SCOPED_TRACE(c.what);
        const std::string caption = "Save Program";
        bool answer = true;
        const auto ask = [&] { answer = qx::os::AskYesNo(caption, "Overwrite existing file ?", c.ownerWindow); };
        test::DriveModal(caption, ask, [&] {
            test::XInput in;
            if (!in.attach(caption)) {
                ADD_FAILURE() << "no question window with the keyboard";
                return;
            }
            ExpectPlacedFor(c, caption, true);
            in.key("Escape");
            EXPECT_TRUE(in.waitGone());
        });
        EXPECT_FALSE(answer);

        // A message leaves the editor usable: not modal. It opens on a thread of its own, and the
        // owner's id reaches that thread as a number only.
        qx::os::ShowErrorMessage("Program Save Error", "The preset could not be saved!", c.ownerWindow);
        ExpectPlacedFor(c, "Program Save Error", false);
        CloseMessageWindows();
        const auto records = qx::os::TakeMessageRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].ownerWindow, c.ownerWindow);
        EXPECT_EQ(records[1].ownerWindow, c.ownerWindow);
    }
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

// Another program ends a modal window of the kit (xdotool's windowkill and windowclose do so): the
// window cancels, as its close button does, and the host's process goes on.
TEST_F(GuiX11KitDialogs, AModalWindowEndedFromOutsideCancels)
{
    const DialogRequest request = Request(DialogMode::Open);
    const std::string caption = "Clear ECS";
    for (const test::OutsideEnd how : {test::OutsideEnd::kKillClient, test::OutsideEnd::kDestroyWindow}) {
        for (const bool question : {true, false}) {
            SCOPED_TRACE(std::string(question ? "question" : "file dialog") +
                         (how == test::OutsideEnd::kKillClient ? ", connection killed" : ", window destroyed"));
            const std::string title = question ? caption : request.title;
            qx::os::ScriptYesNoAnswers({true});  // what a question without a window would answer
            std::atomic<bool> returned{false};
            std::thread outside([&] {
                EXPECT_TRUE(test::EndFromOutside(title, how));
                for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                     !returned.load() && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (returned.load()) return;
                // Nothing else can end a window that is gone: the test must not wait forever.
                std::fprintf(stderr, "FAILED: the %s waits on after its window was ended\n", title.c_str());
                display.stop();
                std::_Exit(1);
            });
            if (question) {
                EXPECT_FALSE(qx::os::AskYesNo(caption, "Clear all controller assignments ?"));
                // Checked without returning: the thread outside is joined below.
                const auto records = qx::os::TakeMessageRecords();
                EXPECT_EQ(records.size(), 1u);
                if (!records.empty()) {
                    EXPECT_FALSE(records[0].answer);
                }
            } else {
                EXPECT_EQ(RunKitFileDialog(request), std::optional<std::string>(""));
            }
            returned.store(true);
            outside.join();
        }
    }
    // The kit still opens windows, and the host's own connections are untouched.
    qx::os::ShowMessage("Nevrolt", "Saved.");
    X11TestHost after;
    EXPECT_TRUE(after.attach("Nevrolt"));
}

} // namespace
} // namespace qx::gui
