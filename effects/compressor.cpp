// Compressor_c: the peak detector, the hard-knee gain computer, the automatic make-up gain and the
// output level.
#include "effects/compressor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "effects/sample_guard.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/safe_divide.h"

namespace {

constexpr int32_t kCompressorCode = ('V' << 24) | ('C' << 16) | ('P' << 8) | '0';

// log2 of a positive, normal x to about 1e-10: exponent from the bits, the mantissa folded into
// sqrt(1/2)..sqrt(2) and an odd series in (m - 1) / (m + 1).
inline double Log2Positive(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7ff) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++exponent;
    }
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    // 2 / (k ln 2) for k = 1, 3, 5, 7, 9, 11.
    const double s = 2.8853900817779268 +
                     t2 * (0.9617966939259756 +
                           t2 * (0.5770780163555854 +
                                 t2 * (0.4121985831111324 + t2 * (0.3205988979753252 + t2 * 0.2623081892525388))));
    return exponent + t * s;
}

// 2^y for |y| well inside the double range, to about 1e-9: the nearest integer from the bits, a
// Taylor series of e^(f ln 2) for the rest.
inline double Exp2(double y)
{
    const double r = y + 0.5;
    int32_t k = static_cast<int32_t>(r);
    if (r < k)
        --k;
    const double f = (y - k) * 0.6931471805599453;
    const double p =
        1.0 + f * (1.0 + f * (0.5 + f * (1.0 / 6 + f * (1.0 / 24 + f * (1.0 / 120 + f * (1.0 / 720 + f * (1.0 / 5040)))))));
    return p * std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

} // namespace

Compressor_c::Compressor_c() = default;

int32_t Compressor_c::GetModuleCode() const
{
    return kCompressorCode;
}

void Compressor_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "S0 On/Off", .type = kParamSwitch, .value = 1},
        {.index = kRatio, .name = "Ratio", .type = kParamNumeric,
         .unit = ":1", .minimum = 100, .maximum = 1000, .value = 100, .decimals = 2, .curve = 4.0f},
        {.index = kThreshold, .name = "Threshold", .type = kParamNumeric,
         .unit = "dB", .minimum = -240, .maximum = 0, .value = -150, .decimals = 1},
        {.index = kRelease, .name = "Release", .type = kParamNumeric,
         .unit = "s", .minimum = 1, .maximum = 4000, .value = 500, .decimals = 3, .curve = 4.0f},
        {.index = kAttack, .name = "Attack", .type = kParamNumeric,
         .unit = "s", .minimum = 1, .maximum = 4000, .value = 500, .decimals = 4, .curve = 4.0f},
        {.index = kOutVol, .name = "Out Vol.", .type = kParamLevel, .minimum = -30, .value = -30, .minimumIsOff = true},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

void Compressor_c::ComputeGains(double r, const Parameter_c* row)
{
    const double threshold = row[kThreshold].GetDisplayValue();
    const double makeUp = -(r - 1.0) / r * threshold;
    const float out = row[kOutVol].GetGain();
    ratio.Set(r);
    thresholdDb.Set(threshold);
    makeUpDb.Set(makeUp);
    thresholdGain.Set(std::pow(10.0, threshold * 0.05));
    outputGain.Set(out);
    makeUpGain.Set(static_cast<float>(std::pow(10.0, makeUp * 0.05)) * out);
}

void Compressor_c::ComputeTimes(const Parameter_c* row)
{
    const float rate = GetSampleRate();
    if (rate < 10000.0f)
        return;
    const float a = SafeDivide(1.0f / rate, row[kAttack].GetDisplayValue());
    attack.Set(std::min(a, 0.5f));
    // The envelope falls by 100 dB in "Release" seconds.
    release.Set(std::pow(0.00001f, 1.0f / (row[kRelease].GetDisplayValue() * rate)));
}

void Compressor_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    ComputeGains(row[kRatio].GetDisplayValue(), row);
    ComputeTimes(row);
}

void Compressor_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    Part_c::OnNoteOn(set, noteIn, stolen);
    if (!GetCurrentRow())
        return;
    Update(kUpdateNoteOn, set, -1);
    if (stolen)
        return;
    restartEnvelope.Set(true);
    if (const Parameter_c* row = GetParameterRow(GetCurrentSetIndex()))
        ComputeTimes(row);
}

void Compressor_c::ClearState()
{
    // Where the layer's set-up note-on leaves a fresh compressor's detector for its first block.
    envelope = 0.5f;
    secondEnvelope = 0.5f;
}

void Compressor_c::ApplyModulationInputs()
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const double r = std::clamp(static_cast<double>(modulationInputs[0]) * 4.0 + row[kRatio].GetDisplayValue(), 1.0, 10.0);
    ComputeGains(r, row);
}

template <bool kStereo>
void Compressor_c::Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int32_t n)
{
    const float releaseCoefficient = release.Get();
    const float attackCoefficient = attack.Get();
    const double threshold = thresholdGain.Get();
    const float belowGain = makeUpGain.Get();
    const double out = outputGain.Get();
    // Above the threshold the level follows (L - thr) / ratio + thr + make-up, which with the
    // make-up of -(ratio - 1) / ratio × thr is L / ratio: the gain is envelope^(1/ratio - 1).
    const double exponent = 1.0 / ratio.Get() - 1.0;
    float env = envelope;
    for (int32_t i = 0; i < n; ++i) {
        const float xl = GuardSample(inLeft[i]);
        const float xr = kStereo ? GuardSample(inRight[i]) : 0.0f;
        env *= releaseCoefficient;
        const float al = std::fabs(xl);
        if (al > env)
            env += (al - env) * attackCoefficient;
        if constexpr (kStereo) {
            const float ar = std::fabs(xr);
            if (ar > env)
                env += (ar - env) * attackCoefficient;
        }
        float gain = belowGain;
        if (static_cast<double>(env) >= threshold)
            gain = static_cast<float>(Exp2(exponent * Log2Positive(env)) * out);
        outLeft[i] = gain * xl;
        if constexpr (kStereo)
            outRight[i] = gain * xr;
    }
    // A release of 1 keeps a tiny envelope from sinking into denormal numbers forever.
    envelope = env < 1e-30f ? 0.0f : env;
}

void Compressor_c::ProcessBlock(int32_t frames)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Entered())
        return;
    if (restartEnvelope.Take(false)) {
        envelope = 0.5f;
        secondEnvelope = 0.5f;
    }
    // The compressor asks only for its buses and frames: it sets no activity condition of its own.
    if (!block.input || !block.output || n <= 0)
        return;
    // A mono input stays mono: the compressor writes one channel into the output.
    if (block.input->HasStereoContent()) {
        if (block.OpenCursors(StereoRead_e::kPair))
            Render<true>(block.inL, block.inR, block.outL, block.outR, n);
    } else if (block.OpenMonoCursors()) {
        Render<false>(block.inL, nullptr, block.outL, nullptr, n);
    }
}
