// The standard MIDI file reader and the note list: timing (PPQ with tempo changes, SMPTE), running
// status, merging of tracks, and refusal of malformed or absurd input with a message.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"
#include "tools/qxhost/midi_file.h"
#include "tools/qxhost/note_list.h"

namespace {

using namespace qx::host;
using Bytes = std::vector<uint8_t>;

// Sample positions expected below are seconds times this rate, so half a second is 24000. The
// literals are not computed from it: changing the rate means changing them too.
constexpr double kRate = 48000.0;

// A small standard MIDI file writer for building test files.
void Be32(Bytes& b, uint32_t v)
{
    // Most significant byte first, as the format stores its numbers. The counter must stay signed,
    // since the loop ends when it reaches -8.
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
void Be16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// Encodes a variable-length quantity: seven bits per byte, high bit set on each byte but the last.
// It builds from the low end and inserts in front, so 480 gives 0x60 first and then 0x83 before
// it: 83 60.
Bytes VarLen(uint32_t v)
{
    Bytes out{static_cast<uint8_t>(v & 0x7F)};
    // The shift comes before the test, so zero still yields one byte, and a value below 128 never
    // enters the loop.
    while (v >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>((v & 0x7F) | 0x80));
    return out;
}
// Builds the 14-byte header chunk. The track count is written as given and not checked against the
// tracks that follow, which lets the refusal cases below announce a wrong number.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division)
{
    Bytes b{'M', 'T', 'h', 'd'};
    Be32(b, 6);
    Be16(b, format);
    Be16(b, tracks);
    Be16(b, division);
    return b;
}
// Track body from (delta, bytes) pairs; end-of-track is appended.
Bytes Track(const std::vector<std::pair<uint32_t, Bytes>>& events, bool endOfTrack = true)
{
    // The body is collected first because the chunk stores its length ahead of it.
    Bytes body;
    for (const auto& [delta, bytes] : events) {
        const Bytes d = VarLen(delta);
        body.insert(body.end(), d.begin(), d.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // A zero delta followed by the end-of-track meta event. These four bytes count towards the
    // chunk length.
    if (endOfTrack)
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk{'M', 'T', 'r', 'k'};
    Be32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}
Bytes File(Bytes header, const std::vector<Bytes>& tracks)
{
    for (const Bytes& t : tracks)
        header.insert(header.end(), t.begin(), t.end());
    return header;
}
// The meta event carries microseconds per quarter in three bytes, high byte first: 500000 becomes
// 07 A1 20, which is 120 bpm.
Bytes Tempo(uint32_t usPerQuarter)
{
    return {0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerQuarter >> 16), static_cast<uint8_t>(usPerQuarter >> 8),
            static_cast<uint8_t>(usPerQuarter)};
}

// Parses at the shared rate with 120 bpm as the starting tempo; a test that needs another start
// calls ParseMidiFile itself.
bool Parse(const Bytes& file, MidiSequence& seq, std::string& error)
{
    return ParseMidiFile(file.data(), file.size(), kRate, 120.0, seq, error);
}

// The channel is expected to be the low four bits of the status byte, so it counts from zero. For
// messages with a single data byte, callers pass 0 as the last byte.
void ExpectEvent(const MidiMessage& m, int64_t sample, uint8_t s, uint8_t d1, uint8_t d2)
{
    EXPECT_EQ(m.sample, sample);
    EXPECT_EQ(m.bytes[0], s);
    EXPECT_EQ(m.bytes[1], d1);
    EXPECT_EQ(m.bytes[2], d2);
    EXPECT_EQ(m.channel, s & 0x0F);
}

TEST(HostMidiFile, ReadsFormat0AtTheDefaultTempo)
{
    // 480 ticks per quarter at 120 bpm: 480 ticks are half a second.
    const Bytes file = File(Header(0, 1, 480), {Track({{0, {0x90, 60, 100}},
                                                        {480, {0x80, 60, 0}},
                                                        {240, {0xC3, 5}},
                                                        {0, {0xE3, 0x00, 0x40}}})});
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(Parse(file, seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 4u);
    ExpectEvent(seq.events[0], 0, 0x90, 60, 100);
    ExpectEvent(seq.events[1], 24000, 0x80, 60, 0);
    // Deltas add up: 480 + 240 = 720 ticks, which is 0.75 s or sample 36000. The next event has
    // delta 0 and must keep its place after this one.
    ExpectEvent(seq.events[2], 36000, 0xC3, 5, 0);
    ExpectEvent(seq.events[3], 36000, 0xE3, 0, 0x40);
    EXPECT_DOUBLE_EQ(seq.lengthSeconds, 0.75);
}

TEST(HostMidiFile, MergesFormat1TracksAndFollowsTempoChanges)
{
    // Track 1: 60 bpm, then 120 bpm from tick 960 (2 s), time signature 3/4.
    const Bytes conductor = Track({{0, Tempo(1000000)}, {0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}}, {960, Tempo(500000)}});
    // Track 2: notes at ticks 480 (1 s), 960 (2 s) and 1440 (2 s + one quarter at 120 bpm = 2.5 s).
    const Bytes notes = Track({{480, {0x91, 62, 90}}, {480, {0x81, 62, 0}}, {480, {0x91, 64, 90}}});
    // Track 3: a note at tick 960, after track 2's event at the same time.
    const Bytes more = Track({{960, {0x92, 70, 80}}});
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(Parse(File(Header(1, 3, 480), {conductor, notes, more}), seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 4u);
    ExpectEvent(seq.events[0], 48000, 0x91, 62, 90);
    ExpectEvent(seq.events[1], 96000, 0x81, 62, 0);
    // Ties in time are resolved by track order, so the note-off from the second track precedes
    // this note-on from the third.
    ExpectEvent(seq.events[2], 96000, 0x92, 70, 80);
    ExpectEvent(seq.events[3], 120000, 0x91, 64, 90);
    EXPECT_EQ(seq.timeSigNumerator, 3);
    // The file stores the denominator as a power of two: the 2 in the event means 2^2 = 4.
    EXPECT_EQ(seq.timeSigDenominator, 4);
    EXPECT_DOUBLE_EQ(seq.tempo.BpmAt(1.0), 60.0);
    EXPECT_DOUBLE_EQ(seq.tempo.BpmAt(2.5), 120.0);
    EXPECT_DOUBLE_EQ(seq.tempo.PpqAt(2.25), 2.5); // 2 quarters at 60 bpm, then half a quarter
}

TEST(HostMidiFile, InitialTempoAppliesUntilTheFirstTempoEvent)
{
    // There is no tempo event here, so the tempo passed in decides alone. At 120 bpm the same note
    // would fall on sample 24000.
    const Bytes file = File(Header(0, 1, 96), {Track({{96, {0x90, 60, 1}}})});
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(ParseMidiFile(file.data(), file.size(), kRate, 60.0, seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 1u);
    EXPECT_EQ(seq.events[0].sample, 48000); // one quarter at 60 bpm
}

TEST(HostMidiFile, RunningStatusAcrossEventsAndSkippedSysexAndMeta)
{
    const Bytes file = File(Header(0, 1, 480), {Track({{0, {0x90, 60, 100}},
                                                        {0, {64, 100}}, // running status
                                                        {0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}},
                                                        {0, {0xFF, 0x01, 0x04, 't', 'e', 'x', 't'}},
                                                        {480, {60, 0}}, // still note-on status
                                                        {0, {0xB0, 7, 99}},
                                                        {0, {10, 64}}})});
    // The status 0x90 has to survive both the sysex and the text event, since the pair 60, 0 after
    // them brings none of its own. The sysex length of 3 includes the closing 0xF7.
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(Parse(file, seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 5u);
    ExpectEvent(seq.events[0], 0, 0x90, 60, 100);
    ExpectEvent(seq.events[1], 0, 0x90, 64, 100);
    // A note-on with velocity 0 is passed through as it stands, not rewritten into a note-off.
    ExpectEvent(seq.events[2], 24000, 0x90, 60, 0);
    ExpectEvent(seq.events[3], 24000, 0xB0, 7, 99);
    ExpectEvent(seq.events[4], 24000, 0xB0, 10, 64);
}

TEST(HostMidiFile, ReadsSmpteTiming)
{
    // 25 frames per second x 40 ticks per frame = 1000 ticks per second; tempo events do not apply.
    const Bytes file = File(Header(0, 1, 0xE728), {Track({{0, Tempo(250000)}, {500, {0x90, 60, 100}}})});
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(Parse(file, seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 1u);
    // The high division byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40. At 1000
    // ticks per second, tick 500 is 0.5 s whatever the tempo event says.
    EXPECT_EQ(seq.events[0].sample, 24000);
}

TEST(HostMidiFile, SkipsUnknownChunksAndAcceptsATrackWithoutEnd)
{
    // A well-formed chunk of unknown type with three payload bytes. It does not count as a track:
    // the header announces one and the real track follows.
    Bytes alien{'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3};
    const Bytes file = File(Header(0, 1, 480), {alien, Track({{0, {0x90, 60, 100}}}, false)});
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(Parse(file, seq, error)) << error;
    EXPECT_EQ(seq.events.size(), 1u);
}

TEST(HostMidiFile, ReadsAFileFromDisk)
{
    const std::string path = qx::test::MakeTempDir("host_midi") + "/song.mid";
    const Bytes file = File(Header(0, 1, 480), {Track({{480, {0x90, 60, 100}}})});
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the path. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    MidiSequence seq;
    std::string error;
    ASSERT_TRUE(ReadMidiFile(path, kRate, 120.0, seq, error)) << error;
    ASSERT_EQ(seq.events.size(), 1u);
    EXPECT_EQ(seq.events[0].sample, 24000);
}

TEST(HostMidiFile, RefusesBadInputWithAMessage)
{
    const Bytes good = File(Header(0, 1, 480), {Track({{0, {0x90, 60, 100}}, {480, {0x80, 60, 0}}})});
    // Each case pairs a broken file with a fragment its error message must contain, so being
    // refused for a different reason also fails the test.
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    Bytes badMagic = good;
    badMagic[3] = 'x';
    // Bytes 4 to 7 hold the header length. Setting the last to 3 puts it below the six bytes
    // needed; setting the first to 0x7F, as in the next case, makes it 0x7F000006.
    Bytes shortHeader = Header(0, 1, 480);
    shortHeader[7] = 3;
    Bytes hugeHeader = Header(0, 1, 480);
    hugeHeader[4] = 0x7F;
    Bytes hugeTrack = good;
    hugeTrack[18] = 0xFF; // track length 0xFF...: far past the end of the file
    // 8F FF FF 7F is a valid four-byte quantity, 33554431, so the refusal must come from the
    // length exceeding the data and not from its encoding.
    Bytes absurdSysex = File(Header(0, 1, 480), {Track({{0, {0xF0, 0x8F, 0xFF, 0xFF, 0x7F}}})});
    // A track whose first delta has five bytes.
    Bytes longVarLen = File(Header(0, 1, 480), {});
    {
        // The chunk length of 8 is correct, five delta bytes plus a three-byte event, which leaves
        // the overlong delta as the only fault.
        Bytes chunk{'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100};
        longVarLen.insert(longVarLen.end(), chunk.begin(), chunk.end());
    }
    // Cases that break one field keep the rest valid. In the last one, 0x0FFFFFFF ticks at one
    // tick per quarter and 120 bpm come to about 134 million seconds.
    const std::vector<Case> cases = {
        {"empty", {}, "MThd"},
        {"bad magic", badMagic, "MThd"},
        {"short header", shortHeader, "header"},
        {"header longer than file", hugeHeader, "header"},
        {"format 2", File(Header(2, 1, 480), {Track({})}), "format 2"},
        {"format 0 with two tracks", File(Header(0, 2, 480), {Track({}), Track({})}), "tracks"},
        {"no tracks", File(Header(1, 0, 480), {}), "tracks"},
        {"zero division", File(Header(0, 1, 0), {Track({})}), "ticks"},
        {"bad SMPTE rate", File(Header(0, 1, 0xF028), {Track({})}), "SMPTE"},
        {"missing track", File(Header(1, 2, 480), {Track({})}), "truncated"},
        {"truncated track", Bytes(good.begin(), good.end() - 3), "truncated"},
        {"absurd track length", hugeTrack, "truncated"},
        {"truncated event", File(Header(0, 1, 480), {Track({{0, {0x90, 60}}}, false)}), "truncated"},
        {"absurd sysex length", absurdSysex, "sysex"},
        {"varlen past 4 bytes", longVarLen, "4 bytes"},
        {"data byte first", File(Header(0, 1, 480), {Track({{0, {60, 100}}})}), "running status"},
        {"data above 127", File(Header(0, 1, 480), {Track({{0, {0x90, 60, 0xC0}}})}), "above 127"},
        {"realtime status", File(Header(0, 1, 480), {Track({{0, {0xF8}}})}), "not allowed"},
        {"bad tempo", File(Header(0, 1, 480), {Track({{0, {0xFF, 0x51, 0x02, 1, 2}}})}), "tempo"},
        {"absurd length", File(Header(0, 1, 1), {Track({{0x0FFFFFFF, {0x90, 60, 100}}})}), "absurd"},
    };
    for (const Case& c : cases) {
        MidiSequence seq;
        // A marker value: a refused parse must leave the caller's sequence as it was.
        seq.lengthSeconds = 42.0;
        std::string error;
        EXPECT_FALSE(Parse(c.file, seq, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_DOUBLE_EQ(seq.lengthSeconds, 42.0) << c.name << ": output touched";
    }
    // Every truncation of a good file is refused or read cleanly, never read past its end.
    for (size_t n = 0; n < good.size(); ++n) {
        // Each prefix is copied into a buffer of its own, so reading past the cut does not simply
        // land on the remaining bytes of the good file. The first round tests an empty one.
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        MidiSequence seq;
        std::string error;
        if (!Parse(cut, seq, error)) {
            EXPECT_FALSE(error.empty());
        }
    }
    MidiSequence seq;
    std::string error;
    EXPECT_FALSE(ReadMidiFile("/no/such/folder/song.mid", kRate, 120.0, seq, error));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

TEST(HostNoteList, TurnsEntriesIntoNoteOnsAndOffs)
{
    std::vector<MidiMessage> events;
    double end = 0.0;
    std::string error;
    // Fields are start in seconds, key, velocity, length in seconds and an optional channel. The
    // channel counts from 1, so 2 gives status 0x91, and leaving it out gives the first channel.
    ASSERT_TRUE(ParseNoteList("0:60:100:1.0,0.5:64:90:0.5:2,1:60:80:0.25", kRate, events, end, error)) << error;
    ASSERT_EQ(events.size(), 6u);
    ExpectEvent(events[0], 0, 0x90, 60, 100);
    ExpectEvent(events[1], 24000, 0x91, 64, 90);
    // At 1 s the first note ends and the same key starts again: the note-off comes first.
    ExpectEvent(events[2], 48000, 0x80, 60, 0);
    // This note also ends at 1 s (0.5 + 0.5). The two note-offs follow the order of their entries,
    // and both precede the new note-on.
    ExpectEvent(events[3], 48000, 0x81, 64, 0);
    ExpectEvent(events[4], 48000, 0x90, 60, 80);
    ExpectEvent(events[5], 60000, 0x80, 60, 0);
    // The end is where the last note stops, 1 + 0.25 s, not where it starts.
    EXPECT_DOUBLE_EQ(end, 1.25);
}

TEST(HostNoteList, RefusesMalformedEntries)
{
    // Limits probed here: key 128, velocity 0 (which would act as a note-off), zero length,
    // negative start, channel 17 and a fractional key. An empty list, a trailing comma and "nan"
    // must be refused as well.
    for (const char* bad : {"", "0:60:100", "0:60:100:1:1:1", "x:60:100:1", "0:128:100:1", "0:60:0:1", "0:60:100:0",
                            "-1:60:100:1", "0:60:100:1:17", "0:60.5:100:1", "0:60:100:1,", "0:60:100:nan"}) {
        std::vector<MidiMessage> events;
        double end = 0.0;
        std::string error;
        EXPECT_FALSE(ParseNoteList(bad, kRate, events, end, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace
