// Sample rates the instrument cannot run at (above its highest, negative, infinite, not a number)
// reach a module as 0: it sizes no line from them, keeps its line or drops it, renders finite
// samples, and a usable rate afterwards sizes it as before.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/chorus.h"
#include "effects/comb_filter.h"
#include "effects/delay.h"
#include "effects/flanger.h"
#include "effects/reverb.h"
#include "effects/stereo_delay.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"
#include "tests/support/layer_effect_rig.h"

using fxtest::LayerEffectRig;
using qxtest::FilterVoice;

namespace {

constexpr float kRate = 44100.0f;

const float kUnusableRates[] = {std::numeric_limits<float>::quiet_NaN(),  std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e12f,
                                -44100.0f,                                std::nextafter(kMaxSampleRate, 1e12f)};

// A module either takes such a rate as 0 or ignores it and keeps the rate it had.
::testing::AssertionResult RateRefused(float rate)
{
    if (rate == 0.0f || rate == kRate)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the module runs at " << rate << " Hz";
}

// A layer effect at 44.1 kHz given every unusable rate, then 44.1 kHz again; `size` reads the
// length of its line (-1 where it has none to read).
template <typename Fx, typename Size>
void ExpectLayerEffectRefuses(const char* name, Size size)
{
    SCOPED_TRACE(name);
    for (float rate : kUnusableRates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        Fx fx;
        LayerEffectRig rig(fx, kRate);
        const int32_t usable = size(fx);
        fx.SetSampleRate(rate);
        EXPECT_TRUE(RateRefused(fx.GetSampleRate()));
        EXPECT_LE(size(fx), usable);
        const fxtest::StereoSignal out = rig.Run(fxtest::Noise(1024, 3));
        EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
        EXPECT_TRUE(qxtest::AllFinite(out.right.data(), out.right.size()));
        fx.SetSampleRate(kRate);
        EXPECT_EQ(fx.GetSampleRate(), kRate);
        EXPECT_EQ(size(fx), usable);
    }
}

} // namespace

TEST(SampleRateLimits, LayerEffectsSizeNothingFromAnUnusableRate)
{
    ExpectLayerEffectRefuses<Delay2_c>("delay", [](const Delay2_c& fx) { return fx.GetLineLength(); });
    ExpectLayerEffectRefuses<DelayStereo_c>("stereo delay",
                                            [](const DelayStereo_c& fx) { return fx.GetLineLength(); });
    ExpectLayerEffectRefuses<Flanger1_c>("flanger", [](const Flanger1_c& fx) { return fx.GetLineSize(); });
    ExpectLayerEffectRefuses<Chorus1_c>("chorus 1", [](const Chorus1_c& fx) { return fx.GetRingLength(); });
    ExpectLayerEffectRefuses<Chorus2_c>("chorus 2", [](const Chorus2_c& fx) { return fx.GetRingLength(); });
    ExpectLayerEffectRefuses<Reverb2_c>("reverb", [](const Reverb2_c&) { return -1; });
}

TEST(SampleRateLimits, TheCombFilterSizesNothingFromAnUnusableRate)
{
    for (float rate : kUnusableRates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        FilterVoice voice(kRate);
        FilterCM_c filter;
        voice.Attach(filter);
        FilterVoice::NoteOn(filter);
        const int32_t usable = filter.GetLineLength();
        filter.SetSampleRate(rate);
        EXPECT_TRUE(RateRefused(filter.GetSampleRate()));
        EXPECT_LE(filter.GetLineLength(), usable);
        filter.SetSampleRate(kRate);
        EXPECT_EQ(filter.GetLineLength(), usable);
    }
}
