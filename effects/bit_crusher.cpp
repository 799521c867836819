// CrushX_c: the LoFi effect's bit reduction, its filter and the sample divider's hold, slide and
// average modes.
#include "effects/bit_crusher.h"

#include <algorithm>
#include <cmath>

#include "effects/sample_guard.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"

namespace {

// Packs the four characters with the first in the highest byte.
constexpr int32_t kBitCrusherCode = ('V' << 24) | ('C' << 16) | ('X' << 8) | '1';

using Channel_s = CrushX_c::Channel_s;

// The stages below run over the whole block, all channels side by side: the channels' running
// states are independent, so their chains of dependent operations overlap.

// The peak follower, shared by the channels: it runs through the left block and then continues
// through the right one. Leaves the guarded input in x and the peak of every sample in peaks.
void FollowPeak(const float* in, float* x, float* peaks, int32_t n, float decay, float& peak)
{
    float pk = peak;
    for (int32_t i = 0; i < n; ++i) {
        const float v = GuardSample(in[i]);
        const float a = std::fabs(v);
        // A louder sample raises the peak at once: with the peak at 0.5, a sample of 0.8 makes it
        // 0.8. Quieter ones let it decay down to 0.01, which keeps zero out of the later division
        // and holds the gain to 100.
        pk = a > pk ? a : std::max(pk * decay, 0.01f);
        x[i] = v;
        peaks[i] = pk;
    }
    // Written back so that the next call, for the right channel or the next block, goes on from
    // here.
    peak = pk;
}

// What the stages after the peak follower run with in one block.
struct Stages_s {
    float c;          // half the quantisation steps
    // 0.999 / c, so the top code 2c spans 1.998 and lands on 1.0 after the offset of 0.998 in
    // Stages.
    float step;
    double F;         // filter coefficient
    double damping;   // 1 - resonance
    bool post;        // the filter after the divider
    bool divide;      // the divider runs
    int32_t mode;     // divider mode
    int32_t d;        // samples per division
    float w, keep;    // divider weights 1/d and 1 - 1/d
};

// The quantiser with its DC estimate, the filter (kType 0: none) before or after the divider, and
// the divider, sample by sample, in place on x (the guarded input). Each stage works on its own
// running state exactly as if it ran over the whole block on its own; done together, the stages'
// chains of dependent operations overlap.
template <int32_t kChannels, bool kDither, bool kAuto, int32_t kType>
void Stages(float* const* x, const float* const* peaks, int32_t n, const Stages_s& g, Channel_s* const* s)
{
    // Working copies of the channels' states, loaded before the loop and stored after it, so each
    // stage continues across block borders.
    float error[kChannels], dc[kChannels], held[kChannels], slide[kChannels];
    int32_t counter[kChannels];
    double lp[kChannels], hp[kChannels], bp[kChannels];
    for (int32_t k = 0; k < kChannels; ++k) {
        error[k] = s[k]->error;
        dc[k] = s[k]->dc;
        held[k] = s[k]->held;
        slide[k] = s[k]->slide;
        counter[k] = s[k]->counter;
        lp[k] = s[k]->lp;
        hp[k] = s[k]->hp;
        bp[k] = s[k]->bp;
    }
    auto filter = [&](int32_t k, float in) {
        // The order matters: hp uses lp and bp of the previous sample, then bp uses the new hp,
        // and lp the new bp. Reordering these lines changes the filter's response.
        hp[k] = in - lp[k] - g.damping * bp[k];
        bp[k] += g.F * hp[k];
        lp[k] += g.F * bp[k];
        double y;
        if constexpr (kType == CrushX_c::kLowPass)
            y = lp[k];
        else if constexpr (kType == CrushX_c::kHighPass)
            y = hp[k];
        else if constexpr (kType == CrushX_c::kBandPass)
            y = bp[k];
        else
            y = lp[k] + hp[k];
        return static_cast<float>(y);
    };
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < kChannels; ++k) {
            // Dividing by the peak brings the signal near full scale, so quiet passages use the
            // same number of steps as loud ones. The peak is multiplied back in after the DC
            // estimate is subtracted.
            float v = x[k][i];
            if constexpr (kAuto)
                v /= peaks[k][i];
            // Half of the previous sample's quantisation error is fed back into this one, so the
            // error is spread over successive samples.
            if constexpr (kDither)
                v += 0.5f * error[k];
            // Shifts -1..1 up to start at zero, scales it to codes and rounds by adding 0.5 before
            // the truncation. With 16 levels c is 7.5: an input of 1 becomes code 15 and -1
            // becomes code 0, which give 1.0 and -0.998.
            const float q = static_cast<float>(static_cast<int32_t>((v + 1.0001f) * g.c + 0.5f));
            const float y = q * g.step - 0.998f;
            if constexpr (kDither) {
                // With the automatic gain the error is taken in the normalised domain as well, so
                // the feedback stays the size of one step whatever the peak.
                error[k] = v - y;
            }
            // With 16 levels a silent input falls on code 8, which is about 0.068 rather than 0.
            // The running DC estimate removes such an offset; it is taken in the normalised
            // domain, hence before the peak is multiplied back.
            float o = y - dc[k];
            if constexpr (kAuto)
                o *= peaks[k][i];
            const double e = dc[k];
            // A very slow average with a time constant of 20000 samples. This sample's output has
            // already used the older estimate.
            dc[k] = static_cast<float>(e + (static_cast<double>(y) - e) * 0.00005);
            if constexpr (kType != 0) {
                // The setting places the filter on one side of the divider: here it shapes what
                // the divider samples, below it smooths the steps the divider makes.
                if (!g.post)
                    o = filter(k, o);
            }
            if (g.divide) {
                if (g.mode == CrushX_c::kAverage) {
                    // A running average, not one over separate groups: with d = 4, each sample
                    // contributes a quarter and the held value keeps three quarters.
                    held[k] = o * g.w + held[k] * g.keep;
                } else if (g.mode == CrushX_c::kStep) {
                    // After a capture the counter restarts at d, so with d = 4 one sample in four
                    // is captured and held for four outputs.
                    if (--counter[k] <= 0) {
                        held[k] = o;
                        counter[k] = g.d;
                    }
                } else {
                    if (--counter[k] <= 0) {
                        // The slope is chosen so that d additions reach the captured sample. From
                        // 0 towards 1 with d = 4 the output runs 0.25, 0.5, 0.75, 1, just as the
                        // next capture is due.
                        slide[k] = (o - held[k]) * g.w;
                        counter[k] = g.d;
                    }
                    held[k] += slide[k];
                }
                o = held[k];
            }
            if constexpr (kType != 0) {
                if (g.post)
                    o = filter(k, o);
            }
            x[k][i] = o;
        }
    }
    for (int32_t k = 0; k < kChannels; ++k) {
        s[k]->error = error[k];
        s[k]->dc = dc[k];
        s[k]->held = held[k];
        s[k]->slide = slide[k];
        s[k]->counter = counter[k];
        s[k]->lp = lp[k];
        s[k]->hp = hp[k];
        s[k]->bp = bp[k];
    }
}

// Turns the filter type, fixed for the block, into a template argument, so the sample loop carries
// no test for it. Any type not named in a case runs as the low pass.
template <int32_t kChannels, bool kDither, bool kAuto>
void StagesByFilter(int32_t type, float* const* x, const float* const* peaks, int32_t n, const Stages_s& g,
                    Channel_s* const* s)
{
    switch (type) {
    case 0: Stages<kChannels, kDither, kAuto, 0>(x, peaks, n, g, s); break;
    case CrushX_c::kHighPass: Stages<kChannels, kDither, kAuto, CrushX_c::kHighPass>(x, peaks, n, g, s); break;
    case CrushX_c::kBandPass: Stages<kChannels, kDither, kAuto, CrushX_c::kBandPass>(x, peaks, n, g, s); break;
    case CrushX_c::kBandReject: Stages<kChannels, kDither, kAuto, CrushX_c::kBandReject>(x, peaks, n, g, s); break;
    default: Stages<kChannels, kDither, kAuto, CrushX_c::kLowPass>(x, peaks, n, g, s); break;
    }
}

} // namespace

CrushX_c::CrushX_c() = default;

int32_t CrushX_c::GetModuleCode() const
{
    return kBitCrusherCode;
}

void CrushX_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // Ranges and defaults are raw integers, with decimals giving the place of the point:
    // Resolution runs from 1.00 to 16.01 bits and starts at 4.00. The list strings hold names of
    // equal width in value order, so with width 3 "AVGSTPSLD" names the values 1 to 3. Changing
    // that order changes what a stored value selects.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "On/Off", .type = kParamSwitch, .value = 1},
        {.index = kResolution, .name = "Resolution", .type = kParamNumeric,
         .unit = "bit", .minimum = 100, .maximum = 1601,
         .value = 400, .decimals = 2, .curve = 2.0f, .infiniteAtMaximum = true},
        {.index = kDither, .name = "Dither On/Off", .type = kParamSwitch},
        {.index = kDivider, .name = "Divider", .type = kParamNumeric,
         .unit = "Samples", .minimum = 1, .maximum = 32, .value = 1, .curve = 2.0f},
        {.index = kDividerMode, .name = "Divider Mode", .type = kParamList,
         .minimum = 1, .maximum = 3, .value = 3, .width = 3, .list = "AVGSTPSLD"},
        {.index = kFilterType, .name = "Filter Type ", .type = kParamList,
         .minimum = 1, .maximum = 4, .value = 1, .width = 4, .list = "LP12HP12BP12BR12"},
        {.index = kCutoff, .name = "Cutoff", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 20000, .value = 20000, .curve = 4.0f},
        {.index = kResonance, .name = "Resonance", .type = kParamNumeric, .unit = "%", .maximum = 100},
        {.index = kFilterPostDiv, .name = "FilterPostDiv On/Off", .type = kParamSwitch},
        {.index = kAutoVolume, .name = "Auto Volume compensation", .type = kParamSwitch, .value = 1},
        {.index = kWet, .name = "Wet", .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

void CrushX_c::SetSampleRate(float rate)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0f))
        return;
    // Update multiplies this into the cutoff. It is 0.459 at 96 kHz and stays at 1 for 44.1 kHz
    // and below.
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
    // A stolen note keeps the running state. Otherwise only a request is left here, and
    // ProcessBlock clears the channels before it renders.
    if (GetCurrentRow() && !stolen)
        resetChannels.Set(true);
}

void CrushX_c::ClearState()
{
    for (Channel_s& s : channels) {
        s = Channel_s{};
        // With a full counter the step and slide modes make their first capture on sample d; until
        // then they put out the cleared held value of 0.
        s.counter = divider.Get();
    }
    // The floor of the peak follower, so the first division by the peak is already bounded.
    peak = 0.01f;
    offset = 1e-6f;
}

void CrushX_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    // An index of -1 refreshes everything. The power is worked out only when the resolution may
    // have changed; the settings below are cheap and are refreshed on each call.
    if (index == -1 || index == kResolution) {
        // Rounds to a whole number of levels: 4 bits give 16 and c = 7.5. The minimum of 1 bit
        // gives 2 levels and c = 0.5, so the division for the step never meets zero.
        const float levels = std::trunc(std::pow(2.0f, row[kResolution].GetDisplayValue()) + 0.5f);
        const float c = (levels - 1.0f) * 0.5f;
        levelsHalf.Set(c);
        step.Set(0.999f / c);
    }
    const float cutoff = row[kCutoff].GetDisplayValue();
    const float res = row[kResonance].GetDisplayValue();
    // The constant is 1 / 44100, which with the rate factor gives the cutoff as a fraction of the
    // sample rate wherever that factor is not clamped. At 44.1 kHz, 10000 Hz gives about 0.227,
    // and the coefficient (2 - f) f is about 0.402.
    const float f = rateFactor.Get() * cutoff * 2.2675737e-5f;
    filterFrequency.Set(f);
    filterCoefficient.Set((2.0 - f) * static_cast<double>(f));
    // RenderChannels uses 1 - resonance as the damping, so this cap sets the least damping the
    // filter can have.
    resonance.Set(std::min(res * 0.01f, kMaxResonance));
    const int32_t type = row[kFilterType].GetValue();
    // A fully open low pass without resonance is skipped altogether; RenderChannels then passes
    // type 0. The other types shape the signal at any cutoff and stay on.
    filterOn.Set(cutoff < 19999.0f || res > 0.1f || type != kLowPass);
    dither.Set(row[kDither].IsOn());
    post.Set(row[kFilterPostDiv].IsOn());
    autoVolume.Set(row[kAutoVolume].IsOn());
    const int32_t d = row[kDivider].GetValue();
    // The inner maximum avoids a division by zero. A divider of 4 gives the weights 0.25 and 0.75.
    const float weight = std::clamp(1.0f / static_cast<float>(std::max(d, 1)), 0.0f, 1.0f);
    divider.Set(d);
    dividerWeight.Set(weight);
    dividerKeep.Set(1.0f - weight);
    dividerOn.Set(d > 1);
    dividerMode.Set(row[kDividerMode].GetValue());
    filterType.Set(type);
    wet.Set(row[kWet].GetDisplayValue());
}

void CrushX_c::RenderKernel(int32_t frames, const float* input, float* out, Channel_s& state)
{
    const float* in[1] = {input};
    float* x[1] = {out};
    Channel_s* s[1] = {&state};
    RenderChannels<1>(frames, in, x, s);
}

template <int32_t kChannels>
void CrushX_c::RenderChannels(int32_t frames, const float* const* in, float* const* x, Channel_s* const* s)
{
    // The peak rows and the scratch buffers hold one engine block, so longer requests are cut to
    // that.
    const int32_t n = std::min(frames, kEngineBlockSize);
    // This factor halves the peak every 25 ms, about 1100 samples at 44.1 kHz.
    const float decay = peakDecay.Get();
    const bool automatic = autoVolume.Get();
    const float* peakRows[kChannels];
    // The channels are taken in order because they share one peak: the right block starts from the
    // peak the left one ended with.
    for (int32_t k = 0; k < kChannels; ++k) {
        if (automatic) {
            FollowPeak(in[k], x[k], peaks[k].data(), n, decay, peak);
        } else {
            for (int32_t i = 0; i < n; ++i)
                x[k][i] = GuardSample(in[k][i]);
        }
        // Without automatic gain these rows hold old values, but the stages then compile without
        // any read of them.
        peakRows[k] = peaks[k].data();
    }
    // The settings are read once here, so a change made during the block takes effect in the next
    // one.
    Stages_s g;
    g.c = levelsHalf.Get();
    g.step = step.Get();
    g.F = filterCoefficient.Get();
    g.damping = 1.0 - resonance.Get();
    g.post = post.Get();
    g.divide = dividerOn.Get();
    g.mode = dividerMode.Get();
    g.d = divider.Get();
    g.w = dividerWeight.Get();
    g.keep = dividerKeep.Get();
    const int32_t type = filterOn.Get() ? filterType.Get() : 0;
    if (automatic) {
        if (dither.Get())
            StagesByFilter<kChannels, true, true>(type, x, peakRows, n, g, s);
        else
            StagesByFilter<kChannels, false, true>(type, x, peakRows, n, g, s);
    } else {
        if (dither.Get())
            StagesByFilter<kChannels, true, false>(type, x, peakRows, n, g, s);
        else
            StagesByFilter<kChannels, false, false>(type, x, peakRows, n, g, s);
    }
}

void CrushX_c::ProcessBlock(int32_t frames)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Entered())
        return;
    // Taken before the input is checked, so a note that starts over an idle input still clears the
    // channels.
    if (resetChannels.Take(false)) {
        for (Channel_s& s : channels) {
            s = Channel_s{};
            s.counter = divider.Get();
        }
    }
    InBuffer2_c* input = block.input;
    // With an idle input nothing is rendered or mixed, and the filter and divider states wait
    // unchanged.
    if (block.Ready() && input->GetWriteState() != kBusIdle) {
        const float w = wet.Get();
        const float dry = 1.0f - w;
        float off = offset;
        auto mix = [&](const float* in, const float* wetSignal, float* out) {
            for (int32_t i = 0; i < n; ++i) {
                // A tiny offset that changes sign with every sample is added to the output. The
                // sign runs on from the left channel to the right and, through the member, into
                // the next block.
                off = -off;
                out[i] += dry * GuardSample(in[i]) + w * wetSignal[i] + off;
            }
        };
        if (input->HasMonoContent()) {
            if (block.OpenMonoCursors()) {
                // Mono content uses channel 0 and the left output alone, so the state of channel 1
                // stays as it was.
                RenderKernel(n, block.inL, scratch[0].data(), channels[0]);
                mix(block.inL, scratch[0].data(), block.outL);
            }
        } else if (input->HasStereoContent() && block.OpenCursors(StereoRead_e::kPair)) {
            // Both channels in one pass; the peak still runs through the left block first.
            const float* in[2] = {block.inL, block.inR};
            float* x[2] = {scratch[0].data(), scratch[1].data()};
            Channel_s* s[2] = {&channels[0], &channels[1]};
            RenderChannels<2>(n, in, x, s);
            mix(block.inL, scratch[0].data(), block.outL);
            mix(block.inR, scratch[1].data(), block.outR);
        }
        offset = off;
    }
}
