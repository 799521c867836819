// The render's control values as the modules receive them in the shared streams: unison level,
// series and balanced filter levels, the filter envelope's reach, the tick phase and when a voice
// has finished.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/global_part_parameters.h"
#include "framework/runtime_random.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_voice_fixture.h"

namespace {

constexpr int32_t kLast = kControlStreamLength - 1;

float AmpOf(QuendrixTone_c& v)
{
    return v.GetLiveValues()[21] * v.GetCell(QuendrixTone_c::kAmpEnvelopeSlot).value;
}

// One matrix row of a layer: source, destination and raw amount.
void SetRow(EngineVoiceRig& rig, int32_t layer, int32_t row, int32_t source, int32_t destination, int32_t amount)
{
    rig.Set(layer, kMatrixSourceBase + row, source);
    rig.Set(layer, kMatrixDestinationBase + row, destination);
    rig.Set(layer, kMatrixAmountBase + row, amount);
}

// A plain-patch note on voice 0, with or without a control-rate row that moves nothing (the first
// LFO to the amplitude envelope's attack at amount 0).
void StartPlainNote(EngineVoiceRig& rig, bool idleRow)
{
    constexpr int32_t kLfo1Source = 13;
    constexpr int32_t kAmpAttackDestination = 41;
    rig.UsePlainPatch(0);
    if (idleRow)
        SetRow(rig, 0, 0, kLfo1Source, kAmpAttackDestination, 0);
    SeedRuntimeRandom(7);
    rig.Start(0, 0, 60);
}

}  // namespace

TEST(EngineVoiceRender, UnisonPlaysAtTheReducedLevel)
{
    float level[2] = {};
    for (int32_t unison = 0; unison < 2; ++unison) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, kGloSpread0, unison ? 1000 : 0);
        rig.Start(0, 0, 60);
        rig.Render(2048);
        level[unison] = rig.voices[0]->GetLiveValues()[0];
    }
    EXPECT_NEAR(level[1] / level[0], 0.44f, 1e-6f);
}

TEST(EngineVoiceRender, SeriesFiltersCarryTheLevelInTheSecond)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, 103, 0);
    rig.Set(0, 105, 1);
    rig.Set(0, 106, 1);
    rig.Set(0, kGloFilterBalance, 50);
    rig.Start(0, 0, 60);
    EngineVoiceRig::Output_s out = rig.Render(4096);
    QuendrixTone_c& v = *rig.voices[0];
    EXPECT_TRUE(v.IsSeries());
    EXPECT_EQ(rig.streamMemory[14][kLast], 0.5f);
    EXPECT_NEAR(rig.streamMemory[17][kLast], AmpOf(v), 1e-6f);
    double energy = 0.0;
    for (float x : out.left)
        energy += double(x) * x;
    EXPECT_GT(energy, 1e-3);
}

TEST(EngineVoiceRender, FilterBalanceMovesTheLevelToTheSecondFilter)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, kGloFilterBalance, 100);
    rig.Start(0, 0, 60);
    rig.Render(2048);
    QuendrixTone_c& v = *rig.voices[0];
    EXPECT_EQ(rig.streamMemory[14][kLast], 0.0f);
    EXPECT_NEAR(rig.streamMemory[17][kLast], 2.0f * AmpOf(v), 1e-6f);
}

TEST(EngineVoiceRender, FilterEnvelopeAtFullDepthReachesTheTopOrTheBottom)
{
    for (int32_t inverted = 0; inverted < 2; ++inverted) {
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        rig.Set(0, 109, inverted);
        rig.Start(0, 0, 60);
        rig.Render(256);
        QuendrixTone_c& v = *rig.voices[0];
        const float env = v.GetCell(5).value;
        const float cutoff = v.GetLiveValues()[16];
        const float expected = ((inverted ? 0.0f : 1.0f) - cutoff) * env + cutoff;
        EXPECT_NEAR(rig.streamMemory[12][kLast], expected, 1e-5f) << inverted;
    }
}

TEST(EngineVoiceRender, OneFrameChunksCarryTheTickPhase)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Start(0, 0, 60);
    QuendrixTone_c& v = *rig.voices[0];
    rig.Render(1, 1);
    EXPECT_EQ(v.GetTickPhase(), 7);
    const int32_t ticksBefore = v.GetCell(QuendrixTone_c::kFirstLfoCell).ticksLeft;
    rig.Render(1, 1);
    EXPECT_EQ(v.GetTickPhase(), 6);
    // The running LFO segment was lengthened by a tick and then moved by one.
    EXPECT_EQ(v.GetCell(QuendrixTone_c::kFirstLfoCell).ticksLeft, ticksBefore);
}

TEST(EngineVoiceRender, VoiceWithEveryGeneratorOffFinishesAtOnce)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, 86, 0);
    rig.Start(0, 0, 60);
    EXPECT_TRUE(rig.voices[0]->Render(256));
}

// Plain-patch notes on voice 0 (layer 0: no row reads an LFO) and voice 1 (layer 1: rows read every
// LFO, at no depth, so that its LFO cells are stepped at every tick).
void StartUnreadAndReadNotes(EngineVoiceRig& rig)
{
    constexpr int32_t kFirstLfoSource = 13;
    constexpr int32_t kAmpAttackDestination = 41;
    rig.UsePlainPatch(0);
    rig.UsePlainPatch(1);
    for (int32_t i = 0; i < QuendrixTone_c::kLfos; ++i)
        SetRow(rig, 1, i, kFirstLfoSource + i, kAmpAttackDestination, 0);
    rig.Start(0, 0, 60);
    rig.Start(1, 1, 60);
}

// An LFO that no row of the note reads is not stepped at every tick: its steps are made when the
// cell is looked at. Whenever that is, the value must be the one stepping at every tick gives, as
// in a voice whose rows read every LFO (at no depth): over chunks of odd sizes (the tick phase
// lengthens segments), segment hand-overs and a new note mid-way.
TEST(EngineVoiceRender, UnreadLfoCellsMatchTheValuesSteppedAtEveryTick)
{
    EngineVoiceRig rig(2);
    // The first LFO runs on the layer's phase: a note start sets the cell afresh.
    rig.Set(0, kGloLfo0Permanent, 1);
    rig.Set(1, kGloLfo0Permanent, 1);
    StartUnreadAndReadNotes(rig);
    QuendrixTone_c& unread = *rig.voices[0];
    QuendrixTone_c& read = *rig.voices[1];
    int32_t handOvers = 0;
    int32_t lastTicks[QuendrixTone_c::kLfos] = {};
    auto compare = [&](int32_t chunk) {
        for (int32_t i = 0; i < QuendrixTone_c::kLfos; ++i) {
            const LinearSegment_s& a = unread.GetCell(QuendrixTone_c::kFirstLfoCell + i);
            const LinearSegment_s& b = read.GetCell(QuendrixTone_c::kFirstLfoCell + i);
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << " LFO " << i);
            ASSERT_EQ(a.value, b.value);
            ASSERT_EQ(a.step, b.step);
            ASSERT_EQ(a.ticksLeft, b.ticksLeft);
            handOvers += a.ticksLeft > lastTicks[i] ? 1 : 0;
            lastTicks[i] = a.ticksLeft;
        }
    };
    uint32_t seed = 12345;
    for (int32_t chunk = 0; chunk < 600; ++chunk) {
        if (chunk == 300) {
            rig.Start(0, 0, 64);
            rig.Start(1, 1, 64);
            ASSERT_NO_FATAL_FAILURE(compare(chunk));
        }
        seed = seed * 1664525u + 1013904223u;
        rig.Render(1 + static_cast<int32_t>(seed >> 24), kEngineBlockSize);
        if (chunk % 7 == 3) {
            ASSERT_NO_FATAL_FAILURE(compare(chunk));
        }
    }
    // A fade-out starts every fall from the cell's value.
    rig.Render(77, kEngineBlockSize);
    unread.FadeOut();
    read.FadeOut();
    rig.Render(40, kEngineBlockSize);
    ASSERT_NO_FATAL_FAILURE(compare(600));
    EXPECT_GT(handOvers, 20);
}

// The catch-up of unread LFO cells takes shortcuts: the additions alone where no value can leave
// the float range, and an end once a tick leaves the value as it was. Whatever the cells hold, the
// values must be those a voice that steps them at every tick reaches.
TEST(EngineVoiceRender, UnreadLfoCellsCatchUpAsTicksStepThemWhateverTheyHold)
{
    const float nan = std::nanf("");
    const LinearSegment_s cases[][QuendrixTone_c::kLfos] = {
        // Near the float range's end (a tick overflows and the cell restarts from 0), and a value
        // that is not a number.
        {{3.0e38f, 1.0e37f, 1000000}, {-3.0e38f, -2.0e37f, 1000000}, {nan, 0.25f, 1000000}, {1.0f, -0.003f, 1000000}},
        // Values a tick leaves as they are, or turns once: -0 with +0, a step below the value's
        // precision.
        {{-0.0f, 0.0f, 1000000}, {1.0e6f, 1.0e-3f, 1000000}, {0.0f, -0.0f, 1000000}, {-0.0f, -0.0f, 1000000}},
    };
    for (const auto& cells : cases) {
        EngineVoiceRig rig(2);
        StartUnreadAndReadNotes(rig);
        QuendrixTone_c& unread = *rig.voices[0];
        QuendrixTone_c& read = *rig.voices[1];
        // The note's first render sets its segments out; the cells are taken over after it.
        rig.Render(kEngineBlockSize);
        for (int32_t i = 0; i < QuendrixTone_c::kLfos; ++i) {
            unread.GetCells()[QuendrixTone_c::kFirstLfoCell + i] = cells[i];
            read.GetCells()[QuendrixTone_c::kFirstLfoCell + i] = cells[i];
        }
        // Odd chunks: the tick phase makes the voice catch its cells up inside the render, and the
        // fade-out once more, with the ticks counted since; the cells are looked at only then, so
        // that no other catch-up comes between.
        for (int32_t chunk = 0; chunk < 60; ++chunk)
            rig.Render(37 + 20 * (chunk % 3));
        unread.FadeOut();
        read.FadeOut();
        for (int32_t i = 0; i < QuendrixTone_c::kLfos; ++i) {
            const float a = unread.GetCell(QuendrixTone_c::kFirstLfoCell + i).value;
            const float b = read.GetCell(QuendrixTone_c::kFirstLfoCell + i).value;
            SCOPED_TRACE(testing::Message() << "LFO " << i << " from " << cells[i].value);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " against " << b;
        }
    }
}

// The envelope-time inputs of a note without rows into them stay at zero, whatever the voice's
// previous note put there.
TEST(EngineVoiceRender, EnvelopeTimeInputsStayAtZeroForANoteWithoutRowsIntoThem)
{
    constexpr int32_t kLfo1Source = 13;
    constexpr int32_t kModEnvelopeAttackDestination = 32;
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.UsePlainPatch(1);
    SetRow(rig, 0, 0, kLfo1Source, kModEnvelopeAttackDestination, 10000);
    QuendrixTone_c& v = *rig.voices[0];
    float* attack = v.adsfr[QuendrixTone_c::kModEnvelopeSlot].GetModulationInput(0);
    rig.Start(0, 0, 60);
    rig.Render(2048);
    ASSERT_NE(*attack, 0.0f);
    rig.Start(0, 1, 60);
    for (int32_t chunk = 0; chunk < 4; ++chunk) {
        rig.Render(256);
        for (int32_t e = QuendrixTone_c::kModEnvelopeSlot; e < QuendrixTone_c::kEnvelopeSlots; ++e)
            for (int32_t i = 0; i < QuendrixTone_c::kEnvelopeTimeInputs; ++i)
                EXPECT_EQ(*v.adsfr[e].GetModulationInput(i), 0.0f) << "chunk " << chunk << " envelope " << e << " input " << i;
    }
}

// Only the rows the note's lists use are looked up at every chunk: a new amount of such a row,
// block-rate or control-rate, holds from the next chunk on.
TEST(EngineVoiceRender, UsedRowsFollowTheirAmountDuringTheNote)
{
    constexpr int32_t kVelocitySource = 2;
    constexpr int32_t kLfo1Source = 13;
    constexpr int32_t kAmpAttackDestination = 41;
    struct Case_s {
        int32_t row;
        int32_t source;
    };
    for (const Case_s c : {Case_s{3, kVelocitySource}, Case_s{11, kLfo1Source}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row);
        EngineVoiceRig rig;
        rig.UsePlainPatch(0);
        SetRow(rig, 0, c.row, c.source, kAmpAttackDestination, 5000);
        rig.Start(0, 0, 60, 127);
        QuendrixTone_c& v = *rig.voices[0];
        const float* attack = v.adsfr[QuendrixTone_c::kAmpEnvelopeSlot].GetModulationInput(0);
        auto source = [&] {
            return c.source == kVelocitySource ? v.GetSources().velocityBipolar
                                               : v.GetCell(QuendrixTone_c::kFirstLfoCell).value;
        };
        rig.Render(256);
        EXPECT_NEAR(*attack, source() * 0.5f, 1e-6f);
        rig.Set(0, kMatrixAmountBase + c.row, 2500);
        for (int32_t chunk = 0; chunk < 3; ++chunk) {
            rig.Render(256);
            ASSERT_GT(std::fabs(source()), 1e-3f);
            EXPECT_NEAR(*attack, source() * 0.25f, 1e-6f) << "chunk " << chunk;
        }
    }
}

// A note without control-rate rows skips the rows' application at the ticks; its cutoff streams,
// which the smoothing moves at every tick, are those of a note whose control-rate row moves nothing.
TEST(EngineVoiceRender, TicksWithoutControlRateRowsWriteTheSameCutoffs)
{
    std::vector<float> cutoffs[2];
    for (int32_t withRow = 0; withRow < 2; ++withRow) {
        EngineVoiceRig rig;
        StartPlainNote(rig, withRow != 0);
        EXPECT_EQ(rig.voices[0]->GetRoutingListLength(Tone_c::kControlAdditive), withRow);
        for (int32_t chunk = 0; chunk < 16; ++chunk) {
            rig.Render(200);
            for (int32_t k = 0; k < QuendrixTone_c::kFilterSlots; ++k) {
                const float* s = rig.voices[0]->GetControlStream(FindVoiceStream(StreamContent_e::kFilterCutoff, k));
                cutoffs[withRow].insert(cutoffs[withRow].end(), s, s + 25);
            }
        }
    }
    ASSERT_EQ(cutoffs[0].size(), cutoffs[1].size());
    for (size_t i = 0; i < cutoffs[0].size(); ++i)
        ASSERT_EQ(cutoffs[0][i], cutoffs[1][i]) << "value " << i;
}

// The smoothed cutoff (here the whole cutoff stream: no envelope reach, no velocity, no variation)
// moves toward the filter's cutoff control by the same step at every tick, through moves of the
// control and the chunks where it holds still.
TEST(EngineVoiceRender, CutoffSmoothingFollowsAMovedControlAtEveryTick)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, kGloFilters[0].type, 0);
    rig.Set(0, kGloFilters[0].envelopeDepth, 0);
    rig.Set(0, kGloFilters[0].velocityToCutoff, 0);
    rig.Start(0, 0, 60);
    QuendrixTone_c& v = *rig.voices[0];
    ASSERT_EQ(v.GetActiveFilter(0), &v.silk[0]);
    const float* stream = v.GetControlStream(FindVoiceStream(StreamContent_e::kFilterCutoff, 0));
    float smoothed = v.silk[0].GetControlValue(0);
    const struct {
        int32_t chunk;
        int32_t cutoff;
    } moves[] = {{2, 400}, {5, 12000}, {6, 3000}, {40, 3001}};
    for (int32_t chunk = 0, next = 0; chunk < 48; ++chunk) {
        SCOPED_TRACE(chunk);
        if (next < static_cast<int32_t>(std::size(moves)) && moves[next].chunk == chunk)
            v.silk[0].SetValue(0, FilterMoog_c::kCutoff, moves[next++].cutoff);
        const double control = v.silk[0].GetControlValue(0);
        rig.Render(kEngineBlockSize);
        for (int32_t w = 0; w < kEngineBlockSize / Tone_c::kControlTickFrames; ++w) {
            smoothed = static_cast<float>(0.998 * smoothed + 0.002 * control);
            ASSERT_EQ(stream[w], smoothed) << "tick " << w;
        }
    }
}

// A note without control-rate rows whose cells hold still writes a stretch's first tick and copies
// it to the others: every stream it writes holds what a note whose control-rate row moves nothing
// computes at every tick, through the attack, the held sustain and the release, in chunks that
// do and do not end on a tick.
TEST(EngineVoiceRender, HeldTicksWriteTheStreamsTheyWouldCompute)
{
    const struct {
        StreamContent_e content;
        int32_t slot;
    } written[] = {{StreamContent_e::kGeneratorLevel, 0}, {StreamContent_e::kGeneratorPitch, 0},
                   {StreamContent_e::kFilterCutoff, 0},   {StreamContent_e::kFilterLevel, 0},
                   {StreamContent_e::kFilterLevel, 1}};
    for (const int32_t chunkFrames : {200, 256, 37}) {
        SCOPED_TRACE(chunkFrames);
        std::vector<float> streams[2];
        for (int32_t withRow = 0; withRow < 2; ++withRow) {
            EngineVoiceRig rig;
            StartPlainNote(rig, withRow != 0);
            const int32_t ticks = (chunkFrames + Tone_c::kControlTickFrames - 1) / Tone_c::kControlTickFrames;
            for (int32_t chunk = 0; chunk < 96; ++chunk) {
                if (chunk == 64)
                    rig.Release(0, 60);
                rig.Render(chunkFrames, chunkFrames);
                for (const auto& w : written) {
                    const float* s = rig.voices[0]->GetControlStream(FindVoiceStream(w.content, w.slot));
                    streams[withRow].insert(streams[withRow].end(), s, s + ticks);
                }
            }
        }
        ASSERT_EQ(streams[0].size(), streams[1].size());
        for (size_t i = 0; i < streams[0].size(); ++i)
            ASSERT_EQ(streams[0][i], streams[1][i]) << "value " << i;
    }
}

// Two nonlinear filters of one response render side by side. A voice that cannot pair them, for a
// reason that leaves every sample as it is, must sound the same: in series a "Modula" saturator
// without drive between them (it folds nothing inside ±1, yet is not a pass-through); beside each
// other a second filter of another model, whose level the filter balance holds at zero as it
// holds the paired second filter's.
TEST(EngineVoiceRender, PairedNonlinearFiltersSoundAsTheFiltersInTurn)
{
    constexpr int32_t kLadder = 0;
    constexpr int32_t kScream = 2;
    struct Case {
        const char* what;
        bool series;
        int32_t chunk;
    };
    const Case cases[] = {{"series", true, 256}, {"series, chunks of 13", true, 13},
                          {"beside", false, 256}, {"beside, chunks of 13", false, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto render = [&c](bool pairable) {
            EngineVoiceRig rig;
            rig.UsePlainPatch(0);
            rig.Set(0, kGloMainVolume, 40);
            // A second generator into the second slot, so that both filters hear a sound.
            rig.Set(0, kGloGenerators[1].on, 1);
            rig.Set(0, kGloGenerators[1].route, 1);
            if (!c.series)
                rig.Set(0, kGloFilterBalance, -100);
            for (int32_t k = 0; k < QuendrixTone_c::kFilterSlots; ++k) {
                rig.Set(0, kGloFilters[k].type, kScream);
                rig.Set(0, kGloFilters[k].on, 1);
                rig.Set(0, kGloFilters[k].resonance, 70);
            }
            rig.Set(0, kGloFilters[0].route, c.series ? 0 : 1);
            rig.Set(0, kGloFilters[1].route, 1);
            QuendrixTone_c& v = *rig.voices[0];
            v.saturator[0].SetValue(0, FilterSaturator_c::kIntense, 40);
            if (c.series) {
                v.saturator[1].SetValue(0, FilterSaturator_c::kType,
                                        pairable ? FilterSaturator_c::kHard : FilterSaturator_c::kModula);
            } else if (!pairable) {
                rig.Set(0, kGloFilters[1].type, kLadder);
            }
            SeedRuntimeRandom(29);
            rig.Start(0, 0, 48);
            EngineVoiceRig::Output_s out = rig.Render(8192, c.chunk);
            EXPECT_EQ(v.IsSeries(), c.series);
            if (!c.series) {
                EXPECT_EQ(rig.streamMemory[17][kLast], 0.0f);
            }
            out.left.insert(out.left.end(), out.right.begin(), out.right.end());
            return out.left;
        };
        const std::vector<float> paired = render(true);
        const std::vector<float> inTurn = render(false);
        ASSERT_EQ(paired.size(), inTurn.size());
        EXPECT_GT(qxtest::Peak(paired.data(), paired.size()), 0.01);
        if (c.series) {
            EXPECT_EQ(std::memcmp(paired.data(), inTurn.data(), paired.size() * sizeof(float)), 0);
        } else {
            // The silent second filter adds zeros whose sign may follow its response.
            EXPECT_EQ(paired, inTurn);
        }
    }
}
