// The audio-input generator: the host's input reaches the voice, the automatic normaliser and the
// manual boost, the limiter with automatic compensation off, the level meter, note starts, and a
// meter written on the audio thread while the user-interface side changes the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "framework/parameter.h"
#include "sources/osc_audio_input.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_engine.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::GeneratorSlot;

struct InputRig {
    explicit InputRig(bool autoVolume, int32_t boostRaw = 0)
    {
        qxtest::DeclareModule(input, holder, 44100.0f);
        input.BindLevelStream(slot.level.data());
        input.BindInputPair(slot.inputPair);
        input.SetValue(0, OscIn_c::kAutoVolume, autoVolume ? 1 : 0);
        input.SetValue(0, OscIn_c::kManualBoost, boostRaw);
        input.NoteOn(0, Note_c(60, 100), false, false);
    }
    // n samples of a constant input sum (split over both channels).
    std::vector<float> Play(float sum, int32_t n)
    {
        std::fill(slot.inputLeft.begin(), slot.inputLeft.end(), sum * 0.5f);
        std::fill(slot.inputRight.begin(), slot.inputRight.end(), sum * 0.5f);
        return slot.RenderSamples(input, n);
    }

    OscIn_c input;
    ParaSet_c* holder = nullptr;
    GeneratorSlot slot;
};

TEST(AudioInput, PassesTheHostInputSummedToMono)
{
    InputRig rig(false);
    std::vector<float> out;
    int64_t n = 0;
    for (int32_t block = 0; block < 64; ++block) {
        for (int32_t i = 0; i < 256; ++i, ++n) {
            const float s = 0.25f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 440.0 * n / 44100.0));
            rig.slot.inputLeft[static_cast<size_t>(i)] = s;
            rig.slot.inputRight[static_cast<size_t>(i)] = s;
        }
        rig.slot.Render(rig.input, 256, out);
    }
    EXPECT_NEAR(qxtest::PeakFrequency(out.data(), out.size(), 44100.0), 440.0, 1.0);
    EXPECT_NEAR(qxtest::Peak(out.data(), out.size()), 0.5, 1e-3);
    for (float& level : rig.slot.level)
        level = 0.5f;
    std::vector<float> half;
    rig.slot.Render(rig.input, 256, half);
    EXPECT_NEAR(qxtest::Peak(half.data(), half.size()), 0.25, 0.02);
}

TEST(AudioInput, AutomaticCompensationBringsAQuietInputToFullScale)
{
    InputRig rig(true);
    rig.Play(1.0f, 4410);
    EXPECT_NEAR(rig.input.GetNormaliserLevel(), 1.0f, 1e-6f);
    // Silence: the normaliser halves every second down to its floor.
    rig.Play(0.0f, 44100);
    EXPECT_NEAR(rig.input.GetNormaliserLevel(), 0.5f, 0.01f);
    rig.Play(0.0f, 44100 * 10);
    EXPECT_NEAR(rig.input.GetNormaliserLevel(), 0.001f, 1e-6f);
    const std::vector<float> out = rig.Play(0.001f, 2048);
    EXPECT_GT(out.front(), 0.97f) << "an input of 0.001 starts at full level";
    // The normaliser then creeps up while the input stays within a factor 2 of it.
    EXPECT_NEAR(out.back(), 0.5f, 0.02f);
}

TEST(AudioInput, WithoutCompensationLoudInputIsLimitedAndReleasesOverSeconds)
{
    InputRig rig(false);
    std::vector<float> loud = rig.Play(4.0f, 2048);
    EXPECT_NEAR(loud.back(), 1.0f, 1e-5f);
    const std::vector<float> after = rig.Play(1.0f, 44100 * 3);
    EXPECT_NEAR(after[22050], 1.0f / (4.0f * std::pow(0.5f, 0.5f)), 0.02f);
    EXPECT_LT(after[44100], 0.6f);
    EXPECT_NEAR(after.back(), 1.0f, 1e-3f);
}

TEST(AudioInput, ManualBoostMultipliesTheInput)
{
    InputRig rig(false, 180);
    EXPECT_NEAR(rig.input.GetGain(), 64.0f, 0.01f);
    const std::vector<float> out = rig.Play(0.01f, 256);
    EXPECT_NEAR(out.back(), 0.64f, 0.002f);
}

TEST(AudioInput, BoostedInputAboveSixteenIsLimitedToFullScale)
{
    for (bool autoVolume : {true, false}) {
        InputRig rig(autoVolume, 180);
        const std::vector<float> out = rig.Play(0.5f, 1024);  // 32 after the boost
        EXPECT_NEAR(qxtest::Peak(out.data(), out.size()), 1.0, 1e-5) << autoVolume;
    }
}

TEST(AudioInput, LevelMeterShowsTheInputInDecibels)
{
    struct Case { float sum; int32_t db; };
    const Case cases[] = {{1.0f, -6}, {2.0f, 0}, {0.1f, -25}, {0.0f, -40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        InputRig rig(true);
        rig.Play(c.sum, 256);
        EXPECT_EQ(rig.input.GetMeterDb(), c.db);
        EXPECT_EQ(rig.input.GetValue(0, OscIn_c::kLevelMeter), c.db);
    }
}

TEST(AudioInput, NoteStartResetsUnlessLegatoOnAStolenVoice)
{
    InputRig rig(true);
    rig.Play(0.5f, 512);
    rig.input.NoteOn(0, Note_c(62, 100), true, true);
    EXPECT_GT(rig.input.GetMeterPeak(), 0.4f);
    rig.input.NoteOn(0, Note_c(62, 100), true, false);
    EXPECT_EQ(rig.input.GetMeterPeak(), 0.0f);
    EXPECT_EQ(rig.input.GetNormaliserLevel(), 0.001f);
}

TEST(AudioInput, UnisonAddsTheInputOncePerSubVoice)
{
    InputRig rig(false);
    rig.input.SetUnisonSpread(10.0f);
    std::vector<float> out = rig.Play(0.2f, 256);
    EXPECT_NEAR(out.back(), 0.2f, 1e-5f) << "its own render plays one pass whatever the spread";
    rig.input.SetUnisonSpread(0.0f);
    rig.input.RenderUnison(256, 10.0f);  // the base's unison: five passes
    float* mono = nullptr;
    ASSERT_TRUE(rig.slot.bus.GetReadMono(&mono, true));
    EXPECT_NEAR(mono[255], 1.2f, 1e-5f);
}

TEST(AudioInput, StartsSafelyBeforeItsFirstNote)
{
    OscIn_c input;
    EXPECT_EQ(input.GetFloor(), 1.0f);
    EXPECT_EQ(input.GetNormaliserLevel(), 1.0f);
    EXPECT_EQ(input.GetGain(), 1.0f);
    EXPECT_GT(input.GetDecay(), 0.99f);
    GeneratorSlot slot;
    input.BindInputPair(slot.inputPair);
    input.BindLevelStream(slot.level.data());
    EXPECT_FALSE(input.IsActive());
    std::vector<float> out = slot.RenderSamples(input, 256);
    EXPECT_TRUE(qxtest::IsSilent(out.data(), out.size(), 0.0));
}

// The audio thread renders and writes the meter while the user-interface side changes the boost
// and the compensation switch and reads the meter: no data race (run under ThreadSanitizer).
TEST(AudioInputThreads, MeterAndSettingsCrossThreadsWithoutRaces)
{
    FakeEngine engine;
    engine.sampleRate = 44100.0f;
    OscIn_c input;
    engine.AddRow({&input});
    GeneratorSlot slot;
    input.BindLevelStream(slot.level.data());
    input.BindInputPair(slot.inputPair);
    std::fill(slot.inputLeft.begin(), slot.inputLeft.end(), 0.3f);
    std::fill(slot.inputRight.begin(), slot.inputRight.end(), 0.2f);
    input.NoteOn(0, Note_c(60, 100), false, false);
    ASSERT_TRUE(input.IsActive());
    // Stopped and joined however the test ends, a failed check in the render loop among the ways.
    std::jthread ui([&](std::stop_token stop) {
        int32_t k = 0;
        while (!stop.stop_requested()) {
            input.SetValue(0, OscIn_c::kManualBoost, k % 30);
            input.SetValue(0, OscIn_c::kAutoVolume, k % 2);
            (void)input.GetValue(0, OscIn_c::kLevelMeter);
            (void)input.GetDisplayText(0, OscIn_c::kLevelMeter);
            ++k;
        }
    });
    std::vector<float> out;
    for (int32_t block = 0; block < 400; ++block) {
        out.clear();
        slot.Render(input, 256, out);
        ASSERT_TRUE(qxtest::AllFinite(out.data(), out.size()));
    }
    ui.request_stop();
    ui.join();
    EXPECT_GE(input.GetMeterDb(), -40);
}

} // namespace
