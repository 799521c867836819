// Parsing standard MIDI files into a sample-positioned MidiSequence.
#include "tools/qxhost/midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/qxhost/file_io.h"

namespace qx::host {

namespace {

// Turns a standard MIDI file into channel messages placed at sample positions, with a tempo map, a
// time signature and a length. ParseMidiFile checks the header and has one TrackReader per track
// append RawEvents, still timed in ticks, to a shared vector. That vector is then sorted by tick
// and walked once, turning ticks into seconds through the tempo changes and seconds into samples.
// The sort has to come before the walk, because a tempo change in one track also governs the
// events of the others. ReadMidiFile does the same from a path.
std::string Hex(unsigned value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%0*X", digits, value);
    return buf;
}

// A MIDI file event after decoding, before tick-to-time conversion.
struct RawEvent {
    int64_t tick = 0;
    enum Kind : uint8_t { kChannel, kTempo, kTimeSig } kind = kChannel;
    // The status byte and two data bytes of a channel message; the last stays 0 for messages with
    // one data byte.
    uint8_t bytes[3] = {0, 0, 0};
    uint32_t value = 0; // microseconds per quarter (tempo), numerator << 8 | denominator (time sig)
};

// Reads one track chunk's events; every read is checked against the chunk's end.
class TrackReader {
public:
    // The event vector and endTick belong to the caller and are shared by the readers of all
    // tracks, so the bytes and both targets must outlive the reader.
    TrackReader(const uint8_t* begin, size_t size, int track, std::vector<RawEvent>& out, int64_t& endTick)
        : p(begin), end(begin + size), track(track), events(out), endTick(endTick)
    {
    }

    bool Read(std::string& error)
    {
        int64_t tick = 0;
        // Running status. The format says meta and sysex events cancel it, but files that keep
        // using it across them exist and are unambiguous, so it is kept, as many readers do.
        uint8_t running = 0;
        // Each round reads a delta time and one event. The position p does not pass end, which
        // keeps the end - p differences below from going negative.
        while (p < end) {
            uint32_t delta = 0;
            if (!VarLen(delta, error))
                return false;
            // Deltas add up in 64 bits, as a single one can reach 268435455 and seventeen of those
            // would overflow 32 bits.
            tick += delta;
            uint8_t status = 0;
            if (!Byte(status, "an event", error))
                return false;
            if (status == 0xFF) {
                uint8_t type = 0;
                uint32_t length = 0;
                if (!Byte(type, "a meta event", error) || !VarLen(length, error))
                    return false;
                // Compares with the bytes left before moving p, so no pointer beyond the track is
                // formed.
                if (length > static_cast<size_t>(end - p))
                    return Fail(error, "meta event of " + std::to_string(length) + " bytes runs past the track end");
                const uint8_t* data = p;
                // The payload is stepped over before its type is looked at, so meta types not
                // handled below are skipped without further code.
                p += length;
                if (type == 0x2F) { // end of track: anything after it is ignored
                    // The largest end over all tracks is kept, since the piece lasts as long as
                    // its longest track.
                    endTick = std::max(endTick, tick);
                    return true;
                }
                if (type == 0x51) {
                    if (length != 3)
                        return Fail(error, "tempo meta event has " + std::to_string(length) + " bytes, not 3");
                    // The three bytes are high byte first: 07 A1 20 gives 500000 microseconds per
                    // quarter note, which is 120 BPM.
                    const uint32_t us = (uint32_t{data[0]} << 16) | (uint32_t{data[1]} << 8) | data[2];
                    // Zero is refused here because ParseMidiFile later divides by this value to
                    // get the BPM.
                    if (us == 0)
                        return Fail(error, "tempo meta event of 0 microseconds per quarter note");
                    if (!Add({tick, RawEvent::kTempo, {0, 0, 0}, us}, error))
                        return false;
                } else if (type == 0x58 && length >= 2) {
                    const uint32_t num = data[0];
                    const uint32_t denPow = data[1];
                    // The denominator is stored as a power of two. The limit of 6 allows up to 64,
                    // which fits the low byte it is packed into below.
                    if (num == 0 || denPow > 6)
                        return Fail(error, "time signature meta event out of range");
                    // For 6/8 the data bytes are 6 and 3, packed as (6 << 8) | 8 = 1544.
                    if (!Add({tick, RawEvent::kTimeSig, {0, 0, 0}, (num << 8) | (1u << denPow)}, error))
                        return false;
                }
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!VarLen(length, error))
                    return false;
                if (length > static_cast<size_t>(end - p))
                    return Fail(error, "sysex event of " + std::to_string(length) + " bytes runs past the track end");
                // The content of a sysex event is dropped, but its delta time has already been
                // counted, so later events keep their place.
                p += length;
                continue;
            }
            RawEvent e;
            e.tick = tick;
            uint8_t first = 0;
            if (status < 0x80) {
                // Zero can mark "no status yet", because real channel statuses start at 0x80.
                if (running == 0)
                    return Fail(error, "data byte " + Hex(status, 2) + " without a status byte (no running status)");
                // Under running status the byte just read is already the first data byte. After 90
                // 3C 64, the bytes 3C 00 following the next delta make the message 90 3C 00.
                first = status;
                status = running;
            } else if (status >= 0xF0) {
                // 0xF0, 0xF7 and 0xFF were handled above, so this catches the other system
                // messages.
                return Fail(error, "status byte " + Hex(status, 2) + " is not allowed in a MIDI file");
            } else {
                running = status;
                if (!Byte(first, "a channel message", error))
                    return false;
            }
            e.bytes[0] = status;
            e.bytes[1] = first;
            const uint8_t kind = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two. Reading a second one for these would swallow the next delta
            // time.
            if (kind != 0xC0 && kind != 0xD0 && !Byte(e.bytes[2], "a channel message", error))
                return false;
            // Joining both data bytes lets one test find a high bit in either; the unused third
            // byte is 0 and has no effect.
            if ((e.bytes[1] | e.bytes[2]) & 0x80)
                return Fail(error, "channel message " + Hex(status, 2) + " has a data byte above 127");
            if (!Add(e, error))
                return false;
        }
        endTick = std::max(endTick, tick); // a track without end-of-track is accepted when it ends cleanly
        return true;
    }

private:
    // Returns false in every case, so callers can report and leave in one statement. Tracks count
    // from 0 inside and from 1 in the message.
    bool Fail(std::string& error, const std::string& what)
    {
        error = "track " + std::to_string(track + 1) + ": " + what;
        return false;
    }
    bool Byte(uint8_t& b, const char* inside, std::string& error)
    {
        if (p >= end)
            return Fail(error, std::string("truncated inside ") + inside);
        b = *p++;
        return true;
    }
    // Seven bits per byte, highest first, with the top bit saying that another byte follows: 81 48
    // gives 1 * 128 + 72 = 200. Four bytes make at most 28 bits, so value cannot overflow.
    bool VarLen(uint32_t& value, std::string& error)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end)
                return Fail(error, "truncated inside a variable-length number");
            const uint8_t b = *p++;
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return Fail(error, "variable-length number longer than 4 bytes");
    }
    bool Add(const RawEvent& e, std::string& error)
    {
        // The vector is shared, so the limit covers the whole file and not one track.
        if (events.size() >= kMaxMidiEvents)
            return Fail(error, "more than " + std::to_string(kMaxMidiEvents) + " events");
        events.push_back(e);
        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
    int track;
    std::vector<RawEvent>& events;
    int64_t& endTick;
};

// The caller must make sure that four bytes are there; the reader itself has no bound.
uint32_t MidiBe32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t MidiBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

} // namespace

// out is assigned at the very end, so a file that fails leaves it unchanged.
bool ParseMidiFile(const uint8_t* data, size_t size, double sampleRate, double initialBpm, MidiSequence& out,
                   std::string& error)
{
    // Written as negated comparisons so that NaN is refused as well.
    if (!(sampleRate > 0.0) || !(initialBpm > 0.0)) {
        error = "invalid sample rate or tempo for MIDI conversion";
        return false;
    }
    if (size > kMaxMidiFileBytes) {
        error = "MIDI file too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    // Fourteen bytes are the chunk's 8-byte head and the three 16-bit fields read below.
    if (size < 14 || MidiBe32(data) != 0x4D546864u /* MThd */) {
        error = "not a standard MIDI file (no MThd header)";
        return false;
    }
    const uint32_t headerLength = MidiBe32(data + 4);
    // A header longer than 6 is accepted and its extra bytes are skipped when pos is set. The size
    // test above keeps size - 8 from wrapping.
    if (headerLength < 6 || headerLength > size - 8) {
        error = "corrupt MIDI header: length " + std::to_string(headerLength);
        return false;
    }
    const uint16_t format = MidiBe16(data + 8);
    const uint16_t numTracks = MidiBe16(data + 10);
    const uint16_t division = MidiBe16(data + 12);
    if (format > 1) {
        error = format == 2 ? "MIDI file format 2 (independent sequences) is not supported"
                            : "corrupt MIDI header: format " + std::to_string(format);
        return false;
    }
    if (numTracks == 0 || (format == 0 && numTracks != 1)) {
        error = "corrupt MIDI header: format " + std::to_string(format) + " with " + std::to_string(numTracks) +
                " tracks";
        return false;
    }
    // Timing: ticks per quarter note, or SMPTE frames per second times ticks per frame.
    double ticksPerSecond = 0.0;
    const bool smpte = (division & 0x8000) != 0;
    if (smpte) {
        // The high byte holds the frame rate as a negative number. A division of 0xE728 has 0xE7 =
        // -25, so 25 fps, and 0x28 = 40 ticks per frame, which makes 1000 ticks per second.
        const int fps = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) {
            error = "corrupt MIDI header: SMPTE timing " + std::to_string(fps) + " fps, " +
                    std::to_string(ticksPerFrame) + " ticks per frame";
            return false;
        }
        // 29 is the code for the 29.97 fps rate.
        ticksPerSecond = (fps == 29 ? 29.97 : fps) * ticksPerFrame;
    } else if (division == 0) {
        error = "corrupt MIDI header: 0 ticks per quarter note";
        return false;
    }

    std::vector<RawEvent> events;
    int64_t endTick = 0;
    size_t pos = 8 + size_t{headerLength};
    // track advances on MTrk chunks alone, so other chunks do not use up the announced count. Each
    // round moves pos at least 8 bytes ahead, so the loop ends even if no track is found.
    for (int track = 0; track < numTracks;) {
        if (size - pos < 8) {
            error = "truncated MIDI file: header announces " + std::to_string(numTracks) + " tracks, file holds " +
                    std::to_string(track);
            return false;
        }
        const uint32_t id = MidiBe32(data + pos);
        const uint32_t length = MidiBe32(data + pos + 4);
        pos += 8;
        // pos stays at or below size, so this subtraction and the one at the loop's start cannot
        // wrap.
        if (length > size - pos) {
            error = "truncated MIDI file: chunk " + std::to_string(track + 1) + " announces " + std::to_string(length) +
                    " bytes, file holds " + std::to_string(size - pos);
            return false;
        }
        if (id == 0x4D54726Bu /* MTrk */) {
            TrackReader reader(data + pos, length, track, events, endTick);
            if (!reader.Read(error))
                return false;
            ++track;
        } // other chunk types are skipped, as the format asks
        pos += length;
    }

    // Merge the tracks: by tick, ties in track order then file order (the vector holds that order).
    std::stable_sort(events.begin(), events.end(),
                     [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });

    MidiSequence seq;
    seq.tempo = TempoMap(initialBpm);
    // Tick to seconds through the tempo changes met so far (tempo is ignored under SMPTE timing).
    double usPerQuarter = 60e6 / initialBpm;
    int64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    bool timeSigSet = false;
    // Counts from the last tempo change, not from the start. With 480 ticks per quarter at 120
    // BPM, tick 960 is at 1.0 s; if the tempo doubles there, tick 1440 is at 1.0 + 480 * 250000 /
    // 480000000 = 1.25 s. Ticks must therefore be asked for in rising order.
    auto secondsAt = [&](int64_t tick) {
        if (smpte)
            return static_cast<double>(tick) / ticksPerSecond;
        return segmentSeconds + static_cast<double>(tick - segmentTick) * usPerQuarter / (1e6 * division);
    };
    for (const RawEvent& e : events) {
        const double seconds = secondsAt(e.tick);
        // The bound is checked before the time is turned into a sample number, and the negated
        // form also stops NaN.
        if (!(seconds <= kMaxMidiSeconds)) {
            error = "MIDI file is absurdly long (an event at " + std::to_string(seconds) + " s)";
            return false;
        }
        if (e.kind == RawEvent::kTempo) {
            if (!smpte) {
                // seconds was worked out with the old tempo, which is right for the stretch ending
                // here; the new tempo counts from this tick on. Several changes on one tick make
                // empty stretches, and the last one stands.
                segmentSeconds = seconds;
                segmentTick = e.tick;
                usPerQuarter = e.value;
                seq.tempo.Change(seconds, 60e6 / e.value);
            }
        } else if (e.kind == RawEvent::kTimeSig) {
            if (!timeSigSet) { // the transport reports one time signature: the file's first
                seq.timeSigNumerator = static_cast<int>(e.value >> 8);
                seq.timeSigDenominator = static_cast<int>(e.value & 0xFF);
                timeSigSet = true;
            }
        } else {
            MidiMessage m;
            // Rounds to the nearest sample: 1.25 s at 48000 Hz is sample 60000. Rounding from the
            // absolute time keeps errors from adding up between events.
            m.sample = std::llround(seconds * sampleRate);
            m.bytes[0] = e.bytes[0];
            m.bytes[1] = e.bytes[1];
            m.bytes[2] = e.bytes[2];
            m.channel = e.bytes[0] & 0x0F;
            seq.events.push_back(m);
        }
        seq.lengthSeconds = std::max(seq.lengthSeconds, seconds);
    }
    // Uses the end-of-track time, so silence after the last message counts towards the length. The
    // empty test guards back(), which is undefined on an empty vector.
    const double endSeconds = secondsAt(std::max(endTick, events.empty() ? int64_t{0} : events.back().tick));
    if (!(endSeconds <= kMaxMidiSeconds)) {
        error = "MIDI file is absurdly long (it ends at " + std::to_string(endSeconds) + " s)";
        return false;
    }
    seq.lengthSeconds = std::max(seq.lengthSeconds, endSeconds);
    out = std::move(seq);
    return true;
}

// The path is put before parse errors here, while the messages of ReadWholeFile already contain
// it.
bool ReadMidiFile(const std::string& utf8Path, double sampleRate, double initialBpm, MidiSequence& out,
                  std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(utf8Path, kMaxMidiFileBytes, bytes, error))
        return false;
    std::string why;
    if (!ParseMidiFile(bytes.data(), bytes.size(), sampleRate, initialBpm, out, why)) {
        error = utf8Path + ": " + why;
        return false;
    }
    return true;
}

} // namespace qx::host
