// A layer effect on a stereo bus pair without an engine, for the benchmarks of the delays, choruses,
// compressor and bit crusher: parameters set directly and applied through Update, blocks of 256
// stereo frames of noise, cost reported per stereo frame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/effect_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace fxbench {

// Drives one effect between two stereo buses that it owns. The constructor wires and starts the
// effect, applies the settings and fills a fixed noise block; Run then replays that block through
// the effect in the timed loop. The effect is held by reference, so it must outlive this object.
class EffectBench {
public:
    EffectBench(VariatorInst_c& fx, const std::vector<std::pair<int32_t, int32_t>>& settings, float rate = 44100.0f)
        : effect(fx)
    {
        input.Setup("in", kEngineBlockSize, 2, kGuardBlock, false, true);
        output.Setup("out", kEngineBlockSize, 2, kGuardBlock, false, true);
        fx.DefineParameters(&set, 4);
        if (!fx.IsEnabled())
            fx.Enable();
        fx.SetSampleRate(rate);
        fx.SetInputBus(&input);
        fx.SetOutputBuses(&output, nullptr);
        fx.NoteOn(0, Note_c(60, 100), false, false);
        fx.Resume();
        // The raw values are clamped and written first, then a single Update with index -1 applies
        // them together.
        for (const auto& [index, raw] : settings)
            fx.GetParameter(0, index)->SetValueClamped(raw);
        fx.Update(kUpdateParameter, 0, -1);
        uint32_t s = 1;
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            // The top 24 bits fit a float exactly and map to [-1, 1): the first state, 1015568748,
            // shifts to 3967065 and gives about -0.527. The fixed seed makes every run use the
            // same noise.
            s = s * 1664525u + 1013904223u;
            left[i] = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
            s = s * 1664525u + 1013904223u;
            right[i] = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
        }
    }
    void Run(benchmark::State& state, float level = 0.5f)
    {
        // Scaling happens in place ahead of the timed loop, which then only copies; another Run
        // scales the already scaled samples.
        for (auto& x : left)
            x *= level;
        for (auto& x : right)
            x *= level;
        for (auto _ : state) {
            input.BeginBlock(kEngineBlockSize);
            float *l = nullptr, *r = nullptr;
            input.BeginWriteStereo(&l, &r);
            for (int32_t i = 0; i < kEngineBlockSize; ++i) {
                l[i] = left[i];
                r[i] = right[i];
            }
            input.EndWriteStereo();
            output.BeginBlock(kEngineBlockSize);
            effect.ProcessWithTail(true, kEngineBlockSize);
            // The pointers now refer to the output, and reading one sample keeps the result
            // observable to the compiler.
            output.GetReadStereo(&l, &r);
            benchmark::DoNotOptimize(l[17]);
        }
        // Inverting frames per second gives seconds per frame: 1000 iterations are 256000 frames,
        // so 2.56 ms yields 10 ns.
        state.counters["ns_per_frame"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kEngineBlockSize,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

private:
    VariatorInst_c& effect;
    ParaSet_c* set = nullptr;  // owned by the effect that created it
    InBuffer2_c input;
    InBuffer2_c output;
    float left[kEngineBlockSize] = {};
    float right[kEngineBlockSize] = {};
};

} // namespace fxbench
