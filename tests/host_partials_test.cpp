// The host's check that a render's strongest partials follow the notes played: notes and their
// harmonics pass; a fixed tone that stays whatever the keys, a silent note, or nothing long enough
// to analyse fail with a line that names what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/qxhost/cli.h"
#include "tools/qxhost/partials.h"

namespace {

using namespace qx::host;

constexpr double kPartialsRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// One sound to synthesise. A key of 0 or more also yields a note-on and note-off, so sound and
// notes can be made to disagree: key 60 with an hz of its own would play a pitch its note does not
// have.
struct Tone {
    double startSeconds, seconds;
    int key;            // the note played; -1: a tone without a note
    double hz;          // 0: the key's pitch
    double amplitude;
    int harmonics = 1;  // partials n = 1.. at amplitude / n
};

// Equal temperament around key 69 at 440 Hz: key 60 gives 440 * 2^(-9/12), about 261.6 Hz, and 12
// keys more double the pitch.
double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Renders the tones into two channels and lists the notes' MIDI messages.
void Render(const std::vector<Tone>& tones, double seconds, std::vector<std::vector<float>>& audio,
            std::vector<MidiMessage>& events)
{
    const auto frames = static_cast<size_t>(seconds * kPartialsRate);
    audio.assign(2, std::vector<float>(frames, 0.0f));
    events.clear();
    for (const Tone& t : tones) {
        const auto from = static_cast<size_t>(t.startSeconds * kPartialsRate);
        // The end is clamped to the buffer, so a tone that would outlast the render is cut instead
        // of writing past the vectors; its note-off moves with it.
        const auto to = std::min(frames, static_cast<size_t>((t.startSeconds + t.seconds) * kPartialsRate));
        const double hz = t.hz > 0.0 ? t.hz : KeyHz(t.key);
        for (size_t i = from; i < to; ++i)
            for (int n = 1; n <= t.harmonics; ++n) {
                // The phase counts from the tone's own first frame, so each partial starts at a
                // zero crossing wherever the tone begins. Samples are added, not assigned, so
                // overlapping tones mix.
                const double x = t.amplitude / n * std::sin(2.0 * kPi * n * hz * static_cast<double>(i - from) / kPartialsRate);
                audio[0][i] += static_cast<float>(x);
                audio[1][i] += static_cast<float>(x);
            }
        // A tone without a key is heard but leaves no event, which is how a case plants a sound
        // that no note accounts for.
        if (t.key < 0)
            continue;
        MidiMessage on;
        on.sample = static_cast<int64_t>(from);
        on.bytes[0] = 0x90;
        on.bytes[1] = static_cast<uint8_t>(t.key);
        on.bytes[2] = 100;
        // The note-off copies key and velocity from the note-on and changes only the sample and
        // the status byte.
        MidiMessage off = on;
        off.sample = static_cast<int64_t>(to);
        off.bytes[0] = 0x80;
        events.push_back(on);
        events.push_back(off);
    }
    // Events were added tone by tone, so a second note's start at 0.25 s stands behind the first
    // note's end at 0.4 s until sorted. Stability keeps messages on the same sample in list order.
    std::stable_sort(events.begin(), events.end(), [](const MidiMessage& a, const MidiMessage& b) { return a.sample < b.sample; });
}

TEST(HostPartials, FollowTheNotesOrNameWhatDoesNot)
{
    // No low harmonic of the keys it is mixed with: about 50.8 times key 60's pitch and 33.9 times
    // key 67's.
    const double whistle = 13290.0;
    struct Case {
        const char* what;
        std::vector<Tone> tones;
        bool follows;
        // A part of the expected problem text, compared only when the case must fail. The 0.28
        // amplitude ratio, for instance, is 20 * log10(0.28), about -11.06 dB, hence the text
        // ending in "11.".
        const char* says;
    } cases[] = {
        {"rising notes with harmonics",
         {{0.0, 0.4, 60, 0, 0.3, 8}, {0.25, 0.4, 64, 0, 0.3, 8}, {0.5, 0.4, 67, 0, 0.3, 8}}, true, ""},
        {"a chord and its octave", {{0.0, 0.5, 48, 0, 0.2, 4}, {0.0, 0.5, 60, 0, 0.2, 4}, {0.0, 0.5, 72, 0, 0.2, 4}}, true, ""},
        {"a tone 11 dB below the notes, whatever the key",
         {{0.0, 0.4, 60, 0, 0.5, 4}, {0.5, 0.4, 67, 0, 0.5, 4}, {0.0, 1.0, -1, whistle, 0.5 * 0.28, 1}}, false,
         "the partial at 13290 Hz, 11."},
        {"a tone 30 dB below is not counted", {{0.0, 0.4, 60, 0, 0.5, 1}, {0.0, 0.4, -1, whistle, 0.5 * 0.03, 1}}, true, ""},
        {"the 17th harmonic is no longer a note's", {{0.0, 0.4, 60, 0, 0.5, 1}, {0.0, 0.4, -1, 17 * KeyHz(60), 0.4, 1}},
         false, "at 0.03 s (note 60) is no harmonic of the notes sounding (60)"},
        {"a silent note", {{0.0, 0.4, 60, 0, 0.0, 1}}, false, "no partial at 0.03 s (note 60) is louder than -70 dBFS"},
        {"notes too short", {{0.0, 0.05, 60, 0, 0.5, 1}}, false, "no note lasts long enough to analyse its partials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> audio;
        std::vector<MidiMessage> events;
        // 1.2 s is longer than the latest end of any tone in the table (1.0 s), so no case is cut
        // by the buffer.
        Render(c.tones, 1.2, audio, events);
        int checked = 0;
        std::string problem;
        EXPECT_EQ(PartialsFollowNotes(audio, kPartialsRate, events, PartialRules{}, checked, problem), c.follows) << problem;
        // A failure must say the right thing, and a pass must have analysed at least one stretch:
        // a check that looked at nothing would otherwise count as success.
        if (!c.follows)
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        else
            EXPECT_GT(checked, 0);
    }
}

TEST(HostPartials, TheHostChecksARenderOnRequest)
{
    std::ostringstream out, err;
    // Two notes back to back, key 60 from 0 s and key 67 from 0.3 s, so the two stretches in the
    // expected output stand for one per note.
    EXPECT_EQ(QxHostMain({qx::test::PluginFile("qx_fixture"), "--notes", "0:60:100:0.3,0.3:67:100:0.3", "--set",
                          "1=0.5", "--follow-notes"},
                         out, err),
              kExitOk)
        << err.str();
    EXPECT_NE(out.str().find("partials: the strongest follow the notes in all 2 stretches checked"), std::string::npos)
        << out.str();
}

} // namespace
