// The simple LFOs the sweeping layer effects hold, each a module row of its own: in the set of the
// layer the effect plays, the effect keeps its driving LFOs on "Triang" and running free at its
// rates, and its own sweep runs at the rate the LFO holds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/chorus.h"
#include "effects/phaser.h"
#include "effects/sweep_filter.h"
#include "sources/lfo.h"
#include "tests/support/layer_effect_rig.h"

namespace {

struct Subject {
    std::unique_ptr<VariatorInst_c> effect;
    std::vector<LFOSimp_c*> lfos;
};

template <typename Effect, int32_t kCount>
Subject Make()
{
    auto effect = std::make_unique<Effect>();
    std::vector<LFOSimp_c*> lfos;
    for (int32_t i = 0; i < kCount; ++i) {
        if constexpr (kCount > 1)
            lfos.push_back(&effect->GetLfoModule(i));
        else
            lfos.push_back(&effect->GetLfo());
    }
    return {std::move(effect), lfos};
}

struct HeldLfoCase {
    const char* what;
    Subject (*make)();
    int32_t speedIndex;
    int32_t speedRaw;
    std::vector<int32_t> rates;  // hundredths of a hertz, of the LFOs the effect drives
    // The rate the effect's own sweep of LFO i runs at (Hz); null where the LFO is the sweep.
    float (*sweepHz)(VariatorInst_c&, int32_t);
};

float ChorusSweep(VariatorInst_c& fx, int32_t i) { return static_cast<Chorus1_c&>(fx).GetLfoFrequency(i); }
float Chorus2Sweep(VariatorInst_c& fx, int32_t i) { return static_cast<Chorus2_c&>(fx).GetLfoFrequency(i); }
float PhaserSweep(VariatorInst_c& fx, int32_t) { return static_cast<Phaser1_c&>(fx).GetSweepRate(); }

const HeldLfoCase kCases[] = {
    // 1.234 Hz with the default speed spread 0.30: trunc of 123.4, 86.38, 160.42; the fourth drives nothing.
    {"chorus", Make<Chorus1_c, 4>, Chorus1_c::kSpeed, 1234, {123, 86, 160}, ChorusSweep},
    // 1.234 Hz × 100, × 139, × 131.
    {"chorus 2", Make<Chorus2_c, 3>, Chorus2_c::kSpeed, 1234, {123, 171, 161}, Chorus2Sweep},
    // 0.537 Hz runs in whole hundredths.
    {"phaser", Make<Phaser1_c, 1>, Phaser1_c::kSpeed, 537, {53}, PhaserSweep},
    {"sweep filter", Make<GloFil_c, 1>, GloFil_c::kModSpeed, 53, {53}, nullptr},
};

class HeldLfos : public ::testing::TestWithParam<HeldLfoCase> {};

TEST_P(HeldLfos, FollowTheEffectInTheSetOfItsLayer)
{
    const HeldLfoCase& c = GetParam();
    Subject s = c.make();
    std::vector<Part_c*> rows(s.lfos.begin(), s.lfos.end());
    fxtest::LayerEffectRig fx(*s.effect, 44100.0f, fxtest::kZeroBlock, rows);
    constexpr int32_t kLayer = 2;
    for (LFOSimp_c* lfo : s.lfos) {
        lfo->SetValue(kLayer, LFOSimp_c::kWaveform, LFOSimp_c::kSine);
        lfo->SetValue(kLayer, LFOSimp_c::kNoteValue, 5);
    }
    s.effect->NoteOn(kLayer, Note_c(60, 100), false, false);
    s.effect->Resume();
    fx.Set(c.speedIndex, c.speedRaw, kLayer);

    const auto driven = static_cast<int32_t>(c.rates.size());
    for (int32_t i = 0; i < static_cast<int32_t>(s.lfos.size()); ++i) {
        LFOSimp_c& lfo = *s.lfos[static_cast<size_t>(i)];
        if (i >= driven) {
            // Not driven: it keeps what it holds.
            EXPECT_EQ(lfo.GetValue(kLayer, LFOSimp_c::kWaveform), LFOSimp_c::kSine) << c.what << " " << i;
            EXPECT_EQ(lfo.GetValue(kLayer, LFOSimp_c::kFrequency), 100) << c.what << " " << i;
            continue;
        }
        EXPECT_EQ(lfo.GetCurrentSetIndex(), kLayer) << c.what << " " << i;
        EXPECT_EQ(lfo.GetValue(kLayer, LFOSimp_c::kWaveform), LFOSimp_c::kTriangle) << c.what << " " << i;
        EXPECT_EQ(lfo.GetValue(kLayer, LFOSimp_c::kFrequency), c.rates[static_cast<size_t>(i)]) << c.what << " " << i;
        EXPECT_EQ(lfo.GetValue(kLayer, LFOSimp_c::kNoteValue), LFOSimp_c::kNoteValueOff) << c.what << " " << i;
        if (c.sweepHz) {
            const float held = static_cast<float>(lfo.GetValue(kLayer, LFOSimp_c::kFrequency)) * 0.01f;
            EXPECT_FLOAT_EQ(c.sweepHz(*s.effect, i), held) << c.what << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, HeldLfos, ::testing::ValuesIn(kCases));

TEST(HeldLfos, RatesBelowTheLfosRangeAreHeldAtItsMinimum)
{
    // 0.02 Hz with the widest spread gives LFO 1 trunc(0.2) hundredths: the LFO holds 0.01 Hz, and so
    // does the tap triangle that runs at its rate.
    Chorus1_c chorus;
    fxtest::LayerEffectRig fx(chorus, 44100.0f, fxtest::kZeroBlock,
                                {&chorus.GetLfoModule(0), &chorus.GetLfoModule(1), &chorus.GetLfoModule(2),
                                 &chorus.GetLfoModule(3)});
    fx.Set(Chorus1_c::kSpeedSpread, 90);
    fx.Set(Chorus1_c::kSpeed, 20);
    EXPECT_EQ(chorus.GetLfoModule(1).GetValue(0, LFOSimp_c::kFrequency), LFOSimp_c::kMinRate);
    EXPECT_FLOAT_EQ(chorus.GetLfoFrequency(1), 0.01f);
}

}  // namespace
