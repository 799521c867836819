// The editor tests' rig.
#include "tests/support/editor_rig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "tests/support/registry_sandbox.h"

namespace editortest {

EngineUnderHost::EngineUnderHost()
{
    // The system settings (knob mode, text colour) are kept in a registry of the test program's
    // own, shared by every engine of the process: tests that depend on one set it.
    static qx::test::RegistrySandbox registry("EditorTests");
    auto sandboxed = std::make_unique<RecordingEngine>(qx::test::FakeHost::Callback());
    // The empty data folder is chosen before open, so the engine already has it when it starts up.
    sandboxed->UseDataFolder(enginetest::EmptyDataFolder());
    engine = std::move(sandboxed);
    engine->open();
    engine->setSampleRate(44100.0f);
    // Matches the 256-frame buffers that Render hands over, the largest block it asks for.
    engine->setBlockSize(256);
    engine->resume();
}

EngineUnderHost::~EngineUnderHost()
{
    // Undoes the constructor's last steps in reverse: processing stops before the engine closes.
    engine->suspend();
    engine->close();
}

void RecordingEngine::setParameterAutomated(VstInt32 entry, float value)
{
    {
        // The lock covers the log alone and is released before the base class runs, so whatever
        // that call sets off can write or take entries without deadlock.
        std::lock_guard<std::mutex> guard(mutex);
        writes.emplace_back(entry, value);
    }
    DataFolderEngine::setParameterAutomated(entry, value);
}

std::vector<std::pair<int32_t, float>> RecordingEngine::TakeWrites()
{
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::pair<int32_t, float>> out;
    out.swap(writes);
    return out;
}

void EngineUnderHost::Render(int32_t frames)
{
    std::vector<float> buffers[4];
    for (auto& b : buffers)
        b.assign(256, 0.0f);
    float* inputs[2] = {buffers[0].data(), buffers[1].data()};
    float* outputs[2] = {buffers[2].data(), buffers[3].data()};
    // The last block is cut to what remains: 600 frames run as 256, 256 and 88. The output is
    // overwritten by each block and then dropped; a count of zero or less renders nothing.
    for (int32_t done = 0; done < frames; done += 256)
        engine->processReplacing(inputs, outputs, std::min(256, frames - done));
}

EngineUnderHost* EditorSuite::shared = nullptr;

void EditorSuite::SetUpTestSuite()
{
    shared = new EngineUnderHost();
}

void EditorSuite::TearDownTestSuite()
{
    delete shared;
    shared = nullptr;
}

void EditorSuite::SetUp()
{
    // The engine outlives each test, so the edited layer and held notes of the previous one are
    // put back here; other settings carry over.
    SharedEngine()->SelectEditInstrument(0);
    SharedEngine()->AllNotesOff();
}

EngineUnderHost& EditorSuite::SharedEngine()
{
    // Valid only between the suite's set-up and tear-down; outside them the pointer is null.
    return *shared;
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
    // The page is built before the editor is marked built and a full refresh requested, so that
    // refresh finds the controls in place. A failed open skips all of it.
    if (buildPage)
        buildPage(*this);
    SetBuilt(true);
    RequestFullRefresh();
    return true;
}

void TestEditor::UpdateParameterControls(int32_t tag, bool withSwitchGroups)
{
    // The tag is logged before the hook runs, so updates made by a re-entrant call follow the one
    // that caused them. Tags and threads are added in pairs, but TakeUpdates clears only the tags.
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

void TestEditor::SetExpanded(bool expanded)
{
    // When the request is kept for the idle pass, nothing is recorded yet. The flag travels as 1
    // or 0, and only a request carried out here enters `layouts`.
    if (KeepForIdle(kDeferLayout, expanded ? 1 : 0))
        return;
    layouts.push_back(expanded);
}

void TestEditor::TextEntered(int32_t tag, const char* text)
{
    enteredTexts.push_back(std::to_string(tag) + " " + text);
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
    // Detaches only if the engine still points at this editor, so one attached later stays. This
    // runs before the member is destroyed, so the engine is not left with a dangling pointer.
    if (engine->GetSynthEditor() == editor.get())
        engine->SetSynthEditor(nullptr);
}

const float* const* TestWaveTables()
{
    // Computed once, on the first call, and kept for the life of the program, so the returned
    // pointers stay valid. Sample 256 is the crest at 1; the cycle would close at sample 1024,
    // which is not stored.
    static const std::array<float, 1024> sine = [] {
        std::array<float, 1024> wave{};
        for (size_t k = 0; k < wave.size(); ++k)
            wave[k] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(k) / 1024.0));
        return wave;
    }();
    static const float* const tables[4] = {sine.data(), sine.data(), sine.data(), sine.data()};
    return tables;
}

namespace {
// Entries shown on the product's pages, selectors among them.
constexpr int32_t kAutomatedEntries[] = {454, 459, 474, 916, 917, 918, 489, 497, 498, 506, 510, 711};
// The selectors and types among them, which other tests expect at their first values.
constexpr int32_t kResetEntries[] = {454, 459, 474, 916, 917, 918, 489};
} // namespace

AudioAndHostThreads::AudioAndHostThreads(EngineUnderHost& engine) : engine(engine)
{
    // Both threads start in the body, once `stop` is initialised. They reach the engine through
    // the member, since the constructor's parameter of the same name is not captured.
    audio = std::thread([this] {
        while (!stop.load())
            this->engine.Render(256);
    });
    automation = std::thread([this] {
        for (int k = 0; !stop.load(); ++k) {
            // The 12 is the length of the entry list and must change with it. As 12 and 7 share no
            // factor, each entry meets all seven values from 0 to 1 within 84 writes.
            this->engine->setParameter(kAutomatedEntries[k % 12], static_cast<float>(k % 7) / 6.0f);
            if (k % 64 == 0)
                std::this_thread::yield();
        }
    });
}

AudioAndHostThreads::~AudioAndHostThreads()
{
    // Both threads must have ended before the reset, or the automation could overwrite it. The
    // entries that are not selectors or types keep the last value written.
    stop.store(true);
    audio.join();
    automation.join();
    for (int32_t entry : kResetEntries)
        engine->SetParameterIntValue(entry, 0);
}

} // namespace editortest
