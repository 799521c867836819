// Editor tests' suite of the product's editor: the QuendrixEditor_c on the suite's shared engine,
// attached to it as the shell attaches it and opened through the kit's headless backend before each
// test (with a clock the test steps and the recording host), closed and detached after it.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "editor/quendrix_editor.h"
#include "tests/support/editor_rig.h"
#include "tests/support/fake_host.h"
#include "tests/support/gui_test_kit.h"

namespace editortest {

class ProductEditorSuite : public EditorSuite {
protected:
    void SetUp() override
    {
        EditorSuite::SetUp();
        previous = engine->GetSynthEditor();
        engine->SetSynthEditor(editor.get());
        ASSERT_TRUE(editor->open(nullptr));
        editor->idle();
    }
    void TearDown() override
    {
        editor->close();
        engine->SetSynthEditor(previous);
    }

    qx::gui::test::FakeGuiClock clock;
    qx::test::FakeHost host;
    EngineUnderHost& engine = SharedEngine();
    std::unique_ptr<QuendrixEditor_c> editor = std::make_unique<QuendrixEditor_c>(engine.get(), TestWaveTables());
    EditorServices* previous = nullptr;
};

} // namespace editortest
