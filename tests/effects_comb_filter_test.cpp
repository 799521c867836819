// The comb filter model: line sizes and coefficients at given controls, tap glides across ticks,
// measured comb peaks at two rates, stability at full feedback with loud input, activity and
// binding, chunked rendering, and taps that stay inside the line at every rate and on long notes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "effects/comb_filter.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_response_measure.h"
#include "tests/support/filter_voice_fixture.h"

using namespace qxtest;

namespace {

struct Comb {
    explicit Comb(float rate = 44100.0f, float cutoff = 1.0f, float resonance = 0.0f, int32_t stereo = 0) : voice(rate)
    {
        voice.Attach(filter);
        filter.SetValue(0, FilterCM_c::kStereo, stereo);
        voice.SetControls(cutoff, resonance);
        FilterVoice::NoteOn(filter);
    }
    void Render(const std::vector<float>& x, int32_t chunk = kEngineBlockSize)
    {
        voice.Render(filter, x, left, right, chunk);
    }
    // How far a tap lies behind the write index.
    double Delay(int32_t tap) const { return filter.GetWriteIndex() - filter.GetTapPosition(tap); }
    FilterVoice voice;
    FilterCM_c filter;
    std::vector<float> left, right;
};

} // namespace

TEST(CombFilter, NumericChecks)
{
    struct Check {
        const char* what;
        std::function<double()> measure;
        double expected;
        double tolerance;
    };
    const std::vector<Check> checks = {
        {"line length at 44100 Hz", [] { Comb c(44100.0f); return c.filter.GetLineLength(); }, 4096.0, 0.0},
        {"line length at 48000 Hz", [] { Comb c(48000.0f); return c.filter.GetLineLength(); }, 4096.0, 0.0},
        {"line length at 96000 Hz", [] { Comb c(96000.0f); return c.filter.GetLineLength(); }, 8192.0, 0.0},
        {"line length at 192000 Hz holds the longest tap", [] { Comb c(192000.0f); return c.filter.GetLineLength(); },
         32768.0, 0.0},
        {"smoothing at 88200 Hz", [] { Comb c(88200.0f); return c.filter.GetSmoothing(); }, 0.1, 1e-7},
        {"stereo factor at 1.00", [] { Comb c(44100.0f, 1.0f, 0.0f, 100); return c.filter.GetStereoFactor(); },
         0.70710677, 1e-7},
        {"F settles at cutoff 1, 44100 Hz",
         [] { Comb c(44100.0f, 1.0f); c.Render(Constant(2048, 0.0f)); return c.filter.GetCoefficient(); }, 1.9316, 1e-3},
        {"delay at cutoff 1, Stereo 0",
         [] { Comb c(44100.0f, 1.0f); c.Render(Constant(2048, 0.0f)); return c.Delay(0); }, 1.1415, 2e-3},
        {"F settles at cutoff 0, 44100 Hz",
         [] { Comb c(44100.0f, 0.0f, 0.0f, 100); c.Render(Constant(4096, 0.0f)); return c.filter.GetCoefficient(); },
         0.0018868, 1e-6},
        {"longer delay at cutoff 0, Stereo 1.00",
         [] { Comb c(44100.0f, 0.0f, 0.0f, 100); c.Render(Constant(4096, 0.0f)); return c.Delay(1); }, 1652.7, 1.0},
        {"full resonance feeds back 0.995",
         [] { Comb c(44100.0f, 0.5f, 1.0f); c.Render(Constant(8, 0.0f)); return c.filter.GetFeedback(); }, 0.995, 1e-7},
        {"no resonance feeds back nothing",
         [] { Comb c(44100.0f, 0.5f, 0.0f); c.Render(Constant(8, 0.0f)); return c.filter.GetFeedback(); }, 0.0, 1e-9},
        {"level target at full resonance, cutoff 0.5",
         [] { Comb c(44100.0f, 0.5f, 1.0f); c.Render(Constant(8, 0.0f)); return c.filter.GetLevelTarget(); },
         (1.0 - 0.875 * 0.5) * 4.0, 1e-6},
        {"a fresh note starts its level at 0", [] { Comb c; return c.filter.GetCurrentLevel(); }, 0.0, 0.0},
        {"cutoff control at 20000 Hz", [] { Comb c; c.filter.SetValue(0, FilterCM_c::kCutoff, 20000); return c.filter.GetControlValue(0); },
         1.0, 1e-6},
        {"cutoff control at 625 Hz: five octaves down", [] {
             Comb c; c.filter.SetValue(0, FilterCM_c::kCutoff, 625); return c.filter.GetControlValue(0); }, 0.5, 1e-5},
        {"resonance control", [] { Comb c; c.filter.SetValue(0, FilterCM_c::kResonance, 30); return c.filter.GetControlValue(1); },
         0.3, 1e-7},
        {"active at 22050 Hz", [] { Comb c(22050.0f); return c.filter.IsActive() ? 1.0 : 0.0; }, 1.0, 0.0},
        {"silent at 22000 Hz", [] { Comb c(22000.0f); return c.filter.IsActive() ? 1.0 : 0.0; }, 0.0, 0.0},
        {"no line at 10000 Hz", [] { Comb c(10000.0f); return c.filter.GetLine() ? 1.0 : 0.0; }, 0.0, 0.0},
    };
    for (const Check& c : checks)
        EXPECT_NEAR(c.measure(), c.expected, c.tolerance) << c.what;
}

// A block of 13 frames runs two ticks; the taps end 5 increments of the second tick past where the
// first tick left them, and the next block starts its own tick at its first frame.
TEST(CombFilter, ThirteenFrameBlockRunsTwoTicks)
{
    Comb one(44100.0f, 0.3f, 0.5f, 50);
    Comb two(44100.0f, 0.3f, 0.5f, 50);
    one.Render(Constant(8, 0.0f));
    two.Render(Constant(13, 0.0f));
    EXPECT_NEAR(two.filter.GetTapPosition(0), one.filter.GetTapPosition(0) + 5.0 * two.filter.GetTapIncrement(0), 1e-9);
    EXPECT_NEAR(two.filter.GetTapPosition(1), one.filter.GetTapPosition(1) + 5.0 * two.filter.GetTapIncrement(1), 1e-9);
    EXPECT_NE(two.filter.GetCoefficient(), one.filter.GetCoefficient());
    Comb sixteen(44100.0f, 0.3f, 0.5f, 50);
    sixteen.Render(Constant(16, 0.0f));
    EXPECT_EQ(two.filter.GetCoefficient(), sixteen.filter.GetCoefficient());
}

// --- Responses -------------------------------------------------------------------------------------

// The stored sample is the negated sum, so the comb's peaks lie at odd multiples of rate / (2 d).
// Tolerances: the peak nearest f0 = rate / (2 d) within 2 % of it; even multiples are notches at
// least 20 dB below f0; the third multiple stands at least 10 dB above its neighbouring notches
// (the linear taps dull the higher peaks a little, so no closer level is asked of them).
TEST(CombFilter, PeaksLieAtOddMultiplesOfHalfTheDelayRate)
{
    for (float rate : {44100.0f, 96000.0f}) {
        for (float cutoff : {0.5f, 0.7f}) {
            Comb c(rate, cutoff, 0.9f);
            c.Render(Constant(8192, 0.0f));  // let the coefficient settle
            const std::vector<double> m = ImpulseSpectrum(c.voice, c.filter, 65536, 0.01f);
            const double d = 5e-5 * rate * c.filter.GetStereoFactor() / c.filter.GetCoefficient();
            const double f0 = rate / (2.0 * d);
            const std::string where = std::to_string(rate) + " Hz, cutoff " + std::to_string(cutoff);
            double best = f0;
            for (double hz = 0.5 * f0; hz < 1.5 * f0; hz *= 1.001)
                if (GainDb(m, rate, hz) > GainDb(m, rate, best))
                    best = hz;
            EXPECT_NEAR(best / f0, 1.0, 0.02) << where;
            const double peak = GainDb(m, rate, f0);
            EXPECT_LT(GainDb(m, rate, 2.0 * f0), peak - 20.0) << where;
            if (4.0 * f0 < 0.45 * rate) {
                EXPECT_GT(GainDb(m, rate, 3.0 * f0), GainDb(m, rate, 2.0 * f0) + 10.0) << where;
                EXPECT_GT(GainDb(m, rate, 3.0 * f0), GainDb(m, rate, 4.0 * f0) + 10.0) << where;
            }
        }
    }
}

TEST(CombFilter, PeaksGrowWithResonance)
{
    for (float rate : {44100.0f, 96000.0f}) {
        double previous = -400.0;
        for (float res : {0.3f, 0.6f, 0.9f}) {
            Comb c(rate, 0.6f, res);
            c.Render(Constant(8192, 0.0f));
            const std::vector<double> m = ImpulseSpectrum(c.voice, c.filter, 65536, 0.01f);
            const double d = 5e-5 * rate / c.filter.GetCoefficient();
            const double f0 = rate / (2.0 * d);
            const double height = GainDb(m, rate, f0) - GainDb(m, rate, 2.0 * f0);
            EXPECT_GT(height, previous + 3.0) << rate << " Hz, resonance " << res;
            previous = height;
        }
    }
}

// --- Stability ------------------------------------------------------------------------------------

// Full feedback, "Stereo" 1.00, +24 dBFS square and noise, the cutoff swept 0..1..0 (2 s at
// 44.1 kHz, 1 s at 192 kHz). Bound: the line holds at most 0.943 and the output adds a quarter of
// the input, at level 4 and centre pan: |y| <= 4 × (0.943 + input / 4).
TEST(CombFilter, StaysBoundedAtFullResonanceWithLoudInput)
{
    const float loud = 15.85f;
    for (float rate : {44100.0f, 192000.0f}) {
        const int32_t n = static_cast<int32_t>(rate < 100000.0f ? 2 * rate : rate);
        for (bool noise : {false, true}) {
            Comb c(rate, 0.0f, 1.0f, 100);
            const std::vector<float> x = noise ? Noise(n, loud) : Square(n, loud, rate / 110.0f);
            double peak = 0.0;
            bool finite = true;
            for (int32_t at = 0; at < n; at += kEngineBlockSize) {
                const int32_t len = std::min(kEngineBlockSize, n - at);
                for (int32_t t = 0; t < kTicksPerBlock; ++t) {
                    const double phase = static_cast<double>(at + 8 * t) / n;
                    c.voice.cutoff[t] = static_cast<float>(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
                }
                c.Render(std::vector<float>(x.begin() + at, x.begin() + at + len));
                finite = finite && AllFinite(c.left.data(), c.left.size()) && AllFinite(c.right.data(), c.right.size());
                peak = std::max({peak, Peak(c.left.data(), c.left.size()), Peak(c.right.data(), c.right.size())});
            }
            EXPECT_TRUE(finite) << rate << (noise ? " noise" : " square");
            EXPECT_LE(peak, 4.0 * (0.9429 + loud / 4.0)) << rate << (noise ? " noise" : " square");
            EXPECT_TRUE(AllFinite(c.filter.GetLine(), c.filter.GetLineLength()));
        }
    }
}

TEST(CombFilter, NonFiniteInputDoesNotStayInTheLine)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Comb c(44100.0f, 0.5f, 0.9f);
        std::vector<float> x = Noise(256, 0.5f);
        x[37] = bad;
        c.Render(x);
        EXPECT_TRUE(AllFinite(c.filter.GetLine(), c.filter.GetLineLength()));
        FilterVoice::NoteOn(c.filter, true);
        c.Render(Noise(1024, 0.5f));
        EXPECT_TRUE(AllFinite(c.left.data(), c.left.size()));
        EXPECT_TRUE(std::isfinite(c.filter.GetCurrentLevel()));
    }
}

// --- Activity and binding -------------------------------------------------------------------------

TEST(CombFilter, RendersNothingWithoutItsStreamsOrBuses)
{
    struct Case {
        const char* what;
        BadBinding binding;
        std::function<void(Comb&)> arrange;  // what BadBinding does not cover
    };
    std::vector<Case> cases;
    for (const BadBindingCase& b : kEveryBadBinding)
        cases.push_back({b.what, b.binding, nullptr});
    for (const Case& c : cases) {
        Comb comb;
        comb.voice.BindBadly(comb.filter, c.binding);
        if (c.arrange)
            c.arrange(comb);
        const std::vector<float> x = Noise(64, 0.5f);
        comb.voice.BeginChunk(x.data(), 64);
        comb.filter.ProcessBlock(64);
        EXPECT_FALSE(comb.voice.stereo.HasContent()) << c.what;
        EXPECT_FALSE(comb.voice.second.HasContent()) << c.what;
        comb.filter.RouteBypass(64);
    }
    Comb comb;
    comb.voice.slot.Setup("slot", kEngineBlockSize, 2, kZeroBlock, true, false);
    comb.voice.BeginChunk(nullptr, 64);
    float* a = nullptr;
    float* b = nullptr;
    ASSERT_TRUE(comb.voice.slot.BeginWriteStereo(&a, &b));
    comb.voice.slot.EndWriteStereo();
    comb.filter.ProcessBlock(64);
    EXPECT_FALSE(comb.voice.stereo.HasContent()) << "stereo input";
    // Below 10000 Hz no line is made: inactive.
    Comb low(9000.0f);
    EXPECT_FALSE(low.filter.IsActive());
    low.voice.BeginChunk(Noise(64, 0.5f).data(), 64);
    low.filter.ProcessBlock(64);
    EXPECT_FALSE(low.voice.stereo.HasContent()) << "no line";
}

// --- Chunks ---------------------------------------------------------------------------------------

// With steady controls (after the coefficient settled) a render in chunks equals one render of the
// whole; tick targets are single precision, so within 1e-4 of a signal of level 0.5.
TEST(CombFilter, ChunkedRendersEqualOneBlockWithSteadyControls)
{
    const std::vector<float> x = Noise(1024, 0.5f);
    Comb whole(44100.0f, 0.6f, 0.7f, 40);
    whole.Render(Constant(4096, 0.0f));
    whole.Render(x);
    for (int32_t chunk : {1, 3, 12, 100, 256}) {
        Comb chunked(44100.0f, 0.6f, 0.7f, 40);
        chunked.Render(Constant(4096, 0.0f));
        chunked.Render(x, chunk);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(chunked.left[i], whole.left[i], 1e-4) << "chunk " << chunk << " at " << i;
            ASSERT_NEAR(chunked.right[i], whole.right[i], 1e-4) << "chunk " << chunk << " at " << i;
        }
    }
}

// --- The line -------------------------------------------------------------------------------------

// At the lowest cutoff with full "Stereo" the longer tap reaches back furthest; at every rate from
// 22050 to 192000 Hz both taps stay behind the write index and inside the line (AddressSanitizer
// watches the reads).
TEST(CombFilter, TapsStayInsideTheLineAtEveryRate)
{
    for (float rate = 22050.0f; rate <= 192000.0f; rate *= 1.12f) {
        for (float cutoff : {0.0f, 1.0f}) {
            Comb c(rate, cutoff, 1.0f, 100);
            double deepest = 0.0;
            double shallowest = 1e9;
            for (int32_t block = 0; block < 64; ++block) {
                c.Render(Noise(256, 0.5f));
                deepest = std::max({deepest, c.Delay(0), c.Delay(1)});
                shallowest = std::min({shallowest, c.Delay(0), c.Delay(1)});
            }
            EXPECT_LT(deepest + 2.0, c.filter.GetLineLength()) << rate << " Hz, cutoff " << cutoff;
            EXPECT_GT(shallowest, 0.0) << rate << " Hz, cutoff " << cutoff;
            EXPECT_LT(FilterCM_c::LongestDelay(rate) + 2.0, c.filter.GetLineLength()) << rate;
        }
    }
}

// The write index counts every sample of a note; tap targets are single precision at the tick, so
// the index is kept near the line's length: after 3 minutes the taps sit as exactly as at the
// start (the delay within 1e-3 samples of its value).
TEST(CombFilter, LongNotesKeepTheTapsPrecise)
{
    Comb c(44100.0f, 0.8f, 0.5f, 30);
    c.Render(Constant(4096, 0.0f));
    const double start = c.Delay(0);
    const std::vector<float> silence(256, 0.0f);
    for (int32_t block = 0; block < 3 * 60 * 44100 / 256; ++block) {
        c.voice.BeginChunk(silence.data(), 256);
        c.filter.ProcessBlock(256);
    }
    EXPECT_NEAR(c.Delay(0), start, 1e-3);
    EXPECT_LT(c.filter.GetWriteIndex(), 3 * c.filter.GetLineLength());
}

TEST(CombFilter, DeclaresItsParameters)
{
    Comb c;
    EXPECT_EQ(c.filter.GetModuleCode(), ('V' << 24) | ('C' << 16) | ('M' << 8) | '0');
    const char* names[] = {"Version", "Cutoff", "Resonance", "Cut KeyF", "Stereo"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(c.filter.GetName(2, i), names[i]) << i;
    EXPECT_EQ(c.filter.GetValue(2, FilterCM_c::kCutoff), 20480);
    EXPECT_EQ(c.filter.GetValue(2, FilterCM_c::kStereo), 0);
    // Before any note the controls are at their construction values.
    FilterCM_c fresh;
    EXPECT_EQ(fresh.GetControlValue(0), 1.0f);
    EXPECT_EQ(fresh.GetControlValue(1), 0.0f);
    EXPECT_EQ(fresh.GetControlValue(2), 0.0f);
}

// Its coefficient has a value from construction on: a voice whose first note arrives stolen (no
// seeding) renders a finite signal.
TEST(CombFilter, RendersFiniteWithoutASeedingNote)
{
    FilterVoice voice(48000.0f);
    FilterCM_c comb;
    voice.Attach(comb);
    voice.SetControls(0.4f, 0.8f);
    FilterVoice::NoteOn(comb, true);
    std::vector<float> left, right;
    voice.Render(comb, Noise(4096, 0.5f), left, right);
    EXPECT_TRUE(AllFinite(left.data(), left.size()));
    EXPECT_GT(Peak(left.data(), left.size()), 0.01);
}
