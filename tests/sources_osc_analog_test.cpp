// The analog-model oscillator and its drift: pitch across notes and sample rates, waveforms, pulse
// width folding, sub-oscillator, hard sync, frequency and amplitude modulation, phase continuity,
// unison, measured alias suppression, reproducible renders and hostile control values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/runtime_random.h"
#include "sources/osc_analog.h"
#include "sources/osc_analog_lanes.h"
#include "tests/support/audio_measure.h"
#include "tests/support/kernel_set_scope.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::Cents;
using qxtest::Checksum;
using qxtest::NoteHz;

// One analog oscillator in slot 0 of a fake voice, drift silenced unless asked for.
struct AnalogVoice {
    explicit AnalogVoice(float rate, bool drift = false) : voice(rate)
    {
        osc = std::make_unique<OscAnalog3_c>();
        osc->BindStreams(voice.level, voice.pitch, voice.width);
        voice.AddSlot(*osc);
        if (!drift)
            osc->GetDrift().SetDepth(0.0);
    }
    void Set(int32_t index, int32_t raw) { osc->GetParaSet()->SetValue(0, index, raw); }
    void Play(int32_t key, bool stolen = false, bool legato = false)
    {
        osc->NoteOn(0, Note_c(key, 100), stolen, legato);
    }
    std::vector<float> Render(int64_t n, int32_t block = kEngineBlockSize) { return voice.RenderFirst(n, block); }

    SourcesVoiceFixture voice;
    std::unique_ptr<OscAnalog3_c> osc;
};

// A master in slot 0 and a slave in slot 1 of a fake voice, at their drift depths; with `sync` the
// master is a sync source and the slave its slave.
struct OscPair {
    OscPair(bool sync, double masterDrift, double slaveDrift) : voice(44100.0f)
    {
        master.BindStreams(voice.level, voice.pitch, voice.width);
        slave.BindStreams(voice.level, voice.pitch, voice.width);
        voice.AddSlot(master);
        voice.AddSlot(slave);
        master.GetDrift().SetDepth(masterDrift);
        slave.GetDrift().SetDepth(slaveDrift);
        master.SetSyncSource(sync);
        slave.SetSyncSlave(sync);
    }
    SourcesVoiceFixture voice;
    OscAnalog3_c master;
    OscAnalog3_c slave;
};

// Fraction of a stretch of samples above the middle of their range: the duty cycle of a pulse.
double Duty(const std::vector<float>& x, size_t from)
{
    float lo = x[from], hi = x[from];
    for (size_t i = from; i < x.size(); ++i) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    const float mid = 0.5f * (lo + hi);
    size_t above = 0;
    for (size_t i = from; i < x.size(); ++i)
        above += x[i] > mid ? 1 : 0;
    return static_cast<double>(above) / static_cast<double>(x.size() - from);
}

} // namespace

TEST(OscAnalog, OversamplingAndActivityFollowTheSampleRate)
{
    struct Case { float rate; bool active; int32_t steps; };
    const Case cases[] = {{22000.0f, false, 2}, {22050.0f, true, 2}, {44100.0f, true, 2},
                          {48000.0f, true, 2}, {50000.0f, true, 1}, {96000.0f, true, 1}, {192000.0f, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AnalogVoice v(c.rate);
        EXPECT_EQ(v.osc->IsActive(), c.active);
        EXPECT_EQ(v.osc->GetOversampling(), c.steps);
        v.Play(69);
        const std::vector<float> out = v.Render(2048);
        EXPECT_EQ(qxtest::Peak(out.data(), out.size()) > 0.1, c.active);
    }
}

TEST(OscAnalog, InactiveWithoutStreams)
{
    SourcesVoiceFixture voice(44100.0f);
    OscAnalog3_c osc;
    voice.AddSlot(osc);
    EXPECT_FALSE(osc.IsActive());
    osc.NoteOn(0, Note_c(69, 100), false, false);
    const std::vector<float> out = voice.RenderFirst(512);
    EXPECT_TRUE(qxtest::IsSilent(out.data(), out.size()));
}

// The fundamental of a square and a narrower pulse (zero crossings over half a second) against the
// tuning table; notes above a quarter of the rate sound whole octaves lower.
TEST(OscAnalog, FundamentalFollowsTheTuningTableAtEveryRate)
{
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const int32_t notes[] = {33, 57, 69, 93, 105, 117, 127};
    for (float rate : rates) {
        for (int32_t note : notes) {
          for (int32_t width : {100, 30}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note << ", width " << width);
            AnalogVoice v(rate);
            v.Set(OscAnalog3_c::kParamWaveform, 100);  // a pulse: one rising crossing per period
            v.Set(OscAnalog3_c::kParamPulseWidth, width);
            v.Play(note);
            const std::vector<float> out = v.Render(static_cast<int64_t>(rate / 2));
            double expected = NoteHz(note);
            while (expected > rate / 4.0)
                expected *= 0.5;
            const size_t skip = static_cast<size_t>(rate / 20);  // past the DC blocker's settling
            const double measured =
                qxtest::ZeroCrossingFrequency(out.data() + skip, out.size() - skip, rate);
            // A boundary's overshoot is measured against the old half's nominal rate, so a narrow
            // pulse of a very high note (above 5 kHz) runs a few cents off; a square never does.
            const double tolerance = (width < 100 && expected > 5000.0) ? 6.0 : 1.0;
            EXPECT_NEAR(Cents(measured, expected), 0.0, tolerance) << measured << " vs " << expected;
          }
        }
    }
}

TEST(OscAnalog, PitchStreamQuarterRaisesByThePolynomialOctave)
{
    AnalogVoice v(44100.0f);
    v.Set(OscAnalog3_c::kParamWaveform, 100);
    v.voice.SetControls(1.0f, 0.25f, 1.0f);
    v.Play(57);  // 220 Hz
    const std::vector<float> out = v.Render(22050);
    const double measured = qxtest::ZeroCrossingFrequency(out.data() + 2205, out.size() - 2205, 44100.0);
    const double p = ((0.05362607007876781 * 0.25 + 0.2480732860777168) * 0.25 + 0.695218770961068) * 0.25 + 1.0;
    EXPECT_NEAR(p * p * p * p, 2.00633, 1e-4);
    EXPECT_NEAR(Cents(measured, 220.0 * p * p * p * p), 0.0, 1.0);
}

TEST(OscAnalog, WaveformBlendRunsFromFallingSawToPulse)
{
    AnalogVoice saw(44100.0f);
    saw.Set(OscAnalog3_c::kParamWaveform, 0);
    saw.Play(45);  // 110 Hz: 400 samples per period
    const std::vector<float> s = saw.Render(8820);
    size_t falling = 0;
    for (size_t i = 4411; i < s.size(); ++i)
        falling += s[i] < s[i - 1] ? 1 : 0;
    EXPECT_GT(static_cast<double>(falling) / static_cast<double>(s.size() - 4411), 0.95);

    AnalogVoice pulse(44100.0f);
    pulse.Set(OscAnalog3_c::kParamWaveform, 100);
    pulse.Play(45);
    const std::vector<float> p = pulse.Render(8820);
    EXPECT_NEAR(Duty(p, 4410), 0.5, 0.01);  // "PulseWidth" 100 %: a square
}

// Duty = p / 2 with p = (stream - 1) × 0.95 + "PulseWidth", folded back above 1 and up below 0.05.
TEST(OscAnalog, PulseWidthFoldsAtBothEnds)
{
    struct Case { int32_t widthRaw; float stream; double duty; };
    const Case cases[] = {
        {50, 1.0f, 0.25},                           // plain
        {100, 1.5f, (2.0 - 1.475) / 2},             // above 1: 2 - p
        {5, 1.0f, 0.025},                           // narrowest
        {5, 0.98f, (0.1 - (0.05 - 0.019)) / 2},     // below 0.05: 0.1 - p
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widthRaw << " " << c.stream);
        AnalogVoice v(44100.0f);
        v.Set(OscAnalog3_c::kParamWaveform, 100);
        v.Set(OscAnalog3_c::kParamPulseWidth, c.widthRaw);
        v.voice.SetControls(1.0f, 0.0f, c.stream);
        v.Play(33);  // 55 Hz
        const std::vector<float> out = v.Render(22050);
        EXPECT_NEAR(Duty(out, 4410), c.duty, 0.006);
    }
    // A high note never gets a half shorter than two steps: p >= 2t.
    AnalogVoice high(44100.0f);
    high.Set(OscAnalog3_c::kParamPulseWidth, 5);
    high.Play(111);
    high.Render(1024);
    EXPECT_GE(high.osc->GetState().width, 2.0 * high.osc->GetState().halfIncrement - 1e-12);
}

TEST(OscAnalog, SubOscillatorSoundsAnOctaveDown)
{
    auto subLevel = [](int32_t subRaw) {
        AnalogVoice v(44100.0f);
        v.Set(OscAnalog3_c::kParamWaveform, 0);
        v.Set(OscAnalog3_c::kParamSubLevel, subRaw);
        v.Play(57);  // 220 Hz
        const std::vector<float> out = v.Render(32768 + 4410);
        const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data() + 4410, 32768);
        const double bin = 44100.0 / 32768.0;
        const double sub = qxtest::ResponseDbAt(mag, 44100.0, 110.0);
        const double main = qxtest::ResponseDbAt(mag, 44100.0, 220.0);
        (void)bin;
        return sub - main;
    };
    EXPECT_LT(subLevel(0), -60.0);
    EXPECT_GT(subLevel(100), -3.0);  // a square of the full level, one octave down
}

// With "SubOsc Vol" at 100 % the sub square's fundamental is the loudest line, an octave below the
// note at every rate.
TEST(OscAnalog, SubOscillatorFollowsTheTuningTableAnOctaveDown)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (int32_t note : {45, 69, 93}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note);
            AnalogVoice v(rate);
            v.Set(OscAnalog3_c::kParamWaveform, 0);
            v.Set(OscAnalog3_c::kParamSubLevel, 100);
            v.Play(note);
            const size_t skip = static_cast<size_t>(rate / 10);
            const std::vector<float> out = v.Render(static_cast<int64_t>(skip + rate));
            const double f = qxtest::PeakFrequency(out.data() + skip, out.size() - skip, rate, 20.0);
            EXPECT_NEAR(Cents(f, NoteHz(note) / 2.0), 0.0, 2.0) << f;
        }
    }
}

// The slave restarts at every period start of its master, so its spectrum is harmonic to the
// master's frequency instead of its own.
TEST(OscAnalog, HardSyncSlaveRestartsOnTheMastersEdge)
{
    struct Case { bool sync; int32_t mode; };
    const Case cases[] = {{false, kRenderPlain}, {true, kRenderPlain}, {true, kRenderFrequencyModulated},
                          {true, kRenderAmplitudeModulated}};
    for (const Case& c : cases) {
        const bool sync = c.sync;
        SCOPED_TRACE(testing::Message() << sync << " mode " << c.mode);
        OscPair pair(sync, 0.0, 0.0);
        pair.slave.SetRenderMode(c.mode);
        if (c.mode != kRenderPlain)
            pair.voice.SetInput(1, [](int64_t) { return 1.0f; });
        pair.master.NoteOn(0, Note_c(45, 100), false, false);  // 110 Hz
        pair.slave.NoteOn(0, Note_c(62, 100), false, false);   // 293.7 Hz
        const auto out = pair.voice.Render(4410 + 32768);
        const std::vector<double> mag = qxtest::MagnitudeSpectrum(out[1].data() + 4410, 32768);
        const double harmonic = qxtest::HarmonicEnergyFraction(mag, 44100.0, NoteHz(45), 15.0);
        if (sync)
            EXPECT_GT(harmonic, 0.99);
        else
            EXPECT_LT(harmonic, 0.5);
    }
}

TEST(OscAnalog, SyncSourceMarksOnePeriodStartPerCycle)
{
    SourcesVoiceFixture voice(44100.0f);
    OscAnalog3_c master;
    master.BindStreams(voice.level, voice.pitch, voice.width);
    voice.AddSlot(master);
    master.GetDrift().SetDepth(0.0);
    master.SetSyncSource(true);
    master.NoteOn(0, Note_c(81, 100), false, false);  // 880 Hz: about 50 samples per period
    voice.RenderFirst(2560);
    int32_t bits = 0;
    for (int32_t i = 0; i < kEngineBlockSize; ++i)
        bits += (voice.syncBits[0][i >> 3] >> (i & 7)) & 1;
    EXPECT_NEAR(bits, 256.0 * 880.0 / 44100.0, 1.0);
}

TEST(OscAnalog, FrequencyModulationScalesTheIncrement)
{
    struct Case { float input; double cents; double tolerance; };
    const Case cases[] = {{1.0f, 0.0, 2.0}, {2.0f, 1200.0, 5.0}, {0.5f, -1200.0, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        AnalogVoice v(44100.0f);
        v.Set(OscAnalog3_c::kParamWaveform, 100);
        v.osc->SetRenderMode(kRenderFrequencyModulated);
        v.voice.SetInput(0, [&c](int64_t) { return c.input; });
        v.Play(57);
        const std::vector<float> out = v.Render(22050);
        const double f = qxtest::ZeroCrossingFrequency(out.data() + 2205, out.size() - 2205, 44100.0);
        EXPECT_NEAR(Cents(f, 220.0), c.cents, c.tolerance);
    }
}

TEST(OscAnalog, AmplitudeModulationScalesTheOutput)
{
    AnalogVoice plain(44100.0f);
    plain.Play(57);
    const std::vector<float> a = plain.Render(8192);
    AnalogVoice am(44100.0f);
    am.osc->SetRenderMode(kRenderAmplitudeModulated);
    am.voice.SetInput(0, [](int64_t) { return 0.5f; });
    am.Play(57);
    const std::vector<float> b = am.Render(8192);
    EXPECT_NEAR(qxtest::Rms(b.data() + 4096, 4096) / qxtest::Rms(a.data() + 4096, 4096), 0.5, 0.005);
}

// Legato and "FreeRun" keep the phases: a legato note on the same key continues the waveform
// sample for sample; a fresh note restarts it.
TEST(OscAnalog, LegatoAndFreeRunKeepThePhase)
{
    AnalogVoice reference(44100.0f);
    reference.Play(50);
    const std::vector<float> whole = reference.Render(4096);
    struct Case { bool legato; bool freeRun; bool continuous; };
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.legato << c.freeRun);
        AnalogVoice v(44100.0f);
        v.Set(OscAnalog3_c::kParamFreeRun, c.freeRun ? 1 : 0);
        v.Play(50);
        std::vector<float> out = v.Render(2048);
        v.Play(50, c.legato, c.legato);
        const std::vector<float> rest = v.Render(2048);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(out == whole, c.continuous);
    }
    // A legato note to another key changes only the frequency: no click at the change.
    AnalogVoice v(44100.0f);
    v.Play(50);
    std::vector<float> out = v.Render(2000);
    v.Play(55, true, true);
    const std::vector<float> rest = v.Render(2000);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_LT(qxtest::LargestStep(out.data() + 1990, 20), 0.5 * qxtest::LargestStep(out.data(), out.size()));
}

TEST(OscAnalog, UnisonRendersFiveDetunedCopies)
{
    const double spread = 50.0;  // "Spread" at its top
    const double factors[] = {1.0, 1.0 + 0.0011 * spread, 1.0 + 0.00056 * spread, 1.0 - 0.0006 * spread,
                              1.0 - 0.00117 * spread};
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(OscAnalog3_c::GetUnisonFactor(k, spread), factors[k]);

    AnalogVoice v(44100.0f);
    v.Set(OscAnalog3_c::kParamWaveform, 0);
    v.voice.SetSpread(0, static_cast<float>(spread));
    v.Play(57);
    const std::vector<float> out = v.Render(4410 + 65536);
    const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data() + 4410, 65536);
    const double bin = 44100.0 / 65536.0;
    for (double f : factors) {
        const double hz = 220.0 * f;
        // A peak within a bin of the component, far above the spectrum halfway to the next one.
        size_t best = static_cast<size_t>(hz / bin);
        for (size_t b = best - 2; b <= best + 2; ++b)
            if (mag[b] > mag[best])
                best = b;
        EXPECT_NEAR(static_cast<double>(best) * bin, hz, 1.5 * bin) << hz;
        EXPECT_GT(qxtest::ToDb(mag[best]) - qxtest::ResponseDbAt(mag, 44100.0, hz + 3.0), 15.0) << hz;
    }

    // At or below 0.001 the voice renders sub-voice 0 alone: the same as no spread at all.
    AnalogVoice single(44100.0f), tiny(44100.0f);
    tiny.voice.SetSpread(0, 0.001f);
    single.Play(57);
    tiny.Play(57);
    EXPECT_EQ(single.Render(2048), tiny.Render(2048));
}

// Non-harmonic energy of high saws and pulses, measured. The two oversampled steps, the
// box-filtered edges and the fixed decimation low-pass leave aliases of a 5 kHz tone about 25 dB
// (saw) and 30 dB (pulse) below the signal, at least 12 dB below the same tone drawn naively.
TEST(OscAnalog, AliasesOfHighTonesStayBelowBound)
{
    struct Case { int32_t note; int32_t waveform; double boundDb; };
    const Case cases[] = {{111, 0, -23.0}, {111, 100, -27.0}, {99, 0, -28.0}, {99, 100, -32.0}, {87, 0, -32.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " waveform " << c.waveform);
        AnalogVoice v(44100.0f);
        v.Set(OscAnalog3_c::kParamWaveform, c.waveform);
        v.Set(OscAnalog3_c::kParamPulseWidth, 60);
        v.Play(c.note);
        const std::vector<float> out = v.Render(4410 + 65536);
        const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data() + 4410, 65536);
        const double harmonic = qxtest::HarmonicEnergyFraction(mag, 44100.0, NoteHz(c.note), 8.0);
        const double aliasDb = 10.0 * std::log10(1.0 - harmonic);
        EXPECT_LT(aliasDb, c.boundDb);
        // The same tone drawn naively, one sample at a time with hard edges, for comparison.
        std::vector<float> naive(65536);
        const double duty = c.waveform ? 0.3 : 0.0;
        for (size_t i = 0; i < naive.size(); ++i) {
            const double phase = std::fmod(static_cast<double>(i) * NoteHz(c.note) / 44100.0, 1.0);
            naive[i] = static_cast<float>(c.waveform ? (phase < duty ? 1.0 : -1.0) : 1.0 - 2.0 * phase);
        }
        const std::vector<double> naiveMag = qxtest::MagnitudeSpectrum(naive.data(), naive.size());
        const double naiveDb =
            10.0 * std::log10(1.0 - qxtest::HarmonicEnergyFraction(naiveMag, 44100.0, NoteHz(c.note), 8.0));
        EXPECT_LT(aliasDb, naiveDb - 12.0) << "naive " << naiveDb;
    }
}

// The seeded render of five sub-voices with drift and sub-oscillator.
std::vector<float> SeededUnisonRender()
{
    SeedRuntimeRandom(1234);
    AnalogVoice v(44100.0f, true);
    v.osc->GetDrift().SetDepth(0.01);
    v.Set(OscAnalog3_c::kParamSubLevel, 50);
    v.voice.SetSpread(0, 20.0f);
    v.Play(60);
    return v.Render(4096, 100);
}

// The fingerprints pin the plain kernels' arithmetic; the wide ones are held to them below.
TEST(OscAnalog, SeededRenderIsBitReproducible)
{
    const qxtest::KernelSetScope plain(false);
    qxtest::ExpectReproducibleRender("analog oscillator", SeededUnisonRender, 15523858485175918095ull);
}

// A master and a slave (the slave in a render mode, both synced or not, the slave's modulator its
// own output bus or a slow sine), each in unison at its spread (none: one sub-voice); both outputs.
struct PairCase {
    const char* name;
    int32_t mode;
    bool sync;
    bool ownBus;
    float masterSpread;
    float slaveSpread;
};

std::vector<std::vector<float>> RenderPair(const PairCase& c)
{
    SeedRuntimeRandom(99);
    OscPair pair(c.sync, 0.01, 0.02);
    pair.slave.SetRenderMode(c.mode);
    if (c.ownBus)
        pair.slave.SetInputBus(pair.slave.GetOutput(true));
    else if (c.mode != kRenderPlain)
        pair.voice.SetInput(1, [](int64_t i) { return 1.0f + 0.5f * static_cast<float>(std::sin(0.01 * i)); });
    pair.voice.SetSpread(0, c.masterSpread);
    pair.voice.SetSpread(1, c.slaveSpread);
    pair.master.NoteOn(0, Note_c(45, 100), false, false);
    pair.slave.NoteOn(0, Note_c(62, 100), false, false);
    return pair.voice.Render(3000, 200);
}

// Unison renders the sub-voices side by side; every mode must sound exactly as it did one by one.
// The sums pin renders made one sub-voice at a time: a master and a slave in unison, the slave in
// each render mode, and a modulator that is the oscillator's own output bus.
TEST(OscAnalog, UnisonInEveryModeMatchesTheOneByOneRender)
{
    struct Case { PairCase pair; uint64_t sum; };
    const Case cases[] = {
        {{"plain", kRenderPlain, false, false, 20.0f, 35.0f}, 15790658620524273627ull},
        {{"plain sync", kRenderPlain, true, false, 20.0f, 35.0f}, 2146668589497217455ull},
        {{"fm sync", kRenderFrequencyModulated, true, false, 20.0f, 35.0f}, 3901538703927599576ull},
        {{"am sync", kRenderAmplitudeModulated, true, false, 20.0f, 35.0f}, 193024676392072352ull},
        {{"fm own bus", kRenderFrequencyModulated, false, true, 20.0f, 35.0f}, 16401968337884840097ull},
        {{"am own bus", kRenderAmplitudeModulated, false, true, 20.0f, 35.0f}, 8967293939412785267ull},
    };
    const qxtest::KernelSetScope plain(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair.name);
        const auto out = RenderPair(c.pair);
        ASSERT_TRUE(qxtest::AllFinite(out[1].data(), out[1].size()));
        if (!c.pair.ownBus) {  // an AM slave on its own empty bus is all but silent
            EXPECT_GT(qxtest::Peak(out[1].data(), out[1].size()), 0.1);
        }
#if defined(__linux__) && defined(__x86_64__)
        const uint64_t sum = Checksum(out[0]) ^ (Checksum(out[1]) * 3);
        EXPECT_EQ(sum, c.sum) << sum;
#endif
    }
}

// The wide kernels (four lanes, fused multiply-adds, the output filter in floats) round
// differently in the last bits; the renders stay at least 120 dB below the signal from the plain
// kernels' in every mode, for one sub-voice and for five.
TEST(OscAnalog, WideKernelsSoundAsThePlainOnes)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    const PairCase cases[] = {
        {"plain", kRenderPlain, false, false, 20.0f, 35.0f},
        {"plain single", kRenderPlain, false, false, 0.0f, 0.0f},
        {"plain sync", kRenderPlain, true, false, 20.0f, 35.0f},
        {"fm sync", kRenderFrequencyModulated, true, false, 20.0f, 35.0f},
        {"fm single", kRenderFrequencyModulated, false, false, 0.0f, 0.0f},
        {"am sync", kRenderAmplitudeModulated, true, false, 20.0f, 35.0f},
        {"am single sync", kRenderAmplitudeModulated, true, false, 0.0f, 0.0f},
        {"fm own bus", kRenderFrequencyModulated, false, true, 20.0f, 35.0f},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> plain, wide;
        {
            const qxtest::KernelSetScope set(false);
            plain = RenderPair(c);
        }
        {
            const qxtest::KernelSetScope set(true);
            wide = RenderPair(c);
        }
        for (size_t slot = 0; slot < 2; ++slot)
            EXPECT_LT(qxtest::DifferenceDb(plain[slot], wide[slot]), -120.0) << "slot " << slot;
    }
    std::vector<float> plain, wide;
    {
        const qxtest::KernelSetScope set(false);
        plain = SeededUnisonRender();
    }
    {
        const qxtest::KernelSetScope set(true);
        wide = SeededUnisonRender();
    }
    EXPECT_LT(qxtest::DifferenceDb(plain, wide), -120.0);
}

// Two to four oscillators in unison, each with its own waveform, pulse width, sub-oscillator,
// spread, note and drift, rendered side by side in one set: every oscillator's output is its own
// render's to the bit, over blocks that end within a control tick.
std::vector<std::vector<float>> RenderAnalogSet(int32_t count, bool together, const int32_t* setSlots = nullptr)
{
    SeedRuntimeRandom(4321);
    SourcesVoiceFixture voice(44100.0f);
    std::unique_ptr<OscAnalog3_c> oscillators[SourcesVoiceFixture::kSlots];
    for (int32_t k = 0; k < count; ++k) {
        auto& o = oscillators[k];
        o = std::make_unique<OscAnalog3_c>();
        o->BindStreams(voice.level, voice.pitch, voice.width);
        voice.AddSlot(*o);
        o->GetDrift().SetDepth(0.01 * (k + 1));
        o->GetParaSet()->SetValue(0, OscAnalog3_c::kParamWaveform, 20 + 25 * k);
        o->GetParaSet()->SetValue(0, OscAnalog3_c::kParamPulseWidth, 90 - 20 * k);
        o->GetParaSet()->SetValue(0, OscAnalog3_c::kParamSubLevel, 15 * k);
        voice.SetSpread(k, 10.0f + 17.0f * static_cast<float>(k));
        o->NoteOn(0, Note_c(40 + 7 * k, 100), false, false);
    }
    // Moving level, pitch and width, so every tick's values change.
    voice.SetBeforeBlock([&voice](int64_t start, int32_t) {
        for (int32_t t = 0; t < SourcesVoiceFixture::kTicks; ++t) {
            const double x = 0.001 * static_cast<double>(start + 8 * t);
            voice.level[t] = static_cast<float>(0.6 + 0.4 * std::sin(x));
            voice.pitch[t] = static_cast<float>(0.05 * std::sin(3.0 * x));
            voice.width[t] = static_cast<float>(1.0 + 0.5 * std::sin(2.0 * x));
        }
    });
    voice.RenderAsAnalogSet(together);
    if (setSlots)
        std::copy(setSlots, setSlots + count, voice.setSlot);
    auto out = voice.Render(6000, 100);
    if (together) {
        EXPECT_EQ(voice.setBlocks, 60);
    }
    return out;
}

TEST(OscAnalog, OscillatorsRenderedAsASetSoundAsEachOnItsOwn)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    const qxtest::KernelSetScope wide(true);
    // The oscillators' slots in the set: side by side, or with empty slots between them.
    struct Case { int32_t count; int32_t slots[4]; };
    const Case cases[] = {
        {2, {0, 1}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {2, {1, 3}}, {3, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        const int32_t count = c.count;
        SCOPED_TRACE(testing::Message() << count << " oscillators from slot " << c.slots[0]);
        const auto alone = RenderAnalogSet(count, false);
        const auto together = RenderAnalogSet(count, true, c.slots);
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_EQ(alone[k].size(), together[k].size());
            EXPECT_GT(qxtest::Peak(alone[k].data(), alone[k].size()), 0.1);
            EXPECT_EQ(Checksum(alone[k]), Checksum(together[k])) << "oscillator " << k;
        }
    }
}

// A set renders only with the wide kernels; with the plain ones each oscillator renders alone.
TEST(OscAnalog, SetsFormOnlyWithTheWideKernels)
{
    const qxtest::KernelSetScope plain(false);
    SourcesVoiceFixture voice(44100.0f);
    OscAnalog3_c a, b;
    for (OscAnalog3_c* o : {&a, &b}) {
        o->BindStreams(voice.level, voice.pitch, voice.width);
        voice.AddSlot(*o);
        o->NoteOn(0, Note_c(48, 100), false, false);
    }
    OscAnalog3_c* members[] = {&a, &b};
    const float spreads[] = {20.0f, 20.0f};
    AnalogUnisonSet_c set;
    set.Render(members, spreads, 2, 256);
    EXPECT_EQ(set.GetMembers(), 0);
    EXPECT_FALSE(set.Has(0));
    EXPECT_FALSE(set.Join(0));
}

// The wide loop of the ticks' half-cycle increments takes four ticks where the plain one takes two,
// with the same operations: the same values to the bit, and the same answer for each lane whether
// any needs halving, for ordinary, extreme and broken pitch, frequency and drift values at both
// oversamplings, one lane of a call to the next, in stretches of four ticks or the whole block.
TEST(OscAnalog, WideTickIncrementsEqualThePlainOnes)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    constexpr int32_t kTicks = OscAnalogBlock_s::kTicks;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {0.0f, 0.3f, -0.7f, 1.0f, -1.0f, 1.5f, -3.0f, nan, inf, -inf, 1e-30f, 0.25f};
    const double drifts[] = {0.0, 0.001, -0.002, 2.0, -2.0, 1e300, std::nan(""), 0.5};
    // One lane each: low, high, none, absurd, negative, and low again on other drift values.
    const double frequencies[] = {55.0, 12000.0, 0.0, 1e30, -440.0, 55.0};
    constexpr int32_t kLanes = static_cast<int32_t>(std::size(frequencies));
    for (const double stepFraction : {0.5, 1.0}) {
        for (const int32_t ticks : {4, kTicks}) {
            SCOPED_TRACE(testing::Message() << "step fraction " << stepFraction << ", " << ticks << " ticks");
            float pitch[kTicks];
            double plain[kLanes][kTicks];
            double wide[kLanes][kTicks];
            for (int32_t i = 0; i < kTicks; ++i) {
                pitch[i] = pitches[i % std::size(pitches)];
                for (int32_t k = 0; k < kLanes; ++k)
                    plain[k][i] = wide[k][i] = k == kLanes - 1 ? 0.0001 * i : drifts[(i * 5 + k) % std::size(drifts)];
            }
            const uint32_t plainAbove = analog_lanes::TickIncrementsPlain(pitch, frequencies, kLanes, 1.0 / 44100.0,
                                                                          stepFraction, plain, ticks);
            const uint32_t wideAbove = analog_lanes::TickIncrementsWide(pitch, frequencies, kLanes, 1.0 / 44100.0,
                                                                        stepFraction, wide, ticks);
            EXPECT_EQ(plainAbove, wideAbove);
            EXPECT_EQ(std::memcmp(plain, wide, sizeof plain), 0);
            uint32_t above = 0;
            for (int32_t k = 0; k < kLanes; ++k)
                for (int32_t i = 0; i < ticks; ++i)
                    if (plain[k][i] > 0.5 * stepFraction)
                        above |= 1u << k;
            EXPECT_EQ(plainAbove, above);
            EXPECT_NE(above, 0u);
            EXPECT_NE(above, (1u << kLanes) - 1);
        }
    }
}

TEST(OscAnalog, RenderBeforeAnyNoteIsBoundedAndFinite)
{
    AnalogVoice v(44100.0f);
    const std::vector<float> out = v.Render(1024);
    EXPECT_TRUE(qxtest::AllFinite(out.data(), out.size()));
    EXPECT_LT(qxtest::Peak(out.data(), out.size()), 2.0);
}

// NaN, infinities and huge values in any control stream, the modulation input or the spread never
// reach the output as NaN/Inf and never hang the render.
TEST(OscAnalog, HostileControlValuesNeverReachTheOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {nan, inf, -inf, 1e30f, -1e30f};
    enum Where { kLevel, kPitch, kWidth, kFm, kAm, kSpread };
    for (int32_t where = kLevel; where <= kSpread; ++where) {
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << where << " " << value);
            AnalogVoice v(44100.0f);
            v.voice.SetControls(where == kLevel ? value : 1.0f, where == kPitch ? value : 0.0f,
                                where == kWidth ? value : 1.0f);
            if (where == kFm || where == kAm) {
                v.osc->SetRenderMode(where == kFm ? kRenderFrequencyModulated : kRenderAmplitudeModulated);
                v.voice.SetInput(0, [value](int64_t i) { return (i % 3) ? 1.0f : value; });
            }
            if (where == kSpread)
                v.voice.SetSpread(0, value);
            v.Play(60);
            std::vector<float> out = v.Render(2048);
            // And back to sane values: the oscillator recovers.
            v.voice.SetControls(1.0f, 0.0f, 1.0f);
            const std::vector<float> after = v.Render(2048);
            out.insert(out.end(), after.begin(), after.end());
            EXPECT_TRUE(qxtest::AllFinite(out.data(), out.size()));
        }
    }
}

TEST(AnaDrift, SlidesToRandomTargetsWithinTheDepth)
{
    SeedRuntimeRandom(99);
    AnaDrift_c drift;
    drift.SetSampleRate(44100.0f);
    drift.SetDepth(0.05);
    EXPECT_GE(drift.GetSpreadFactor(), 0.9);
    EXPECT_LE(drift.GetSpreadFactor(), 1.0);
    double lo = 0.0, hi = 0.0;
    for (int32_t i = 0; i < 5512 * 60; ++i) {
        const double x = drift.Tick();
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_LE(hi, 0.05 * drift.GetSpreadFactor() + 1e-9);
    EXPECT_GE(lo, -0.05 * drift.GetSpreadFactor() - 1e-9);
    EXPECT_GT(hi - lo, 0.02);  // it does move
    // A new depth rescales the running slide.
    const double value = drift.GetValue(), step = drift.GetStep();
    drift.SetDepth(0.025);
    EXPECT_DOUBLE_EQ(drift.GetValue(), value * 0.5);
    EXPECT_DOUBLE_EQ(drift.GetStep(), step * 0.5);
}

// Slow drift at the highest rates: tick counts are clamped, never wrapped negative.
TEST(AnaDrift, TickCountsFitAtHighRates)
{
    for (float rate : {176400.0f, 192000.0f}) {
        AnaDrift_c drift;
        drift.SetSampleRate(rate);
        drift.SetSpeed(1e-7);
        EXPECT_EQ(drift.GetTicksLeft(), AnaDrift_c::kMaxTicks);
        drift.SetSpeed(0.0053);
        EXPECT_EQ(drift.GetTicksLeft(), static_cast<int32_t>(rate * 0.125 / 0.0053));
    }
}

// A run of ticks at once gives the values of as many single ticks, across new targets.
TEST(AnaDrift, TicksInRunsEqualSingleTicks)
{
    auto setUp = [](AnaDrift_c& drift) {
        drift.SetSampleRate(44100.0f);
        drift.SetDepth(AnaDrift_c::kMaxDepth);
        drift.SetSpeed(AnaDrift_c::kMaxSpeed);  // a new target every 551 ticks
    };
    SeedRuntimeRandom(7);
    AnaDrift_c single;
    setUp(single);
    std::vector<double> expected(4000);
    for (double& x : expected)
        x = single.Tick();
    SeedRuntimeRandom(7);
    AnaDrift_c runs;
    setUp(runs);
    std::vector<double> got(expected.size());
    size_t at = 0;
    for (const int32_t n : {1, 7, 32, 600, 551, 0, 2809}) {
        runs.Ticks(got.data() + at, n);
        at += static_cast<size_t>(n);
    }
    ASSERT_EQ(at, got.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
    EXPECT_EQ(runs.GetTicksLeft(), single.GetTicksLeft());
    EXPECT_EQ(runs.GetStep(), single.GetStep());
    EXPECT_EQ(runs.GetValue(), single.GetValue());
}
