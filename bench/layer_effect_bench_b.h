// A layer effect run alone for the benchmarks: its own parameter set (four layers, set 0 bound),
// stereo input and output buses like the engine's, noise on the input, one 256-frame chunk per
// iteration. Parameters are written straight into set 0 and the effect is told.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/processor_base.h"

class EffectBenchB {
public:
    explicit EffectBenchB(VariatorBase_c& fx, float rate = 44100.0f) : effect(fx)
    {
        input.Setup("in", kEngineBlockSize, 2, kGuardBlock, false, true);
        output.Setup("out", kEngineBlockSize, 2, kGuardBlock, false, true);
        effect.DefineParameters(&holder, 4);
        effect.SetInputBus(&input);
        effect.SetOutputBuses(&output, nullptr);
        effect.NoteOn(0, Note_c(60, 100), false, false);
        effect.SetSampleRate(rate);
        effect.Resume();
        // The input keeps this content for every chunk.
        input.BeginBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        input.BeginWriteStereo(&l, &r);
        uint32_t seed = 1;
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            seed = seed * 1664525u + 1013904223u;
            l[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            r[i] = 0.5f * l[i];
        }
        input.EndWriteStereo();
    }

    void Set(int32_t index, int32_t raw)
    {
        effect.GetParameterRow(0)[index].SetValueClamped(raw);
        effect.Update(kUpdateParameter, 0, index);
    }
    void SetText(int32_t index, const char* text)
    {
        effect.GetParameterRow(0)[index].SetText(text);
        effect.Update(kUpdateParameter, 0, index);
    }

    // One chunk: the output restored to silence, the effect's block.
    void Chunk()
    {
        output.BeginBlock(kEngineBlockSize);
        effect.ProcessBlock(kEngineBlockSize);
    }
    float Probe()
    {
        float* l = nullptr;
        float* r = nullptr;
        output.GetReadStereo(&l, &r);
        return l[17] + r[200];
    }

    VariatorBase_c& effect;
    ParaSet_c* holder = nullptr;
    InBuffer2_c input;
    InBuffer2_c output;
};
