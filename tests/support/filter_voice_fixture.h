// FilterVoice: a voice's filter slot as its modules see it, for tests and nothing else: the slot's
// bus (mono for the saturator, the ladder and comb filters and the panner; stereo for the
// state-variable and nonlinear models), the voice's stereo bus, a second mono bus (the panner's
// second output, or a filter's modulation input), the per-tick control streams, and a fake engine
// that can hold the module's row so parameter changes reach it as they do in the instrument. A
// render feeds a signal through in chunks the way the voice does. Buses clear to true zeros so that
// outputs can be compared exactly. Header only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/module_base.h"
#include "framework/note.h"
#include "framework/parameter_set.h"
#include "tests/support/audio_measure.h"
#include "tests/support/fake_engine.h"

namespace qxtest {

// Buses in these tests clear to true zero, so exact values can be checked.
inline constexpr float kZeroBlock[kEngineBlockSize] = {};

inline constexpr int32_t kTicksPerBlock = kEngineBlockSize / 8;

struct StereoRender {
    std::vector<float> left;
    std::vector<float> right;
    // Chunks whose output bus was committed.
    int32_t committedChunks = 0;
};

// The ways a filter model can be bound badly in its slot; each must leave it rendering nothing.
enum class BadBinding {
    kNone,
    kNoCutoff,
    kNoResonance,
    kNoLevel,
    kNoPan,
    kNoInput,
    kNoOutput,
    kOutputIsInput,
    kNarrowOutput,  // a one-channel output bus
    kLowRate,       // 22000 Hz
};

// Every bad binding, with the words a test traces it by.
struct BadBindingCase {
    const char* what;
    BadBinding binding;
};
inline constexpr BadBindingCase kEveryBadBinding[] = {
    {"no cutoff stream", BadBinding::kNoCutoff},
    {"no resonance stream", BadBinding::kNoResonance},
    {"no level stream", BadBinding::kNoLevel},
    {"no pan stream", BadBinding::kNoPan},
    {"no input bus", BadBinding::kNoInput},
    {"no output bus", BadBinding::kNoOutput},
    {"output is the input", BadBinding::kOutputIsInput},
    {"mono output bus", BadBinding::kNarrowOutput},
    {"rate of 22000 Hz", BadBinding::kLowRate},
};

struct FilterVoice {
    explicit FilterVoice(float rate = 44100.0f, int32_t slotChannels = 1) : sampleRate(rate)
    {
        slot.Setup("slot", kEngineBlockSize, slotChannels, kZeroBlock, true, false);
        stereo.Setup("voice", kEngineBlockSize, 2, kZeroBlock, true, false);
        second.Setup("second", kEngineBlockSize, 1, kZeroBlock, true, false);
        SetControls(1.0f, 0.0f, 1.0f, 0.0f);
    }

    // The same value in every tick of the block.
    void SetControls(float cutoffValue, float resonanceValue, float levelValue = 1.0f, float panValue = 0.0f)
    {
        cutoff.fill(cutoffValue);
        resonance.fill(resonanceValue);
        level.fill(levelValue);
        pan.fill(panValue);
    }

    // Registers the module in the fake engine's table at this voice's rate and wires the slot's
    // bus into the voice's stereo bus.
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
        BindStreams(filter);
    }

    template <class Filter>
    void BindStreams(Filter& filter)
    {
        filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), pan.data());
    }

    // Binds the model badly in one way, the rest as it was; `narrow` is the one-channel output
    // bus (the second bus when none is given).
    template <class Filter>
    void BindBadly(Filter& filter, BadBinding how, InBuffer2_c* narrow = nullptr)
    {
        switch (how) {
        case BadBinding::kNone:
            break;
        case BadBinding::kNoCutoff:
            filter.SetControlStreams(nullptr, resonance.data(), level.data(), pan.data());
            break;
        case BadBinding::kNoResonance:
            filter.SetControlStreams(cutoff.data(), nullptr, level.data(), pan.data());
            break;
        case BadBinding::kNoLevel:
            filter.SetControlStreams(cutoff.data(), resonance.data(), nullptr, pan.data());
            break;
        case BadBinding::kNoPan:
            filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), nullptr);
            break;
        case BadBinding::kNoInput:
            filter.SetInputBus(nullptr);
            break;
        case BadBinding::kNoOutput:
            filter.SetOutputBuses(nullptr, nullptr);
            break;
        case BadBinding::kOutputIsInput:
            filter.SetOutputBuses(&slot, nullptr);
            break;
        case BadBinding::kNarrowOutput:
            filter.SetOutputBuses(narrow ? narrow : &second, nullptr);
            break;
        case BadBinding::kLowRate:
            filter.SetSampleRate(22000.0f);
            break;
        }
    }

    static void NoteOn(Part_c& module, bool stolen = false, int32_t key = 60)
    {
        module.NoteOn(0, Note_c(key, 100), stolen, false);
    }

    // A new chunk on every bus, then one chunk of input into the slot's bus: mono, or stereo with
    // `right`; `mod` goes into the second bus.
    void BeginChunk(const float* input, int32_t n, const float* right = nullptr, const float* mod = nullptr)
    {
        slot.BeginBlock(n);
        stereo.BeginBlock(n);
        second.BeginBlock(n);
        if (input && right) {
            float* l = nullptr;
            float* r = nullptr;
            if (slot.BeginWriteStereo(&l, &r)) {
                std::copy_n(input, n, l);
                std::copy_n(right, n, r);
                slot.EndWriteStereo();
            }
        } else if (input) {
            WriteMono(slot, input, n);
        }
        if (mod)
            WriteMono(second, mod, n);
    }

    // Feeds x (and xRight as a second channel, mod into the second bus when given) through a
    // filter model in chunks of `chunk` frames; the result is what the model added into the
    // voice's stereo bus.
    template <class Filter>
    StereoRender Render(Filter& filter, const std::vector<float>& x, int32_t chunk = kEngineBlockSize,
                        const std::vector<float>* xRight = nullptr, const std::vector<float>* mod = nullptr)
    {
        StereoRender result;
        result.left.assign(x.size(), 0.0f);
        result.right.assign(x.size(), 0.0f);
        const int32_t total = static_cast<int32_t>(x.size());
        for (int32_t at = 0; at < total; at += chunk) {
            const int32_t n = std::min(chunk, total - at);
            BeginChunk(x.data() + at, n, xRight ? xRight->data() + at : nullptr, mod ? mod->data() + at : nullptr);
            filter.ProcessBlock(n);
            float* l = nullptr;
            float* r = nullptr;
            if (stereo.HasContent()) {
                ++result.committedChunks;
                if (stereo.GetReadStereo(&l, &r)) {
                    std::copy_n(l, n, result.left.begin() + at);
                    std::copy_n(r, n, result.right.begin() + at);
                }
            }
        }
        return result;
    }

    template <class Filter>
    void Render(Filter& filter, const std::vector<float>& input, std::vector<float>& left, std::vector<float>& right,
                int32_t chunk = kEngineBlockSize)
    {
        StereoRender out = Render(filter, input, chunk);
        left = std::move(out.left);
        right = std::move(out.right);
    }

    float sampleRate;
    FakeEngine engine;
    InBuffer2_c slot;    // the slot's bus: saturator in place, filter input, panner input
    InBuffer2_c stereo;  // the voice's stereo bus: filter output; the panner's first output
    InBuffer2_c second;  // the panner's second output; a filter's modulation input
    std::array<float, kTicksPerBlock> cutoff{};
    std::array<float, kTicksPerBlock> resonance{};
    std::array<float, kTicksPerBlock> level{};
    std::array<float, kTicksPerBlock> pan{};
    std::array<float, kTicksPerBlock> drive{};

private:
    static void WriteMono(InBuffer2_c& bus, const float* x, int32_t n)
    {
        float* m = nullptr;
        if (bus.BeginWrite(&m, false)) {
            std::copy_n(x, n, m);
            bus.EndWrite();
        }
    }
};

// A voice that owns its filter model (`FilterSV3_c`, `FilterXM_c`): the filter declares its own
// parameter row, reads a stereo slot bus and the second bus as its modulation input.
template <class Filter>
class OwnedFilterVoice : public FilterVoice {
public:
    static constexpr int32_t kTicks = kTicksPerBlock;

    explicit OwnedFilterVoice(float rate = 44100.0f) : FilterVoice(rate, 2)
    {
        filter.DefineParameters(&holder, 4);
        filter.SetInputBus(&slot);
        filter.SetSecondInputBus(&second);
        filter.SetOutputBuses(&stereo, nullptr);
        BindStreams();
        filter.SetSampleRate(rate);
    }

    void BindStreams() { FilterVoice::BindStreams(filter); }
    void SetParameter(int32_t index, int32_t raw) { filter.SetValue(0, index, raw); }
    void NoteOn(int32_t key = 60, bool stolen = false) { FilterVoice::NoteOn(filter, stolen, key); }

    StereoRender Render(const std::vector<float>& x, int32_t chunk = kEngineBlockSize,
                        const std::vector<float>* xRight = nullptr, const std::vector<float>* mod = nullptr)
    {
        return FilterVoice::Render(filter, x, chunk, xRight, mod);
    }

    ParaSet_c* holder = nullptr;
    Filter filter;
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
    return SeededNoise(static_cast<size_t>(n), seed, amplitude);
}

inline std::vector<float> Constant(int32_t n, float value)
{
    return std::vector<float>(static_cast<size_t>(n), value);
}

// Magnitude response (bins 0..N/2 of an N-point FFT) of a voice filter to an impulse of the given
// height, after `settle` frames of silence that let the per-tick coefficient glide come to rest.
template <class Filter>
std::vector<double> ImpulseResponseSpectrum(OwnedFilterVoice<Filter>& f, size_t n, float height = 1.0f,
                                            size_t settle = 4096)
{
    std::vector<float> x(settle + n, 0.0f);
    x[settle] = height;
    const StereoRender out = f.Render(x);
    std::vector<float> response(out.left.begin() + static_cast<std::ptrdiff_t>(settle), out.left.end());
    for (float& v : response)
        v /= height;
    return MagnitudeSpectrum(response.data(), response.size(), false);
}

}  // namespace qxtest
