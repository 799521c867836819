// What the host plays into a plug-in: MIDI messages placed on sample positions, and the tempo map
// the transport reports alongside them.
#pragma once

#include <cstdint>
#include <vector>

namespace qx::host {

// One short MIDI message at an absolute sample position of the render.
struct MidiMessage {
    int64_t sample = 0;
    uint8_t bytes[3] = {0, 0, 0}; // status, data1, data2 (0 when the message has fewer bytes)
    uint8_t channel = 0;          // 0..15, the low nibble of the status byte
};

// Tempo as a list of points: from `seconds` on, the tempo is `bpm` and the position `ppq` grows from
// the value given at that point.
struct TempoPoint {
    double seconds = 0.0;
    double ppq = 0.0;
    double bpm = 120.0;
};

class TempoMap {
public:
    explicit TempoMap(double bpm = 120.0) { points.push_back({0.0, 0.0, bpm}); }
    // Appends a tempo change; times must not go back. The first point may be replaced at time 0.
    void Change(double seconds, double bpm);
    double BpmAt(double seconds) const { return PointAt(seconds).bpm; }
    double PpqAt(double seconds) const;
    const std::vector<TempoPoint>& Points() const { return points; }

private:
    const TempoPoint& PointAt(double seconds) const;
    std::vector<TempoPoint> points;
};

struct MidiSequence {
    std::vector<MidiMessage> events; // sorted by sample, ties kept in source order
    TempoMap tempo;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    double lengthSeconds = 0.0; // time of the last event (or of the file's end-of-track)
};

// Merges `extra` into `into`, keeping the order stable (events of `into` first at equal samples).
void MergeEvents(std::vector<MidiMessage>& into, const std::vector<MidiMessage>& extra);

} // namespace qx::host
