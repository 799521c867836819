// LayerEffectRig: one layer effect between a stereo input bus and a stereo output bus, run the way
// a layer runs its slots: the effect (and any companions, such as an effect's own LFO) registered as
// rows of a fake engine, layer 0's parameter set bound by a note-on, and signals fed through in
// chunks of any length. The fake engine also plays the host's clock (tempo, transport, bar
// position) for tempo-synced effects. Test signals and measures for the effects' tests come with it.
// Header only, so every program that includes it links it without build changes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/module_base.h"
#include "framework/note.h"
#include "framework/process_tempo.h"
#include "framework/processor_base.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_engine.h"

namespace fxtest {

// Silence that is exactly zero, for renders that compare samples; the layer's own buses clear to
// kGuardBlock.
inline constexpr float kZeroBlock[kEngineBlockSize] = {};

struct StereoSignal {
    explicit StereoSignal(size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t size() const { return left.size(); }
    std::vector<float> left;
    std::vector<float> right;
};

// The same signal on both channels.
inline StereoSignal Both(const std::vector<float>& x)
{
    StereoSignal s;
    s.left = x;
    s.right = x;
    return s;
}

inline std::vector<float> Sine(double hz, double rate, size_t n, double amplitude = 0.5)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * hz * static_cast<double>(i) / rate));
    return x;
}

inline std::vector<float> Constant(double value, size_t n)
{
    return std::vector<float>(n, static_cast<float>(value));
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
    return qxtest::SeededNoise(n, seed, amplitude);
}

// An impulse on both channels at the first frame.
inline StereoSignal StereoImpulse(size_t frames, float level = 1.0f)
{
    StereoSignal s(frames);
    if (frames > 0)
        s.left[0] = s.right[0] = level;
    return s;
}

// Seeded white noise in -level..level, the channels taking the generator's values in turn.
inline StereoSignal StereoNoise(size_t frames, float level = 1.0f, uint32_t seed = 12345u)
{
    const std::vector<float> both = Noise(2 * frames, seed, level);
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = both[2 * i];
        s.right[i] = both[2 * i + 1];
    }
    return s;
}

// The host as the fake engine reports it: tempo and, while playing, the bar position that a test
// sets before each chunk (or a clock that advances it by itself).
class HostClockEngine : public FakeEngine {
public:
    // The process-wide tempo the modules read, set through this field; a tempo set here is undone
    // when the engine goes, so that it does not leak into the next test.
    struct Tempo {
        Tempo() : value(GetProcessTempo()) {}
        Tempo(const Tempo&) = delete;
        Tempo& operator=(const Tempo&) = delete;
        ~Tempo()
        {
            if (changed)
                ResetProcessTempo();
        }
        Tempo& operator=(double bpm)
        {
            value = bpm;
            changed = true;
            SetProcessTempo(bpm);
            return *this;
        }
        operator double() const { return value; }
        double value;
        bool changed = false;
    } tempo;
    bool playing = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double clockRate = 44100.0;
    double hostFrame = 0.0;  // frames since the song start, advanced by the rig per chunk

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

class LayerEffectRig {
public:
    // Registers the companions and then the effect as rows, wires the buses (clearing to `silence`),
    // enables the effect, binds layer 0's parameters with the layer's set-up note-on, sets the rate
    // and resumes it, as the layer does before it runs its effects.
    explicit LayerEffectRig(VariatorBase_c& fx, float rate = 44100.0f, const float* silence = kGuardBlock,
                            std::vector<Part_c*> companions = {})
        : effect(fx), others(std::move(companions))
    {
        input.Setup("fx in", kEngineBlockSize, 2, silence, false, true);
        output.Setup("fx out", kEngineBlockSize, 2, silence, false, true);
        engine.sampleRate = rate;
        for (Part_c* other : others)
            engine.AddRow({other});
        engine.AddRow({&effect});
        if (!effect.IsEnabled()) {
            effect.Enable();
            effect.UpdateActiveAndNotify(kUpdateEnabled);
        }
        effect.SetInputBus(&input);
        effect.SetOutputBuses(&output, nullptr);
        effect.NoteOn(0, Note_c(60, 100), false, false);
        SetSampleRate(rate);
        effect.Resume();
        effect.ParameterChanged(0, -1);
    }

    void SetSampleRate(float rate)
    {
        engine.sampleRate = rate;
        engine.clockRate = rate;
        for (Part_c* other : others)
            other->SetSampleRate(rate);
        effect.SetSampleRate(rate);
    }

    // A parameter, raw, through the same path as the host's changes: the row's objects bound to
    // the set update.
    void Set(int32_t index, int32_t raw, int32_t set = 0) { effect.SetValue(set, index, raw); }
    void SetText(int32_t index, const char* text, int32_t set = 0) { effect.SetText(set, index, text); }
    int32_t Get(int32_t index) { return effect.GetValue(0, index); }

    // Feeds the input through the effect in chunks cycling through `chunks`. A mono input is
    // written as mono content; `right` makes it stereo. `useTail` runs the blocks through the
    // framework's tail logic with the input on, as the layer does (a start from idle requests a
    // restart); without it the effect's block processing runs directly.
    StereoSignal Run(const std::vector<float>& left, const std::vector<float>* right = nullptr,
                     const std::vector<int32_t>& chunks = {kEngineBlockSize}, bool useTail = true)
    {
        const Feed feed{left.data(), right ? right->data() : nullptr, left.size()};
        return Pass(feed, left.size(), chunks, useTail ? Drive::kTailOn : Drive::kBlock);
    }

    StereoSignal Run(const std::vector<float>& left, const std::vector<float>& right,
                     const std::vector<int32_t>& chunks = {kEngineBlockSize})
    {
        return Run(left, &right, chunks);
    }

    // After the input stops: blocks through the tail logic with the input off, as the layer runs a
    // switched-off slot, until the effect stops processing or `maxFrames` have passed. Collects
    // what it wrote.
    StereoSignal RunTail(size_t maxFrames, int32_t chunk = kEngineBlockSize)
    {
        return Pass(Feed{}, maxFrames, {chunk}, Drive::kTailOff);
    }

    // Renders the signal through the effect's block processing in chunks whose lengths repeat the
    // pattern (each at most 256). With mono set, the input is written as one channel (the left).
    StereoSignal Render(const StereoSignal& in, const std::vector<int32_t>& chunks = {kEngineBlockSize},
                        bool mono = false)
    {
        const Feed feed{in.left.data(), mono ? nullptr : in.right.data(), in.size()};
        return Pass(feed, in.size(), chunks, Drive::kBlock);
    }

    // Runs the blocks as the layer runs a slot: processing while the input holds signal, then the
    // tail. Silent chunks (all zeros) leave the input bus without content.
    StereoSignal RenderWithTail(const StereoSignal& in, int32_t chunk = kEngineBlockSize)
    {
        Feed feed{in.left.data(), in.right.data(), in.size()};
        feed.skipSilence = true;
        return Pass(feed, in.size(), {chunk}, Drive::kFromInput);
    }

    // Renders `frames` through the layer's tail logic, the input (silence where it is shorter)
    // mixed into the input bus as a module would. monoInput writes only the left input as mono.
    StereoSignal RenderFromInput(const StereoSignal& in, size_t frames, int32_t chunk = kEngineBlockSize,
                                 bool monoInput = false)
    {
        Feed feed{in.left.data(), monoInput ? nullptr : in.right.data(), in.size()};
        feed.mix = true;
        return Pass(feed, frames, {chunk}, Drive::kFromInput);
    }

    VariatorBase_c& effect;
    std::vector<Part_c*> others;
    HostClockEngine engine;
    InBuffer2_c input;
    InBuffer2_c output;
    bool outputCommitted = false;  // whether the last chunk left content on the output

private:
    enum class Drive { kBlock, kTailOn, kTailOff, kFromInput };

    // What goes into the input bus: left alone is mono content.
    struct Feed {
        const float* left = nullptr;
        const float* right = nullptr;
        size_t frames = 0;
        bool mix = false;          // add into the bus instead of writing over it
        bool skipSilence = false;  // an all-zero chunk writes nothing
    };

    StereoSignal Pass(const Feed& feed, size_t frames, const std::vector<int32_t>& chunks, Drive drive)
    {
        StereoSignal out(frames);
        size_t pos = 0;
        size_t c = 0;
        while (pos < frames) {
            const int32_t n = static_cast<int32_t>(
                std::min<size_t>(static_cast<size_t>(chunks[c++ % chunks.size()]), frames - pos));
            input.BeginBlock(n);
            output.BeginBlock(n);
            WriteInput(feed, pos, n);
            if (!Process(drive, n) && drive == Drive::kTailOff)
                break;
            Collect(out, pos, n);
            engine.hostFrame += n;
            pos += static_cast<size_t>(n);
        }
        out.left.resize(pos);
        out.right.resize(pos);
        return out;
    }

    bool Process(Drive drive, int32_t n)
    {
        switch (drive) {
        case Drive::kBlock:
            effect.ProcessBlock(n);
            return true;
        case Drive::kTailOn:
            return effect.ProcessWithTail(true, n);
        case Drive::kTailOff:
            return effect.ProcessWithTail(false, n);
        case Drive::kFromInput:
            return effect.ProcessFromInput(n);
        }
        return false;
    }

    void WriteInput(const Feed& feed, size_t at, int32_t n)
    {
        if (!feed.left || at >= feed.frames)
            return;
        const size_t have = std::min<size_t>(static_cast<size_t>(n), feed.frames - at);
        if (feed.skipSilence && IsZero(feed.left + at, have) && (!feed.right || IsZero(feed.right + at, have)))
            return;
        if (!feed.right) {
            float* m = nullptr;
            if (input.BeginWrite(&m, false)) {
                Place(m, feed.left + at, have, feed.mix);
                input.EndWrite();
            }
            return;
        }
        float* l = nullptr;
        float* r = nullptr;
        if (input.BeginWriteStereo(&l, &r)) {
            Place(l, feed.left + at, have, feed.mix);
            Place(r, feed.right + at, have, feed.mix);
            input.EndWriteStereo();
        }
    }

    static bool IsZero(const float* x, size_t n)
    {
        return std::all_of(x, x + n, [](float v) { return v == 0.0f; });
    }

    static void Place(float* bus, const float* x, size_t n, bool mix)
    {
        for (size_t i = 0; i < n; ++i)
            bus[i] = mix ? bus[i] + x[i] : x[i];
    }

    void Collect(StereoSignal& out, size_t pos, int32_t n)
    {
        outputCommitted = output.HasContent();
        float* l = nullptr;
        float* r = nullptr;
        if (!output.GetReadStereo(&l, &r))
            return;
        std::copy_n(l, n, out.left.data() + pos);
        std::copy_n(r, n, out.right.data() + pos);
    }
};

// A rig that owns its effect, for tests that reach into the effect's own members.
template <class Effect>
struct OwnedEffect {
    Effect effect;
};

template <class Effect>
class OwnedEffectRig : public OwnedEffect<Effect>, public LayerEffectRig {
public:
    explicit OwnedEffectRig(float rate, const float* silence = kGuardBlock)
        : LayerEffectRig(OwnedEffect<Effect>::effect, rate, silence)
    {
    }
    using OwnedEffect<Effect>::effect;
};

// The largest sample difference between two renders, over both channels.
inline double LargestDifference(const StereoSignal& a, const StereoSignal& b)
{
    double d = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max({d, std::fabs(static_cast<double>(a.left[i]) - b.left[i]),
                      std::fabs(static_cast<double>(a.right[i]) - b.right[i])});
    return d;
}

inline std::vector<float> Slice(const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min(to, x.size());
    from = std::min(from, to);
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
}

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
