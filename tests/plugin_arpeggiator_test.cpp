// The arpeggiator where its notes reach the voices: note order per play mode, step, gate, swing and
// tie timing to the sample at several tempos and sample rates, the step grid, octave ranges, the
// host-synced start, the seeded "Random" order, and no hanging note whatever arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/render_thread.h"
#include "platform/os/file_dialog.h"
#include "platform/os/random.h"
#include "tests/support/arp_fixture.h"

using qx::test::ArpTestSynth;
using qx::test::FakeHost;
using qx::test::VoiceEvent_s;

namespace {

// MIDI note numbers, with 60 as middle C. The expected tables below write sounding keys as plain
// numbers, so an octave up reads as 12 more: 60, 64, 67 become 72, 76, 79.
constexpr int32_t C4 = 60, E4 = 64, G4 = 67;

// Samples of one step: quarter notes × 60 / tempo × rate, in single precision.
float StepSamples(float beats, double tempo, float rate)
{
    // A sixteenth at 120 bpm and 44100 Hz gives 0.25 × 60 / 120 × 44100 = 5512.5. The half sample
    // matters: tests round the length by adding 0.5 and truncating, which is where the 5513 found
    // throughout comes from.
    return beats * 60.0f * static_cast<float>(1.0 / tempo) * rate;
}

// Each test calls Start before anything else, since the synth does not exist until then. Event
// times in the log run on the synth's own sample count, which Start has already advanced, so tests
// measure from blockStart or from the first onset and never from zero.
class ArpTest : public ::testing::Test {
protected:
    // The host reports the tempo (transport stopped); one block lets the engine take it.
    void Start(double tempo = 120.0, float rate = 44100.0f, int32_t mode = StepSeq_c::kModeUp)
    {
        // The time info has to be in place before the first block, because that block is where the
        // engine takes up the tempo. Fields not written here, such as the time signature, keep
        // their values from an earlier Start in the same test.
        host.giveTimeInfo = true;
        host.timeInfo.tempo = tempo;
        host.timeInfo.sampleRate = rate;
        // With only the tempo flagged valid there is no bar position to line up with, so arpeggios
        // run freely from their first note unless a test sets more flags.
        host.timeInfo.flags = kVstTempoValid;
        // Every Start builds a new synth, so a loop over cases never inherits parameters, held
        // keys or voices from the case before.
        synth = std::make_unique<ArpTestSynth>(rate);
        synth->host = &host;
        synth->Block();
        // The mode gets a block of its own to take effect, and the log is cleared after it, so
        // that the first logged event belongs to the test.
        synth->SetArp(0, StepSeq_c::kMode, mode);
        synth->Block();
        synth->log.clear();
    }
    void Hold(const std::vector<int32_t>& keys, int32_t offset = 0)
    {
        // The list order is the order of pressing, which several play modes depend on. Nothing is
        // rendered here: the notes sound once the test runs a block, and the offset counts samples
        // into that block.
        for (int32_t k : keys)
            synth->NoteOn(k, 100, offset);
    }
    // Every voice ends: the arpeggiator lets its notes go and stops.
    void EndEveryVoiceAndExpectAStop()
    {
        // Marking the voices as ended stands for their release tails running out. One block lets
        // the arpeggiator notice and drop its kept notes; the stop itself is given two sixteenths
        // to arrive, and a position of -1 means stopped.
        for (auto& tone : synth->tones)
            tone.ended = true;
        synth->Block();
        EXPECT_EQ(synth->Arp().GetHeldCount(), 0);
        synth->Run(2 * 5513);
        EXPECT_EQ(synth->Arp().GetPosition(), -1);
    }
    void ReleaseAll(const std::vector<int32_t>& keys, int32_t offset = 0)
    {
        for (int32_t k : keys)
            synth->NoteOff(k, offset);
    }
    std::vector<int32_t> FirstKeys(size_t n)
    {
        // If fewer than n notes sounded, the short list is returned as it is, so a comparison with
        // the expected keys fails and shows what is missing.
        auto keys = synth->OnKeys();
        if (keys.size() > n)
            keys.resize(n);
        return keys;
    }

    // The synth holds a pointer to this host. Members are destroyed in reverse order of
    // declaration, so keeping the host first makes it outlive the synth.
    FakeHost host;
    std::unique_ptr<ArpTestSynth> synth;
};

// --- Note order --------------------------------------------------------------------------------

TEST_F(ArpTest, PlaysEachModeInItsOrder)
{
    struct Case {
        const char* name;
        int32_t mode;
        int32_t octaves;
        std::vector<int32_t> pressed;  // in this order, in one block
        std::vector<int32_t> expected;
    };
    // In every row the first note comes from the first key pressed, even where the mode's order
    // would begin elsewhere: G4, E4, C4 in Up gives 67 and only then 60, 64, 67, and Down over two
    // octaves opens with 72, the upper octave of C4. A change to how the first step picks its key
    // shows up here first.
    const Case cases[] = {
        {"Up over two octaves", StepSeq_c::kModeUp, 2, {C4, E4, G4}, {60, 64, 67, 72, 76, 79, 60, 64}},
        {"Up, pressed from the top", StepSeq_c::kModeUp, 1, {G4, E4, C4}, {67, 60, 64, 67, 60, 64}},
        {"Down, C first", StepSeq_c::kModeDown, 1, {C4, E4, G4}, {60, 67, 64, 60, 67, 64}},
        {"Down over two octaves", StepSeq_c::kModeDown, 2, {C4, E4, G4}, {72, 67, 64, 60, 79, 76, 72, 67}},
        {"Up/Down", StepSeq_c::kModeUpDown, 1, {C4, E4, G4}, {60, 64, 67, 64, 60, 64, 67, 64}},
        {"Up/Down+", StepSeq_c::kModeUpDownPlus, 1, {C4, E4, G4}, {60, 64, 67, 67, 64, 60, 60, 64}},
        {"Up/Down over two octaves", StepSeq_c::kModeUpDown, 2, {C4, G4}, {60, 67, 72, 79, 72, 67, 60, 67, 72}},
        {"Down/Up", StepSeq_c::kModeDownUp, 1, {C4, E4, G4}, {60, 64, 67, 64, 60, 64}},
        {"Down/Up+", StepSeq_c::kModeDownUpPlus, 1, {C4, E4, G4}, {60, 60, 64, 67, 67, 64, 60, 60}},
        {"Up/Down, one note, three octaves", StepSeq_c::kModeUpDown, 3, {48}, {48, 60, 72, 60, 48, 60, 72}},
        {"Up/Down+, one note, three octaves", StepSeq_c::kModeUpDownPlus, 3, {48}, {48, 60, 72, 72, 60, 48, 48, 60}},
        {"AsPlayed", StepSeq_c::kModeAsPlayed, 1, {G4, C4, E4}, {67, 60, 64, 67, 60, 64}},
        {"AsPlayed over two octaves", StepSeq_c::kModeAsPlayed, 2, {G4, C4}, {67, 60, 79, 72, 67, 60}},
        {"Chord", StepSeq_c::kModeChord, 1, {C4, E4, G4}, {60, 64, 67, 60, 64, 67}},
        {"Chord over two octaves", StepSeq_c::kModeChord, 2, {C4, E4}, {60, 64, 72, 76, 60, 64}},
        // Keys above the keyboard keep their pitch class in the top octave.
        {"Up folding at the top", StepSeq_c::kModeUp, 2, {120}, {120, 120, 120}},
        // 124 and 136 -> 124 reach the layer, which sounds keys above 120 an octave lower.
        {"Up four octaves", StepSeq_c::kModeUp, 4, {100}, {100, 112, 112, 112, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(120.0, 44100.0f, c.mode);
        synth->SetArp(0, StepSeq_c::kOctaves, c.octaves);
        Hold(c.pressed);
        const float step = StepSamples(0.25f, 120.0, 44100.0f);
        // One step more than the expected list is rendered, so the last expected note has
        // certainly started. In Chord mode the list counts notes and not steps, so the run is
        // longer than needed and FirstKeys cuts off the surplus.
        synth->Run(static_cast<int64_t>(step * static_cast<float>(c.expected.size() + 1)));
        // A chord step plays one octave at a time, so its size is the number of pressed keys
        // without the octave count: C4 and E4 over two octaves give 60, 64 on one step and 72, 76
        // on the next.
        const size_t notesPerStep = c.mode == StepSeq_c::kModeChord ? c.pressed.size() : 1;
        EXPECT_EQ(FirstKeys(c.expected.size()), c.expected);
        // Every note of a step starts together, and every step on its own sample.
        const auto ons = synth->Ons();
        // The integer division maps a note to its step: with two notes per step, note 4 belongs to
        // step 2. The step is rounded before it is multiplied, as each step lasts a whole number
        // of samples, so step 2 is due at 2 × 5513 = 11026 and not at 11025.
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ(ons[i].sample - ons[0].sample,
                      static_cast<int64_t>(i / notesPerStep) * static_cast<int64_t>(step + 0.5f));
    }
}

TEST_F(ArpTest, RandomOrderRepeatsWithTheSameSeed)
{
    auto play = [this]() {
        Start(120.0, 44100.0f, StepSeq_c::kModeRandom);
        synth->SetArp(0, StepSeq_c::kOctaves, 2);
        // The seed is set after the synth is built and configured and right before the keys, so no
        // random number drawn during setup can shift the sequence between the two runs.
        qx::os::SeedRandom(4242);
        Hold({C4, E4, G4});
        synth->Run(40 * 5513);
        return synth->OnKeys();
    };
    const auto first = play();
    const auto second = play();
    // Without this minimum, two runs that played nothing would compare equal and the test would
    // pass.
    ASSERT_GE(first.size(), 40u);
    EXPECT_EQ(first, second);
    std::map<int32_t, int32_t> seen;
    for (int32_t k : first) {
        EXPECT_TRUE(k == 60 || k == 64 || k == 67 || k == 72 || k == 76 || k == 79) << k;
        ++seen[k];
    }
    EXPECT_GE(seen.size(), 4u);  // not one note over and over
}

// --- Timing ------------------------------------------------------------------------------------

TEST_F(ArpTest, StepsGatesAndRestsLandOnTheSampleAtEveryTempoAndRate)
{
    struct Resolution {
        int32_t value;
        float beats;
    };
    const double tempos[] = {60.0, 120.0, 173.5};
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    // The first number is the stored parameter value, the second its length in quarter notes. The
    // middle one is a triplet kept as 0.3333, so its expected length must be computed from that
    // rounded figure and not from one third.
    const Resolution resolutions[] = {{13, 0.25f}, {11, 0.3333f}, {18, 0.0625f}};
    for (double tempo : tempos) {
        for (float rate : rates) {
            for (const Resolution& r : resolutions) {
                SCOPED_TRACE(testing::Message() << tempo << " bpm, " << rate << " Hz, resolution " << r.value);
                Start(tempo, rate);
                synth->SetArp(0, StepSeq_c::kResolution, r.value);
                // The absolute sample of the note-on, 100 samples into the next block. It must be
                // read before Run moves blockStart on.
                const int64_t t0 = synth->blockStart + 100;
                Hold({C4}, 100);
                const float l = StepSamples(r.beats, tempo, rate);
                const int64_t step = static_cast<int32_t>(l + 0.5f);
                // The gate comes from the unrounded length. At 120 bpm and 44100 Hz, half of
                // 5512.5 is 2756.25, giving 2756, while half of the rounded 5513 would give 2757
                // and miss by a sample. At 173.5 bpm and 48000 Hz a sixteenth is 4149.86 samples:
                // step 4150, gate 2075.
                const int64_t gate = std::max(1, static_cast<int32_t>(0.5f * l + 0.5f));
                synth->Run(6 * step);
                const auto ons = synth->Ons();
                const auto offs = synth->Offs();
                ASSERT_GE(ons.size(), 5u);
                ASSERT_GE(offs.size(), 5u);
                for (size_t i = 0; i < 5; ++i) {
                    // Exact equality on five steps in a row proves that no rounding error builds
                    // up and that the block borders leave no trace in the timing.
                    EXPECT_EQ(ons[i].sample, t0 + static_cast<int64_t>(i) * step) << i;
                    EXPECT_EQ(offs[i].sample, t0 + static_cast<int64_t>(i) * step + gate) << i;
                    EXPECT_EQ(ons[i].channel, 0);
                }
            }
        }
    }
}

TEST_F(ArpTest, SixteenthsAt120HaveTheTextbookGate)
{
    Start();
    Hold({C4});
    synth->Run(12000);
    EXPECT_FLOAT_EQ(synth->Arp().GetStepLength(), 5512.5f);
    // The rest is what remains of the rounded step after the gate, 5513 - 2756 = 2757. Rounding
    // both parts on their own would let their sum drift away from the step.
    EXPECT_EQ(synth->Arp().GetGateSamples() + synth->Arp().GetRestSamples(), 5513);
    const auto ons = synth->Ons();
    const auto offs = synth->Offs();
    ASSERT_GE(ons.size(), 2u);
    ASSERT_GE(offs.size(), 1u);
    EXPECT_EQ(offs[0].sample - ons[0].sample, 2756);
    EXPECT_EQ(ons[1].sample - offs[0].sample, 2757);
}

TEST_F(ArpTest, SwingAndNoteLengthShapeTheSteps)
{
    struct Case {
        int32_t swing;
        int32_t noteLength;
        std::vector<int64_t> onsets;  // from the first note
        int64_t firstGate;
    };
    // Worked for swing 50: an even step lasts 1.25 × 5512.5 = 6890.6, so 6891, and an odd one 0.75
    // × 5512.5 = 4134.4, so 4134. The onsets are then 0, 6891, 11025 and 17916, and the first gate
    // is half of 6890.6, so 3445. A swung pair adds up to 11025, while two straight steps make
    // 11026, because each step is rounded separately.
    const Case cases[] = {
        {0, 50, {0, 5513, 11026, 16539}, 2756},
        // Even steps last 1.5 L, odd ones 0.5 L: each pair still lasts two steps.
        {100, 50, {0, 8269, 11025, 19294}, 4134},
        {50, 50, {0, 6891, 11025, 17916}, 3445},
        {0, 25, {0, 5513, 11026, 16539}, 1378},
        // A gate of 0 % still sounds for a sample; 100 % is legato up to the next step.
        {0, 0, {0, 5513, 11026, 16539}, 1},
        {0, 100, {0, 5513, 11026, 16539}, 5513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "swing " << c.swing << ", note length " << c.noteLength);
        Start();
        synth->SetArp(0, StepSeq_c::kSwing, c.swing);
        synth->SetArp(0, StepSeq_c::kNoteLength, c.noteLength);
        Hold({C4, E4});
        synth->Run(25000);
        const auto ons = synth->Ons();
        const auto offs = synth->Offs();
        ASSERT_GE(ons.size(), c.onsets.size());
        for (size_t i = 0; i < c.onsets.size(); ++i)
            EXPECT_EQ(ons[i].sample - ons[0].sample, c.onsets[i]) << i;
        ASSERT_FALSE(offs.empty());
        EXPECT_EQ(offs[0].sample - ons[0].sample, c.firstGate);
    }
}

TEST_F(ArpTest, TiedStepSustainsAndRestStepIsSilent)
{
    Start();
    // With a length of four the pattern repeats quickly, and rendering 100 samples beyond four
    // steps catches the first note of the second round.
    synth->SetArp(0, StepSeq_c::kLength, 4);
    // Step 0 plays, step 1 ties, step 2 rests, step 3 plays.
    synth->SetStepVelocities(0, {100, StepSeq_c::kStepTie, StepSeq_c::kStepOff, 90});
    Hold({C4, E4});
    synth->Run(4 * 5513 + 100);
    const auto ons = synth->Ons();
    const auto offs = synth->Offs();
    ASSERT_EQ(ons.size(), 3u);  // steps 0 and 3, then step 0 again
    EXPECT_EQ(ons[0].key, C4);
    EXPECT_EQ(ons[1].sample - ons[0].sample, 3 * 5513);
    // E4 comes next although two steps have passed since C4: neither the tie nor the rest uses up
    // a key of the chord.
    EXPECT_EQ(ons[1].key, E4);
    ASSERT_GE(offs.size(), 1u);
    // The tied note ends at the gate of the tied step.
    EXPECT_EQ(offs[0].key, C4);
    // The release falls 5513 + 2756 = 8269 samples after the onset. No note-off may appear at
    // 2756, where an untied first step would have ended.
    EXPECT_EQ(offs[0].sample - ons[0].sample, 5513 + 2756);
}

TEST_F(ArpTest, EveryStepOfTheGridGivesItsVelocityAndModulationValue)
{
    Start();
    synth->SetArp(0, StepSeq_c::kLength, 32);
    synth->SetArp(0, StepSeq_c::kPlayedVelocity, 0);  // the step's velocity alone
    // The values run from 3 to 127, all different and all below 128, the value of a tie. Each step
    // therefore plays, and a velocity read from the wrong step cannot go unnoticed.
    std::vector<int32_t> grid(32);
    for (int32_t i = 0; i < 32; ++i)
        grid[static_cast<size_t>(i)] = 4 * i + 3;
    synth->SetStepVelocities(0, grid);
    Hold({C4});
    for (int32_t i = 0; i < 32; ++i) {
        // On pass i, exactly i steps have been rendered. The playhead counts from 1, while the
        // modulation value is still that of the step just finished: on pass 1 the playhead is 2
        // and the value is grid[0] / 127 = 3 / 127. Before anything is rendered the value is 0.
        EXPECT_EQ(synth->Arp().GetPlayhead(), i + 1);
        EXPECT_FLOAT_EQ(synth->Layer().GetSequencerValue(0), i == 0 ? 0.0f : grid[i - 1] / 127.0f);
        synth->Run(5513);
    }
    const auto ons = synth->Ons();
    ASSERT_GE(ons.size(), 32u);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(ons[i].velocity, grid[i]) << i;
    EXPECT_EQ(synth->Arp().GetPlayhead(), 1);  // wrapped after 32 steps
}

TEST_F(ArpTest, PlayedVelocityMixesStepAndKeyVelocity)
{
    struct Case {
        int32_t played;
        int32_t keyVelocity;
        int32_t expected;
    };
    // int((1 - p) × step + p × key), step velocity 100.
    const Case cases[] = {{0, 20, 100}, {100, 20, 20}, {50, 20, 60}, {25, 1, 75}, {100, 127, 127}};
    // The step velocity of 100 is the default pattern's. The result is truncated and not rounded:
    // 25 % played with key velocity 1 gives 75 + 0.25, heard as 75.
    for (const Case& c : cases) {
        Start();
        synth->SetArp(0, StepSeq_c::kPlayedVelocity, c.played);
        synth->NoteOn(C4, c.keyVelocity);
        synth->Run(1000);
        ASSERT_EQ(synth->Ons().size(), 1u);
        EXPECT_EQ(synth->Ons()[0].velocity, c.expected) << c.played;
    }
}

// --- Host synchronisation ----------------------------------------------------------------------

TEST_F(ArpTest, FirstStepEndsOnTheHostGridWhileTheTransportPlays)
{
    struct Case {
        bool playing;
        double ppqStart;  // host position of the first block
        int32_t noteAt;   // sample of the note-on within the block
    };
    // The second and third cases press too close to the next grid line. At sample 3500 the line at
    // 5512.5 is 2012 samples away, less than half a step, so the first step runs on to the line at
    // 11025. At sample 1000 it is cut to about 4512. The last case repeats the first with the
    // transport stopped, so the playing flag alone makes the difference.
    const Case cases[] = {{true, 0.0, 1000}, {true, 0.0, 3500}, {true, 3.4, 17}, {false, 0.0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << ", ppq " << c.ppqStart << ", at " << c.noteAt);
        Start();
        host.timeInfo.flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid |
                              (c.playing ? kVstTransportPlaying : 0);
        host.timeInfo.timeSigNumerator = 4;
        host.timeInfo.timeSigDenominator = 4;
        // The host's position runs with the rendered samples from ppqStart at this block.
        synth->ppqOrigin = c.ppqStart - static_cast<double>(synth->blockStart) * 120.0 / (60.0 * 44100.0);
        // Whole blocks are rendered first and the remainder becomes the offset in the next one:
        // 3500 is 13 blocks of 256, or 3328 samples, plus 172.
        synth->Run(static_cast<int64_t>(c.noteAt / 256) * 256);
        Hold({C4, E4}, c.noteAt % 256);
        synth->Run(30000);
        const auto ons = synth->Ons();
        ASSERT_GE(ons.size(), 4u);
        const int64_t noteSample = ons[0].sample;
        const int64_t secondSample = ons[1].sample;
        const double l = 5512.5;
        if (c.playing) {
            // The second step starts on the sixteenth grid of the host (within the rounding of
            // its bar position); the first lasts at least half a step.
            const double second = static_cast<double>(secondSample) + synth->ppqOrigin * 22050.0;
            // The position is taken in samples on the host's time line, at 22050 per quarter note.
            // A start slightly early leaves a remainder just under a full step and a late one a
            // remainder near zero, so the smaller distance to either side is what counts.
            const double grid = std::fmod(second, l);
            EXPECT_LE(std::min(grid, l - grid), 1.5) << second;
            EXPECT_GE(static_cast<double>(secondSample - noteSample), l / 2 - 1);
            EXPECT_LE(static_cast<double>(secondSample - noteSample), 1.5 * l + 1);
        } else {
            EXPECT_EQ(secondSample - noteSample, 5513);  // free-running from the note
        }
        // Later steps keep their own length.
        EXPECT_EQ(ons[2].sample - ons[1].sample, 5513);
        EXPECT_EQ(ons[3].sample - ons[2].sample, 5513);
    }
}

TEST_F(ArpTest, RestartAfterTheTransportStoppedRunsFreeOfEarlierGridOffsets)
{
    Start();
    host.timeInfo.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
    synth->ppqOrigin = 0.0;
    Hold({C4}, 10);
    synth->Run(1000);
    Hold({E4}, 200);  // joins the running arpeggio, off the grid
    synth->Run(3000);
    // The transport stops and its position becomes invalid before the keys are released, so the
    // next start has no grid at all.
    host.timeInfo.flags = kVstTempoValid;
    ReleaseAll({C4, E4});
    synth->Run(3 * 5513);
    // The rest of the test is about a fresh start, so it is pointless unless the arpeggio has
    // really stopped.
    ASSERT_EQ(synth->Arp().GetPosition(), -1);
    synth->log.clear();
    Hold({G4}, 33);
    synth->Run(2 * 5513 + 300);
    const auto ons = synth->Ons();
    // Exactly one full step: an offset left over from the first note's alignment or from the key
    // that joined would lengthen or shorten it.
    ASSERT_GE(ons.size(), 2u);
    EXPECT_EQ(ons[1].sample - ons[0].sample, 5513);
}

TEST_F(ArpTest, LaterLayerLinesUpWithAnArpeggiatorAlreadyRunning)
{
    Start();
    // Layer 1 listens on channel 1 and arpeggiates in sixteenths too.
    synth->GetSynGloIns().SetValue(1, SynGloIns_c::kChannel, 1);
    synth->SetArp(1, StepSeq_c::kMode, StepSeq_c::kModeUp);
    // The channel and mode changes take effect before the first note, so that layer 1 alone
    // answers on channel 1.
    synth->Block();
    synth->NoteOn(C4, 100, 0, 1);
    synth->Run(3 * 256);
    // Layer 1 has been running for 768 samples, so this note starts 845 samples after it. The
    // host's transport is stopped, and the running layer is the only thing to line up with: its
    // next step is due at 5513, which is 4668 samples away.
    synth->NoteOn(E4, 100, 77, 0);
    synth->Run(4 * 5513);
    const auto ons0 = synth->Ons(0);
    const auto ons1 = synth->Ons(1);
    ASSERT_GE(ons0.size(), 2u);
    ASSERT_GE(ons1.size(), 3u);
    // Layer 0's second step starts with one of layer 1's steps.
    bool together = false;
    // Any step of layer 1 will do, within one sample, because the test fixes the alignment and not
    // which step is chosen.
    for (const auto& e : ons1)
        together = together || std::llabs(e.sample - ons0[1].sample) <= 1;
    EXPECT_TRUE(together) << ons0[1].sample;
}

// --- Starting and stopping ---------------------------------------------------------------------

TEST_F(ArpTest, ReleasingEveryNoteStopsAtTheNextStepAndTheNextNoteRestarts)
{
    // The two runs differ only in whether a new note sends the pattern back to its first step. In
    // both the stopped arpeggiator starts at the very sample of the note.
    for (bool fromStepOne : {true, false}) {
        SCOPED_TRACE(fromStepOne);
        Start();
        synth->SetArp(0, StepSeq_c::kRestartResets, fromStepOne ? 1 : 0);
        Hold({C4});
        synth->Run(2 * 5513 + 1000);  // into step 2
        ReleaseAll({C4});
        synth->Run(2 * 5513);
        EXPECT_EQ(synth->Arp().GetPosition(), -1);
        // Steps 0, 1 and 2 had started before the release, and no fourth note may follow it.
        EXPECT_EQ(synth->Ons().size(), 3u);
        EXPECT_EQ(synth->HeldVoices(), 0);
        // Must be read while stopped: the next note moves the index back to 0 in the resetting
        // case, and in the other the pattern has to resume from this value.
        const int32_t stepWhenStopped = synth->Arp().GetStepIndex();
        synth->log.clear();
        const int64_t t = synth->blockStart + 10;
        Hold({G4}, 10);
        synth->Run(1000);
        ASSERT_EQ(synth->Ons().size(), 1u);
        EXPECT_EQ(synth->Ons()[0].sample, t);  // a stopped arpeggiator starts with the note
        EXPECT_EQ(synth->Arp().GetStepIndex(), fromStepOne ? 0 : stepWhenStopped);
    }
}

TEST_F(ArpTest, HostileSequencesLeaveNoNoteHanging)
{
    using Step = std::function<void(ArpTestSynth&, FakeHost&)>;
    auto on = [](int32_t k, int32_t at = 0) { return Step([=](ArpTestSynth& s, FakeHost&) { s.NoteOn(k, 100, at); }); };
    auto off = [](int32_t k, int32_t at = 0) { return Step([=](ArpTestSynth& s, FakeHost&) { s.NoteOff(k, at); }); };
    // Controller 64 is the sustain pedal, 120 is All Sound Off and 123 is All Notes Off, as MIDI
    // defines them. The event sits 5 samples into the next block, so it acts only once something
    // is rendered.
    auto cc = [](int32_t n, int32_t v) {
        return Step([=](ArpTestSynth& s, FakeHost&) {
            s.SendEvents({{5, 0xB0, static_cast<uint8_t>(n), static_cast<uint8_t>(v)}});
        });
    };
    auto run = [](int64_t n) { return Step([=](ArpTestSynth& s, FakeHost&) { s.Run(n); }); };
    auto mode = [](int32_t m) { return Step([=](ArpTestSynth& s, FakeHost&) { s.SetArp(0, StepSeq_c::kMode, m); }); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool voicesFreed = false;  // the layer frees its voices without a release
    };
    // Each case is a script played against a fresh synth, and a script may leave keys down only if
    // something else in it ends the notes, such as All Notes Off, a disabled layer or a suspend.
    // In the tie case the value 128 ties step 1 to step 0, and 5513 + 600 samples puts the
    // switch-off inside the tied step, while the note has no release of its own due yet.
    const std::vector<Case> cases = {
        {"note-off before note-on", {off(C4), run(300), on(C4), run(7000), off(C4)}},
        {"same key twice", {on(C4), on(C4, 30), run(3000), off(C4), run(6000), off(C4)}},
        {"same key twice, one release", {on(C4), on(C4), run(3000), off(C4), cc(123, 0)}},
        {"all notes off mid-step", {on(C4), on(E4), run(1000), cc(123, 0)}},
        {"all sound off mid-gate", {on(C4), on(E4), run(6000), cc(120, 0), cc(123, 0)}},
        {"pedal held over the release", {on(C4), cc(64, 127), run(1000), off(C4), run(7000), cc(64, 0)}},
        {"arpeggiator off mid-gate", {on(C4), on(E4), run(1000), mode(StepSeq_c::kModeOff), run(300), off(C4), off(E4)}},
        {"arpeggiator off on a tie",
         {Step([](ArpTestSynth& s, FakeHost&) { s.SetStepVelocities(0, {100, 128}); }), on(C4), run(5513 + 600),
          mode(StepSeq_c::kModeOff), run(300), off(C4)}},
        {"arpeggiator off and on again while held",
         {on(C4), run(1000), mode(StepSeq_c::kModeOff), run(300), mode(StepSeq_c::kModeUp), run(9000), off(C4)}},
        {"mode changes while held",
         {on(C4), on(E4), run(1000), mode(StepSeq_c::kModeChord), run(7000), mode(StepSeq_c::kModeModOnly),
          run(7000), mode(StepSeq_c::kModeRandom), run(7000), off(C4), off(E4)}},
        {"layer switched off mid-gate",
         {on(C4), run(1000), Step([](ArpTestSynth& s, FakeHost&) { s.Layer().SetEnabled(false); }), run(1000),
          Step([](ArpTestSynth& s, FakeHost&) { s.Layer().SetEnabled(true); })},
         true},
        {"host suspends mid-gate",
         {on(C4), on(G4), run(1000), Step([](ArpTestSynth& s, FakeHost&) { s.suspend(); s.resume(); })}},
        {"tempo 0 and no time info",
         {Step([](ArpTestSynth&, FakeHost& h) { h.timeInfo.tempo = 0.0; }), on(C4), run(7000),
          Step([](ArpTestSynth&, FakeHost& h) { h.giveTimeInfo = false; }), run(7000), off(C4)}},
        {"transport starts and stops while held",
         {on(C4), run(3000),
          Step([](ArpTestSynth&, FakeHost& h) { h.timeInfo.flags |= kVstTransportPlaying | kVstPpqPosValid; }),
          on(E4, 100), run(7000),
          Step([](ArpTestSynth&, FakeHost& h) { h.timeInfo.flags &= ~kVstTransportPlaying; }), run(3000), off(C4),
          off(E4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        for (const Step& s : c.steps)
            s(*synth, host);
        // Three sixteenths are enough for the last gate to end and for the arpeggiator to reach
        // the step at which it finds no key and stops.
        synth->Run(3 * 5513);
        EXPECT_EQ(synth->HeldVoices(), 0);
        EXPECT_EQ(synth->Arp().GetSoundingCount(), 0);
        // Every started key was released at least as often as it started.
        std::map<int32_t, int32_t> balance;
        // A positive balance means a key was started more often than released. Negative ones are
        // allowed, since a note-off may arrive without a note-on, as in the first case. The check
        // is skipped where the layer frees its voices directly, because no release is then logged.
        for (const VoiceEvent_s& e : synth->log)
            balance[e.key] += e.on ? 1 : -1;
        if (!c.voicesFreed) {
            for (const auto& [key, count] : balance)
                EXPECT_LE(count, 0) << "key " << key;
        }
        // Later notes still play.
        synth->log.clear();
        // Puts back what the scripts may have changed (layer, mode, the first steps, tempo and
        // time info), so a failure below means state left inside the arpeggiator.
        synth->Layer().SetEnabled(true);
        synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeUp);
        synth->SetStepVelocities(0, {100, 100});
        host.timeInfo.tempo = 120.0;
        host.giveTimeInfo = true;
        synth->NoteOn(72);
        synth->Run(6000);
        synth->NoteOff(72);
        synth->Run(6000);
        // The key is down for 6000 samples, which covers the onsets at 0 and 5513 but not the one
        // at 11026, hence two notes.
        EXPECT_EQ(synth->Ons().size(), 2u);
        EXPECT_EQ(synth->HeldVoices(), 0);
    }
}

TEST_F(ArpTest, ModeChangesStopOrContinueTheArpeggio)
{
    struct Case {
        int32_t from;
        int32_t to;
        bool stops;
    };
    // Leaving or entering Mod-Only stops the arpeggio, and so does entering Chord, while going
    // from Chord to Up carries on. The table is not symmetric, so each direction needs its own
    // row.
    const Case cases[] = {
        {StepSeq_c::kModeUp, StepSeq_c::kModeOff, true},
        {StepSeq_c::kModeUp, StepSeq_c::kModeModOnly, true},
        {StepSeq_c::kModeUp, StepSeq_c::kModeChord, true},
        {StepSeq_c::kModeUp, StepSeq_c::kModeUpDown, false},
        {StepSeq_c::kModeDown, StepSeq_c::kModeRandom, false},
        {StepSeq_c::kModeChord, StepSeq_c::kModeUp, false},
        {StepSeq_c::kModeModOnly, StepSeq_c::kModeUp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Start(120.0, 44100.0f, c.from);
        Hold({C4, E4});
        synth->Run(1000);
        synth->SetArp(0, StepSeq_c::kMode, c.to);
        synth->Block();
        EXPECT_EQ(synth->Arp().GetPosition() < 0, c.stops);
        // The keys are still down on the keyboard in every case. A stop nevertheless empties the
        // held list, and they have to be pressed again to start a new arpeggio.
        EXPECT_EQ(synth->Arp().GetHeldCount(), c.stops ? 0 : 2);
        if (c.stops) {
            EXPECT_EQ(synth->HeldVoices(), 0);
        }
    }
}

TEST_F(ArpTest, ModOnlyPassesNotesAndFollowsThePattern)
{
    Start(120.0, 44100.0f, StepSeq_c::kModeModOnly);
    synth->SetArp(0, StepSeq_c::kLength, 2);
    synth->SetStepVelocities(0, {127, 40});
    // The played velocities 33 and 44 differ from the pattern's 127 and 40, so the checks can tell
    // that Mod-Only leaves the notes alone and uses the pattern for the modulation value only.
    synth->NoteOn(C4, 33);
    synth->NoteOn(E4, 44, 20);
    synth->Run(5513 + 10);
    const auto ons = synth->Ons();
    ASSERT_EQ(ons.size(), 2u);  // as played, once each
    EXPECT_EQ(ons[0].key, C4);
    EXPECT_EQ(ons[0].velocity, 33);
    EXPECT_EQ(ons[1].key, E4);
    EXPECT_EQ(ons[1].sample - ons[0].sample, 20);
    EXPECT_FLOAT_EQ(synth->Layer().GetSequencerValue(0), 40.0f / 127.0f);
    // One more step wraps the two-step pattern round to its first value, 127 / 127 = 1.
    synth->Run(5513);
    EXPECT_FLOAT_EQ(synth->Layer().GetSequencerValue(0), 1.0f);
    synth->NoteOff(C4);
    synth->NoteOff(E4);
    synth->Block();
    EXPECT_EQ(synth->Offs().size(), 2u);
    EXPECT_EQ(synth->HeldVoices(), 0);
    // The pattern runs on while the released notes still sound, and stops once they have ended.
    EXPECT_EQ(synth->Arp().GetHeldCount(), 2);
    synth->Run(2 * 5513);
    EXPECT_GE(synth->Arp().GetPosition(), 0);
    EndEveryVoiceAndExpectAStop();
}

// "Mod-Only" keeps a note until its note-off has come and the voice it played has gone, whatever
// took the voice: a repeat of the key, another layer, or nothing at all (a muted layer plays none);
// a transposed layer's voices sound other keys than the notes it keeps. Once every voice has
// ended the arpeggiator holds nothing and stops.
TEST_F(ArpTest, ModOnlyLetsEveryNoteGoOnceItsVoiceHasGone)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and must reach
        // everything through the synth they are given.
        void (*play)(ArpTestSynth&);
        int32_t keptWhileSounding;  // after every note-off, before any voice has ended
    };
    // The counts follow from the voices still sounding after all note-offs. With two voices, C4,
    // E4 and C4 again make three notes, but the first C4 has lost its voice, so two are kept. When
    // layer 1 takes one of layer 0's voices, one note fewer than the voice count remains. A muted
    // layer never had a voice, so nothing is kept.
    const Case cases[] = {
        {"a repeated key takes its own voice",
         [](ArpTestSynth& s) {
             s.Layer().SetPolyphony(2);
             s.NoteOn(C4);
             s.NoteOn(E4);
             s.Block();
             s.NoteOn(C4);  // the layer is full: it takes the first C4's voice
             s.Block();
             s.NoteOff(C4);
             s.NoteOff(C4);
             s.NoteOff(E4);
         },
         2},
        {"a transposed layer",
         [](ArpTestSynth& s) {
             s.Layer().SetTranspose(2);
             s.NoteOn(C4);
             s.Block();
             s.NoteOff(C4);
         },
         1},
        {"another layer takes a voice",
         [](ArpTestSynth& s) {
             for (int32_t k = 0; k < ArpTestSynth::kVoices; ++k)
                 s.NoteOn(40 + k);
             s.Block();
             s.GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 0);
             s.GetSynGloIns().SetValue(1, SynGloIns_c::kChannel, 1);
             s.NoteOn(C4, 100, 0, 1);  // every voice sounds: layer 1 takes one of layer 0's
             s.Block();
             for (int32_t k = 0; k < ArpTestSynth::kVoices; ++k)
                 s.NoteOff(40 + k);
         },
         ArpTestSynth::kVoices - 1},
        {"a muted layer",
         [](ArpTestSynth& s) {
             s.SetMute(0, false, 1);
             s.NoteOn(C4);
             s.Block();
             s.NoteOff(C4);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(120.0, 44100.0f, StepSeq_c::kModeModOnly);
        c.play(*synth);
        // This block delivers the note-offs that each play function leaves queued. Before it, a
        // note could still be counted merely because its key was down.
        synth->Block();
        EXPECT_EQ(synth->Arp().GetHeldCount(), c.keptWhileSounding);
        EndEveryVoiceAndExpectAStop();
    }
}

// --- Stored pattern ----------------------------------------------------------------------------

TEST_F(ArpTest, DefaultPatternAndParameterDefaults)
{
    Start(120.0, 44100.0f, StepSeq_c::kModeOff);
    StepSeq_c& arp = synth->Arp();
    const std::string text = arp.GetText(0, StepSeq_c::kStepData);
    // Two leading characters, then a note and a velocity for each of 128 steps: 2 + 2 × 128 = 258.
    // The second character holds the length. Stored values are one higher than what they mean, so
    // length 16 reads 17, note 60 reads 61 and velocity 100 reads 101.
    ASSERT_EQ(text.size(), 258u);
    EXPECT_EQ(text[0], 1);
    EXPECT_EQ(text[1], 17);
    for (int32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(text[2 + 2 * i], 61);
        EXPECT_EQ(text[3 + 2 * i], 101);
    }
    EXPECT_EQ(arp.GetName(0, StepSeq_c::kMode), "Op.Mode");
    EXPECT_EQ(arp.GetValue(0, StepSeq_c::kResolution), 13);
    EXPECT_EQ(arp.GetDisplayText(0, StepSeq_c::kResolution), "1/16 ");
    EXPECT_EQ(arp.GetValue(0, StepSeq_c::kLength), 16);
    EXPECT_EQ(arp.GetParameter(0, StepSeq_c::kLength)->GetMaximum(), 32);
    EXPECT_EQ(arp.GetName(0, StepSeq_c::kRestartResets), "On/Off");
    EXPECT_EQ(arp.GetModuleCode(), MakeFourCharCode("SEQ1"));
    // A reset keeps the mode; a "Mod-Only" set gets the softer pattern.
    arp.SetValue(0, StepSeq_c::kMode, StepSeq_c::kModeModOnly);
    arp.SetValue(0, StepSeq_c::kLength, 5);
    // The length is changed first so that its return to 16 proves the reset took place, while the
    // mode survives it and selects the velocity of the new pattern, 60 in place of 100.
    arp.ResetParameters(0, 1);
    EXPECT_EQ(arp.GetValue(0, StepSeq_c::kMode), StepSeq_c::kModeModOnly);
    EXPECT_EQ(arp.GetValue(0, StepSeq_c::kLength), 16);
    EXPECT_EQ(arp.GetText(0, StepSeq_c::kStepData)[3], 61);
    EXPECT_EQ(arp.GetStepVelocity(0), 60);
}

TEST_F(ArpTest, AWriteOnTheAudioThreadLeavesTheStepTextToTheNextWriteElsewhere)
{
    // A controller writes from the render, which never copies texts: the length the step text
    // carries follows at the next write off the audio thread.
    Start(120.0, 44100.0f, StepSeq_c::kModeOff);
    StepSeq_c& arp = synth->Arp();
    // Marks the calling thread as the render thread. It has to be cleared again before the later
    // write, which counts as coming from elsewhere.
    SetRenderThread(true);
    arp.SetValue(0, StepSeq_c::kLength, 5);
    SetRenderThread(false);
    EXPECT_EQ(arp.GetValue(0, StepSeq_c::kLength), 5);
    EXPECT_EQ(arp.GetText(0, StepSeq_c::kStepData)[1], 17);
    // Any write off the audio thread brings the text up to date, even one to another parameter:
    // writing the swing turns the old 17 into 6, for length 5.
    arp.SetValue(0, StepSeq_c::kSwing, 10);
    EXPECT_EQ(arp.GetText(0, StepSeq_c::kStepData)[1], 6);
}

TEST_F(ArpTest, AFileCommandWrittenOnTheAudioThreadShowsItsDialogOnTheUserInterfaceSide)
{
    // A controller may drive "File IO": the render never waits for a file dialog.
    Start(120.0, 44100.0f, StepSeq_c::kModeOff);
    qx::os::SetHeadlessDialogsForTesting(true);
    qx::os::ScriptDialogAnswers({});
    // Empties the record of requests, so that dialogs from earlier tests are not counted here.
    qx::os::TakeDialogRequests();
    SetRenderThread(true);
    synth->SetArp(0, StepSeq_c::kFileIo, 1);  // Save
    synth->SetArp(0, StepSeq_c::kFileIo, 1);  // a controller's second write in the block
    SetRenderThread(false);
    EXPECT_TRUE(qx::os::TakeDialogRequests().empty());
    // The idle call is where the pending command is carried out. The two writes above leave a
    // single command, so one dialog appears, and the second idle call below finds nothing more to
    // do.
    synth->fxIdle();
    const std::vector<qx::os::DialogRequest> requests = qx::os::TakeDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, qx::os::DialogMode::Save);
    EXPECT_EQ(requests[0].title, "Arpeggiator");
    synth->fxIdle();
    EXPECT_TRUE(qx::os::TakeDialogRequests().empty());
}

TEST_F(ArpTest, StoredPatternTextIsCheckedAndClamped)
{
    Start();
    StepSeq_c& arp = synth->Arp();
    // Step i keeps its note at index 2 + 2i and its velocity at 3 + 2i, each one higher than its
    // value. So 51 means velocity 50 and 129 means 128, the tie. 200 is cut to the tie, and 250 as
    // a note is cut to 127.
    std::string text = StepSeq_c::MakeDefaultPattern(100);
    text[3] = static_cast<char>(51);    // step 0: velocity 50
    text[5] = static_cast<char>(129);   // step 1: tie
    text[7] = static_cast<char>(200);   // step 2: beyond the tie, read as a tie
    text[8] = static_cast<char>(250);   // step 3's note beyond the keyboard
    text[9] = static_cast<char>(0xFF);  // step 3: a byte that a signed char would make negative
    arp.SetText(0, StepSeq_c::kStepData, text);
    EXPECT_EQ(arp.GetStepVelocity(0), 50);
    EXPECT_EQ(arp.GetStepVelocity(1), StepSeq_c::kStepTie);
    EXPECT_EQ(arp.GetStepVelocity(2), StepSeq_c::kStepTie);
    EXPECT_EQ(arp.GetStepNote(3), 127);
    EXPECT_EQ(arp.GetStepVelocity(3), StepSeq_c::kStepTie);
    // Texts of any other length leave the pattern as it is.
    for (size_t size : {257u, 259u, 0u}) {
        // Were such a text read, step 0 would get velocity 10 from the fill character 11. Its
        // staying at 50 shows that the whole text was turned down.
        std::string wrong(size, static_cast<char>(11));
        arp.SetText(0, StepSeq_c::kStepData, wrong);
        EXPECT_EQ(arp.GetStepVelocity(0), 50) << size;
    }
    // All 128 steps of the grid are read, whatever "Length" plays of them.
    std::string grid = StepSeq_c::MakeDefaultPattern(100);
    for (int32_t i = 0; i < 128; ++i) {
        // Multiplying by 5 modulo 128 gives each of the 128 steps a different note. The velocities
        // below also all differ and touch both ends, 0 at step 0 and 128, the tie, at step 92, so
        // swapped or shifted steps are caught.
        grid[static_cast<size_t>(2 + 2 * i)] = static_cast<char>(1 + (i * 5) % 128);
        grid[static_cast<size_t>(3 + 2 * i)] = static_cast<char>(1 + (i * 7) % 129);
    }
    arp.SetText(0, StepSeq_c::kStepData, grid);
    for (int32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(arp.GetStepNote(i), (i * 5) % 128) << i;
        EXPECT_EQ(arp.GetStepVelocity(i), (i * 7) % 129) << i;
    }
    // The length character follows "Length".
    arp.SetText(0, StepSeq_c::kStepData, text);
    arp.SetValue(0, StepSeq_c::kLength, 7);
    EXPECT_EQ(arp.GetText(0, StepSeq_c::kStepData)[1], 8);
}

TEST_F(ArpTest, FullSoundingListDropsNotesInsteadOfOverrunning)
{
    Start(120.0, 44100.0f, StepSeq_c::kModeChord);
    // Two sets of 32 keys without a common key, 20 to 51 and 60 to 91, so the second set cannot
    // reuse notes of the first.
    std::vector<int32_t> first, second;
    for (int32_t k = 0; k < 32; ++k) {
        first.push_back(20 + k);
        second.push_back(60 + k);
    }
    Hold(first);
    synth->Run(500);
    // Everything released and 32 new keys inside the same gate: a restart plays them at once.
    ReleaseAll(first);
    Hold(second);
    synth->Run(500);
    EXPECT_LE(synth->Arp().GetSoundingCount(), StepSeq_c::kSoundingCapacity);
    // After 500 samples the first 32 notes are still within their gate of 2756 and occupy the
    // sounding list, which leaves room for 16 of the new ones. The other 16 are dropped before
    // they reach a voice, so they need no release either.
    EXPECT_EQ(synth->Ons().size(), 32u + 16u);
    ReleaseAll(second);
    synth->Run(3 * 5513);
    EXPECT_EQ(synth->HeldVoices(), 0);
}

// --- Bad input --------------------------------------------------------------------------------

TEST_F(ArpTest, FloodsOfGarbageNotesNeitherCrashNorLeaveNotesHanging)
{
    for (int32_t mode : {StepSeq_c::kModeUp, StepSeq_c::kModeChord, StepSeq_c::kModeModOnly, StepSeq_c::kModeOff}) {
        SCOPED_TRACE(mode);
        Start(120.0, 44100.0f, mode);
        // Chord memory with eight notes multiplies each key that gets through, which puts further
        // pressure on the held and sounding lists.
        synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModePlay);
        synth->SetChord(0, ChordMem_c::kPolyphony, 8);
        // A fixed start value makes the flood the same on each run. Unsigned arithmetic wraps
        // without trouble, and the upper 16 bits are used because the low bits of such a generator
        // repeat after a short period.
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return x >> 16;
        };
        for (int32_t block = 0; block < 20; ++block) {
            std::vector<ArpTestSynth::Event_s> events;
            // Thousands per block: note-ons and offs with out-of-range data bytes, bare data bytes
            // (running status) and status bytes alone.
            for (int32_t i = 0; i < 3000; ++i) {
                // The offset runs from -20 to 279, so events also fall before the start and past
                // the end of a 256-sample block.
                const uint32_t r = next();
                // Two of the six kinds are note-ons and one is a note-off, so notes pile up. The
                // masked one is below 0x80 and therefore no status byte at all, and 0xF8 is a MIDI
                // clock message. The data bytes go up to 255, beyond the 127 that MIDI allows.
                const uint8_t kinds[] = {0x90, 0x80, 0x90, static_cast<uint8_t>(r & 0x7F), 0xB0, 0xF8};
                events.push_back({static_cast<int32_t>(r % 300) - 20, kinds[r % 6], static_cast<uint8_t>(next()),
                                  static_cast<uint8_t>(next())});
            }
            synth->SendEvents(events);
            synth->Block();
            EXPECT_LE(synth->Arp().GetHeldCount(), StepSeq_c::kHeldCapacity);
            EXPECT_LE(synth->Arp().GetSoundingCount(), StepSeq_c::kSoundingCapacity);
        }
        // The pedal goes up first: a random controller message may have pressed it, and a pressed
        // pedal can hold notes over All Notes Off.
        synth->SendEvents({{0, 0xB0, 64, 0}, {0, 0xB0, 123, 0}});
        synth->Run(3 * 5513);
        EXPECT_EQ(synth->HeldVoices(), 0);
        EXPECT_EQ(synth->Arp().GetHeldCount(), 0);
    }
}

// --- Threads -----------------------------------------------------------------------------------

TEST(ArpeggiatorThreads, ParameterChangesWhileTheAudioThreadPlays)
{
    // The host is declared before the synth that points to it and is filled in before the audio
    // thread starts. Nothing writes to it afterwards, so the two threads share only the synth and
    // the finished flag.
    FakeHost host;
    host.giveTimeInfo = true;
    host.timeInfo.tempo = 140.0;
    host.timeInfo.flags = kVstTempoValid;
    ArpTestSynth synth;
    synth.host = &host;
    synth.SetArp(0, StepSeq_c::kResolution, 18);
    std::atomic<bool> done{false};
    // The notes on and off follow different rhythms and do not pair up, so keys overlap, repeat
    // and stay down. That is why All Notes Off is sent at the end.
    std::thread audio([&] {
        for (int32_t block = 0; block < 3000; ++block) {
            if (block % 7 == 0)
                synth.NoteOn(40 + block % 30, 100, block % 256);
            if (block % 11 == 0)
                synth.NoteOff(40 + (block + 13) % 30, block % 256);
            synth.Block();
        }
        done.store(true);
    });
    int32_t i = 0;
    std::string pattern = StepSeq_c::MakeDefaultPattern(100);
    while (!done.load()) {
        // The moduli have no common pattern with the audio thread's, so settings change at ever
        // different moments. Length stays within 2 to 32 and octaves within 1 to 4, and the step
        // velocities cover 0 up to the tie.
        synth.SetArp(0, StepSeq_c::kMode, i % 11);
        synth.SetArp(0, StepSeq_c::kSwing, (i * 7) % 101);
        synth.SetArp(0, StepSeq_c::kLength, 2 + i % 31);
        synth.SetArp(0, StepSeq_c::kOctaves, 1 + i % 4);
        pattern[3 + 2 * (i % 128)] = static_cast<char>(1 + (i * 13) % 129);
        // The whole 258-character text is replaced on each pass while the audio thread may be
        // reading steps from the pattern.
        synth.Arp().SetText(0, StepSeq_c::kStepData, pattern);
        (void)synth.Arp().GetPlayhead();
        ++i;
        std::this_thread::yield();
    }
    // After the join this thread is the only one using the synth, so it may send events and render
    // itself.
    audio.join();
    synth.SendEvents({{0, 0xB0, 123, 0}});
    synth.Run(20000);
    EXPECT_EQ(synth.HeldVoices(), 0);
    // If the audio thread had finished before the first change was made, nothing would have been
    // tested.
    EXPECT_GT(i, 0);
}

} // namespace
