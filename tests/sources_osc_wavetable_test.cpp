// The wavetable oscillator: pitch across notes and rates, the table switch under pitch
// modulation, phase distortion, start phases, frequency (through zero) and amplitude modulation,
// sync marks, unison, measured alias suppression, reproducible renders and hostile controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "framework/parameter_set.h"
#include "framework/runtime_random.h"
#include "sources/osc_wavetable.h"
#include "sources/wave_module.h"
#include "tests/support/audio_measure.h"
#include "tests/support/kernel_set_scope.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::Cents;
using qxtest::Checksum;
using qxtest::NoteHz;

constexpr int32_t kSine = 0;
constexpr int32_t kSawtooth = 2;
constexpr int32_t kSquare1 = 3;

// A wavetable oscillator in slot 0 of a fake voice, its wave module playing one wave in layer 0.
struct WaveVoice {
    explicit WaveVoice(float rate, int32_t wave = kSine, bool drift = false) : voice(rate)
    {
        rom = std::make_unique<WaveROM3C_c>();
        voice.engine.AddRow({rom.get()});
        rom->SetValue(0, WaveROM3C_c::kParamWave1, wave);
        rom->SetValue(0, WaveROM3C_c::kParamBalance, 0);
        osc = std::make_unique<OscDigital3_c>();
        osc->BindStreams(voice.level, voice.pitch, voice.width);
        osc->BindWaveModule(rom.get());
        voice.AddSlot(*osc);
        if (!drift)
            osc->GetDrift().SetDepth(0.0);
    }
    void Set(int32_t index, int32_t raw) { osc->GetParaSet()->SetValue(0, index, raw); }
    void Play(int32_t key, bool stolen = false) { osc->NoteOn(0, Note_c(key, 100), stolen, false); }
    std::vector<float> Render(int64_t n, int32_t block = kEngineBlockSize) { return voice.RenderFirst(n, block); }

    SourcesVoiceFixture voice;
    std::unique_ptr<WaveROM3C_c> rom;
    std::unique_ptr<OscDigital3_c> osc;
};

} // namespace

TEST(OscWavetable, FundamentalFollowsTheTuningTableAtEveryRate)
{
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const int32_t notes[] = {33, 57, 69, 93, 105, 117};
    for (float rate : rates) {
        WaveVoice v(rate);
        for (int32_t note : notes) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note);
            v.Play(note);
            const std::vector<float> out = v.Render(static_cast<int64_t>(rate / 4));
            if (rate == 22050.0f && note > 109) {
                // The top zone holds no harmonic below 0.475 × 22050 Hz: it stays silent.
                EXPECT_TRUE(qxtest::IsSilent(out.data(), out.size()));
                continue;
            }
            const double measured = qxtest::ZeroCrossingFrequency(out.data(), out.size(), rate);
            EXPECT_NEAR(Cents(measured, NoteHz(note)), 0.0, 1.0) << measured;
        }
    }
}

TEST(OscWavetable, InactiveWithoutWaveModuleOrBelow1000Hz)
{
    SourcesVoiceFixture voice(44100.0f);
    OscDigital3_c osc;
    osc.BindStreams(voice.level, voice.pitch, voice.width);
    voice.AddSlot(osc);
    EXPECT_FALSE(osc.IsActive());
    WaveVoice low(1000.0f);
    EXPECT_FALSE(low.osc->IsActive());
    WaveVoice ok(1001.0f);
    EXPECT_TRUE(ok.osc->IsActive());
}

// Pitch stream +0.25 is one octave: the table of the note 12 semitones up (wave step 4) and the
// increment times P(0.25)^4 = 2.006.
TEST(OscWavetable, PitchModulationSwitchesToTheBandLimitedTableAbove)
{
    WaveVoice v(44100.0f, kSawtooth);
    v.voice.SetControls(1.0f, 0.25f, 1.0f);
    v.Play(60);
    const std::vector<float> out = v.Render(11025);
    EXPECT_EQ(v.osc->GetWaveStep(0), 4);
    EXPECT_EQ(v.osc->GetZone(0), WaveROM3_c::MapNoteToZone(72));
    const double measured = qxtest::ZeroCrossingFrequency(out.data(), out.size(), 44100.0);
    EXPECT_NEAR(measured / NoteHz(60), 2.00633, 0.0005);
    // Back at rest the note's own zone returns.
    v.voice.SetControls(1.0f, 0.0f, 1.0f);
    v.Render(256);
    EXPECT_EQ(v.osc->GetWaveStep(0), 0);
    EXPECT_EQ(v.osc->GetZone(0), WaveROM3_c::MapNoteToZone(60));
}

// Pulse-width stream 1 reads the table straight; 0.01 squeezes the first half of the table into a
// hundredth of the period's first half, which then stays near the table's start.
TEST(OscWavetable, PulseWidthStreamBendsTheCycle)
{
    WaveVoice straight(44100.0f);
    straight.Play(45);  // 110 Hz
    const std::vector<float> a = straight.Render(4096);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(a[static_cast<size_t>(i)], std::sin(i * NoteHz(45) / 44100.0 * 6.283185307179586), 2e-3) << i;

    WaveVoice bent(44100.0f);
    bent.voice.SetControls(1.0f, 0.0f, 0.01f);
    bent.Play(45);
    const std::vector<float> b = bent.Render(44100);
    size_t quiet = 0;
    for (float x : b)
        quiet += std::fabs(x) < 0.04f ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(quiet) / b.size(), 0.5, 0.03);
    EXPECT_NEAR(Cents(qxtest::ZeroCrossingFrequency(b.data(), b.size(), 44100.0), NoteHz(45)), 0.0, 1.0);
}

TEST(OscWavetable, StartPhasesFromPhaseOrRandomWithFreeRun)
{
    WaveVoice v(44100.0f);
    v.Set(OscDigital3_c::kParamPhase, 25);
    v.Play(60);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(v.osc->GetPhase(k), 256.0);
    v.Render(100);
    const double running = v.osc->GetPhase(0);
    v.Play(62, true);  // a stolen voice continues its phases
    EXPECT_EQ(v.osc->GetPhase(0), running);

    SeedRuntimeRandom(7);
    WaveVoice f(44100.0f);
    f.Set(OscDigital3_c::kParamFreeRun, 1);
    f.Play(60);
    std::vector<double> starts;
    for (int32_t k = 0; k < 5; ++k) {
        const double p = f.osc->GetPhase(k);
        EXPECT_EQ(p, std::floor(p));
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 1024.0);
        starts.push_back(p);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::unique(starts.begin(), starts.end()), starts.end());
}

// A negative modulation input runs the table backwards, wrapping below zero, at the same speed.
TEST(OscWavetable, FrequencyModulationRunsThroughZero)
{
    for (float input : {1.0f, -1.0f, 2.0f}) {
        SCOPED_TRACE(input);
        WaveVoice v(44100.0f);
        v.osc->SetRenderMode(kRenderFrequencyModulated);
        v.voice.SetInput(0, [input](int64_t) { return input; });
        v.Play(57);
        const std::vector<float> out = v.Render(11025);
        EXPECT_EQ(out[1] > 0.0f, input > 0.0f);  // a sine from phase 0: up forwards, down backwards
        const double f = qxtest::ZeroCrossingFrequency(out.data(), out.size(), 44100.0);
        EXPECT_NEAR(Cents(f, NoteHz(57) * std::fabs(input)), 0.0, 1.0);
        for (int32_t k = 0; k < 1; ++k) {
            EXPECT_GE(v.osc->GetPhase(k), 0.0);
            EXPECT_LE(v.osc->GetPhase(k), 1024.0);
        }
    }
}

TEST(OscWavetable, AmplitudeModulationMultipliesEverySample)
{
    WaveVoice plain(44100.0f);
    plain.Play(57);
    const std::vector<float> a = plain.Render(2048);
    WaveVoice am(44100.0f);
    am.osc->SetRenderMode(kRenderAmplitudeModulated);
    am.voice.SetInput(0, [](int64_t i) { return (i / 100) % 2 ? 0.5f : -1.0f; });
    am.Play(57);
    const std::vector<float> b = am.Render(2048);
    for (size_t i = 0; i < a.size(); i += 7)
        EXPECT_NEAR(b[i], a[i] * ((i / 100) % 2 ? 0.5f : -1.0f), 1e-6) << i;
}

TEST(OscWavetable, SyncSourceMarksEveryWrap)
{
    WaveVoice v(44100.0f);
    v.osc->SetSyncSource(true);
    v.Play(81);  // 880 Hz
    v.Render(2560);
    int32_t bits = 0;
    for (int32_t i = 0; i < kEngineBlockSize; ++i)
        bits += (v.voice.syncBits[0][i >> 3] >> (i & 7)) & 1;
    EXPECT_NEAR(bits, 256.0 * 880.0 / 44100.0, 1.0);
}

TEST(OscWavetable, UnisonRendersFiveCopiesAtTheGeneratorFactors)
{
    const float spread = 50.0f;
    WaveVoice v(44100.0f);
    v.voice.SetSpread(0, spread);
    v.Play(57);
    const std::vector<float> out = v.Render(65536);
    const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data(), 65536);
    const double bin = 44100.0 / 65536.0;
    for (int32_t k = 0; k < 5; ++k) {
        const double hz = 220.0 * v.osc->GetDetuneFactor(k, spread);
        size_t best = static_cast<size_t>(hz / bin);
        for (size_t b = best - 2; b <= best + 2; ++b)
            if (mag[b] > mag[best])
                best = b;
        EXPECT_NEAR(static_cast<double>(best) * bin, hz, 1.5 * bin) << hz;
        EXPECT_GT(qxtest::ToDb(mag[best]) - qxtest::ResponseDbAt(mag, 44100.0, hz + 3.0), 15.0) << hz;
    }
}

// The tables of each zone hold only harmonics below 0.475 × rate, so a high saw and square leave
// almost no energy off their harmonics (linear interpolation's images are what remains).
TEST(OscWavetable, AliasesOfAHighToneStayBelowBound)
{
    struct Case { int32_t note; int32_t wave; double boundDb; };
    const Case cases[] = {{111, kSawtooth, -65.0}, {111, kSquare1, -65.0}, {99, kSawtooth, -65.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " " << c.wave);
        WaveVoice v(44100.0f, c.wave);
        v.Play(c.note);
        const std::vector<float> out = v.Render(65536);
        const std::vector<double> mag = qxtest::MagnitudeSpectrum(out.data(), 65536);
        const double harmonic = qxtest::HarmonicEnergyFraction(mag, 44100.0, NoteHz(c.note), 8.0);
        EXPECT_LT(10.0 * std::log10(1.0 - harmonic), c.boundDb);
    }
}

TEST(OscWavetable, SeededRenderIsBitReproducible)
{
    auto render = [] {
        SeedRuntimeRandom(4321);
        WaveVoice v(44100.0f, kSawtooth, true);
        v.osc->GetDrift().SetDepth(0.01);
        v.Set(OscDigital3_c::kParamFreeRun, 1);
        v.voice.SetSpread(0, 20.0f);
        v.voice.SetControls(0.8f, 0.1f, 0.7f);
        v.Play(64);
        return v.Render(4096, 100);
    };
    qxtest::ExpectReproducibleRender("wavetable oscillator", render, 4117251992403355327ull);
}

// No table until a note found one: before any note, and for a note while the wave module cannot
// hand out tables (it never had a rate), the oscillator plays silence instead of reading through
// a pointer that was never set.
TEST(OscWavetable, PlaysSilenceUntilANoteFindsItsTable)
{
    WaveVoice v(44100.0f);
    const std::vector<float> before = v.Render(1024);
    EXPECT_TRUE(qxtest::IsSilent(before.data(), before.size(), 1e-6));

    SourcesVoiceFixture voice(44100.0f);
    WaveROM3C_c idle;
    OscDigital3_c osc;
    osc.BindStreams(voice.level, voice.pitch, voice.width);
    osc.BindWaveModule(&idle);
    voice.AddSlot(osc);
    ASSERT_TRUE(osc.IsActive());
    ASSERT_FALSE(idle.IsActive());
    osc.NoteOn(0, Note_c(60, 100), false, false);
    const std::vector<float> out = voice.RenderFirst(1024);
    EXPECT_TRUE(qxtest::IsSilent(out.data(), out.size(), 1e-6));
}

TEST(OscWavetable, HostileControlValuesNeverReachTheOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {nan, inf, -inf, 1e30f, -1e30f};
    enum Where { kLevel, kPitch, kWidth, kFm, kAm, kSpread };
    for (int32_t where = kLevel; where <= kSpread; ++where) {
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << where << " " << value);
            WaveVoice v(44100.0f, kSawtooth);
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
            v.voice.SetControls(1.0f, 0.0f, 1.0f);
            const std::vector<float> after = v.Render(2048);
            out.insert(out.end(), after.begin(), after.end());
            EXPECT_TRUE(qxtest::AllFinite(out.data(), out.size()));
            for (int32_t k = 0; k < 5; ++k) {
                EXPECT_GE(v.osc->GetPhase(k), 0.0);
                EXPECT_LE(v.osc->GetPhase(k), 2048.0);
            }
        }
    }
}

// The wide kernel set reads the table four samples at a time from phases stepped one by one as
// before: plain, frequency- and amplitude-modulated, synced, in unison, with pitch moving across
// key zones and the pulse width bending the cycle tick by tick, in chunks that split ticks, both
// sets render the same bits and leave the same sync marks.
TEST(OscWavetable, WideKernelsRenderTheSameBitsAsThePlainOnes)
{
    if (!qx::WideKernelsAvailable())
        GTEST_SKIP() << "this processor runs the plain kernels only";
    struct Case { int32_t mode; float spread; int32_t chunk; };
    const Case cases[] = {{kRenderPlain, 0.0f, 256}, {kRenderPlain, 0.0f, 45}, {kRenderFrequencyModulated, 0.0f, 256},
                          {kRenderFrequencyModulated, 0.0f, 13}, {kRenderAmplitudeModulated, 0.0f, 256},
                          {kRenderAmplitudeModulated, 30.0f, 77}, {kRenderPlain, 40.0f, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " spread " << c.spread << " chunk " << c.chunk);
        auto render = [&c](bool wide, std::vector<uint8_t>& marks) {
            const qxtest::KernelSetScope set(wide);
            WaveVoice v(44100.0f, kSawtooth);
            v.osc->SetRenderMode(c.mode);
            v.osc->SetSyncSource(c.mode == kRenderPlain);
            v.voice.SetSpread(0, c.spread);
            v.voice.SetInput(0, [](int64_t i) { return 1.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i))); });
            v.voice.SetBeforeBlock([&v, &marks](int64_t first, int32_t) {
                marks.insert(marks.end(), &v.voice.syncBits[0][0], &v.voice.syncBits[0][0] + kEngineBlockSize / 8);
                for (int32_t t = 0; t < SourcesVoiceFixture::kTicks; ++t) {
                    const double w = static_cast<double>(first / 8 + t);
                    v.voice.level[t] = 0.8f;
                    v.voice.pitch[t] = 0.6f * static_cast<float>(std::sin(0.013 * w));
                    v.voice.width[t] = 1.0f + 0.9f * static_cast<float>(std::sin(0.05 * w));
                }
            });
            v.Play(69);
            return v.Render(16384, c.chunk);
        };
        std::vector<uint8_t> plainMarks, wideMarks;
        const std::vector<float> plain = render(false, plainMarks);
        const std::vector<float> wide = render(true, wideMarks);
        EXPECT_GT(qxtest::Peak(plain.data(), plain.size()), 0.1);
        ASSERT_EQ(plain.size(), wide.size());
        size_t differing = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            differing += std::memcmp(&plain[i], &wide[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(plainMarks, wideMarks);
    }
}

// The ticks' set-up pinned by checksum: levels beyond the limit, pitch driving the zones and
// clamping at both ends, pulse widths past their clamp, a NaN now and then in each stream, the
// drift moving, in all three modes, in whole blocks and in chunks that end inside a tick or hold
// fewer than four ticks.
TEST(OscWavetable, SeededRendersWithMovingControlsKeepTheirChecksums)
{
    struct Case { int32_t mode; int32_t chunk; uint64_t checksum; };
    const Case cases[] = {{kRenderPlain, 256, 8111630749826768880ull},
                          {kRenderPlain, 45, 9448709847505917125ull},
                          {kRenderFrequencyModulated, 256, 2813656586883357864ull},
                          {kRenderFrequencyModulated, 13, 7089941676288166773ull},
                          {kRenderAmplitudeModulated, 256, 3848251075875056707ull},
                          {kRenderAmplitudeModulated, 77, 2613683985835038476ull},
                          // Blocks of two and three ticks, planned as four.
                          {kRenderPlain, 16, 9909142618971205821ull},
                          {kRenderPlain, 21, 7058266101660922533ull},
                          {kRenderFrequencyModulated, 24, 12164975867970120121ull},
                          {kRenderAmplitudeModulated, 15, 9206221695583442801ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " chunk " << c.chunk);
        SeedRuntimeRandom(977);
        WaveVoice v(44100.0f, kSawtooth, true);
        v.osc->GetDrift().SetDepth(0.1);
        v.osc->GetDrift().SetSpeed(3.0);
        v.osc->SetRenderMode(c.mode);
        v.voice.SetSpread(0, 25.0f);
        v.voice.SetInput(0, [](int64_t i) { return 1.2f * static_cast<float>(std::sin(0.007 * static_cast<double>(i))); });
        v.voice.SetBeforeBlock([&v](int64_t first, int32_t) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            for (int32_t t = 0; t < SourcesVoiceFixture::kTicks; ++t) {
                const int64_t n = first / 8 + t;
                const double w = static_cast<double>(n);
                v.voice.level[t] = n % 11 == 5 ? nan : 1500.0f * static_cast<float>(std::sin(0.021 * w));
                v.voice.pitch[t] = n % 13 == 7 ? nan : 1.3f * static_cast<float>(std::sin(0.017 * w));
                v.voice.width[t] = n % 17 == 9 ? nan : 1.0f + 1.2f * static_cast<float>(std::sin(0.043 * w));
            }
        });
        v.Play(57);
        const std::vector<float> out = v.Render(16384, c.chunk);
        EXPECT_TRUE(qxtest::AllFinite(out.data(), out.size()));
        EXPECT_GT(qxtest::Peak(out.data(), out.size()), 1.0);
        EXPECT_EQ(Checksum(out), c.checksum);
    }
}
