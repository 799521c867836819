// The editor tests' rig.
#include "tests/support/editor_rig.h"

#include <utility>

#include "tests/support/registry_sandbox.h"

namespace editortest {

EngineUnderHost::EngineUnderHost(qx::test::FakeHost&)
{
    // The system settings (knob mode, text colour) are kept in a registry of the test program's
    // own, shared by every engine of the process: tests that depend on one set it.
    static qx::test::RegistrySandbox* registry = new qx::test::RegistrySandbox("EditorTests");
    (void)registry;
    auto sandboxed = std::make_unique<enginetest::DataFolderEngine>(qx::test::FakeHost::Callback());
    sandboxed->UseDataFolder(enginetest::EmptyDataFolder());
    engine = std::move(sandboxed);
    engine->open();
    engine->setSampleRate(44100.0f);
    engine->setBlockSize(256);
    engine->resume();
}

EngineUnderHost::~EngineUnderHost()
{
    engine->suspend();
    engine->close();
}

TestEditor::TestEditor(Synth* engine, int32_t backBitmap)
    : SynthEditor_c(engine, Quendrix_c::kMapEntries, kMainPageBitmap, backBitmap)
{
    SetKnobModeParameter(kKnobModeEntry);
}

bool TestEditor::OpenBuilt()
{
    if (!open(nullptr))
        return false;
    if (buildPage)
        buildPage(*this);
    SetBuilt(true);
    RequestFullRefresh();
    return true;
}

void TestEditor::UpdateParameterControls(int32_t tag, bool withSwitchGroups)
{
    updates.push_back(tag);
    updateThreads.push_back(std::this_thread::get_id());
    if (onUpdate)
        onUpdate(tag);
    SynthEditor_c::UpdateParameterControls(tag, withSwitchGroups);
}

void TestEditor::RefreshAllControls()
{
    ++fullRefreshes;
    SynthEditor_c::RefreshAllControls();
}

std::vector<int32_t> TestEditor::TakeUpdates()
{
    std::vector<int32_t> out;
    out.swap(updates);
    return out;
}

AttachedEditor::AttachedEditor(Synth* engine, int32_t backBitmap)
    : engine(engine), editor(std::make_unique<TestEditor>(engine, backBitmap))
{
    engine->SetSynthEditor(editor.get());
}

AttachedEditor::~AttachedEditor()
{
    if (engine->GetSynthEditor() == editor.get())
        engine->SetSynthEditor(nullptr);
}

} // namespace editortest
