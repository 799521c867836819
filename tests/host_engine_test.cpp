// The instrument through the library boundary: the host tool loads Zarkel2, sees the named engine
// parameters, changes the sound with its writes and plays notes through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/audio_measure.h"
#include "tests/support/note_player.h"
#include "tests/support/test_support.h"
#include "tools/qxhost/plugin_host.h"

using qx::host::PluginHost;
using qx::test::PlayedNote;
using qx::test::PlayNotes;
using qx::test::PlayOptions;
using qx::test::Rendering;

namespace {

struct LoadedProduct {
    LoadedProduct()
    {
        std::string error;
        ok = host.Load(qx::test::PluginFile("Zarkel2"), error) && host.Open(44100.0, 256, error);
        if (ok)
            host.Resume();
        else
            ADD_FAILURE() << error;
    }
    PluginHost host;
    bool ok = false;
};

double NoteHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

}  // namespace

TEST(HostEngine, NamesLabelsAndValuesComeFromTheTable)
{
    LoadedProduct p;
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.host.Effect()->numParams, 6399);
    EXPECT_EQ(p.host.ParamName(0), "Ana Osc1 Wave");
    EXPECT_EQ(p.host.ParamName(1280 + 0), "Ana Osc1 Wave");
    EXPECT_EQ(p.host.ParamName(489), "Effect 1 Type1");
    EXPECT_EQ(p.host.ParamName(716), "hidden");
    EXPECT_EQ(p.host.ParamName(1030), "reserved");
    // A list parameter displays its entry; a write is read back.
    p.host.SetParameter(489, 0.0f);
    EXPECT_EQ(p.host.GetParameter(489), 0.0f);
    EXPECT_NE(p.host.ParamDisplay(489).find("Delay"), std::string::npos) << p.host.ParamDisplay(489);
}

TEST(HostEngine, NoteOfTheDefaultProgramSoundsAtItsPitch)
{
    LoadedProduct p;
    ASSERT_TRUE(p.ok);
    PlayOptions options;
    options.seconds = 1.0;
    const Rendering r = PlayNotes(p.host.Effect(), {PlayedNote{0.1, 0.5, 69, 100, 0}}, options);
    ASSERT_TRUE(r.AllFinite());
    EXPECT_GT(r.Peak(0), 0.05);
    EXPECT_LT(r.Peak(0), 1.0);
    EXPECT_NEAR(qxtest::Cents(r.Pitch(0, 0.2, 0.55), NoteHz(69)), 0.0, 15.0);
    EXPECT_NEAR(r.Onset(0, 1e-3), 0.1, 0.01);
    // The release ends the note.
    EXPECT_LT(r.Rms(0, 0.9, 1.0), r.Rms(0, 0.3, 0.5) * 0.1);
}

TEST(HostEngine, HostWritesChangeTheSound)
{
    LoadedProduct p;
    ASSERT_TRUE(p.ok);
    const Rendering before = PlayNotes(p.host.Effect(), {PlayedNote{0.0, 0.5, 60, 100, 0}}, PlayOptions{0.4});
    p.host.Suspend();
    p.host.Resume();
    // "Dig Osc1 Octave" (the default program plays the wavetable generator) to its top.
    p.host.SetParameter(48, 1.0f);
    const Rendering after = PlayNotes(p.host.Effect(), {PlayedNote{0.0, 0.5, 60, 100, 0}}, PlayOptions{0.4});
    ASSERT_TRUE(after.AllFinite());
    EXPECT_GT(after.Pitch(0, 0.1, 0.35), before.Pitch(0, 0.1, 0.35) * 1.5)
        << p.host.ParamName(48) << " " << p.host.ParamDisplay(48);
}

TEST(HostEngine, FourUnmutedLayersEachTakeTheNote)
{
    LoadedProduct p;
    ASSERT_TRUE(p.ok);
    const Rendering one = PlayNotes(p.host.Effect(), {PlayedNote{0.0, 0.3, 64, 100, 0}}, PlayOptions{0.3});
    p.host.Suspend();
    p.host.Resume();
    for (int l = 1; l < 4; ++l)
        p.host.SetParameter(711 + l, 0.0f);  // "Layer k Mute" off
    const Rendering four = PlayNotes(p.host.Effect(), {PlayedNote{0.0, 0.3, 64, 100, 0}}, PlayOptions{0.3});
    ASSERT_TRUE(four.AllFinite());
    EXPECT_GT(four.Rms(0, 0.05, 0.25), one.Rms(0, 0.05, 0.25) * 1.2);
}
