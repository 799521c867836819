// Message windows on X11, under a virtual display: a message shown through the system's message
// boxes opens a window of the kit that draws what the kit renders headless, never blocks the caller,
// and closes on OK, Return, Escape or the window manager's close, or when another program ends it
// (its connection killed, its window destroyed) while the host goes on; headless mode and a missing
// display show no window at all (nor ask a question in one), and the message is still recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/gui/file_chooser.h"
#include "platform/gui/message_window.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "tests/support/gui_x11_input.h"
#include "tests/support/gui_x11_kit_windows.h"
#include "tests/support/test_support.h"

namespace qx::gui {
namespace {

using qx::os::MessageKind;
using qx::os::MessageRecord;

class GuiX11MessageWindow : public test::KitWindowsTest {
protected:
    // Waits until no window of that name is shown and the kit has none open.
    bool Closes(X11TestHost& host, const std::string& name)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (host.shows(name) || OpenMessageWindowCount() > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until the window shows the headless drawing (the window paints on its first expose).
    bool Shows(X11TestHost& host, const MessageLayout& layout)
    {
        RgbaImage expected, shown;
        DrawMessage(layout, expected);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            if (host.capture(shown) && shown == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
};

TEST_F(GuiX11MessageWindow, AMessageOpensAWindowThatItsUserCloses)
{
    enum class Close { kOk, kReturn, kEscape, kWindowManager };
    for (const Close how : {Close::kOk, Close::kReturn, Close::kEscape, Close::kWindowManager}) {
        SCOPED_TRACE(static_cast<int>(how));
        const std::string caption = "Bank Load Error " + std::to_string(static_cast<int>(how));
        const std::string text = "The bank could not be loaded: the block 'SYG0' ends past the data.";
        qx::os::ShowErrorMessage(caption, text);  // returns at once: the window lives on its own thread
        ASSERT_EQ(OpenMessageWindowCount(), 1);

        X11TestHost host;
        ASSERT_TRUE(host.attach(caption));
        const MessageLayout layout = LayOutMessage({MessageKind::Error, caption, text, false});
        EXPECT_TRUE(Shows(host, layout)) << "the window differs from the headless drawing";
        switch (how) {
        case Close::kOk: {
            const CRect& b = layout.buttons[0].rect;
            ASSERT_TRUE(host.click(b.left + b.width() / 2, b.top + b.height() / 2));
            break;
        }
        case Close::kReturn: ASSERT_TRUE(host.pressKey("Return")); break;
        case Close::kEscape: ASSERT_TRUE(host.pressKey("Escape")); break;
        case Close::kWindowManager: ASSERT_TRUE(host.askToClose()); break;
        }
        EXPECT_TRUE(Closes(host, caption));

        const auto records = qx::os::TakeMessageRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].caption, caption);
        EXPECT_EQ(records[0].text, text);
    }
}

TEST_F(GuiX11MessageWindow, AMessageWindowEndedFromOutsideEndsAloneAndItsThreadIsReaped)
{
    for (const test::OutsideEnd how : {test::OutsideEnd::kKillClient, test::OutsideEnd::kDestroyWindow}) {
        SCOPED_TRACE(how == test::OutsideEnd::kKillClient ? "connection killed" : "window destroyed");
        qx::os::ShowErrorMessage("Tuning", "The tuning file \"x.tun\" cannot be opened (not found).");
        qx::os::ShowMessage("Nevrolt", "Saved.");
        ASSERT_EQ(OpenMessageWindowCount(), 2);
        ASSERT_TRUE(test::EndFromOutside("Tuning", how));
        X11TestHost host;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (OpenMessageWindowCount() > 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(OpenMessageWindowCount(), 1) << "the ended window's thread goes on";
        EXPECT_FALSE(host.shows("Tuning"));
        // The other window still answers its user.
        ASSERT_TRUE(host.attach("Nevrolt"));
        ASSERT_TRUE(host.pressKey("Return"));
        EXPECT_TRUE(Closes(host, "Nevrolt"));
        qx::os::TakeMessageRecords();
    }
}

TEST_F(GuiX11MessageWindow, AClickBesideOkKeepsTheWindow)
{
    qx::os::ShowMessage("Nevrolt", "Saved.");
    X11TestHost host;
    ASSERT_TRUE(host.attach("Nevrolt"));
    const MessageLayout layout = LayOutMessage({MessageKind::Info, "Nevrolt", "Saved.", false});
    ASSERT_TRUE(Shows(host, layout));
    ASSERT_TRUE(host.click(4, 4));
    ASSERT_TRUE(host.pressKey("a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(host.shows("Nevrolt"));
    EXPECT_EQ(OpenMessageWindowCount(), 1);
}

// A host's process without the kit's question window: the question takes its answer at once, and
// the message window shows it.
TEST_F(GuiX11MessageWindow, WithoutAQuestionWindowAQuestionTakesItsAnswerAtOnceAndShowsIt)
{
    qx::os::SetQuestionWindow(nullptr);
    qx::os::ScriptYesNoAnswers({true});
    EXPECT_TRUE(qx::os::AskYesNo("Restore Factory ECS", "Restore ?"));
    X11TestHost yes, no;
    ASSERT_TRUE(yes.attach("Restore Factory ECS"));
    EXPECT_TRUE(Shows(yes, LayOutMessage({MessageKind::Question, "Restore Factory ECS", "Restore ?", true})));
    EXPECT_FALSE(qx::os::AskYesNo("Clear ECS", "Clear all ?"));  // nothing scripted: the safe No
    ASSERT_TRUE(no.attach("Clear ECS"));
    EXPECT_TRUE(Shows(no, LayOutMessage({MessageKind::Question, "Clear ECS", "Clear all ?", false})));
    EXPECT_EQ(OpenMessageWindowCount(), 2);
    CloseMessageWindows();  // what the library's unload does
    EXPECT_TRUE(Closes(yes, "Restore Factory ECS"));
    EXPECT_FALSE(no.shows("Clear ECS"));
}

TEST_F(GuiX11MessageWindow, HeadlessOrWithoutADisplayNoWindowOpens)
{
    struct Case {
        const char* what;
        bool headless;
        bool display;
    } cases[] = {{"headless", true, true}, {"no display", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx::os::SetHeadlessMessagesForTesting(c.headless);
        {
            qx::test::ScopedEnv noDisplay("DISPLAY", c.display ? display.name() : "");
            qx::os::ShowErrorMessage("Tuning", "The tuning file \"x.tun\" cannot be opened (not found).");
            // A question waits for no one: the script's answer, then the safe No, at once.
            qx::os::ScriptYesNoAnswers({true});
            EXPECT_TRUE(qx::os::AskYesNo("Restore Factory ECS", "Restore ?"));
            EXPECT_FALSE(qx::os::AskYesNo("Clear ECS", "Clear all ?"));
            if (!c.display) {
                EXPECT_FALSE(ShowMessageWindow({MessageKind::Error, "Tuning", "direct", false}));
                EXPECT_FALSE(AskInQuestionWindow("Clear ECS", "Clear all ?").has_value());
                EXPECT_FALSE(RunKitFileDialog(qx::os::DialogRequest{}).has_value());
            }
        }
        EXPECT_EQ(OpenMessageWindowCount(), 0);
        X11TestHost host;
        EXPECT_FALSE(host.attach("Tuning", 200));
        EXPECT_FALSE(host.shows("Clear ECS"));
        const auto records = qx::os::TakeMessageRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].caption, "Tuning");
    }
}

} // namespace
} // namespace qx::gui
