// The audio side of the shell: every output sample of every block is written and nothing beyond
// it, the host's pins are probed, the tempo and bar position follow the host, and the audio
// command queue is drained at the start of every render.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/quendrix.h"
#include "framework/audio_bus.h"
#include "framework/command_codes.h"
#include "tests/support/fake_host.h"

using qx::test::FakeHost;
using qx::test::TestEngine;

namespace {

// Exactly representable in a float, so it survives storage and the == comparisons below are exact.
// The checks rely on no entry of the guard pattern having this value.
constexpr float kSentinel = 12345.0f;
// The slack belongs to the same vector as the block, so a render that runs up to 64 samples too
// far lands in memory the test owns and shows up as a failed check instead of damaging the heap.
constexpr int32_t kSlack = 64;  // floats after each block that must stay untouched

// Host output buffers with a sentinel tail behind every channel.
struct HostOutputs {
    // The initializer of data reads the parameter frames, not the member of the same name. Each
    // channel gets frames + 64 floats: a 300-frame block has 364, of which the last 64 are the
    // tail.
    HostOutputs(int32_t channels, int32_t frames)
        : frames(frames), data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames + kSlack), kSentinel))
    {
        // Taken once data has its final size. Resizing a channel later would leave these pointers
        // dangling, and a copy of the struct would still point into the original's buffers.
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    // Overwrites in place, so the pointers stay valid. It is needed before each block that reuses
    // the buffers: the pattern left by the block before would otherwise pass for freshly written
    // samples.
    void Refill()
    {
        for (auto& channel : data)
            std::fill(channel.begin(), channel.end(), kSentinel);
    }
    // Every frame holds the guard pattern restarting every 256 frames; the tail is untouched.
    ::testing::AssertionResult HoldGuardOnly() const
    {
        // Walks data rather than pointers, so a channel whose pointer a test has set to null would
        // still be checked, and would fail as not written.
        for (size_t c = 0; c < data.size(); ++c) {
            for (int32_t i = 0; i < frames; ++i)
                if (data[c][static_cast<size_t>(i)] != kGuardBlock[i % kEngineBlockSize])
                    return ::testing::AssertionFailure() << "channel " << c << " frame " << i << " not written";
            // The tail starts at index frames: for a 64-frame block, indices 64 to 127 must still
            // hold the sentinel.
            for (int32_t i = frames; i < frames + kSlack; ++i)
                if (data[c][static_cast<size_t>(i)] != kSentinel)
                    return ::testing::AssertionFailure() << "channel " << c << " written past the block at " << i;
        }
        return ::testing::AssertionSuccess();
    }
    int32_t frames;
    std::vector<std::vector<float>> data;
    // The channel table in the form processReplacing takes. It owns nothing, so a test may set an
    // entry to null while data keeps the channel alive.
    std::vector<float*> pointers;
};

} // namespace

// Goes through the C entry of the AEffect record, as a host does. No note is sent, so the output
// must be the guard pattern exactly, with no audio added to it.
TEST(SynthAudio, EveryOutputSampleWrittenAndNothingBeyond)
{
    FakeHost host;
    AEffect* e = host.Load();
    ASSERT_NE(e, nullptr);
    host.Start();
    // A fixed seed gives the same sizes in each run, so a failing size can be repeated. The modulo
    // and the + 1 keep them in 1 to 5000, so no empty block slips in.
    std::mt19937 random(7);
    std::vector<int32_t> sizes = {1, 7, 255, 256, 257, 4096};
    for (int i = 0; i < 40; ++i)
        sizes.push_back(static_cast<int32_t>(random() % 5000) + 1);
    // One plug-in renders all the sizes in turn. The pattern has to begin at entry 0 on each call,
    // whatever length came before: the 255-frame block after the 7-frame one starts at entry 0,
    // not at entry 7.
    for (int32_t frames : sizes) {
        HostOutputs outputs(e->numOutputs, frames);
        e->processReplacing(e, nullptr, outputs.pointers.data(), frames);
        EXPECT_TRUE(outputs.HoldGuardOnly()) << frames << " frames";
    }
}

// The same check on an engine built directly and called through its C++ method, without the loader
// and the AEffect entry.
TEST(SynthAudio, RenderingShellWithLayersWritesEveryBlock)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    std::mt19937 random(11);
    for (int i = 0; i < 30; ++i) {
        // The first six passes take the sizes around the 256-frame engine block, the other 24 a
        // random size from 1 to 3000.
        const int32_t frames = i < 6 ? std::vector<int32_t>{1, 7, 255, 256, 257, 4096}[static_cast<size_t>(i)]
                                     : static_cast<int32_t>(random() % 3000) + 1;
        // The channel count is asked for before each block instead of being kept, so the buffers
        // fit if a block has changed the configuration.
        HostOutputs outputs(engine.GetOutputChannelCount(), frames);
        engine.processReplacing(nullptr, outputs.pointers.data(), frames);
        EXPECT_TRUE(outputs.HoldGuardOnly()) << frames << " frames";
    }
    // Silent but correct buffers could also come from an engine that has stopped working, so the
    // engine must still be able to process and its sample counter must have moved.
    EXPECT_TRUE(engine.CanProcess());
    EXPECT_GT(engine.GetSampleCounter(), 0);
}

TEST(SynthAudio, EmptyBlocksAndMissingChannelsAreLeftAlone)
{
    FakeHost host;
    AEffect* e = host.Load();
    host.Start();
    // Frame counts of zero and below must return without touching a sample. The buffers are 16
    // frames long, so a stray write at the start of a channel would be seen.
    for (VstInt32 frames : {0, -1, -4096}) {
        HostOutputs outputs(e->numOutputs, 16);
        e->processReplacing(e, nullptr, outputs.pointers.data(), frames);
        for (auto& channel : outputs.data)
            EXPECT_EQ(channel[0], kSentinel);
    }
    HostOutputs outputs(e->numOutputs, 300);
    // Channel 1 is missing while channel 0 is present: the channel ahead of the gap must still be
    // filled to its end.
    outputs.pointers[1] = nullptr;
    e->processReplacing(e, nullptr, outputs.pointers.data(), 300);
    // 300 frames are one engine block of 256 and a rest of 44, so frame 256 restarts the pattern
    // at entry 0 and frame 299 holds entry 43.
    EXPECT_EQ(outputs.data[0][256], kGuardBlock[0]);
    EXPECT_EQ(outputs.data[0][299], kGuardBlock[299 - 256]);
    // Clearing stops at the missing channel (the product opens with one output pair, so a third
    // channel exists only while more outputs are configured).
    if (outputs.data.size() > 2) {
        EXPECT_EQ(outputs.data[2][0], kSentinel);
    }
}

TEST(SynthAudio, AccumulatingCallbackNeverClears)
{
    FakeHost host;
    AEffect* e = host.Load();
    host.Start();
    // Filled with 1.0 as a stand for the mix a host has already collected. The accumulating entry
    // must neither clear it nor add the guard pattern to it, so each sample stays exactly 1.0.
    std::vector<std::vector<float>> data(static_cast<size_t>(e->numOutputs), std::vector<float>(300, 1.0f));
    std::vector<float*> pointers;
    for (auto& d : data)
        pointers.push_back(d.data());
    e->process(e, nullptr, pointers.data(), 300);
    for (auto& d : data)
        for (float x : d)
            ASSERT_EQ(x, 1.0f);
}

TEST(SynthAudio, OutputPinsAreProbedOnTheFirstBlock)
{
    struct Case {
        const char* product;
        int32_t connected;  // pins the host reports connected (-1: all)
        VstInt32 outputs;   // announced after the first block
        bool asked;         // the pins were asked about
    };
    // Connected pins are rounded down to whole pairs with one pair as the minimum: 5 pins give 4
    // outputs, 0 pins give 2. For the Cubase and Live products the pins are not asked about, so
    // all 8 outputs stay even with 2 or 0 connected.
    const Case cases[] = {
        {"QxTestHost", -1, 8, true}, {"QxTestHost", 2, 2, true}, {"QxTestHost", 5, 4, true},
        {"QxTestHost", 0, 2, true},  {"Cubase 12", 2, 8, false}, {"Live 11", 0, 8, false},
    };
    for (const Case& c : cases) {
        // A new host and engine for each case, because the probe belongs to an engine's first
        // block and a used engine has it behind it.
        FakeHost host;
        host.product = c.product;
        host.connectedOutputs = c.connected;
        TestEngine engine(FakeHost::Callback());
        engine.Start();
        // Pair 3 is the last of the four, so any shrinking of the outputs takes it away from layer
        // 1.
        engine.GetSynGloIns().SetValue(1, SynGloIns_c::kOutputSelection, 3);
        // Eight channels in each case: the record still announces 8 outputs when the first block
        // is rendered.
        HostOutputs outputs(8, 64);
        engine.processReplacing(nullptr, outputs.pointers.data(), 64);
        // The record changes on the user-interface side, at the next idle call.
        EXPECT_EQ(engine.getAeffect()->numOutputs, 8) << c.product << " " << c.connected;
        engine.getAeffect()->dispatcher(engine.getAeffect(), effIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(engine.getAeffect()->numOutputs, c.outputs) << c.product << " " << c.connected;
        // The host is told once when the count has changed and not at all when it stays at 8.
        EXPECT_EQ(host.Count(audioMasterIOChanged), c.outputs != 8 ? 1 : 0) << c.product << " " << c.connected;
        EXPECT_EQ(host.Count(audioMasterPinConnected) > 0, c.asked) << c.product;
        EXPECT_TRUE(engine.AreOutputsProbed());
        // Eight outputs are 4 pairs and the selection stays at 3; four outputs are 2 pairs, 3 is
        // out of range and the selection goes to 0.
        const int32_t pairs = engine.GetStereoPairs();
        // A layer routed to a pair that is gone goes back to the first pair, channel 0.
        const int32_t expected = 3 < pairs ? 3 : 0;
        EXPECT_EQ(engine.GetSynGloIns().GetValue(1, SynGloIns_c::kOutputSelection), expected) << c.product;
        // The setting alone is not enough: the layer keeps its own output channel, which must have
        // moved along with it.
        if (expected == 0) {
            EXPECT_EQ(engine.Layer(1)->GetFirstOutputChannel(), 0);
        }
    }
}

TEST(SynthAudio, HostTempoIsSharedAndTransportEdgesAreSeen)
{
    struct Step {
        double tempo;
        VstInt32 flags;
        double sharedTempo;  // afterwards
        // This and the two counts below are running totals over all the steps so far, not the
        // events of one step.
        int32_t tempoChanges;
        int32_t starts;
        int32_t stops;
    };
    // The first block at 120 still reports a change: this instance had no tempo yet.
    const Step steps[] = {
        {120.0, kVstTempoValid, 120.0, 1, 0, 0},
        {120.0, kVstTempoValid | kVstTransportPlaying, 120.0, 1, 1, 0},
        {1.0, kVstTempoValid | kVstTransportPlaying, 120.0, 1, 1, 0},   // 1 bpm and below are ignored
        {133.0, kVstTransportPlaying, 120.0, 1, 1, 0},                  // no tempo flag: nothing changes
        {133.0, 0, 120.0, 1, 1, 0},                                     // nor the transport
        {133.0, kVstTempoValid, 133.0, 2, 1, 1},
        {INFINITY, kVstTempoValid, 133.0, 2, 1, 1},
    };
    // Counts the notifications of a render. The tempo change is passed on to the base class; the
    // transport start and stop are not, so the base class does nothing on them here.
    class CountingEngine : public TestEngine {
    public:
        using TestEngine::TestEngine;
        void OnTempoChanged(double reciprocal) override
        {
            ++tempoChanges;
            TestEngine::OnTempoChanged(reciprocal);
        }
        void OnTransportStart() override { ++starts; }
        void OnTransportStop() override { ++stops; }
        int32_t tempoChanges = 0, starts = 0, stops = 0;
    };
    FakeHost host;
    host.giveTimeInfo = true;
    CountingEngine engine(FakeHost::Callback());
    engine.Start();
    HostOutputs outputs(8, 32);
    // The steps run in order on one engine and each builds on the state before it. The sixth drops
    // the playing flag while the tempo flag is set, so that is where the stop is counted, together
    // with the change to 133.
    for (const Step& s : steps) {
        host.timeInfo.tempo = s.tempo;
        host.timeInfo.flags = s.flags;
        engine.processReplacing(nullptr, outputs.pointers.data(), 32);
        EXPECT_EQ(Synth::GetTempo(), s.sharedTempo) << s.tempo;
        EXPECT_EQ(engine.tempoChanges, s.tempoChanges) << s.tempo;
        EXPECT_EQ(engine.starts, s.starts);
        EXPECT_EQ(engine.stops, s.stops);
    }
    // The reciprocal belongs to the last accepted tempo. Had the infinite tempo of the last step
    // been taken, it would be 0.
    EXPECT_DOUBLE_EQ(Synth::GetTempoReciprocal(), 1.0 / 133.0);
}

TEST(SynthAudio, BarTimingFromTheHostClock)
{
    struct Case {
        bool timeInfo;
        VstInt32 flags;
        double tempo;
        double ppq;
        VstInt32 num, den;
        int32_t perBar, intoBar, expectNum, expectDen;
        bool playing;
    };
    // The rows take single flags away from this full set.
    constexpr VstInt32 kAll = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid | kVstTransportPlaying;
    // At 44100 Hz and 120 bpm a quarter note lasts 22050 samples, so a 4/4 bar has 88200. Position
    // 5.5 is 1.5 quarters into its bar, 33075 samples. Position -1 wraps to 3 quarters, 66150. At
    // 60 bpm without a valid time signature 4/4 is used: 176400 per bar, with position 1 at 44100.
    const Case cases[] = {
        {true, kAll, 120.0, 0.0, 4, 4, 88200, 0, 4, 4, true},
        {true, kAll, 120.0, 5.5, 4, 4, 88200, 33075, 4, 4, true},
        {true, kAll, 120.0, -1.0, 4, 4, 88200, 66150, 4, 4, true},
        {true, kAll & ~kVstTransportPlaying, 120.0, 2.0, 3, 4, 66150, 44100, 3, 4, false},
        // 6/8 lasts three quarter notes: the position wraps there and stays inside the bar.
        {true, kAll, 120.0, 7.0, 6, 8, 66150, 22050, 6, 8, true},
        {true, kAll, 120.0, -1e12, 4, 4, 88200, 0, 4, 4, true},
        {true, kAll, 120.0, NAN, 4, 4, 88200, 0, 4, 4, true},
        {true, kVstTempoValid | kVstPpqPosValid, 60.0, 1.0, 7, 8, 176400, 44100, 4, 4, false},
        {true, kVstTimeSigValid, 120.0, 1.0, 3, 4, 88200, 0, 4, 4, false},  // no tempo: the defaults
        {false, 0, 0.0, 0.0, 0, 0, 88200, 0, 4, 4, false},
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.giveTimeInfo = c.timeInfo;
        host.timeInfo.flags = c.flags;
        host.timeInfo.tempo = c.tempo;
        host.timeInfo.ppqPos = c.ppq;
        host.timeInfo.timeSigNumerator = c.num;
        host.timeInfo.timeSigDenominator = c.den;
        TestEngine engine(FakeHost::Callback());
        engine.Start();
        // Started at -1, which no row expects, so a path that leaves one of the four unwritten
        // fails.
        int32_t perBar = -1, intoBar = -1, num = -1, den = -1;
        // The answer tells whether the transport is playing, not whether the values are usable:
        // with no time information at all it is false and the four values are still filled in with
        // defaults.
        EXPECT_EQ(engine.GetBarTiming(&perBar, &intoBar, &num, &den), c.playing) << c.ppq;
        EXPECT_EQ(perBar, c.perBar) << c.ppq;
        EXPECT_EQ(intoBar, c.intoBar) << c.ppq;
        EXPECT_EQ(num, c.expectNum);
        EXPECT_EQ(den, c.expectDen);
    }
}

TEST(SynthAudio, FxTeleportReadsTheOwnInputBuffers)
{
    for (const char* product : {"FX Teleport Server", "QxTestHost"}) {
        FakeHost host;
        host.product = product;
        TestEngine engine(FakeHost::Callback());
        engine.Start();
        // One stereo pair, no mono outputs and two inputs. The checks below read input channels 0
        // and 1.
        engine.ConfigureOutputs(1, 0, 2);
        // Sets the length of the engine's own input buffers, which decides below whether a block
        // fits into them.
        engine.setBlockSize(256);
        std::vector<float> inL(256, 0.5f), inR(256, 0.5f);
        float* inputs[2] = {inL.data(), inR.data()};
        HostOutputs outputs(2, 256);
        engine.processReplacing(inputs, outputs.pointers.data(), 256);
        const bool teleport = engine.GetHostKind() == kHostFxTeleportServer;
        // Compares addresses, not contents: an ordinary host's buffer is used directly, while
        // under the teleport server the engine reads a buffer of its own.
        EXPECT_EQ(engine.GetInputChannel(0) == inL.data(), !teleport) << product;
        ASSERT_NE(engine.GetInputChannel(1), nullptr);
        // The own buffer holds silence although the host passed 0.5, so the host's samples are not
        // copied into it.
        EXPECT_EQ(engine.GetInputChannel(1)[255], teleport ? 0.0f : 0.5f);
        // A block longer than the own buffers reads the host's channels instead.
        std::vector<float> longL(1024, 0.25f), longR(1024, 0.25f);
        float* longInputs[2] = {longL.data(), longR.data()};
        // 1024 frames exceed the 256 of the own buffers. Reading those would run past their end,
        // so both products must get the host's channel.
        HostOutputs longOutputs(2, 1024);
        engine.processReplacing(longInputs, longOutputs.pointers.data(), 1024);
        EXPECT_EQ(engine.GetInputChannel(0), longL.data());
    }
}

// ---- Audio commands ---------------------------------------------------------------------------------------

namespace {

// Records what the queues deliver.
class RecordingEngine : public TestEngine {
public:
    using TestEngine::TestEngine;
    // The code is recorded before the command is passed on, so it is already the last entry while
    // the base class carries the command out. ReleaseInstrumentNotes below depends on this order.
    void ExecuteAudioCommand(const Command_s& command) override
    {
        audioCodes.push_back(command.code);
        TestEngine::ExecuteAudioCommand(command);
    }
    void ExecuteIdleCommand(const Command_s& command) override
    {
        idleCodes.push_back(command.code);
        TestEngine::ExecuteIdleCommand(command);
    }
    void ResetAllInstruments() override
    {
        ++resets;
        TestEngine::ResetAllInstruments();
    }
    void ReleaseInstrumentNotes(int32_t layer) override
    {
        // Only releases made while a release command is the latest audio command are noted. Those
        // made before any audio command, as during the start, would blur the list.
        if (!audioCodes.empty() && audioCodes.back() == kCmdReleaseNotes)
            released.push_back(layer);
        TestEngine::ReleaseInstrumentNotes(layer);
    }
    std::vector<char> audioCodes;
    std::vector<char> idleCodes;
    std::vector<int32_t> released;
    int32_t resets = 0;
};

} // namespace

TEST(SynthAudioCommands, DrainedAtTheStartOfEveryRender)
{
    FakeHost host;
    RecordingEngine engine(FakeHost::Callback());
    engine.Start();
    // Starting may already have reset the instruments, so the test counts from here and expects
    // exactly one reset more.
    const int32_t resetsAfterResume = engine.resets;
    ASSERT_TRUE(engine.PostAudioCommand(kCmdResetLayers, 0, 0, nullptr, nullptr, kPushAppend));
    // 255 is not one of the four layers. The command is still executed and recorded, but no
    // release of a single layer comes from it: released ends up with 2 alone.
    ASSERT_TRUE(engine.PostAudioCommand(kCmdReleaseNotes, 255, 0, nullptr, nullptr, kPushAppend));
    ASSERT_TRUE(engine.PostAudioCommand(kCmdReleaseNotes, 2, 0, nullptr, nullptr, kPushAppend));
    // Not an audio code: it runs on the user-interface side, after what the idle queue held.
    ASSERT_TRUE(engine.PostIdleCommand(90, 0, 0, nullptr, nullptr, kPushAppend));
    ASSERT_TRUE(engine.PostAudioCommand(kCmdMidiProgramChange, 0, 5, nullptr, nullptr, kPushAppend));
    // Posting only queues; nothing is executed until a render drains the queue.
    EXPECT_TRUE(engine.audioCodes.empty());
    HostOutputs outputs(8, 64);
    engine.processReplacing(nullptr, outputs.pointers.data(), 64);
    EXPECT_EQ(engine.GetAudioQueue().GetPendingCount(), 0);
    EXPECT_EQ(engine.audioCodes, (std::vector<char>{kCmdResetLayers, kCmdReleaseNotes, kCmdReleaseNotes, kCmdMidiProgramChange}));
    EXPECT_EQ(engine.resets, resetsAfterResume + 1);
    EXPECT_EQ(engine.released, std::vector<int32_t>{2});
    EXPECT_TRUE(engine.idleCodes.empty());
    engine.DrainIdleQueue();
    // The program change appears in both lists: the render executes it and hands it on to the idle
    // queue, where it lands behind the 90 that was already waiting.
    EXPECT_EQ(engine.idleCodes, (std::vector<char>{90, kCmdMidiProgramChange}));
}

TEST(SynthAudioCommands, EditorNotesReachTheLayerParser)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    // Layer 2 listens on channel 3 only; an unchecked preview note plays anyway.
    engine.GetSynGloIns().SetValue(2, SynGloIns_c::kChannel, 3);
    NoteC_c note(60, 100, 0);
    ASSERT_TRUE(engine.QueueGuiNote(2, note, false));
    NoteC_c checked(64, 100, 0);
    // This note is checked against the channel and is dropped. It is queued after key 60, so had
    // it reached the layer, the last key would be 64.
    ASSERT_TRUE(engine.QueueGuiNote(2, checked, true));
    HostOutputs outputs(8, 64);
    engine.processReplacing(nullptr, outputs.pointers.data(), 64);
    EXPECT_EQ(engine.Layer(2)->GetLastKey(0), 60);
}

TEST(SynthAudioCommands, ControllerFeedbackWaitsForTheFirstBlock)
{
    FakeHost host;
    TestEngine engine(FakeHost::Callback());
    engine.Start();
    // Refused, not stored: the pending count stays 0, so no stale feedback is waiting when
    // rendering begins. After one block the same post is accepted, and it stays pending because no
    // further render drains it.
    EXPECT_FALSE(engine.PostAudioCommand(kCmdControllerFeedback, 3, 64, nullptr, nullptr, kPushAppend));
    EXPECT_EQ(engine.GetAudioQueue().GetPendingCount(), 0);
    HostOutputs outputs(8, 64);
    engine.processReplacing(nullptr, outputs.pointers.data(), 64);
    EXPECT_TRUE(engine.PostAudioCommand(kCmdControllerFeedback, 3, 64, nullptr, nullptr, kPushAppend));
    EXPECT_EQ(engine.GetAudioQueue().GetPendingCount(), 1);
}

TEST(SynthAudio, EveryBufferTheHostPassesIsWrittenAfterThePinProbe)
{
    // Pins 0 and 1 connected, the rest not: the configuration shrinks to one pair, but a host keeps
    // passing eight buffers until it takes the change (or resumes), and every one is written.
    for (bool hostTakesTheChange : {true, false}) {
        FakeHost host;
        host.connectedOutputs = 2;
        host.acceptIoChange = hostTakesTheChange;
        TestEngine engine(FakeHost::Callback());
        engine.Start();
        AEffect* e = engine.getAeffect();
        HostOutputs outputs(8, 200);
        const std::thread::id uiThread = std::this_thread::get_id();
        // Rendering happens on a thread of its own, so a host call made from the audio side would
        // carry a different thread id than the calls of the dispatcher.
        std::thread audio([&] {
            // The first block runs the probe. The next three render with the configuration already
            // down to one pair, while the host still passes eight buffers.
            for (int block = 0; block < 4; ++block) {
                outputs.Refill();
                e->processReplacing(e, nullptr, outputs.pointers.data(), 200);
                EXPECT_TRUE(outputs.HoldGuardOnly()) << "block " << block;
            }
        });
        // Joined before the record and the call list are read, so the checks below do not race
        // with the render.
        audio.join();
        EXPECT_EQ(e->numOutputs, 8);  // the audio thread never writes the record
        e->dispatcher(e, effIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(e->numOutputs, 2);
        int ioCalls = 0;
        for (const auto& call : host.Calls())
            if (call.opcode == audioMasterIOChanged) {
                ++ioCalls;
                EXPECT_EQ(call.thread, uiThread);
            }
        EXPECT_EQ(ioCalls, 1);
        // A host that took the change passes two buffers from now on; one that did not keeps
        // passing eight, and all eight stay written until it resumes the plug-in.
        HostOutputs after(hostTakesTheChange ? 2 : 8, 200);
        for (int block = 0; block < 3; ++block) {
            after.Refill();
            e->processReplacing(e, nullptr, after.pointers.data(), 200);
            EXPECT_TRUE(after.HoldGuardOnly()) << "after the change, block " << block;
        }
        // Suspend, then resume. From here both kinds of host pass two buffers, and the pointer
        // table has just two entries, so an engine still counting on eight would read past its
        // end.
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        HostOutputs resumed(2, 200);
        e->processReplacing(e, nullptr, resumed.pointers.data(), 200);
        EXPECT_TRUE(resumed.HoldGuardOnly());
    }
}
