// FilterMoog_c: the ladder filter's coefficients per control tick and its four-pole kernels for
// each response.
#include "effects/ladder_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/filter_shaping.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

using filter_shaping::ClampControl;

namespace {

constexpr int32_t kLineMask = FilterMoog_c::kLineLength - 1;

// Each model: Tick (cutoff value, resonance value) computes the tick's coefficients and returns the
// level factor; Sample (x) renders one sample; Store writes the state back once per block.

// The ladder: stage arithmetic in double, the state kept as float between blocks.
template <bool kTwelve>
struct LadderLowPass {
    FilterMoog_c::State_s& s;
    float rateFactor;
    double y1, y2, y3, y4, u1, y1p, y2p, y3p;
    double k = 0.0, p = 0.0, g = 0.0;

    LadderLowPass(FilterMoog_c::State_s& state, float rate)
        : s(state), rateFactor(rate), y1(state.stage[0]), y2(state.stage[1]), y3(state.stage[2]),
          y4(state.stage[3]), u1(state.stage[4]), y1p(state.stage[5]), y2p(state.stage[6]), y3p(state.stage[7])
    {
    }
    float Tick(float cutoff, float resonance)
    {
        const float c = ClampControl(cutoff, 1e-6f, 1.0f);
        const double x = 2.0 * c - 1.0;
        // 16^(2c - 1) / 16 = 256^(c - 1): f follows the control's eight octaves, 1 at the top.
        float f = static_cast<float>(filter_shaping::Pow16(x) * 0.0625) * rateFactor;
        // The floor keeps the stages from freezing (about 8 Hz at 44.1 kHz).
        f = ClampControl(f, 4e-4f, 1.0f);
        const float r = ClampControl(resonance, 1e-6f, 0.96f);
        // The classic empirical fit for a ladder of four pole-zero one-poles (pole -k, zero at
        // Nyquist): the quadratic in f keeps the four-stage corner near f across the range.
        k = 3.6 * f - 1.6 * static_cast<double>(f) * f - 1.0;
        p = (k + 1.0) * 0.5;
        // Empirical: the feedback grows by 2r per decade of falling f; at full resonance it passes
        // the analog ladder's oscillation point (g = 4) below f ≈ 0.02.
        const float gf = (0.75f - std::log10(f * f)) * r;
        g = gf;
        s.f = f;
        s.r = r;
        s.feedback = gf;
        return 8.0f;
    }
    float Sample(float in)
    {
        // An eighth of the input, so the soft limiters act on the resonant peak rather than on the
        // signal; Tick's level factor 8 gives it back.
        const double u = in * 0.125 - g * y4;
        y1 = (u + u1) * p - k * y1;
        u1 = u;
        y2 = (y1 + y1p) * p - k * y2;
        if (kTwelve)
            y2 = filter_shaping::SoftLimit(y2);
        y3 = (y2 + y2p) * p - k * y3;
        y4 = (y3 + y3p) * p - k * y4;
        y4 = filter_shaping::SoftLimit(y4);
        y1p = y1;
        y2p = y2;
        y3p = y3;
        return static_cast<float>(kTwelve ? y2 : y4);
    }
    void Store()
    {
        const double v[8] = {y1, y2, y3, y4, u1, y1p, y2p, y3p};
        for (int32_t i = 0; i < 8; ++i)
            s.stage[i] = static_cast<float>(v[i]);
    }
};

// Four one-pole low-passes into four one-pole high-pass differences, in single precision.
struct LadderBandPass {
    FilterMoog_c::State_s& s;
    float a1, a2, a3, a4, b1, b2, b3, b4;
    float l = 0.0f;

    explicit LadderBandPass(FilterMoog_c::State_s& state)
        : s(state), a1(state.stage[0]), a2(state.stage[1]), a3(state.stage[2]), a4(state.stage[3]),
          b1(state.stage[4]), b2(state.stage[5]), b3(state.stage[6]), b4(state.stage[7])
    {
    }
    float Tick(float cutoff, float)
    {
        const float c = ClampControl(cutoff, 1e-6f, 1.0f);
        const double t = 8.0f * c - 4.0f;
        // 2^(8c - 4) / 16 = 2^(8c - 8): the same eight octaves as the low-pass, 1 at the top.
        l = static_cast<float>(filter_shaping::Pow2Band(t) * 0.0625);
        s.f = l;
        // Four low-passes and four high-passes meeting at one corner pass (1/√2)^8 = 1/16 there,
        // hence 16; the (1 - 0.9 l)² taper is empirical and lowers the level towards the top of the
        // range (to a hundredth at l = 1).
        const float d = 1.0f - 0.9f * l;
        return d * d * 16.0f;
    }
    float Sample(float in)
    {
        a1 += (in - a1) * l;
        a2 += (a1 - a2) * l;
        a3 += (a2 - a3) * l;
        a4 += (a3 - a4) * l;
        const float h1 = a4 - b1;
        const float h2 = h1 - b2;
        const float h3 = h2 - b3;
        const float h4 = h3 - b4;
        b1 += h1 * l;
        b2 += h2 * l;
        b3 += h3 * l;
        b4 += h4 * l;
        return b4;
    }
    void Store()
    {
        const float v[8] = {a1, a2, a3, a4, b1, b2, b3, b4};
        std::memcpy(s.stage, v, sizeof(v));
    }
};

// Two integrators with feedback through a fractional delay, in single precision.
struct LadderHighPass {
    FilterMoog_c::State_s& s;
    float rateFactor;
    float delayScale;
    float A, B;
    int32_t w, i1 = 0, i2 = 0;
    float f = 0.0f, r = 0.0f, phi = 0.0f;

    LadderHighPass(FilterMoog_c::State_s& state, float rate, float scale)
        : s(state), rateFactor(rate), delayScale(scale), A(state.stage[4]), B(state.stage[5]), w(state.writeIndex)
    {
    }
    float Tick(float cutoff, float resonance)
    {
        const float c = ClampControl(cutoff, 1e-6f, 1.0f);
        const double t = 10.0f * c - 5.0f;
        // 2^(10c - 5) / 32 = 2^(10c - 10): ten octaves over the control, 1 at the top.
        f = static_cast<float>(filter_shaping::Pow2Wide(t) * 0.03125);
        r = ClampControl(resonance, 1e-6f, 1.0f);
        f = ClampControl(f * rateFactor, 0.002f, 1.0f);
        // The feedback comes back after 1 / (80000 f) seconds (delay scale = rate / 80000), so the
        // resonance sits roughly at 80 kHz × f; the 1.55 samples are an empirical offset for the
        // delay the two integrators add on their own.
        const float D = delayScale / f + 1.55f;
        // The line holds 2048 samples: longer delays (rates above about 327 kHz) play at its end.
        int32_t n = D < 2046.0f ? static_cast<int32_t>(D) : 2046;
        phi = D < 2046.0f ? D - static_cast<float>(n) : 0.0f;
        i1 = (w - n) & kLineMask;
        i2 = (w - n - 1) & kLineMask;
        s.f = f;
        s.r = r;
        s.delayWhole = n;
        s.delayFraction = phi;
        return 0.5f;
    }
    float Sample(float in)
    {
        const float fb = ((1.0f - phi) * s.line[i1] + phi * s.line[i2]) * r;
        const float h1 = fb + in - A;
        A += f * h1;
        const float h2 = h1 - B;
        B += f * h2;
        // A soft limit of the fed-back sample: slope 1 at zero, largest (±1) at ±2.
        const float x = h2 / (h2 * h2 * 0.25f + 1.0f);
        s.line[w] = x;
        s.lastWritten = x;
        w = (w + 1) & kLineMask;
        i1 = (i1 + 1) & kLineMask;
        i2 = (i2 + 1) & kLineMask;
        return h2;
    }
    void Store()
    {
        s.stage[4] = A;
        s.stage[5] = B;
        s.writeIndex = w;
    }
};

// Switched off: the input itself at unity level factor.
struct LadderOff {
    float Tick(float, float) { return 1.0f; }
    float Sample(float in) { return in; }
    void Store() {}
};

} // namespace

FilterMoog_c::FilterMoog_c() = default;

int32_t FilterMoog_c::GetModuleCode() const
{
    return ('V' << 24) | ('F' << 16) | ('0' << 8) | '1';
}

void FilterMoog_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOffOn, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kType, .name = "Type ", .type = kParamList,
         .minimum = -1, .maximum = 2, .value = 1, .width = 6, .list = "LP 12 LP 24 BP 24 HP 12 "},
        {.index = kCutoff, .name = "Cutoff", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 20000, .value = 20000, .curve = 4.0f},
        {.index = kResonance, .name = "Resonance", .type = kParamNumeric, .unit = "%", .maximum = 100},
        {.index = kRoutBal, .name = "RoutBal", .type = kParamNumeric,
         .unit = "%", .minimum = -100, .maximum = 100, .decimals = 2},
        {.index = kCutKeyF, .name = "Cut KeyF", .type = kParamNumeric, .unit = "%", .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

float FilterMoog_c::GetControlValue(int32_t which)
{
    Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    switch (which) {
    case 0: {
        // v = Hz / 20000; 0.18033688 = 1 / (8 ln 2), so the control is 1 + log2(v) / 8: 1 at
        // 20 kHz, one eighth less per octave down.
        float v = row[kCutoff].GetDisplayValue() * 5e-5f;
        ApplyKeyFollow(v, row[kCutKeyF].GetDisplayValue());
        return std::log(v) * 0.18033688f + 1.0f;
    }
    case 1: return row[kResonance].GetDisplayValue() * 0.01f;
    case 2: return 1.0f;
    default: return 0.0f;
    }
}

void FilterMoog_c::SetSampleRate(float rate)
{
    if (rate > 0.0f) {
        // The coefficients are set for 44.1 kHz; faster rates scale them down (to a tenth at most).
        rateFactor.store(std::clamp(44100.0f / rate, 0.1f, 1.0f), std::memory_order_relaxed);
        delayScale.store(rate * 1.25e-5f, std::memory_order_relaxed);
    }
    VariatorTone_c::SetSampleRate(rate);
}

bool FilterMoog_c::UpdateActive()
{
    // Every kernel reads the pan stream at its ticks, so it is required like the other three.
    const bool on = streams.AllBound() &&
                    GetSampleRate() > 22000.0f;
    SetActiveFlag(on);
    return on;
}

void FilterMoog_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    VariatorTone_c::OnNoteOn(set, noteIn, stolen);
    if (!GetCurrentRow() || stolen)
        return;
    ClearFilter();
    currentLevel = 0.0f;
    levelStep = 0.0f;
    pan = 1.0f;
}

void FilterMoog_c::ClearFilter()
{
    std::fill(std::begin(state.stage), std::end(state.stage), 0.0f);
    std::fill(std::begin(state.line), std::end(state.line), 0.0f);
    state.writeIndex = 0;
    state.lastWritten = 0.0f;
}

void FilterMoog_c::ClearState()
{
    ClearFilter();
}

template <class Model>
void FilterMoog_c::RunKernel(Model model, const FilterKernelIo_s& io, int32_t n)
{
    const auto [in, left, right, cutoff, resonance, level, panValues] = io;
    float gain = currentLevel;
    float step = levelStep;
    float s = pan;
    // Every block starts a tick at its first sample.
    for (int32_t start = 0, tick = 0; start < n; start += 8, ++tick) {
        const float factor = model.Tick(cutoff[tick], resonance[tick]);
        levelTarget = level[tick] * factor;
        step = (levelTarget - gain) * 0.125f;
        s = std::clamp((panValues[tick] + 1.0f) * 0.25f + s * 0.75f, 1e-5f, 1.99999f);
        const float gl = 2.0f - s;
        const int32_t end = std::min(n, start + 8);
        for (int32_t i = start; i < end; ++i) {
            gain += step;
            const float y = model.Sample(in[i]);
            left[i] += gl * gain * y;
            right[i] += s * gain * y;
        }
    }
    model.Store();
    currentLevel = gain;
    levelStep = step;
    pan = s;
}

void FilterMoog_c::ProcessBlock(int32_t frames)
{
    Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive() || frames <= 0)
        return;
    FilterKernelIo_s io;
    if (!LoadBlockStreams(io))
        return;
    const bool on = row[kOffOn].IsOn();
    const int32_t type = row[kType].GetValue();
    if (on && (type < kLP12 || type > kHP12))
        return;
    StereoBlock_c block(*this, frames);
    if (!block.Entered())
        return;
    const int32_t n = std::min({frames, block.input->GetCapacity(), block.output->GetCapacity(), kEngineBlockSize});
    if (!OpenKernelIo(block, io))
        return;
    const float rate = rateFactor.load(std::memory_order_relaxed);
    if (!on)
        RunKernel(LadderOff{}, io, n);
    else if (type == kLP12)
        RunKernel(LadderLowPass<true>(state, rate), io, n);
    else if (type == kLP24)
        RunKernel(LadderLowPass<false>(state, rate), io, n);
    else if (type == kBP24)
        RunKernel(LadderBandPass(state), io, n);
    else
        RunKernel(LadderHighPass(state, rate, delayScale.load(std::memory_order_relaxed)), io, n);
    // A NaN or infinity that reached the filter is dropped here instead of ringing forever.
    if (!filter_shaping::AllFinite(state.stage, 8) || !std::isfinite(currentLevel) || !std::isfinite(pan)) {
        ClearFilter();
        currentLevel = 0.0f;
        levelStep = 0.0f;
        pan = 1.0f;
    }
}

void FilterMoog_c::RouteBypass(int32_t frames)
{
    RouteBypassAtStreams(frames, currentLevel, pan);
}
