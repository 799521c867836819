// The state-variable voice filter: its control values and coefficients, which kernel a block runs,
// the measured responses of every type, control ticks across chunk lengths, stability at full
// resonance with loud input, and parameter and sample-rate changes from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/state_variable_filter.h"
#include "framework/parameter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"
#include "tests/support/kernel_set_scope.h"

namespace {

using qxtest::Impulse;
using qxtest::StereoRender;
using Fixture = qxtest::OwnedFilterVoice<FilterSV3_c>;

constexpr double kPi = 3.141592653589793;

// A fixture with a note on and the type chosen.
struct Sv : Fixture {
    explicit Sv(float rate = 44100.0f, int32_t type = FilterSV3_c::kTypeLP12) : Fixture(rate)
    {
        SetParameter(FilterSV3_c::kParamType, type);
        NoteOn();
    }
};

// The coefficient glide's resting value for a cutoff stream value, and the cutoff in Hz that the
// integrator coefficient g = F (2 - F) gives (f = 2 sin(pi fc / fs)).
double RestingF(double x, double rate)
{
    const double t = 10.0 * x - 5.0;
    const double p = ((0.00082312050791077 * t + 0.0157739370387826) * t + 0.174502948013078) * t + 1.0;
    const double kappa = std::clamp(0.2 / rate * 44100.0, 0.02, 0.2);
    return p * p * p * p * 0.03125 * kappa / 0.2;
}
double CutoffHz(double x, double rate)
{
    const double F = RestingF(x, rate);
    return rate / kPi * std::asin(F * (2.0 - F) / 2.0);
}
// The stream value whose cutoff lies near hz (the glide's curve is 2^(10 (x - 1)) to within 1 %).
double StreamFor(double hz)
{
    return 1.0 + std::log2(hz * kPi / 44100.0) / 10.0;
}

// Frequency where the response first falls 3 dB below the reference, searched from `from`
// upwards (or downwards when `down`), in steps of 0.5 %.
double ThreeDbPoint(const std::vector<double>& mag, double rate, double referenceDb, double from, bool down)
{
    double f = from;
    for (int32_t i = 0; i < 2000; ++i) {
        if (qxtest::ResponseDbAt(mag, rate, f) < referenceDb - 3.0)
            return f;
        f *= down ? 0.995 : 1.005;
    }
    return 0.0;
}

// --- Control values, coefficients and the first frames: the numeric checks -----------------------

TEST(StateVariableFilter, ControlValuesFollowCutoffKeyFollowAndResonance)
{
    struct Case {
        int32_t cutoff;
        int32_t keyFollow;  // hundredths
        int32_t key;
        int32_t resonance;
        float control0;
        float control1;
        float staticCoefficient;
    };
    const Case cases[] = {
        {20000, 0, 60, 0, 1.0f, 0.0f, 1.0f},
        {40, 0, 60, 0, -0.12070f, 0.0f, 0.002f},
        {10000, 0, 60, 50, 0.875f, 0.5f, 0.5f},
        {10000, 100, 72, 100, 1.0f, 1.0f, 1.0f},    // one octave above the centre doubles it
        {10000, 100, 48, 0, 0.75f, 0.0f, 0.25f},
        {10000, 50, 84, 0, 1.0f, 0.0f, 1.0f},       // half key follow, two octaves
    };
    for (const Case& c : cases) {
        Fixture f;
        f.SetParameter(FilterSV3_c::kParamCutoff, c.cutoff);
        f.SetParameter(FilterSV3_c::kParamCutKeyF, c.keyFollow);
        f.SetParameter(FilterSV3_c::kParamResonance, c.resonance);
        f.NoteOn(c.key);
        SCOPED_TRACE(c.cutoff);
        EXPECT_NEAR(f.filter.GetControlValue(0), c.control0, 1e-4);
        EXPECT_NEAR(f.filter.GetControlValue(1), c.control1, 1e-6);
        EXPECT_NEAR(f.filter.GetStaticCoefficient(), c.staticCoefficient, 1e-5);
        EXPECT_EQ(f.filter.GetControlValue(2), 0.0f);
    }
}

TEST(StateVariableFilter, BeforeAnyNoteTheControlsAreTheirConstructionValues)
{
    FilterSV3_c filter;
    EXPECT_EQ(filter.GetControlValue(0), 1.0f);
    EXPECT_EQ(filter.GetControlValue(1), 0.0f);
    EXPECT_EQ(filter.GetType(), 0);
    EXPECT_EQ(filter.GetModuleCode(), ('V' << 24) | ('F' << 16) | ('S' << 8) | '0');
}

TEST(StateVariableFilter, TempoChangesLeaveEveryDerivedValueAlone)
{
    Sv f;
    f.filter.GetCurrentRow()[FilterSV3_c::kParamCutoff].SetRawValue(40);
    f.filter.Update(kUpdateTempo, 0, -1);
    EXPECT_EQ(f.filter.GetControlValue(0), 1.0f);
    f.filter.Update(kUpdateParameter, 0, FilterSV3_c::kParamCutoff);
    EXPECT_NEAR(f.filter.GetControlValue(0), -0.1207f, 1e-4);
}

TEST(StateVariableFilter, ATypeChangeIsHeardOnlyAfterTheNextUpdate)
{
    Sv f(44100.0f, FilterSV3_c::kTypeLP12);
    f.filter.GetCurrentRow()[FilterSV3_c::kParamType].SetRawValue(FilterSV3_c::kTypeBP24);
    EXPECT_EQ(f.filter.GetType(), FilterSV3_c::kTypeLP12);
    f.filter.Update(kUpdateParameter, 0, FilterSV3_c::kParamType);
    EXPECT_EQ(f.filter.GetType(), FilterSV3_c::kTypeBP24);
}

// What a fresh LP12 note (unless said otherwise) gives after `frames` frames of `input`, with the
// streams set by `setup`.
double After(int32_t frames, float input, const std::function<void(Sv&)>& setup,
             const std::function<double(Sv&, const StereoRender&)>& measure, float rate = 44100.0f,
             int32_t type = FilterSV3_c::kTypeLP12)
{
    Sv f(rate, type);
    setup(f);
    f.NoteOn();
    if (frames == 0) {
        f.slot.BeginBlock(8);
        f.stereo.BeginBlock(8);
        f.filter.ProcessBlock(0);
    }
    const StereoRender out = f.Render(std::vector<float>(static_cast<size_t>(frames), input));
    return measure(f, out);
}

// The coefficient start, glide, damping, level ramp, first frames and pan gains at known controls.
TEST(StateVariableFilter, KnownValuesOfCoefficientsLevelAndPan)
{
    using F = FilterSV3_c;
    const auto nothing = [](Sv&) {};
    const auto cutoffAt = [](float v) { return [v](Sv& f) { f.cutoff.fill(v); }; };
    const auto coefficient = [](Sv& f, const StereoRender&) { return double(f.filter.GetSmoothedCoefficient()); };
    const auto warped = [](Sv& f, const StereoRender&) {
        const double F = f.filter.GetSmoothedCoefficient();
        return F * (2.0 - F);
    };
    const auto damping = [](Sv& f, const StereoRender&) { return double(f.filter.GetDamping()); };
    const auto currentLevel = [](Sv& f, const StereoRender&) { return double(f.filter.GetCurrentLevel()); };
    const auto lastLeft = [](Sv&, const StereoRender& o) { return double(o.left.back()); };
    const auto lastRight = [](Sv&, const StereoRender& o) { return double(o.right.back()); };
    const double pc1 = 0.98551;
    const struct {
        const char* what;
        double measured;
        double expected;
        double tolerance;
    } rows[] = {
        // A block of 0 frames takes the restart without running a tick.
        {"coefficient start, cutoff entry 1", After(0, 0, cutoffAt(1.0f), coefficient), pc1, 1e-4},
        {"coefficient start, cutoff entry 0.5", After(0, 0, cutoffAt(0.5f), coefficient), 0.03125, 0.0},
        {"coefficient start, cutoff entry 0", After(0, 0, cutoffAt(0.0f), coefficient), 0.000963, 2e-6},
        {"coefficient start, cutoff entry below 0", After(0, 0, cutoffAt(-3.0f), coefficient), 0.000963, 2e-6},
        {"g after the glide, cutoff entry 1, 44.1 kHz", After(512, 0, nothing, warped), 0.99979, 2e-5},
        {"kappa at 88.2 kHz", After(0, 0, nothing, [](Sv& f, const StereoRender&) {
             return double(f.filter.GetSmoothingFactor()); }, 88200.0f), 0.1, 1e-7},
        {"F after one tick at 88.2 kHz", After(8, 0, nothing, coefficient, 88200.0f), pc1 / 2 + 0.8 * pc1 / 2, 1e-4},
        {"F after three ticks at 88.2 kHz", After(24, 0, nothing, coefficient, 88200.0f),
         pc1 / 2 + 0.512 * pc1 / 2, 1e-4},
        {"F at rest at 88.2 kHz", After(2048, 0, nothing, coefficient, 88200.0f), pc1 / 2, 1e-4},
        {"damping at resonance entry 1", After(8, 0, [](Sv& f) { f.resonance.fill(1.0f); }, damping), 0.01, 1e-6},
        {"damping at resonance entry 0", After(8, 0, nothing, damping), 1.0, 0.0},
        {"damping at resonance entry 0.5", After(8, 0, [](Sv& f) { f.resonance.fill(0.5f); }, damping),
         1.0 - (2.0 - 0.45) * 0.45, 1e-6},
        {"level after 4 frames of a fresh note, entry 0.8",
         After(4, 0, [](Sv& f) { f.level.fill(0.8f); }, currentLevel), 0.4, 1e-6},
        {"level after 8 frames, entry 0.8", After(8, 0, [](Sv& f) { f.level.fill(0.8f); }, currentLevel), 0.8, 1e-6},
        // BR12 at its lowest cutoff passes a step almost untouched at first.
        {"first frame, BR12, input 0.5, level 0.8", After(1, 0.5f, [](Sv& f) {
             f.cutoff.fill(0.0f);
             f.level.fill(0.8f); }, lastLeft, 44100.0f, F::kTypeBR12), 0.05, 0.05 * 0.03},
        {"fifth frame, same", After(5, 0.5f, [](Sv& f) {
             f.cutoff.fill(0.0f);
             f.level.fill(0.8f); }, lastLeft, 44100.0f, F::kTypeBR12), 0.25, 0.25 * 0.03},
        // DC through LP12 at full cutoff: the gains are 2 - s and s of the settled pan s.
        {"left at pan entry 0", After(1024, 0.25f, nothing, lastLeft), 0.25, 2e-3},
        {"right at pan entry 0", After(1024, 0.25f, nothing, lastRight), 0.25, 2e-3},
        {"left at pan entry +1", After(1024, 0.25f, [](Sv& f) { f.pan.fill(1.0f); }, lastLeft), 0.0, 2e-3},
        {"right at pan entry +1", After(1024, 0.25f, [](Sv& f) { f.pan.fill(1.0f); }, lastRight), 0.5, 2e-3},
        {"left at pan entry -1", After(1024, 0.25f, [](Sv& f) { f.pan.fill(-1.0f); }, lastLeft), 0.5, 2e-3},
        {"right at pan entry 0.5", After(1024, 0.25f, [](Sv& f) { f.pan.fill(0.5f); }, lastRight), 0.375, 2e-3},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(row.measured, row.expected, row.tolerance) << row.what;
}

TEST(StateVariableFilter, AStolenVoiceKeepsItsLevelAndAFreshOneStartsFromSilence)
{
    Sv g(44100.0f, FilterSV3_c::kTypeBR12);
    g.level.fill(0.8f);
    g.Render(std::vector<float>(8, 0.0f));
    g.NoteOn(60, true);
    EXPECT_NEAR(g.filter.GetCurrentLevel(), 0.8f, 1e-6);
    g.NoteOn(60, false);
    EXPECT_EQ(g.filter.GetCurrentLevel(), 0.0f);
}

TEST(StateVariableFilter, StaticFilterTakesDampingLevelAndPanAtTheNoteOn)
{
    Fixture f;
    f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
    f.SetParameter(FilterSV3_c::kParamResonance, 100);
    f.NoteOn();
    EXPECT_FALSE(f.filter.IsModulated());
    EXPECT_NEAR(f.filter.GetDamping(), 0.01f, 1e-6);
    EXPECT_EQ(f.filter.GetCurrentLevel(), 1.0f);
    EXPECT_EQ(f.filter.GetPan(), 1.0f);
}

// --- Which kernel runs ----------------------------------------------------------------------------

TEST(StateVariableFilter, DispatchPicksOneKernelByBindingInputAndType)
{
    struct Case {
        const char* name;
        bool modulated;
        bool audioRate;
        bool stereoInput;
        int32_t type;
        FilterSV3_c::Mode_e mode;
        bool commits;
        bool sounds;
    };
    const Case cases[] = {
        {"static LP12", false, false, false, 1, FilterSV3_c::kModeStatic, true, true},
        {"static BR24", false, false, false, 8, FilterSV3_c::kModeStatic, true, true},
        {"static LP2+ has no kernel", false, false, false, 9, FilterSV3_c::kModeStatic, true, false},
        {"static on stereo input", false, false, true, 1, FilterSV3_c::kModeNone, false, false},
        {"audio rate on stereo input cannot read it as mono", true, true, true, 2, FilterSV3_c::kModeAudioRate,
         false, false},
        {"audio-rate LP24", true, true, false, 2, FilterSV3_c::kModeAudioRate, true, true},
        {"audio-rate LP2+", true, true, false, 9, FilterSV3_c::kModeAudioRate, true, true},
        {"stereo HP12", true, false, true, 3, FilterSV3_c::kModeStereo, true, true},
        {"stereo LP2+ has no kernel", true, false, true, 9, FilterSV3_c::kModeStereo, true, false},
        {"mono LP2+", true, false, false, 9, FilterSV3_c::kModeMono, true, true},
        {"mono BP24", true, false, false, 6, FilterSV3_c::kModeMono, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.modulated)
            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        f.filter.SetAudioModulationInput(c.audioRate ? 1 : 0);
        f.SetParameter(FilterSV3_c::kParamType, c.type);
        f.SetParameter(FilterSV3_c::kParamCutoff, 2000);
        f.NoteOn();
        f.cutoff.fill(0.7f);
        std::vector<float> x(256);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i / 16) % 2 ? 0.5f : -0.5f;
        const StereoRender out = f.Render(x, 256, c.stereoInput ? &x : nullptr, &x);
        EXPECT_EQ(f.filter.ChooseMode(), c.mode);
        EXPECT_EQ(out.committedChunks, c.commits ? 1 : 0);
        EXPECT_EQ(qxtest::Peak(out.left.data(), out.left.size()) > 1e-3, c.sounds);
    }
}

TEST(StateVariableFilter, NothingRendersBeforeTheFirstUpdateButTheOutputIsCommitted)
{
    Fixture f;  // no note: no parameter row, the type stays 0
    const StereoRender out = f.Render(std::vector<float>(64, 0.5f));
    EXPECT_EQ(out.committedChunks, 1);
    EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.left.size(), 0.0));
}

TEST(StateVariableFilter, BandRejectSoundsTheSameOnMonoAndStereoInput)
{
    std::vector<float> x(2048);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 220.0 * static_cast<double>(i) / 44100.0));
    Sv mono(44100.0f, FilterSV3_c::kTypeBR24);
    Sv stereo(44100.0f, FilterSV3_c::kTypeBR24);
    mono.cutoff.fill(0.6f);
    stereo.cutoff.fill(0.6f);
    const StereoRender a = mono.Render(x);
    const StereoRender b = stereo.Render(x, 256, &x);
    EXPECT_EQ(stereo.filter.ChooseMode(), FilterSV3_c::kModeStereo);
    const double ra = qxtest::Rms(a.left.data() + 1024, 1024);
    const double rb = qxtest::Rms(b.left.data() + 1024, 1024);
    EXPECT_GT(ra, 0.05);
    EXPECT_NEAR(ra, rb, ra * 1e-5);
    EXPECT_NEAR(qxtest::Rms(b.right.data() + 1024, 1024), rb, rb * 1e-5);
}

// --- Activity and bad binding --------------------------------------------------------------------

TEST(StateVariableFilter, MissingStreamsOrBadBusesRenderAndCommitNothing)
{
    using qxtest::BadBinding;
    enum Extra { kNothingElse, kSixInput, kAudioRateWithoutSecondBus };
    const struct {
        const char* name;
        BadBinding binding;
        Extra extra;
    } cases[] = {
        {"no resonance stream", BadBinding::kNoResonance, kNothingElse},
        {"no level stream", BadBinding::kNoLevel, kNothingElse},
        {"no pan stream", BadBinding::kNoPan, kNothingElse},
        {"no input bus", BadBinding::kNoInput, kNothingElse},
        {"no output bus", BadBinding::kNoOutput, kNothingElse},
        {"one-channel output bus", BadBinding::kNarrowOutput, kNothingElse},
        {"six-channel input", BadBinding::kNone, kSixInput},
        {"22000 Hz", BadBinding::kLowRate, kNothingElse},
        {"audio rate without a second bus", BadBinding::kNone, kAudioRateWithoutSecondBus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sv f(44100.0f, FilterSV3_c::kTypeLP12);
        InBuffer2_c mono;
        mono.Setup("mono", kEngineBlockSize, 1, qxtest::kZeroBlock, true, false);
        InBuffer2_c six;
        six.Setup("six", kEngineBlockSize, 6, qxtest::kZeroBlock, true, false);
        f.BindBadly(f.filter, c.binding, &mono);
        if (c.extra == kAudioRateWithoutSecondBus) {
            f.filter.SetSecondInputBus(nullptr);
            f.filter.SetAudioModulationInput(1);
        }
        if (c.extra == kSixInput) {
            f.filter.SetInputBus(&six);
            six.BeginBlock(64);
            float* out[6] = {};
            six.BeginWriteSix(out);
            six.EndWriteSix();
        }
        mono.BeginBlock(64);
        const StereoRender out = f.Render(std::vector<float>(64, 0.5f), 64);
        EXPECT_EQ(out.committedChunks, 0);
        EXPECT_FALSE(mono.HasContent());
        EXPECT_TRUE(qxtest::IsSilent(out.left.data(), out.left.size(), 0.0));
    }
}

TEST(StateVariableFilter, WithoutACutoffStreamItRunsStaticOnItsParameters)
{
    Fixture f;
    f.filter.SetControlStreams(nullptr, f.resonance.data(), f.level.data(), f.pan.data());
    f.SetParameter(FilterSV3_c::kParamCutoff, 20000);
    f.NoteOn();
    EXPECT_TRUE(f.filter.IsActive());
    const StereoRender out = f.Render(std::vector<float>(256, 0.5f));
    EXPECT_EQ(f.filter.ChooseMode(), FilterSV3_c::kModeStatic);
    EXPECT_NEAR(out.left.back(), 0.5f, 1e-3);  // LP12 at full cutoff passes DC; level 1, centre
}

TEST(StateVariableFilter, KeyFollowAboveTheCentreCannotMakeTheStaticFilterRunAway)
{
    Fixture f;
    f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
    f.SetParameter(FilterSV3_c::kParamCutKeyF, 100);
    f.SetParameter(FilterSV3_c::kParamType, FilterSV3_c::kTypeBP12);
    f.NoteOn(127);
    EXPECT_GT(f.filter.GetStaticCoefficient(), 40.0f);
    std::vector<float> x(44100);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : x)
        v = u(rng);
    const StereoRender out = f.Render(x);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
    EXPECT_LT(qxtest::Peak(out.left.data(), out.left.size()), 10.0);
}

// --- Measured responses ---------------------------------------------------------------------------

struct ResponseCase {
    int32_t type;
    double slopeLow;   // dB per octave below the cutoff (0: not measured)
    double slopeHigh;  // dB per octave above
    double threeDbRatio;  // the -3 dB point over the cutoff for resonance 0 (0: not measured)
};

// Slopes over the octave two to three octaves away from the cutoff; -3 dB of a two-integrator
// stage with damping 1 lies at 1.272 times the cutoff, of two such stages in series at 1.147.
const ResponseCase kResponses[] = {
    {FilterSV3_c::kTypeLP12, 0, -12, 1.272},       {FilterSV3_c::kTypeLP24, 0, -24, 1.147},
    {FilterSV3_c::kTypeHP12, 12, 0, 1.0 / 1.272},  {FilterSV3_c::kTypeHP24, 24, 0, 1.0 / 1.147},
    {FilterSV3_c::kTypeBP12, 6, -6, 0},            {FilterSV3_c::kTypeBP24, 12, -12, 0},
    {FilterSV3_c::kTypeLP2Plus, 0, -24, 0},
};

TEST(StateVariableFilter, ResponsesHaveTheirSlopesAndCutoffsAtBothRates)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double hz : {400.0, 1200.0}) {
            for (const ResponseCase& c : kResponses) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, cutoff " + std::to_string(hz) + ", type " +
                             std::to_string(c.type));
                Sv f(static_cast<float>(rate), c.type);
                const double x = StreamFor(hz);
                f.cutoff.fill(static_cast<float>(x));
                const double fc = CutoffHz(x, rate);
                const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 32768, 0.01f);
                auto db = [&](double at) { return qxtest::ResponseDbAt(mag, rate, at); };
                if (c.slopeHigh != 0) {
                    EXPECT_NEAR(db(8 * fc) - db(4 * fc), c.slopeHigh, 2.0);
                }
                if (c.slopeLow != 0) {
                    EXPECT_NEAR(db(fc / 4) - db(fc / 8), c.slopeLow, 2.0);
                }
                if (c.threeDbRatio > 1.0) {
                    const double reference = db(fc / 16);
                    const double f3 = ThreeDbPoint(mag, rate, reference, fc / 2, false);
                    EXPECT_NEAR(f3 / (c.threeDbRatio * fc), 1.0, 0.08) << "fc " << fc << " f3 " << f3;
                } else if (c.threeDbRatio > 0.0) {
                    const double reference = db(std::min(16 * fc, rate / 8));
                    const double f3 = ThreeDbPoint(mag, rate, reference, 2 * fc, true);
                    EXPECT_NEAR(f3 / (c.threeDbRatio * fc), 1.0, 0.08) << "fc " << fc << " f3 " << f3;
                }
            }
        }
    }
}

TEST(StateVariableFilter, BandRejectNotchesTheCutoff)
{
    for (const int32_t type : {FilterSV3_c::kTypeBR12, FilterSV3_c::kTypeBR24}) {
        Sv f(44100.0f, type);
        const double x = StreamFor(1000.0);
        f.cutoff.fill(static_cast<float>(x));
        const double fc = CutoffHz(x, 44100.0);
        const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 32768, 0.01f);
        const double pass = qxtest::ResponseDbAt(mag, 44100.0, fc / 16);
        // The notch of one stage is about 17 dB deep at resonance 0; two in series double it.
        EXPECT_LT(qxtest::ResponseDbAt(mag, 44100.0, fc) - pass, type == FilterSV3_c::kTypeBR12 ? -12.0 : -24.0)
            << type;
        EXPECT_NEAR(qxtest::ResponseDbAt(mag, 44100.0, fc * 16) - pass, 0.0, 1.5) << type;
    }
}

TEST(StateVariableFilter, ResonancePeaksRiseWithResonance)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double hz : {500.0, 2000.0}) {
            for (const int32_t type : {1, 2, 3, 4, 5, 6, 9}) {
                double previous = -1e9;
                for (const float resonance : {0.0f, 0.5f, 0.8f, 0.95f}) {
                    Sv f(static_cast<float>(rate), type);
                    f.cutoff.fill(static_cast<float>(StreamFor(hz)));
                    f.resonance.fill(resonance);
                    const std::vector<double> mag = qxtest::ImpulseResponseSpectrum(f, 32768, 0.001f);
                    double peak = 0.0;
                    for (double m : mag)
                        peak = std::max(peak, m);
                    const double peakDb = qxtest::ToDb(peak);
                    EXPECT_GT(peakDb, previous + 1.0)
                        << rate << " Hz, cutoff " << hz << ", type " << type << ", resonance " << resonance;
                    previous = peakDb;
                }
            }
        }
    }
}

TEST(StateVariableFilter, AudioRateModulationRaisesTheCutoffWithTheSecondBus)
{
    for (const int32_t type : {FilterSV3_c::kTypeLP12, FilterSV3_c::kTypeLP2Plus}) {
        double rms[2] = {};
        for (int32_t up = 0; up < 2; ++up) {
            Sv f(44100.0f, type);
            f.filter.SetAudioModulationInput(1);
            f.cutoff.fill(static_cast<float>(StreamFor(300.0)));
            std::vector<float> x(8192);
            std::mt19937 rng(9);
            std::uniform_real_distribution<float> u(-0.5f, 0.5f);
            for (float& v : x)
                v = u(rng);
            const std::vector<float> mod(x.size(), up ? 1.0f : 0.0f);
            const StereoRender out = f.Render(x, 256, nullptr, &mod);
            rms[up] = qxtest::Rms(out.left.data() + 4096, 4096);
        }
        // (0.819 + 1)^3 = 6: a brighter filter lets through much more of the noise.
        EXPECT_GT(rms[1], rms[0] * 1.8) << type;
    }
}

// --- Control ticks across chunk lengths -----------------------------------------------------------

TEST(StateVariableFilter, ABlockOfThirteenFramesRunsTwoTicks)
{
    Sv f(44100.0f, FilterSV3_c::kTypeBR12);
    f.level[0] = 1.0f;
    f.level[1] = 0.5f;
    f.level[2] = 100.0f;  // a third tick would reach this
    f.Render(std::vector<float>(13, 0.0f), 13);
    EXPECT_NEAR(f.filter.GetCurrentLevel(), 1.0f - 0.5f * 5.0f / 8.0f, 1e-6);
}

TEST(StateVariableFilter, ChunkedRendersMatchOneBlockRender)
{
    std::vector<float> x(4096);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (float& v : x)
        v = u(rng);
    for (const int32_t type : {1, 4, 6, 8, 9}) {
        // Static filters have no ticks: every chunking gives the same samples.
        auto staticRender = [&](int32_t chunk) {
            Fixture f;
            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
            f.SetParameter(FilterSV3_c::kParamType, type);
            f.SetParameter(FilterSV3_c::kParamCutoff, 3000);
            f.SetParameter(FilterSV3_c::kParamResonance, 60);
            f.NoteOn();
            return f.Render(x, chunk).left;
        };
        // Modulated filters restart their ticks at every chunk; with steady controls and a settled
        // glide the samples agree closely.
        auto modulatedRender = [&](int32_t chunk) {
            Sv f(44100.0f, type);
            f.cutoff.fill(0.6f);
            f.resonance.fill(0.6f);
            f.level.fill(0.7f);
            f.pan.fill(0.3f);
            f.Render(std::vector<float>(2048, 0.0f));
            return f.Render(x, chunk);
        };
        const std::vector<float> staticWhole = staticRender(256);
        const StereoRender whole = modulatedRender(256);
        for (const int32_t chunk : {1, 3, 12, 100, 256}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", chunk " + std::to_string(chunk));
            if (type != FilterSV3_c::kTypeLP2Plus) {
                EXPECT_EQ(staticRender(chunk), staticWhole);
            }
            const StereoRender part = modulatedRender(chunk);
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max({worst, std::fabs(double(part.left[i]) - whole.left[i]),
                                  std::fabs(double(part.right[i]) - whole.right[i])});
            EXPECT_LT(worst, 1e-4);
        }
    }
}

TEST(StateVariableFilter, ChunksOfWholeTicksMatchExactlyWhenStreamsFollowTheChunks)
{
    // A cutoff moving every tick, and one held long enough for the coefficient to settle (a block
    // then skips the ticks that would leave it as it is; a one-tick chunk computes every tick).
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    for (const bool held : {false, true}) {
        for (const int32_t type : {FilterSV3_c::kTypeLP24, FilterSV3_c::kTypeLP12}) {
            SCOPED_TRACE(testing::Message() << (held ? "held" : "moving") << " type " << type);
            auto cutoffAt = [&](size_t tick) {
                if (held)
                    return tick < 200 ? 0.4f : (tick < 400 ? 0.6f : 0.5f);
                return 0.3f + 0.005f * static_cast<float>(tick % 100);
            };
            auto render = [&](int32_t chunk) {
                Sv f(44100.0f, type);
                std::vector<float> out;
                for (size_t start = 0; start < x.size(); start += static_cast<size_t>(chunk)) {
                    for (int32_t t = 0; t < chunk / 8; ++t)
                        f.cutoff[static_cast<size_t>(t)] = cutoffAt(start / 8 + static_cast<size_t>(t));
                    const std::vector<float> part(x.begin() + static_cast<std::ptrdiff_t>(start),
                                                  x.begin() + static_cast<std::ptrdiff_t>(start) + chunk);
                    const StereoRender r = f.Render(part, chunk);
                    out.insert(out.end(), r.left.begin(), r.left.end());
                }
                return out;
            };
            const std::vector<float> whole = render(256);
            for (const int32_t chunk : {8, 64, 128})
                EXPECT_EQ(render(chunk), whole) << chunk;
        }
    }
}

// A block whose streams hold the values that left the coefficient, the damping and the pan settled
// takes its first tick from the block before; whatever else moves that state between the blocks
// makes the tick computed again.
TEST(StateVariableFilter, ASettledFirstTickIsComputedAgainAfterAnythingElseMovedTheState)
{
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
    auto settled = [&](int32_t chunk) {
        auto f = std::make_unique<Sv>();
        f->cutoff.fill(0.55f);
        f->resonance.fill(0.4f);
        f->level.fill(0.8f);
        f->pan.fill(-0.2f);
        f->Render(std::vector<float>(4096, 0.0f), chunk);
        return f;
    };
    for (const int32_t chunk : {8, 16, 64}) {
        SCOPED_TRACE(chunk);
        // A fresh note: the block sounds as a fresh voice's first.
        {
            auto held = settled(chunk);
            held->NoteOn();
            Sv fresh;
            fresh.cutoff = held->cutoff;
            fresh.resonance = held->resonance;
            fresh.level = held->level;
            fresh.pan = held->pan;
            const StereoRender a = held->Render(x, chunk);
            const StereoRender b = fresh.Render(x, chunk);
            EXPECT_EQ(a.left, b.left);
            EXPECT_EQ(a.right, b.right);
            EXPECT_EQ(held->filter.GetSmoothedCoefficient(), fresh.filter.GetSmoothedCoefficient());
            EXPECT_EQ(held->filter.GetPan(), fresh.filter.GetPan());
        }
        // A new rate halves the smoothing: the coefficient glides towards half its value, a fifth
        // of the way at the first tick.
        {
            auto held = settled(chunk);
            const float before = held->filter.GetSmoothedCoefficient();
            held->filter.SetSampleRate(88200.0f);
            held->Render(std::vector<float>(8, 0.0f), 8);
            EXPECT_NEAR(held->filter.GetSmoothedCoefficient(), 0.9f * before, 1e-5f);
        }
    }
}

// --- The expanded passes and the wide kernels ------------------------------------------------------

// One integrator pass written plainly: hp, then bp from hp, then lp from the new bp.
struct PlainStage {
    double lp = 0.0, bp = 0.0, hp = 0.0;
    void Pass(double x, double g, double d, double h)
    {
        hp = (x - lp - d * bp) * h;
        bp += g * hp;
        lp += g * bp;
    }
    void Clamp(double limit) { lp = std::min(std::max(lp, -limit), limit); }
};

// The static low-, high- and band-pass and the two-stage band-reject types against the passes
// written plainly, at full resonance with loud noise, with both kernel sets: the kernels' expanded
// sums (and the wide set's fused multiply-adds) change nothing audible.
TEST(StateVariableFilter, StaticTypesFollowThePassEquations)
{
    const std::vector<float> x = qxtest::Noise(8192, 0.9f, 17);
    for (const bool wide : {false, true}) {
        const qxtest::KernelSetScope set(wide);
        for (const int32_t type : {FilterSV3_c::kTypeLP12, FilterSV3_c::kTypeHP12, FilterSV3_c::kTypeBP12,
                                   FilterSV3_c::kTypeBR24}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (wide ? " wide" : " plain"));
            Fixture f;
            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
            f.SetParameter(FilterSV3_c::kParamType, type);
            f.SetParameter(FilterSV3_c::kParamCutoff, 3000);
            f.SetParameter(FilterSV3_c::kParamResonance, 100);
            f.NoteOn();
            const std::vector<float> out = f.Render(x).left;
            const float gf = f.filter.GetStaticCoefficient();
            const double g = gf;
            const double h = 1.0f - gf * 0.5f;
            const double d = f.filter.GetDamping();
            PlainStage a, b;
            double worst = 0.0, peak = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                double y;
                if (type == FilterSV3_c::kTypeBR24) {
                    a.Pass(x[i] * 0.7f, g, d, 1.0);
                    a.Clamp(0.75);
                    b.Pass(static_cast<float>(a.lp + a.hp), g, 1.0, 1.0);
                    b.Clamp(1.0);
                    y = static_cast<float>(b.hp + b.lp) * 1.42f;
                } else {
                    const bool full = type == FilterSV3_c::kTypeLP12;
                    a.Pass(full ? x[i] : x[i] * 0.7f, g, d, type == FilterSV3_c::kTypeHP12 ? h : 1.0);
                    a.Clamp(full ? 1.0 : 0.75);
                    const double tap = type == FilterSV3_c::kTypeLP12 ? a.lp : type == FilterSV3_c::kTypeHP12 ? a.hp : a.bp;
                    y = static_cast<float>(tap) * (full ? 1.0f : 1.42f);
                }
                worst = std::max(worst, std::fabs(out[i] - y));
                peak = std::max(peak, std::fabs(y));
            }
            EXPECT_GT(peak, 0.1);
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// Every type in every mode with moving controls at full resonance: the wide kernels' renders lie at
// least 120 dB below the signal from the plain kernels'.
TEST(StateVariableFilter, WideKernelsSoundAsThePlainOnes)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    const std::vector<float> x = qxtest::Noise(8192, 0.9f, 29);
    const std::vector<float> xRight = qxtest::Noise(8192, 0.9f, 31);
    auto render = [&](int32_t type, FilterSV3_c::Mode_e mode, bool wide) {
        const qxtest::KernelSetScope set(wide);
        Fixture f(44100.0f);
        f.SetParameter(FilterSV3_c::kParamType, type);
        f.SetParameter(FilterSV3_c::kParamCutoff, 2000);
        f.SetParameter(FilterSV3_c::kParamResonance, 100);
        if (mode == FilterSV3_c::kModeStatic)
            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
        f.filter.SetAudioModulationInput(mode == FilterSV3_c::kModeAudioRate ? 1 : 0);
        for (int32_t t = 0; t < Fixture::kTicks; ++t) {
            f.cutoff[t] = 0.6f + 0.3f * static_cast<float>(std::sin(0.4 * t));
            f.resonance[t] = 0.8f + 0.2f * static_cast<float>(std::cos(0.3 * t));
            f.pan[t] = 0.5f * static_cast<float>(std::sin(0.2 * t));
        }
        f.NoteOn();
        return f.Render(x, 256, mode == FilterSV3_c::kModeStereo ? &xRight : nullptr,
                        mode == FilterSV3_c::kModeAudioRate ? &xRight : nullptr);
    };
    for (const FilterSV3_c::Mode_e mode : {FilterSV3_c::kModeMono, FilterSV3_c::kModeStereo,
                                           FilterSV3_c::kModeAudioRate, FilterSV3_c::kModeStatic}) {
        for (int32_t type = 1; type <= 9; ++type) {
            if (type == FilterSV3_c::kTypeLP2Plus && (mode == FilterSV3_c::kModeStereo || mode == FilterSV3_c::kModeStatic))
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
            const StereoRender plain = render(type, mode, false);
            const StereoRender wide = render(type, mode, true);
            EXPECT_GT(qxtest::Peak(plain.left.data(), plain.left.size()), 0.05);
            EXPECT_LT(qxtest::DifferenceDb(plain.left, wide.left), -120.0);
            EXPECT_LT(qxtest::DifferenceDb(plain.right, wide.right), -120.0);
        }
    }
}

// The mono "LP12" kernel runs two samples at a time, and a whole tick whose coefficients are those
// of the tick before in one step from the tick's weights; the stereo kernel still runs the single
// passes with the same coefficients, so one input on both sides of it gives the one-pass render.
// With controls moving at every tick and held (after the coefficient settles, every tick is
// held), at full resonance, on noise quiet enough to stay inside the clamp and loud enough to
// reach it, in both kernel sets and in odd chunks, the two lie at least 100 dB apart (measured:
// the doubles differ in their last bits, the float renders not at all).
TEST(StateVariableFilter, LowPassPairsAndTicksSoundAsTheSinglePasses)
{
    for (const bool wide : {false, true}) {
        const qxtest::KernelSetScope set(wide);
        for (const bool held : {false, true}) {
            for (const float amplitude : {0.2f, 4.0f}) {
                for (const int32_t chunk : {256, 37}) {
                    SCOPED_TRACE(testing::Message() << amplitude << " chunk " << chunk << (wide ? " wide" : " plain")
                                                    << (held ? " held" : " moving"));
                    const std::vector<float> x = qxtest::Noise(8192, amplitude, 41);
                    auto render = [&](bool stereo) {
                        Sv f(44100.0f, FilterSV3_c::kTypeLP12);
                        for (int32_t t = 0; t < Fixture::kTicks; ++t) {
                            const double u = held ? 0.0 : t;
                            f.cutoff[t] = 0.7f + 0.25f * static_cast<float>(std::sin(0.4 * u));
                            f.resonance[t] = 0.9f + 0.1f * static_cast<float>(std::cos(0.3 * u));
                            f.pan[t] = 0.5f * static_cast<float>(std::sin(0.2 * u));
                        }
                        StereoRender out = f.Render(x, chunk, stereo ? &x : nullptr);
                        EXPECT_EQ(f.filter.ChooseMode(), stereo ? FilterSV3_c::kModeStereo : FilterSV3_c::kModeMono);
                        return out;
                    };
                    const StereoRender pairs = render(false);
                    const StereoRender single = render(true);
                    EXPECT_GT(qxtest::Peak(single.left.data(), single.left.size()), 0.1);
                    EXPECT_LT(qxtest::DifferenceDb(single.left, pairs.left), -100.0);
                    EXPECT_LT(qxtest::DifferenceDb(single.right, pairs.right), -100.0);
                }
            }
        }
    }
}

// --- Stability ------------------------------------------------------------------------------------

// +24 dBFS square and noise at full resonance, every type and mode, at 44.1 and 192 kHz: the
// output stays finite, below 1600 for BP12 (its gain of 1 / damping = 100 at the peak on an input
// of 16) and below 50 (about three times the input) for every other type.
TEST(StateVariableFilter, StaysBoundedAtFullResonanceWithLoudInput)
{
    const float loud = 15.85f;
    for (const double rate : {44100.0, 192000.0}) {
        const size_t n = static_cast<size_t>(rate);  // one second of each signal
        std::vector<float> square(n), noise(n);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-loud, loud);
        const size_t half = static_cast<size_t>(rate / 220.0);
        for (size_t i = 0; i < n; ++i) {
            square[i] = (i / half) % 2 ? loud : -loud;
            noise[i] = u(rng);
        }
        for (int32_t type = 1; type <= 9; ++type) {
            for (const int32_t mode : {0, 1, 2}) {  // mono, audio rate, static
                for (const float cut : {0.05f, 0.5f, 1.0f}) {
                    for (const std::vector<float>* signal : {&square, &noise}) {
                        Fixture f(static_cast<float>(rate));
                        f.SetParameter(FilterSV3_c::kParamType, type);
                        f.SetParameter(FilterSV3_c::kParamResonance, 100);
                        f.SetParameter(FilterSV3_c::kParamCutoff, static_cast<int32_t>(40 + cut * 19960));
                        if (mode == 2)
                            f.filter.SetControlStreams(nullptr, nullptr, nullptr, nullptr);
                        f.filter.SetAudioModulationInput(mode == 1 ? 1 : 0);
                        f.SetControls(cut, 1.0f, 1.0f, 0.0f);
                        f.NoteOn();
                        const StereoRender out = f.Render(*signal, 256, nullptr, signal);
                        const double peak = qxtest::Peak(out.left.data(), out.left.size());
                        ASSERT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()))
                            << rate << " type " << type << " mode " << mode << " cut " << cut;
                        EXPECT_LT(peak, type == FilterSV3_c::kTypeBP12 ? 1600.0 : 50.0) << rate << " type " << type << " mode " << mode << " cut " << cut;
                    }
                }
            }
        }
    }
}

TEST(StateVariableFilter, NonFiniteInputLeavesNoNaNPastTheNextNoteOn)
{
    for (const bool stolen : {false, true}) {
        for (int32_t type = 1; type <= 9; ++type) {
            Sv f(44100.0f, type);
            std::vector<float> bad(64, 0.25f);
            bad[10] = std::nanf("");
            bad[20] = INFINITY;
            f.Render(bad);
            f.NoteOn(60, stolen);
            const StereoRender out = f.Render(std::vector<float>(256, 0.25f));
            EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size())) << type << " stolen " << stolen;
            EXPECT_TRUE(std::isfinite(f.filter.GetState(0).a.bp));
        }
    }
}

// --- Threads --------------------------------------------------------------------------------------

TEST(StateVariableFilterThreaded, ParameterAndRateChangesWhileRenderingStayClean)
{
    Sv f(44100.0f, FilterSV3_c::kTypeLP24);
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        int32_t i = 0;
        while (!stop.load()) {
            f.filter.SetSampleRate(i % 2 ? 48000.0f : 96000.0f);
            f.SetParameter(FilterSV3_c::kParamCutoff, 100 + (i * 37) % 19000);
            f.SetParameter(FilterSV3_c::kParamType, 1 + i % 9);
            ++i;
        }
    });
    std::vector<float> x(256, 0.3f);
    bool finite = true;
    for (int32_t block = 0; block < 400; ++block) {
        const StereoRender out = f.Render(x);
        finite = finite && qxtest::AllFinite(out.left.data(), out.left.size());
    }
    stop = true;
    ui.join();
    EXPECT_TRUE(finite);
    // Switching the module off waits for a render in progress; afterwards nothing renders.
    std::thread audio([&] { for (int32_t block = 0; block < 50; ++block) f.Render(x); });
    EXPECT_TRUE(f.filter.Disable());
    audio.join();
    const StereoRender after = f.Render(x);
    EXPECT_EQ(after.committedChunks, 0);
}

}  // namespace
