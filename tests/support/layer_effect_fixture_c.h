// A layer effect on a stereo bus pair, the way a layer runs an effect slot: the effect registered as
// a module row of its own on a fake engine, bound to layer 0's parameter set, reading an input bus
// and adding into an output bus, chunk by chunk. Used by the reverb, phaser and flanger tests and
// benchmarks; header-only so every program that includes it links it without build changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "tests/support/fake_engine.h"

namespace qxtest {

// Silence that is exactly zero, for renders that compare samples.
inline const float* ZeroBlock()
{
    static const float zeros[kEngineBlockSize] = {};
    return zeros;
}

// Stereo audio of one render.
struct StereoSignal {
    explicit StereoSignal(size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t Frames() const { return left.size(); }
    std::vector<float> left;
    std::vector<float> right;
};

template <class Effect>
class LayerEffectFixtureC {
public:
    // silence: what the buses clear to; the layer's own buses clear to kGuardBlock.
    explicit LayerEffectFixtureC(float sampleRate, const float* silence = kGuardBlock)
    {
        engine.sampleRate = sampleRate;
        engine.AddRow({&effect});
        input.Setup("fx in", kEngineBlockSize, 2, silence, false, true);
        output.Setup("fx out", kEngineBlockSize, 2, silence, false, true);
        effect.SetInputBus(&input);
        effect.SetOutputBuses(&output, nullptr);
        effect.OnNoteOn(0, Note_c(60, 100), false);
        effect.Enable();
        effect.UpdateActiveAndNotify(kUpdateEnabled);
        effect.Resume();
    }

    // Writes a raw parameter value of layer 0 the way the engine does; the effect hears it.
    void Set(int32_t index, int32_t raw) { effect.SetValue(0, index, raw); }
    int32_t Get(int32_t index) { return effect.GetValue(0, index); }
    void SetMaximum(int32_t index)
    {
        if (Parameter_c* p = effect.GetParameter(0, index))
            Set(index, p->GetMaximum());
    }

    // Renders the input (or silence where the input is shorter than `frames`) in chunks of `chunk`
    // frames through the layer's tail logic. monoInput writes only the left input as mono content.
    StereoSignal Render(const StereoSignal& in, size_t frames, int32_t chunk = kEngineBlockSize,
                        bool monoInput = false)
    {
        StereoSignal out(frames);
        for (size_t done = 0; done < frames;) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), frames - done));
            input.BeginBlock(n);
            output.BeginBlock(n);
            if (done < in.Frames()) {
                const size_t have = std::min<size_t>(static_cast<size_t>(n), in.Frames() - done);
                if (monoInput) {
                    float* l = nullptr;
                    if (input.BeginWrite(&l, false)) {
                        for (size_t i = 0; i < have; ++i)
                            l[i] += in.left[done + i];
                        input.EndWrite();
                    }
                } else {
                    float* l = nullptr;
                    float* r = nullptr;
                    if (input.BeginWriteStereo(&l, &r)) {
                        for (size_t i = 0; i < have; ++i) {
                            l[i] += in.left[done + i];
                            r[i] += in.right[done + i];
                        }
                        input.EndWriteStereo();
                    }
                }
            }
            effect.ProcessFromInput(n);
            float* l = nullptr;
            float* r = nullptr;
            if (output.GetReadStereo(&l, &r))
                for (int32_t i = 0; i < n; ++i) {
                    out.left[done + static_cast<size_t>(i)] = l[i];
                    out.right[done + static_cast<size_t>(i)] = r[i];
                }
            done += static_cast<size_t>(n);
        }
        return out;
    }

    FakeEngine engine;
    Effect effect;
    InBuffer2_c input;
    InBuffer2_c output;
};

// Test signals.
inline StereoSignal Impulse(size_t frames, float level = 1.0f)
{
    StereoSignal s(frames);
    if (frames > 0)
        s.left[0] = s.right[0] = level;
    return s;
}

// Deterministic white noise in -level..level (a small linear congruential generator).
inline StereoSignal Noise(size_t frames, float level = 1.0f, uint32_t seed = 12345u)
{
    StereoSignal s(frames);
    uint32_t x = seed;
    for (size_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        s.left[i] = level * (static_cast<float>(x >> 8) * (2.0f / 16777216.0f) - 1.0f);
        x = x * 1664525u + 1013904223u;
        s.right[i] = level * (static_cast<float>(x >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return s;
}

}  // namespace qxtest
