// The chord memory of a sequenced layer: learnt chords played from single keys, transposed and
// folded, released with their key and channel, with the arpeggiator off and on, kept with the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/parameter_set.h"
#include "tests/support/arp_fixture.h"

using qx::test::ArpTestSynth;
using qx::test::FakeHost;

namespace {

// Checks that one key sounds a stored chord and that each note the key started ends again, with
// pedals, several channels and the arpeggiator in the path. A test sets parameters on layer 0,
// queues note and controller events, and calls Block or Run to have them processed. It then reads
// the logged note-ons and note-offs or the count of notes still held. The log keeps growing across
// blocks until a test clears it, so expected lists can include earlier events. The fixture owns
// the host and the synth, and some table tests call SetUp again to start each case with a new
// synth.
class ChordTest : public ::testing::Test {
protected:
    // The host's tempo and the synth's host pointer are in place before the first Block, so that
    // block already runs with them. Table tests also call this by hand; assigning the new synth
    // destroys the previous one along with its notes and parameters.
    void SetUp() override
    {
        host.giveTimeInfo = true;
        host.timeInfo.tempo = 120.0;
        host.timeInfo.flags = kVstTempoValid;
        synth = std::make_unique<ArpTestSynth>();
        synth->host = &host;
        synth->Block();
    }
    // Looked up through the synth on every call, because SetUp may have replaced the synth since
    // the last one.
    ChordMem_c& chord() { return synth->Chord(0); }
    // The polyphony counts the played key itself: 3 gives the key plus two more notes. The stored
    // notes stay as they are, so a test that sets none gets the default 60, 64, 67.
    void Play(int32_t polyphony)
    {
        synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModePlay);
        synth->SetChord(0, ChordMem_c::kPolyphony, polyphony);
    }
    std::vector<int32_t> OffKeys()
    {
        std::vector<int32_t> keys;
        for (const auto& e : synth->Offs())
            keys.push_back(e.key);
        return keys;
    }

    // Declared before the synth so that it is destroyed after it; the synth holds a plain pointer
    // to this host.
    FakeHost host;
    std::unique_ptr<ArpTestSynth> synth;
};

TEST_F(ChordTest, PlaysTheChordOnThePlayedKeyAndReleasesItWithTheKey)
{
    Play(3);
    synth->NoteOn(62, 90, 40);
    synth->Block();
    const auto ons = synth->Ons();
    ASSERT_EQ(ons.size(), 3u);
    // The first stored note is the reference: key 62 is 2 above 60, so 60, 64, 67 become 62, 66,
    // 69.
    const int32_t expected[] = {62, 66, 69};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ons[i].key, expected[i]);
        EXPECT_EQ(ons[i].velocity, 90);
        // Block has already moved blockStart on by 256, so the start of the block just processed
        // is blockStart - 256. The chord notes all keep the key's own offset of 40.
        EXPECT_EQ(ons[i].sample, synth->blockStart - 256 + 40);
    }
    synth->NoteOff(62, 7);
    synth->Block();
    EXPECT_EQ(OffKeys(), (std::vector<int32_t>{62, 66, 69}));
    EXPECT_EQ(synth->HeldVoices(), 0);
}

TEST_F(ChordTest, ChordNotesFollowPolyphonyVelocitiesAndTheKeyboard)
{
    struct Case {
        const char* name;
        int32_t polyphony;
        int32_t notes[3];
        int32_t velocities[3];
        int32_t key;
        int32_t velocity;
        std::vector<int32_t> keys;
        std::vector<int32_t> outVelocities;
    };
    // A note comes out as key + stored note - first stored note, moved by octaves when it leaves
    // the keyboard: 120 + 72 - 60 = 132 folds to 120, and 5 + 48 - 60 = -7 folds to 5. Velocities
    // shift the same way but are clamped to 1..127: played at 20 against a first velocity of 50,
    // the stored 1 gives -29 and becomes 1, while 127 gives 97.
    const Case cases[] = {
        {"polyphony 0 plays only the key", 0, {60, 64, 67}, {100, 100, 100}, 62, 90, {62}, {90}},
        {"polyphony 1 plays only the key", 1, {60, 64, 67}, {100, 100, 100}, 50, 90, {50}, {90}},
        {"transposed down", 3, {60, 64, 67}, {100, 100, 100}, 36, 80, {36, 40, 43}, {80, 80, 80}},
        {"above the keyboard folds down", 2, {60, 72, 60}, {100, 100, 100}, 120, 100, {120, 120}, {100, 100}},
        {"below the keyboard folds up", 2, {60, 48, 60}, {100, 100, 100}, 5, 100, {5, 5}, {100, 100}},
        {"velocities keep their distance", 3, {60, 63, 70}, {100, 60, 127}, 60, 100, {60, 63, 70}, {100, 60, 127}},
        {"velocities stay above 0", 3, {60, 63, 70}, {50, 1, 127}, 60, 20, {60, 63, 70}, {20, 1, 97}},
        {"velocities stay below 128", 3, {60, 63, 70}, {10, 127, 1}, 60, 120, {60, 63, 70}, {120, 127, 111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Play(c.polyphony);
        // Notes and velocities alternate in the parameter list, hence the stride of 2. All three
        // slots are filled even when the polyphony is lower, which shows that the extra slots stay
        // silent.
        for (int32_t k = 0; k < 3; ++k) {
            synth->SetChord(0, ChordMem_c::kFirstNote + 2 * k, c.notes[k]);
            synth->SetChord(0, ChordMem_c::kFirstVelocity + 2 * k, c.velocities[k]);
        }
        synth->NoteOn(c.key, c.velocity);
        synth->Block();
        std::vector<int32_t> keys, velocities;
        for (const auto& e : synth->Ons()) {
            keys.push_back(e.key);
            velocities.push_back(e.velocity);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(velocities, c.outVelocities);
        synth->NoteOff(c.key);
        synth->Block();
        EXPECT_EQ(synth->HeldVoices(), 0);
    }
}

TEST_F(ChordTest, TwoChordNotesOnOneKeyAreBothReleased)
{
    // 120 and 132 -> 120: one key generated twice sounds twice and is released twice, with the
    // arpeggiator off and on.
    Play(2);
    synth->SetChord(0, ChordMem_c::kFirstNote + 2, 72);
    synth->NoteOn(120);
    synth->Block();
    EXPECT_EQ(synth->Ons().size(), 2u);
    synth->NoteOff(120);
    synth->Block();
    EXPECT_EQ(synth->HeldVoices(), 0);
    EXPECT_EQ(synth->Offs().size(), 2u);

    synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeUp);
    synth->NoteOn(120);
    synth->Run(3 * 5513);
    // The arpeggiator counts both notes although they share key 120. If equal keys were merged,
    // the count would be 1.
    EXPECT_EQ(synth->Arp().GetHeldCount(), 2);
    synth->NoteOff(120);
    synth->Run(3 * 5513);
    EXPECT_EQ(synth->Arp().GetHeldCount(), 0);
    // The position is -1 when no notes are held.
    EXPECT_EQ(synth->Arp().GetPosition(), -1);
    EXPECT_EQ(synth->HeldVoices(), 0);
}

TEST_F(ChordTest, LearnRecordsUpToEightNotesThatSoundAsPlayed)
{
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModeLearn);
    // Entering learn mode sets the polyphony to 0, because it serves as the count of notes
    // recorded so far, and it switches the on/off parameter on.
    EXPECT_EQ(synth->Chord().GetValue(0, ChordMem_c::kPolyphony), 0);
    EXPECT_EQ(synth->Chord().GetValue(0, ChordMem_c::kOnOff), 1);
    for (int32_t i = 0; i < 9; ++i)
        synth->NoteOn(40 + 3 * i, 50 + i, i);
    synth->Block();
    EXPECT_EQ(synth->Ons().size(), 9u);  // each sounds once, as played
    // The ninth note, key 64, still sounds but is not stored, so the count stops at 8.
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kPolyphony), 8);
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(chord().GetValue(0, ChordMem_c::kFirstNote + 2 * k), 40 + 3 * k);
        EXPECT_EQ(chord().GetValue(0, ChordMem_c::kFirstVelocity + 2 * k), 50 + k);
    }
    for (int32_t i = 0; i < 9; ++i)
        synth->NoteOff(40 + 3 * i);
    synth->Block();
    EXPECT_EQ(synth->HeldVoices(), 0);
    // Played back from another key: the whole learnt chord moved.
    synth->log.clear();
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModePlay);
    // The first learnt note is 40, so key 52 moves the chord up by 12: 40 becomes 52 and the last
    // note, 61, becomes 73.
    synth->NoteOn(52, 50);
    synth->Block();
    std::vector<int32_t> keys;
    for (const auto& e : synth->Ons())
        keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{52, 55, 58, 61, 64, 67, 70, 73}));
}

TEST_F(ChordTest, OnOffAndOpModeFollowEachOther)
{
    auto mode = [this] { return chord().GetValue(0, ChordMem_c::kMode); };
    auto on = [this] { return chord().GetValue(0, ChordMem_c::kOnOff); };
    synth->SetChord(0, ChordMem_c::kOnOff, 1);
    EXPECT_EQ(mode(), ChordMem_c::kModePlay);
    // GetMode is checked beside the parameter value, so the mode the module reports and the one
    // shown to the user must agree.
    EXPECT_EQ(chord().GetMode(), ChordMem_c::kModePlay);
    synth->SetChord(0, ChordMem_c::kOnOff, 0);
    EXPECT_EQ(mode(), ChordMem_c::kModeOff);
    EXPECT_EQ(chord().GetMode(), ChordMem_c::kModeOff);
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModeLearn);
    EXPECT_EQ(on(), 1);
    EXPECT_EQ(mode(), ChordMem_c::kModeLearn);  // switching on does not turn learning into playing
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModeOff);
    EXPECT_EQ(on(), 0);
}

TEST_F(ChordTest, ChordAndPatternTravelWithTheProgramButLearningDoesNot)
{
    Play(3);
    synth->SetChord(0, ChordMem_c::kFirstNote + 2, 63);
    synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeUp);
    // 128 lies above the MIDI velocity range and 0 at its bottom; both must come back from the
    // block unchanged.
    synth->SetStepVelocities(0, {77, 128, 0});
    auto save = [](Part_c& module) {
        ParaSet_c* set = module.GetParaSet();
        std::vector<uint8_t> block(static_cast<size_t>(set->GetBlockSize(0)));
        set->WriteBlock(block.data(), 0);
        return block;
    };
    // ReadBlock fills the parameter set, and ParameterChanged then tells the module about it. The
    // checks on GetMode and the step velocities come after both.
    auto load = [](Part_c& module, const std::vector<uint8_t>& block) {
        module.GetParaSet()->ReadBlock(block.data(), static_cast<int32_t>(block.size()), 0);
        module.ParameterChanged(0, -1);
    };
    const auto chordBlock = save(chord());
    const auto arpBlock = save(synth->Arp());
    // Both modules are put back to defaults first, so the values checked after loading can only
    // come from the blocks. The second note reading 64 instead of the edited 63 confirms the
    // reset.
    chord().ResetParameters(0, 1);
    synth->Arp().ResetParameters(0, 1);
    synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeOff);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kFirstNote + 2), 64);
    load(chord(), chordBlock);
    load(synth->Arp(), arpBlock);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kPolyphony), 3);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kFirstNote + 2), 63);
    EXPECT_EQ(chord().GetMode(), ChordMem_c::kModePlay);
    EXPECT_EQ(synth->Arp().GetMode(), StepSeq_c::kModeUp);
    EXPECT_EQ(synth->Arp().GetStepVelocity(0), 77);
    EXPECT_EQ(synth->Arp().GetStepVelocity(1), 128);
    EXPECT_EQ(synth->Arp().GetStepVelocity(2), 0);

    // A program saved while learning comes back switched off.
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModeLearn);
    const auto learning = save(chord());
    // Play is set before loading so that the off state found afterwards has to come from the load.
    synth->SetChord(0, ChordMem_c::kMode, ChordMem_c::kModePlay);
    load(chord(), learning);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kMode), ChordMem_c::kModeOff);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kOnOff), 0);
    EXPECT_EQ(chord().GetMode(), ChordMem_c::kModeOff);
}

TEST_F(ChordTest, ChordFeedsTheArpeggiator)
{
    Play(3);
    synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeUp);
    synth->Block();
    synth->NoteOn(62, 90);
    // Five steps start in this time, one at once and one after each further 5513. Going up through
    // three held notes, the fourth step wraps round to 62.
    synth->Run(4 * 5513 + 10);
    std::vector<int32_t> keys;
    for (const auto& e : synth->Ons())
        keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{62, 66, 69, 62, 66}));
    EXPECT_EQ(synth->Arp().GetHeldCount(), 3);
    synth->NoteOff(62);
    synth->Run(2 * 5513);
    EXPECT_EQ(synth->Arp().GetHeldCount(), 0);
    EXPECT_EQ(synth->Arp().GetPosition(), -1);
    EXPECT_EQ(synth->HeldVoices(), 0);
    // "Chord" mode plays the learnt chord on every step.
    synth->log.clear();
    // Clearing the log just before drops the notes of the upward run, leaving only those of this
    // mode. Two steps fit into the run below, so the three notes appear twice.
    synth->SetArp(0, StepSeq_c::kMode, StepSeq_c::kModeChord);
    synth->Block();
    synth->NoteOn(50, 90);
    synth->Run(5513 + 10);
    keys.clear();
    for (const auto& e : synth->Ons())
        keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{50, 54, 57, 50, 54, 57}));
    synth->NoteOff(50);
    synth->Run(2 * 5513);
    EXPECT_EQ(synth->HeldVoices(), 0);
}

TEST_F(ChordTest, PedalUpReleasesOnlyItsOwnChannel)
{
    // Layer 0 hears every channel.
    synth->GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 16);
    Play(2);
    // Controller 64 is the sustain pedal; status 0xB0 addresses the first channel and 0xB1 the
    // second. Both pedals go down before the keys, so the note-offs that follow leave all four
    // chord notes sounding.
    synth->SendEvents({{0, 0xB0, 64, 127}, {0, 0xB1, 64, 127}});
    synth->NoteOn(60, 100, 1, 0);
    synth->NoteOn(70, 100, 2, 1);
    synth->NoteOff(60, 3, 0);
    synth->NoteOff(70, 4, 1);
    synth->Block();
    EXPECT_EQ(synth->Ons().size(), 4u);
    EXPECT_TRUE(synth->Offs().empty());
    synth->SendEvents({{10, 0xB0, 64, 0}});
    synth->Block();
    EXPECT_EQ(OffKeys(), (std::vector<int32_t>{60, 64}));
    synth->SendEvents({{10, 0xB1, 64, 0}});
    synth->Block();
    // The log was not cleared, so the first channel's two keys are still in front of the second's.
    EXPECT_EQ(OffKeys(), (std::vector<int32_t>{60, 64, 70, 74}));
    EXPECT_EQ(synth->HeldVoices(), 0);
}

TEST_F(ChordTest, TheSameKeyOnTwoChannelsIsReleasedOnEachChannel)
{
    struct Case {
        const char* name;
        int32_t polyphony;  // -1: the chord memory stays off
        bool arpeggiated;
        bool pedal;
    };
    const Case cases[] = {
        {"chord memory off", -1, false, false},
        {"chord of three", 3, false, false},
        {"released through the pedals", 2, false, true},
        {"arpeggiated", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        synth->GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 16);
        if (c.polyphony >= 0)
            Play(c.polyphony);
        synth->SetArp(0, StepSeq_c::kMode, c.arpeggiated ? StepSeq_c::kModeUp : StepSeq_c::kModeOff);
        synth->Block();
        // Notes held: sounding voices, or the arpeggiator's held notes.
        const auto down = [&] { return c.arpeggiated ? synth->Arp().GetHeldCount() : synth->HeldVoices(); };
        // Without the chord memory, polyphony -1 still means one note per key. With 3, two
        // channels hold 6 notes and releasing one leaves 3.
        const int32_t perKey = std::max(1, c.polyphony);
        if (c.pedal)
            synth->SendEvents({{0, 0xB0, 64, 127}, {0, 0xB1, 64, 127}});
        synth->NoteOn(60, 100, 0, 0);
        synth->NoteOn(60, 100, 5, 1);
        synth->Block();
        EXPECT_EQ(down(), 2 * perKey);
        synth->NoteOff(60, 0, 0);
        // The pedal rises one sample after the key, so here the pedal ends the notes and not the
        // note-off.
        if (c.pedal)
            synth->SendEvents({{1, 0xB0, 64, 0}});
        synth->Block();
        EXPECT_EQ(down(), perKey);  // channel 2's notes still sound
        synth->NoteOff(60, 0, 1);
        if (c.pedal)
            synth->SendEvents({{1, 0xB1, 64, 0}});
        synth->Run(3 * 5513);
        EXPECT_EQ(synth->HeldVoices(), 0);
        EXPECT_EQ(synth->Arp().GetHeldCount(), 0);
    }
}

// Random chords on several channels, the same keys often held on more than one at once: once every
// key is up again nothing sounds on.
TEST_F(ChordTest, RandomNotesOnSeveralChannelsAllEndWithTheirNoteOffs)
{
    synth->GetSynGloIns().SetValue(0, SynGloIns_c::kChannel, 16);
    Play(3);
    // The fixed seed makes every run use the same sequence, so a failure can be repeated.
    std::mt19937 random(20);
    std::vector<std::pair<int32_t, int32_t>> down;  // channel, key
    int32_t offset = 0;  // events of a block come in time order
    for (int32_t step = 0; step < 4000; ++step) {
        // Each event lies 0 to 39 samples after the previous one, held at the last sample of the
        // block so that it never falls outside.
        offset = std::min(offset + static_cast<int32_t>(random() % 40), ArpTestSynth::kBlock - 1);
        // With nothing held it has to press, and with ten keys held it has to release; in between
        // it is an even choice.
        const bool press = down.empty() || (down.size() < 10 && random() % 2 == 0);
        if (press) {
            const int32_t channel = static_cast<int32_t>(random() % 4);
            // The eight keys lie close enough for chords to overlap even on one channel: 55 sounds
            // 55, 59 and 62, and both 59 and 62 can be pressed as well.
            const int32_t key = 55 + static_cast<int32_t>(random() % 8);
            // A key already down on this channel is skipped, which keeps one note-off for each
            // note-on.
            if (std::find(down.begin(), down.end(), std::make_pair(channel, key)) != down.end())
                continue;
            down.emplace_back(channel, key);
            synth->NoteOn(key, 100, offset, channel);
        } else {
            const size_t i = random() % down.size();
            synth->NoteOff(down[i].second, offset, down[i].first);
            down.erase(down.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // A block runs after about one event in three, so presses and releases often share a
        // block. The offset restarts at 0 with the next one.
        if (random() % 3 == 0) {
            synth->Block();
            offset = 0;
        }
    }
    // The last sample of the block is never earlier than the events already queued, so time order
    // holds for these final releases too.
    for (const auto& [channel, key] : down)
        synth->NoteOff(key, ArpTestSynth::kBlock - 1, channel);
    synth->Block();
    EXPECT_EQ(synth->HeldVoices(), 0);
}

TEST_F(ChordTest, ModuleIdentity)
{
    EXPECT_EQ(chord().GetModuleCode(), MakeFourCharCode("CMM1"));
    EXPECT_EQ(chord().GetName(0, ChordMem_c::kMode), "Op.Mode");
    EXPECT_EQ(chord().GetName(0, 19), "Velo 7");
    // The defaults other tests build on: memory off and one note, which is why Play sets both mode
    // and polyphony, and 67 as the third stored note.
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kPolyphony), 1);
    EXPECT_EQ(chord().GetValue(0, ChordMem_c::kFirstNote + 4), 67);
    EXPECT_EQ(chord().GetMode(), ChordMem_c::kModeOff);
}

} // namespace
