// The glide on a fake voice: where each mode starts, how long the ramp takes in constant time and
// constant rate, the per-layer memory of the last note, and a glide whose memory is missing.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/parameter.h"
#include "sources/glide.h"
#include "tests/support/sources_voice_fixture.h"

namespace {

using qxtest::ModulatorVoice;

class GlideTest : public ::testing::Test {
protected:
    void SetUp() override { voice = std::make_unique<ModulatorVoice>(glide); }
    void Set(int32_t index, int32_t raw) { glide.SetValue(0, index, raw); }
    // Ticks until the ramp arrives at 0 and holds.
    int32_t RampTicks()
    {
        for (int32_t i = 1; i < 100000; ++i) {
            voice->Tick();
            if (voice->cells.ticksLeft == kSegmentHold)
                return i;
        }
        return -1;
    }

    RampGlide_c glide;
    std::unique_ptr<ModulatorVoice> voice;
};

TEST_F(GlideTest, ModesChooseWhereTheNoteStarts)
{
    struct Case { int32_t mode; int32_t lastNote; bool held; int32_t key; int32_t bend; float start; };
    const Case cases[] = {
        {RampGlide_c::kOff, 48, true, 60, 0, 0.0f},
        {RampGlide_c::kOn, 48, false, 60, 0, -0.25f},       // from an octave below
        {RampGlide_c::kOn, 72, false, 60, 0, 0.25f},
        {RampGlide_c::kHeld, 48, false, 60, 0, 0.0f},       // the last note was released
        {RampGlide_c::kHeld, 48, true, 60, 0, -0.25f},      // still held
        {RampGlide_c::kBendIn, 48, true, 60, -12, -0.25f},  // every note from the bend
        {RampGlide_c::kOn, -1, false, 60, 0, 0.0f},         // the layer's first note
        {RampGlide_c::kOn, 0, false, 60, 0, -1.0f},         // 60 semitones limited to 48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 1000 + c.lastNote);
        Set(RampGlide_c::kMode, c.mode);
        Set(RampGlide_c::kBend, c.bend);
        glide.SetLastNote(0, c.lastNote, c.held);
        voice->NoteOn(c.key);
        EXPECT_NEAR(voice->cells.value, c.start, 1e-6f);
        RampTicks();
        EXPECT_EQ(voice->cells.value, 0.0f);
    }
}

TEST_F(GlideTest, RampLastsTheTimeOrScalesWithTheInterval)
{
    struct Case { int32_t timeRaw; int32_t constant; int32_t lastNote; int32_t ticks; };
    const Case cases[] = {
        {30, 0, 48, 165},      // 0.03 s: truncate (0.03 × 5512.5 + 0.5)
        {1200, 0, 48, 6615},   // 1.2 s
        {1200, 1, 48, 1654},   // constant rate: 12 / 48 of 1.2 s
        {1200, 1, 24, 4961},   // 36 semitones
        {1200, 1, 60, 1},      // no interval: one tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Set(RampGlide_c::kMode, RampGlide_c::kOn);
        Set(RampGlide_c::kTime, c.timeRaw);
        Set(RampGlide_c::kConstant, c.constant);
        glide.SetLastNote(0, c.lastNote, true);
        voice->NoteOn(60);
        EXPECT_EQ(voice->cells.ticksLeft, c.ticks);
        EXPECT_EQ(RampTicks(), c.ticks);
        EXPECT_NEAR(voice->cells.value, 0.0f, 1e-6f);
    }
}

TEST_F(GlideTest, StolenVoiceGlidesOnFromWhereItIs)
{
    Set(RampGlide_c::kMode, RampGlide_c::kOn);
    glide.SetLastNote(0, 48, true);
    voice->NoteOn(60);
    voice->Run(80);
    const float now = voice->cells.value;
    glide.SetLastNote(0, 60, true);
    voice->NoteOn(72, 100, true, true);
    EXPECT_NEAR(voice->cells.value, -0.25f + now, 1e-6f);
}

TEST_F(GlideTest, EachLayerRemembersItsOwnLastNote)
{
    glide.SetLastNote(1, 40, true);
    glide.SetLastNote(99, 50, false);  // clamped to the last set
    EXPECT_EQ(glide.GetLastNote(0), -1);
    EXPECT_EQ(glide.GetLastNote(1), 40);
    EXPECT_TRUE(glide.IsHeld(1));
    EXPECT_EQ(glide.GetLastNote(3), 50);
    EXPECT_FALSE(glide.IsHeld(3));
}

TEST(GlideMemory, GlideWithoutMemoryPlaysAsTheFirstNote)
{
    // Two glides of one row: the second binds the row's set without making its memory.
    RampGlide_c first;
    ModulatorVoice voice(first);
    RampGlide_c second;
    second.CreateParaSet(&voice.holder, 4, RampGlide_c::kParameterCount);
    second.SetSampleRate(44100.0f);
    LinearSegment_s cells;
    second.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
    second.SetValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
    second.SetLastNote(0, 48, true);
    EXPECT_EQ(second.GetLastNote(0), -1);
    second.NoteOn(0, Note_c(60, 100), false, false);
    EXPECT_EQ(cells.value, 0.0f);
    second.SetValue(0, RampGlide_c::kMode, RampGlide_c::kBendIn);
    second.SetValue(0, RampGlide_c::kBend, 24);
    second.NoteOn(0, Note_c(60, 100), false, false);
    EXPECT_EQ(cells.value, 0.5f);
}

TEST(GlideMemory, NoteOnASetBeyondTheMemoryReadsTheLastOne)
{
    // The row has four sets; this glide was declared with two.
    RampGlide_c first;
    ModulatorVoice voice(first);
    RampGlide_c small;
    small.DefineParameters(&voice.holder, 2);
    small.SetSampleRate(44100.0f);
    LinearSegment_s cells;
    small.BindSegmentOutput(&cells.value, &cells.step, &cells.ticksLeft);
    small.SetValue(3, RampGlide_c::kMode, RampGlide_c::kOn);
    small.SetLastNote(1, 48, true);
    small.NoteOn(3, Note_c(60, 100), false, false);
    EXPECT_NEAR(cells.value, -0.25f, 1e-6f);
}

} // namespace
