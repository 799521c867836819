// A fake voice around one voice filter model (`FilterSV3_c`, `FilterXM_c`): the filter's parameter
// row, its input bus, the second (modulation) input bus, the stereo output bus and the four
// per-tick control streams, and a render that feeds a signal through in chunks the way the voice
// does. Buses clear to true zeros so that outputs can be compared exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "framework/audio_bus.h"
#include "framework/note.h"
#include "framework/parameter_set.h"
#include "tests/support/audio_measure.h"

namespace qxtest {

inline const float kZeroBlock[kEngineBlockSize] = {};

struct StereoRender {
    std::vector<float> left;
    std::vector<float> right;
    // Chunks whose output bus was committed.
    int32_t committedChunks = 0;
};

template <class Filter>
class VoiceFilterFixture {
public:
    static constexpr int32_t kTicks = kEngineBlockSize / 8;

    explicit VoiceFilterFixture(float sampleRate = 44100.0f)
    {
        filter.DefineParameters(&holder, 4);
        input.Setup("filter in", kEngineBlockSize, 2, kZeroBlock, true, false);
        modulation.Setup("filter mod", kEngineBlockSize, 1, kZeroBlock, true, false);
        output.Setup("voice out", kEngineBlockSize, 2, kZeroBlock, true, false);
        filter.SetInputBus(&input);
        filter.SetSecondInputBus(&modulation);
        filter.SetOutputBuses(&output, nullptr);
        SetControls(1.0f, 0.0f, 1.0f, 0.0f);
        BindStreams();
        filter.SetSampleRate(sampleRate);
    }

    void BindStreams()
    {
        filter.SetControlStreams(cutoff.data(), resonance.data(), level.data(), pan.data());
    }
    // Every tick of the chunk gets the same values.
    void SetControls(float cutoffValue, float resonanceValue, float levelValue, float panValue)
    {
        cutoff.fill(cutoffValue);
        resonance.fill(resonanceValue);
        level.fill(levelValue);
        pan.fill(panValue);
    }
    void SetParameter(int32_t index, int32_t raw) { filter.SetValue(0, index, raw); }
    void NoteOn(int32_t key = 60, bool stolen = false) { filter.NoteOn(0, Note_c(key, 100), stolen, false); }

    // Feeds x (and xRight as a second channel, mod into the second input bus when given) through
    // the filter in chunks of `chunk` frames.
    StereoRender Render(const std::vector<float>& x, int32_t chunk = kEngineBlockSize,
                        const std::vector<float>* xRight = nullptr, const std::vector<float>* mod = nullptr)
    {
        StereoRender result;
        result.left.assign(x.size(), 0.0f);
        result.right.assign(x.size(), 0.0f);
        for (size_t start = 0; start < x.size(); start += static_cast<size_t>(chunk)) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), x.size() - start));
            input.BeginBlock(n);
            modulation.BeginBlock(n);
            output.BeginBlock(n);
            if (xRight) {
                float* l = nullptr;
                float* r = nullptr;
                input.BeginWriteStereo(&l, &r);
                std::copy_n(x.data() + start, n, l);
                std::copy_n(xRight->data() + start, n, r);
                input.EndWriteStereo();
            } else {
                float* m = nullptr;
                input.BeginWrite(&m, false);
                std::copy_n(x.data() + start, n, m);
                input.EndWrite();
            }
            if (mod) {
                float* m = nullptr;
                modulation.BeginWrite(&m, false);
                std::copy_n(mod->data() + start, n, m);
                modulation.EndWrite();
            }
            filter.ProcessBlock(n);
            if (output.HasContent()) {
                ++result.committedChunks;
                float* l = nullptr;
                float* r = nullptr;
                output.GetReadStereo(&l, &r);
                std::copy_n(l, n, result.left.data() + start);
                std::copy_n(r, n, result.right.data() + start);
            }
        }
        return result;
    }

    ParaSet_c* holder = nullptr;
    Filter filter;
    InBuffer2_c input;
    InBuffer2_c modulation;
    InBuffer2_c output;
    std::array<float, kTicks> cutoff{};
    std::array<float, kTicks> resonance{};
    std::array<float, kTicks> level{};
    std::array<float, kTicks> pan{};
};

// A unit impulse followed by silence.
inline std::vector<float> Impulse(size_t n, float height = 1.0f)
{
    std::vector<float> x(n, 0.0f);
    if (n > 0)
        x[0] = height;
    return x;
}

}  // namespace qxtest

namespace qxtest {

// Magnitude response (bins 0..N/2 of an N-point FFT) of a voice filter to an impulse of the given
// height, after `settle` frames of silence that let the per-tick coefficient glide come to rest.
template <class Filter>
std::vector<double> ImpulseResponseSpectrum(VoiceFilterFixture<Filter>& f, size_t n, float height = 1.0f,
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
