// MidiSequence: MIDI messages on sample positions and the tempo map beside them.
#include "tools/qxhost/midi_sequence.h"

#include <algorithm>

namespace qx::host {

void TempoMap::Change(double seconds, double bpm)
{
    TempoPoint& last = points.back();
    if (seconds <= last.seconds) {
        // A change at the same time as the previous point replaces its tempo.
        last.bpm = bpm;
        return;
    }
    const double ppq = last.ppq + (seconds - last.seconds) * last.bpm / 60.0;
    points.push_back({seconds, ppq, bpm});
}

const TempoPoint& TempoMap::PointAt(double seconds) const
{
    // The last point at or before `seconds` (the first one for earlier times).
    auto it = std::upper_bound(points.begin(), points.end(), seconds,
                               [](double s, const TempoPoint& p) { return s < p.seconds; });
    return it == points.begin() ? points.front() : *(it - 1);
}

double TempoMap::PpqAt(double seconds) const
{
    const TempoPoint& p = PointAt(seconds);
    return p.ppq + (seconds - p.seconds) * p.bpm / 60.0;
}

void MergeEvents(std::vector<MidiMessage>& into, const std::vector<MidiMessage>& extra)
{
    const size_t middle = into.size();
    into.insert(into.end(), extra.begin(), extra.end());
    std::inplace_merge(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(middle), into.end(),
                       [](const MidiMessage& a, const MidiMessage& b) { return a.sample < b.sample; });
}

} // namespace qx::host
