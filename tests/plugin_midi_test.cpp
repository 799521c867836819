// MIDI from the host through the shell: processEvents, routing by channel and by key and
// velocity zone to the four layers, sample-accurate note starts, zone crossfades, voice counts,
// resets, the solo and mute groups and the editor's queued notes.
#include <gtest/gtest.h>

#include <array>

#include "framework/command_codes.h"
#include "framework/parameter.h"
#include "plugin/global_settings.h"
#include "tests/support/midi_fixture.h"

using qx::test::MidiTestSynth;

namespace {

// Both status constants carry channel 0 in their low four bits. Tests OR a channel into them, so
// kMidiNoteOn | 3 is 0x93, a note on for channel 3.
constexpr uint8_t kMidiNoteOn = 0x90;
constexpr uint8_t kMidiControl = 0xB0;

using Played = std::array<bool, MidiTestSynth::kLayers>;

// googletest builds a new fixture for each test, so zones, channels, mutes and voices never leak
// from one test into the next.
class MidiDispatchTest : public ::testing::Test {
protected:
    // Sends the events as one host block of `frames` and renders it.
    void Play(const std::vector<MidiTestSynth::Event_s>& events, int32_t frames = 64)
    {
        // The order matters: events have to be waiting in the layers before the render that is
        // meant to play them.
        synth.SendEvents(events);
        synth.RenderLayers(frames);
    }
    // Takes one channel per layer: 0 to 15 for a single channel, 16 for omni. Many tests park
    // layers on 15 so that notes on channel 0 pass them by.
    void ListenOn(std::array<int32_t, MidiTestSynth::kLayers> channels)
    {
        for (int32_t i = 0; i < MidiTestSynth::kLayers; ++i)
            synth.SetLayerSetting(i, SynGloIns_c::kChannel, channels[i]);
    }
    // All four bounds are inclusive. The default velocity range starts at 1 because a MIDI note on
    // with velocity 0 means note off.
    void SetZone(int32_t layer, int32_t keyLow, int32_t keyHigh, int32_t velocityLow = 1, int32_t velocityHigh = 127)
    {
        synth.SetLayerSetting(layer, SynGloIns_c::kNoteLow, keyLow);
        synth.SetLayerSetting(layer, SynGloIns_c::kNoteHigh, keyHigh);
        synth.SetLayerSetting(layer, SynGloIns_c::kVelocityLow, velocityLow);
        synth.SetLayerSetting(layer, SynGloIns_c::kVelocityHigh, velocityHigh);
    }
    // Reads the count that the synth publishes as a layer setting. Released voices stay in it
    // until they have finished sounding.
    int32_t NotesOn(int32_t layer) { return synth.GetLayerSetting(layer, SynGloIns_c::kNotesOn); }

    MidiTestSynth synth;
};

TEST_F(MidiDispatchTest, NoteOnsStartAtTheirSampleWithinTheBlock)
{
    ListenOn({0, 15, 15, 15});
    // The offsets cover both ends of the block and the neighbours 63/64 and 255/256. Each note
    // gets its own key, 40 plus its index, so a voice can be traced back to its offset: key 42
    // must start at sample 37.
    const int32_t offsets[] = {0, 1, 37, 63, 64, 255, 256, 300, 511};
    std::vector<MidiTestSynth::Event_s> events;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(offsets)); ++i)
        events.push_back({offsets[i], kMidiNoteOn, static_cast<uint8_t>(40 + i), 100});
    Play(events, 512);

    for (int32_t i = 0; i < static_cast<int32_t>(std::size(offsets)); ++i) {
        bool found = false;
        for (const auto& tone : synth.tones) {
            if (tone.started && tone.startNote.key == 40 + i) {
                EXPECT_EQ(tone.startSample, offsets[i]) << "key " << 40 + i;
                found = true;
            }
        }
        // Without this check a note that never started would pass, since the sample comparison
        // runs only for tones that were found.
        EXPECT_TRUE(found) << "key " << 40 + i;
    }
    EXPECT_EQ(synth.layers[0].GetRenderedCount(), 512);
}

// In a block of 128 frames, offset -20 becomes 0 and offset 5000 becomes 127, the last valid
// sample, not 128. Late and early notes are moved, not dropped.
TEST_F(MidiDispatchTest, OffsetsOutsideTheBlockAreClampedToItsEdges)
{
    ListenOn({0, 15, 15, 15});
    Play({{-20, kMidiNoteOn, 60, 100}, {5000, kMidiNoteOn, 62, 100}}, 128);
    for (const auto& tone : synth.tones) {
        if (tone.started && tone.startNote.key == 60) {
            EXPECT_EQ(tone.startSample, 0);
        }
        if (tone.started && tone.startNote.key == 62) {
            EXPECT_EQ(tone.startSample, 127);
        }
    }
    // The loop above expects nothing of a missing tone, so this count is what proves that both
    // notes started.
    EXPECT_EQ(synth.StartedVoices().size(), 2u);
    EXPECT_EQ(synth.layers[0].RenderedTotal(), 128);
}

// A layer plays a note only if it is not muted, its channel is omni or equal to the note's, and
// key and velocity both lie within its inclusive bounds. Every case checks all four layers at
// once.
TEST_F(MidiDispatchTest, RoutesNotesByChannelAndZone)
{
    struct Layer_s {
        int32_t channel;
        int32_t keyLow, keyHigh, velocityLow, velocityHigh;
        bool mute;
    };
    struct Case_s {
        const char* name;
        std::array<Layer_s, MidiTestSynth::kLayers> layers;
        uint8_t channel, key, velocity;
        Played expected;
    };
    const Layer_s all = {16, 0, 127, 1, 127, false};
    // Take "split edge" with key 60: layer 0 ends at 59 and stays silent, layer 1 begins at 60 and
    // plays, layer 2 spans 36 to 84 and plays, and layer 3 covers the key but is muted. "velocity
    // 64" includes a zone just one step wide, 64 to 64, to show that both bounds count.
    const Case_s cases[] = {
        {"omni", {all, all, all, all}, 0, 60, 100, {true, true, true, true}},
        {"channel 5", {{{0, 0, 127, 1, 127, false}, {1, 0, 127, 1, 127, false}, all, {5, 0, 127, 1, 127, false}}},
         5, 60, 100, {false, false, true, true}},
        {"channel 1", {{{0, 0, 127, 1, 127, false}, {1, 0, 127, 1, 127, false}, {2, 0, 127, 1, 127, false}, all}},
         1, 60, 100, {false, true, false, true}},
        {"split low", {{{16, 0, 59, 1, 127, false}, {16, 60, 127, 1, 127, false}, {16, 36, 84, 1, 127, false},
                        {16, 0, 127, 1, 127, true}}},
         0, 50, 100, {true, false, true, false}},
        {"split high", {{{16, 0, 59, 1, 127, false}, {16, 60, 127, 1, 127, false}, {16, 36, 84, 1, 127, false},
                         {16, 0, 127, 1, 127, true}}},
         0, 100, 100, {false, true, false, false}},
        {"split edge", {{{16, 0, 59, 1, 127, false}, {16, 60, 127, 1, 127, false}, {16, 36, 84, 1, 127, false},
                         {16, 0, 127, 1, 127, true}}},
         0, 60, 100, {false, true, true, false}},
        {"velocity soft", {{{16, 0, 127, 1, 63, false}, {16, 0, 127, 64, 127, false}, all, {16, 0, 127, 64, 64, false}}},
         0, 60, 63, {true, false, true, false}},
        {"velocity 64", {{{16, 0, 127, 1, 63, false}, {16, 0, 127, 64, 127, false}, all, {16, 0, 127, 64, 64, false}}},
         0, 60, 64, {false, true, true, true}},
        {"single key", {{{16, 60, 60, 1, 127, false}, {16, 61, 61, 1, 127, false}, {16, 59, 59, 1, 127, false},
                         {16, 0, 127, 1, 127, true}}},
         0, 60, 100, {true, false, false, false}},
    };
    for (const Case_s& c : cases) {
        // Each case needs its own synth, as voices started by an earlier case would still be
        // reported by LayersThatPlayed.
        MidiTestSynth fresh;
        for (int32_t i = 0; i < MidiTestSynth::kLayers; ++i) {
            const Layer_s& l = c.layers[i];
            fresh.SetLayerSetting(i, SynGloIns_c::kChannel, l.channel);
            fresh.SetLayerSetting(i, SynGloIns_c::kNoteLow, l.keyLow);
            fresh.SetLayerSetting(i, SynGloIns_c::kNoteHigh, l.keyHigh);
            fresh.SetLayerSetting(i, SynGloIns_c::kVelocityLow, l.velocityLow);
            fresh.SetLayerSetting(i, SynGloIns_c::kVelocityHigh, l.velocityHigh);
            fresh.SetLayerSetting(i, SynGloIns_c::kMute, l.mute ? 1 : 0);
        }
        // The OR promotes to int, and brace initialization refuses to narrow that back to a byte
        // without the cast.
        fresh.SendEvents({{0, static_cast<uint8_t>(kMidiNoteOn | c.channel), c.key, c.velocity}});
        fresh.RenderLayers(64);
        EXPECT_EQ(fresh.LayersThatPlayed(), c.expected) << c.name;
    }
}

// The arguments are channel, then layer. Channel 17 is treated as 15, so layer 0 matches and layer
// 1, on channel 5, does not. Layer 2 is omni and accepts channel 3.
TEST_F(MidiDispatchTest, ChannelAboveFifteenAnswersAsFifteen)
{
    ListenOn({15, 5, 16, 0});
    EXPECT_TRUE(synth.InstrumentListensOnChannel(17, 0));
    EXPECT_FALSE(synth.InstrumentListensOnChannel(17, 1));
    EXPECT_TRUE(synth.InstrumentListensOnChannel(3, 2));
    // Layer indices are clamped: below 0 asks layer 0.
    EXPECT_TRUE(synth.InstrumentListensOnChannel(15, -4));
}

// Layer 0 listens on channel 1, yet it alone receives the program change and bank selects sent on
// channel 9, although layers 1 to 3 would match that channel. The channel plays no part in routing
// these messages.
TEST_F(MidiDispatchTest, ProgramAndBankSelectGoToTheFirstLayerOnly)
{
    ListenOn({1, 9, 9, 16});
    struct Case_s {
        MidiTestSynth::Event_s event;
        Played reached;
    };
    // Controllers 0 and 32 are the two halves of bank select, and 0xF8 is the timing clock, which
    // has no channel. Controller 1 is the contrast: on channel 9 it reaches layers 1, 2 and omni
    // layer 3, on channel 1 it reaches layers 0 and 3.
    const Case_s cases[] = {
        {{0, 0xC9, 5, 0}, {true, false, false, false}},
        {{0, 0xB9, 0, 1}, {true, false, false, false}},
        {{0, 0xB9, 32, 1}, {true, false, false, false}},
        {{0, 0xF8, 0, 0}, {true, false, false, false}},
        {{0, 0xB9, 1, 64}, {false, true, true, true}},
        {{0, 0xB1, 1, 64}, {true, false, false, true}},
    };
    for (const Case_s& c : cases) {
        // The synth is shared by all cases, so what the layers parsed earlier must be cleared or
        // the expected false entries would fail.
        synth.Forget();
        Play({c.event});
        Played reached{};
        for (int32_t i = 0; i < MidiTestSynth::kLayers; ++i)
            reached[i] = !synth.layers[i].parsed.empty();
        EXPECT_EQ(reached, c.reached) << std::hex << int(c.event.status) << " " << int(c.event.data1);
    }
}

// With the second constructor argument false, the first-layer rule no longer applies: the program
// change on channel 9 reaches layer 2, which listens there, and layer 0 gets nothing.
TEST_F(MidiDispatchTest, WithoutMultiListsProgramChangesFollowTheChannel)
{
    MidiTestSynth plain(MidiTestSynth::kLayers, false);
    for (int32_t i = 0; i < MidiTestSynth::kLayers; ++i)
        plain.SetLayerSetting(i, SynGloIns_c::kChannel, i == 2 ? 9 : 1);
    plain.SendEvents({{0, 0xC9, 5, 0}});
    plain.RenderLayers(64);
    EXPECT_TRUE(plain.layers[0].parsed.empty());
    EXPECT_EQ(plain.layers[2].parsed.size(), 1u);
}

TEST_F(MidiDispatchTest, IgnoresSystemExclusiveAndBlockedEvents)
{
    // VstEvents ends in an array of event pointers, so the list is laid out in a zeroed byte
    // buffer with room for the struct and one more pointer.
    std::array<uint8_t, sizeof(VstEvents) + sizeof(VstEvent*)> storage{};
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    events->numEvents = 1;
    events->events[0] = &sysex;
    // The return value is 1 even when the event is skipped or the list is null, so it does not
    // tell whether anything was queued. The layer's event count does.
    EXPECT_EQ(synth.processEvents(events), 1);
    EXPECT_EQ(synth.layers[0].GetEventCount(), 0);
    EXPECT_EQ(synth.processEvents(nullptr), 1);

    // The block has to be in force before the note is sent. Notes that arrive meanwhile are
    // discarded, not held back: the count is still 0 after unblocking.
    ASSERT_TRUE(synth.BlockEventsAndWaitForAudio());
    synth.SendEvents({{0, kMidiNoteOn, 60, 100}});
    synth.UnblockEvents();
    EXPECT_EQ(synth.layers[0].GetEventCount(), 0);
}

// --- Zone crossfades ------------------------------------------------------------------------------

TEST_F(MidiDispatchTest, OverlappingKeyZonesCrossfade)
{
    // The two zones share keys 60 to 72, which is 13 keys. The fade divides by 14, one more than
    // that, so neither layer reaches exactly 0 or 1 inside the overlap.
    SetZone(0, 0, 72);
    SetZone(1, 60, 127);
    struct Case_s {
        uint8_t key;
        float layer0;
        float layer1;
    };
    // Layer 1 rises as (key - 60 + 1) / 14 and layer 0 falls as (72 - key + 1) / 14. Key 66 gives
    // 7/14 for both. Keys 59 and 73 lie outside the overlap, so one layer has full gain and the
    // other none.
    const Case_s cases[] = {{60, 13.0f / 14, 1.0f / 14}, {66, 0.5f, 0.5f}, {72, 1.0f / 14, 13.0f / 14}, {59, 1.0f, 0.0f},
                            {73, 0.0f, 1.0f}};
    for (const Case_s& c : cases) {
        const NoteC_c note(c.key, 100, 0);
        EXPECT_NEAR(synth.GetNoteCrossfade(0, note), c.layer0, 1e-6) << int(c.key);
        EXPECT_NEAR(synth.GetNoteCrossfade(1, note), c.layer1, 1e-6) << int(c.key);
    }
    // The two gains must add up to 1 at every shared key, so the fade is linear with no dip or
    // bump in the sum.
    for (int32_t key = 60; key <= 72; ++key) {
        const NoteC_c note(key, 100, 0);
        EXPECT_NEAR(synth.GetNoteCrossfade(0, note) + synth.GetNoteCrossfade(1, note), 1.0f, 1e-6) << key;
    }
}

// Checks that the crossfade reaches the voice itself at note start, not just the query function.
// Layers 2 and 3 sit on channel 15 so that exactly two voices start.
TEST_F(MidiDispatchTest, VoicesStartWithTheirLayersZoneGain)
{
    SetZone(0, 0, 72);
    SetZone(1, 60, 127);
    ListenOn({0, 0, 15, 15});
    Play({{0, kMidiNoteOn, 60, 100}});
    ASSERT_EQ(synth.StartedVoices().size(), 2u);
    // StartedVoices returns indices into tones. The order of the voices is not assumed, so each
    // one's startLayer picks the gain it should have.
    for (int32_t v : synth.StartedVoices()) {
        const auto& tone = synth.tones[v];
        EXPECT_NEAR(tone.startGain, tone.startLayer == 0 ? 13.0f / 14 : 1.0f / 14, 1e-6);
    }
}

// A neighbour that covers 0 to 127 is taken as a deliberate stack rather than a split, so layer 0
// keeps gain 1 although the zones overlap.
TEST_F(MidiDispatchTest, FullRangeAndMutedLayersMakeNoCrossfade)
{
    SetZone(0, 0, 72);
    SetZone(1, 0, 127);  // full range
    const NoteC_c note(66, 100, 0);
    EXPECT_EQ(synth.GetNoteCrossfade(0, note), 1.0f);
    SetZone(1, 60, 127);
    // Narrowing layer 1 brings the fade back. This step shows that the gain of 1 below is caused
    // by the mute and not by the zones.
    EXPECT_NEAR(synth.GetNoteCrossfade(0, note), 0.5f, 1e-6);
    synth.SetLayerSetting(1, SynGloIns_c::kMute, 1);
    EXPECT_EQ(synth.GetNoteCrossfade(0, note), 1.0f);
}

TEST_F(MidiDispatchTest, OverlappingVelocityZonesCrossfade)
{
    SetZone(0, 0, 127, 1, 80);
    SetZone(1, 0, 127, 60, 127);
    // Overlap 60..80: (v - 1 + 1) / ... on the upper side of layer 0, and the mirror for layer 1.
    const NoteC_c note(60, 70, 0);
    const float g0 = synth.GetNoteCrossfade(0, note);
    const float g1 = synth.GetNoteCrossfade(1, note);
    // Velocities 60 to 80 are 21 steps, so the divisor is 22. At velocity 70 layer 0 gets 80 - 70
    // + 1 = 11 and layer 1 gets 70 - 60 + 1 = 11.
    EXPECT_NEAR(g0, 11.0f / 22, 1e-6);
    EXPECT_NEAR(g1, 11.0f / 22, 1e-6);
    // Velocity 81 is one above layer 0's upper bound, so its gain is 0 rather than a small
    // remainder.
    EXPECT_EQ(synth.GetNoteCrossfade(0, NoteC_c(60, 81, 0)), 0.0f);
}

// Key 60 is the very edge of the zone, where a fade would be strongest, but a lone layer has no
// neighbour to fade with.
TEST(MidiDispatchSingleLayer, ZoneGainStaysOne)
{
    MidiTestSynth one(1);
    one.SetLayerSetting(0, SynGloIns_c::kNoteLow, 60);
    one.SendEvents({{0, kMidiNoteOn, 60, 100}});
    one.RenderLayers(64);
    ASSERT_EQ(one.StartedVoices().size(), 1u);
    EXPECT_EQ(one.tones[one.StartedVoices()[0]].startGain, 1.0f);
}

// --- Voices and counts ----------------------------------------------------------------------------

TEST_F(MidiDispatchTest, VoiceCountFollowsStartsReleasesAndFrees)
{
    ListenOn({0, 15, 15, 15});
    Play({{0, kMidiNoteOn, 60, 100}, {1, kMidiNoteOn, 64, 100}});
    EXPECT_EQ(NotesOn(0), 2);
    Play({{0, 0x80, 60, 0}});
    EXPECT_EQ(NotesOn(0), 2);  // released voices still sound
    // Makes the test tones end during the next render. Only then may the count fall, and both the
    // published setting and the layer's own live count must reach 0.
    for (auto& tone : synth.tones)
        tone.finishOnRender = true;
    synth.RenderLayers(64);
    EXPECT_EQ(NotesOn(0), 0);
    EXPECT_EQ(synth.layers[0].GetLiveVoiceCount(), 0);
}

TEST_F(MidiDispatchTest, MutedLayerStartsNoVoice)
{
    ListenOn({0, 0, 15, 15});
    synth.SetLayerSetting(1, SynGloIns_c::kMute, 1);
    // Asks for the voice directly, without event routing: -1 means that none was started. The
    // event path is then checked separately below.
    EXPECT_EQ(synth.NoteOn(1, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0)), -1);
    Play({{0, kMidiNoteOn, 60, 100}});
    EXPECT_EQ(synth.LayersThatPlayed(), (Played{true, false, false, false}));
}

TEST_F(MidiDispatchTest, NoteOffReleasesTheVoiceOfThatKeyAndChannel)
{
    // Layer 0 is omni, so both notes land on it with the same key. Only the channel tells them
    // apart, and the note off on channel 3 must leave the voice from channel 2 held.
    ListenOn({16, 15, 15, 15});
    Play({{0, kMidiNoteOn | 2, 60, 100}, {0, kMidiNoteOn | 3, 60, 100}});
    Play({{0, 0x80 | 3, 60, 0}});
    int32_t released = 0;
    for (const auto& tone : synth.tones) {
        if (tone.started && tone.releases > 0) {
            ++released;
            EXPECT_EQ(tone.startNote.channel, 3);
        }
    }
    EXPECT_EQ(released, 1);
}

TEST_F(MidiDispatchTest, AllNotesOffReleasesEveryHeldVoice)
{
    Play({{0, kMidiNoteOn, 60, 100}, {0, kMidiNoteOn, 64, 100}});
    // Two keys on four layers make 8 voices. The channels are left at their defaults here, under
    // which every layer answers channel 0.
    ASSERT_EQ(synth.GetPolyNoteTable().CountHeldVoices(16), 8);
    synth.AllNotesOff();
    EXPECT_EQ(synth.GetPolyNoteTable().CountHeldVoices(16), 0);
    EXPECT_EQ(synth.GetPolyNoteTable().GetLiveCount(), 8);  // released, still sounding
}

// Unlike AllNotesOff, which leaves released voices sounding, a system reset (0xFF) removes the
// voices at once and also lifts the sustain pedal, controller 64, on every layer that had received
// it.
TEST_F(MidiDispatchTest, SystemResetStopsEverything)
{
    ListenOn({0, 0, 15, 15});
    Play({{0, kMidiNoteOn, 60, 100}, {0, kMidiControl, 64, 127}});
    ASSERT_EQ(synth.GetPolyNoteTable().GetLiveCount(), 2);
    Play({{10, 0xFF, 0, 0}});
    EXPECT_EQ(synth.GetPolyNoteTable().GetLiveCount(), 0);
    EXPECT_EQ(NotesOn(0), 0);
    EXPECT_FALSE(synth.layers[0].IsPedalDown(0));
    EXPECT_FALSE(synth.layers[1].IsPedalDown(0));
}

// The last argument of QueueGuiNote tells a zone-checked note (true) from a preview note (false).
// The two go to different layers, so each layer's parsed list shows the fate of one of them.
TEST_F(MidiDispatchTest, ResetDropsQueuedZoneCheckedNotesButKeepsPreviewNotes)
{
    NoteC_c checked(60, 100, 0);
    NoteC_c preview(62, 100, 0);
    ASSERT_TRUE(synth.QueueGuiNote(0, checked, true));
    ASSERT_TRUE(synth.QueueGuiNote(1, preview, false));
    synth.ResetAllInstruments();
    synth.DrainAudioQueue();
    EXPECT_TRUE(synth.layers[0].parsed.empty());
    ASSERT_EQ(synth.layers[1].parsed.size(), 1u);
    EXPECT_EQ(synth.layers[1].parsed[0].data1, 62);
}

TEST_F(MidiDispatchTest, PreviewNotesIgnoreTheZoneAndChannel)
{
    ListenOn({5, 5, 5, 5});
    // Key 60 on channel 0 now fails both the zone 0 to 10 and channel 5. The checked note
    // therefore starts nothing, while the same note sent as a preview to the same layer does.
    SetZone(0, 0, 10);
    NoteC_c checked(60, 100, 0);
    NoteC_c preview(60, 100, 0);
    synth.QueueGuiNote(0, checked, true);
    synth.DrainAudioQueue();
    EXPECT_TRUE(synth.StartedVoices().empty());
    synth.QueueGuiNote(0, preview, false);
    synth.DrainAudioQueue();
    EXPECT_EQ(synth.StartedVoices().size(), 1u);
}

TEST_F(MidiDispatchTest, QueuedEditorNotesAreClampedAndFollowPadVelocity)
{
    struct Case_s {
        NoteC_c note;
        bool padVelocity;
        uint8_t status, key, velocity;
    };
    // With pad velocity off, any velocity above 0 becomes 127, so 40 plays at 127, while 0 stays a
    // note off. With it on, 40 is kept. Out-of-range input is clamped: channel 20 becomes 15
    // (0x9F), key 200 and velocity 300 become 127, and negative values become 0, which makes the
    // last case a note off.
    const Case_s cases[] = {
        {NoteC_c(60, 40, 0), false, 0x90, 60, 127},
        {NoteC_c(60, 0, 0), false, 0x80, 60, 0},
        {NoteC_c(60, 40, 0), true, 0x90, 60, 40},
        {NoteC_c(200, 300, 20), true, 0x9F, 127, 127},
        {NoteC_c(-5, -1, -3), true, 0x80, 0, 0},
    };
    for (const Case_s& c : cases) {
        // Stored without the change notice, which would write the installation's settings.
        synth.GetSysGlo().GetParameter(0, SysGlo_c::kPadVelocity)->SetValueClamped(c.padVelocity ? 1 : 0);
        // Empties the queue so that the next Pop returns this case's note and not an older
        // command.
        Command_s drained;
        while (synth.GetAudioQueue().Pop(&drained)) {
        }
        // QueueGuiNote writes the clamped values back into the note it is given, so it needs a
        // copy that can be changed.
        NoteC_c note = c.note;
        ASSERT_TRUE(synth.QueueGuiNote(2, note, true));
        Command_s command;
        ASSERT_TRUE(synth.GetAudioQueue().Pop(&command));
        EXPECT_EQ(command.code, kCmdMidiZoned);
        EXPECT_EQ(command.a, 2);
        EXPECT_EQ(command.midi[0], c.status);
        EXPECT_EQ(command.midi[1], c.key);
        EXPECT_EQ(command.midi[2], c.velocity);
        EXPECT_EQ(note.velocity, c.velocity);  // the caller's note is clamped too
    }
}

TEST_F(MidiDispatchTest, FullAudioQueueRefusesEditorNotes)
{
    NoteC_c note(60, 100, 0);
    int32_t accepted = 0;
    // Nothing drains the queue here, so it must fill up. The limit of 1000 ends the loop if it
    // never refuses. The queue takes one command fewer than its capacity.
    while (synth.QueueGuiNote(0, note, false) && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, Synth::kCommandQueueCapacity - 1);
}

TEST_F(MidiDispatchTest, PlainLayersOfferNoArpeggiatorAlignment)
{
    EXPECT_EQ(synth.FindArpSyncOffset(1, 0.25f), 0.0f);
}

// --- Solo and mute groups -------------------------------------------------------------------------

TEST_F(MidiDispatchTest, SoloGroupsMuteTheOthersAndRestoreTheirMutes)
{
    ASSERT_TRUE(synth.CanProcess());
    // Setting the flag does not touch any mute by itself; ApplySoloMute must follow to work out
    // the mutes of layers 0 to 3. Its second argument is true when a solo was changed and false
    // when a mute was.
    auto solo = [&](int32_t layer, int32_t on) {
        synth.SetSolo(layer, false, on);
        synth.ApplySoloMute(layer, true, 0, MidiTestSynth::kLayers - 1, false);
    };
    auto mutes = [&] {
        std::array<int32_t, MidiTestSynth::kLayers> m{};
        for (int32_t i = 0; i < MidiTestSynth::kLayers; ++i)
            m[i] = synth.GetMute(i, false);
        return m;
    };
    using M = std::array<int32_t, MidiTestSynth::kLayers>;
    synth.SetMute(3, false, 1);  // a mute from before the solo
    // Soloing layer 2 mutes the rest. Soloing 0 as well opens it beside 2. Dropping solo 2 mutes
    // that layer, since 0 is still soloed. Dropping the last solo restores the earlier mutes, so
    // only layer 3 stays muted.
    solo(2, 1);
    EXPECT_EQ(mutes(), (M{1, 1, 0, 1}));
    solo(0, 1);
    EXPECT_EQ(mutes(), (M{0, 1, 0, 1}));
    solo(2, 0);
    EXPECT_EQ(mutes(), (M{0, 1, 1, 1}));
    solo(0, 0);
    EXPECT_EQ(mutes(), (M{0, 0, 0, 1}));
}

// While a solo is active, unmuting a layer counts as adding it to the soloed group. Layer 1 gains
// a solo flag and layer 0 stays muted.
TEST_F(MidiDispatchTest, UnmutingWhileOthersAreSoloedSolosTheLayer)
{
    synth.SetSolo(2, false, 1);
    synth.ApplySoloMute(2, true, 0, 3, false);
    ASSERT_EQ(synth.GetMute(1, false), 1);
    synth.SetMute(1, false, 0);
    synth.ApplySoloMute(1, false, 0, 3, false);
    EXPECT_EQ(synth.GetSolo(1, false), 1);
    EXPECT_EQ(synth.GetMute(1, false), 0);
    EXPECT_EQ(synth.GetMute(0, false), 1);
}

// The reverse case: a layer cannot be soloed and muted at once, so the newer mute wins and clears
// the solo flag.
TEST_F(MidiDispatchTest, MutingASoloedLayerRemovesItsSolo)
{
    synth.SetSolo(2, false, 1);
    synth.ApplySoloMute(2, true, 0, 3, false);
    synth.SetMute(2, false, 1);
    synth.ApplySoloMute(2, false, 0, 3, false);
    EXPECT_EQ(synth.GetSolo(2, false), 0);
    // No solo left: the others get their mutes from before the solo back, the muted layer stays.
    EXPECT_EQ(synth.GetMute(0, false), 0);
    EXPECT_EQ(synth.GetMute(2, false), 1);
}

TEST_F(MidiDispatchTest, SoloOutsideItsRangeChangesNothing)
{
    synth.SetSolo(2, false, 1);
    // Layer 2 lies outside the range 0 to 1, so the call leaves that group's mutes alone. Layer 7
    // below is inside its range but is no existing layer, and is ignored too.
    synth.ApplySoloMute(2, true, 0, 1, false);
    EXPECT_EQ(synth.GetMute(0, false), 0);
    synth.ApplySoloMute(7, true, 0, 9, false);
    EXPECT_EQ(synth.GetMute(0, false), 0);
}

} // namespace
