// The note player through a real library boundary: the test instrument, loaded by the host tool's
// core, plays note lists whose pitch, timing and level the player's measures must find.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/audio_measure.h"
#include "tests/support/note_player.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/plugin_host.h"

using qx::test::PlayedNote;
using qx::test::PlayNotes;
using qx::test::PlayOptions;
using qx::test::Rendering;
using qx::host::PluginHost;

namespace {

struct LoadedFixture {
    explicit LoadedFixture(const std::string& name, double rate = 44100.0, int32_t block = 256)
    {
        std::string error;
        ok = host.Load(qx::test::PluginFile(name), error) && host.Open(rate, block, error);
        if (ok)
            host.Resume();
        else
            ADD_FAILURE() << error;
    }
    // Each render starts from silence: a resume ends every voice of the last one.
    AEffect* Fresh()
    {
        host.Suspend();
        host.Resume();
        return host.Effect();
    }
    PluginHost host;
    bool ok = false;
};

double TempoFreeNoteHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

} // namespace

TEST(NotePlayer, FindsPitchOnsetAndEndOfEachNote)
{
    struct Case { int key; double rate; int32_t block; } cases[] = {{69, 44100.0, 256}, {48, 48000.0, 100}, {84, 96000.0, 17}};
    for (const Case& c : cases) {
        LoadedFixture fixture("qx_fixture", c.rate, c.block);
        ASSERT_TRUE(fixture.ok);
        PlayOptions options;
        options.seconds = 1.5;
        options.sampleRate = c.rate;
        options.blockSize = c.block;
        const Rendering r = PlayNotes(fixture.host.Effect(), {PlayedNote{0.1, 0.5, c.key, 127, 0}}, options);
        ASSERT_EQ(r.channels.size(), 2u);
        EXPECT_TRUE(r.AllFinite());
        EXPECT_NEAR(qxtest::Cents(r.Pitch(0, 0.15, 0.55), TempoFreeNoteHz(c.key)), 0.0, 3.0) << c.key;
        EXPECT_NEAR(r.Onset(0, 1e-3), 0.1, 0.001) << c.key;
        EXPECT_GT(r.End(0, 1e-3), 0.6) << c.key;                  // the release tail follows the note-off
        EXPECT_LT(r.Rms(0, 1.3, 1.5), 0.5 * r.Rms(0, 0.4, 0.6)) << c.key;  // and decays
        EXPECT_GT(r.Rms(0, 0.15, 0.55), 0.01);
        EXPECT_TRUE(r.IsSilent(0, 0.0) == false);
        EXPECT_LT(r.LargestStep(0), 0.05);  // a sine that starts at its zero crossing: no click
        EXPECT_EQ(r.channels[0], r.channels[1]);
    }
}

TEST(NotePlayer, LouderVelocityIsLouderAndChordsSum)
{
    LoadedFixture fixture("qx_fixture");
    ASSERT_TRUE(fixture.ok);
    const Rendering soft = PlayNotes(fixture.Fresh(), {PlayedNote{0.0, 0.4, 60, 40, 0}}, {0.5});
    const Rendering loud = PlayNotes(fixture.Fresh(), {PlayedNote{0.0, 0.4, 60, 120, 0}}, {0.5});
    EXPECT_NEAR(loud.Rms(0, 0.05, 0.35) / soft.Rms(0, 0.05, 0.35), 3.0, 0.05);
    const Rendering chord = PlayNotes(fixture.Fresh(), {{0.0, 0.4, 60, 100, 0}, {0.0, 0.4, 67, 100, 0}}, {0.5});
    const Rendering single = PlayNotes(fixture.Fresh(), {{0.0, 0.4, 60, 100, 0}}, {0.5});
    EXPECT_NEAR(chord.Rms(0, 0.05, 0.35) / single.Rms(0, 0.05, 0.35), std::sqrt(2.0), 0.05);
}

TEST(NotePlayer, ReportsNonFiniteOutput)
{
    LoadedFixture fixture("qx_fixture_nan");
    ASSERT_TRUE(fixture.ok);
    const Rendering r = PlayNotes(fixture.host.Effect(), {PlayedNote{0.0, 0.1, 60, 100, 0}}, {0.2});
    EXPECT_FALSE(r.AllFinite());
}
