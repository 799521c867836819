// The nonlinear voice filter: control values, per-tick coefficients, level and pan, the measured
// responses of its seven types, control ticks across chunk lengths, stability at full resonance
// with loud input, bad bindings, and parameter and sample-rate changes from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/nonlinear_filter.h"
#include "framework/parameter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"
#include "tests/support/kernel_set_scope.h"

namespace {

using qxtest::StereoRender;
using Fixture = qxtest::OwnedFilterVoice<FilterXM_c>;


// A voice whose note is already on when the test gets it. The type is set before the note-on so
// that the note starts in that response; tests then fill the control streams before their first
// render.
struct Xm : Fixture {
    explicit Xm(float rate = 44100.0f, int32_t type = FilterXM_c::kTypeLP12) : Fixture(rate)
    {
        SetParameter(FilterXM_c::kParamType, type);
        NoteOn();
    }
};

// Without streams: the parameters' coefficient and resonance, level and pan as a note-on leaves them.
struct StaticXm : Fixture {
    // The streams are detached before the note-on, which then takes its values from the
    // parameters, with the level at 1 from the start instead of ramping. Cutoff 3000 gives a
    // static coefficient of 3000 / 22000, about 0.136.
    StaticXm(int32_t type, int32_t resonance) : Fixture(44100.0f)
    {
        filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        SetParameter(FilterXM_c::kParamType, type);
        SetParameter(FilterXM_c::kParamCutoff, 3000);
        SetParameter(FilterXM_c::kParamResonance, resonance);
        NoteOn();
    }
};

// The fourth power of a cubic, close to 2^x over the range used here, -5 to 4.3. Curve(0) is
// exactly 1, Curve(1) about 2.013 and Curve(-5) about 0.0308 where 2^-5 is 0.03125. The tests need
// these same coefficients, not an exact power of two, to match the filter's numbers.
double Curve(double x)
{
    const double p = ((0.00082312050791077 * x + 0.0157739370387826) * x + 0.174502948013078) * x + 1.0;
    return p * p * p * p;
}
// The resting stage coefficient for a cutoff stream value (high-pass types map it to 0.98a + 0.02),
// and the cutoff in Hz of one stage with that coefficient (pole at 1 - a).
double RestingCoefficient(double c, double rate, bool highPass)
{
    // The factor falls in proportion to the rate so that a stream value keeps roughly its cutoff
    // in Hz: 0.2 at 44.1 kHz, 0.091875 at 96 kHz. The upper clamp holds it at 0.2 for rates below
    // 44.1 kHz, the lower one takes over above 441 kHz.
    const double F = std::clamp(0.2 / rate * 44100.0, 0.02, 0.2);
    // At c = 0.5 and 44.1 kHz the curve is 1, so k = 0.2625 × 0.2 = 0.0525. Stream values above
    // 0.93 act as 0.93, which keeps k near 1.036 at most.
    const double k = 0.2625 * F * Curve(10.0 * std::clamp(c, 0.0, 0.93) - 5.0);
    // Two one-pole steps of k leave (1 - k)² of the old state, so a is the single step that does
    // the work of both. With k = 0.0525, a = 1 - 0.9475² = 0.1022.
    const double a = 1.0 - (1.0 - k) * (1.0 - k);
    return highPass ? 0.98 * a + 0.02 : a;
}
double StageCutoffHz(double c, double rate, bool highPass)
{
    // A one-pole stage keeps 1 - a of its state per sample, a decay whose corner is -ln(1 - a) ×
    // rate / 2π. For a = 0.1022 at 44.1 kHz that is about 757 Hz.
    return -std::log(1.0 - RestingCoefficient(c, rate, highPass)) * rate / (2.0 * std::numbers::pi);
}
// The stream value whose stage cutoff lies near hz (about 737 Hz at 0.5, ten octaves per unit).
double StreamFor(double hz)
{
    // A rough inverse that ignores the rate. 737 Hz is what 0.5 gives when the coefficient is
    // small (0.105 × 44100 / 2π), while at 44.1 kHz the stage really lies near 757 Hz. Tests that
    // need the true cutoff pass the result on to StageCutoffHz. Example: 600 Hz gives 0.5 - 0.297
    // / 10, about 0.470.
    return 0.5 + std::log2(hz / 737.0) / 10.0;
}

// The seed fixes the sequence, so two renders that are to be compared can be fed the same samples,
// and a failure repeats on the next run.
std::vector<float> Noise(size_t n, float amplitude, uint32_t seed)
{
    std::vector<float> x(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (float& v : x)
        v = u(rng);
    return x;
}

// --- Control values, coefficients, level and pan: the numeric checks -------------------------------

TEST(NonlinearFilter, ControlValuesFollowCutoffKeyFollowAndResonance)
{
    struct Case {
        int32_t cutoff;
        int32_t keyFollow;
        int32_t key;
        int32_t resonance;
        float control0;
        float control1;
        float staticCoefficient;
    };
    // The static coefficient is cutoff / 22000, times the key-follow ratio counted from key 60.
    // Control value 0 is the same number on a scale of ten octaves per unit, 1 + log2(coefficient)
    // / 10: 11000 gives 0.5 and so 0.9, and 25 gives 0.00113636 and so 0.021864. Control value 1
    // is the resonance divided by 100.
    const Case cases[] = {
        {22000, 0, 60, 0, 1.0f, 0.0f, 1.0f},
        {25, 0, 60, 0, 0.021864f, 0.0f, 0.00113636f},
        {11000, 0, 60, 40, 0.9f, 0.4f, 0.5f},
        {11000, 100, 72, 100, 1.0f, 1.0f, 1.0f},  // one octave up doubles the coefficient
    };
    // A new fixture per row keeps one row's parameters out of the next. The note-on comes last
    // because the control values depend on its key as well as on the parameters.
    for (const Case& c : cases) {
        Fixture f;
        f.SetParameter(FilterXM_c::kParamCutoff, c.cutoff);
        f.SetParameter(FilterXM_c::kParamCutKeyF, c.keyFollow);
        f.SetParameter(FilterXM_c::kParamResonance, c.resonance);
        f.NoteOn(c.key);
        SCOPED_TRACE(c.cutoff);
        EXPECT_NEAR(f.filter.GetControlValue(0), c.control0, 1e-4);
        EXPECT_NEAR(f.filter.GetControlValue(1), c.control1, 1e-6);
        EXPECT_NEAR(f.filter.GetStaticCoefficient(), c.staticCoefficient, 1e-5);
        EXPECT_EQ(f.filter.GetControlValue(2), 0.0f);
    }
    // A filter that has had no parameters set and no note already reports a fully open cutoff.
    FilterXM_c fresh;
    EXPECT_EQ(fresh.GetControlValue(0), 1.0f);
    EXPECT_EQ(fresh.GetModuleCode(), ('V' << 24) | ('X' << 16) | ('M' << 8) | '0');
}

// What a fresh note of the type gives after `frames` frames of `input`, with the streams set by
// `setup` (constant input through "FLAT" at resonance 0 shows the level and pan stage alone).
double After(int32_t frames, float input, const std::function<void(Fixture&)>& setup,
             const std::function<double(Fixture&, const StereoRender&)>& measure, float rate = 44100.0f,
             int32_t type = FilterXM_c::kTypeFlat)
{
    // The type and the caller's setup are in place before the note-on, since the state right after
    // the note-on is itself one of the things measured.
    Fixture f(rate);
    f.SetParameter(FilterXM_c::kParamType, type);
    setup(f);
    f.NoteOn();
    // With frames = 0 the input is empty, so the measure sees the filter as the note-on left it. A
    // measure that reads the last output sample therefore needs at least one frame.
    const StereoRender out = f.Render(std::vector<float>(static_cast<size_t>(frames), input));
    return measure(f, out);
}

// The rate factor, the cutoff state, the first frames of a note, the level ramp and the pan gains
// at known controls.
TEST(NonlinearFilter, KnownValuesOfCoefficientsLevelAndPan)
{
    const auto nothing = [](Fixture&) {};
    const auto cutoffAt = [](float v) { return [v](Fixture& f) { f.cutoff.fill(v); }; };
    const auto factor = [](Fixture& f, const StereoRender&) { return double(f.filter.GetRateFactor()); };
    const auto state = [](Fixture& f, const StereoRender&) { return double(f.filter.GetCutoffState()); };
    const auto currentLevel = [](Fixture& f, const StereoRender&) { return double(f.filter.GetCurrentLevel()); };
    const auto lastLeft = [](Fixture&, const StereoRender& o) { return double(o.left.back()); };
    const auto lastRight = [](Fixture&, const StereoRender& o) { return double(o.right.back()); };
    const auto levelAt = [](float v) { return [v](Fixture& f) { f.level.fill(v); }; };
    const auto panAt = [](float v) { return [v](Fixture& f) { f.pan.fill(v); }; };
    // The rows are rendered while this array is built, each on its own fixture, so their order
    // does not matter. Worked values: 0.2 × 44100 / 48000 = 0.18375 for the rate factor; the level
    // ramp lasts 8 frames, so frame one of input 0.5 gives 0.5 / 8 = 0.0625 and frame four gives
    // 0.25; entry 0.93 rests at 0.0525 × Curve(4.3) = 1.035624. The pan gains add up to 2: 1 and 1
    // in the centre, 0.00001 and 1.99999 at the sides.
    const struct {
        const char* what;
        double measured;
        double expected;
        double tolerance;
    } rows[] = {
        {"rate factor at 44.1 kHz", After(0, 0, nothing, factor), 0.2, 1e-7},
        {"rate factor at 48 kHz", After(0, 0, nothing, factor, 48000.0f), 0.18375, 1e-7},
        {"rate factor at 96 kHz", After(0, 0, nothing, factor, 96000.0f), 0.091875, 1e-7},
        {"rate factor at 192 kHz", After(0, 0, nothing, factor, 192000.0f), 0.0459375, 1e-7},
        {"rate factor after a rate of 0", After(0, 0, [](Fixture& f) { f.filter.SetSampleRate(0.0f); }, factor),
         0.2, 1e-7},
        {"cutoff state at the note-on, entry 1", After(0, 0, cutoffAt(1.0f), state), 0.98551, 1e-4},
        {"cutoff state at rest, entry 0.5", After(2048, 0, cutoffAt(0.5f), state), 0.0525, 0.0525e-4},
        {"cutoff state at rest, entry 0.93", After(2048, 0, cutoffAt(0.93f), state), 1.035624, 1e-4},
        {"cutoff state at rest, entry 1 acts as 0.93", After(2048, 0, cutoffAt(1.0f), state), 1.035624, 1e-4},
        {"cutoff state at rest, entry -1 acts as 0", After(2048, 0, cutoffAt(-1.0f), state), 0.0525 * Curve(-5.0),
         1e-7},
        {"FLAT, resonance 0, first frame of input 0.5", After(1, 0.5f, nothing, lastLeft), 0.0625, 1e-7},
        {"FLAT, fourth frame", After(4, 0.5f, nothing, lastLeft), 0.25, 1e-7},
        {"FLAT, eighth frame", After(8, 0.5f, nothing, lastRight), 0.5, 1e-7},
        {"FLAT, ninth frame", After(9, 0.5f, nothing, lastRight), 0.5, 1e-7},
        {"level after 4 frames, entry 0.6", After(4, 0, levelAt(0.6f), currentLevel), 0.3, 1e-6},
        {"level after 12 frames, entry 0.6", After(12, 0, levelAt(0.6f), currentLevel), 0.6, 1e-6},
        {"level after 52 frames, entry 0.6", After(52, 0, levelAt(0.6f), currentLevel), 0.6, 1e-6},
        {"left at pan entry 0", After(512, 0.25f, nothing, lastLeft), 0.25, 1e-4},
        {"right at pan entry 0", After(512, 0.25f, nothing, lastRight), 0.25, 1e-4},
        {"left at pan entry +1", After(512, 0.25f, panAt(1.0f), lastLeft), 0.25 * 0.00001, 1e-6},
        {"right at pan entry +1", After(512, 0.25f, panAt(1.0f), lastRight), 0.25 * 1.99999, 1e-4},
        {"left at pan entry -1", After(512, 0.25f, panAt(-1.0f), lastLeft), 0.25 * 1.99999, 1e-4},
        {"right at pan entry -1", After(512, 0.25f, panAt(-1.0f), lastRight), 0.25 * 0.00001, 1e-6},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(row.measured, row.expected, row.tolerance) << row.what;
}

// Every frame of the first ticks of "FLAT" at resonance 0: the input itself under the level ramp.
TEST(NonlinearFilter, FlatWithoutResonancePassesTheInputThroughTheLevelRamp)
{
    Xm f(44100.0f, FilterXM_c::kTypeFlat);
    const std::vector<float> x = Noise(64, 0.5f, 4);
    const StereoRender out = f.Render(x);
    for (int32_t i = 0; i < 64; ++i) {
        // Frame i has had i + 1 of the ramp's 8 steps: frame 0 passes an eighth of the input and
        // frame 7 is the first at full level.
        const float expected = x[i] * static_cast<float>(std::min(i + 1, 8)) / 8.0f;
        EXPECT_NEAR(out.left[i], expected, 1e-6) << i;
        EXPECT_NEAR(out.right[i], expected, 1e-6) << i;
    }
}

TEST(NonlinearFilter, AFreshNoteRestartsAndAStolenOneKeepsTheSound)
{
    Xm f(44100.0f, FilterXM_c::kTypeLP24);
    f.resonance.fill(0.5f);
    f.Render(Noise(512, 0.5f, 1));
    // Proves that there is state to lose; without it the comparison after the stolen note could
    // pass on a filter that never moved.
    EXPECT_NE(f.filter.GetState().s4, 0.0);
    const double s4 = f.filter.GetState().s4;
    // The stolen note-on keeps the stage state and the level, so the sound goes on without a jump.
    // The fresh one below clears both, and its level ramps up from 0 again.
    f.NoteOn(64, true);
    EXPECT_EQ(f.filter.GetState().s4, s4);
    EXPECT_NE(f.filter.GetCurrentLevel(), 0.0f);
    f.NoteOn(64, false);
    EXPECT_EQ(f.filter.GetState().s4, 0.0);
    EXPECT_EQ(f.filter.GetState().fb, 0.0);
    EXPECT_EQ(f.filter.GetCurrentLevel(), 0.0f);
    // The pan state is a gain-like position with 1 as its centre, which matches pan entry 0, so a
    // cleared filter does not read 0 here.
    EXPECT_EQ(f.filter.GetPan(), 1.0f);
}

TEST(NonlinearFilter, StaticFilterRendersOnlyItsThreeTypesAndCommitsTheOthersEmpty)
{
    for (int32_t type = 1; type <= 7; ++type) {
        Fixture f;
        f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        f.SetParameter(FilterXM_c::kParamType, type);
        f.SetParameter(FilterXM_c::kParamCutoff, 2000);
        f.NoteOn();
        // Without streams there is no level ramp: the level already stands at 1 before the first
        // frame.
        EXPECT_EQ(f.filter.GetCurrentLevel(), 1.0f);
        const StereoRender out = f.Render(Noise(256, 0.5f, 2));
        // Types 2, 4, 6 and 7 have no static form. They still commit their chunk, but with nothing
        // audible in it, so a committed chunk alone does not prove that the filter rendered.
        const bool renders = type == 1 || type == 3 || type == 5;
        EXPECT_EQ(out.committedChunks, 1) << type;
        EXPECT_EQ(qxtest::Peak(out.left.data(), out.left.size()) > 1e-3, renders) << type;
    }
}

TEST(NonlinearFilter, KeyFollowAboveTheCentreCannotMakeTheStaticFilterRunAway)
{
    for (const int32_t type : {1, 3, 5}) {
        Fixture f;
        f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        f.SetParameter(FilterXM_c::kParamType, type);
        f.SetParameter(FilterXM_c::kParamCutKeyF, 100);
        // Key 127 lies 67 semitones above 60, so full key follow multiplies the open cutoff's
        // coefficient of 1 by 2^(67 / 12), about 48. A one-pole step with a coefficient above 2
        // overshoots further on each sample, so the output can only stay bounded if the render
        // does not use this number as it stands.
        f.NoteOn(127);
        EXPECT_GT(f.filter.GetStaticCoefficient(), 40.0f);
        const StereoRender out = f.Render(Noise(44100, 1.0f, 3));
        EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size())) << type;
        EXPECT_LT(qxtest::Peak(out.left.data(), out.left.size()), 10.0) << type;
    }
}

// --- Activity and bad binding --------------------------------------------------------------------

TEST(NonlinearFilter, MissingStreamsOrBadBusesRenderAndCommitNothing)
{
    using qxtest::BadBinding;
    const struct {
        const char* name;
        BadBinding binding;
        bool stereoInput;
    } cases[] = {
        {"no resonance stream", BadBinding::kNoResonance, false},
        {"no level stream", BadBinding::kNoLevel, false},
        {"no pan stream", BadBinding::kNoPan, false},
        {"no input bus", BadBinding::kNoInput, false},
        {"no output bus", BadBinding::kNoOutput, false},
        {"one-channel output bus", BadBinding::kNarrowOutput, false},
        {"stereo input cannot be read as mono", BadBinding::kNone, true},
        {"22000 Hz", BadBinding::kLowRate, false},
    };
    // Each row spoils one thing on an otherwise working voice, so a silent result can be put down
    // to that one fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Xm f;
        InBuffer2_c mono;
        mono.Setup("mono", kEngineBlockSize, 1, qxtest::kZeroBlock, true, false);
        f.BindBadly(f.filter, c.binding, &mono);
        // The extra one-channel bus is begun by hand, so that the later check on its content
        // speaks for this chunk.
        mono.BeginBlock(64);
        const std::vector<float> x(64, 0.5f);
        const StereoRender out = f.Render(x, 64, c.stereoInput ? &x : nullptr);
        EXPECT_EQ(out.committedChunks, 0);
        EXPECT_FALSE(mono.HasContent());
        EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.left.size(), 0.0));
        // The bypass route without streams writes nothing either.
        f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        // A new block on the output bus separates the two checks: content found after this could
        // only have come from the bypass call.
        f.stereo.BeginBlock(64);
        f.filter.RouteBypass(64);
        EXPECT_FALSE(f.stereo.HasContent());
    }
}

// --- Measured responses ---------------------------------------------------------------------------

struct ResponseCase {
    // The slopes are in dB per octave, below and above the cutoff, and 0 means that side is not
    // measured. The ratio comes from stacking equal one-pole stages: n of them are 3 dB down at
    // sqrt(2^(1/n) - 1) of the stage cutoff, which is 0.6436 for two and about 0.435 for four.
    // High-pass types use the reciprocal.
    int32_t type;
    double slopeLow;
    double slopeHigh;
    double threeDbRatio;  // of the stage cutoff; 0: not measured
};

// Resonance 0 leaves no feedback: LP12 is two equal one-pole stages (-3 dB at 0.644 of a stage's
// cutoff), LP24 four (0.435); the high-pass types mirror them; BP24 is three low-pass stages and
// one high-pass.
const ResponseCase kResponses[] = {
    {FilterXM_c::kTypeLP12, 0, -12, 0.6436}, {FilterXM_c::kTypeLP24, 0, -24, 0.4349},
    {FilterXM_c::kTypeHP12, 12, 0, 1.0 / 0.6436}, {FilterXM_c::kTypeHP24, 24, 0, 1.0 / 0.4349},
    {FilterXM_c::kTypeBP12, 6, -6, 0}, {FilterXM_c::kTypeBP24, 6, -18, 0},
};

TEST(NonlinearFilter, ResponsesHaveTheirSlopesAndCutoffsAtBothRates)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double hz : {150.0, 600.0}) {
            for (const ResponseCase& c : kResponses) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, cutoff " + std::to_string(hz) + ", type " +
                             std::to_string(c.type));
                Xm f(static_cast<float>(rate), c.type);
                // The stream value only aims near the wanted frequency; the expected figures below
                // are built on the exact stage cutoff that this value gives at this rate.
                const double x = StreamFor(hz);
                f.cutoff.fill(static_cast<float>(x));
                const bool highPass = c.type == FilterXM_c::kTypeHP12 || c.type == FilterXM_c::kTypeHP24;
                const double fc = StageCutoffHz(x, rate, highPass);
                const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 32768, 0.01f);
                auto db = [&](double at) { return qxtest::ResponseDbAt(mag, rate, at); };
                // The octave above, as far up as it keeps clear of the top of the band.
                const double top = 16 * fc <= rate / 8 ? 16 * fc : 8 * fc;
                // The slope is read over one octave that ends at top. With a stage cutoff of 600
                // Hz at 44.1 kHz, 16 × 600 = 9600 lies above 44100 / 8 = 5512.5, so top becomes
                // 4800 and the octave runs from 2400 Hz.
                if (c.slopeHigh != 0) {
                    EXPECT_NEAR(db(top) - db(top / 2), c.slopeHigh, 2.0);
                }
                if (c.slopeLow != 0) {
                    EXPECT_NEAR(db(fc / 8) - db(fc / 16), c.slopeLow, 2.0);
                }
                // The pass-band level is read far from the cutoff, at fc / 64 for low-pass and up
                // to 64 fc for high-pass, but no higher than a sixth of the rate, where the
                // response could bend towards the top of the band.
                if (c.threeDbRatio > 0.0) {
                    const bool lowPass = c.threeDbRatio < 1.0;
                    const double expected = c.threeDbRatio * fc;
                    const double reference = lowPass ? db(fc / 64) : db(std::min(64 * fc, rate / 6));
                    double f3 = lowPass ? fc / 16 : std::min(32 * fc, rate / 6);
                    // Walks from the pass band towards the cutoff in steps of half a per cent,
                    // upwards for low-pass and downwards for high-pass, until the response has
                    // dropped 3 dB. The limits at 1 Hz and half the rate end the walk when no such
                    // point exists, and the ratio check then fails.
                    while (db(f3) > reference - 3.0 && f3 > 1.0 && f3 < rate / 2)
                        f3 *= lowPass ? 1.005 : 0.995;
                    EXPECT_NEAR(f3 / expected, 1.0, 0.08) << "stage cutoff " << fc << " -3 dB at " << f3;
                }
            }
        }
    }
}

// The static types against the stage equations written plainly, at full resonance with loud
// input, with both kernel sets: the kernels' grouping of the terms (and the wide set's fused
// multiply-adds) change nothing audible.
TEST(NonlinearFilter, StaticTypesFollowTheStageEquations)
{
    const std::vector<float> x = Noise(8192, 0.9f, 11);
    for (const bool wide : {false, true}) {
        const qxtest::KernelSetScope set(wide);
        for (const int32_t type : {FilterXM_c::kTypeLP12, FilterXM_c::kTypeHP12, FilterXM_c::kTypeBP12}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (wide ? " wide" : " plain"));
            // StaticXm fixes the cutoff at 3000, so a is about 0.136 below. The reference loop
            // uses the coefficient the filter reports, so this test covers the stage equations and
            // not how the coefficient is derived.
            StaticXm f(type, 100);
            const std::vector<float> out = f.Render(x).left;
            const double a = f.filter.GetStaticCoefficient();
            // The feedback gain at full resonance: 8.3 × 0.5625 + 2 = 6.66875. Casting to float
            // gives the constants float precision, while the loop itself runs in double.
            const double G = static_cast<float>(8.3 * 0.75 * 0.75 + 2.0);
            const float b = static_cast<float>(a);
            // E and D enter only the high-pass branch: E scales what is fed back and D the output.
            // With b = 0.136 they come to about 0.993 and 0.192.
            const double E = 1.0f - 0.4f * b * b;
            const double D = (1.0f - 0.3f * b) * (1.2f - 1.0f);
            // An odd curve that bends loud feedback down: its slope is 3.3 × 0.33 / 1.1 = 0.99
            // near zero and falls towards 0.6 × 0.33 = 0.198 for large values; m = 1 gives 0.77.
            // This is what holds the ringing at a finite level.
            auto saturate = [](double m) { return (std::fabs(m) + 0.6 * m * m + 3.3) * m * 0.33 / (m * m + 1.1); };
            double s1 = 0.0, s2 = 0.0, fb = 0.0, worst = 0.0, peak = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                double y;
                if (type == FilterXM_c::kTypeHP12) {
                    // The high-pass stages take both differences from the old states before either
                    // state moves, and the gain G is applied after the saturation.
                    const double h1 = x[i] + fb - s1;
                    const double h2 = h1 - s2;
                    s1 += h1 * a;
                    s2 += h2 * a;
                    fb = saturate(E * s2) * G;
                    y = h2 * D;
                } else {
                    // Here the order is the other way round: s2 follows the s1 just updated, and G
                    // is applied before the saturation. In both branches fb is used one sample
                    // later, so moving its line above the stages would change the response.
                    s1 += (x[i] + fb - s1) * a;
                    s2 += (s1 - s2) * a;
                    fb = saturate((s1 - s2) * (a + 1.0) * G);
                    y = type == FilterXM_c::kTypeLP12 ? s2 : s1 - s2;
                }
                worst = std::max(worst, std::fabs(out[i] - y));
                peak = std::max(peak, std::fabs(y));
            }
            // Guards against an empty comparison: two silent signals would also differ by less
            // than the limit.
            EXPECT_GT(peak, 0.1);
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// Every type, modulated with moving controls and static, at full resonance with loud input: the
// wide kernels' renders lie at least 120 dB below the signal from the plain kernels'.
TEST(NonlinearFilter, WideKernelsSoundAsThePlainOnes)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    const std::vector<float> x = Noise(16384, 0.9f, 23);
    auto render = [&x](int32_t type, bool modulated, bool wide) {
        // The scope must exist before the render and ends with this lambda, so one render's kernel
        // set does not carry over into the next.
        const qxtest::KernelSetScope set(wide);
        Fixture f(44100.0f);
        f.SetParameter(FilterXM_c::kParamType, type);
        f.SetParameter(FilterXM_c::kParamResonance, 100);
        f.SetParameter(FilterXM_c::kParamCutoff, 2000);
        // The static render is made by detaching the streams. The loop below still fills the
        // arrays, but then the filter follows only the parameters.
        if (!modulated)
            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        for (int32_t t = 0; t < Fixture::kTicks; ++t) {
            // Cutoff swings over 0.2..0.8, resonance over 0.6..1 and pan over -0.5..0.5, at
            // different speeds, so the ticks bring changing combinations of coefficients to both
            // kernel sets.
            f.cutoff[t] = 0.5f + 0.3f * static_cast<float>(std::sin(0.4 * t));
            f.resonance[t] = 0.8f + 0.2f * static_cast<float>(std::cos(0.3 * t));
            f.pan[t] = 0.5f * static_cast<float>(std::sin(0.2 * t));
        }
        f.NoteOn();
        return f.Render(x);
    };
    for (int32_t type = 1; type <= 7; ++type) {
        for (const bool modulated : {true, false}) {
            // The other types render silence without streams and would fail the peak check below.
            if (!modulated && type != 1 && type != 3 && type != 5)
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << (modulated ? " modulated" : " static"));
            const StereoRender plain = render(type, modulated, false);
            const StereoRender wide = render(type, modulated, true);
            EXPECT_GT(qxtest::Peak(plain.left.data(), plain.left.size()), 0.1);
            // -120 dB is a difference of one part in a million of the signal's amplitude.
            EXPECT_LT(qxtest::DifferenceDb(plain.left, wide.left), -120.0);
            EXPECT_LT(qxtest::DifferenceDb(plain.right, wide.right), -120.0);
        }
    }
}

// The wide low-pass step carries its feedback in two parts: after the plain kernels or a high-pass
// type it takes over the feedback whole, mid-note.
TEST(NonlinearFilter, KernelSetOrTypeChangesMidNoteKeepTheFeedback)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    const std::vector<float> first = Noise(4096, 0.9f, 31);
    const std::vector<float> second = Noise(4096, 0.9f, 32);
    struct Case {
        const char* name;
        int32_t typeBefore;
        bool wideBefore;
    };
    const Case cases[] = {
        {"plain LP12, then wide", FilterXM_c::kTypeLP12, false},
        {"wide HP12, then wide LP12", FilterXM_c::kTypeHP12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both renders share the same first half, with the same type and kernel set. Only the
        // kernels of the second half differ, so a difference there means that the carried state
        // was taken over wrongly.
        auto render = [&](bool wideAfter) {
            Xm f(44100.0f, c.typeBefore);
            f.cutoff.fill(0.5f);
            f.resonance.fill(0.9f);
            f.level.fill(0.7f);
            {
                // The inner block ends the first scope before the second one starts, so the two
                // kernel choices do not nest.
                const qxtest::KernelSetScope set(c.wideBefore);
                f.Render(first);
            }
            f.SetParameter(FilterXM_c::kParamType, FilterXM_c::kTypeLP12);
            const qxtest::KernelSetScope set(wideAfter);
            return f.Render(second);
        };
        const StereoRender plain = render(false);
        const StereoRender wide = render(true);
        EXPECT_GT(qxtest::Peak(plain.left.data(), plain.left.size()), 0.1);
        EXPECT_LT(qxtest::DifferenceDb(plain.left, wide.left), -120.0);
    }
}

TEST(NonlinearFilter, FlatIsFlatWithoutResonance)
{
    Xm f(44100.0f, FilterXM_c::kTypeFlat);
    // The cutoff is put in the middle of the tested band (1000 Hz is a stream value of about
    // 0.544), where a bump or dip left by the stages would show most clearly.
    f.cutoff.fill(static_cast<float>(StreamFor(1000.0)));
    const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 16384, 0.01f);
    for (const double hz : {50.0, 500.0, 1000.0, 5000.0, 15000.0})
        EXPECT_NEAR(qxtest::ResponseDbAt(mag, 44100.0, hz), 0.0, 0.1) << hz;
}

// Below a resonance of 0.25 (feedback gain 2) the peak over the pass band grows with resonance;
// from there on the filter rings on by itself after an impulse.
TEST(NonlinearFilter, ResonancePeaksRiseWithResonanceUntilItSelfOscillates)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double hz : {400.0, 1500.0}) {
            for (int32_t type = 1; type <= 7; ++type) {
                double previous = -1e9;
                // Two values lie below the 0.25 limit and one above it. They have to rise in this
                // order, because each result is compared with the one before it.
                for (const float resonance : {0.05f, 0.2f, 0.3f}) {
                    Xm f(static_cast<float>(rate), type);
                    f.cutoff.fill(static_cast<float>(StreamFor(hz)));
                    f.resonance.fill(resonance);
                    // The impulse is very small so that the saturation works on its nearly
                    // straight part and the spectrum shows the linear peak, not a flattened one.
                    const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 32768, 0.001f);
                    const double passDb = qxtest::ResponseDbAt(
                        mag, rate, type == 3 || type == 4 ? rate / 5 : (type == 5 || type == 6 ? 1000.0 : 20.0));
                    double peak = 0.0;
                    for (double m : mag)
                        peak = std::max(peak, m);
                    // For low-pass types and FLAT the rise is counted from the level at 20 Hz, for
                    // high-pass types from the level at a fifth of the rate. Band-pass types have
                    // no flat pass band to compare with, so their peak counts as it stands.
                    const double rise = qxtest::ToDb(peak) - (type == 5 || type == 6 ? 0.0 : passDb);
                    SCOPED_TRACE(std::to_string(rate) + " Hz, cutoff " + std::to_string(hz) + ", type " +
                                 std::to_string(type) + ", resonance " + std::to_string(resonance));
                    if (resonance < 0.25f) {
                        // Each peak must beat the last by half a dB; the starting value of -1e9
                        // lets the first one through.
                        EXPECT_GT(rise, previous + 0.5);
                    } else {
                        // A filter that rings on keeps adding energy at one frequency through the
                        // whole capture, so its spectrum peak towers above that of a response
                        // which dies away.
                        EXPECT_GT(qxtest::ToDb(peak), 60.0);
                    }
                    previous = rise;
                }
            }
        }
    }
}

// --- Control ticks across chunk lengths -----------------------------------------------------------

TEST(NonlinearFilter, ABlockOfThirteenFramesRunsTwoTicks)
{
    Xm f(44100.0f, FilterXM_c::kTypeFlat);
    f.level[0] = 1.0f;
    f.level[1] = 0.5f;
    // A trap for reading too far: a third tick would pull the level towards 100, and the result
    // could not come near the expected one.
    f.level[2] = 100.0f;
    f.Render(std::vector<float>(13, 0.0f), 13);
    // The first 8 frames bring the level to 1, and the remaining 5 go five eighths of the way to
    // 0.5: 1 - 0.5 × 5 / 8 = 0.6875. The ramp is cut off by the block's end, not squeezed into it.
    EXPECT_NEAR(f.filter.GetCurrentLevel(), 1.0f - 0.5f * 5.0f / 8.0f, 1e-6);
}

TEST(NonlinearFilter, ChunkedRendersMatchOneBlockRender)
{
    const std::vector<float> x = Noise(4096, 0.5f, 8);
    for (int32_t type = 1; type <= 7; ++type) {
        auto staticRender = [&](int32_t chunk) {
            StaticXm f(type, 50);
            return f.Render(x, chunk).left;
        };
        auto modulatedRender = [&](int32_t chunk) {
            Xm f(44100.0f, type);
            f.cutoff.fill(0.6f);
            f.resonance.fill(0.4f);
            f.level.fill(0.7f);
            f.pan.fill(0.3f);
            // Silence long enough for the cutoff, level and pan to settle. Blocks of different
            // lengths move these controls at different speeds, so unsettled ones would make the
            // renders differ for a reason this test is not about.
            f.Render(std::vector<float>(2048, 0.0f));
            return f.Render(x, chunk);
        };
        const std::vector<float> staticWhole = staticRender(256);
        const StereoRender whole = modulatedRender(256);
        for (const int32_t chunk : {1, 3, 12, 100, 256}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", chunk " + std::to_string(chunk));
            // With no control ticks the static render must be identical for any split, down to the
            // last bit. The modulated one only has to agree within 1e-4, because its ticks start
            // anew with each chunk.
            EXPECT_EQ(staticRender(chunk), staticWhole);
            const StereoRender part = modulatedRender(chunk);
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max({worst, std::fabs(double(part.left[i]) - whole.left[i]),
                                  std::fabs(double(part.right[i]) - whole.right[i])});
            EXPECT_LT(worst, 1e-4);
        }
    }
}

// --- Two filters side by side ----------------------------------------------------------------------

// Two filter voices wired as a voice's two slots: in series the first writes the second's slot bus;
// beside each other each reads its own slot and both write one stereo bus, or each its own.
struct FilterPair {
    enum class Wiring { kSeries, kBesideSharedOutput, kBesideOwnOutputs };

    // Fills both filters' controls, wires the outputs and only then starts the notes, so that both
    // note-ons see the final types, streams and buses. With separate outputs the fixtures' own
    // wiring stays as it is.
    FilterPair(Wiring how, int32_t typeA, int32_t typeB) : wiring(how)
    {
        for (Fixture* f : {&a, &b}) {
            f->SetParameter(FilterXM_c::kParamResonance, 90);
            for (int32_t t = 0; t < Fixture::kTicks; ++t) {
                // The second filter's controls run 11 ticks ahead, so the two hear different
                // values on the same tick, and a pair that mixed up their streams would give a
                // different result.
                const double w = t + (f == &b ? 11.0 : 0.0);
                f->cutoff[t] = 0.55f + 0.35f * static_cast<float>(std::sin(0.37 * w));
                f->resonance[t] = 0.7f + 0.3f * static_cast<float>(std::cos(0.29 * w));
                f->level[t] = 0.8f + 0.2f * static_cast<float>(std::sin(0.51 * w));
                f->pan[t] = 0.9f * static_cast<float>(std::sin(0.23 * w));
            }
        }
        a.SetParameter(FilterXM_c::kParamType, typeA);
        b.SetParameter(FilterXM_c::kParamType, typeB);
        if (how == Wiring::kSeries)
            a.filter.SetOutputBuses(&b.slot, nullptr);
        else if (how == Wiring::kBesideSharedOutput)
            a.filter.SetOutputBuses(&b.stereo, nullptr);
        a.NoteOn();
        b.NoteOn();
    }

    bool series() const { return wiring == Wiring::kSeries; }

    // Both slots' inputs (the second's only beside), then either the pair or the two in turn as
    // the voice runs them: in series the second slot's bus is folded to its left side between.
    // Returns every sample of the four buses and whether the pair ran every chunk.
    std::vector<float> Render(const std::vector<float>& xa, const std::vector<float>& xb, int32_t chunk, bool asPair)
    {
        std::vector<float> out;
        bool allPaired = true;
        const int32_t total = static_cast<int32_t>(xa.size());
        for (int32_t at = 0; at < total; at += chunk) {
            const int32_t n = std::min(chunk, total - at);
            a.BeginChunk(xa.data() + at, n);
            // In series the second slot gets no input of its own, because the first filter writes
            // into it during the chunk.
            b.BeginChunk(series() ? nullptr : xb.data() + at, n);
            if (asPair) {
                // The call stands to the left of && on purpose: the other way round, one refused
                // chunk would stop the later ones from being processed at all.
                allPaired = a.filter.ProcessPair(b.filter, series(), n) && allPaired;
            } else {
                a.filter.ProcessBlock(n);
                // The first filter leaves stereo in the slot, but the second reads its input as
                // mono and would render nothing from a stereo bus. The paired route gets no such
                // help here and must do this step itself.
                if (series() && b.slot.GetContent() == kContentStereo)
                    b.slot.MixDownToMono(false);
                b.filter.ProcessBlock(n);
            }
            for (InBuffer2_c* bus : {&a.stereo, &b.slot, &b.stereo}) {
                float* l = nullptr;
                float* r = nullptr;
                // The content state is stored ahead of the samples, so a bus left empty differs
                // from one that holds written zeros.
                out.push_back(static_cast<float>(bus->GetContent()));
                if (bus->GetContent() != kContentNone && bus->GetReadStereo(&l, &r)) {
                    out.insert(out.end(), l, l + n);
                    out.insert(out.end(), r, r + n);
                }
            }
        }
        EXPECT_TRUE(allPaired);
        for (const Fixture* f : {&a, &b}) {
            const FilterXM_c::State_s& s = f->filter.GetState();
            for (const double v : {s.s1, s.s2, s.s3, s.s4, s.fb, s.m, s.r}) {
                float halves[2];
                // Each double is split into the bytes of two floats. Converting it to float
                // instead would round away small differences in the carried state, which is
                // exactly what the comparison is after.
                std::memcpy(halves, &v, sizeof halves);
                out.insert(out.end(), halves, halves + 2);
            }
            out.insert(out.end(), {f->filter.GetCurrentLevel(), f->filter.GetPan(), f->filter.GetCutoffState()});
        }
        return out;
    }

    Wiring wiring;
    Fixture a;
    Fixture b;
};

std::vector<uint32_t> Bits(const std::vector<float>& x)
{
    // Comparing the bit patterns is stricter than comparing floats: 0 and -0 count as different,
    // while two NaNs with the same bits count as equal.
    std::vector<uint32_t> bits(x.size());
    std::memcpy(bits.data(), x.data(), x.size() * sizeof(float));
    return bits;
}

// The pair's samples, bus states and carried state are bit for bit those of the two filters run in
// turn: in series (the second hearing the first) and beside, into one bus or two, every response,
// both kernel sets, chunks that end inside a tick or hold one.
TEST(NonlinearFilter, APairRendersBitForBitAsTheTwoFiltersInTurn)
{
    using Wiring = FilterPair::Wiring;
    const std::vector<float> xa = Noise(1500, 0.9f, 41);
    const std::vector<float> xb = Noise(1500, 0.6f, 42);
    const struct {
        const char* name;
        Wiring wiring;
    } wirings[] = {{"series", Wiring::kSeries},
                   {"beside, one output", Wiring::kBesideSharedOutput},
                   {"beside, two outputs", Wiring::kBesideOwnOutputs}};
    for (const bool wide : {false, true}) {
        // Skips only the wide round, so processors without those kernels still check the plain
        // ones.
        if (wide && !qx::WideKernelsAvailable())
            continue;
        const qxtest::KernelSetScope set(wide);
        for (const auto& w : wirings) {
            for (int32_t type = 1; type <= 7; ++type) {
                // A tick is 8 frames long, so 1 and 5 end inside one, 8 holds exactly one, 13 one
                // and a part, and 256 holds 32. The 1500 frames leave a last chunk of 220 in the
                // 256 case, which also ends inside a tick.
                for (const int32_t chunk : {1, 5, 8, 13, 256}) {
                    SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "plain, ") << w.name << ", type " << type
                                                    << ", chunk " << chunk);
                    // Two separate pairs with equal settings, since a render moves the carried
                    // state and cannot be repeated on the same filters.
                    FilterPair inTurn(w.wiring, type, type);
                    FilterPair paired(w.wiring, type, type);
                    const std::vector<float> expected = inTurn.Render(xa, xb, chunk, false);
                    const std::vector<float> got = paired.Render(xa, xb, chunk, true);
                    // The lengths come first: a bus that stayed empty on one side adds no samples,
                    // and everything after it would be compared out of step.
                    ASSERT_EQ(got.size(), expected.size());
                    EXPECT_EQ(Bits(got), Bits(expected));
                }
            }
        }
    }
}

// Where the two cannot run side by side the pair does nothing at all, and the caller runs them in
// turn.
TEST(NonlinearFilter, APairThatCannotRunSideBySideLeavesEverythingAsItWas)
{
    using Wiring = FilterPair::Wiring;
    // askSeries is what the caller claims and wiring is how the buses really run; two rows set
    // them against each other. The other rows spoil a pair whose claim is right, apart from the
    // last, which changes nothing and pairs a filter with itself.
    const struct {
        const char* what;
        Wiring wiring;
        bool askSeries;
        std::function<void(FilterPair&)> spoil;
    } cases[] = {
        {"two responses", Wiring::kSeries, true,
         [](FilterPair& p) {
             p.b.SetParameter(FilterXM_c::kParamType, FilterXM_c::kTypeLP24);
             p.b.filter.Update(kUpdateParameter, 0, FilterXM_c::kParamType);
         }},
        {"the second without streams", Wiring::kBesideOwnOutputs, false,
         [](FilterPair& p) { p.b.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr); }},
        {"beside, asked as series", Wiring::kBesideOwnOutputs, true, [](FilterPair&) {}},
        {"series, asked as beside", Wiring::kSeries, false, [](FilterPair&) {}},
        {"the second writing the first's input", Wiring::kBesideOwnOutputs, false,
         [](FilterPair& p) { p.b.filter.SetOutputBuses(&p.a.slot, nullptr); }},
        {"a one-channel output", Wiring::kBesideOwnOutputs, false,
         [](FilterPair& p) { p.b.filter.SetOutputBuses(&p.b.second, nullptr); }},
        {"the pair is one filter", Wiring::kBesideOwnOutputs, false, [](FilterPair&) {}},
    };
    const std::vector<float> x = Noise(64, 0.9f, 43);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterPair p(c.wiring, FilterXM_c::kTypeLP12, FilterXM_c::kTypeLP12);
        c.spoil(p);
        // The row is recognised by its text, so changing that name in the table would quietly turn
        // it into an ordinary pair.
        FilterXM_c& next = std::string(c.what) == "the pair is one filter" ? p.a.filter : p.b.filter;
        // The state is copied after the spoiling step, so that only what ProcessPair does can show
        // up as a difference.
        const FilterXM_c::State_s before = p.b.filter.GetState();
        p.a.BeginChunk(x.data(), 64);
        p.b.BeginChunk(x.data(), 64);
        EXPECT_FALSE(p.a.filter.ProcessPair(next, c.askSeries, 64));
        for (InBuffer2_c* bus : {&p.a.stereo, &p.b.stereo, &p.a.second, &p.b.second})
            EXPECT_EQ(bus->GetContent(), kContentNone);
        // The level is still 0 from the note-on, so not even the first step of the ramp has been
        // taken. A refusal must come before anything is changed, because the caller then runs the
        // same chunk again, filter by filter.
        EXPECT_EQ(p.a.filter.GetCurrentLevel(), 0.0f);
        EXPECT_EQ(std::memcmp(&before, &p.b.filter.GetState(), sizeof before), 0);
        // Each still renders on its own.
        p.a.filter.ProcessBlock(64);
        EXPECT_NE(p.a.filter.GetCurrentLevel(), 0.0f);
    }
}

// --- Stability ------------------------------------------------------------------------------------

// +24 dBFS square and noise at full resonance, every type, modulated and static, at 44.1 and
// 192 kHz: the output stays finite and below 50 (about three times the input).
TEST(NonlinearFilter, StaysBoundedAtFullResonanceWithLoudInput)
{
    // +24 dB as a factor: 10^(24 / 20) = 15.85.
    const float loud = 15.85f;
    for (const double rate : {44100.0, 192000.0}) {
        const size_t n = static_cast<size_t>(rate);
        std::vector<float> square(n);
        const std::vector<float> noise = Noise(n, loud, 11);
        // Half a period in whole samples: 44100 / 220 gives 200, so the square wave runs at about
        // 110 Hz.
        const size_t half = static_cast<size_t>(rate / 220.0);
        for (size_t i = 0; i < n; ++i)
            square[i] = (i / half) % 2 ? loud : -loud;
        for (int32_t type = 1; type <= 7; ++type) {
            for (const bool modulated : {true, false}) {
                for (const float cut : {0.05f, 0.5f, 1.0f}) {
                    // The cast gives both list entries the same pointer type: square is not const
                    // and noise is, and a braced list in a range loop needs a single type.
                    for (const std::vector<float>* signal : {static_cast<const std::vector<float>*>(&square), &noise}) {
                        Fixture f(static_cast<float>(rate));
                        f.SetParameter(FilterXM_c::kParamType, type);
                        f.SetParameter(FilterXM_c::kParamResonance, 100);
                        // The parameter sets the cutoff of the static render and the stream below
                        // that of the modulated one. For cut = 0.5 the parameter is 25 + 10987.5,
                        // cut down to 11012.
                        f.SetParameter(FilterXM_c::kParamCutoff, static_cast<int32_t>(25 + cut * 21975));
                        if (!modulated)
                            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
                        f.SetControls(cut, 1.0f, 1.0f, 0.0f);
                        f.NoteOn();
                        const StereoRender out = f.Render(*signal);
                        ASSERT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()))
                            << rate << " type " << type << " modulated " << modulated << " cut " << cut;
                        EXPECT_LT(qxtest::Peak(out.left.data(), out.left.size()), 50.0)
                            << rate << " type " << type << " modulated " << modulated << " cut " << cut;
                    }
                }
            }
        }
    }
}

TEST(NonlinearFilter, NonFiniteInputLeavesNoNaNPastTheNextNoteOn)
{
    for (const bool stolen : {false, true}) {
        for (int32_t type = 1; type <= 7; ++type) {
            Xm f(44100.0f, type);
            f.resonance.fill(0.5f);
            std::vector<float> bad(64, 0.25f);
            bad[10] = std::nanf("");
            bad[20] = -INFINITY;
            // This block's own output is not checked; it only brings NaN and minus infinity into
            // the filter's state.
            f.Render(bad);
            // The stolen note-on is the harder case, since it normally keeps the old state. State
            // that is not finite must not survive it, or the feedback would carry it through the
            // whole next note.
            f.NoteOn(60, stolen);
            const StereoRender out = f.Render(std::vector<float>(256, 0.25f));
            EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size())) << type << " stolen " << stolen;
            EXPECT_TRUE(std::isfinite(f.filter.GetState().fb));
        }
    }
}

// --- Threads --------------------------------------------------------------------------------------

TEST(NonlinearFilterThreaded, ParameterAndRateChangesWhileRenderingStayClean)
{
    Xm f(44100.0f, FilterXM_c::kTypeLP24);
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        int32_t i = 0;
        while (!stop.load()) {
            // The rate is changed here while blocks are being rendered, without disabling the
            // filter first, along with its type, so a block may meet a new rate and an old type or
            // the reverse.
            f.filter.SetSampleRate(i % 2 ? 48000.0f : 96000.0f);
            f.SetParameter(FilterXM_c::kParamCutoff, 100 + (i * 37) % 20000);
            f.SetParameter(FilterXM_c::kParamType, 1 + i % 7);
            f.SetParameter(FilterXM_c::kParamResonance, i % 101);
            ++i;
        }
    });
    const std::vector<float> x(256, 0.3f);
    bool finite = true;
    for (int32_t block = 0; block < 400; ++block) {
        // The render runs on the test's own thread and the changes on the other, so the finite
        // flag has one owner and needs no atomic.
        const StereoRender out = f.Render(x);
        finite = finite && qxtest::AllFinite(out.left.data(), out.left.size());
    }
    // The changing thread loops until this flag is set, so it must come before the join. The join
    // in turn comes before the second part, which needs the parameters at rest.
    stop = true;
    ui.join();
    EXPECT_TRUE(finite);
    std::thread audio([&] {
        for (int32_t block = 0; block < 50; ++block) {
            f.Render(x);
        }
    });
    // Called while the other thread may be in the middle of a block; it must still report success.
    EXPECT_TRUE(f.filter.Disable());
    audio.join();
    // Disabling outlasts the audio thread: a later render on this thread commits no chunk either.
    EXPECT_EQ(f.Render(x).committedChunks, 0);
}

}  // namespace
