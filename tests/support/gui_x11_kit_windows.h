// A fixture for tests of the kit's own windows under a virtual display: an X server of the test's,
// the kit's message, question and file windows registered as an editor's library registers them,
// messages not headless; afterwards every window is closed and every hook taken back. Another
// adds an editor's frame (the demo tree) in a host's window, which the kit's windows open over.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/gui/frame.h"
#include "platform/gui/message_window.h"
#include "platform/gui/x11_test_host.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "tests/support/gui_demo_tree.h"
#include "tests/support/gui_x11_virtual_display.h"

namespace qx::gui::test {

class KitWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(display.start(why)) << why;
        UseMessageWindows();
        qx::os::SetHeadlessMessagesForTesting(false);
        qx::os::TakeMessageRecords();
    }
    void TearDown() override
    {
        CloseMessageWindows();
        qx::os::SetHeadlessMessagesForTesting(true);
        qx::os::SetMessagePresenter(nullptr);
        qx::os::SetQuestionWindow(nullptr);
        qx::os::SetKitFileDialog(nullptr);
        qx::os::ScriptYesNoAnswers({});
        qx::os::TakeMessageRecords();
    }

    VirtualDisplay display;
};

class KitWindowsOverAFrame : public KitWindowsTest {
protected:
    void TearDown() override
    {
        if (frame) frame->close();
        KitWindowsTest::TearDown();
    }

    // A host's window of that size with the frame in it, showing its picture.
    void OpenFrame(int width, int height, int knobCount, CControlListener* listener = nullptr)
    {
        ASSERT_TRUE(host.create(width, height));
        frame = new CFrame(CRect(0, 0, width, height), host.parentHandle());
        ASSERT_TRUE(frame->isOpen());
        tree = BuildDemoTree(frame, knobCount, listener);
        ASSERT_TRUE(ShowsPicture()) << "the frame never showed its picture";
    }

    // Idles the frame until its window shows the frame's picture.
    bool ShowsPicture()
    {
        RgbaImage shown;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            frame->idle();
            if (host.capture(shown) && shown == frame->image()) return true;
        }
        return false;
    }

    X11TestHost host;
    CFrame* frame = nullptr;
    DemoTree tree;
};

} // namespace qx::gui::test
