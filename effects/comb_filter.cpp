// FilterCM_c: the comb filter's tuning from cutoff, the saturated inverting feedback and the two
// stereo read taps.
#include "effects/comb_filter.h"

#include <algorithm>
#include <cmath>

#include "effects/delay_line.h"
#include "effects/filter_shaping.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

using filter_shaping::ClampControl;

namespace {

constexpr float kStereoSpread = 0.29289323f;  // 1 − 1/√2
constexpr float kMinimumStereoFactor = 1.0f - kStereoSpread;

float SmoothingForRate(float rate)
{
    return std::clamp(0.2f * 44100.0f / rate, 0.02f, 0.2f);
}

// The coefficient a fresh note starts from, before the ticks glide it to the cutoff.
float SeedCoefficient(float firstCutoff, float rate)
{
    const float c0 = ClampControl(firstCutoff, 0.0f, 1.0f);
    const double x = c0 * 0.795f + 0.205f;
    const double t = 10.0 * x - 5.0;
    return static_cast<float>(filter_shaping::Pow2Wide(t) * 0.03125) * (44100.0f / rate);
}

} // namespace

FilterCM_c::FilterCM_c() = default;

FilterCM_c::~FilterCM_c()
{
    FreeSampleBuffer(line);
}

int32_t FilterCM_c::GetModuleCode() const
{
    return ('V' << 24) | ('C' << 16) | ('M' << 8) | '0';
}

void FilterCM_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kCutoff, .name = "Cutoff", .type = kParamNumeric,
         .minimum = 20, .maximum = 20480, .value = 20480, .curve = 4.0f},
        {.index = kResonance, .name = "Resonance", .type = kParamNumeric, .maximum = 100},
        {.index = kCutKeyF, .name = "Cut KeyF", .type = kParamNumeric, .maximum = 100, .decimals = 2},
        {.index = kStereo, .name = "Stereo", .type = kParamNumeric, .maximum = 100, .decimals = 2, .curve = 4.0f},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

void FilterCM_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    Parameter_c* row = GetCurrentRow();
    if (reason == kUpdateTempo || !row)
        return;
    float v = row[kCutoff].GetDisplayValue() * 5e-5f;
    resonanceControl.store(row[kResonance].GetDisplayValue() * 0.01f, std::memory_order_relaxed);
    sigma.store(1.0f - row[kStereo].GetDisplayValue() * kStereoSpread, std::memory_order_relaxed);
    ApplyKeyFollow(v, row[kCutKeyF].GetDisplayValue());
    cutoffControl.store(std::log(v) * 0.1442695f + 1.0f, std::memory_order_relaxed);
}

float FilterCM_c::GetControlValue(int32_t which)
{
    if (which == 0)
        return cutoffControl.load(std::memory_order_relaxed);
    if (which == 1)
        return resonanceControl.load(std::memory_order_relaxed);
    return 0.0f;
}

double FilterCM_c::LongestDelay(float rate)
{
    // The smallest coefficient is either a seed at cutoff 0 or where the ticks settle at cutoff 0
    // (F = P(-5)^4 × 0.06125 × κ / 0.2); the longer tap divides by the smallest stereo factor too.
    const double settled = filter_shaping::Pow2Wide(-5.0) * 0.06125 * SmoothingForRate(rate) / 0.2;
    const double seeded = SeedCoefficient(0.0f, rate);
    const double smallest = std::min(settled, seeded) * 0.999;
    return 0.001 * (0.05 * rate) / (kMinimumStereoFactor * smallest);
}

void FilterCM_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    if (!(rate > 10000.0f))
        return;
    // The nominal line holds 50 ms; above about 98 kHz the longest tap outgrows it, so the line
    // grows until that tap (plus the glide of one tick) fits.
    int32_t length = 1;
    const int32_t nominal = static_cast<int32_t>(0.05f * rate);
    while (length <= nominal)
        length <<= 1;
    const double longest = LongestDelay(rate) + 16.0;
    while (length < longest && length < (1 << 24))
        length <<= 1;
    float* fresh = AllocSampleBuffer(length);
    if (!fresh)
        return;  // keeps the old line and rate
    // The render must not read the line while it is swapped: hold it off, swap, let it run again.
    const bool wasEnabled = IsEnabled();
    Disable();
    float* old = line;
    line = fresh;
    lineLength = length;
    mask = length - 1;
    window = 0.05f * rate;
    kappa = SmoothingForRate(rate);
    writeIndex = lineLength;
    p1 = p2 = static_cast<double>(lineLength);
    increment1 = increment2 = 0.0;
    VariatorTone_c::SetSampleRate(rate);
    FreeSampleBuffer(old);
    if (wasEnabled)
        Enable();
}

bool FilterCM_c::UpdateActive()
{
    // The pan stream is read at every tick, so it is required like the other three.
    const bool on = streams.AllBound() &&
                    GetSampleRate() > 22000.0f && line;
    SetActiveFlag(on);
    return on;
}

void FilterCM_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    VariatorTone_c::OnNoteOn(set, noteIn, stolen);
    if (stolen || !BeginProcessing())
        return;
    if (line && GetSampleRate() > 0.0f) {
        currentLevel = 0.0f;
        levelStep = 0.0f;
        pan = 1.0f;
        const float* cutoff = streams.cutoff.load(std::memory_order_acquire);
        F = SeedCoefficient(cutoff ? cutoff[0] : cutoffControl.load(std::memory_order_relaxed), GetSampleRate());
        const float s = sigma.load(std::memory_order_relaxed);
        writeIndex = lineLength;
        p1 = lineLength - 0.001 * window * s / F;
        p2 = lineLength - 0.001 * window / (s * F);
        increment1 = increment2 = 0.0;
        const int32_t lo = std::max(0, std::min(static_cast<int32_t>(p1) - 1, static_cast<int32_t>(p2) - 1));
        std::fill(line + lo, line + lineLength, 0.0f);
    }
    EndProcessing();
}

void FilterCM_c::ProcessBlock(int32_t frames)
{
    if (!IsActive() || frames <= 0)
        return;
    FilterKernelIo_s io;
    if (!LoadBlockStreams(io))
        return;
    StereoBlock_c block(*this, frames);
    if (!block.Entered() || !line || !OpenKernelIo(block, io))
        return;
    const int32_t n = std::min({frames, block.input->GetCapacity(), block.output->GetCapacity(), kEngineBlockSize});
    const auto [in, left, right, cutoff, resonance, level, panValues] = io;
    float* const buffer = line;
    const int32_t m = mask;
    const double spread = sigma.load(std::memory_order_relaxed);
    const double reach = 0.001 * window;
    int32_t w = writeIndex;
    double q1 = p1, q2 = p2;
    float Fs = F;
    float gain = currentLevel;
    float step = levelStep;
    float s = pan;
    double a = feedback;
    for (int32_t start = 0, tick = 0; start < n; start += 8, ++tick) {
        const double r = ClampControl(resonance[tick], 0.0f, 1.0f);
        a = 0.995 - (1.0 - r) * (1.0 - r) * 0.995;
        const float e = ClampControl(cutoff[tick], 0.0f, 1.0f);
        Fs = static_cast<float>(filter_shaping::Pow2Wide(10.0f * e - 5.0f) * 0.06125 * kappa + Fs * 0.8);
        // Each tap glides over the tick to lie its delay behind the write index at the tick's end.
        const double ahead = static_cast<float>(w + 8);
        const double target1 = static_cast<float>(ahead - reach * spread / Fs);
        const double target2 = static_cast<float>(ahead - reach / (spread * Fs));
        const double step1 = (target1 - q1) * 0.125;
        const double step2 = (target2 - q2) * 0.125;
        const float rr = static_cast<float>(r);
        levelTarget = (1.0f - (1.0f - e * 0.25f) * rr * rr * 0.5f) * level[tick] * 4.0f;
        step = (levelTarget - gain) * 0.125f;
        s = std::clamp((panValues[tick] + 1.0f) * 0.25f + s * 0.75f, 1e-5f, 1.99999f);
        const float gl = 2.0f - s;
        const int32_t end = std::min(n, start + 8);
        for (int32_t i = start; i < end; ++i) {
            gain += step;
            const float x = in[i] * 0.25f;
            const int32_t i1 = FloorIndex(q1);
            const float f1 = static_cast<float>(q1 - i1);
            const float y1 = (1.0f - f1) * buffer[i1 & m] + f1 * buffer[(i1 + 1) & m];
            const int32_t i2 = FloorIndex(q2);
            const float f2 = static_cast<float>(q2 - i2);
            const float y2 = (1.0f - f2) * buffer[i2 & m] + f2 * buffer[(i2 + 1) & m];
            const float v = static_cast<float>(-x - (y1 + y2) * 0.5 * a);
            buffer[w & m] = filter_shaping::SoftLimit(v);
            ++w;
            q1 += step1;
            q2 += step2;
            left[i] += (y1 + x) * gl * gain;
            right[i] += (y2 + x) * s * gain;
        }
        increment1 = step1;
        increment2 = step2;
    }
    // Positions are single precision at the ticks: keep the write index within two line lengths so
    // the taps stay as fine on a long note as at its start.
    if (w >= 2 * lineLength) {
        w -= lineLength;
        q1 -= lineLength;
        q2 -= lineLength;
    }
    writeIndex = w;
    p1 = q1;
    p2 = q2;
    F = Fs;
    feedback = static_cast<float>(a);
    if (!std::isfinite(gain) || !std::isfinite(step)) {
        gain = 0.0f;
        step = 0.0f;
    }
    currentLevel = gain;
    levelStep = step;
    pan = s;
}

void FilterCM_c::RouteBypass(int32_t frames)
{
    RouteBypassAtStreams(frames, currentLevel, pan);
}
