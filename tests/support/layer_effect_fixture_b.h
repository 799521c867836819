// A layer effect between two stereo buses, run the way a layer runs its slots: the effect is a row
// of a fake engine (one set per layer, set 0 bound), its buses are set up like the engine's layer
// buses and clear to true zeros, and a stereo signal goes through in chunks of chosen lengths. The
// fake engine also plays the host's clock (tempo, transport, bar position) for tempo-synced effects.
// Header only, so the effects' test program needs no build change for it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/process_tempo.h"
#include "framework/processor_base.h"
#include "tests/support/fake_engine.h"

namespace fxb {

inline constexpr float kZeroBlock[kEngineBlockSize] = {};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    Stereo() = default;
    explicit Stereo(size_t n) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// The same signal on both channels.
inline Stereo Both(const std::vector<float>& x)
{
    Stereo s;
    s.left = x;
    s.right = x;
    return s;
}

inline std::vector<float> Sine(double hz, double amplitude, size_t n, double rate)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate));
    return x;
}

inline std::vector<float> Constant(double value, size_t n)
{
    return std::vector<float>(n, static_cast<float>(value));
}

// White noise from a fixed seed, amplitude +-1.
inline std::vector<float> Noise(size_t n, uint32_t seed = 12345)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// The host as the fake engine reports it: tempo and, while playing, the bar position that a test
// sets before each chunk (or a clock that advances it by itself).
class HostClockEngine : public FakeEngine {
public:
    // The process-wide tempo the modules read, set through this field.
    struct Tempo {
        Tempo() { ResetProcessTempo(); }
        Tempo& operator=(double bpm)
        {
            value = bpm;
            SetProcessTempo(bpm);
            return *this;
        }
        operator double() const { return value; }
        double value = 120.0;
    } tempo;
    bool playing = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double clockRate = 44100.0;
    double hostFrame = 0.0;  // frames since the song start, advanced by the fixture per chunk

    int32_t BarLength() const
    {
        return static_cast<int32_t>(clockRate * 60.0 / tempo * 4.0 * numerator / denominator);
    }
    bool GetBarPosition(Instrument_c*, int32_t* barLength, int32_t* positionInBar, int32_t* num,
                        int32_t* den) override
    {
        const int32_t length = BarLength();
        *barLength = length;
        *positionInBar = length > 0 ? static_cast<int32_t>(std::fmod(hostFrame, static_cast<double>(length))) : 0;
        *num = numerator;
        *den = denominator;
        return playing;
    }
};

class LayerEffectFixtureB {
public:
    // Companions (an effect's own LFO) are registered as rows of their own before the effect.
    explicit LayerEffectFixtureB(VariatorBase_c& fx, float rate = 44100.0f, const float* silence = kZeroBlock,
                                 std::vector<Part_c*> companions = {})
        : effect(fx), others(std::move(companions))
    {
        input.Setup("fx in", kEngineBlockSize, 2, silence, false, true);
        output.Setup("fx out", kEngineBlockSize, 2, silence, false, true);
        effect.SetInputBus(&input);
        effect.SetOutputBuses(&output, nullptr);
        engine.sampleRate = rate;
        for (Part_c* other : others)
            engine.AddRow({other});
        engine.AddRow({&effect});
        effect.NoteOn(0, Note_c(60, 100), false, false);
        SetSampleRate(rate);
        effect.Resume();
    }

    void SetSampleRate(float rate)
    {
        engine.sampleRate = rate;
        engine.clockRate = rate;
        for (Part_c* other : others)
            other->SetSampleRate(rate);
        effect.SetSampleRate(rate);
    }
    // Writes through the module as the engine does: the row's objects bound to the set update.
    void Set(int32_t index, int32_t raw, int32_t set = 0) { effect.SetValue(set, index, raw); }
    void SetText(int32_t index, const char* text, int32_t set = 0) { effect.SetText(set, index, text); }

    // Renders the signal in chunks whose lengths repeat the pattern (each at most 256). With mono
    // set, the input is written as one channel (the left one).
    Stereo Render(const Stereo& in, const std::vector<int32_t>& chunks = {kEngineBlockSize}, bool mono = false)
    {
        Stereo out(in.size());
        size_t done = 0;
        size_t k = 0;
        while (done < in.size()) {
            const int32_t n = static_cast<int32_t>(
                std::min<size_t>(static_cast<size_t>(chunks[k++ % chunks.size()]), in.size() - done));
            RenderChunk(in, out, done, n, mono);
            done += static_cast<size_t>(n);
        }
        return out;
    }

    // Runs the block as the layer runs a slot: processing while the input holds signal, then the
    // tail. Silent input (all zeros) leaves the input bus without content.
    Stereo RenderWithTail(const Stereo& in, int32_t chunk = kEngineBlockSize)
    {
        Stereo out(in.size());
        for (size_t done = 0; done < in.size(); done += static_cast<size_t>(chunk)) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), in.size() - done));
            input.BeginBlock(n);
            output.BeginBlock(n);
            bool any = false;
            for (int32_t i = 0; i < n; ++i)
                any = any || in.left[done + static_cast<size_t>(i)] != 0.0f || in.right[done + static_cast<size_t>(i)] != 0.0f;
            if (any)
                WriteInput(in, done, n, false);
            effect.ProcessFromInput(n);
            ReadOutput(out, done, n);
            clock().hostFrame += n;
        }
        return out;
    }

    HostClockEngine& clock() { return engine; }

    VariatorBase_c& effect;
    std::vector<Part_c*> others;
    HostClockEngine engine;
    InBuffer2_c input;
    InBuffer2_c output;
    bool outputCommitted = false;  // whether the last chunk left content on the output

private:
    void WriteInput(const Stereo& in, size_t at, int32_t n, bool mono)
    {
        if (mono) {
            float* m = nullptr;
            if (input.BeginWrite(&m, false)) {
                std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(at), n, m);
                input.EndWrite();
            }
            return;
        }
        float* l = nullptr;
        float* r = nullptr;
        if (input.BeginWriteStereo(&l, &r)) {
            std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(at), n, l);
            std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(at), n, r);
            input.EndWriteStereo();
        }
    }
    void ReadOutput(Stereo& out, size_t at, int32_t n)
    {
        outputCommitted = output.HasContent();
        float* l = nullptr;
        float* r = nullptr;
        if (outputCommitted && output.GetReadStereo(&l, &r)) {
            std::copy_n(l, n, out.left.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy_n(r, n, out.right.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    void RenderChunk(const Stereo& in, Stereo& out, size_t at, int32_t n, bool mono)
    {
        input.BeginBlock(n);
        output.BeginBlock(n);
        WriteInput(in, at, n, mono);
        effect.ProcessBlock(n);
        ReadOutput(out, at, n);
        clock().hostFrame += n;
    }
};

// The largest sample difference between two renders.
inline double MaxDifference(const Stereo& a, const Stereo& b)
{
    double d = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max({d, std::fabs(static_cast<double>(a.left[i]) - b.left[i]),
                      std::fabs(static_cast<double>(a.right[i]) - b.right[i])});
    return d;
}

} // namespace fxb
