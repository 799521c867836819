// The layer effects with small memories (phaser, sweep filter, step gate, envelope wah, compressor,
// LoFi) start again from silence where a fresh object starts: one that played long enough to move
// its filters, followers, LFOs, step clock and counters, and was then restarted on the audio thread,
// renders from an impulse and two tones exactly what a freshly resumed object with the same settings
// renders, at blocks of 1, 64 and 256 frames and at 44.1 and 96 kHz.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effects/bit_crusher.h"
#include "effects/compressor.h"
#include "effects/envelope_wah.h"
#include "effects/phaser.h"
#include "effects/step_gate.h"
#include "effects/sweep_filter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// An effect and the rig that runs it as its layer does, with the settings of the case.
struct Subject {
    std::unique_ptr<VariatorInst_c> effect;
    std::unique_ptr<LayerEffectRig> rig;
};

// The effect's held LFO is a row of its own, as in the engine. The settings are in place before a
// resume, as a host's resume finds a loaded program: that object is the fresh one.
template <class Effect>
Subject Make(float rate, void (*configure)(Effect&, LayerEffectRig&))
{
    auto effect = std::make_unique<Effect>();
    std::vector<Part_c*> rows;
    if constexpr (requires { effect->GetLfo(); })
        rows.push_back(&effect->GetLfo());
    auto rig = std::make_unique<LayerEffectRig>(*effect, rate, fxtest::kZeroBlock, rows);
    configure(*effect, *rig);
    effect->Resume();
    return {std::move(effect), std::move(rig)};
}

struct RestartCase {
    const char* name;
    Subject (*make)(float rate);
};

// Settings that give each kind of state something to hold: feedback, stereo spread and a quick
// sweep; resonance and a deep, quick sweep; two patterns with a glide; fast followers; a detector
// above the threshold; dither, a filter and a sliding divider under the automatic gain.
const RestartCase kCases[] = {
    {"phaser",
     [](float rate) {
         return Make<Phaser1_c>(rate, [](Phaser1_c&, LayerEffectRig& fx) {
             fx.Set(Phaser1_c::kSpeed, 900);  // 0.9 Hz
             fx.Set(Phaser1_c::kFeedback, 80);
             fx.Set(Phaser1_c::kStages, 7);
             fx.Set(Phaser1_c::kStereo, 40);
         });
     }},
    {"sweep filter",
     [](float rate) {
         return Make<GloFil_c>(rate, [](GloFil_c&, LayerEffectRig& fx) {
             fx.Set(GloFil_c::kType, GloFil_c::kBandPass);
             fx.Set(GloFil_c::kCutoff, 900);
             fx.Set(GloFil_c::kResonance, 60);
             fx.Set(GloFil_c::kModSpeed, 237);  // 2.37 Hz: entries of fractional ticks
             fx.Set(GloFil_c::kModDepth, 80);
         });
     }},
    {"step gate",
     [](float rate) {
         return Make<Gator_c>(rate, [](Gator_c& gate, LayerEffectRig& fx) {
             gate.SetLayer(fx.engine.GetLayerObject(0));
             fx.Set(Gator_c::kLink, Gator_c::kLinkOff);
             fx.SetText(Gator_c::kFirstPattern, "1100101011110000");
             fx.SetText(Gator_c::kSecondPattern, "0001000100010001");
             fx.Set(Gator_c::kSmooth, 20);
             fx.Set(Gator_c::kWet, 90);
         });
     }},
    // The host's place in the bar pulls the gate's phase, a fresh one's and a restarted one's alike.
    {"step gate, transport playing",
     [](float rate) {
         return Make<Gator_c>(rate, [](Gator_c& gate, LayerEffectRig& fx) {
             gate.SetLayer(fx.engine.GetLayerObject(0));
             fx.engine.playing = true;
             fx.Set(Gator_c::kFrequency, 10);  // 1/8
             fx.Set(Gator_c::kSmooth, 50);
         });
     }},
    {"envelope wah",
     [](float rate) {
         return Make<WahWah_c>(rate, [](WahWah_c&, LayerEffectRig& fx) {
             fx.Set(WahWah_c::kResonance, 70);
             fx.Set(WahWah_c::kSensitivity, 300);
             fx.Set(WahWah_c::kAttack, 20);
             fx.Set(WahWah_c::kRelease, 300);
         });
     }},
    {"compressor",
     [](float rate) {
         return Make<Compressor_c>(rate, [](Compressor_c&, LayerEffectRig& fx) {
             fx.Set(Compressor_c::kRatio, 400);
             fx.Set(Compressor_c::kThreshold, -200);
             fx.Set(Compressor_c::kAttack, 50);
             fx.Set(Compressor_c::kRelease, 1000);
         });
     }},
    {"LoFi",
     [](float rate) {
         return Make<CrushX_c>(rate, [](CrushX_c&, LayerEffectRig& fx) {
             fx.Set(CrushX_c::kResolution, 600);
             fx.Set(CrushX_c::kDither, 1);
             fx.Set(CrushX_c::kDivider, 5);
             fx.Set(CrushX_c::kDividerMode, CrushX_c::kSlide);
             fx.Set(CrushX_c::kFilterType, CrushX_c::kBandPass);
             fx.Set(CrushX_c::kCutoff, 3000);
             fx.Set(CrushX_c::kResonance, 50);
             fx.Set(CrushX_c::kWet, 80);
         });
     }},
};

// Loud noise and a tone for a length that leaves every counter and clock in mid-cycle.
StereoSignal Played(float rate)
{
    const size_t n = static_cast<size_t>(0.75 * rate) + 37;
    StereoSignal s = fxtest::StereoNoise(n, 0.8f);
    const std::vector<float> tone = fxtest::Sine(220.0, rate, n, 0.4);
    for (size_t i = 0; i < n; ++i)
        s.left[i] += tone[i];
    return s;
}

// An impulse, then a different tone on each side.
StereoSignal Probe(float rate)
{
    const size_t n = static_cast<size_t>(0.4 * rate);
    StereoSignal s;
    s.left = fxtest::Sine(330.0, rate, n, 0.4);
    s.right = fxtest::Sine(523.0, rate, n, 0.3);
    s.left[0] = s.right[0] = 0.9f;
    return s;
}

void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestartFromSilence : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartFromSilence, RendersWhatAFreshObjectRenders)
{
    const RestartCase& c = GetParam();
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const int32_t block : {1, 64, 256}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << rate << " Hz, blocks of " << block);
            Subject fresh = c.make(rate);
            Subject played = c.make(rate);
            const StereoSignal history = Played(rate);
            played.rig->Run(history.left, &history.right, {block});
            // As the audio thread restarts it: inside its busy handshake, between two blocks.
            ASSERT_TRUE(played.effect->BeginProcessing());
            played.effect->RestartFromSilence();
            played.effect->EndProcessing();

            // Both meet the probe at the same place of the host's song.
            fresh.rig->engine.hostFrame = played.rig->engine.hostFrame;
            const StereoSignal probe = Probe(rate);
            const StereoSignal a = fresh.rig->Run(probe.left, &probe.right, {block});
            const StereoSignal b = played.rig->Run(probe.left, &probe.right, {block});
            ASSERT_EQ(a.size(), probe.size());
            ASSERT_EQ(b.size(), probe.size());
            ASSERT_GT(fxtest::PeakOf(a), 0.01) << "the fresh object renders the probe";
            const double difference = fxtest::LargestDifference(a, b);
            EXPECT_EQ(difference, 0.0) << "largest difference " << qxtest::ToDb(difference) << " dBFS";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, RestartFromSilence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

}  // namespace
