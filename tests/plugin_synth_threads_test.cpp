// The audio thread and the user-interface thread together: rendering while settings change and the
// idle queue drains, and while a layer's reception switches change under its controllers (run under
// ThreadSanitizer); and resume waiting for the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "platform/os/clock.h"
#include "tests/support/fake_host.h"
#include "tests/support/shell_state_fixture.h"

using qx::test::FakeHost;
using qx::test::StateEngine;
using qx::test::TestEngine;

namespace {

struct Block {
    explicit Block(int32_t frames) : data(8, std::vector<float>(static_cast<size_t>(frames)))
    {
        for (auto& d : data)
            pointers.push_back(d.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// A layer whose render can be held in the middle of a chunk, as a long render would be.
class HoldableLayer : public Instrument_c {
public:
    HoldableLayer() : Instrument_c(2) {}
    void Attach(Synth* engine, int32_t layerIndex, int32_t maxVoices, bool chokeRouting) override
    {
        Instrument_c::Attach(engine, layerIndex, maxVoices, chokeRouting);
        SetAlwaysProcess(true);
    }
    void RenderVoices(int32_t n) override
    {
        if (hold.exchange(false)) {
            inside.store(true);
            // Gives up after 3 s so that a write waiting for the render cannot hang the test.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!release.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            inside.store(false);
        }
        Instrument_c::RenderVoices(n);
    }
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
};

class HoldableEngine : public StateEngine {
public:
    using StateEngine::StateEngine;
    HoldableLayer& Held(int32_t i) { return static_cast<HoldableLayer&>(*Layer(i)); }

protected:
    std::unique_ptr<Instrument_c> MakeLayer() override { return std::make_unique<HoldableLayer>(); }
};

// An engine whose audio thread can be held once just after it has counted itself in, and whose next
// reset goes on until the audio thread has ended; it notes a block rendered while events are blocked.
class GateWatchEngine : public TestEngine {
public:
    using TestEngine::TestEngine;
    void OnAudioCountedIn() override
    {
        if (!holdAudio.exchange(false))
            return;
        audioHeld.store(true);
        while (!releaseAudio.load())
            std::this_thread::yield();
    }
    void ResetAllInstruments() override
    {
        TestEngine::ResetAllInstruments();
        if (!holdReset.exchange(false))
            return;
        audioReleasedBeforeReset.store(releaseAudio.load());
        while (!audioEnded.load())
            std::this_thread::yield();
    }
    void RenderBlock(float** table, int32_t frames) override
    {
        if (AreEventsBlocked())
            renderedWhileBlocked.store(true);
        TestEngine::RenderBlock(table, frames);
    }
    std::atomic<bool> holdAudio{false};
    std::atomic<bool> audioHeld{false};
    std::atomic<bool> releaseAudio{false};
    std::atomic<bool> audioEnded{false};
    std::atomic<bool> holdReset{false};
    std::atomic<bool> audioReleasedBeforeReset{false};
    std::atomic<bool> renderedWhileBlocked{false};
};

} // namespace

TEST(SynthThreads, AHostWriteReturnsWhileTheLayersRenderIsInProgress)
{
    FakeHost host;
    HoldableEngine engine(FakeHost::Callback());
    engine.Start();
    HoldableLayer& layer = engine.Held(0);
    layer.hold.store(true);
    std::atomic<bool> rendered{false};
    std::thread audio([&] {
        Block block(256);
        engine.processReplacing(nullptr, block.pointers.data(), 256);
        rendered.store(true);
    });
    while (!layer.inside.load() && !rendered.load())
        std::this_thread::yield();
    if (!layer.inside.load()) {
        audio.join();
        FAIL() << "the block rendered without reaching the layer's voices";
    }
    // Writes of the held layer from the host and from the editor.
    engine.setParameter(qx::test::kEntryCutoff, 0.25f);
    engine.setParameterAutomated(qx::test::kEntryHiddenMix, 0.75f);
    const bool stillHeld = layer.inside.load();
    layer.release.store(true);
    audio.join();
    EXPECT_TRUE(stillHeld) << "the write waited for the render to finish";
    EXPECT_FLOAT_EQ(engine.probe.GetNormalized(0, 1), 0.25f);
    EXPECT_NEAR(engine.probe.GetNormalized(0, 2), 0.75f, 0.01f);
}

TEST(SynthThreads, RenderWhileTheUserInterfaceChangesSettingsAndDrainsIdleWork)
{
    FakeHost host;
    host.giveTimeInfo = true;
    host.timeInfo.tempo = 128.0;
    host.timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};

    std::thread audio([&] {
        Block block(300);
        const int32_t sizes[] = {1, 7, 255, 256, 257, 300};
        uint8_t noteOn[4] = {0x90, 60, 100, 0};
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        for (int i = 0; !stop.load() || i < 200; ++i) {
            for (int b = 0; b < 4; ++b)
                midi.midiData[b] = static_cast<char>(noteOn[b]);
            midi.midiData[0] = static_cast<char>(i % 2 ? 0x90 : 0x80);
            engine.processEvents(&events);
            engine.processReplacing(nullptr, block.pointers.data(), sizes[i % 6]);
            blocks.fetch_add(1);
            if (i > 20000)
                break;
        }
    });

    for (int i = 0; i < 300; ++i) {
        engine.GetSynGloIns().SetValue(i % 4, SynGloIns_c::kChannel, i % 17);
        engine.GetSynGloIns().SetValue(i % 4, SynGloIns_c::kMute, i % 2);
        engine.GetSynGlo().SetValue(0, SynGlo_c::kGlobalTune, 4400 + i % 50);
        engine.PostIdleCommand(90, static_cast<int16_t>(i), 0, nullptr, nullptr, kPushAppend);
        engine.PostAudioCommand(kCmdReleaseNotes, static_cast<int16_t>(i % 4), 0, nullptr, nullptr, kPushAppend);
        NoteC_c note(48 + i % 24, 90, 0);
        engine.QueueGuiNote(i % 4, note, i % 2 == 0);
        engine.SelectEditInstrument(i % 4);
        engine.fxIdle();
        if (i % 50 == 0) {
            engine.suspend();
            engine.resume();
        }
    }
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(engine.GetHostCallCount(), 0);
}

TEST(SynthThreads, ReceptionSwitchesChangeWhileTheLayersControllersArrive)
{
    // Host writes of "Receive Pressure" and "Receive Mod Wheel" switch a layer's reception while the
    // audio thread passes it channel pressure and mod-wheel messages; the switched-off controller is
    // let go, whichever thread is first.
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    Instrument_c* layer = engine.GetInstrument(0);
    ASSERT_NE(layer, nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Block block(64);
        VstMidiEvent midi[2]{};
        for (int32_t i = 0; i < 2; ++i) {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
        }
        struct {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[2];
        } list{2, 0, {reinterpret_cast<VstEvent*>(&midi[0]), reinterpret_cast<VstEvent*>(&midi[1])}};
        for (int32_t i = 0; !stop.load(); ++i) {
            midi[0].midiData[0] = static_cast<char>(0xD0);
            midi[0].midiData[1] = static_cast<char>(i % 128);
            midi[1].midiData[0] = static_cast<char>(0xB0);
            midi[1].midiData[1] = 1;
            midi[1].midiData[2] = static_cast<char>(127 - i % 128);
            engine.processEvents(reinterpret_cast<VstEvents*>(&list));
            engine.processReplacing(nullptr, block.pointers.data(), 64);
        }
    });
    for (int32_t i = 0; i < 2000; ++i) {
        engine.GetSynGloIns().SetValue(0, SynGloIns_c::kReceivePressure, i % 2);
        engine.OnParameterChanged(0, &engine.GetSynGloIns(), SynGloIns_c::kReceivePressure);
        engine.GetSynGloIns().SetValue(0, SynGloIns_c::kReceiveModWheel, i % 2);
        engine.OnParameterChanged(0, &engine.GetSynGloIns(), SynGloIns_c::kReceiveModWheel);
    }
    stop.store(true);
    audio.join();
    for (int32_t setting : {SynGloIns_c::kReceivePressure, SynGloIns_c::kReceiveModWheel}) {
        engine.GetSynGloIns().SetValue(0, setting, 0);
        engine.OnParameterChanged(0, &engine.GetSynGloIns(), setting);
    }
    Block block(64);
    engine.processReplacing(nullptr, block.pointers.data(), 64);
    EXPECT_EQ(layer->GetChannelPressure(), 0.0f);
    EXPECT_EQ(layer->GetControllerTarget(Instrument_c::kSignalModWheel), 0.0f);
}

TEST(SynthThreads, ResumeWaitsForTheAudioThreadWithATimeOut)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    // An audio callback that never leaves: resume gives up after its wait instead of hanging.
    ASSERT_TRUE(engine.EnterAudio());
    qx::os::InstallFakeClock(5000);
    engine.resume();
    const uint32_t waited = qx::os::Milliseconds() - 5000;
    qx::os::RemoveFakeClock();
    EXPECT_GE(waited, static_cast<uint32_t>(Synth::kAudioWaitLimitMs));
    EXPECT_FALSE(engine.AreEventsBlocked());
    engine.LeaveAudio();

    // While events are blocked the audio side stays out and the host still gets every sample.
    ASSERT_TRUE(engine.BlockEventsAndWaitForAudio());
    EXPECT_FALSE(engine.EnterAudio());
    Block block(64);
    for (auto& d : block.data)
        std::fill(d.begin(), d.end(), 9.0f);
    engine.processReplacing(nullptr, block.pointers.data(), 64);
    EXPECT_EQ(block.data[7][63], kGuardBlock[63]);
    engine.UnblockEvents();
    EXPECT_TRUE(engine.EnterAudio());
    engine.LeaveAudio();
}

TEST(SynthThreads, ResumeWaitsForABlockThatHasJustComeInAndThatBlockRendersNothing)
{
    // The audio thread is held the moment it has counted itself in, before it looks whether events
    // are blocked, and a resume on another thread blocks them then: the resume waits for that block,
    // which leaves without rendering the engine that the resume resets.
    FakeHost host;
    GateWatchEngine engine(FakeHost::Callback());
    engine.Start();
    engine.holdAudio.store(true);
    engine.holdReset.store(true);
    std::jthread audio([&] {
        Block block(128);
        engine.processReplacing(nullptr, block.pointers.data(), 128);
        engine.audioEnded.store(true);
    });
    while (!engine.audioHeld.load() && !engine.audioEnded.load())
        std::this_thread::yield();
    const bool held = engine.audioHeld.load();
    std::atomic<bool> resumed{false};
    std::jthread resuming;
    if (held) {
        resuming = std::jthread([&] {
            engine.resume();
            resumed.store(true);
        });
        while (!engine.AreEventsBlocked() && !resumed.load())
            std::this_thread::yield();
    }
    // Let go however it went, so that both threads end before the checks.
    engine.releaseAudio.store(true);
    audio.join();
    if (resuming.joinable())
        resuming.join();
    ASSERT_TRUE(held) << "the block ended without counting itself in";
    EXPECT_TRUE(engine.audioReleasedBeforeReset.load()) << "the resume did not wait for the block";
    EXPECT_FALSE(engine.renderedWhileBlocked.load()) << "the block went on into the render beside the resume";
    EXPECT_FALSE(engine.AreEventsBlocked());
}

TEST(SynthThreads, ResumeDuringRenderingOnAnotherThread)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> rendered{0};
    std::thread audio([&] {
        Block block(128);
        while (!stop.load()) {
            engine.processReplacing(nullptr, block.pointers.data(), 128);
            rendered.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        engine.suspend();
        engine.resume();
        EXPECT_TRUE(engine.IsResumed());
    }
    // Let the audio thread render after the last resume, then stop it.
    const int32_t seen = rendered.load();
    while (rendered.load() < seen + 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_FALSE(engine.AreEventsBlocked());
    EXPECT_TRUE(engine.CanProcess());
    EXPECT_GT(engine.GetSampleCounter(), 0);
}

TEST(SynthThreads, TheHostReadsTheInstanceRecordWhileTheFirstBlocksRender)
{
    // The pin probe of the first block shrinks the configuration; the host's user-interface thread
    // reads the counts meanwhile and must never race the audio thread.
    FakeHost host;
    host.connectedOutputs = 2;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    AEffect* e = engine.getAeffect();
    std::atomic<bool> rendered{false};
    std::thread audio([&] {
        Block block(128);
        for (int i = 0; i < 50; ++i)
            e->processReplacing(e, nullptr, block.pointers.data(), 128);
        rendered.store(true);
    });
    int32_t seen = 0;
    do {
        seen = e->numOutputs + e->numInputs;
        engine.setBlockSize(128);  // reads the input count
    } while (!rendered.load());
    audio.join();
    EXPECT_EQ(seen, 8);
    e->dispatcher(e, effIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(e->numOutputs, 2);
}
