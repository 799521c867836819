// The product's editor in a real X window (an Xvfb server of the test's own, the X11 host window of
// the kit's test host): idled on this thread while another renders audio and a third automates
// entries as a host does, selectors among them; the area runs under ThreadSanitizer.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <chrono>
#include <thread>

#include "editor/quendrix_editor.h"
#include "framework/file_dialog.h"
#include "platform/os/file_dialog.h"
#include "platform/gui/frame.h"
#include "platform/gui/x11_test_host.h"
#include "tests/support/editor_rig.h"
#include "tests/support/gui_x11_virtual_display.h"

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

} // namespace

#endif
