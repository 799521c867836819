// Controller handling: a block of 1,000 controller messages through the controller entry of a shell
// with four layers and a host-parameter map of eight entries. range(0) assignments are active
// (0: the cost of a controller nobody listens to); the messages cycle over eight controllers, a
// quarter of them data increments. Reported per block (target: under 50 us). Controllers reach the
// shell inside a layer's render, so the benchmark's thread counts as the rendering thread.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "plugin/controller_assignments.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"
#include "tests/support/shell_config.h"

namespace {

// The product's shape with the benchmark's own registry folder.
SynthConfig BenchConfig()
{
    SynthConfig config = qx::test::ShellTestConfig(nullptr, 4, 8, "Zrk3");
    config.folderName = "Zarkel3Bench";
    return config;
}

class TargetModule : public Part_c {
public:
    int32_t GetModuleCode() const override { return MakeFourCharCode("BTGT"); }
    void DefineParameters(ParaSet_c** holder, int32_t sets) override
    {
        if (!DeclareParameters(holder, sets, 9))
            return;
        DefineVersionParameter();
        for (int32_t i = 1; i < 9; ++i)
            GetParameterRow(0)[i].DefineNumeric("Cell", "", 0.0f, 0, 1000, 0, 500, 0);
        FinishDeclaration();
    }
};

class ControllerSynth : public Synth {
public:
    static constexpr int32_t kLayers = 4;

    explicit ControllerSynth(int32_t assignments)
        : Synth(BenchConfig())
    {
        Synth::open();
        for (int32_t i = 0; i < kLayers; ++i) {
            layers[i] = std::make_unique<Instrument_c>(2);
            layers[i]->Attach(this, i, 8, false);
            instruments[static_cast<size_t>(i)] = layers[i].get();
        }
        int32_t row = -1;
        RegisterModuleArray(&row, &target, static_cast<intptr_t>(sizeof(TargetModule)), 0, 1, kModuleInstrument);
        for (int32_t e = 0; e < 8; ++e)
            GetHostMapEntry(e)->Set(e, "Cell", true, -1, 0, &target, 1 + e, false, -1, nullptr);
        setSampleRate(44100.0f);
        setBlockSize(256);
        resume();
        ECS2_c& ecs = GetControllerAssignments();
        ecs.ClearAll();
        for (int32_t k = 0; k < assignments; ++k) {
            EcsAssignment_s a;
            a.mode = ECS2_c::kNormal;
            a.controller = 20 + k % 8;
            a.parameter = k % 8;
            a.instrument = k % kLayers;
            ecs.WriteAssignment(k, a);
        }
    }

    TargetModule target;
    std::array<std::unique_ptr<Instrument_c>, kLayers> layers;
};

void BM_ControllerBlock(benchmark::State& state)
{
    ControllerSynth synth(static_cast<int32_t>(state.range(0)));
    std::array<std::array<uint8_t, 3>, 1000> block{};
    for (int32_t i = 0; i < 1000; ++i)
        block[static_cast<size_t>(i)] = {0xB0, static_cast<uint8_t>(i % 4 == 3 ? 96 : 20 + i % 8),
                                         static_cast<uint8_t>(i % 4 == 3 ? 20 + i % 8 : (i * 7) & 127)};
    Synth::SetRenderingThread(true);
    ECS2_c& assignments = synth.GetControllerAssignments();
    for (auto _ : state) {
        // As the render does around a block.
        assignments.BeginBlock();
        for (const auto& message : block)
            synth.OnMidiController(message.data());
        assignments.EndBlock();
        benchmark::ClobberMemory();
    }
    Synth::SetRenderingThread(false);
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ControllerBlock)->Arg(0)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
