// The product library through the real library boundary, as a host meets it: loaded through
// `main`, its identity, and a full life cycle that writes every output sample of every block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/qxhost/plugin_host.h"
#include "tools/qxhost/render.h"

namespace {

using namespace qx::host;

TEST(HostProduct, ShowsItsIdentity)
{
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(qx::test::PluginFile("Zarkel2"), error)) << error;
    const AEffect* e = host.Effect();
    EXPECT_EQ(e->magic, FourCC('V', 's', 't', 'P'));
    EXPECT_EQ(e->numParams, 6399);
    EXPECT_EQ(e->numPrograms, 208);
    const VstInt32 wanted = effFlagsProgramChunks | effFlagsCanReplacing | effFlagsIsSynth;
    EXPECT_EQ(e->flags & wanted, wanted);
    EXPECT_EQ(host.GetString(effGetVendorString), "Nevrolt");
    EXPECT_EQ(host.GetString(effGetProductString), "Zarkel3");
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 3210);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);

    struct CanDo {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1}, {"sendVstMidiEvent", 1},
        {"midiProgramNames", 1}, {"receiveVstEventsX", -1},  {"receive", -1},      {"offline", -1},
    };
    for (const CanDo& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, text.data()), c.answer) << c.text;
    }
    host.Close();
}

TEST(HostProduct, LivesThroughAWholeSessionWritingEverySample)
{
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(qx::test::PluginFile("Zarkel2"), error)) << error;
    ASSERT_TRUE(host.Open(44100.0, 512, error)) << error;
    host.Resume();
    std::vector<MidiMessage> notes;
    for (int i = 0; i < 8; ++i) {
        MidiMessage on;
        on.sample = 300 * i;
        on.bytes[0] = 0x90;
        on.bytes[1] = static_cast<uint8_t>(60 + i);
        on.bytes[2] = 100;
        notes.push_back(on);
        MidiMessage off = on;
        off.sample += 4000;
        off.bytes[0] = 0x80;
        notes.push_back(off);
    }
    RenderSettings settings;
    settings.blockSize = 512;
    settings.randomBlocks = true;
    settings.seed = 7;
    settings.frames = 44100;
    std::vector<std::vector<float>> audio;
    RenderReport report;
    ASSERT_TRUE(Render(host, notes, settings, audio, report, error)) << error;
    EXPECT_TRUE(report.Ok()) << report.Summary();
    EXPECT_EQ(report.eventsSent, 16);
    host.Suspend();
    host.Close();
    EXPECT_FALSE(host.IsLoaded());
}

} // namespace
