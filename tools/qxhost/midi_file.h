// Standard MIDI files (format 0 and 1) read into a MidiSequence at a given sample rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/qxhost/midi_sequence.h"

namespace qx::host {

// Bounds on what a MIDI file may hold; anything past them is refused as absurd.
constexpr size_t kMaxMidiFileBytes = 64u * 1024u * 1024u;
constexpr size_t kMaxMidiEvents = 4u * 1024u * 1024u;
constexpr double kMaxMidiSeconds = 24.0 * 3600.0;

// Parses the bytes of a standard MIDI file. Timing: PPQ with tempo meta events (the tempo before
// the first one is `initialBpm`; the SMF default is 120) or SMPTE frames. Channel messages of all
// tracks are merged by time; sysex and other meta events are skipped. On failure returns false
// with a one-line reason in `error` and leaves `out` untouched.
bool ParseMidiFile(const uint8_t* data, size_t size, double sampleRate, double initialBpm, MidiSequence& out,
                   std::string& error);

// Reads and parses the file at a UTF-8 path (the error names the path).
bool ReadMidiFile(const std::string& utf8Path, double sampleRate, double initialBpm, MidiSequence& out,
                  std::string& error);

} // namespace qx::host
