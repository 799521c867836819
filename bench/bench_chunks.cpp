// Cost of the host's project save and load: getChunk and setChunk of a whole bank (four layers,
// 40 per-layer module rows of 64 parameters and 8 global rows besides the settings and tuning),
// and the longest wait of a host parameter write while another thread renders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"

namespace {

// Filler with a full parameter table: row 0 is left to the version parameter, and rows 1 to 63 are
// numeric with a range of 0 to 1000. The global variant uses the same table with a single set.
class BenchModule_c : public Part_c {
public:
    int32_t GetModuleCode() const override { return MakeFourCharCode("BNCH"); }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, 64))
            return;
        DefineVersionParameter();
        for (int32_t i = 1; i < 64; ++i)
            GetParameterRow(0)[i].DefineNumeric("Value", "", 0.0f, 0, 1000, 0, i, 0);
        FinishDeclaration();
    }
    void DefineGlobalParameters(ParaSet_c** holder) override { DefineParameters(holder, 1); }
};

class BenchEngine : public Synth {
public:
    BenchEngine()
        : Synth(qx::test::ShellTestConfig(nullptr, 4, 32, "Zrk1,Zrk2,Zrk3"))
    {
    }
    // Layers, module rows and the host map are built here, not in the constructor, so a benchmark
    // must call open() before it uses the engine. If the base class does not open, nothing is
    // added.
    void open() override
    {
        Synth::open();
        if (!IsOpen())
            return;
        for (int32_t i = 0; i < 4; ++i) {
            layers[static_cast<size_t>(i)] = std::make_unique<Instrument_c>(2);
            layers[static_cast<size_t>(i)]->Attach(this, i, 32, false);
            // The base class gets a plain pointer; ownership stays with the layers array.
            instruments[static_cast<size_t>(i)] = layers[static_cast<size_t>(i)].get();
        }
        // Not reset between the two loops, so the global modules carry on from the row where the
        // per-layer ones stopped.
        int32_t row = -1;
        for (int32_t i = 0; i < 40; ++i)
            RegisterModuleArray(&row, &perLayer[static_cast<size_t>(i)], sizeof(BenchModule_c), i, 1, kModuleInstrument);
        for (int32_t i = 0; i < 8; ++i)
            RegisterModuleArray(&row, &global[static_cast<size_t>(i)], sizeof(BenchModule_c), 100 + i, 1, kModuleGlobal);
        for (int32_t e = 0; e < 700; ++e)
            GetHostMapEntry(e)->Set(e, "Value", false, -1, 0, &perLayer[static_cast<size_t>(e % 40)], 1 + e % 63,
                                    false, -1, nullptr);
        setSampleRate(44100.0f);
        setBlockSize(256);
        resume();
    }
    std::array<BenchModule_c, 40> perLayer;
    std::array<BenchModule_c, 8> global;
    std::array<std::unique_ptr<Instrument_c>, 4> layers;
};

void BM_GetChunkWholeBank(benchmark::State& state)
{
    BenchEngine engine;
    engine.open();
    void* data = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.getChunk(&data, false));
    state.counters["bytes"] = engine.getChunk(&data, false);
}
BENCHMARK(BM_GetChunkWholeBank)->Unit(benchmark::kMicrosecond);

void BM_SetChunkWholeBank(benchmark::State& state)
{
    BenchEngine engine;
    engine.open();
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data, false);
    // The chunk memory belongs to the engine, so the bank is copied before it is fed back through
    // setChunk.
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.setChunk(bank.data(), size, false));
}
BENCHMARK(BM_SetChunkWholeBank)->Unit(benchmark::kMicrosecond);

// The longest single host write while another thread renders blocks back to back.
void BM_HostParameterWriteWhileRendering(benchmark::State& state)
{
    BenchEngine engine;
    engine.open();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        // Four stereo pairs share two buffers, since the rendered audio is never read.
        float* outs[8] = {l.data(), r.data(), l.data(), r.data(), l.data(), r.data(), l.data(), r.data()};
        while (!stop.load())
            engine.processReplacing(nullptr, outs, 256);
    });
    double longest = 0.0;
    int32_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Walks 700 indices in four ranges 1280 apart, with values from 0 to 0.99: i = 701 writes
        // index 1281 with 0.01.
        engine.setParameter(i % 700 + 1280 * (i % 4), static_cast<float>(i % 100) * 0.01f);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        // Kept apart from the benchmark's own mean time, which would hide a rare long wait.
        longest = std::max(longest, took.count());
        ++i;
    }
    stop.store(true);
    // The thread uses engine and stop by reference, so it must end before they go out of scope;
    // destroying a thread that is still joinable would also terminate the program.
    audio.join();
    state.counters["longest_us"] = longest;
}
BENCHMARK(BM_HostParameterWriteWhileRendering)->Unit(benchmark::kMicrosecond);

} // namespace
