// VoiceFilterRig: the voice filter benchmarks' slot without an engine: a filter model between an
// input bus, a modulation bus and the voice's stereo bus, with a slowly moving cutoff stream (every
// tick computes a fresh coefficient), and a 256-frame sine fed through block after block; cost
// reported per output sample ("ns_per_sample").
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "framework/audio_bus.h"
#include "framework/note.h"
#include "framework/parameter_set.h"

namespace filterbench {

class VoiceFilterRig {
public:
    VoiceFilterRig(int32_t inputChannels, float resonanceValue)
    {
        input.Setup("in", kEngineBlockSize, inputChannels, kZeros, true, false);
        modulation.Setup("mod", kEngineBlockSize, 1, kZeros, true, false);
        output.Setup("out", kEngineBlockSize, 2, kZeros, true, false);
        for (size_t t = 0; t < cutoff.size(); ++t)
            cutoff[t] = 0.5f + 0.01f * static_cast<float>(t);
        resonance.fill(resonanceValue);
        level.fill(0.8f);
        pan.fill(0.2f);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = static_cast<float>(std::sin(0.07 * static_cast<double>(i)));
    }

    // Declares the model's parameters (one set) and wires its buses; the streams only when
    // `streams` is set (without them the model runs its static form).
    template <class Filter>
    void Bind(Filter& filter, bool streams)
    {
        filter.DefineParameters(&holder, 1);
        filter.SetInputBus(&input);
        filter.SetOutputBuses(&output, nullptr);
        if (streams)
            filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), pan.data());
    }

    // Runs the model for the benchmark: the sine into the input (on both channels with `stereo`)
    // and, with `modulated`, into the modulation bus.
    template <class Filter>
    void Run(benchmark::State& state, Filter& filter, bool stereo = false, bool modulated = false)
    {
        filter.NoteOn(0, Note_c(60, 100), false, false);
        for (auto _ : state) {
            input.BeginBlock(kEngineBlockSize);
            modulation.BeginBlock(kEngineBlockSize);
            output.BeginBlock(kEngineBlockSize);
            if (stereo) {
                float* l = nullptr;
                float* r = nullptr;
                input.BeginWriteStereo(&l, &r);
                std::copy(signal.begin(), signal.end(), l);
                std::copy(signal.begin(), signal.end(), r);
                input.EndWriteStereo();
            } else {
                Write(input);
            }
            if (modulated)
                Write(modulation);
            filter.ProcessBlock(kEngineBlockSize);
            float* l = nullptr;
            float* r = nullptr;
            output.GetReadStereo(&l, &r);
            benchmark::DoNotOptimize(l[kEngineBlockSize - 1]);
        }
        state.counters["ns_per_sample"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kEngineBlockSize,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Holds the cutoff stream at one value: after the first ticks every tick has the same coefficients.
    void HoldCutoff(float value) { cutoff.fill(value); }

    InBuffer2_c input;
    InBuffer2_c modulation;
    InBuffer2_c output;

private:
    static constexpr float kZeros[kEngineBlockSize] = {};

    void Write(InBuffer2_c& bus)
    {
        float* m = nullptr;
        bus.BeginWrite(&m, false);
        std::copy(signal.begin(), signal.end(), m);
        bus.EndWrite();
    }

    ParaSet_c* holder = nullptr;
    std::array<float, 32> cutoff{};
    std::array<float, 32> resonance{};
    std::array<float, 32> level{};
    std::array<float, 32> pan{};
    std::array<float, kEngineBlockSize> signal{};
};

}  // namespace filterbench
