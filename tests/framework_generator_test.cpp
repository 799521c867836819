// The oscillator base: unison sub-voices and their detune factors, render modes, sync bits, the
// note-on update and the pitch of a note.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/generator_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/fake_engine.h"

namespace {

// Records every kernel call with the detune factor it ran at.
class Osc_c : public Generator_c {
public:
    // kernel is 0 for plain, 1 for frequency modulated and 2 for amplitude modulated.
    struct Call { int32_t kernel; int32_t subVoice; float factor; };

    explicit Osc_c(bool outputEnabled = true) : Generator_c(outputEnabled) {}
    // The detune factor is read while the kernel runs, because after Render it is back at 1. The
    // return value is the test's finished flag, so a test can choose what the kernels report.
    bool RenderPlain(int32_t, int32_t k) override { calls.push_back({0, k, GetCurrentDetuneFactor()}); return finished; }
    bool RenderFrequencyModulated(int32_t, int32_t k) override
    {
        calls.push_back({1, k, GetCurrentDetuneFactor()});
        return finished;
    }
    bool RenderAmplitudeModulated(int32_t, int32_t k) override
    {
        calls.push_back({2, k, GetCurrentDetuneFactor()});
        return finished;
    }
    // Keeps the reason and the set, and drops the index.
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override { updates.push_back({reason, set}); }
    // Parameters: 0 Version, 1 "Key Track" switch, 2 "Octave", 3 "Semi", 4 "Fine" (2 decimals).
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        // A false return ends the definition before any row is touched.
        if (!DeclareParameters(holder, sets, 5))
            return;
        DefineVersionParameter();
        Parameter_c* row = GetParameterRow(0);
        // The rows' positions matter: the pitch tests pass 1, 2, 3 and 4 to GetPitchNote and
        // GetPitchFrequency as parameter numbers.
        row[1].DefineSwitch("Key Track", 1);
        row[2].DefineNumeric("Octave", "", 0.0f, -4, 4, 0, 0, 0);
        row[3].DefineNumeric("Semi", "", 0.0f, -12, 12, 0, 0, 0);
        // With 2 decimals the stored integer is in hundredths, so the range of 10000 each way
        // means 100.00 cents, and 5000 is half a semitone.
        row[4].DefineNumeric("Fine", "", 0.0f, -10000, 10000, 2, 0, 0);
        FinishDeclaration();
    }

    std::vector<Call> calls;
    std::vector<std::pair<UpdateReason_e, int32_t>> updates;
    bool finished = true;
};

TEST(Generator, SpreadAboveTheThresholdRendersUnison)
{
    struct Case { float spread; int32_t subVoices; size_t renders; };
    // The spread must be strictly above 0.001: at exactly 0.001 five sub-voices still give one
    // render, while 0.0011 gives one render for each sub-voice set.
    const Case cases[] = {{0.0f, 5, 1}, {0.001f, 5, 1}, {0.0011f, 5, 5}, {0.0011f, 3, 3}, {10.0f, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        Osc_c osc;
        osc.SetSubVoiceCount(c.subVoices);
        osc.SetUnisonSpread(c.spread);
        osc.Render(64);
        // Must be an ASSERT, since the loop below indexes calls up to this count.
        ASSERT_EQ(osc.calls.size(), c.renders);
        for (size_t k = 0; k < c.renders; ++k)
            EXPECT_EQ(osc.calls[k].subVoice, static_cast<int32_t>(k));
        // A unison render must not leave the last sub-voice's factor behind for the next caller.
        EXPECT_EQ(osc.GetCurrentDetuneFactor(), 1.0f);
    }
}

TEST(Generator, DetuneFactorsOfTheFiveSubVoices)
{
    Osc_c osc;
    // Sub-voice 0 stays in tune, 1 and 4 go up and 2 and 3 go down. The distances are uneven: at
    // spread 10 they are +1.1 %, -1.17 %, -0.56 % and +0.6 %.
    const float expected[] = {1.0f, 1.011f, 0.9883f, 0.9944f, 1.006f};
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_NEAR(osc.GetDetuneFactor(k, 10.0f), expected[k], 1e-6) << k;
    // An index outside 0 to 4 counts as not detuned.
    EXPECT_EQ(osc.GetDetuneFactor(5, 10.0f), 1.0f);
    EXPECT_EQ(osc.GetDetuneFactor(-1, 10.0f), 1.0f);
    osc.RenderUnison(32, 10.0f);
    ASSERT_EQ(osc.calls.size(), 5u);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_NEAR(osc.calls[static_cast<size_t>(k)].factor, expected[k], 1e-6) << k;
}

TEST(Generator, RenderModeChoosesTheKernelAndAnUnknownModeRendersNothing)
{
    struct Case { int32_t mode; int32_t kernel; bool result; };
    // Kernel -1 marks the modes that must call no kernel; for those the result is false.
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, -1, false}, {-1, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Osc_c osc;
        osc.SetRenderMode(c.mode);
        EXPECT_EQ(osc.RenderSubVoice(16, 0), c.result);
        if (c.kernel < 0) {
            EXPECT_TRUE(osc.calls.empty());
        } else {
            ASSERT_EQ(osc.calls.size(), 1u);
            EXPECT_EQ(osc.calls[0].kernel, c.kernel);
        }
    }
}

TEST(Generator, ResultIsAndedWithOutputEnabledAndOverSubVoices)
{
    Osc_c enabled(true), muted(false), base(true);
    EXPECT_TRUE(enabled.Render(8));
    EXPECT_FALSE(muted.Render(8));
    // Output is enabled here, so the false result can come only from the kernel's own report.
    base.finished = false;
    EXPECT_FALSE(base.Render(8));
    Generator_c plain(true);  // the base kernels report false
    EXPECT_FALSE(plain.Render(8));
}

TEST(Generator, SyncSourceClearsOneBitPerFrameOfItsSubVoiceBuffer)
{
    struct Case { int32_t frames; size_t cleared; };
    // The cleared count is in bytes: frames / 8 rounded up, with a ceiling of 32 bytes or 256
    // frames. So 100 frames clear 13 bytes, 9 frames clear 2, and 1000 frames still clear 32.
    const Case cases[] = {{100, 13}, {8, 1}, {9, 2}, {1, 1}, {256, 32}, {1000, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // 40 bytes per sub-voice leave 8 beyond the 32 that may be cleared, so a write past the
        // ceiling shows up in the check.
        uint8_t bits[5][40];
        std::memset(bits, 0xFF, sizeof bits);
        uint8_t* table[5] = {bits[0], bits[1], bits[2], bits[3], bits[4]};
        FakeEngine engine;
        Osc_c osc;
        osc.AttachToVoice(&engine, table);
        EXPECT_EQ(osc.GetOwner(), &engine);
        EXPECT_EQ(osc.GetTuningTable(), nullptr);
        // This render has to come before SetSyncSource, while the buffer is still all ones;
        // afterwards an unwanted clear could not be told from the wanted one.
        osc.RenderSubVoice(c.frames, 2);  // not a sync source: nothing cleared
        EXPECT_EQ(bits[2][0], 0xFF);
        osc.SetSyncSource(true);
        osc.RenderSubVoice(c.frames, 2);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_EQ(bits[2][i], i < c.cleared ? 0 : 0xFF) << i;
        // The sub-voice number picks the buffer, so the neighbour keeps its ones.
        EXPECT_EQ(bits[1][0], 0xFF);
    }
}

TEST(Generator, NoteOnBindsThenUpdatesAndAsksThePatchBay)
{
    FakeEngine engine;
    Osc_c osc;
    engine.AddRow({&osc});
    EXPECT_TRUE(osc.AsksPatchBay());
    // Drops any updates from the set-up, so the size check below counts those of the note-on
    // alone.
    osc.updates.clear();
    osc.OnNoteOn(2, Note_c(64, 90), false);
    EXPECT_EQ(osc.GetCurrentSetIndex(), 2);
    ASSERT_EQ(osc.updates.size(), 1u);
    // The update carries set 2, the set of this note-on, which shows that the set is bound before
    // Update runs.
    EXPECT_EQ(osc.updates[0], std::make_pair(kUpdateNoteOn, 2));
    EXPECT_EQ(engine.dispatchCalls, 1);
}

TEST(Generator, PitchOfANoteFromKeyTrackOctaveSemitoneAndFine)
{
    struct Case { bool keyTrack; int32_t octave; int32_t semi; int32_t fine; int32_t notesPerOctave; float note; };
    // The note is the played note, or 24 without key track, plus octave times notesPerOctave plus
    // semitones. Row two gives 64 + 12 - 2 = 74, and the 19-note row gives 64 - 2 * 19 = 26.
    const Case cases[] = {
        {true, 0, 0, 0, 12, 64.0f},
        {true, 1, -2, 0, 12, 74.0f},
        {false, 0, 3, 0, 12, 27.0f},    // the fixed note 24
        {true, -2, 0, 0, 19, 26.0f},    // a 19-note tuning
        {true, 0, 0, 5000, 12, 64.5f},  // fine 50.00 cents
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FakeEngine engine;
        FakeTuning_s tuning;
        tuning.notesPerOctave = c.notesPerOctave;
        engine.tuning = &tuning;
        Osc_c osc;
        engine.AddRow({&osc});
        osc.SetOn(0, 1, c.keyTrack);
        osc.SetValue(0, 2, c.octave);
        osc.SetValue(0, 3, c.semi);
        osc.SetValue(0, 4, c.fine);
        // The pitch calls below name parameters but no set, so the note-on binds set 0 first.
        osc.OnNoteOn(0, Note_c(64, 100), false);
        EXPECT_NEAR(osc.GetPitchFrequency(64.0f, 1, 2, 3, 4), engine.GetTuningFrequency(tuning.Handle(), c.note), 1e-3);
        // GetPitchNote takes no fine parameter, so the row that expects 64.5 can be checked by
        // frequency only.
        if (c.fine == 0) {
            EXPECT_FLOAT_EQ(osc.GetPitchNote(64.0f, 1, 2, 3), c.note);
        }
        // This holds in the row with key track off too: without a key track parameter the note is
        // followed.
        EXPECT_FLOAT_EQ(osc.GetPitchNote(64.0f, -1, -1, -1), 64.0f);  // no parameters given
    }
}

TEST(Generator, WithoutATuningTableThePitchIs60And440)
{
    // Neither attached to an engine nor given parameters, so both results are fixed fallbacks and
    // the 80 passed in has no effect.
    Osc_c osc;
    EXPECT_EQ(osc.GetPitchNote(80.0f, 1, 2, 3), 60.0f);
    EXPECT_EQ(osc.GetPitchFrequency(80.0f, 1, 2, 3, 4), 440.0f);
}

} // namespace
