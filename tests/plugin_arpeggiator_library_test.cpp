// The arpeggiator heard through the built library, as a host meets it: its settings are made on an
// instrument created in-process and saved as a chunk, since a host cannot write the arpeggiator's
// own entries; the library Zarkel2, loaded by our host's core, takes that chunk through
// effSetChunk, hears a held chord through effProcessEvents and renders with processReplacing while
// the host's time info gives the tempo. The sound must show each play mode's order, the steps on
// their samples at the host's tempo, and no note left sounding once the arpeggiator or its layer is
// switched off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/plugin_arp_audio.h"

using namespace qx::test;

namespace {

// The bank of an instrument set up in-process with the arpeggiator as given (1/16 unless said).
std::vector<uint8_t> ArpBank(ArpRig& local, const std::string& mode, int octaves = 1,
                             const std::string& resolution = "1/16")
{
    const bool set = local.Arp(mode, octaves) && local.Set(kArpResolution, resolution);
    EXPECT_TRUE(set);
    std::vector<uint8_t> bank = local.Chunk(false);
    EXPECT_FALSE(bank.empty());
    return bank;
}

} // namespace

TEST(ArpeggiatorLibrary, EachModePlaysTheHeldChordInItsOrder)
{
    ArpRig local(44100.0, 120.0);
    ASSERT_TRUE(local.ok);
    LibraryArpRig rig(44100.0, 120.0);
    ASSERT_TRUE(rig.ok);
    for (const ModeOrderCase& c : ModeOrderCases()) {
        SCOPED_TRACE(testing::Message() << c.mode << ", " << c.octaves << " octave(s)");
        ASSERT_TRUE(rig.Load(ArpBank(local, c.mode, c.octaves), false));
        rig.Restart(120.0);
        ExpectModeOrder(rig, c);
    }
}

TEST(ArpeggiatorLibrary, StepsAndGatesFollowTheHostsTempo)
{
    struct Case {
        double bpm;
        double rate;
        const char* resolution;
        float beats;  // quarter notes per step; a triplet as stored, a little short
    };
    const Case cases[] = {{90.0, 44100.0, "1/16", 0.25f}, {173.5, 48000.0, "1/8T", 0.3333f}};
    ArpRig local(44100.0, 120.0);
    ASSERT_TRUE(local.ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, " << c.rate << " Hz, " << c.resolution);
        LibraryArpRig rig(c.rate, c.bpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Load(ArpBank(local, "Up", 1, c.resolution), false));
        const int64_t t0 = 300;  // inside the second block
        rig.Chord(t0, {C5, G5});
        const int64_t step = StepSamples(c.beats, c.bpm, c.rate);
        const int64_t gate = GateSamples(0.5f, c.beats, c.bpm, c.rate);
        const std::vector<float> out = rig.Render(t0 + 6 * step);
        ExpectSteps(FindNotes(out, c.rate, step / 4), t0, step, gate, c.rate, {C5, G5}, 6);
    }
}

TEST(ArpeggiatorLibrary, SwitchingTheArpeggiatorOrItsLayerOffLeavesNoNoteSounding)
{
    constexpr double kRate = 44100.0;
    ArpRig local(kRate, 120.0);
    ASSERT_TRUE(local.ok);
    const std::vector<uint8_t> arpOn = ArpBank(local, "Up");
    const std::vector<uint8_t> offBank = ArpBank(local, "Off");
    const std::vector<uint8_t> offProgram = local.Chunk(true);
    ASSERT_FALSE(offProgram.empty());
    enum class Switch { Bank, Program, Mute };
    struct Case {
        const char* name;
        Switch how;
        int64_t silentFrom;  // samples after the switch, at the latest
    };
    const Case cases[] = {
        // A bank or a layer program without the arpeggiator stops the arpeggio at once.
        {"bank with the arpeggiator Off", Switch::Bank, ReleaseSamples(kRate)},
        {"layer program with the arpeggiator Off", Switch::Program, ReleaseSamples(kRate)},
        // A muted layer starts no new note; the sounding one ends with its gate.
        {"layer muted by the host", Switch::Mute, GateSamples(0.5f, 0.25f, 120.0, kRate) + ReleaseSamples(kRate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryArpRig rig(kRate, 120.0);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Load(arpOn, false));
        ExpectSilenceAfterSwitchingOff(rig, c.silentFrom, [&rig, &c, &offBank, &offProgram] {
            if (c.how == Switch::Mute)
                EXPECT_TRUE(rig.Set(kLayerOneMute, "On"));
            else
                EXPECT_TRUE(rig.Load(c.how == Switch::Bank ? offBank : offProgram, c.how == Switch::Program));
        });
    }
}

TEST(ArpeggiatorLibrary, ALoadedBankOrProgramSetsTheArpeggiatorWhateverItWasBefore)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    ArpRig local(kRate, 120.0);
    ASSERT_TRUE(local.ok);
    const std::vector<uint8_t> upBank = ArpBank(local, "Up");
    const std::vector<uint8_t> upProgram = local.Chunk(true);
    const std::vector<uint8_t> offBank = ArpBank(local, "Off");
    const std::vector<uint8_t> offProgram = local.Chunk(true);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* first;
        const std::vector<uint8_t>* second;
        bool program;
        size_t notes;  // heard from the held chord after the second load
    };
    const Case cases[] = {
        {"bank on over off", &offBank, &upBank, false, 4},
        {"bank off over on", &upBank, &offBank, false, 1},
        {"program on over off", &offBank, &upProgram, true, 4},
        {"program off over on", &upBank, &offProgram, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryArpRig rig(kRate, 120.0);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Load(*c.first, false));
        ASSERT_TRUE(rig.Load(*c.second, c.program));
        rig.Chord(0, {C5, E5, G5});
        // Four steps: the arpeggio's four notes, or the chord held through them as one.
        const std::vector<Note> notes = FindNotes(rig.Render(4 * step - 100), kRate, step / 4);
        EXPECT_EQ(notes.size(), c.notes);
    }
}
