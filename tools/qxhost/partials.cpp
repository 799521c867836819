// The partial check of a render: notes taken from the MIDI played, a Hann-windowed spectrum after
// each note's start, and its peaks held against the harmonics of the notes sounding then.
#include "tools/qxhost/partials.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "tools/qxhost/fft.h"

namespace qx::host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Bins below this frequency are not searched for peaks.
constexpr double kLowestHz = 30.0;

struct Note {
    int64_t start = 0;
    int64_t end = 0;  // the note-off's sample, or the end of the render
    int key = 0;
};

// Pairs note-ons with note-offs in one pass, so the events must already be in time order. A note
// whose note-off never comes keeps `frames` as its end, and a note-off without an open note is
// ignored.
std::vector<Note> NotesOf(const std::vector<MidiMessage>& events, int64_t frames)
{
    std::vector<Note> notes;
    std::vector<size_t> open;  // indices of notes without their note-off yet
    for (const MidiMessage& m : events) {
        const int kind = m.bytes[0] & 0xF0;
        const bool on = kind == 0x90 && m.bytes[2] > 0;
        const bool off = kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0);
        if (on) {
            open.push_back(notes.size());
            // While pairing, the key also carries the channel from bit 8 up, so the same key on
            // two channels stays two notes: key 60 on channel nibble 1 becomes 316.
            notes.push_back({m.sample, frames, m.bytes[1] | (m.channel << 8)});
        } else if (off) {
            const int id = m.bytes[1] | (m.channel << 8);
            // The oldest open note with this key is ended first, so a key struck twice before its
            // release needs two note-offs.
            for (auto it = open.begin(); it != open.end(); ++it)
                if (notes[*it].key == id) {
                    notes[*it].end = m.sample;
                    open.erase(it);
                    break;
                }
        }
    }
    // Pairing is done, so the channel bits go and the plain key number is left for KeyHz: 316
    // becomes 60 again.
    for (Note& n : notes)
        n.key &= 0x7F;
    return notes;
}

// Equal temperament with key 69 at 440 Hz; twelve keys up doubles the frequency, so key 81 gives
// 880 Hz.
double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

struct Peak {
    double hz;
    double amplitude;  // of a sine at full scale: 1
};

// The spectral peaks of the window starting at `from`, strongest first.
std::vector<Peak> PeaksAt(const std::vector<float>& mono, int64_t from, size_t size, double rate)
{
    // There is no bounds check here: the caller must see to it that `from` + `size` lies within
    // `mono`.
    std::vector<std::complex<double>> x(size);
    double windowSum = 0.0;
    for (size_t i = 0; i < size; ++i) {
        // The Hann window fades both ends of the stretch, which keeps a strong partial from
        // leaking into distant bins and showing up there as peaks of its own.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(size));
        x[i] = w * static_cast<double>(mono[static_cast<size_t>(from) + i]);
        windowSum += w;
    }
    Fft(x);
    std::vector<double> mag(size / 2);
    // A real sine splits evenly between a positive and a negative frequency, hence the factor 2.
    // Dividing by the window's sum makes a full-scale sine centred on a bin read 1.
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = 2.0 * std::abs(x[k]) / windowSum;
    std::vector<Peak> peaks;
    const double binHz = rate / static_cast<double>(size);
    // At least bin 1, because the loop reads the bin below. At 48000 Hz and 4096 points a bin is
    // about 11.7 Hz wide, so the search starts at bin 2.
    const size_t lowest = std::max<size_t>(1, static_cast<size_t>(kLowestHz / binHz));
    for (size_t k = lowest; k + 1 < mag.size(); ++k) {
        // Strict on one side only, so two equal neighbouring bins count as one peak.
        if (!(mag[k] > mag[k - 1] && mag[k] >= mag[k + 1]))
            continue;
        // The peak's centre from a parabola through the log magnitudes of its bin and neighbours.
        const double a = std::log(mag[k - 1] + 1e-30), b = std::log(mag[k] + 1e-30), c = std::log(mag[k + 1] + 1e-30);
        // Negative at a real summit. With logs -2, 0, -1 it is -3 and the offset is about +0.17
        // bin, towards the louder neighbour.
        const double denominator = a - 2.0 * b + c;
        const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        peaks.push_back({(static_cast<double>(k) + offset) * binHz, mag[k]});
    }
    // PartialsFollowNotes relies on this order: it takes the first peak as the strongest and stops
    // at the first one that is too quiet.
    std::sort(peaks.begin(), peaks.end(), [](const Peak& p, const Peak& q) { return p.amplitude > q.amplitude; });
    return peaks;
}

// Compares with the nearest whole multiple. For a fundamental of 440 Hz and a tolerance of 0.015,
// 1330 Hz is within 0.8 % of harmonic 3 and passes, while 1350 Hz is 2.3 % off and fails. A
// frequency under half the fundamental rounds to 0 and is refused before the division by n.
bool IsHarmonic(double hz, double fundamental, const PartialRules& rules)
{
    const double n = std::round(hz / fundamental);
    return n >= 1.0 && n <= rules.highestHarmonic && std::fabs(hz / (n * fundamental) - 1.0) <= rules.tolerance;
}

std::string Seconds(int64_t sample, double rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f s", static_cast<double>(sample) / rate);
    return text;
}

} // namespace

// Appends to what `mono` already holds, so blocks must be handed over in render order. Two or more
// channels give the mean of the first two; a count of 0 appends silence.
void AppendPartialsMix(const float* const* channels, int count, size_t frames, std::vector<float>& mono)
{
    const int mixed = std::min(count, 2);
    const size_t at = mono.size();
    mono.resize(at + frames, 0.0f);
    for (int c = 0; c < mixed; ++c)
        for (size_t i = 0; i < frames; ++i)
            mono[at + i] += channels[c][i] / static_cast<float>(mixed);
}

bool PartialsFollowNotes(const std::vector<std::vector<float>>& audio, double rate,
                         const std::vector<MidiMessage>& events, const PartialRules& rules, int& checked,
                         std::string& problem)
{
    checked = 0;
    if (audio.empty() || rate <= 0.0) {
        problem = "nothing was rendered";
        return false;
    }
    // The mix reads audio[0].size() samples from the channels it uses, so a shorter one would be
    // read past its end.
    for (const auto& c : audio) {
        if (c.size() != audio[0].size()) {
            problem = "the channels differ in length";
            return false;
        }
    }
    std::vector<const float*> channels;
    for (const auto& c : audio)
        channels.push_back(c.data());
    std::vector<float> mono;
    AppendPartialsMix(channels.data(), static_cast<int>(channels.size()), audio[0].size(), mono);
    return PartialsFollowNotes(mono, rate, events, rules, checked, problem);
}

// Takes each note that is long enough, analyses one window after its start and compares the strong
// peaks with the harmonics of the notes overlapping that window. The first mismatch ends the
// check, and `checked` then includes the failing stretch.
bool PartialsFollowNotes(const std::vector<float>& mono, double rate, const std::vector<MidiMessage>& events,
                         const PartialRules& rules, int& checked, std::string& problem)
{
    checked = 0;
    if (mono.empty() || rate <= 0.0) {
        problem = "nothing was rendered";
        return false;
    }
    const size_t frames = mono.size();

    // The smallest power of two, from 1024 up, that covers 80 ms: at 48000 Hz that is 3840
    // samples, so 4096.
    size_t size = 1024;
    while (static_cast<double>(size) < 0.08 * rate)
        size <<= 1;
    const auto release = static_cast<int64_t>(rules.releaseSeconds * rate);
    const std::vector<Note> notes = NotesOf(events, static_cast<int64_t>(frames));
    for (const Note& note : notes) {
        const int64_t from = note.start + static_cast<int64_t>(rules.windowStartSeconds * rate);
        const int64_t to = from + static_cast<int64_t>(size);
        // The window must end before the note-off and within the render; the second condition also
        // keeps PeaksAt from reading past the end of `mono`.
        if (to > note.end || to > static_cast<int64_t>(frames))
            continue;  // too short to analyse
        ++checked;
        std::vector<int> sounding;
        // A note counts when it starts before the window ends and its note-off plus release lies
        // after the window starts. With a release of 0.5 s, a note that ended 0.4 s before the
        // window still explains partials in it.
        for (const Note& n : notes)
            if (n.start < to && n.end + release > from)
                sounding.push_back(n.key);
        std::string keys;
        for (const int key : sounding)
            keys += (keys.empty() ? "" : " ") + std::to_string(key);
        const std::vector<Peak> peaks = PeaksAt(mono, from, size, rate);
        const std::string where = "at " + Seconds(from, rate) + " (note " + std::to_string(note.key) + ")";
        // A spectrum without peaks counts as silent, and testing that first keeps peaks[0] valid.
        if (peaks.empty() || 20.0 * std::log10(peaks[0].amplitude) < rules.silentDbfs) {
            problem = "no partial " + where + " is louder than " + std::to_string(static_cast<int>(rules.silentDbfs)) +
                      " dBFS";
            return false;
        }
        // Decibels turned into an amplitude ratio: 20 dB is a factor of 0.1, so a strongest peak
        // of 0.5 sets the floor at 0.05.
        const double floor = peaks[0].amplitude * std::pow(10.0, -rules.withinDb / 20.0);
        for (const Peak& p : peaks) {
            if (p.amplitude < floor)
                break;
            // A match with a single sounding note is enough, so chords pass although their notes
            // have different harmonics.
            if (std::any_of(sounding.begin(), sounding.end(),
                            [&](int key) { return IsHarmonic(p.hz, KeyHz(key), rules); }))
                continue;
            char text[160];
            std::snprintf(text, sizeof(text), "the partial at %.0f Hz, %.1f dB below the strongest, ", p.hz,
                          20.0 * std::log10(peaks[0].amplitude / p.amplitude));
            problem = text + where + " is no harmonic of the notes sounding (" + keys + ")";
            return false;
        }
    }
    // Without this a render whose notes were all skipped would pass unexamined.
    if (checked == 0) {
        problem = "no note lasts long enough to analyse its partials";
        return false;
    }
    return true;
}

} // namespace qx::host
