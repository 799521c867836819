// The ladder filter model: its coefficients at given controls, the first frames of a fresh note,
// measured responses of every type at two rates, stability at full resonance with loud input,
// activity and binding, chunked rendering and the feedback line of the high-pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "effects/filter_shaping.h"
#include "effects/ladder_filter.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_response_measure.h"
#include "tests/support/filter_voice_fixture.h"

using namespace qxtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A ladder filter of the given type in a fake voice, a fresh note played.
struct Ladder {
    explicit Ladder(int32_t type, float rate = 44100.0f, float cutoff = 1.0f, float resonance = 0.0f) : voice(rate)
    {
        voice.Attach(filter);
        filter.SetValue(0, FilterMoog_c::kType, type);
        voice.SetControls(cutoff, resonance);
        FilterVoice::NoteOn(filter);
    }
    void Render(const std::vector<float>& x, int32_t chunk = kEngineBlockSize)
    {
        voice.Render(filter, x, left, right, chunk);
    }
    FilterVoice voice;
    FilterMoog_c filter;
    std::vector<float> left, right;
};

// The frequency the control value stands for: 20000 Hz at 1.0, one octave per eighth.
double ControlHz(double c)
{
    return 20000.0 * std::exp2(8.0 * (c - 1.0));
}

const char* TypeName(int32_t type)
{
    switch (type) {
    case FilterMoog_c::kLP12: return "LP 12";
    case FilterMoog_c::kLP24: return "LP 24";
    case FilterMoog_c::kBP24: return "BP 24";
    case FilterMoog_c::kHP12: return "HP 12";
    default: return "off";
    }
}

} // namespace

// --- The numbers the model is defined by ----------------------------------------------------------

TEST(LadderFilter, NumericChecks)
{
    struct Check {
        const char* what;
        std::function<double()> measure;
        double expected;
        double tolerance;
    };
    const std::vector<Check> checks = {
        {"f at cutoff 1.0, 44100 Hz",
         [] { Ladder l(FilterMoog_c::kLP24); l.Render(Constant(8, 0.0f)); return l.filter.GetState().f; }, 0.99385,
         1e-5},
        {"f at cutoff 0, 44100 Hz",
         [] { Ladder l(FilterMoog_c::kLP24, 44100.0f, 0.0f); l.Render(Constant(8, 0.0f)); return l.filter.GetState().f; },
         0.00388, 1e-5},
        {"f at cutoff 1.0, 88200 Hz (rate factor 0.5)",
         [] { Ladder l(FilterMoog_c::kLP24, 88200.0f); l.Render(Constant(8, 0.0f)); return l.filter.GetState().f; },
         0.99385 / 2, 1e-5},
        {"rate factor at 32000 Hz is clamped to 1",
         [] { Ladder l(FilterMoog_c::kLP24, 32000.0f); return l.filter.GetRateFactor(); }, 1.0, 0.0},
        {"resonance 1.0 plays as 0.96",
         [] { Ladder l(FilterMoog_c::kLP24, 44100.0f, 1.0f, 1.0f); l.Render(Constant(8, 0.0f)); return l.filter.GetState().r; },
         0.96, 1e-7},
        {"feedback at f near 0.5 and full resonance",
         [] {
             Ladder l(FilterMoog_c::kLP24, 44100.0f, 0.875f, 1.0f);
             l.Render(Constant(8, 0.0f));
             return l.filter.GetState().feedback;
         },
         1.298, 0.01},
        {"LP 24 settles at 0.5 from a constant 0.5, left",
         [] { Ladder l(FilterMoog_c::kLP24); l.Render(Constant(4096, 0.5f)); return l.left.back(); }, 0.5, 0.005},
        {"LP 24 settles at 0.5 from a constant 0.5, right",
         [] { Ladder l(FilterMoog_c::kLP24); l.Render(Constant(4096, 0.5f)); return l.right.back(); }, 0.5, 0.005},
        {"a fresh note's level starts at 0: first frame is 1/8 of the way",
         [] {
             Ladder l(FilterMoog_c::kLP24);
             l.filter.SetValue(0, FilterMoog_c::kOffOn, 0);
             l.Render(Constant(8, 1.0f));
             return l.left[0];
         },
         0.125, 1e-7},
        {"the level ramps linearly: frame 3 is half way",
         [] {
             Ladder l(FilterMoog_c::kLP24);
             l.filter.SetValue(0, FilterMoog_c::kOffOn, 0);
             l.Render(Constant(8, 1.0f));
             return l.left[3];
         },
         0.5, 1e-7},
        {"a fresh note's level reaches the target after 8 frames",
         [] { Ladder l(FilterMoog_c::kLP24); l.Render(Constant(8, 0.0f)); return l.filter.GetCurrentLevel(); }, 8.0, 1e-5},
        {"HP 12 at cutoff 0, 44100 Hz: whole delay",
         [] { Ladder l(FilterMoog_c::kHP12, 44100.0f, 0.0f); l.Render(Constant(8, 0.0f)); return l.filter.GetState().delayWhole; },
         277.0, 0.0},
        {"HP 12 at cutoff 0, 44100 Hz: fraction",
         [] { Ladder l(FilterMoog_c::kHP12, 44100.0f, 0.0f); l.Render(Constant(8, 0.0f)); return l.filter.GetState().delayFraction; },
         0.175, 2e-3},
        {"cutoff control at 20000 Hz",
         [] { Ladder l(FilterMoog_c::kLP24); return l.filter.GetControlValue(0); }, 1.0, 1e-6},
        {"cutoff control at 10000 Hz",
         [] { Ladder l(FilterMoog_c::kLP24); l.filter.SetValue(0, FilterMoog_c::kCutoff, 10000); return l.filter.GetControlValue(0); },
         0.875, 1e-6},
        {"cutoff control follows the key: 1.00 at key 72 adds an octave",
         [] {
             Ladder l(FilterMoog_c::kLP24);
             l.filter.SetValue(0, FilterMoog_c::kCutoff, 10000);
             l.filter.SetValue(0, FilterMoog_c::kCutKeyF, 100);
             FilterVoice::NoteOn(l.filter, false, 72);
             return l.filter.GetControlValue(0);
         },
         1.0, 1e-5},
        {"resonance control", [] { Ladder l(FilterMoog_c::kLP24); l.filter.SetValue(0, FilterMoog_c::kResonance, 40); return l.filter.GetControlValue(1); },
         0.4, 1e-7},
        {"control 2 is 1", [] { Ladder l(FilterMoog_c::kLP24); return l.filter.GetControlValue(2); }, 1.0, 0.0},
        {"active at 22050 Hz", [] { Ladder l(FilterMoog_c::kLP24, 22050.0f); return l.filter.IsActive() ? 1.0 : 0.0; }, 1.0, 0.0},
        {"silent at 22000 Hz", [] { Ladder l(FilterMoog_c::kLP24, 22000.0f); return l.filter.IsActive() ? 1.0 : 0.0; }, 0.0, 0.0},
        {"pan: centre gives both sides the same",
         [] { Ladder l(FilterMoog_c::kLP24); l.Render(Constant(64, 0.5f)); return l.left.back() - l.right.back(); }, 0.0, 0.0},
        {"pan: full right after a few ticks leaves little on the left",
         [] {
             Ladder l(FilterMoog_c::kLP24);
             l.voice.SetControls(1.0f, 0.0f, 1.0f, 1.0f);
             l.Render(Constant(256, 0.5f));
             return l.filter.GetSmoothedPan();
         },
         1.99999, 1e-4},
    };
    for (const Check& c : checks)
        EXPECT_NEAR(c.measure(), c.expected, c.tolerance) << c.what;
}

TEST(LadderFilter, StolenVoiceKeepsItsStateAndLevel)
{
    Ladder l(FilterMoog_c::kLP24, 44100.0f, 0.5f, 0.5f);
    l.Render(Noise(512, 0.5f));
    const float level = l.filter.GetCurrentLevel();
    const float y1 = l.filter.GetState().stage[0];
    FilterVoice::NoteOn(l.filter, true);
    EXPECT_EQ(l.filter.GetCurrentLevel(), level);
    EXPECT_EQ(l.filter.GetState().stage[0], y1);
    FilterVoice::NoteOn(l.filter, false);
    EXPECT_EQ(l.filter.GetCurrentLevel(), 0.0f);
    EXPECT_EQ(l.filter.GetState().stage[0], 0.0f);
}

// --- Responses -------------------------------------------------------------------------------------

// Low-pass types: the -3 dB point against the frequency the control value maps to, and the slope
// over the octave from twice to four times that frequency. Tolerances: LP 12 meets -3 dB within
// 0.8..1.2 of the control's frequency; LP 24, four sections each cornered near it, meets -3 dB at
// 0.5..0.75 of it; slopes within 80..125 % of 12 and 24 dB per octave.
TEST(LadderFilter, LowPassResponsesMeasuredFromAnImpulse)
{
    struct Type {
        int32_t type;
        double slope;
        double lowRatio, highRatio;
    };
    const Type types[] = {{FilterMoog_c::kLP12, -12.0, 0.8, 1.2}, {FilterMoog_c::kLP24, -24.0, 0.5, 0.75}};
    for (float rate : {44100.0f, 96000.0f}) {
        for (const Type& t : types) {
            for (float c : {0.375f, 0.5f}) {
                Ladder l(t.type, rate, c, 0.0f);
                const std::vector<double> m = ImpulseSpectrum(l.voice, l.filter, 32768);
                const double fc = ControlHz(c);
                const double dc = GainDb(m, rate, 5.0);
                const double minus3 = CrossingHz(m, rate, 10.0, dc - 3.0);
                const double slope = SlopeDbPerOctave(m, rate, 2.0 * fc, 4.0 * fc);
                const std::string where = std::string(TypeName(t.type)) + " at " + std::to_string(rate) + " Hz, cutoff " +
                                          std::to_string(c);
                EXPECT_NEAR(dc, 0.0, 0.2) << where;
                EXPECT_GT(minus3, t.lowRatio * fc) << where;
                EXPECT_LT(minus3, t.highRatio * fc) << where;
                EXPECT_LT(slope, 0.8 * t.slope) << where;
                EXPECT_GT(slope, 1.25 * t.slope) << where;
            }
        }
    }
}

// BP 24 and HP 12 tune by their own coefficient: the band-pass's one-pole corner l × rate / 2π
// (it has no rate factor, so at 96 kHz it sits 2.18 times higher in Hz than at 44.1 kHz), the
// high-pass's f × rate / 2π with ten octaves per control unit. Tolerances: the band-pass peaks
// within 0.65..0.95 of its corner at 0..2 dB, falls at least 20 dB per octave above 2× and rises at
// least 15 dB per octave below 1/8 of it; the high-pass passes -6 dB (level factor 0.5) high up, is
// 3 dB below that within 1.2..2.5 × its corner, and rises 10..14 dB per octave far below it.
TEST(LadderFilter, BandAndHighPassResponsesMeasuredFromAnImpulse)
{
    for (float rate : {44100.0f, 96000.0f}) {
        for (float c : {0.375f, 0.5f}) {
            const std::string where = std::to_string(rate) + " Hz, cutoff " + std::to_string(c);
            Ladder bp(FilterMoog_c::kBP24, rate, c, 0.0f);
            const std::vector<double> b = ImpulseSpectrum(bp.voice, bp.filter, 65536);
            const double corner = bp.filter.GetState().f * rate / (2.0 * kPi);
            const SpectrumPeak peak = LargestPeak(b, rate);
            EXPECT_GT(peak.hz, 0.65 * corner) << "BP 24 " << where;
            EXPECT_LT(peak.hz, 0.95 * corner) << "BP 24 " << where;
            EXPECT_NEAR(peak.db, 1.0, 1.0) << "BP 24 " << where;
            EXPECT_LT(SlopeDbPerOctave(b, rate, 2.0 * corner, 4.0 * corner), -20.0) << "BP 24 " << where;
            EXPECT_GT(SlopeDbPerOctave(b, rate, corner / 16.0, corner / 8.0), 15.0) << "BP 24 " << where;

            Ladder hp(FilterMoog_c::kHP12, rate, c, 0.0f);
            const std::vector<double> h = ImpulseSpectrum(hp.voice, hp.filter, 65536);
            const double hpCorner = hp.filter.GetState().f * rate / (2.0 * kPi);
            const double top = GainDb(h, rate, rate * 0.3);
            EXPECT_NEAR(top, -6.0, 0.5) << "HP 12 " << where;
            const double minus3 = CrossingHz(h, rate, rate * 0.3, top - 3.0, 1.0 / 1.002);
            EXPECT_GT(minus3, 1.2 * hpCorner) << "HP 12 " << where;
            EXPECT_LT(minus3, 2.5 * hpCorner) << "HP 12 " << where;
            const double slope = SlopeDbPerOctave(h, rate, hpCorner / 32.0, hpCorner / 16.0);
            EXPECT_GT(slope, 10.0) << "HP 12 " << where;
            EXPECT_LT(slope, 14.0) << "HP 12 " << where;
        }
    }
}

// The peak above the passband (DC for the low-passes, high up for the high-pass) grows with the
// resonance: at least 3 dB more from 0 to 0.5 and again from 0.5 to 0.9, and 0.9 rings 12 dB or more.
TEST(LadderFilter, ResonancePeaksRiseWithResonance)
{
    for (float rate : {44100.0f, 96000.0f}) {
        for (int32_t type : {FilterMoog_c::kLP12, FilterMoog_c::kLP24, FilterMoog_c::kHP12}) {
            for (float c : {0.375f, 0.5f}) {
                double previous = -400.0;
                for (float res : {0.0f, 0.5f, 0.9f}) {
                    Ladder l(type, rate, c, res);
                    const std::vector<double> m = ImpulseSpectrum(l.voice, l.filter, 32768, 0.001f);
                    const double passband = type == FilterMoog_c::kHP12 ? GainDb(m, rate, rate * 0.3) : GainDb(m, rate, 5.0);
                    const double above = LargestPeak(m, rate, 20.0).db - passband;
                    EXPECT_GT(above, previous + 3.0)
                        << TypeName(type) << " at " << rate << " Hz, cutoff " << c << ", resonance " << res;
                    previous = above;
                }
                EXPECT_GT(previous, 12.0) << TypeName(type) << " at " << rate << " Hz: resonance 0.9 rings";
            }
        }
    }
}

// --- Stability ------------------------------------------------------------------------------------

// Full resonance, +24 dBFS square and noise, the cutoff swept from 0 to 1 and back over each
// render (2 s at 44.1 kHz, 1 s at 192 kHz). Bounds: the low-passes stay within 8 × 0.943 (the
// limited last section times the level factor) whatever the input; the band-pass, the high-pass and
// the off path within 4 × the input's peak.
TEST(LadderFilter, StaysBoundedAtFullResonanceWithLoudInput)
{
    const float loud = 15.85f;  // +24 dBFS
    for (float rate : {44100.0f, 192000.0f}) {
        const int32_t n = static_cast<int32_t>(rate < 100000.0f ? 2 * rate : rate);
        for (int32_t type : {-1, 0, 1, 2, 99}) {
            for (bool noise : {false, true}) {
                Ladder l(type == 99 ? 0 : type, rate, 0.0f, 1.0f);
                if (type == 99)
                    l.filter.SetValue(0, FilterMoog_c::kOffOn, 0);
                const std::vector<float> x = noise ? Noise(n, loud) : Square(n, loud, rate / 110.0f);
                double peak = 0.0;
                bool finite = true;
                for (int32_t at = 0; at < n; at += kEngineBlockSize) {
                    const int32_t len = std::min(kEngineBlockSize, n - at);
                    // Triangle sweep of the cutoff, one value per tick as the voice writes them.
                    for (int32_t t = 0; t < kTicksPerBlock; ++t) {
                        const double phase = static_cast<double>(at + 8 * t) / n;
                        l.voice.cutoff[t] = static_cast<float>(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
                    }
                    l.Render(std::vector<float>(x.begin() + at, x.begin() + at + len));
                    finite = finite && AllFinite(l.left.data(), l.left.size()) && AllFinite(l.right.data(), l.right.size());
                    peak = std::max({peak, Peak(l.left.data(), l.left.size()), Peak(l.right.data(), l.right.size())});
                }
                const double bound = (type == FilterMoog_c::kLP12 || type == FilterMoog_c::kLP24) ? 8.0 * 0.9429 : 4.0 * loud;
                const std::string where = std::string(TypeName(type)) + (noise ? " noise " : " square ") + std::to_string(rate);
                EXPECT_TRUE(finite) << where;
                EXPECT_LE(peak, bound) << where;
                EXPECT_TRUE(filter_shaping::AllFinite(l.filter.GetState().stage, 8)) << where;
            }
        }
    }
}

// A NaN or infinity in the input leaves no trace in the state once its block is over, even on a
// voice that is then stolen (a stolen note keeps the state).
TEST(LadderFilter, NonFiniteInputDoesNotStayInTheState)
{
    for (int32_t type : {FilterMoog_c::kLP12, FilterMoog_c::kLP24, FilterMoog_c::kBP24, FilterMoog_c::kHP12}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            Ladder l(type, 44100.0f, 0.6f, 0.9f);
            std::vector<float> x = Noise(256, 0.5f);
            x[100] = bad;
            l.Render(x);
            FilterVoice::NoteOn(l.filter, true);
            l.Render(Noise(1024, 0.5f));
            EXPECT_TRUE(AllFinite(l.left.data(), l.left.size())) << TypeName(type) << " " << bad;
            EXPECT_GT(Peak(l.left.data(), l.left.size()), 1e-3) << TypeName(type) << " still sounds";
        }
    }
}

// --- Activity and binding -------------------------------------------------------------------------

// Each case renders nothing and commits nothing: the voice's bus stays without content.
TEST(LadderFilter, RendersNothingWithoutItsStreamsOrBuses)
{
    struct Case {
        const char* what;
        BadBinding binding;
        std::function<void(Ladder&)> arrange;  // what BadBinding does not cover
    };
    std::vector<Case> cases;
    for (const BadBindingCase& b : kEveryBadBinding)
        cases.push_back({b.what, b.binding, nullptr});
    cases.push_back({"type beyond the list", BadBinding::kNone, [](Ladder& l) { l.filter.GetParameter(0, FilterMoog_c::kType)->SetRawValue(3); }});
    for (const Case& c : cases) {
        Ladder l(FilterMoog_c::kLP24);
        l.voice.BindBadly(l.filter, c.binding);
        if (c.arrange)
            c.arrange(l);
        const std::vector<float> x = Noise(64, 0.5f);
        l.voice.BeginChunk(x.data(), 64);
        l.filter.ProcessBlock(64);
        EXPECT_FALSE(l.voice.stereo.HasContent()) << c.what;
        EXPECT_FALSE(l.voice.second.HasContent()) << c.what;
        l.filter.RouteBypass(64);
    }
    // A stereo input cannot be read as mono.
    Ladder l(FilterMoog_c::kLP24);
    l.voice.slot.Setup("slot", kEngineBlockSize, 2, kZeroBlock, true, false);
    l.voice.BeginChunk(nullptr, 64);
    float* a = nullptr;
    float* b = nullptr;
    ASSERT_TRUE(l.voice.slot.BeginWriteStereo(&a, &b));
    l.voice.slot.EndWriteStereo();
    l.filter.ProcessBlock(64);
    EXPECT_FALSE(l.voice.stereo.HasContent()) << "stereo input";
    // Before any note there is no row: nothing either.
    FilterVoice voice;
    FilterMoog_c unbound;
    voice.Attach(unbound);
    voice.BeginChunk(Noise(64, 0.5f).data(), 64);
    unbound.ProcessBlock(64);
    EXPECT_FALSE(voice.stereo.HasContent()) << "no note yet";
}

// --- Control ticks and chunks ---------------------------------------------------------------------

TEST(LadderFilter, EveryBlockStartsATickAtItsFirstFrame)
{
    Ladder l(FilterMoog_c::kLP24);
    l.filter.SetValue(0, FilterMoog_c::kOffOn, 0);
    l.Render(Constant(64, 1.0f));  // level settled at 1
    l.voice.level[0] = 1.0f;
    l.voice.level[1] = 0.0f;  // the second tick of each block ramps to silence
    l.Render(Constant(13, 1.0f));
    EXPECT_FLOAT_EQ(l.left[7], 1.0f);
    EXPECT_NEAR(l.left[8], 0.875f, 1e-6f);
    EXPECT_NEAR(l.left[12], 0.375f, 1e-6f);
    // The next block reads level[0] again at its first frame: back up from 0.375 towards 1.
    l.Render(Constant(8, 1.0f));
    EXPECT_NEAR(l.left[0], 0.375f + 0.625f / 8.0f, 1e-6f);
}

// With steady controls a render in chunks equals one render of the whole: the state is carried in
// single precision between blocks, so within 1e-5 of the signal's level.
TEST(LadderFilter, ChunkedRendersEqualOneBlockWithSteadyControls)
{
    for (int32_t type : {FilterMoog_c::kLP12, FilterMoog_c::kLP24, FilterMoog_c::kBP24, FilterMoog_c::kHP12}) {
        const std::vector<float> x = Noise(1024, 0.5f);
        Ladder whole(type, 44100.0f, 0.55f, 0.6f);
        whole.Render(Constant(256, 0.0f));
        whole.Render(x);
        for (int32_t chunk : {1, 3, 12, 100, 256}) {
            Ladder chunked(type, 44100.0f, 0.55f, 0.6f);
            chunked.Render(Constant(256, 0.0f));
            chunked.Render(x, chunk);
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_NEAR(chunked.left[i], whole.left[i], 1e-5) << TypeName(type) << " chunk " << chunk << " at " << i;
                ASSERT_NEAR(chunked.right[i], whole.right[i], 1e-5) << TypeName(type) << " chunk " << chunk << " at " << i;
            }
        }
    }
}

TEST(LadderFilter, SwitchedOffAndBypassedPassTheInputWithLevelAndPan)
{
    for (bool bypass : {false, true}) {
        Ladder l(FilterMoog_c::kLP24);
        l.filter.SetValue(0, FilterMoog_c::kOffOn, 0);
        l.voice.SetControls(0.2f, 0.0f, 0.5f, -1.0f);  // full left after a few ticks
        const std::vector<float> x = Noise(512, 0.5f);
        l.left.assign(512, 0.0f);
        for (int32_t at = 0; at < 512; at += 256) {
            l.voice.BeginChunk(x.data() + at, 256);
            if (bypass)
                l.filter.RouteBypass(256);
            else
                l.filter.ProcessBlock(256);
            float* a = nullptr;
            float* b = nullptr;
            ASSERT_TRUE(l.voice.stereo.GetReadStereo(&a, &b));
            std::copy(a, a + 256, l.left.begin() + at);
        }
        // Left gain 2 − s with s near 0: twice the level.
        EXPECT_NEAR(l.left[500], x[500] * 0.5f * 2.0f, 1e-4f) << (bypass ? "bypass" : "off");
    }
}

// --- The high-pass feedback line ------------------------------------------------------------------

TEST(LadderFilter, HighPassDelayStaysInsideItsLineAtEveryRate)
{
    for (float rate = 22050.0f; rate <= 400000.0f; rate *= 1.19f) {
        for (float c : {0.0f, 0.01f, 0.5f, 1.0f}) {
            Ladder l(FilterMoog_c::kHP12, rate, c, 1.0f);
            l.Render(Noise(300, 0.5f));
            const float scale = rate * 1.25e-5f;
            const float f = l.filter.GetState().f;
            const double wanted = scale / f + 1.55;
            const int32_t whole = l.filter.GetState().delayWhole;
            EXPECT_LE(whole + 1, FilterMoog_c::kLineLength - 1) << rate << " Hz, cutoff " << c;
            if (wanted < 2046.0) {
                EXPECT_NEAR(whole + l.filter.GetState().delayFraction, wanted, 1e-3 * wanted) << rate << " Hz";
            }
            EXPECT_TRUE(AllFinite(l.left.data(), l.left.size()));
        }
    }
}

TEST(LadderFilter, DeclaresItsParameters)
{
    Ladder l(FilterMoog_c::kLP24);
    FilterMoog_c& f = l.filter;
    EXPECT_EQ(f.GetModuleCode(), ('V' << 24) | ('F' << 16) | ('0' << 8) | '1');
    const char* names[] = {"Version", "OffOn", "Type ", "Cutoff", "Resonance", "RoutBal", "Cut KeyF"};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(f.GetName(1, i), names[i]) << i;
    EXPECT_EQ(f.GetUnit(1, FilterMoog_c::kCutoff), "Hz");
    EXPECT_EQ(f.GetValue(1, FilterMoog_c::kType), 1);  // "BP 24 " by default
    EXPECT_EQ(f.GetValue(1, FilterMoog_c::kCutoff), 20000);
    EXPECT_TRUE(f.IsOn(1, FilterMoog_c::kOffOn));
    EXPECT_EQ(f.FindListValue(1, FilterMoog_c::kType, "HP 12 "), 2);
    EXPECT_EQ(f.FindListValue(1, FilterMoog_c::kType, "LP 12 "), -1);
    EXPECT_FLOAT_EQ(f.GetDisplayValue(1, FilterMoog_c::kCutKeyF), 0.0f);
}
