// WahWah_c: the peak follower per channel and the band-pass filter whose frequency it drives.
#include "effects/envelope_wah.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"

// Turns the loudness of a stereo pair into the frequency of a band-pass filter. Update converts
// the parameter row into atomics, which a block loads once through GetCoefficients. ProcessBlock
// then steps a peak and an envelope per channel on each frame, and on every eighth frame maps the
// sum of both envelopes to one coefficient that the two channels' filters share. Followers, filter
// state and tick phase are kept in members between blocks, so the ticks fall on the same frames
// however the stream is cut.
WahWah_c::~WahWah_c() = default;

void WahWah_c::Resume()
{
    PartGroup_c::Resume();
    ClearState();
}

void WahWah_c::ClearState()
{
    // The damping follows "Resonance" only through Update, so it is kept: clearing it here would
    // leave the wah without resonance until the next parameter change.
    ClearBand();
    // With the phase at zero the first frame after a clear is a tick, so the frequency is worked
    // out afresh before the filter runs.
    tickPhase = 0;
    peakL = peakR = 0.0f;
    envelopeL = envelopeR = 0.0f;
}

void WahWah_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kWet, .name = "Filter Wet", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
        {.index = kCutoff, .name = "Cutoff", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 20000, .value = 440, .curve = 4.0f},
        {.index = kResonance, .name = "Resonance", .type = kParamNumeric, .unit = "%", .maximum = 100, .decimals = 2},
        {.index = kLevel, .name = "Level (D+W)", .type = kParamLevel,
         .minimum = -12, .maximum = 6, .minimumIsOff = true},
        {.index = kSensitivity, .name = "Sesivety", .type = kParamNumeric,
         .unit = "%", .minimum = 1, .maximum = 1000, .value = 100, .decimals = 3, .curve = 4.0f},
        {.index = kAttack, .name = "Attack", .type = kParamNumeric,
         .unit = "ms", .minimum = 5, .maximum = 8000, .value = 200, .decimals = 3, .curve = 4.0f},
        {.index = kRelease, .name = "Release", .type = kParamNumeric,
         .unit = "ms", .minimum = 5, .maximum = 8000, .value = 2000, .decimals = 3, .curve = 4.0f},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
}

int32_t WahWah_c::GetModuleCode() const
{
    return MakeFourCharCode("VWW1");
}

void WahWah_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (reason == kUpdateTempo || !row || !IsActive())
        return;
    const float rate = sampleRate;
    // Cutoff as a fraction of half the sample rate, held at 1: 440 Hz at 44100 Hz gives about
    // 0.02.
    f0.store(std::min(1.0f, row[kCutoff].GetDisplayValue() * 2.0f / rate), std::memory_order_relaxed);
    UpdateMix(row, kResonance, kWet, kLevel);
    sensitivity.store(row[kSensitivity].GetDisplayValue(), std::memory_order_relaxed);
    // The power is the part of a gap left after one frame when 1 % is to be left after rate ×
    // attack frames; one minus it is the share closed per frame.
    attackCoefficient.store(1.0f - std::pow(0.01f, 1.0f / (rate * row[kAttack].GetDisplayValue())),
                            std::memory_order_relaxed);
    // Per-frame decay that takes a peak down to a thousandth, 60 dB, in rate × release frames.
    releaseFactor.store(std::pow(0.001f, 1.0f / (rate * row[kRelease].GetDisplayValue())), std::memory_order_relaxed);
}

WahWah_c::Coefficients_s WahWah_c::GetCoefficients() const
{
    // Filled by position, so the order must match the fields of Coefficients_s.
    return {f0.load(std::memory_order_relaxed),
            sensitivity.load(std::memory_order_relaxed),
            wetGain.load(std::memory_order_relaxed),
            dryGain.load(std::memory_order_relaxed),
            attackCoefficient.load(std::memory_order_relaxed),
            releaseFactor.load(std::memory_order_relaxed),
            q.load(std::memory_order_relaxed)};
}

void WahWah_c::ProcessBlock(int32_t frames)
{
    // A bus that refuses a cursor leaves the block unwritten and uncommitted.
    StereoBlock_c block(*this, frames);
    if (!block.Open(StereoRead_e::kPair))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    const Coefficients_s k = GetCoefficients();
    const double undamp = 1.0 - k.q;
    double f = tickF;
    float pl = peakL, pr = peakR, el = envelopeL, er = envelopeR;
    BandFilterChannel_s sl = left, sr = right;
    int32_t phase8 = tickPhase;
    for (int32_t n = 0; n < frames; ++n) {
        // Every 8 frames of the stream, whatever the chunk lengths.
        const bool tick = phase8 == 0;
        phase8 = (phase8 + 1) & 7;
        if (tick) {
            float b = (el + er) * k.sensitivity + k.f0;
            // The parabola below peaks at b = 1 and falls beyond it, so without this limit a
            // louder input would sweep the filter back down. b = 0.5 gives 0.75, b = 1 gives 1.
            if (b > 1.0f)
                b = 1.0f;
            f = std::clamp(static_cast<double>((2.0f - b) * b), 0.00025, 1.0);
        }
        const float xl = FiniteSample(inL[n]);
        const float xr = FiniteSample(inR[n]);
        pl *= k.release;
        pl = std::max(pl, std::fabs(xl));
        pr *= k.release;
        pr = std::max(pr, std::fabs(xr));
        // Only a rise is smoothed by the attack. Once the peak has sunk to the envelope, the
        // envelope equals it, so the release factor shapes the fall of both.
        el = pl > el ? el + (pl - el) * k.attack : pl;
        er = pr > er ? er + (pr - er) * k.attack : pr;
        StepBandFilter(sl, xl, f, undamp);
        StepBandFilter(sr, xr, f, undamp);
        outL[n] += static_cast<float>(k.wet * sl.band + k.dry * xl);
        outR[n] += static_cast<float>(k.wet * sr.band + k.dry * xr);
    }
    ResetIfNotFinite(sl);
    ResetIfNotFinite(sr);
    // Kept because the next block may begin between two ticks and must go on with this frequency.
    tickF = f;
    tickPhase = phase8;
    peakL = pl;
    peakR = pr;
    envelopeL = el;
    envelopeR = er;
    left = sl;
    right = sr;
}

float WahWah_c::GetTailSeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    // At rest (silence) the filter sits at its base coefficient, where it rings longest.
    const double b = f0.load(std::memory_order_relaxed);
    // Same curve and limits as the tick in ProcessBlock, with both envelopes at zero.
    return ResonantTailSeconds(row[kResonance].GetDisplayValue(), std::clamp((2.0 - b) * b, 0.00025, 1.0), sampleRate);
}
