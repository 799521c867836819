// Every module of the modulators and of the noise and audio-input generators against bad control
// values and bad host input (NaN, infinities, huge numbers): nothing hangs and nothing non-finite
// comes out. And with the runtime generator seeded, every render is bit-reproducible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "framework/process_tempo.h"
#include "framework/runtime_random.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_delay_attack_decay.h"
#include "sources/envelope_five_point.h"
#include "sources/glide.h"
#include "sources/lfo.h"
#include "sources/noise_table.h"
#include "sources/osc_audio_input.h"
#include "sources/osc_noise.h"
#include "sources/voice_lfo.h"
#include "tests/support/audio_measure.h"
#include "tests/support/render_reference.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::GeneratorSlot;
using qxtest::ModulatorVoice;

const float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3.4e38f};

bool Finite(const std::vector<float>& v)
{
    return qxtest::AllFinite(v.data(), v.size());
}

// Drives a modulator with a bad value in every control it reads and returns its output.
using ModulatorDrive = std::function<std::vector<float>(float bad)>;

// Writes the bad value through the pointer of each modulation input after the note has started,
// then runs the held note and the release under it. The outputs of all runs are joined, so the
// caller's single check also covers values that go bad only late in the note.
template <typename Module>
std::vector<float> DriveEnvelope(float bad)
{
    Module env;
    ModulatorVoice voice(env);
    voice.NoteOn();
    for (int32_t i = 0; i < Part_c::kModulationInputs; ++i)
        *env.GetModulationInput(i) = bad;
    std::vector<float> out = voice.Run(200);
    // EnterStage is called inside a constexpr branch, so it is instantiated for EnvADSFR_c alone
    // and the other envelopes need no such method.
    if constexpr (std::is_same_v<Module, EnvADSFR_c>) {
        // Each stage is entered by hand, because a bad value could hold the envelope in one stage
        // and leave the others untried.
        for (int32_t s = 0; s < 4; ++s) {
            env.EnterStage(s);
            const std::vector<float> more = voice.Run(200);
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    voice.NoteOff();
    const std::vector<float> tail = voice.Run(2000);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Attacks the LFO by two ways, first its rate and then its phase. The parameter index and the
// waveform numbers come from LFOSimp_c for both module types, so AdvLFO_c has to accept the same
// index and numbers.
template <typename Module>
std::vector<float> DriveLfo(float bad, int32_t waveform)
{
    Module lfo;
    ModulatorVoice voice(lfo);
    lfo.SetValue(0, LFOSimp_c::kWaveform, waveform);
    voice.NoteOn();
    lfo.SetRateModulation(bad);
    std::vector<float> out = voice.Run(20000);
    // The two modules name their phase entry differently, and the choice is made at compile time.
    // The bad rate is not taken back first, so the second run has both bad values behind it.
    if constexpr (std::is_same_v<Module, LFOSimp_c>)
        lfo.SetPhase(bad);
    else
        lfo.RestartAtPhase(bad);
    const std::vector<float> more = voice.Run(2000);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// The bad value is not a parameter here but the content of the cell in the voice, placed there
// before the note starts. The last note 48 and the new note 60 differ, which leaves the glide an
// octave to cover.
std::vector<float> DriveGlide(float bad)
{
    RampGlide_c glide;
    ModulatorVoice voice(glide);
    glide.SetValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
    glide.SetLastNote(0, 48, true);
    voice.cells.value = bad;
    voice.NoteOn(60, 100, true, false);
    std::vector<float> out = voice.Run(500);
    // The cell itself is added to the output, so a bad value left behind in it fails the check as
    // well.
    out.push_back(voice.cells.value);
    return out;
}

// Nine drives times six bad values make 54 runs. There is no timeout: a module that hangs shows up
// as a test that does not return, and the trace names the case only for failed expectations.
TEST(BadControlValues, ModulatorsNeitherHangNorProduceNonFiniteValues)
{
    // Every drive has to fit a function of one float, so the LFO entries wrap DriveLfo in lambdas
    // that fix the waveform.
    struct Case { const char* name; ModulatorDrive drive; };
    const Case cases[] = {
        {"ADSFR", DriveEnvelope<EnvADSFR_c>},
        {"five-point", DriveEnvelope<Env5s_c>},
        {"delay-attack-decay", DriveEnvelope<EnvDAD_c>},
        {"LFO sine", [](float b) { return DriveLfo<LFOSimp_c>(b, LFOSimp_c::kSine); }},
        {"LFO noise", [](float b) { return DriveLfo<LFOSimp_c>(b, LFOSimp_c::kNoise); }},
        {"LFO sample and hold", [](float b) { return DriveLfo<LFOSimp_c>(b, LFOSimp_c::kSampleHold); }},
        {"voice LFO square", [](float b) { return DriveLfo<AdvLFO_c>(b, LFOSimp_c::kSquare); }},
        {"voice LFO noise", [](float b) { return DriveLfo<AdvLFO_c>(b, LFOSimp_c::kNoise); }},
        {"glide", DriveGlide},
    };
    for (const Case& c : cases) {
        for (float bad : kBadValues) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bad));
            const std::vector<float> out = c.drive(bad);
            EXPECT_TRUE(Finite(out));
        }
    }
}

// Renders 40 blocks of 256 samples with one value scattered through the level stream and another
// through the modulation bus. Good values stand between them, so the output also shows whether a
// bad one lingers in the generator. With ordinary arguments the same function serves the seeded
// renders.
std::vector<float> RenderNoiseWith(float badLevel, float badModulator, int32_t mode)
{
    OscNoiseWPB_c noise;
    ParaSet_c* holder = nullptr;
    GeneratorSlot slot;
    qxtest::DeclareModule(noise, holder, 44100.0f);
    // The generator keeps reading the storage bound here, so the loop below changes the levels in
    // place.
    noise.BindLevelStream(slot.level.data());
    noise.SetValue(0, OscNoiseWPB_c::kMode, mode);
    noise.NoteOn(0, Note_c(60, 100), false, false);
    noise.SetInputBus(&slot.modulator);
    // This mode makes the modulator bus take part in the output; without it the second argument
    // would not be tested.
    noise.SetRenderMode(kRenderAmplitudeModulated);
    std::vector<float> out;
    for (int32_t block = 0; block < 40; ++block) {
        for (size_t t = 0; t < slot.level.size(); ++t)
            slot.level[t] = t % 3 == 0 ? badLevel : 1.0f;
        // The bus has to be opened, filled and closed before the render that reads it, anew for
        // each block.
        slot.modulator.BeginBlock(256);
        float* m = nullptr;
        slot.modulator.BeginWrite(&m, false);
        for (int32_t i = 0; i < 256; ++i)
            m[i] = i % 5 == 0 ? badModulator : 1.0f;
        slot.modulator.EndWrite();
        slot.Render(noise, 256, out);
    }
    return out;
}

// Feeds the input generator 40 dirty blocks and then three seconds of clean input, and returns
// both parts. The expectation on the last clean sample runs in every call, including the one made
// for the seeded renders.
std::vector<float> RenderInputWith(float badInput, float badLevel, bool autoVolume)
{
    OscIn_c input;
    ParaSet_c* holder = nullptr;
    GeneratorSlot slot;
    qxtest::DeclareModule(input, holder, 44100.0f);
    input.BindLevelStream(slot.level.data());
    input.BindInputPair(slot.inputPair);
    input.SetValue(0, OscIn_c::kAutoVolume, autoVolume ? 1 : 0);
    input.SetValue(0, OscIn_c::kManualBoost, 180);
    input.NoteOn(0, Note_c(60, 100), false, false);
    std::vector<float> out;
    for (int32_t block = 0; block < 40; ++block) {
        // The periods 7 and 11 let the channels go bad separately and together: sample 7 is bad on
        // the left only, 11 on the right only, 0 and 77 on both.
        for (int32_t i = 0; i < 256; ++i) {
            slot.inputLeft[static_cast<size_t>(i)] = i % 7 == 0 ? badInput : 0.3f;
            slot.inputRight[static_cast<size_t>(i)] = i % 11 == 0 ? badInput : -0.2f;
        }
        for (size_t t = 0; t < slot.level.size(); ++t)
            slot.level[t] = t % 4 == 1 ? badLevel : 1.0f;
        slot.Render(input, 256, out);
    }
    // Then clean input again: nothing bad stays in the normaliser.
    std::fill(slot.inputLeft.begin(), slot.inputLeft.end(), 0.25f);
    std::fill(slot.inputRight.begin(), slot.inputRight.end(), 0.25f);
    // The level stream still holds the last block's bad ticks, so it has to be reset along with
    // the input.
    std::fill(slot.level.begin(), slot.level.end(), 1.0f);
    // Only the last of these 132300 samples is compared, which gives the gain time to settle. Left
    // and right add up to the 0.5 named below, and 0.5 times 64 is 32.
    std::vector<float> clean = slot.RenderSamples(input, 44100 * 3);
    // 0.5 boosted 64 times lies above the normaliser's cap of 16: limited to full scale.
    EXPECT_NEAR(clean.back(), 1.0f, 1e-5f);
    out.insert(out.end(), clean.begin(), clean.end());
    return out;
}

// Only one argument is bad in each render and the other keeps an ordinary value, so a failure
// points to the input that caused it.
TEST(BadControlValues, GeneratorsKeepTheirBusesFinite)
{
    for (float bad : kBadValues) {
        SCOPED_TRACE(bad);
        for (int32_t mode : {OscNoiseWPB_c::kWhite, OscNoiseWPB_c::kPink, OscNoiseWPB_c::kBrown}) {
            EXPECT_TRUE(Finite(RenderNoiseWith(bad, 1.0f, mode))) << mode;
            EXPECT_TRUE(Finite(RenderNoiseWith(1.0f, bad, mode))) << mode;
        }
        for (bool autoVolume : {true, false}) {
            EXPECT_TRUE(Finite(RenderInputWith(bad, 1.0f, autoVolume))) << autoVolume;
            EXPECT_TRUE(Finite(RenderInputWith(0.3f, bad, autoVolume))) << autoVolume;
        }
    }
}

// --- Seeded renders -------------------------------------------------------------------------------

// The Windows builds take their math from another runtime library: their renders may differ from
// the native ones in the last bits, never audibly.
constexpr double kAcrossBuilds = 1e-4;

// Hashes the bit patterns rather than the values, so a change in the last bit, or 0.0 turning into
// -0.0, alters the sum. The goldens below hold only for this start value, multiplier and byte
// order.
uint64_t SampleChecksum(const std::vector<float>& v)
{
    uint64_t h = 1469598103934665603ull;
    for (float x : v) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // Shifting takes the lowest byte first whatever the machine's byte order: 1.0f, or
        // 0x3F800000, goes in as 00, 00, 80, 3F. Each byte is xored in before the multiplication,
        // as in FNV-1a.
        for (int32_t k = 0; k < 4; ++k) {
            h ^= (bits >> (8 * k)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// One seeded render of each module.
std::vector<std::pair<std::string, std::vector<float>>> SeededRenders()
{
    std::vector<std::pair<std::string, std::vector<float>>> renders;
    // One seed serves the whole list, so the order of the renders is part of the result: adding or
    // moving one that draws random numbers shifts what the later ones draw.
    SeedRuntimeRandom(20261214);
    // The table is filled from the runtime generator, so this has to follow the seeding.
    FillNoiseTable();
    for (int32_t mode : {OscNoiseWPB_c::kWhite, OscNoiseWPB_c::kPink, OscNoiseWPB_c::kBrown})
        renders.emplace_back("noise " + std::to_string(mode), RenderNoiseWith(0.5f, 0.75f, mode));
    renders.emplace_back("audio input", RenderInputWith(0.1f, 0.5f, true));
    {
        EnvADSFR_c env;
        ModulatorVoice voice(env);
        env.SetValue(0, EnvADSFR_c::kAttackTime, 300);
        env.SetValue(0, EnvADSFR_c::kDecayTime, 500);
        env.SetValue(0, EnvADSFR_c::kSustainLevel, 400);
        env.SetValue(0, EnvADSFR_c::kFallTime, -500);
        voice.NoteOn(67, 90);
        renders.emplace_back("ADSFR", voice.Run(8000));
    }
    {
        Env5s_c env;
        ModulatorVoice voice(env);
        env.SetValue(0, Env5s_c::kLoop, 1);
        env.SetValue(0, Env5s_c::kP1Level, 30);
        voice.NoteOn(55, 60);
        // The held, looping part and the release go into one render, so a single checksum covers
        // both.
        std::vector<float> out = voice.Run(3000);
        voice.NoteOff(55);
        const std::vector<float> tail = voice.Run(100);
        out.insert(out.end(), tail.begin(), tail.end());
        renders.emplace_back("five-point", out);
    }
    // The loop follows kWaveformCount, so a new waveform adds a render here and needs its own line
    // in the goldens.
    for (int32_t waveform = 0; waveform < LFOSimp_c::kWaveformCount; ++waveform) {
        AdvLFO_c lfo;
        ModulatorVoice voice(lfo);
        lfo.SetValue(0, AdvLFO_c::kWaveform, waveform);
        lfo.SetValue(0, AdvLFO_c::kAttack, 300);
        voice.NoteOn();
        renders.emplace_back("voice LFO " + std::to_string(waveform), voice.Run(6000));
    }
    {
        RampGlide_c glide;
        ModulatorVoice voice(glide);
        glide.SetValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
        glide.SetLastNote(0, 40, true);
        voice.NoteOn(70);
        renders.emplace_back("glide", voice.Run(300));
    }
    return renders;
}

// Both runs happen in one process, so the second also proves that seeding and refilling the table
// undo whatever the first run left behind. The checksums must agree exactly, while the comparison
// across builds is given a tolerance.
TEST(SeededRender, IsBitReproducible)
{
    const auto first = SeededRenders();
    const auto second = SeededRenders();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(SampleChecksum(first[i].second), SampleChecksum(second[i].second)) << first[i].first;
        qx::test::CheckRenderAcrossBuilds("modulator " + first[i].first, first[i].second, kAcrossBuilds);
    }
}

#if defined(__linux__) && defined(__x86_64__)
// Regression goldens of this build; other platforms check reproducibility only.
TEST(SeededRender, MatchesTheNativeGoldens)
{
    // All sums are joined into one text and compared once, so a failure shows every changed render
    // together. The lines must stand in the order in which SeededRenders adds them.
    const auto renders = SeededRenders();
    std::string actual;
    for (const auto& [name, values] : renders)
        actual += name + "=" + std::to_string(SampleChecksum(values)) + "\n";
    const char* expected =
        "noise 0=5806623896586432605\n"
        "noise 1=16090580267123755226\n"
        "noise 2=16654332566254348240\n"
        "audio input=3903651520216018716\n"
        "ADSFR=3463752863918296335\n"
        "five-point=16345225382584450411\n"
        "voice LFO 0=5389498405259835484\n"
        "voice LFO 1=16656350265072052168\n"
        "voice LFO 2=8848196113018843898\n"
        "voice LFO 3=4141065504775705449\n"
        "voice LFO 4=18288919831085156161\n"
        "voice LFO 5=17453409774019876521\n"
        "glide=12432498032822261512\n";
    EXPECT_EQ(actual, expected);
}
#endif

} // namespace
