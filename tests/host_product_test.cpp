// The product library through the real library boundary, as a host meets it: loaded through
// `main`, its identity, and a full life cycle that writes every output sample of every block.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/qxhost/plugin_host.h"
#include "tools/qxhost/render.h"

namespace {

using namespace qx::host;

// Only Load comes before the queries, never Open, so the effect has to report its identity
// straight after loading.
TEST(HostProduct, ShowsItsIdentity)
{
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(qx::test::PluginFile("Zarkel2"), error)) << error;
    const AEffect* e = host.Effect();
    EXPECT_EQ(e->magic, FourCC('V', 's', 't', 'P'));
    EXPECT_EQ(e->numParams, 6399);
    EXPECT_EQ(e->numPrograms, 208);
    // Only these three bits are required. Masking the flags first lets the effect set others
    // without failing the test.
    const VstInt32 wanted = effFlagsProgramChunks | effFlagsCanReplacing | effFlagsIsSynth;
    EXPECT_EQ(e->flags & wanted, wanted);
    EXPECT_EQ(host.GetString(effGetVendorString), "Nevrolt");
    EXPECT_EQ(host.GetString(effGetProductString), "Zarkel3");
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 3210);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);

    // In this interface 1 means yes, -1 means no and 0 means "don't know", so the last three
    // strings need an outright refusal; a 0 would fail.
    struct CanDo {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1}, {"sendVstMidiEvent", 1},
        {"midiProgramNames", 1}, {"receiveVstEventsX", -1},  {"receive", -1},      {"offline", -1},
    };
    for (const CanDo& c : cases) {
        // Dispatch is handed a writable buffer, which a string literal cannot give, so each text
        // is copied first.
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
    // Each pass adds a note-on at 300 * i and its note-off 4000 samples later, so notes overlap
    // and the list is not in time order: 0, 4000, 300, 4300 and so on.
    for (int i = 0; i < 8; ++i) {
        MidiMessage on;
        on.sample = 300 * i;
        on.bytes[0] = 0x90;
        on.bytes[1] = static_cast<uint8_t>(60 + i);
        on.bytes[2] = 100;
        notes.push_back(on);
        // The copy keeps the key number, so the off matches its on; only the time and the status
        // byte change.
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
    // Eight notes give 16 events. The last one, at 2100 + 4000 = 6100, lies well inside the 44100
    // frames, so none may be left unsent.
    EXPECT_EQ(report.eventsSent, 16);
    host.Suspend();
    host.Close();
    EXPECT_FALSE(host.IsLoaded());
}

#if !defined(_WIN32)
// Whether the process has any mapping of the file.
bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    char resolved[PATH_MAX] = {};
    // The kernel lists mapped files by their resolved path, so symbolic links and relative parts
    // must go before the search. If the path cannot be resolved, it is searched for as given.
    const std::string real = realpath(path.c_str(), resolved) ? resolved : path;
    while (std::getline(maps, line))
        if (line.find(real) != std::string::npos)
            return true;
    return false;
}

TEST(HostProduct, UnloadsCompletelyAndLoadsAgainFresh)
{
    // A host that rescans after an update must get the new code: after the last close the library
    // is gone from the process, and loading it again starts it anew.
    const std::string path = qx::test::PluginFile("Zarkel2");
    for (int round = 0; round < 3; ++round) {
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.Load(path, error)) << error;
        // Shows that the check can see the library while it is loaded; without this, the "not
        // mapped" result after Close would prove little.
        EXPECT_TRUE(IsMapped(path));
        ASSERT_TRUE(host.Open(48000.0, 256, error)) << error;
        host.Resume();
        RenderSettings settings;
        settings.blockSize = 256;
        settings.frames = 4800;
        std::vector<std::vector<float>> audio;
        RenderReport report;
        ASSERT_TRUE(Render(host, {}, settings, audio, report, error)) << error;
        EXPECT_TRUE(report.Ok()) << report.Summary();
        host.Close();
        // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still resident.
        // Null therefore means the loader has let go of it, and the search of the mappings
        // confirms that separately.
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after round " << round;
        EXPECT_FALSE(IsMapped(path)) << "still mapped after round " << round;
    }
}
#endif

} // namespace
