// The band-limited wave tables: harmonics per key zone and rate, the note map, normalising, the
// per-layer mix, the wave list, process-wide sharing, and tables that are built and published
// without ever being rewritten under a reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "sources/osc_wavetable.h"
#include "sources/wave_module.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_engine.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

// A wave module registered in a fake engine at a rate; it builds or shares the rate's tables.
struct WaveModule {
    explicit WaveModule(float rate)
    {
        engine.sampleRate = rate;
        engine.AddRow({&rom});
    }
    FakeEngine engine;
    WaveROM3C_c rom;
};

// Harmonic magnitudes of one cycle: bin k of a 1024-point FFT is harmonic k.
std::vector<double> Harmonics(const float* table)
{
    return qxtest::MagnitudeSpectrum(table, WaveROM3_c::kTableSize, false);
}

// Highest harmonic present (above -100 dB of the loudest), 0 for silence.
int32_t HighestHarmonic(const float* table)
{
    const std::vector<double> mag = Harmonics(table);
    double top = 0.0;
    for (double m : mag)
        top = std::max(top, m);
    int32_t highest = 0;
    for (size_t k = 1; k < mag.size(); ++k)
        if (top > 0.0 && mag[k] > top * 1e-5)
            highest = static_cast<int32_t>(k);
    return highest;
}

constexpr int32_t kRomSine = 0;
constexpr int32_t kRomSawtooth = 2;
constexpr int32_t kRomSquare1 = 3;

} // namespace

// Each zone holds only the harmonics below 0.475 × rate at its zone note.
TEST(WaveTables, ZonesHoldOnlyHarmonicsBelowTheirLimit)
{
    struct Case { float rate; int32_t zoneNote; int32_t highest; };
    const Case cases[] = {{44100.0f, 41, 238}, {44100.0f, 113, 2}, {96000.0f, 113, 7},
                          {22050.0f, 110, 1},  {22050.0f, 113, 0}, {48000.0f, 62, 76}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, zone note " << c.zoneNote);
        WaveModule m(c.rate);
        const float* saw = m.rom.GetWaveTable(c.zoneNote, kRomSawtooth);
        ASSERT_NE(saw, nullptr);
        EXPECT_EQ(HighestHarmonic(saw), c.highest);
        if (c.highest == 0) {
            EXPECT_TRUE(qxtest::IsSilent(saw, WaveROM3_c::kTableSize, 0.0));
        }
    }
}

TEST(WaveTables, HarmonicsFollowTheRecipeAndTaper)
{
    WaveModule m(44100.0f);
    const std::vector<double> saw = Harmonics(m.rom.GetWaveTable(41, kRomSawtooth));
    // Harmonic k at 1/k times the taper cos²((k - 1) π / 512).
    for (int32_t k : {2, 3, 10, 64, 129}) {
        const double c = std::cos((k - 1) * 3.141592653589793 / 512.0);
        EXPECT_NEAR(saw[static_cast<size_t>(k)] / saw[1], c * c / k, 1e-4) << k;
    }
    const std::vector<double> square = Harmonics(m.rom.GetWaveTable(41, kRomSquare1));
    EXPECT_LT(square[2] / square[1], 1e-5);  // odd harmonics only
    EXPECT_NEAR(square[3] / square[1], 1.0 / 3.0, 1e-3);
    // Every table's larger excursion is exactly 1; the sine needed no scaling.
    for (int32_t wave : {0, 1, 2, 3, 12, 30, 67, 76, 100}) {
        const float* t = m.rom.GetWaveTable(41, wave);
        float hi = 0.0f, lo = 0.0f;
        for (int32_t j = 0; j < WaveROM3_c::kTableSize; ++j) {
            hi = std::max(hi, t[j]);
            lo = std::min(lo, t[j]);
        }
        EXPECT_FLOAT_EQ(std::max(hi, -lo), 1.0f) << wave;
    }
    const float* sine = m.rom.GetWaveTable(41, kRomSine);
    EXPECT_FLOAT_EQ(sine[256], 1.0f);
    EXPECT_NEAR(sine[100], std::sin(100 * 6.283185307179586 / 1024), 1e-7);
}

TEST(WaveTables, NotesPlayTheNearestZoneAtOrAbove)
{
    struct Case { int32_t note; int32_t zone; };
    const Case cases[] = {{0, 0}, {41, 0}, {42, 1}, {44, 1}, {45, 2}, {60, 7}, {62, 7}, {113, 24}, {114, 24}, {127, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(WaveROM3_c::MapNoteToZone(c.note), c.zone) << c.note;
    EXPECT_EQ(WaveROM3_c::ZoneOfNote(60), 6);  // the shared tables' zone of a note truncates
    EXPECT_EQ(WaveROM3_c::ZoneOfNote(10), 0);
    EXPECT_EQ(WaveROM3_c::ZoneOfNote(127), 24);
}

TEST(WaveTables, NormalizeScalesTheLargerExcursionToOne)
{
    WaveBase_c base;
    float up[4] = {0.5f, -0.25f, 0.1f, 0.0f};
    EXPECT_FLOAT_EQ(base.Normalize(up, 4), 2.0f);
    EXPECT_FLOAT_EQ(up[0], 1.0f);
    EXPECT_FLOAT_EQ(up[1], -0.5f);
    float down[3] = {0.2f, -0.8f, 0.0f};
    EXPECT_FLOAT_EQ(base.Normalize(down, 3), 1.25f);
    EXPECT_FLOAT_EQ(down[1], -1.0f);
    float near[2] = {0.995f, -0.5f};
    EXPECT_FLOAT_EQ(base.Normalize(near, 2), 1.0f);  // within 0.99..1.01: left alone
    EXPECT_FLOAT_EQ(near[0], 0.995f);
    float zero[3] = {};
    base.Normalize(zero, 3);
    EXPECT_EQ(zero[0], 0.0f);
    float d[4] = {1.0f, 3.0f, 6.0f, 10.0f};
    base.Differentiate(d, 4);
    EXPECT_EQ(d[3], 4.0f);
    base.Integrate(d, 4);
    EXPECT_EQ(d[3], 10.0f);
}

TEST(WaveTables, BufferUtilitiesRemoveDcTrimAndShareAGain)
{
    WaveBase_c base;
    std::vector<float> x(200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f + std::sin(static_cast<float>(i) * 0.3f);
    double before = 0.0;
    for (float v : x)
        before += v;
    base.RemoveDc(x.data(), static_cast<int32_t>(x.size()));
    double after = 0.0;
    for (float v : x)
        after += v;
    EXPECT_GT(std::fabs(before), 90.0);
    EXPECT_LT(std::fabs(after), 1e-3);
    std::vector<float> short40(40, 1.0f);
    base.RemoveDc(short40.data(), 40);
    EXPECT_EQ(short40[20], 1.0f);  // 40 samples or fewer stay as they are

    float t[6] = {0.0f, 0.0005f, 0.2f, 0.3f, 0.4f, 0.5f};
    EXPECT_EQ(base.TrimLeadingSilence(t, 6, -40.0f), 2);  // -40 dB = 0.01
    EXPECT_EQ(t[0], 0.2f);
    EXPECT_EQ(t[3], 0.5f);
    float quiet[3] = {0.0f, 0.001f, 0.0f};
    EXPECT_EQ(base.TrimLeadingSilence(quiet, 3, -40.0f), 0);

    float l[2] = {0.5f, -0.25f}, r[2] = {0.1f, -1.0f / 3.0f};  // one gain over both sides
    base.NormalizeStereo(l, r, 2);
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], -2.0f / 3.0f);
}

// "Range 1" = 1 over "Range 2" = 0: wave 1 is read with stride 2 from the zone an octave up at
// weight 1 - Balance/100, wave 2 sample by sample at Balance/100, and the factor is 1.
TEST(WaveTables, LayerMixesTwoWavesAcrossRanges)
{
    WaveModule m(44100.0f);
    ParaSet_c* set = m.rom.GetParaSet();
    struct Case { int32_t range1; int32_t range2; int32_t balance; float factor; int32_t stride; };
    const Case cases[] = {{1, 0, 30, 1.0f, 2}, {0, 0, 0, 1.0f, 1}, {0, 0, 100, 1.0f, 1},
                          {0, 0, 50, 1.0f, 1}, {-2, -2, 50, 0.25f, 1}, {-2, 2, 25, 0.25f, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range1 << " " << c.range2 << " " << c.balance);
        m.rom.SetValue(2, WaveROM3C_c::kParamWave1, kRomSawtooth);
        m.rom.SetValue(2, WaveROM3C_c::kParamWave2, kRomSquare1);
        m.rom.SetValue(2, WaveROM3C_c::kParamRange1, c.range1);
        m.rom.SetValue(2, WaveROM3C_c::kParamRange2, c.range2);
        m.rom.SetValue(2, WaveROM3C_c::kParamBalance, c.balance);
        EXPECT_EQ(set->GetValue(2, WaveROM3C_c::kParamRange1), c.range1);
        const float b = c.balance / 100.0f;
        const bool oneIsLow = c.range1 <= c.range2;
        const int32_t shift = 12 * std::abs(c.range2 - c.range1);
        for (int32_t zoneNote : {41, 62, 113}) {
            const float* mixed = m.rom.GetSlotTable(2, zoneNote);
            const float* w1 = m.rom.GetWaveTable(zoneNote + (oneIsLow ? 0 : shift), kRomSawtooth);
            const float* w2 = m.rom.GetWaveTable(zoneNote + (oneIsLow ? shift : 0), kRomSquare1);
            for (int32_t j = 0; j < WaveROM3_c::kTableSize; j += 37) {
                const float a1 = oneIsLow ? w1[j] : w1[(j * c.stride) % 1024];
                const float a2 = oneIsLow ? w2[(j * c.stride) % 1024] : w2[j];
                EXPECT_FLOAT_EQ(mixed[j], (1.0f - b) * a1 + b * a2) << zoneNote << " " << j;
            }
        }
        const float* table = nullptr;
        float factor = 0.0f;
        ASSERT_TRUE(m.rom.GetTableForNote(2, 60, &table, &factor));
        EXPECT_EQ(factor, c.factor);
        const int32_t e = std::min(c.range1, c.range2);
        EXPECT_EQ(table, m.rom.GetSlotTable(2, 41 + 3 * WaveROM3_c::MapNoteToZone(std::clamp(60 + 12 * e, 12, 115))));
    }
    // Other layers keep their own mix.
    EXPECT_NE(m.rom.GetSlotTable(0, 62)[100], m.rom.GetSlotTable(2, 62)[100]);
}

TEST(WaveTables, WaveListNamesEveryWaveAndKnowsOldNames)
{
    WaveModule m(44100.0f);
    EXPECT_EQ(m.rom.GetDisplayText(0, WaveROM3C_c::kParamWave1), "Classic  $Sawtooth");
    EXPECT_EQ(m.rom.GetDisplayText(0, WaveROM3C_c::kParamWave2), "Classic  $Square1 ");
    EXPECT_EQ(m.rom.FindListValue(0, WaveROM3C_c::kParamWave1, "Classic  $Sine    "), 0);
    EXPECT_EQ(m.rom.FindListValue(0, WaveROM3C_c::kParamWave1, "SpectralA$Spectr01"), 26);
    EXPECT_EQ(m.rom.FindListValue(0, WaveROM3C_c::kParamWave1, "SpectralC$Spectr75"), 100);
    // Stored programs name waves by text; an old bare name still finds its wave.
    m.rom.SetText(0, WaveROM3C_c::kParamWave1, "Spectra1          ");
    EXPECT_EQ(m.rom.GetValue(0, WaveROM3C_c::kParamWave1), 26);
    m.rom.SetText(0, WaveROM3C_c::kParamWave1, "SpectralB$Spectr42");
    EXPECT_EQ(m.rom.GetValue(0, WaveROM3C_c::kParamWave1), 67);
    EXPECT_EQ(m.rom.GetWaveList().GetRowCount(), 101);
    EXPECT_EQ(m.rom.GetDisplayText(0, WaveROM3C_c::kParamRange1), " 8\"");
}

// A second module at the same rate builds the same content; the tables live while any module
// uses them and the user count comes back.
TEST(WaveTables, InstancesShareTablesAndFreeThemWithTheLast)
{
    const int32_t users = WaveROM3_c::GetUserCount();
    {
        WaveModule first(44100.0f);
        first.rom.Prepare(true);
        std::vector<float> copy(first.rom.GetWaveTable(62, kRomSawtooth), first.rom.GetWaveTable(62, kRomSawtooth) + 1024);
        {
            WaveModule second(44100.0f);
            second.rom.Prepare(true);
            EXPECT_EQ(WaveROM3_c::GetUserCount(), users + 2);
            EXPECT_EQ(0, std::memcmp(copy.data(), second.rom.GetWaveTable(62, kRomSawtooth), 1024 * sizeof(float)));
            // The first module still plays from its own, untouched set.
            EXPECT_EQ(0, std::memcmp(copy.data(), first.rom.GetWaveTable(62, kRomSawtooth), 1024 * sizeof(float)));
        }
        EXPECT_EQ(WaveROM3_c::GetUserCount(), users + 1);
        EXPECT_EQ(WaveROM3_c::GetLiveSetCount(), 1);
    }
    EXPECT_EQ(WaveROM3_c::GetUserCount(), users);
    EXPECT_EQ(WaveROM3_c::GetLiveSetCount(), 0);
}

// A module at another rate builds its own set; one at the same rate shares without building.
TEST(WaveTables, ModulesAtTwoRatesKeepTheirOwnTables)
{
    WaveModule a(44100.0f);
    const int32_t builds = WaveROM3_c::GetBuildCount();
    WaveModule b(44100.0f);
    EXPECT_EQ(WaveROM3_c::GetBuildCount(), builds);
    WaveModule c(96000.0f);
    EXPECT_EQ(WaveROM3_c::GetBuildCount(), builds + 1);
    EXPECT_EQ(HighestHarmonic(a.rom.GetWaveTable(113, kRomSawtooth)), 2);
    EXPECT_EQ(HighestHarmonic(c.rom.GetWaveTable(113, kRomSawtooth)), 7);
    // A rate change of one module rebuilds it and remixes its layers.
    c.rom.SetSampleRate(44100.0f);
    EXPECT_EQ(HighestHarmonic(c.rom.GetSlotTable(0, 113)), 2);
}

TEST(WaveTables, PrepareWithoutARateBuildsAt44100)
{
    WaveROM3C_c rom;
    EXPECT_FALSE(rom.IsActive());
    rom.Prepare(true);
    EXPECT_TRUE(rom.IsActive());
    EXPECT_EQ(rom.GetSampleRate(), 44100.0f);
    EXPECT_EQ(rom.GetTableRate(), 44100.0f);
    EXPECT_TRUE(rom.HasBuiltPartialBank());
}

// One thread renders a wavetable oscillator while another changes its module's waves and a second
// plug-in instance opens its wave module at another rate. Under ThreadSanitizer this shows that
// no table is written while it is read.
TEST(WaveTablesThreads, RenderWhileWavesChangeAndAnotherInstanceOpens)
{
    SourcesVoiceFixture voice(44100.0f);
    WaveROM3C_c rom;
    voice.engine.AddRow({&rom});
    OscDigital3_c osc;
    osc.BindStreams(voice.level, voice.pitch, voice.width);
    osc.BindWaveModule(&rom);
    voice.AddSlot(osc);
    osc.NoteOn(0, Note_c(60, 100), false, false);

    std::atomic<bool> done{false};
    // Each block is checked as it comes rather than kept: the render goes on for as long as the
    // other threads take, however long the scheduler makes that.
    bool finite = true;
    double peak = 0.0;
    std::thread audio([&] {
        for (int32_t blocks = 1; !done.load(); ++blocks) {
            const std::vector<float> block = voice.RenderFirst(256);
            finite = finite && qxtest::AllFinite(block.data(), block.size());
            peak = std::max(peak, qxtest::Peak(block.data(), block.size()));
            osc.NoteOn(0, Note_c(40 + blocks % 60, 100), false, false);
        }
    });
    std::thread editor([&] {
        for (int32_t i = 0; i < 200; ++i)
            rom.SetValue(0, WaveROM3C_c::kParamWave1, i % 101);
    });
    std::thread otherInstance([&] {
        FakeEngine engine;
        engine.sampleRate = 48000.0f;
        WaveROM3C_c other;
        other.Prepare(true);
        engine.AddRow({&other});
        other.SetValue(1, WaveROM3C_c::kParamWave2, 40);
    });
    editor.join();
    otherInstance.join();
    done.store(true);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.1);
}
