// The note player: plays a note list through a plug-in that the test has opened and resumed (an
// in-process one under the fake host, or a library loaded by the host tool), block by block with
// sample-accurate offsets, into buffers, and measures what a musician hears there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vst/aeffect.h"

namespace qx::test {

struct PlayedNote {
    double start = 0.0;   // seconds from the start of the render
    double length = 0.5;  // seconds until the note-off; <= 0: no note-off
    int32_t key = 60;
    int32_t velocity = 100;
    int32_t channel = 0;  // 0..15
};

struct PlayOptions {
    double seconds = 1.0;
    double sampleRate = 44100.0;  // what the plug-in was told
    int32_t blockSize = 256;      // frames per processReplacing call
    int32_t outputs = -1;         // output buffers passed; -1: the plug-in's numOutputs
};

// The rendered channels and their measures.
struct Rendering {
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels;

    size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
    double Peak(size_t channel) const;
    double Rms(size_t channel, double fromSeconds = 0.0, double toSeconds = -1.0) const;
    // Fundamental from the FFT of the span (whole render by default).
    double Pitch(size_t channel, double fromSeconds = 0.0, double toSeconds = -1.0) const;
    // Seconds until the signal first reaches the level; -1 when it never does.
    double Onset(size_t channel, double level = 1e-3) const;
    // Seconds after which the signal stays below the level; 0 when it always does.
    double End(size_t channel, double level = 1e-4) const;
    double LargestStep(size_t channel) const;
    bool AllFinite() const;
    bool IsSilent(size_t channel, double level = 1e-6) const;
};

// Sends the notes as MIDI events (effProcessEvents before each block, offsets inside the block)
// and renders with processReplacing for options.seconds.
Rendering PlayNotes(AEffect* effect, const std::vector<PlayedNote>& notes, const PlayOptions& options = {});

} // namespace qx::test
