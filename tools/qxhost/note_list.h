// The command line's quick note list: "start:key:velocity:length[:channel]" entries separated by
// commas, times in seconds, channel 1..16 (default 1). Example: "0:60:100:1.0,0.5:64:100:0.5".
#pragma once

#include <string>
#include <vector>

#include "tools/qxhost/midi_sequence.h"

namespace qx::host {

constexpr size_t kMaxListedNotes = 100000;

// Turns the list into note-on and note-off messages at the given sample rate, sorted by time
// (at equal times note-offs come first, so a repeated key restarts cleanly). False with a
// one-line reason on a malformed entry or a value out of range.
bool ParseNoteList(const std::string& text, double sampleRate, std::vector<MidiMessage>& out, double& endSeconds,
                   std::string& error);

} // namespace qx::host
