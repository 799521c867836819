// VstEventList: MIDI messages at sample offsets packed as a host hands them to processEvents (a
// VstEvents header whose pointers lead to VstMidiEvent records the list owns). Header only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vst/aeffect.h"

namespace qx::test {

// One short MIDI message at a sample offset of the block.
struct MidiAt_s {
    int32_t offset;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

class VstEventList {
public:
    explicit VstEventList(const std::vector<MidiAt_s>& list)
        : midi(list.size()), storage(sizeof(VstEvents) + list.size() * sizeof(VstEvent*))
    {
        VstEvents* events = Get();
        events->numEvents = static_cast<VstInt32>(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            midi[i] = VstMidiEvent{};
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].deltaFrames = list[i].offset;
            midi[i].midiData[0] = static_cast<char>(list[i].status);
            midi[i].midiData[1] = static_cast<char>(list[i].data1);
            midi[i].midiData[2] = static_cast<char>(list[i].data2);
            events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
    }
    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    VstEvents* Get() { return reinterpret_cast<VstEvents*>(storage.data()); }

private:
    std::vector<VstMidiEvent> midi;
    std::vector<uint8_t> storage;
};

} // namespace qx::test
