// Editor tests' rig: the product's engine in-process under the recording host (opened, at 44.1 kHz,
// resumed), and a small editor on it with a test page: the framework's SynthEditor_c with the
// product's skin pictures, the knob-mode parameter, a few numbered frames, and a record of every
// per-parameter update the refresh makes (in order, with the thread that made it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/synth_editor.h"
#include "tests/support/engine_rig.h"
#include "tests/support/fake_host.h"

namespace editortest {

// Skin pictures of the product's pages.
inline constexpr int32_t kMainPageBitmap = 128;  // 911 x 567
inline constexpr int32_t kBackPageBitmap = 255;  // 911 x 567
inline constexpr int32_t kPanelBitmap = 209;     // 406 x 239
inline constexpr int32_t kSlotBitmap = 135;      // 314 x 79
// The knob-mode parameter of the product ("Cir/Lin Knob Movement").
inline constexpr int32_t kKnobModeEntry = 944;

// The product's engine that also records the editor's automated writes (entry, value), in order.
class RecordingEngine : public enginetest::DataFolderEngine {
public:
    using DataFolderEngine::DataFolderEngine;
    void setParameterAutomated(VstInt32 entry, float value) override;
    std::vector<std::pair<int32_t, float>> TakeWrites();

private:
    std::mutex mutex;
    std::vector<std::pair<int32_t, float>> writes;
};

// The product's engine under the recording host, started as a host starts it. The host's calls go
// to whichever recording host is current, so an engine made before a test's host answers to it.
class EngineUnderHost {
public:
    EngineUnderHost();
    // Made while the host is current: the engine detects that host when it opens.
    explicit EngineUnderHost(qx::test::FakeHost& host) : EngineUnderHost() {}
    ~EngineUnderHost();
    RecordingEngine& operator*() const { return *engine; }
    RecordingEngine* operator->() const { return engine.get(); }
    RecordingEngine* get() const { return engine.get(); }
    // Renders frames (silence in) so that queued notes reach the voices.
    void Render(int32_t frames);

private:
    std::unique_ptr<RecordingEngine> engine;
};

class TestEditor : public SynthEditor_c {
public:
    explicit TestEditor(Synth* engine, int32_t backBitmap = kBackPageBitmap);

    // Opens a headless window and marks the editor built, as the product's open does once its
    // pages are placed; the page is built by `buildPage` when set.
    bool OpenBuilt();
    std::function<void(TestEditor&)> buildPage;

    // Every per-parameter update since the last Take (tags in order), and the threads they ran on.
    void UpdateParameterControls(int32_t tag, bool withSwitchGroups) override;
    std::vector<int32_t> TakeUpdates();
    std::vector<std::thread::id> updateThreads;
    // Runs inside every update (a test's re-entrant call).
    std::function<void(int32_t)> onUpdate;
    int32_t fullRefreshes = 0;
    void RefreshAllControls() override;
    // Every layout request that reached the editor thread, and every editor-handled text.
    std::vector<bool> layouts;
    void SetExpanded(bool expanded) override;
    std::vector<std::string> enteredTexts;
    void TextEntered(int32_t tag, const char* text) override;

private:
    std::vector<int32_t> updates;
};

// A suite whose tests share one engine (opening the product's engine is the slow part of these
// tests, most of all under the thread sanitizer): made before the suite's first test, gone after
// its last. Each test starts with the first layer edited and no note held; tests set whatever
// else they depend on.
class EditorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static EngineUnderHost& SharedEngine();

private:
    static EngineUnderHost* shared;
};

// While it lives, one thread renders the engine's audio and another writes entries shown on the
// product's pages as a host automates them (selectors among them, so frames switch too); the
// selectors and types go back to their first values when it ends.
class AudioAndHostThreads {
public:
    explicit AudioAndHostThreads(EngineUnderHost& engine);
    ~AudioAndHostThreads();

private:
    EngineUnderHost& engine;
    std::atomic<bool> stop{false};
    std::thread audio;
    std::thread automation;
};

// The editor attached to its engine as the product attaches it (the shell calls it), detached
// again before it goes.
class AttachedEditor {
public:
    explicit AttachedEditor(Synth* engine, int32_t backBitmap = kBackPageBitmap);
    ~AttachedEditor();
    TestEditor* operator->() const { return editor.get(); }
    TestEditor& operator*() const { return *editor; }
    TestEditor* get() const { return editor.get(); }

private:
    Synth* engine;
    std::unique_ptr<TestEditor> editor;
};

// Four wave tables of 1024 samples (one sine cycle each) for the product editor's wave displays,
// as the engine hands its own.
const float* const* TestWaveTables();

} // namespace editortest
