// Parsing the command line's quick note list into a MidiSequence.
#include "tools/qxhost/note_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qx::host {

namespace {

// Succeeds only when strtod consumes the text to its last character, so "1.5x" fails although
// strtod alone would yield 1.5. The isfinite test turns away "inf" and "nan", which strtod reads
// as numbers.
bool ParseNumber(const std::string& text, double& value)
{
    // Without this test an empty field would pass as 0: strtod stops where it starts, which is
    // also the end of the text.
    if (text.empty())
        return false;
    char* endp = nullptr;
    value = std::strtod(text.c_str(), &endp);
    return endp == text.c_str() + text.size() && std::isfinite(value);
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. A trailing comma
// therefore makes an empty entry, which ParseNoteList refuses for its field count.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

bool ParseNoteList(const std::string& text, double sampleRate, std::vector<MidiMessage>& out, double& endSeconds,
                   std::string& error)
{
    struct Timed {
        MidiMessage m;
        bool on;
    };
    std::vector<Timed> events;
    double end = 0.0;
    const std::vector<std::string> entries = Split(text, ',');
    if (entries.size() > kMaxListedNotes) {
        error = "note list: more than " + std::to_string(kMaxListedNotes) + " notes";
        return false;
    }
    for (size_t n = 0; n < entries.size(); ++n) {
        const std::string where = "note list entry " + std::to_string(n + 1) + " \"" + entries[n] + "\": ";
        const std::vector<std::string> f = Split(entries[n], ':');
        if (f.size() != 4 && f.size() != 5) {
            error = where + "expected start:key:velocity:length[:channel]";
            return false;
        }
        // The last preset is the channel used when an entry has four fields.
        double v[5] = {0, 0, 0, 0, 1};
        for (size_t i = 0; i < f.size(); ++i) {
            if (!ParseNumber(f[i], v[i])) {
                error = where + "\"" + f[i] + "\" is not a number";
                return false;
            }
        }
        const double start = v[0], length = v[3];
        const auto isInt = [](double x) { return x == std::floor(x); };
        if (start < 0.0 || start > 86400.0) {
            error = where + "start must be 0..86400 seconds";
            return false;
        }
        if (!(length > 0.0) || length > 86400.0) {
            error = where + "length must be above 0 and at most 86400 seconds";
            return false;
        }
        if (!isInt(v[1]) || v[1] < 0 || v[1] > 127) {
            error = where + "key must be a whole number 0..127";
            return false;
        }
        // Velocity 0 is refused because a MIDI note-on with velocity 0 means note-off.
        if (!isInt(v[2]) || v[2] < 1 || v[2] > 127) {
            error = where + "velocity must be a whole number 1..127";
            return false;
        }
        if (!isInt(v[4]) || v[4] < 1 || v[4] > 16) {
            error = where + "channel must be a whole number 1..16";
            return false;
        }
        // Channels 1..16 become the status nibble 0..15: channel 10 gives 9, so its note-on status
        // is 0x99.
        const auto channel = static_cast<uint8_t>(v[4] - 1);
        const auto key = static_cast<uint8_t>(v[1]);
        MidiMessage on;
        on.sample = std::llround(start * sampleRate);
        on.bytes[0] = static_cast<uint8_t>(0x90 | channel);
        on.bytes[1] = key;
        on.bytes[2] = static_cast<uint8_t>(v[2]);
        on.channel = channel;
        MidiMessage off = on;
        // The end is rounded from the summed time, so the rounding of the start is not carried
        // into it. "0.5:64:100:0.5" at 48000 Hz gives samples 24000 and 48000.
        off.sample = std::llround((start + length) * sampleRate);
        off.bytes[0] = static_cast<uint8_t>(0x80 | channel);
        off.bytes[2] = 0;
        events.push_back({on, true});
        events.push_back({off, false});
        end = std::max(end, start + length);
    }
    // Messages with the same sample and kind compare equal, and the stable sort leaves them in the
    // order of the list.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
        return a.m.sample != b.m.sample ? a.m.sample < b.m.sample : (!a.on && b.on);
    });
    // The outputs are written only after all entries have passed, so a failure leaves `out` and
    // `endSeconds` as they were.
    out.clear();
    for (const Timed& t : events)
        out.push_back(t.m);
    endSeconds = end;
    return true;
}

} // namespace qx::host
