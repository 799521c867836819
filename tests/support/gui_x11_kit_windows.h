// A fixture for tests of the kit's own windows under a virtual display: an X server of the test's,
// the kit's message, question and file windows registered as an editor's library registers them,
// messages not headless; afterwards every window is closed and every hook taken back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/message_window.h"
#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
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

} // namespace qx::gui::test
