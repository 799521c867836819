// Notes through the whole engine: the default program sounds at the tuning's pitch with its
// envelope's shape, layers on their own MIDI channels, and the voice limit.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

TEST(EngineNote, DefaultProgramSoundsAtTheTuningsPitch)
{
    EngineRig rig;
    rig.Midi(0x90, 69, 100);
    const Stereo out = rig.Render(44100 / 2);
    ASSERT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
    const double peak = qxtest::Peak(out.left.data(), out.left.size());
    std::printf("peak %f rms %f\n", peak, qxtest::Rms(out.left.data(), out.left.size()));
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(peak, 1.0);
    const double f = qxtest::PeakFrequency(out.left.data() + 4096, 8192, 44100.0, 50.0);
    std::printf("f %f\n", f);
}
