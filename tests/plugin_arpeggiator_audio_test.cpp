// The arpeggiator heard in the product's audio: the instrument created through its own entry, its
// arpeggiator set through the host-parameter entries, a held chord played and rendered, and the
// steps found in the sound: where each note starts and ends (to a few samples) at several tempos
// and rates, its pitch by FFT for every play mode, gate, swing and ties, the bar-synced start while
// the transport plays, the seeded "Random" order, and silence once the arpeggiator or its layer is
// switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/random.h"
#include "plugin/arpeggiator.h"
#include "plugin/sequenced_layer.h"
#include "tests/support/plugin_arp_audio.h"

using namespace qx::test;

TEST(ArpeggiatorAudio, EachModePlaysTheHeldChordInItsOrder)
{
    ArpRig rig(44100.0, 120.0);
    ASSERT_TRUE(rig.ok);
    for (const ModeOrderCase& c : ModeOrderCases()) {
        SCOPED_TRACE(testing::Message() << c.mode << ", " << c.octaves << " octave(s)");
        rig.Restart(120.0);
        ASSERT_TRUE(rig.Arp(c.mode, c.octaves));
        ExpectModeOrder(rig, c);
    }
}

TEST(ArpeggiatorAudio, StepsAndGatesLandOnTheirSamplesAtEveryTempoAndRate)
{
    struct Case {
        double bpm;
        double rate;
        const char* resolution;
        float beats;  // quarter notes per step; a triplet as stored, 0.3333, a little short
    };
    // Grouped by rate: one instrument per rate, started again for each case.
    const Case cases[] = {
        {60.0, 44100.0, "1/16", 0.25f},  {120.0, 44100.0, "1/16", 0.25f}, {173.5, 44100.0, "1/16", 0.25f},
        {120.0, 44100.0, "1/8T", 0.3333f},
        {60.0, 48000.0, "1/16", 0.25f},  {120.0, 48000.0, "1/16", 0.25f}, {173.5, 48000.0, "1/16", 0.25f},
        {60.0, 48000.0, "1/8T", 0.3333f},
        {60.0, 96000.0, "1/16", 0.25f},  {120.0, 96000.0, "1/16", 0.25f}, {173.5, 96000.0, "1/16", 0.25f},
        {173.5, 96000.0, "1/32", 0.125f},
    };
    std::unique_ptr<ArpRig> rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, " << c.rate << " Hz, " << c.resolution);
        if (!rig || rig->rate != c.rate) {
            rig.reset();  // one test host at a time
            rig = std::make_unique<ArpRig>(c.rate, c.bpm);
            ASSERT_TRUE(rig->ok);
        }
        rig->Restart(c.bpm);
        ASSERT_TRUE(rig->Arp("Up", 1, 50) && rig->Set(kArpResolution, c.resolution));
        const int64_t t0 = 300;  // inside the second block
        rig->Chord(t0, {C5, G5});
        const int64_t step = StepSamples(c.beats, c.bpm, c.rate);
        const int64_t gate = GateSamples(0.5f, c.beats, c.bpm, c.rate);
        const std::vector<float> out = rig->Render(t0 + 6 * step);
        ExpectSteps(FindNotes(out, c.rate, step / 4), t0, step, gate, c.rate, {C5, G5}, 6);
    }
}

TEST(ArpeggiatorAudio, NoteLengthAndSwingShapeTheSteps)
{
    struct Case {
        int noteLength;  // %
        int swing;       // %
    };
    const Case cases[] = {{50, 0}, {10, 0}, {90, 0}, {50, 50}, {25, 100}};
    constexpr double kRate = 44100.0, kBpm = 120.0;
    const float l = 0.25f * 60.0f * static_cast<float>(1.0 / kBpm) * static_cast<float>(kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note length " << c.noteLength << " %, swing " << c.swing << " %");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up", 1, c.noteLength, c.swing));
        rig.Chord(0, {C5, E5});
        const std::vector<float> out = rig.Render(5 * static_cast<int64_t>(l));
        const std::vector<Note> notes = FindNotes(out, kRate, 40);
        ASSERT_GE(notes.size(), 4u);
        // Even steps last (1 + swing / 2) steps and odd ones (1 - swing / 2), each rounded to
        // whole samples; the gate is its share of the step it starts.
        int64_t due = 0;
        for (size_t i = 0; i < 4; ++i) {
            const float swing = static_cast<float>(c.swing) / 100.0f;
            const float length = i % 2 == 0 ? l * (1.0f + swing * 0.5f) : l * (1.0f - swing * 0.5f);
            const auto gate =
                std::max<int64_t>(1, static_cast<int64_t>(static_cast<float>(c.noteLength) / 100.0f * length + 0.5f));
            EXPECT_GE(notes[i].start, due) << i;
            EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
            EXPECT_GE(notes[i].end, due + gate) << i;
            EXPECT_LE(notes[i].end, due + gate + ReleaseSamples(kRate)) << i;
            due += static_cast<int64_t>(length + 0.5f);
        }
    }
}

TEST(ArpeggiatorAudio, TiedStepsHoldTheirNoteAndRestsStaySilent)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    const int64_t gate = GateSamples(0.5f, 0.25f, 120.0, kRate);
    ArpRig rig(kRate, 120.0);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(rig.Arp("Up") && rig.Set(kArpLength, "4"));
    // The pattern is a text no host entry carries: written into the parameter as the editor's
    // step grid writes it. Step 1 plays, 2 ties, 3 rests, 4 plays.
    auto* layer = dynamic_cast<InstrumentWithSeq_c*>(rig.synth->GetInstrument(0));
    ASSERT_NE(layer, nullptr);
    StepSeq_c* arp = layer->GetSequencer(0);
    ASSERT_NE(arp, nullptr);
    std::string pattern = arp->GetText(0, StepSeq_c::kStepData);
    ASSERT_EQ(pattern.size(), static_cast<size_t>(StepSeq_c::kStepDataLength));
    const int velocities[4] = {100, StepSeq_c::kStepTie, StepSeq_c::kStepOff, 90};
    for (size_t i = 0; i < 4; ++i)
        pattern[3 + 2 * i] = static_cast<char>(static_cast<uint8_t>(velocities[i] + 1));
    arp->SetText(0, StepSeq_c::kStepData, pattern);
    const int64_t t0 = 700;
    rig.Chord(t0, {C5, E5});
    const std::vector<float> out = rig.Render(t0 + 5 * step);
    const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
    ASSERT_GE(notes.size(), 3u);
    // The tied note sounds on through the second step and ends with that step's gate.
    EXPECT_GE(notes[0].start, t0);
    EXPECT_LE(notes[0].start, t0 + kOnsetSlack);
    EXPECT_GE(notes[0].end, t0 + step + gate);
    EXPECT_LE(notes[0].end, t0 + step + gate + ReleaseSamples(kRate));
    EXPECT_EQ(notes[0].key, C5);
    // The rest is silent; the fourth step plays the next key; then the pattern starts again.
    EXPECT_GE(notes[1].start, t0 + 3 * step);
    EXPECT_LE(notes[1].start, t0 + 3 * step + kOnsetSlack);
    EXPECT_EQ(notes[1].key, E5);
    EXPECT_GE(notes[2].start, t0 + 4 * step);
    EXPECT_LE(notes[2].start, t0 + 4 * step + kOnsetSlack);
    EXPECT_EQ(notes[2].key, C5);
}

TEST(ArpeggiatorAudio, StartsOnTheBarGridWhileTheTransportPlaysAndKeepsTimeWhenItStartsOrStops)
{
    constexpr double kRate = 48000.0, kBpm = 120.0;
    const int64_t step = StepSamples(0.25f, kBpm, kRate);  // 6000: the grid of sixteenths
    {
        SCOPED_TRACE("pressed off the grid with the transport playing");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        rig.playing = true;
        const int64_t t0 = 4 * 24000 + 1700;  // into the third bar, off the grid
        rig.Chord(t0, {C5, E5});
        const std::vector<float> out = rig.Render(t0 + 5 * step);
        const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
        ASSERT_GE(notes.size(), 4u);
        EXPECT_GE(notes[0].start, t0);
        EXPECT_LE(notes[0].start, t0 + kOnsetSlack);
        // The first step is cut short so the second starts on the host's grid; the rest follow it.
        const int64_t grid = (t0 / step + 1) * step;
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_GE(notes[i].start, grid + static_cast<int64_t>(i - 1) * step - 2) << i;
            EXPECT_LE(notes[i].start, grid + static_cast<int64_t>(i - 1) * step + kOnsetSlack) << i;
        }
    }
    {
        SCOPED_TRACE("transport started and stopped while the arpeggio runs");
        ArpRig rig(kRate, kBpm);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        const int64_t t0 = 1234;
        rig.Chord(t0, {C5, E5});
        rig.At(t0 + 2 * step + 2500, [&rig] { rig.playing = true; });
        rig.At(t0 + 5 * step + 700, [&rig] { rig.playing = false; });
        rig.Midi(t0 + 7 * step + 100, 0x80, C5, 0);
        rig.Midi(t0 + 7 * step + 100, 0x80, E5, 0);
        const std::vector<float> out = rig.Render(t0 + 9 * step);
        const std::vector<Note> notes = FindNotes(out, kRate, step / 4);
        // Free-running from the note whatever the transport does, and silent once released.
        ASSERT_EQ(notes.size(), 8u);
        for (size_t i = 0; i < notes.size(); ++i) {
            const int64_t due = t0 + static_cast<int64_t>(i) * step;
            EXPECT_GE(notes[i].start, due) << i;
            EXPECT_LE(notes[i].start, due + kOnsetSlack) << i;
            EXPECT_EQ(notes[i].key, i % 2 == 0 ? C5 : E5) << i;
        }
        EXPECT_LE(notes.back().end, t0 + 7 * step + GateSamples(0.5f, 0.25f, kBpm, kRate) + ReleaseSamples(kRate));
    }
}

TEST(ArpeggiatorAudio, RandomOrderRepeatsWithTheSameSeed)
{
    constexpr double kRate = 44100.0;
    const int64_t step = StepSamples(0.25f, 120.0, kRate);
    auto play = [&](uint32_t seed) {
        ArpRig rig(kRate, 120.0);
        EXPECT_TRUE(rig.ok);
        EXPECT_TRUE(rig.Arp("Random", 2));
        qx::os::SeedRandom(seed);
        rig.Chord(0, {C5, E5, G5});
        return Keys(FindNotes(rig.Render(16 * step), kRate, step / 4), 16);
    };
    const std::vector<int> first = play(4242);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(play(4242), first);
    EXPECT_NE(play(977), first);
    std::map<int, int> seen;
    for (int key : first) {
        EXPECT_TRUE(key == C5 || key == E5 || key == G5 || key == C5 + 12 || key == E5 + 12 || key == G5 + 12) << key;
        ++seen[key];
    }
    EXPECT_GE(seen.size(), 4u);  // not one note over and over
}

TEST(ArpeggiatorAudio, SwitchingTheArpeggiatorOrItsLayerOffLeavesNoNoteSounding)
{
    constexpr double kRate = 44100.0;
    struct Case {
        const char* name;
        int32_t entry;
        const char* value;
        int64_t silentFrom;  // samples after the switch, at the latest
    };
    const Case cases[] = {
        // Off stops the arpeggio at once: its notes are released where they are.
        {"arpeggiator Off mid-gate", kArpMode, "Off", ReleaseSamples(kRate)},
        // A muted layer starts no new note; the sounding one ends with its gate.
        {"layer muted mid-gate", kLayerOneMute, "On", GateSamples(0.5f, 0.25f, 120.0, kRate) + ReleaseSamples(kRate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpRig rig(kRate, 120.0);
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.Arp("Up"));
        ExpectSilenceAfterSwitchingOff(rig, c.silentFrom, [&rig, &c] { rig.Set(c.entry, c.value); });
    }
}
