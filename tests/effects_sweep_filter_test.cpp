// The layer's sweep filter: its coefficients and tails, the four responses measured on tones, the
// LFO sweep rate measured from the output (also in short chunks), the LFO's rate and restart, the
// resonance surviving a host suspend, and loud or broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/sweep_filter.h"
#include "framework/parameter.h"
#include "sources/lfo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::Both;
using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// A sweep filter with its LFO, which is a row of its own as in the engine, run by the fixture.
struct SweepRig {
    explicit SweepRig(float rate = 44100.0f) : lfo(&filter.GetLfo()), fx(filter, rate, fxtest::kZeroBlock, {lfo})
    {
        filter.Resume();
    }
    // No sweep, no saturation: a plain state-variable filter at the cutoff.
    void Plain(int32_t cutoffHz)
    {
        fx.Set(GloFil_c::kModDepth, 0);
        fx.Set(GloFil_c::kSaturation, 0);
        fx.Set(GloFil_c::kCutoff, cutoffHz);
    }
    GloFil_c filter;
    LFOSimp_c* lfo;
    LayerEffectRig fx;
};

TEST(SweepFilter, CoefficientFigures)
{
    const float twoOver441 = 2.0f / 44100.0f;
    EXPECT_NEAR(GloFil_c::SweepCoefficient(0.0f, 0.7f, 10000.0f, twoOver441), 0.453515, 1e-6);
    EXPECT_NEAR(GloFil_c::SweepCoefficient(1.0f, 1.0f, 20000.0f, twoOver441), 1.0, 0.0);
    EXPECT_NEAR(GloFil_c::SweepCoefficient(1.0f, -1.0f, 40.0f, twoOver441), 0.001, 0.0);
    // Three octaves either side within the cubic's error (under 2 %).
    EXPECT_NEAR(GloFil_c::SweepCoefficient(1.0f, 1.0f, 1000.0f, twoOver441) / 0.0453515, 8.0, 0.15);
    EXPECT_NEAR(GloFil_c::SweepCoefficient(1.0f, -1.0f, 1000.0f, twoOver441) / 0.0453515, 0.125, 0.002);
}

struct SettingCase {
    const char* what;
    int32_t index;
    int32_t raw;
    double (*read)(const GloFil_c&);
    double expected;
    double tolerance;
};

double Drive(const GloFil_c& f) { return f.GetDrive(); }
double Damping(const GloFil_c& f) { return f.GetDamping(); }
double Wet(const GloFil_c& f) { return f.GetWetGain(); }
double Dry(const GloFil_c& f) { return f.GetDryGain(); }
double Tail(const GloFil_c& f) { return f.GetTailSeconds(); }

class SweepFilterSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SweepFilterSettings, MatchTheirFigures)
{
    const SettingCase& c = GetParam();
    SweepRig rig;
    rig.fx.Set(c.index, c.raw);
    EXPECT_NEAR(c.read(rig.filter), c.expected, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SweepFilterSettings,
    ::testing::Values(SettingCase{"default saturation 0.20", GloFil_c::kWet, 100, Drive, 0.36, 1e-6},
                      SettingCase{"no saturation", GloFil_c::kSaturation, 0, Drive, 0.000001, 1e-9},
                      SettingCase{"full saturation", GloFil_c::kSaturation, 100, Drive, 0.999999, 1e-7},
                      SettingCase{"resonance 1.00: no damping", GloFil_c::kResonance, 100, Damping, 1.0, 0.0},
                      SettingCase{"resonance 0.50", GloFil_c::kResonance, 50, Damping, 0.75, 1e-7},
                      SettingCase{"wet 0: dry at the level", GloFil_c::kWet, 0, Dry, 1.0, 0.0},
                      SettingCase{"wet 0: no wet", GloFil_c::kWet, 0, Wet, 0.0, 0.0},
                      SettingCase{"level off silences the wet", GloFil_c::kLevel, -91, Wet, 0.0, 0.0},
                      SettingCase{"tail without resonance", GloFil_c::kResonance, 0, Tail, 0.1, 1e-6},
                      SettingCase{"tail above 0.995", GloFil_c::kResonance, 100, Tail, 3600.0, 0.0}));

// Where the ring at the bottom of the sweep is short, the resonance rule gives the tail: 4.1 s at
// 0.96 and 0.1 s at 0.95.
TEST(SweepFilter, TailFollowsTheResonanceRuleWhenTheRingIsShort)
{
    SweepRig rig;
    rig.Plain(20000);
    rig.fx.Set(GloFil_c::kResonance, 96);
    EXPECT_NEAR(rig.filter.GetTailSeconds(), 4.1f, 1e-3f);
    // A low bottom of the sweep rings for longer than the rule says: the tail covers it.
    rig.fx.Set(GloFil_c::kModDepth, 100);
    rig.fx.Set(GloFil_c::kCutoff, 1000);
    const double lowest = GloFil_c::SweepCoefficient(1.0f, -1.0f, 1000.0f, 2.0f / 44100.0f);
    EXPECT_NEAR(rig.filter.GetTailSeconds(), 16.1 * 2.0 / (lowest * 0.0016) / 44100.0, 0.01);
}

struct SweepResponseCase {
    int32_t type;
    double lowDb;     // 40 Hz
    double middleDb;  // at the filter's tuning, 318 Hz for a coefficient of 0.04535
    double highDb;    // 8 kHz
    double tolerance;
};

class SweepFilterResponses : public ::testing::TestWithParam<SweepResponseCase> {};

// Gains of the four responses with the cutoff at 1000 Hz, resonance 0.50 and no sweep. The two-pole
// filter's coefficient 2 × 1000 / 44100 tunes it to 318 Hz (the "Cutoff" names the coefficient).
TEST_P(SweepFilterResponses, PassAndStopTheirBands)
{
    const SweepResponseCase& c = GetParam();
    auto gainDb = [&](double hz) {
        SweepRig rig;
        rig.Plain(1000);
        rig.fx.Set(GloFil_c::kResonance, 50);
        rig.fx.Set(GloFil_c::kType, c.type);
        const StereoSignal out = rig.fx.Render(Both(fxtest::Sine(hz, 44100.0, 44100, 0.1)));
        return qxtest::ToDb(qxtest::Rms(out.left.data() + 22050, 22050) / (0.1 / std::sqrt(2.0)));
    };
    EXPECT_NEAR(gainDb(40.0), c.lowDb, c.tolerance) << c.type;
    EXPECT_NEAR(gainDb(318.0), c.middleDb, c.tolerance) << c.type;
    EXPECT_NEAR(gainDb(8000.0), c.highDb, c.tolerance) << c.type;
}

// Figures of the two-pole filter with damping 0.25 (q = 0.75) at these frequencies, from a
// simulation of its difference equations apart from this code.
INSTANTIATE_TEST_SUITE_P(Types, SweepFilterResponses,
                         ::testing::Values(SweepResponseCase{GloFil_c::kLowPass, 0.13, 10.79, -54.99, 0.3},
                                           SweepResponseCase{GloFil_c::kHighPass, -35.9, 10.77, 0.06, 0.3},
                                           SweepResponseCase{GloFil_c::kBandPass, -17.88, 10.78, -27.46, 0.3},
                                           SweepResponseCase{GloFil_c::kNotch, -0.01, -10.64, 0.06, 0.3}));

// The LFO's triangle sweeps the cutoff: the level of low-passed noise rises and falls once per
// LFO cycle. The rate is the strongest frequency of the output's level in 10 ms windows.
double SweepRateFromOutput(const std::vector<int32_t>& chunks)
{
    SweepRig rig;
    rig.fx.Set(GloFil_c::kCutoff, 600);
    rig.fx.Set(GloFil_c::kModDepth, 100);
    rig.fx.Set(GloFil_c::kModSpeed, 200);  // 2.00 Hz
    rig.filter.Resume();                   // the LFO starts its triangle at that rate
    const size_t n = 8 * 44100;
    const StereoSignal out = rig.fx.Render(Both(fxtest::Noise(n, 12345, 1.0)), chunks);
    std::vector<double> rms = qxtest::WindowedRms(out.left.data(), n, 441);
    double mean = 0.0;
    for (const double v : rms)
        mean += v / static_cast<double>(rms.size());
    std::vector<float> wave(rms.size());
    for (size_t i = 0; i < rms.size(); ++i)
        wave[i] = static_cast<float>(rms[i] - mean);
    return qxtest::PeakFrequency(wave.data(), wave.size(), 100.0, 0.5);
}

TEST(SweepFilter, SweepsAtTheLfoRate)
{
    EXPECT_NEAR(SweepRateFromOutput({256}), 2.0, 0.05);
}

// Blocks of any length keep the LFO in time: the missing frames of shortened control ticks are
// counted, and one tick is taken back for each 8 of them.
TEST(SweepFilter, ChunkLengthsKeepTheSweepRate)
{
    const double reference = SweepRateFromOutput({256});
    for (const int32_t chunk : {1, 3, 12, 100})
        EXPECT_NEAR(SweepRateFromOutput({chunk}), reference, reference * 0.01) << chunk;
}

TEST(SweepFilter, ChunkLengthsKeepTheLfoWithinOneTick)
{
    auto lfoAfter = [](int32_t chunk) {
        SweepRig rig;
        rig.fx.Set(GloFil_c::kModSpeed, 150);
        rig.fx.Render(Both(fxtest::Noise(30000, 12345, 1.0)), {chunk});
        return rig.filter.GetSegment().value;
    };
    const float reference = lfoAfter(256);
    const float tick = 1.5f * 4.0f / 5512.5f;  // one tick's step of a 1.5 Hz triangle
    for (const int32_t chunk : {1, 3, 12, 100})
        EXPECT_NEAR(lfoAfter(chunk), reference, 1.01f * tick) << chunk;
}

TEST(SweepFilter, HandsTheLfoItsRateAndRestartsItOnResume)
{
    SweepRig rig;
    for (int32_t raw = 4; raw <= 400; ++raw) {
        rig.fx.Set(GloFil_c::kModSpeed, raw);
        ASSERT_EQ(rig.lfo->GetValue(0, GloFil_c::kLfoRateHz), raw) << "no step lost to rounding";
    }
    rig.fx.Set(GloFil_c::kSyncedRate, 13);
    EXPECT_EQ(rig.lfo->GetValue(0, GloFil_c::kLfoRateNotes), 13);

    rig.lfo->SetValue(0, GloFil_c::kLfoWaveform, 3);
    rig.fx.Render(Both(fxtest::Noise(5000, 12345, 1.0)));
    EXPECT_NE(rig.filter.GetSegment().value, 0.0f);
    rig.filter.Resume();
    // A fresh triangle: from 0, rising.
    EXPECT_EQ(rig.filter.GetSegment().value, 0.0f);
    EXPECT_GT(rig.filter.GetSegment().step, 0.0f);
    EXPECT_GT(rig.filter.GetSegment().ticksLeft, 1);
    EXPECT_EQ(rig.lfo->GetValue(0, GloFil_c::kLfoWaveform), 1);  // "Triang"
}

TEST(SweepFilter, ForcesTheTriangleInItsOwnLayersSet)
{
    SweepRig rig;
    rig.lfo->SetValue(2, GloFil_c::kLfoWaveform, 0);
    rig.filter.NoteOn(2, Note_c(60, 100), false, false);  // bound to layer 2
    rig.filter.Resume();
    EXPECT_EQ(rig.lfo->GetValue(2, GloFil_c::kLfoWaveform), 1);
    EXPECT_EQ(rig.lfo->GetCurrentSetIndex(), 2);
}

TEST(SweepFilter, ResonanceSurvivesSuspendAndResume)
{
    SweepRig rig;
    rig.Plain(1000);
    rig.fx.Set(GloFil_c::kResonance, 97);
    const double q = rig.filter.GetDamping();
    rig.filter.Suspend();
    rig.filter.Resume();
    EXPECT_DOUBLE_EQ(rig.filter.GetDamping(), q);
    StereoSignal in(44100);
    in.left[0] = in.right[0] = 0.1f;
    const StereoSignal out = rig.fx.Render(in);
    EXPECT_GT(qxtest::Peak(out.left.data() + 22050, 1000), 0.1 * 0.01);  // still ringing after 0.5 s
}

struct SweepExtreme {
    float rate;
    bool broken;
};

class SweepFilterExtremes : public ::testing::TestWithParam<SweepExtreme> {};

TEST_P(SweepFilterExtremes, OutputStaysFiniteAndBounded)
{
    const SweepExtreme& c = GetParam();
    for (const int32_t type : {GloFil_c::kLowPass, GloFil_c::kHighPass, GloFil_c::kBandPass, GloFil_c::kNotch}) {
        SweepRig rig(c.rate);
        rig.fx.Set(GloFil_c::kType, type);
        rig.fx.Set(GloFil_c::kResonance, 100);
        rig.fx.Set(GloFil_c::kCutoff, 20000);
        rig.fx.Set(GloFil_c::kModDepth, 100);
        rig.fx.Set(GloFil_c::kModSpeed, 400);
        rig.fx.Set(GloFil_c::kSaturation, 0);
        const size_t n = static_cast<size_t>(c.rate);
        std::vector<float> x = fxtest::Noise(n, 12345, 1.0);
        for (size_t i = 0; i < n; ++i) {
            x[i] *= 15.85f;
            if (c.broken && i % 999 == 7)
                x[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        }
        const StereoSignal out = rig.fx.Render(Both(x));
        EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.size())) << type;
        EXPECT_TRUE(qxtest::AllFinite(out.right.data(), out.size())) << type;
        EXPECT_LT(qxtest::Peak(out.left.data(), out.size()), 200.0) << type;

        rig.filter.Resume();
        const StereoSignal after = rig.fx.Render(Both(fxtest::Sine(440.0, c.rate, 4096, 0.5)));
        EXPECT_TRUE(qxtest::AllFinite(after.left.data(), after.size())) << type;
        EXPECT_GT(qxtest::Rms(after.left.data(), after.size()), 0.01) << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SweepFilterExtremes,
                         ::testing::Values(SweepExtreme{44100.0f, false}, SweepExtreme{44100.0f, true},
                                           SweepExtreme{192000.0f, false}, SweepExtreme{192000.0f, true}));

TEST(SweepFilter, DecaysBelowMinus120DecibelsWithinItsTail)
{
    for (const int32_t resonance : {0, 90, 96}) {
        SweepRig rig;
        rig.fx.Set(GloFil_c::kResonance, resonance);
        const float tail = rig.filter.GetTailSeconds();
        const size_t play = 8192;
        StereoSignal in(play + static_cast<size_t>(tail * 44100.0f) + 256);
        const std::vector<float> tone = fxtest::Sine(500.0, 44100.0, play, 0.9);
        std::copy(tone.begin(), tone.end(), in.left.begin());
        std::copy(tone.begin(), tone.end(), in.right.begin());
        const StereoSignal out = rig.fx.RenderWithTail(in);
        const size_t end = in.size() - 256;
        EXPECT_LT(qxtest::Peak(out.left.data() + end - 512, 512), 1e-6) << resonance << " tail " << tail;
    }
}

TEST(SweepFilter, WithoutParameterRowOrAtLowRatesWritesNothing)
{
    SweepRig rig(1000.0f);
    EXPECT_FALSE(rig.filter.IsActive());
    rig.fx.Render(Both(fxtest::Constant(0.5, 64)));
    EXPECT_FALSE(rig.fx.outputCommitted);
    GloFil_c loose;
    EXPECT_EQ(loose.GetTailSeconds(), 0.0f);
    loose.Resume();  // an LFO without parameter sets: nothing to restart
}

} // namespace
