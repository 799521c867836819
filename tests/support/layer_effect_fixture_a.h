// LayerEffectRig: one layer effect between a stereo input bus and a stereo output bus, registered
// in a fake engine the way a layer holds it (own module row, parameters set 0 bound by a note-on),
// with helpers that feed signals through it in chunks of any length and collect what it wrote.
// Header only, for the tests of the delays, choruses, compressor and bit crusher.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/effect_base.h"
#include "framework/note.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_engine.h"

namespace fxtest {

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    size_t size() const { return left.size(); }
};

inline std::vector<float> Sine(double hz, double rate, size_t n, double amplitude = 0.5)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * hz * static_cast<double>(i) / rate));
    return x;
}

inline std::vector<float> Impulse(size_t n, size_t at, float height = 1.0f)
{
    std::vector<float> x(n, 0.0f);
    if (at < n)
        x[at] = height;
    return x;
}

// Seeded white noise in -amplitude..amplitude.
inline std::vector<float> Noise(size_t n, uint32_t seed, double amplitude = 0.5)
{
    std::vector<float> x(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = static_cast<float>(amplitude * (static_cast<double>(s >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

class LayerEffectRig {
public:
    // Registers the effect, sets the rate, binds layer 0's parameters with the layer's set-up
    // note-on and resumes it, as the layer does before it runs its effects.
    explicit LayerEffectRig(VariatorInst_c& fx, float rate = 44100.0f) : effect(fx)
    {
        input.Setup("fx in", kEngineBlockSize, 2, kGuardBlock, false, true);
        output.Setup("fx out", kEngineBlockSize, 2, kGuardBlock, false, true);
        engine.sampleRate = rate;
        engine.AddRow({&fx});
        if (!fx.IsEnabled())
            fx.Enable();
        fx.SetInputBus(&input);
        fx.SetOutputBuses(&output, nullptr);
        fx.NoteOn(0, Note_c(60, 100), false, false);
        fx.Resume();
        fx.ParameterChanged(0, -1);
    }

    // A parameter of layer 0, raw, through the same path as the host's changes.
    void Set(int32_t index, int32_t raw) { effect.SetValue(0, index, raw); }

    // Feeds the input through the effect in chunks cycling through `chunks`. A mono input is
    // written as mono content; `right` makes it stereo. `useTail` runs the blocks through the
    // framework's tail logic with the input on, as the layer does (a start from idle requests a
    // restart); without it the effect's block processing runs directly.
    StereoSignal Run(const std::vector<float>& left, const std::vector<float>* right = nullptr,
                     const std::vector<int32_t>& chunks = {kEngineBlockSize}, bool useTail = true)
    {
        StereoSignal out;
        out.left.resize(left.size());
        out.right.resize(left.size());
        size_t pos = 0;
        size_t c = 0;
        while (pos < left.size()) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunks[c++ % chunks.size()]),
                                                                    left.size() - pos));
            input.BeginBlock(n);
            if (right) {
                float *l = nullptr, *r = nullptr;
                if (input.BeginWriteStereo(&l, &r)) {
                    std::copy_n(left.data() + pos, n, l);
                    std::copy_n(right->data() + pos, n, r);
                    input.EndWriteStereo();
                }
            } else {
                float* m = nullptr;
                if (input.BeginWrite(&m, false)) {
                    std::copy_n(left.data() + pos, n, m);
                    input.EndWrite();
                }
            }
            output.BeginBlock(n);
            if (useTail)
                effect.ProcessWithTail(true, n);
            else
                effect.ProcessBlock(n);
            Collect(out, pos, n);
            pos += static_cast<size_t>(n);
        }
        return out;
    }

    StereoSignal Run(const std::vector<float>& left, const std::vector<float>& right,
                     const std::vector<int32_t>& chunks = {kEngineBlockSize})
    {
        return Run(left, &right, chunks);
    }

    // After the input stops: blocks through the tail logic with the input off, as the layer runs a
    // switched-off slot, until the effect stops processing or `maxFrames` have passed. Collects
    // what it wrote; `blocksProcessed` counts the blocks it still processed.
    StereoSignal RunTail(size_t maxFrames, int32_t chunk = kEngineBlockSize)
    {
        StereoSignal out;
        out.left.resize(maxFrames);
        out.right.resize(maxFrames);
        blocksProcessed = 0;
        size_t pos = 0;
        while (pos < maxFrames) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), maxFrames - pos));
            input.BeginBlock(n);
            output.BeginBlock(n);
            if (!effect.ProcessWithTail(false, n))
                break;
            ++blocksProcessed;
            Collect(out, pos, n);
            pos += static_cast<size_t>(n);
        }
        out.left.resize(pos);
        out.right.resize(pos);
        return out;
    }

    FakeEngine engine;
    InBuffer2_c input;
    InBuffer2_c output;
    VariatorInst_c& effect;
    int32_t blocksProcessed = 0;

private:
    void Collect(StereoSignal& out, size_t pos, int32_t n)
    {
        float *l = nullptr, *r = nullptr;
        if (!output.GetReadStereo(&l, &r))
            return;
        std::copy_n(l, n, out.left.data() + pos);
        std::copy_n(r, n, out.right.data() + pos);
    }
};

// The largest difference between two renders, sample by sample over both channels.
inline double LargestDifference(const StereoSignal& a, const StereoSignal& b)
{
    double d = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        d = std::max(d, static_cast<double>(std::fabs(a.left[i] - b.left[i])));
        d = std::max(d, static_cast<double>(std::fabs(a.right[i] - b.right[i])));
    }
    return d;
}

inline std::vector<float> Slice(const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min(to, x.size());
    from = std::min(from, to);
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace fxtest

namespace fxtest {

// What the robustness checks feed an effect: finite levels far above full scale and samples that
// are not numbers at all.
enum class BadInput { kLoud, kNaN, kInfinity };

inline std::vector<float> BadSignal(BadInput kind, double rate, size_t n)
{
    // +24 dBFS: 15.85 × full scale.
    std::vector<float> x = Sine(997.0, rate, n, 15.85);
    if (kind == BadInput::kNaN) {
        for (size_t i = 0; i < n; i += 37)
            x[i] = std::nanf("");
    } else if (kind == BadInput::kInfinity) {
        for (size_t i = 0; i < n; i += 53)
            x[i] = (i & 1) ? -INFINITY : INFINITY;
    }
    return x;
}

inline bool Finite(const StereoSignal& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    }
    return true;
}

inline double PeakOf(const StereoSignal& s)
{
    double p = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max({p, static_cast<double>(std::fabs(s.left[i])), static_cast<double>(std::fabs(s.right[i]))});
    return p;
}

} // namespace fxtest

namespace fxtest {

// The wet part of a render of an effect that passes its dry input at unity: output minus input.
inline std::vector<float> WetPart(const std::vector<float>& output, const std::vector<float>& input)
{
    std::vector<float> w(output.size());
    for (size_t i = 0; i < output.size(); ++i)
        w[i] = output[i] - input[i];
    return w;
}

// Instantaneous frequency of a tone, one value per window, from its zero crossings.
inline std::vector<double> FrequencyTrack(const std::vector<float>& x, double rate, size_t window)
{
    std::vector<double> track;
    for (size_t at = 0; at + window <= x.size(); at += window)
        track.push_back(qxtest::ZeroCrossingFrequency(x.data() + at, window, rate));
    return track;
}

// The rate at which a frequency track swings around its mean, from the track's own zero crossings.
inline double ModulationRate(const std::vector<double>& track, double trackRate)
{
    double mean = 0.0;
    for (double f : track)
        mean += f;
    mean /= static_cast<double>(track.size());
    std::vector<float> centred(track.size());
    for (size_t i = 0; i < track.size(); ++i)
        centred[i] = static_cast<float>(track[i] - mean);
    return qxtest::ZeroCrossingFrequency(centred.data(), centred.size(), trackRate);
}

} // namespace fxtest
