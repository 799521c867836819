// Whether a render's strongest partials follow the notes played: a render that sounds one fixed
// tone whatever key is pressed (an oscillator pushed past the top of its range) has partials that
// are no harmonic of any note.
#pragma once

#include <string>
#include <vector>

#include "tools/qxhost/midi_sequence.h"

namespace qx::host {

struct PartialRules {
    double windowStartSeconds = 0.03;  // after a note-on: the attack is left out
    double withinDb = 20.0;            // partials this close to the strongest are checked
    int highestHarmonic = 16;          // a partial must be harmonic 1..this of a note sounding
    double tolerance = 0.015;          // relative distance from the harmonic (about 26 cents)
    double releaseSeconds = 0.5;       // a note counts as sounding this long after its note-off
    double silentDbfs = -70.0;         // a stretch whose strongest partial is lower is silent
};

// Checks one stretch after the start of every note long enough for the analysis window (about
// 80 ms): the strongest partial must be audible, and every partial within `withinDb` of it must
// be a harmonic of a note sounding then. False with one line naming the first partial (or silent
// note) that does not follow the notes; `checked` counts the stretches analysed. The channels are
// mixed; no note long enough is a failure too.
bool PartialsFollowNotes(const std::vector<std::vector<float>>& audio, double rate,
                         const std::vector<MidiMessage>& events, const PartialRules& rules, int& checked,
                         std::string& problem);

// The check analyses the mix of the first two channels: AppendPartialsMix adds `frames` frames of
// `count` channels to that mix as a render goes, and the check takes the mix.
void AppendPartialsMix(const float* const* channels, int count, size_t frames, std::vector<float>& mono);
bool PartialsFollowNotes(const std::vector<float>& mono, double rate, const std::vector<MidiMessage>& events,
                         const PartialRules& rules, int& checked, std::string& problem);

} // namespace qx::host
