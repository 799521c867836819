// FilterVoice: a voice's filter slot as the saturator, the ladder and comb filters and the panner
// see it, for tests and nothing else: the slot's mono bus, the voice's stereo bus (and a second
// mono bus for the panner), the per-tick control streams, and a fake engine holding the module's
// row so parameter changes reach the module as they do in the instrument. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/module_base.h"
#include "framework/note.h"
#include "tests/support/fake_engine.h"

namespace qxtest {

// Buses in these tests clear to true zero, so exact values can be checked.
inline constexpr float kZeroBlock[kEngineBlockSize] = {};

inline constexpr int32_t kTicksPerBlock = kEngineBlockSize / 8;

struct FilterVoice {
    explicit FilterVoice(float rate = 44100.0f) : sampleRate(rate)
    {
        slot.Setup("slot", kEngineBlockSize, 1, kZeroBlock, true, false);
        stereo.Setup("voice", kEngineBlockSize, 2, kZeroBlock, true, false);
        second.Setup("second", kEngineBlockSize, 1, kZeroBlock, true, false);
        SetControls(1.0f, 0.0f, 1.0f, 0.0f);
        std::fill(std::begin(drive), std::end(drive), 0.0f);
    }

    // The same value in every tick of the block.
    void SetControls(float cutoffValue, float resonanceValue, float levelValue = 1.0f, float panValue = 0.0f)
    {
        std::fill(std::begin(cutoff), std::end(cutoff), cutoffValue);
        std::fill(std::begin(resonance), std::end(resonance), resonanceValue);
        std::fill(std::begin(level), std::end(level), levelValue);
        std::fill(std::begin(pan), std::end(pan), panValue);
    }

    // Registers the module in the fake engine's table at this voice's rate and wires the slot's
    // mono bus into the voice's stereo bus.
    void Register(Part_c& module)
    {
        engine.sampleRate = sampleRate;
        engine.AddRow({&module});
        module.SetInputBus(&slot);
        module.SetOutputBuses(&stereo, nullptr);
    }

    // A filter model with all four streams bound.
    template <class Filter>
    void Attach(Filter& filter)
    {
        Register(filter);
        filter.SetControlStreams(cutoff, resonance, level, pan);
    }

    static void NoteOn(Part_c& module, bool stolen = false, int32_t key = 60)
    {
        module.NoteOn(0, Note_c(key, 100), stolen, false);
    }

    // Writes one chunk of input into the slot's bus (a new chunk on every bus first).
    void BeginChunk(const float* input, int32_t n)
    {
        slot.BeginBlock(n);
        stereo.BeginBlock(n);
        second.BeginBlock(n);
        float* out = nullptr;
        if (input && slot.BeginWrite(&out, false)) {
            std::copy(input, input + n, out);
            slot.EndWrite();
        }
    }

    // Renders the input through a filter model in chunks of the given size; left and right are
    // what the model added into the voice's stereo bus.
    template <class Filter>
    void Render(Filter& filter, const std::vector<float>& input, std::vector<float>& left, std::vector<float>& right,
                int32_t chunk = kEngineBlockSize)
    {
        const int32_t total = static_cast<int32_t>(input.size());
        left.assign(input.size(), 0.0f);
        right.assign(input.size(), 0.0f);
        for (int32_t at = 0; at < total; at += chunk) {
            const int32_t n = std::min(chunk, total - at);
            BeginChunk(input.data() + at, n);
            filter.ProcessBlock(n);
            float* l = nullptr;
            float* r = nullptr;
            if (stereo.HasContent() && stereo.GetReadStereo(&l, &r)) {
                std::copy(l, l + n, left.begin() + at);
                std::copy(r, r + n, right.begin() + at);
            }
        }
    }

    float sampleRate;
    FakeEngine engine;
    InBuffer2_c slot;    // the slot's mono bus: saturator in place, filter input, panner input
    InBuffer2_c stereo;  // the voice's stereo bus: filter output; the panner's first output
    InBuffer2_c second;  // the panner's second output
    float cutoff[kTicksPerBlock];
    float resonance[kTicksPerBlock];
    float level[kTicksPerBlock];
    float pan[kTicksPerBlock];
    float drive[kTicksPerBlock];
};

// Test signals.
inline std::vector<float> Impulse(int32_t n, float amplitude = 1.0f)
{
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    if (n > 0)
        x[0] = amplitude;
    return x;
}

inline std::vector<float> Square(int32_t n, float amplitude, float periodSamples)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = (static_cast<int32_t>(i / (periodSamples * 0.5f)) & 1) ? -amplitude : amplitude;
    return x;
}

// Uniform noise in -amplitude..amplitude from a fixed seed.
inline std::vector<float> Noise(int32_t n, float amplitude, uint32_t seed = 12345u)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return x;
}

inline std::vector<float> Constant(int32_t n, float value)
{
    return std::vector<float>(static_cast<size_t>(n), value);
}

}  // namespace qxtest
