// EffectRig: one layer effect, or several in series as a layer's slots run them, between stereo
// buses and without an engine: parameters set directly and applied through Update, 256-frame chunks
// of noise into the first stage, cost reported per stereo frame ("ns_per_frame").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/processor_base.h"

namespace fxbench {

using Settings = std::vector<std::pair<int32_t, int32_t>>;

class EffectRig {
public:
    explicit EffectRig(float rate = 44100.0f) : sampleRate(rate)
    {
        buses.push_back(NewBus("in"));
        uint32_t s = 1;
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            s = s * 1664525u + 1013904223u;
            left[i] = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
            s = s * 1664525u + 1013904223u;
            right[i] = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
        }
    }

    // Appends a stage: it reads the previous stage's output (the noise for the first).
    EffectRig& Add(VariatorBase_c& fx, const Settings& settings = {})
    {
        buses.push_back(NewBus("out"));
        holders.push_back(nullptr);
        fx.DefineParameters(&holders.back(), 4);
        fx.SetSampleRate(sampleRate);
        fx.SetInputBus(buses[buses.size() - 2].get());
        fx.SetOutputBuses(buses.back().get(), nullptr);
        fx.NoteOn(0, Note_c(60, 100), false, false);
        if (!fx.IsEnabled())
            fx.Enable();
        for (const auto& [index, raw] : settings)
            fx.GetParameter(0, index)->SetValueClamped(raw);
        fx.Update(kUpdateParameter, 0, -1);
        fx.Resume();
        stages.push_back(&fx);
        return *this;
    }
    // A setting of the last stage added, applied at once.
    void Set(int32_t index, int32_t raw)
    {
        stages.back()->GetParameter(0, index)->SetValueClamped(raw);
        stages.back()->Update(kUpdateParameter, 0, index);
    }
    void SetText(int32_t index, const char* text)
    {
        stages.back()->GetParameter(0, index)->SetText(text);
        stages.back()->Update(kUpdateParameter, 0, index);
    }
    // The input's level (1: noise at full scale).
    void SetLevel(float level) { inputLevel = level; }

    void Chunk()
    {
        InBuffer2_c& in = *buses.front();
        in.BeginBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        in.BeginWriteStereo(&l, &r);
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            l[i] = left[i] * inputLevel;
            r[i] = right[i] * inputLevel;
        }
        in.EndWriteStereo();
        for (size_t s = 0; s < stages.size(); ++s) {
            buses[s + 1]->BeginBlock(kEngineBlockSize);
            stages[s]->ProcessWithTail(true, kEngineBlockSize);
        }
    }
    float Probe()
    {
        float* l = nullptr;
        float* r = nullptr;
        buses.back()->GetReadStereo(&l, &r);
        return l && r ? l[17] + r[200] : 0.0f;
    }
    void Run(benchmark::State& state)
    {
        for (auto _ : state) {
            Chunk();
            benchmark::DoNotOptimize(Probe());
        }
        state.counters["ns_per_frame"] = benchmark::Counter(
            kEngineBlockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

private:
    static std::unique_ptr<InBuffer2_c> NewBus(const char* name)
    {
        auto bus = std::make_unique<InBuffer2_c>();
        bus->Setup(name, kEngineBlockSize, 2, kGuardBlock, false, true);
        return bus;
    }

    float sampleRate;
    float inputLevel = 0.5f;
    std::vector<std::unique_ptr<InBuffer2_c>> buses;
    std::vector<ParaSet_c*> holders;  // each owned by the effect that created it
    std::vector<VariatorBase_c*> stages;
    float left[kEngineBlockSize] = {};
    float right[kEngineBlockSize] = {};
};

} // namespace fxbench
