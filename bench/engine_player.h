// EnginePlayer: the whole instrument through the library boundary for the engine benchmarks, as a
// host plays it: loaded by the host core at 44.1 kHz with a chosen block size, fed MIDI (each
// message at its frame in the next block) and host automation, rendered block by block. The
// library is Zarkel2 next to the benchmark program's build; QX_BENCH_PLUGIN names another.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/qxhost/plugin_host.h"

namespace enginebench {

constexpr double kRate = 44100.0;

inline std::string PluginPath()
{
    if (const char* path = std::getenv("QX_BENCH_PLUGIN"))
        return path;
#if defined(_WIN32)
    return "Zarkel2.dll";
#else
    return std::string(QX_BENCH_PLUGIN_DIR) + "/Zarkel2.so";
#endif
}

// A MIDI message at a frame of the next block.
struct Midi {
    int32_t frame = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// The messages as the event list a host hands over; `events` and `storage` hold it.
inline VstEvents* MakeEventList(const std::vector<Midi>& messages, std::vector<VstMidiEvent>& events,
                                std::vector<unsigned char>& storage)
{
    events.assign(messages.size(), VstMidiEvent{});
    storage.assign(sizeof(VstEvents) + messages.size() * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<VstInt32>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        VstMidiEvent& e = events[i];
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = messages[i].frame;
        for (size_t b = 0; b < 3; ++b)
            e.midiData[b] = static_cast<char>(messages[i].bytes[b]);
        list->events[i] = reinterpret_cast<VstEvent*>(&e);
    }
    return list;
}

class EnginePlayer {
public:
    bool Start(int32_t blockFrames = 256)
    {
        block = blockFrames;
        std::string error;
        ok = host.Load(PluginPath(), error) && host.Open(kRate, block, error);
        if (ok)
            host.Resume();
        for (auto& c : channels)
            c.assign(static_cast<size_t>(block), 0.0f);
        for (size_t i = 0; i < channels.size(); ++i)
            outputs[i] = channels[i].data();
        return ok;
    }
    // Sets an entry to the first value whose display text holds `word`; false when none does.
    bool SetToText(int32_t index, const std::string& word)
    {
        for (int step = 0; step <= 128; ++step) {
            host.SetParameter(index, static_cast<float>(step) / 128.0f);
            if (host.ParamDisplay(index).find(word) != std::string::npos)
                return true;
        }
        return false;
    }
    // Hands the messages to the instrument for the next block.
    void Send(const std::vector<Midi>& messages) { host.ProcessEvents(MakeEventList(messages, events, storage)); }
    // Note-ons of `count` keys from `firstKey` on, velocity 100, at the next block's start.
    void Notes(int32_t count, int32_t firstKey)
    {
        std::vector<Midi> keys;
        for (int32_t i = 0; i < count; ++i)
            keys.push_back({0, {0x90, static_cast<uint8_t>(firstKey + i), 100}});
        Send(keys);
    }
    void Block() { host.ProcessReplacing(nullptr, outputs.data(), block); }
    int32_t BlockFrames() const { return block; }

    // The heavy program: four analog generators in five-voice unison, both filter slots nonlinear,
    // four busy effects, the first modulation matrix page at 75 %. False when a setting has no
    // such list entry.
    bool MakeHeavy()
    {
        bool set = true;
        for (int g = 0; g < 4; ++g) {
            set = SetToText(454 + 5 * g, "Analog") && set;  // "Gen k Type"
            host.SetParameter(455 + 5 * g, 1.0f);           // "Gen k On/Off"
            host.SetParameter(64 + g, 1.0f);                // "Osc k Spread": unison
        }
        // Both filter slots nonlinear and on ("Var k Type", "Var k On").
        set = SetToText(474, "Scream") && set;
        set = SetToText(477, "Scream") && set;
        host.SetParameter(475, 1.0f);
        host.SetParameter(478, 1.0f);
        const char* effects[4] = {"Reverb", "Chorus", "Phaser", "StDelay"};
        for (int k = 0; k < 4; ++k) {
            set = SetToText(489 + k, effects[k]) && set;
            host.SetParameter(493 + k, 1.0f);  // "Effect k On/Off"
        }
        for (int row = 0; row < 8; ++row)
            host.SetParameter(890 + row, 0.75f);  // "Mod-Amount": the first matrix page
        return set;
    }

    qx::host::PluginHost host;
    bool ok = false;

private:
    int32_t block = 256;
    std::array<std::vector<float>, 8> channels;
    std::array<float*, 8> outputs{};
    std::vector<VstMidiEvent> events;
    std::vector<unsigned char> storage;
};

} // namespace enginebench
