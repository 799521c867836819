// The whole instrument through the library boundary at 44.1 kHz in blocks of 256: the default
// program with 1 and 8 voices, a heavy program with 32 voices, and idle. The counter
// "x_realtime" is seconds of audio rendered per second of CPU.
// The library is Zarkel2 next to the benchmark program's build; QX_BENCH_PLUGIN names another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/qxhost/plugin_host.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 256;

std::string PluginPath()
{
    if (const char* path = std::getenv("QX_BENCH_PLUGIN"))
        return path;
#if defined(_WIN32)
    return "Zarkel2.dll";
#else
    return std::string(QX_BENCH_PLUGIN_DIR) + "/Zarkel2.so";
#endif
}

class Player {
public:
    bool Start()
    {
        std::string error;
        ok = host.Load(PluginPath(), error) && host.Open(kRate, kBlock, error);
        if (ok)
            host.Resume();
        for (auto& c : channels)
            c.assign(kBlock, 0.0f);
        for (size_t i = 0; i < 8; ++i)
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
    void Notes(int count, int firstKey)
    {
        std::vector<VstMidiEvent> events(static_cast<size_t>(count));
        std::vector<VstEvent*> pointers;
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& e = events[static_cast<size_t>(i)];
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.midiData[0] = static_cast<char>(0x90);
            e.midiData[1] = static_cast<char>(firstKey + i);
            e.midiData[2] = 100;
            pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        }
        std::vector<unsigned char> storage(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = count;
        for (size_t i = 0; i < pointers.size(); ++i)
            list->events[i] = pointers[i];
        host.ProcessEvents(list);
    }
    void Block() { host.ProcessReplacing(nullptr, outputs, kBlock); }

    qx::host::PluginHost host;
    std::vector<float> channels[8];
    float* outputs[8] = {};
    bool ok = false;
};

void Report(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_EngineDefaultProgram(benchmark::State& state)
{
    Player p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    p.Notes(static_cast<int>(state.range(0)), 48);
    for (int i = 0; i < 8; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineDefaultProgram)->Arg(1)->Arg(8)->Arg(32);

void BM_EngineHeavyProgram(benchmark::State& state)
{
    Player p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    bool set = true;
    for (int g = 0; g < 4; ++g) {
        set = p.SetToText(454 + 5 * g, "Analog") && set;  // "Gen k Type"
        p.host.SetParameter(455 + 5 * g, 1.0f);           // "Gen k On/Off"
        p.host.SetParameter(64 + g, 1.0f);                // "Osc k Spread": unison
    }
    // Both filter slots nonlinear and on ("Var k Type", "Var k On").
    set = p.SetToText(474, "Scream") && set;
    set = p.SetToText(477, "Scream") && set;
    p.host.SetParameter(475, 1.0f);
    p.host.SetParameter(478, 1.0f);
    const char* effects[4] = {"Reverb", "Chorus", "Phaser", "StDelay"};
    for (int k = 0; k < 4; ++k) {
        set = p.SetToText(489 + k, effects[k]) && set;
        p.host.SetParameter(493 + k, 1.0f);  // "Effect k On/Off"
    }
    for (int row = 0; row < 8; ++row)
        p.host.SetParameter(890 + row, 0.75f);  // "Mod-Amount": the first matrix page
    if (!set)
        state.SkipWithError("a heavy setting has no such list entry");
    p.Notes(static_cast<int>(state.range(0)), 36);
    for (int i = 0; i < 8; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineHeavyProgram)->Arg(1)->Arg(8)->Arg(32);

void BM_EngineIdle(benchmark::State& state)
{
    Player p;
    if (!p.Start()) {
        state.SkipWithError("the instrument cannot be loaded");
        return;
    }
    // Effect tails of the default program have ended long before this.
    for (int i = 0; i < 2000; ++i)
        p.Block();
    for (auto _ : state)
        p.Block();
    Report(state);
}
BENCHMARK(BM_EngineIdle);

}  // namespace
