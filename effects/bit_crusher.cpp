#include "effects/bit_crusher.h"

#include <algorithm>
#include <cmath>

#include "effects/sample_guard.h"
#include "framework/parameter.h"

namespace {

constexpr int32_t kCode = ('V' << 24) | ('C' << 16) | ('X' << 8) | '1';

// The 12 dB state-variable filter over the scratch, one output tap per type.
template <int32_t kType>
void FilterRun(float* x, int32_t n, double F, double damping, CrushX_c::Channel_s& s)
{
    double lp = s.lp, hp = s.hp, bp = s.bp;
    for (int32_t i = 0; i < n; ++i) {
        hp = x[i] - lp - damping * bp;
        bp += F * hp;
        lp += F * bp;
        double y;
        if constexpr (kType == CrushX_c::kLowPass)
            y = lp;
        else if constexpr (kType == CrushX_c::kHighPass)
            y = hp;
        else if constexpr (kType == CrushX_c::kBandPass)
            y = bp;
        else
            y = lp + hp;
        x[i] = static_cast<float>(y);
    }
    s.lp = lp;
    s.hp = hp;
    s.bp = bp;
}

void Filter(float* x, int32_t n, int32_t type, double F, double damping, CrushX_c::Channel_s& s)
{
    switch (type) {
    case CrushX_c::kHighPass: FilterRun<CrushX_c::kHighPass>(x, n, F, damping, s); break;
    case CrushX_c::kBandPass: FilterRun<CrushX_c::kBandPass>(x, n, F, damping, s); break;
    case CrushX_c::kBandReject: FilterRun<CrushX_c::kBandReject>(x, n, F, damping, s); break;
    default: FilterRun<CrushX_c::kLowPass>(x, n, F, damping, s); break;
    }
}

template <bool kDither, bool kAuto>
void Quantise(const float* in, float* out, int32_t n, float c, float step, float decay, float& peak,
              CrushX_c::Channel_s& s)
{
    float error = s.error;
    double dc = s.dc;
    float pk = peak;
    for (int32_t i = 0; i < n; ++i) {
        const float x = GuardSample(in[i]);
        float v = x;
        if constexpr (kAuto) {
            if (x > pk)
                pk = x;
            else if (-x > pk)
                pk = -x;
            else
                pk = std::max(pk * decay, 0.01f);
            v = x / pk;
        }
        if constexpr (kDither)
            v += 0.5f * error;
        const float q = static_cast<float>(static_cast<int32_t>((v + 1.0001f) * c + 0.5f));
        const float y = q * step - 0.998f;
        if constexpr (kDither) {
            // With the automatic gain the error is taken in the normalised domain as well, so the
            // feedback stays the size of one step whatever the peak.
            error = v - y;
        }
        float o = y - static_cast<float>(dc);
        if constexpr (kAuto)
            o *= pk;
        out[i] = o;
        dc = static_cast<float>(dc + (static_cast<double>(y) - dc) * 0.00005);
    }
    s.error = error;
    s.dc = static_cast<float>(dc);
    peak = pk;
}

} // namespace

CrushX_c::CrushX_c() = default;

int32_t CrushX_c::GetModuleCode() const
{
    return kCode;
}

void CrushX_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    if (!DeclareParameters(holder, sets, kParameterCount))
        return;
    DefineVersionParameter();
    Parameter_c* row = GetParameterRow(0);
    if (!row)
        return;
    row[kOnOff].DefineSwitch("On/Off", 1);
    row[kResolution].DefineNumeric("Resolution", "bit", 2.0f, 100, 1601, 2, 400, 0);
    row[kResolution].SetInfiniteAtMaximum(true);
    row[kDither].DefineSwitch("Dither On/Off", 0);
    row[kDivider].DefineNumeric("Divider", "Samples", 2.0f, 1, 32, 0, 1, 0);
    row[kDividerMode].DefineList("Divider Mode", "", 1, 3, 3, 3, "AVGSTPSLD", nullptr);
    row[kFilterType].DefineList("Filter Type ", "", 1, 4, 4, 1, "LP12HP12BP12BR12", nullptr);
    row[kCutoff].DefineNumeric("Cutoff", "Hz", 4.0f, 40, 20000, 0, 20000, 0);
    row[kResonance].DefineNumeric("Resonance", "%", 0.0f, 0, 100, 0, 0, 0);
    row[kFilterPostDiv].DefineSwitch("FilterPostDiv On/Off", 0);
    row[kAutoVolume].DefineSwitch("Auto Volume compensation", 1);
    row[kWet].DefineNumeric("Wet", "%", 0.0f, 0, 100, 2, 100, 0);
    FinishDeclaration();
}

void CrushX_c::SetSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    rateFactor.Set(std::clamp(44100.0f / rate, 0.1f, 1.0f));
    // The scratch is a member and never reallocated: a rate change needs no handshake here.
    peakDecay.Set(static_cast<float>(std::pow(0.5, 1.0 / (0.025 * rate))));
    Part_c::SetSampleRate(rate);
}

bool CrushX_c::UpdateActive()
{
    const bool on = GetSampleRate() > 11000.0f;
    SetActiveFlag(on);
    return on;
}

void CrushX_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
    if (GetCurrentRow() && !stolen)
        resetChannels.Set(true);
}

void CrushX_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    if (index == -1 || index == kResolution) {
        const float levels = std::trunc(std::pow(2.0f, row[kResolution].GetDisplayValue()) + 0.5f);
        const float c = (levels - 1.0f) * 0.5f;
        levelsHalf.Set(c);
        step.Set(0.999f / c);
    }
    const float cutoff = row[kCutoff].GetDisplayValue();
    const float res = row[kResonance].GetDisplayValue();
    const float f = rateFactor.Get() * cutoff * 2.2675737e-5f;
    filterFrequency.Set(f);
    filterCoefficient.Set((2.0 - f) * static_cast<double>(f));
    resonance.Set(std::min(res * 0.01f, kMaxResonance));
    const int32_t type = row[kFilterType].GetValue();
    filterOn.Set(cutoff < 19999.0f || res > 0.1f || type != kLowPass);
    dither.Set(row[kDither].IsOn());
    post.Set(row[kFilterPostDiv].IsOn());
    autoVolume.Set(row[kAutoVolume].IsOn());
    const int32_t d = row[kDivider].GetValue();
    const float weight = std::clamp(1.0f / static_cast<float>(std::max(d, 1)), 0.0f, 1.0f);
    divider.Set(d);
    dividerWeight.Set(weight);
    dividerKeep.Set(1.0f - weight);
    dividerOn.Set(d > 1);
    dividerMode.Set(row[kDividerMode].GetValue());
    filterType.Set(type);
    wet.Set(row[kWet].GetDisplayValue());
}

void CrushX_c::RenderKernel(int32_t frames, const float* input, float* out, Channel_s& s)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    const float c = levelsHalf.Get();
    const float stepSize = step.Get();
    const float decay = peakDecay.Get();
    const bool withDither = dither.Get();
    if (autoVolume.Get()) {
        if (withDither)
            Quantise<true, true>(input, out, n, c, stepSize, decay, peak, s);
        else
            Quantise<false, true>(input, out, n, c, stepSize, decay, peak, s);
    } else {
        if (withDither)
            Quantise<true, false>(input, out, n, c, stepSize, decay, peak, s);
        else
            Quantise<false, false>(input, out, n, c, stepSize, decay, peak, s);
    }

    const bool filter = filterOn.Get();
    const bool filterAfter = post.Get();
    const int32_t type = filterType.Get();
    const double F = filterCoefficient.Get();
    const double damping = 1.0 - resonance.Get();
    if (filter && !filterAfter)
        Filter(out, n, type, F, damping, s);

    if (dividerOn.Get()) {
        const int32_t d = divider.Get();
        const float w = dividerWeight.Get();
        const float keep = dividerKeep.Get();
        float held = s.held;
        switch (dividerMode.Get()) {
        case kAverage:
            for (int32_t i = 0; i < n; ++i) {
                held = out[i] * w + held * keep;
                out[i] = held;
            }
            break;
        case kStep:
            for (int32_t i = 0; i < n; ++i) {
                if (--s.counter <= 0) {
                    held = out[i];
                    s.counter = d;
                }
                out[i] = held;
            }
            break;
        default:
            for (int32_t i = 0; i < n; ++i) {
                if (--s.counter <= 0) {
                    s.slide = (out[i] - held) * w;
                    s.counter = d;
                }
                held += s.slide;
                out[i] = held;
            }
            break;
        }
        s.held = held;
    }

    if (filter && filterAfter)
        Filter(out, n, type, F, damping, s);
}

void CrushX_c::ProcessBlock(int32_t frames)
{
    if (!BeginProcessing())
        return;
    if (resetChannels.Take(false)) {
        for (Channel_s& s : channels) {
            s = Channel_s{};
            s.counter = divider.Get();
        }
    }
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    const int32_t n = std::min(frames, kEngineBlockSize);
    if (IsActive() && input && output && n > 0 && input->GetWriteState() != kBusIdle) {
        const float w = wet.Get();
        const float dry = 1.0f - w;
        float off = offset;
        auto mix = [&](const float* in, float* out) {
            for (int32_t i = 0; i < n; ++i) {
                off = -off;
                out[i] += dry * GuardSample(in[i]) + w * scratch[i] + off;
            }
        };
        if (input->HasMonoContent()) {
            float *in = nullptr, *out = nullptr;
            if (input->GetReadMono(&in, false) && output->BeginWrite(&out, false)) {
                RenderKernel(n, in, scratch.data(), channels[0]);
                mix(in, out);
                output->EndWrite();
            }
        } else if (input->HasStereoContent()) {
            float *inL = nullptr, *inR = nullptr, *outL = nullptr, *outR = nullptr;
            if (input->GetReadStereo(&inL, &inR) && output->BeginWriteStereo(&outL, &outR)) {
                RenderKernel(n, inL, scratch.data(), channels[0]);
                mix(inL, outL);
                RenderKernel(n, inR, scratch.data(), channels[1]);
                mix(inR, outR);
                output->EndWriteStereo();
            }
        }
        offset = off;
    }
    EndProcessing();
}
