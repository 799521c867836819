// The host core against the fixture plug-ins, through the real library boundary: loading and
// identity checks, parameters, chunks, sample-accurate MIDI, the output checks, and the answers
// the host gives to the plug-in's calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/test_support.h"
#include "tools/qxhost/plugin_host.h"
#include "tools/qxhost/render.h"

namespace {

using namespace qx::host;

constexpr double kRate = 48000.0;

// Builds a three-byte MIDI message due at an absolute sample of the render. The channel is the low
// half of the status byte, so 0x91 is a note-on with channel 1.
MidiMessage Msg(int64_t sample, uint8_t status, uint8_t d1, uint8_t d2)
{
    MidiMessage m;
    m.sample = sample;
    m.bytes[0] = status;
    m.bytes[1] = d1;
    m.bytes[2] = d2;
    m.channel = status & 0x0F;
    return m;
}

// A fixture instance loaded, opened and ready to render.
struct Loaded {
    PluginHost host;
    std::string error;
    bool ok = false;
    explicit Loaded(const std::string& name, VstInt32 block = 64)
    {
        // Open runs only if Load succeeded, so the error text is that of the step that failed.
        // Processing is not started here: a test that renders goes through RenderWith, which
        // resumes the plug-in first.
        ok = host.Load(qx::test::PluginFile(name), error) && host.Open(kRate, block, error);
    }
};

// The sound, one vector per channel, together with what the render's checks found in it.
struct Rendered {
    std::vector<std::vector<float>> audio;
    RenderReport report;
};

// Resume and Suspend bracket the render, so one loaded instance can be rendered again. A failed
// render is recorded as a test failure but the result is still returned, because the fatal
// assertions cannot be used in a function that returns a value.
Rendered RenderWith(PluginHost& host, const std::vector<MidiMessage>& events, RenderSettings settings)
{
    Rendered r;
    std::string error;
    host.Resume();
    EXPECT_TRUE(Render(host, events, settings, r.audio, r.report, error)) << error;
    host.Suspend();
    return r;
}

// Settings with a fixed block size; callers that want random sizes set the flag and the seed on
// the result.
RenderSettings Blocks(VstInt32 size, int64_t frames)
{
    RenderSettings s;
    s.blockSize = size;
    s.frames = frames;
    return s;
}

TEST(HostPlugin, LoadsFixtureAndReportsItsIdentity)
{
    Loaded f("qx_fixture");
    ASSERT_TRUE(f.ok) << f.error;
    // The effect structure belongs to the host's loaded plug-in, so the pointer is used only while
    // the fixture is alive.
    AEffect* e = f.host.Effect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, FourCC('Q', 'x', 'F', 'x'));
    EXPECT_EQ(e->numParams, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_TRUE(e->flags & effFlagsIsSynth);
    EXPECT_EQ(f.host.GetString(effGetEffectName), "Quendrix Fixture");
    EXPECT_EQ(f.host.GetString(effGetVendorString), "Nevrolt");
    EXPECT_EQ(f.host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(f.host.ProgramName(), "Init");
    // The fixture asked for the host's version from inside main, before its AEffect existed.
    EXPECT_GE(f.host.CountCalls(audioMasterVersion), 1u);
}

TEST(HostPlugin, ParametersRoundTripThroughTheDispatcher)
{
    Loaded f("qx_fixture");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.host.ParamName(0), "Volume");
    EXPECT_EQ(f.host.ParamName(1), "Decay");
    EXPECT_EQ(f.host.ParamLabel(0), "%");
    EXPECT_EQ(f.host.ParamLabel(1), "s");
    // Read before any write, so this is the fixture's starting volume. The display is plain text
    // without the unit, which ParamLabel gives separately.
    EXPECT_EQ(f.host.ParamDisplay(0), "80");
    f.host.SetParameter(0, 0.5f);
    f.host.SetParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(f.host.GetParameter(0), 0.5f);
    EXPECT_EQ(f.host.ParamDisplay(0), "50");
    EXPECT_EQ(f.host.ParamDisplay(1), "1.00");
}

TEST(HostPlugin, BankAndProgramChunksRoundTrip)
{
    Loaded f("qx_fixture");
    ASSERT_TRUE(f.ok) << f.error;
    // The same steps run for the bank (false) and then for the program (true) on one instance,
    // which is why each round sets its parameter afresh.
    for (bool program : {false, true}) {
        f.host.SetParameter(0, 0.3f);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(f.host.GetChunk(program, saved, f.error)) << f.error;
        ASSERT_FALSE(saved.empty());
        // The value is moved away from the saved 0.3 first; without this the check after SetChunk
        // would pass even if the chunk restored nothing.
        f.host.SetParameter(0, 0.9f);
        EXPECT_EQ(f.host.SetChunk(program, saved), 1);
        EXPECT_FLOAT_EQ(f.host.GetParameter(0), 0.3f);
        // A chunk the plug-in cannot use leaves its state alone.
        std::vector<uint8_t> junk(saved.size(), 0xAB);
        // 0.7 is neither the saved 0.3 nor the earlier 0.9, so finding it afterwards shows that
        // the rejected chunk changed nothing. The junk has the saved chunk's length, so it has to
        // be refused for its content, not its size.
        f.host.SetParameter(0, 0.7f);
        EXPECT_EQ(f.host.SetChunk(program, junk), 0);
        EXPECT_FLOAT_EQ(f.host.GetParameter(0), 0.7f);
    }
}

TEST(HostPlugin, RendersEverySampleOfEveryBlock)
{
    Loaded f("qx_fixture", 100);
    ASSERT_TRUE(f.ok) << f.error;
    // 1234 frames in blocks of 100 make 12 full blocks and a last one of 34, which gives the 13
    // blocks and the smallest size expected below.
    Rendered r = RenderWith(f.host, {Msg(10, 0x90, 60, 100)}, Blocks(100, 1234));
    EXPECT_TRUE(r.report.Ok()) << r.report.Summary();
    ASSERT_EQ(r.audio.size(), 2u);
    EXPECT_EQ(r.audio[0].size(), 1234u);
    EXPECT_EQ(r.report.blocks, 13);
    EXPECT_EQ(r.report.smallestBlock, 34);
    EXPECT_EQ(r.report.eventsSent, 1);
}

// A note at offset k: silent before k, sounding right after (the fixture's sine starts at phase 0,
// so sample k itself is 0 and k + 1 is the first non-zero one).
TEST(HostPlugin, MidiEventsLandOnTheirExactSample)
{
    // The offsets sit around the edges of 64-sample blocks: 0 opens the first block, 63 closes it,
    // 64 opens the second, and 200 is sample 8 of the fourth. Each gets a new instance, so no
    // voice rings on from the previous round.
    for (int64_t at : {0, 1, 17, 63, 64, 69, 200}) {
        Loaded f("qx_fixture", 64);
        ASSERT_TRUE(f.ok) << f.error;
        Rendered r = RenderWith(f.host, {Msg(at, 0x90, 69, 127)}, Blocks(64, 320));
        ASSERT_TRUE(r.report.Ok()) << r.report.Summary();
        for (int64_t i = 0; i <= at; ++i)
            ASSERT_EQ(r.audio[0][static_cast<size_t>(i)], 0.0f) << "note at " << at << ", sample " << i;
        // For a note at 63 the first sounding sample, 64, is already in the next block, so the
        // voice must carry its phase across the boundary. The right channel is probed one sample
        // later.
        EXPECT_NE(r.audio[0][static_cast<size_t>(at + 1)], 0.0f) << "note at " << at;
        EXPECT_NE(r.audio[1][static_cast<size_t>(at + 2)], 0.0f) << "note at " << at;
    }
}

TEST(HostPlugin, RandomBlockSizesDoNotMoveEventsOrChangeTheSound)
{
    // Two notes on channel 0, the release of the first, a note on channel 1, and controller 123,
    // which is All Notes Off in MIDI. None of the times is a multiple of 256, so in the fixed
    // render each event falls inside a block.
    const std::vector<MidiMessage> notes = {Msg(5, 0x90, 60, 100), Msg(777, 0x90, 64, 90), Msg(1500, 0x80, 60, 0),
                                            Msg(2222, 0x91, 67, 80), Msg(3000, 0xB0, 123, 0)};
    Loaded fixed("qx_fixture", 256);
    ASSERT_TRUE(fixed.ok) << fixed.error;
    Rendered a = RenderWith(fixed.host, notes, Blocks(256, 4000));
    // A second instance, so that both renders start from the same untouched plug-in state.
    Loaded random("qx_fixture", 256);
    ASSERT_TRUE(random.ok) << random.error;
    // The size stays 256 because that is the block size the plug-in was opened with, and random
    // blocks must not exceed it.
    RenderSettings s = Blocks(256, 4000);
    s.randomBlocks = true;
    s.seed = 12345;
    Rendered b = RenderWith(random.host, notes, s);
    EXPECT_TRUE(a.report.Ok() && b.report.Ok());
    EXPECT_LT(b.report.smallestBlock, b.report.largestBlock);
    EXPECT_EQ(b.report.eventsSent, 5);
    // An exact comparison of floats, with no tolerance: how the time is split into blocks must not
    // change even the last bit of a sample.
    EXPECT_EQ(a.audio, b.audio);
}

TEST(HostPlugin, RandomBlockSizesFollowTheSeed)
{
    // The frame count is 0 because this test asks the sizer directly and tells it at each call how
    // many frames remain.
    RenderSettings s = Blocks(512, 0);
    s.randomBlocks = true;
    s.seed = 99;
    BlockSizer one(s), two(s);
    s.seed = 100;
    BlockSizer other(s);
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        // With 2^30 frames said to remain, the cut to the remainder cannot take effect, so the
        // sizes seen are the random ones.
        const VstInt32 n = one.Next(1 << 30);
        EXPECT_EQ(n, two.Next(1 << 30));
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 512);
        // The |= form still evaluates its right side once a difference is found, so this sizer
        // draws as often as the other two and stays in step with them.
        differs |= n != other.Next(1 << 30);
    }
    EXPECT_TRUE(differs);
    EXPECT_LE(one.Next(3), 3); // the last block is cut to what remains
    // Without the random flag the sizer gives the full 512 until fewer frames remain, then exactly
    // those.
    BlockSizer fixed(Blocks(512, 0));
    EXPECT_EQ(fixed.Next(1000), 512);
    EXPECT_EQ(fixed.Next(100), 100);
}

// One host object goes through all the failed loads in turn, so a refusal must leave it able to
// try the next library and still report nothing loaded at the end.
TEST(HostPlugin, RefusesLibrariesThatAreNoPlugins)
{
    PluginHost host;
    std::string error;
    EXPECT_FALSE(host.Load(qx::test::PluginFile("qx_fixture_nomain"), error));
    EXPECT_NE(error.find("main"), std::string::npos) << error;
    EXPECT_FALSE(host.Load(qx::test::PluginFile("qx_fixture_nullmain"), error));
    EXPECT_NE(error.find("null"), std::string::npos) << error;
    EXPECT_FALSE(host.Load(qx::test::PluginFile("qx_no_such_plugin"), error));
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    EXPECT_FALSE(host.IsLoaded());
}

TEST(HostPlugin, ReportsUnwrittenSamples)
{
    Loaded f("qx_fixture_gaps", 64);
    ASSERT_TRUE(f.ok) << f.error;
    // No notes are sent, so the finding comes from the plug-in's block processing alone. 640
    // frames in blocks of 64 make 10 blocks, and frame 63 is the last one of the first block.
    Rendered r = RenderWith(f.host, {}, Blocks(64, 640));
    EXPECT_FALSE(r.report.Ok());
    EXPECT_EQ(r.report.unwritten, 10); // the last right-channel sample of each of the 10 blocks
    EXPECT_EQ(r.report.firstUnwritten.channel, 1);
    EXPECT_EQ(r.report.firstUnwritten.frame, 63);
    EXPECT_EQ(r.report.nonFinite, 0);
    EXPECT_NE(r.report.Summary().find("unwritten"), std::string::npos);
}

TEST(HostPlugin, ReportsNaNOutput)
{
    Loaded f("qx_fixture_nan", 64);
    ASSERT_TRUE(f.ok) << f.error;
    Rendered r = RenderWith(f.host, {}, Blocks(64, 640));
    EXPECT_FALSE(r.report.Ok());
    EXPECT_EQ(r.report.nonFinite, 10);
    EXPECT_EQ(r.report.firstNonFinite.channel, 0);
    EXPECT_EQ(r.report.firstNonFinite.frame, 32);
    // A NaN counts as written. The two faults are kept apart in both directions: the gaps test
    // likewise expects no non-finite samples.
    EXPECT_EQ(r.report.unwritten, 0);
    EXPECT_NE(r.report.Summary().find("NaN"), std::string::npos);
}

TEST(HostPlugin, InstancesKeepTheirOwnStateAndCalls)
{
    Loaded a("qx_fixture"), b("qx_fixture");
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    a.host.SetParameter(0, 0.1f);
    b.host.SetParameter(0, 0.9f);
    EXPECT_FLOAT_EQ(a.host.GetParameter(0), 0.1f);
    EXPECT_FLOAT_EQ(b.host.GetParameter(0), 0.9f);
    // Each plug-in's calls reach its own host.
    a.host.ClearRecords();
    // Loading and opening may already have left calls in the records, so both are emptied before
    // the exact counts below.
    b.host.ClearRecords();
    // Resuming makes the fixture ask for MIDI, which must appear once with its own host and not
    // with the other.
    a.host.Resume();
    EXPECT_EQ(a.host.CountCalls(audioMasterWantMidi), 1u);
    EXPECT_EQ(b.host.CountCalls(audioMasterWantMidi), 0u);
    // The callback is a single static function shared by all hosts; it has only the effect pointer
    // to tell whose call it is, so passing b's effect must reach b's records.
    const audioMasterCallback cb = PluginHost::HostCallback();
    cb(b.host.Effect(), audioMasterIOChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(b.host.CountCalls(audioMasterIOChanged), 1u);
    EXPECT_EQ(a.host.CountCalls(audioMasterIOChanged), 0u);
    // Closing one instance must not disturb the other, though both come from the same library.
    a.host.Close();
    EXPECT_FALSE(a.host.IsLoaded());
    EXPECT_FLOAT_EQ(b.host.GetParameter(0), 0.9f);
}

// The host's answers, asked the way a plug-in asks them.
TEST(HostPlugin, AnswersThePluginAsARealHost)
{
    Loaded f("qx_fixture", 256);
    ASSERT_TRUE(f.ok) << f.error;
    AEffect* e = f.host.Effect();
    const audioMasterCallback cb = PluginHost::HostCallback();
    // Calls the host as the plug-in would, always with this fixture's effect; arguments an opcode
    // does not use default to zero or null.
    auto ask = [&](VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return cb(e, op, index, value, ptr, opt);
    };
    EXPECT_EQ(ask(audioMasterVersion), 2400);
    for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                            "receiveVstMidiEvent", "supplyIdle"})
        EXPECT_EQ(ask(audioMasterCanDo, 0, 0, const_cast<char*>(yes)), 1) << yes;
    EXPECT_EQ(ask(audioMasterCanDo, 0, 0, const_cast<char*>("openFileSelector")), 0);
    char text[256] = {};
    EXPECT_EQ(ask(audioMasterGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Quendrix Test Host");
    EXPECT_EQ(ask(audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Quendrix");
    EXPECT_GT(ask(audioMasterGetVendorVersion), 0);
    // This opcode answers the other way round from most: 0 means that the pin is connected.
    EXPECT_EQ(ask(audioMasterPinConnected, 0, 0), 0);
    EXPECT_EQ(ask(audioMasterPinConnected, 1, 1), 0);
    EXPECT_EQ(ask(audioMasterGetSampleRate), 48000);
    EXPECT_EQ(ask(audioMasterGetBlockSize), 256);
    EXPECT_EQ(ask(audioMasterIdle), 1);
    // An opcode the host does not know is answered with 0.
    EXPECT_EQ(ask(12345), 0);
    EXPECT_EQ(ask(audioMasterOpenFileSelector), 0);

    // Transport: 120 bpm in 3/4; 2.5 s in is 5 quarter notes, in the bar that starts at 3.
    TempoMap tempo(120.0);
    f.host.SetTempo(tempo, 3, 4);
    f.host.SetTransport(static_cast<int64_t>(2.5 * kRate), true);
    // The answer is a pointer returned as an integer. The request names only the tempo, yet the
    // flag checks below expect position, time signature and bar start to be valid too.
    const auto* t = reinterpret_cast<const VstTimeInfo*>(ask(audioMasterGetTime, 0, kVstTempoValid));
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->samplePos, 2.5 * kRate);
    EXPECT_DOUBLE_EQ(t->sampleRate, kRate);
    EXPECT_DOUBLE_EQ(t->tempo, 120.0);
    EXPECT_DOUBLE_EQ(t->ppqPos, 5.0);
    // Bars of 3 quarters start at 0, 3 and 6, so position 5 lies in the one from 3.
    EXPECT_DOUBLE_EQ(t->barStartPos, 3.0);
    EXPECT_EQ(t->timeSigNumerator, 3);
    EXPECT_EQ(t->timeSigDenominator, 4);
    for (VstInt32 flag : {kVstTempoValid, kVstPpqPosValid, kVstTimeSigValid, kVstTransportPlaying, kVstBarsValid})
        EXPECT_TRUE(t->flags & flag) << flag;
    f.host.SetTransport(0, false);
    t = reinterpret_cast<const VstTimeInfo*>(ask(audioMasterGetTime));
    EXPECT_FALSE(t->flags & kVstTransportPlaying);

    // Tempo changes move ppq: 60 bpm for 2 s (2 quarters), then 120 bpm for 1 s (2 more).
    TempoMap changing(60.0);
    changing.Change(2.0, 120.0);
    f.host.SetTempo(changing, 4, 4);
    f.host.SetTransport(static_cast<int64_t>(3.0 * kRate), true);
    t = reinterpret_cast<const VstTimeInfo*>(ask(audioMasterGetTime));
    EXPECT_DOUBLE_EQ(t->ppqPos, 4.0);
    EXPECT_DOUBLE_EQ(t->tempo, 120.0);
    // Position 4 in 4/4 is exactly on a bar line and belongs to the bar that starts there, not to
    // the one from 0.
    EXPECT_DOUBLE_EQ(t->barStartPos, 4.0);

    // Notifications are recorded with their arguments, MIDI from the plug-in with its bytes.
    f.host.ClearRecords();
    ask(audioMasterAutomate, 1, 0, nullptr, 0.25f);
    ask(audioMasterBeginEdit, 1);
    ask(audioMasterEndEdit, 1);
    ask(audioMasterUpdateDisplay);
    ask(audioMasterSizeWindow, 640, 480);
    VstMidiEvent out{};
    out.type = kVstMidiType;
    out.byteSize = 24;
    out.deltaFrames = 7;
    out.midiData[0] = static_cast<char>(0xB0);
    out.midiData[1] = 7;
    out.midiData[2] = 99;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&out);
    EXPECT_EQ(ask(audioMasterProcessEvents, 0, 0, &list), 1);
    const std::vector<HostCallRecord> calls = f.host.Records();
    // Five notifications and the MIDI call, in the order made. This check is fatal because the
    // lines below index the list.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[0].index, 1);
    EXPECT_FLOAT_EQ(calls[0].opt, 0.25f);
    EXPECT_EQ(calls[4].opcode, audioMasterSizeWindow);
    // A size request carries its width in the index and its height in the value.
    EXPECT_EQ(calls[4].value, 480);
    ASSERT_EQ(calls[5].midi.size(), 1u);
    EXPECT_EQ(calls[5].midi[0].deltaFrames, 7);
    EXPECT_EQ(calls[5].midi[0].bytes[2], 99);
    // The block start is the transport position set last, 3 s or sample 144000. The event's 7
    // frames are kept relative to it, which places the event at sample 144007.
    EXPECT_EQ(calls[5].midi[0].blockStart, static_cast<int64_t>(3.0 * kRate));
}

TEST(HostPlugin, ACallFromNoKnownInstanceGetsNeutralAnswers)
{
    const audioMasterCallback cb = PluginHost::HostCallback();
    // A plug-in may ask for the version from inside its main, before it has an effect to pass, so
    // a null effect still gets the real answer here. The sample rate depends on an instance, so it
    // comes back as 0.
    EXPECT_EQ(cb(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(cb(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
}

} // namespace
