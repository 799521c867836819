// The noise generator: the colours' spectra and levels, its level stream and amplitude
// modulation, unison passes, the lowest sample rate, and a bounded brown state.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "framework/process_tempo.h"
#include "framework/runtime_random.h"
#include "sources/noise_table.h"
#include "sources/osc_noise.h"
#include "tests/support/audio_measure.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::GeneratorSlot;

// A noise generator in a slot, declared, bound and started.
struct NoiseRig {
    // Seeds before filling, because the table's content comes from the runtime generator. Every
    // rig therefore starts from the same table, whichever test ran before. The level stream is
    // bound to this rig's own slot, and the mode is set before the note starts.
    explicit NoiseRig(int32_t mode, float rate = 44100.0f)
    {
        SeedRuntimeRandom(1234);
        FillNoiseTable();
        qxtest::DeclareModule(noise, holder, rate);
        noise.BindLevelStream(slot.level.data());
        noise.SetValue(0, OscNoiseWPB_c::kMode, mode);
        noise.NoteOn(0, Note_c(60, 100), false, false);
    }
    // Successive calls continue the same note, with the filter state the previous call left.
    std::vector<float> Render(int32_t n) { return slot.RenderSamples(noise, n); }

    OscNoiseWPB_c noise;
    ParaSet_c* holder = nullptr;
    GeneratorSlot slot;
};

// Mean power per bin between two frequencies.
double BandDensity(const std::vector<double>& mag, double rate, double lo, double hi)
{
    // A spectrum of n samples is taken to have n / 2 + 1 bins, so n is 2 * (size - 1). For 65536
    // samples at 44100 Hz a bin is about 0.673 Hz wide, and 750 to 1500 Hz covers bins 1114 to
    // 2228.
    const double binHz = rate / (2.0 * static_cast<double>(mag.size() - 1));
    const size_t a = static_cast<size_t>(lo / binHz);
    const size_t b = static_cast<size_t>(hi / binHz);
    double sum = 0.0;
    for (size_t k = a; k < b; ++k)
        sum += mag[k] * mag[k];
    // The mean is needed because the bands differ in width: 6 to 12 kHz has eight times the bins
    // of 750 to 1500 Hz, and a plain sum would show flat noise as rising by 9 dB. The band must
    // span at least one bin, or this divides by zero.
    return sum / static_cast<double>(b - a);
}

// The two bands lie three octaves apart, so an integrator's 6 dB per octave gives the -18 dB for
// pink. The brown low-pass has its corner near 740 Hz, so the lower band is already slightly
// damped and the drop is smaller.
TEST(Noise, ColoursHaveTheirSpectra)
{
    struct Case { int32_t mode; double dropDb; double toleranceDb; };
    // Power density from the octave 750-1500 Hz to 6-12 kHz: white is flat, pink integrates (its
    // leak acts only beyond ±0.5), brown is a one-pole low-pass at 0.9 per sample.
    const Case cases[] = {{OscNoiseWPB_c::kWhite, 0.0, 2.0},
                          {OscNoiseWPB_c::kPink, -18.0, 3.0},
                          {OscNoiseWPB_c::kBrown, -15.0, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        NoiseRig rig(c.mode);
        const std::vector<float> out = rig.Render(1 << 16);
        ASSERT_TRUE(qxtest::AllFinite(out.data(), out.size()));
        const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data(), out.size());
        const double low = BandDensity(mag, 44100.0, 750.0, 1500.0);
        const double high = BandDensity(mag, 44100.0, 6000.0, 12000.0);
        EXPECT_NEAR(10.0 * std::log10(high / low), c.dropDb, c.toleranceDb);
    }
}

// The 0.577 is 1 / sqrt(3), the RMS of a uniform distribution from -1 to 1. A NaN would fail both
// bounds, since every comparison with it is false.
TEST(Noise, LevelsOfTheColours)
{
    struct Case { int32_t mode; double rmsLo, rmsHi; };
    // White: table values uniform in -1..1 (RMS 0.577) at level 1.
    const Case cases[] = {{OscNoiseWPB_c::kWhite, 0.5, 0.65},
                          {OscNoiseWPB_c::kPink, 0.05, 0.6},
                          {OscNoiseWPB_c::kBrown, 0.3, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        NoiseRig rig(c.mode);
        const std::vector<float> out = rig.Render(44100);
        const double rms = qxtest::Rms(out.data(), out.size());
        EXPECT_GT(rms, c.rmsLo);
        EXPECT_LT(rms, c.rmsHi);
    }
}

// A tick is 8 samples, so a block of 256 holds 32 of them. Samples 8 to 15 belong to tick 1 and
// must be exactly zero, which also rules out any ramp between the levels of neighbouring ticks.
TEST(Noise, LevelStreamScalesEachTick)
{
    NoiseRig rig(OscNoiseWPB_c::kWhite);
    for (size_t t = 0; t < rig.slot.level.size(); ++t)
        rig.slot.level[t] = t % 2 == 0 ? 1.0f : 0.0f;
    const std::vector<float> out = rig.Render(256);
    for (int32_t i = 0; i < 256; ++i) {
        if ((i / 8) % 2 == 1) {
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
        }
    }
    // Without this check an output that is silent throughout would pass the loop above.
    EXPECT_GT(qxtest::Peak(out.data(), out.size()), 0.3);
    rig.noise.SetUseLevel(false);
    const std::vector<float> unit = rig.Render(256);
    // These eight samples are tick 1, whose level in the stream is still 0, so sound here proves
    // that the stream is ignored.
    EXPECT_GT(qxtest::Rms(unit.data() + 8, 8), 0.1) << "without the stream every tick plays at 1";
}

// Four seconds give a slow runaway time to show. The peak covers the whole render, while the
// filter state is read once at its end.
TEST(Noise, BrownStaysBoundedAndPinkIsPulledBack)
{
    for (int32_t mode : {OscNoiseWPB_c::kPink, OscNoiseWPB_c::kBrown}) {
        SCOPED_TRACE(mode);
        NoiseRig rig(mode);
        const std::vector<float> out = rig.Render(44100 * 4);
        EXPECT_LT(qxtest::Peak(out.data(), out.size()), mode == OscNoiseWPB_c::kBrown ? 1.5 : 4.0);
        EXPECT_LT(std::fabs(rig.noise.GetFilterState()), 8.0f);
    }
}

TEST(Noise, AmplitudeModulationMultipliesByTheInputBus)
{
    NoiseRig rig(OscNoiseWPB_c::kWhite);
    rig.noise.SetInputBus(&rig.slot.modulator);
    rig.noise.SetRenderMode(kRenderAmplitudeModulated);
    std::vector<float> out;
    for (int32_t block = 0; block < 64; ++block) {
        rig.slot.modulator.BeginBlock(256);
        float* m = nullptr;
        // Without a buffer the pointer would stay null, so the test has to stop before the loop
        // writes through it.
        ASSERT_TRUE(rig.slot.modulator.BeginWrite(&m, false));
        for (int32_t i = 0; i < 256; ++i)
            m[i] = i < 128 ? 0.0f : 0.5f;
        rig.slot.modulator.EndWrite();
        rig.slot.Render(rig.noise, 256, out);
    }
    double silent = 0.0, half = 0.0;
    // Energy is sorted by position in the block, which works because every render is exactly 256
    // samples long. Each half collects 64 times 128, or 8192, samples.
    for (size_t i = 0; i < out.size(); ++i)
        (i % 256 < 128 ? silent : half) += out[i] * out[i];
    EXPECT_EQ(silent, 0.0);
    EXPECT_NEAR(std::sqrt(half / (out.size() / 2)), 0.577 * 0.5, 0.03);
}

// Independent passes add their powers, so five of them raise the RMS by sqrt(5), about 2.24.
// Identical passes would add their amplitudes and give 5, far outside the tolerance.
TEST(Noise, UnisonAddsOneIndependentPassPerSubVoice)
{
    NoiseRig one(OscNoiseWPB_c::kWhite);
    NoiseRig five(OscNoiseWPB_c::kWhite);
    five.noise.SetUnisonSpread(10.0f);
    const std::vector<float> a = one.Render(44100);
    const std::vector<float> b = five.Render(44100);
    EXPECT_NEAR(qxtest::Rms(b.data(), b.size()) / qxtest::Rms(a.data(), a.size()), std::sqrt(5.0), 0.2);
}

// The limit itself counts as too low: 22000 Hz is silent and 22050 Hz sounds. The render is made
// in both cases, so the output is checked and not just the flag.
TEST(Noise, SilentAtOrBelow22000Hz)
{
    struct Case { float rate; bool sounds; };
    for (const Case& c : {Case{22000.0f, false}, Case{22050.0f, true}, Case{192000.0f, true}}) {
        SCOPED_TRACE(c.rate);
        NoiseRig rig(OscNoiseWPB_c::kPink, c.rate);
        EXPECT_EQ(rig.noise.IsActive(), c.sounds);
        const std::vector<float> out = rig.Render(1024);
        EXPECT_EQ(qxtest::IsSilent(out.data(), out.size(), 1e-9), !c.sounds);
    }
}

TEST(Noise, NoteOnClearsTheFilterState)
{
    NoiseRig rig(OscNoiseWPB_c::kBrown);
    rig.Render(1000);
    // Shows that there is a state to clear; otherwise the last check would prove nothing.
    EXPECT_NE(rig.noise.GetFilterState(), 0.0f);
    // The state is read with no render in between, so NoteOn itself must do the clearing.
    rig.noise.NoteOn(0, Note_c(64, 100), true, false);
    EXPECT_EQ(rig.noise.GetFilterState(), 0.0f);
}

// This replaces the shared table with one from another seed. Other tests are not affected, because
// each NoiseRig fills it again.
TEST(Noise, TableIsUniformBetweenMinusOneAndOne)
{
    SeedRuntimeRandom(99);
    FillNoiseTable();
    const std::atomic<float>* table = GetNoiseTable();
    double sum = 0.0;
    for (int32_t i = 0; i < kNoiseTableSize; ++i) {
        const float v = table[i].load();
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / kNoiseTableSize, 0.0, 0.15);
}

} // namespace
