// `OscAnalog3_c`: the analog-model oscillator (see osc_analog.h).
#include "sources/osc_analog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/safe_divide.h"

// The per-tick work sits inside the kernel's loop: inlined, the working state stays in registers.
#if defined(__GNUC__)
#define QX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QX_ALWAYS_INLINE inline
#endif

namespace {

// ≈ 2^m; its fourth power ≈ 16^m, so a pitch value of 1 is four octaves.
inline double PitchPolynomial(double m)
{
    return ((0.05362607007876781 * m + 0.2480732860777168) * m + 0.695218770961068) * m + 1.0;
}

// A fixed cap for the frequency-modulated increment: with at most two half-cycle boundaries per
// step the phase always returns below one.
constexpr double kMaxAppliedIncrement = 1.999;
// Filter states beyond this mean something went wrong upstream; the filter restarts from rest.
constexpr double kStateLimit = 1e20;
// An amplitude-modulation input beyond this is taken as broken and silences the step.
constexpr float kMaxModulation = 1e6f;

// Frequency and pulse width take effect here, at the start of each period (and at start-up).
inline void ComputeRates(OscAnalog3_c::State_s& s)
{
    double p = s.width;
    if (p > 1.0)
        p = 2.0 - p;
    if (p < 0.05)
        p = 0.1 - p;
    const double t = s.halfIncrement;
    const double limit = std::clamp(2.0 * t, 0.05, 1.0);
    p = p >= limit ? std::min(p, 1.0) : limit;
    s.width = p;
    s.rate1 = t / p;
    s.rate2 = 0.5 / (1.0 - 0.5 * p) * t;
}

// out[i] += add[i], four at a time; the blocks do not overlap.
void AddBlock(float* out, const float* add, int32_t n)
{
    typedef float Quad __attribute__((vector_size(16)));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Quad a;
        Quad b;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, add + i, sizeof b);
        a += b;
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < n; ++i)
        out[i] += add[i];
}

// Two sub-voices' values side by side: the sub-voices' states live in pairs (an odd count leaves
// one lane idle) and step together while none of a pair is at a half-cycle boundary. Elementwise
// IEEE operations in the scalar code's order: the same results to the bit.
typedef double Pair __attribute__((vector_size(16)));
typedef float PairF __attribute__((vector_size(8)));
typedef long long PairMask __attribute__((vector_size(16)));

constexpr Pair Splat(double v)
{
    return Pair{v, v};
}

QX_ALWAYS_INLINE Pair Magnitude(Pair x)
{
    return x < Splat(0.0) ? -x : x;
}

// The sub-voices' states in pairs, in memory: what the per-step arithmetic reads, and where the
// values it changes wait while a sub-voice takes the scalar step.
template <int32_t P>
struct LanePairs_s {
    Pair rampOffset[P] = {};
    Pair rampAmp[P] = {};
    Pair squareAmp[P] = {};
    Pair subAmp[P] = {};
    Pair increment[P] = {};
    Pair phase[P] = {};
    Pair appliedIncrement[P] = {};
    Pair hp[P] = {};
    Pair bp[P] = {};
    Pair lp[P] = {};
    Pair dc[P] = {};

    // Sub-voice k's state out of the pairs and back.
    QX_ALWAYS_INLINE void Take(int32_t k, OscAnalog3_c::State_s& s) const
    {
        const int32_t p = k >> 1;
        const int32_t i = k & 1;
        s.phase = phase[p][i];
        s.increment = increment[p][i];
        s.appliedIncrement = appliedIncrement[p][i];
        s.rampOffset = rampOffset[p][i];
        s.rampAmp = static_cast<float>(rampAmp[p][i]);
        s.squareAmp = squareAmp[p][i];
        s.subAmp = static_cast<float>(subAmp[p][i]);
        s.hp = hp[p][i];
        s.bp = bp[p][i];
        s.lp = lp[p][i];
        s.dc = static_cast<float>(dc[p][i]);
    }
    QX_ALWAYS_INLINE void Put(const OscAnalog3_c::State_s& s, int32_t k)
    {
        const int32_t p = k >> 1;
        const int32_t i = k & 1;
        phase[p][i] = s.phase;
        increment[p][i] = s.increment;
        appliedIncrement[p][i] = s.appliedIncrement;
        rampOffset[p][i] = s.rampOffset;
        rampAmp[p][i] = s.rampAmp;
        squareAmp[p][i] = s.squareAmp;
        subAmp[p][i] = s.subAmp;
        hp[p][i] = s.hp;
        bp[p][i] = s.bp;
        lp[p][i] = s.lp;
        dc[p][i] = s.dc;
    }
};

// The values every step changes, held in registers while no sub-voice is at a boundary.
template <int32_t P>
struct PairRegisters_s {
    Pair phase[P];
    Pair appliedIncrement[P];
    Pair hp[P];  // half of hp
    Pair bp[P];
    Pair lp[P];  // half of lp
    Pair dc[P];  // holds float values

    QX_ALWAYS_INLINE bool AtBoundary(int32_t p) const
    {
        const PairMask m = phase[p] >= Splat(1.0);
        return (m[0] | m[1]) != 0;
    }
    QX_ALWAYS_INLINE bool AnyAtBoundary() const
    {
        PairMask m = phase[0] >= Splat(1.0);
#pragma GCC unroll 4
        for (int32_t p = 1; p < P; ++p)
            m |= phase[p] >= Splat(1.0);
        return (m[0] | m[1]) != 0;
    }
    // The scalar step's path within a half-cycle, for pair p; `out`, when given, takes the lanes'
    // outputs (two per pair) at `frame`.
    template <int32_t Mode>
    QX_ALWAYS_INLINE void Step(int32_t p, const LanePairs_s<P>& h, Pair fm, Pair am, float* const* out,
                               int32_t frame)
    {
        Pair raw = (phase[p] + h.rampOffset[p]) * h.rampAmp[p] + h.squareAmp[p] + h.subAmp[p];
        if constexpr (Mode == kRenderAmplitudeModulated)
            raw *= am;
        // hp / 2 and lp / 2 come out of the scaled terms exactly: one multiplication fewer on the
        // way from one step to the next.
        hp[p] = Splat(0.5) * raw - lp[p] - Splat(0.85 * 0.5) * bp[p];
        bp[p] += hp[p];
        lp[p] += Splat(0.25) * bp[p];
        if (out) {
            const Pair v = Splat(2.0) * lp[p] - dc[p];
            dc[p] = __builtin_convertvector(__builtin_convertvector(dc[p] + Splat(0.0004) * v, PairF), Pair);
            const PairF f = __builtin_convertvector(v, PairF);
            out[2 * p][frame] = f[0];
            out[2 * p + 1][frame] = f[1];
        }
        if constexpr (Mode == kRenderFrequencyModulated) {
            const Pair a = h.increment[p] * fm;
            const Pair cap = Splat(kMaxAppliedIncrement);
            appliedIncrement[p] = cap < a ? cap : a;
            phase[p] += appliedIncrement[p];
        } else {
            phase[p] += h.increment[p];
        }
    }
    // The tick's amplitudes (each sub-voice keeps its half-cycle's signs); a filter state that ran
    // away restarts from rest.
    QX_ALWAYS_INLINE void Tick(LanePairs_s<P>& h, const OscAnalog3_c::TickValues_s& v)
    {
#pragma GCC unroll 4
        for (int32_t p = 0; p < P; ++p) {
            const Pair square = Splat(v.square);
            const Pair sub = Splat(v.sub);
            h.squareAmp[p] = h.squareAmp[p] < Splat(0.0) ? -square : square;
            h.rampAmp[p] = Splat(v.rampAmp);
            h.subAmp[p] = h.subAmp[p] < Splat(0.0) ? -sub : sub;
            const Pair limit = Splat(kStateLimit);
            const PairMask sound = (Magnitude(Splat(2.0) * lp[p]) < limit) & (Magnitude(bp[p]) < limit) &
                                   (Magnitude(Splat(2.0) * hp[p]) < limit);
            hp[p] = sound ? hp[p] : Splat(0.0);
            bp[p] = sound ? bp[p] : Splat(0.0);
            lp[p] = sound ? lp[p] : Splat(0.0);
            dc[p] = sound ? dc[p] : Splat(0.0);
        }
    }
    // Pair p's changing values to memory and back, around scalar steps.
    QX_ALWAYS_INLINE void Store(int32_t p, LanePairs_s<P>& h) const
    {
        h.phase[p] = phase[p];
        h.appliedIncrement[p] = appliedIncrement[p];
        h.hp[p] = Splat(2.0) * hp[p];
        h.bp[p] = bp[p];
        h.lp[p] = Splat(2.0) * lp[p];
        h.dc[p] = dc[p];
    }
    QX_ALWAYS_INLINE void Load(int32_t p, const LanePairs_s<P>& h)
    {
        phase[p] = h.phase[p];
        appliedIncrement[p] = h.appliedIncrement[p];
        hp[p] = Splat(0.5) * h.hp[p];
        bp[p] = h.bp[p];
        lp[p] = Splat(0.5) * h.lp[p];
        dc[p] = h.dc[p];
    }
};

} // namespace

OscAnalog3_c::OscAnalog3_c()
{
    ResetPhases();
}

void OscAnalog3_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kParamOffOn, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kParamWaveform, .name = "Waveform", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 50, .decimals = 2},
        {.index = kParamPulseWidth, .name = "PulseWidth", .type = kParamNumeric,
         .unit = "%", .minimum = 5, .maximum = 100, .value = 100, .decimals = 2},
        {.index = kParamUnusedMode, .name = "Unused Mode", .type = kParamList,
         .maximum = 2, .value = 2, .width = 1, .list = "XA0"},
        {.index = kParamOctave, .name = "Octave", .type = kParamNumeric, .minimum = -2, .maximum = 7},
        {.index = kParamSemitone, .name = "Semitone", .type = kParamNumeric, .minimum = -11, .maximum = 11},
        {.index = kParamTrack, .name = "Track", .type = kParamSwitch, .value = 1},
        {.index = kParamCent, .name = "Cent", .type = kParamNumeric, .unit = "cent", .minimum = -99, .maximum = 99},
        // Two parameters without a name, kept for the stored programs that carry them.
        {.index = 10, .name = "", .type = kParamNumeric,
         .unit = "%", .minimum = 50, .maximum = 150, .value = 100, .decimals = 2},
        {.index = 11, .name = "", .type = kParamNumeric, .unit = "%", .minimum = 1, .maximum = 3, .value = 2},
        {.index = kParamSpread, .name = "Spread", .type = kParamNumeric,
         .unit = "cent", .maximum = 5000, .decimals = 2, .curve = 4.0f},
        {.index = kParamFreeRun, .name = "FreeRun", .type = kParamSwitch},
        {.index = kParamSubLevel, .name = "SubOsc Vol", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParamCount, .parameters = kParameters});
}

void OscAnalog3_c::SetSampleRate(float rate)
{
    Part_c::SetSampleRate(rate);
    drift.SetSampleRate(rate);
    oversampling = rate >= kSingleStepRate ? 1 : 2;
    stepFraction = 1.0 / oversampling;
}

bool OscAnalog3_c::UpdateActive()
{
    const bool on = Part_c::UpdateActive() && levelStream && pitchStream && pulseWidthStream &&
                    GetSampleRate() > kMinimumRate && GetParaSet();
    SetActiveFlag(on);
    return on;
}

void OscAnalog3_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo || !IsActive())
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    pulseWidthValue.store(row[kParamPulseWidth].GetDisplayValue(), std::memory_order_relaxed);
    blend.store(row[kParamWaveform].GetNormalized(), std::memory_order_relaxed);
    const double sub = row[kParamSubLevel].GetDisplayValue();
    subLevelSquared.store(sub * sub, std::memory_order_relaxed);
}

void OscAnalog3_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    if (row)
        Update(kUpdateNoteOn, set, -1);
    baseFrequency = GetPitchFrequency(static_cast<float>(GetNote().key), kParamTrack, kParamOctave,
                                      kParamSemitone, kParamCent);
    // A voice taken from a sounding note goes on from where its cycle is, as the wavetable
    // oscillator does: a restart would jump from wherever the old cycle stood.
    const bool freeRun = row && row[kParamFreeRun].IsOn();
    if (!stolen && !legato && !freeRun)
        ResetPhases();
}

void OscAnalog3_c::ResetPhases()
{
    const float sub = static_cast<float>(subLevelSquared.load(std::memory_order_relaxed));
    auto reset = [sub](State_s& s) {
        s.phase = 1.000000001;
        s.increment = 1e-9;
        s.appliedIncrement = 1e-9;
        s.rampOffset = 0.0;
        s.squareAmp = -1.0;
        s.secondHalf = true;
        s.subAmp = sub;
        s.subFlag = true;
        s.hp = s.bp = s.lp = 0.0;
        s.dc = 0.0f;
    };
    reset(state);
    for (State_s& bank : banks) {
        reset(bank);
        bank.width = 1.0;
        bank.halfIncrement = 1.0;
    }
}

void OscAnalog3_c::BindStreams(const float* level, const float* pitch, const float* pulseWidth)
{
    levelStream = level;
    pitchStream = pitch;
    pulseWidthStream = pulseWidth;
}

double OscAnalog3_c::GetUnisonFactor(int32_t subVoice, double x)
{
    switch (subVoice) {
    case 1: return 1.0 + 0.0011 * x;
    case 2: return 1.0 + 0.00056 * x;
    case 3: return 1.0 - 0.0006 * x;
    case 4: return 1.0 - 0.00117 * x;
    default: return 1.0;
    }
}

bool OscAnalog3_c::Render(int32_t frames)
{
    detuneFactor = 1.0f;
    RenderSubVoice(frames, 0);
    return false;
}

bool OscAnalog3_c::RenderUnison(int32_t frames, float spread)
{
    const double noteFrequency = baseFrequency;
    // A modulator reading the bus the sub-voices write hears each one's predecessors: one at a time.
    if (renderMode != kRenderPlain && GetInputBus() == GetOutput(true)) {
        for (int32_t k = 0; k < kMaxSubVoices; ++k) {
            state = banks[k];
            baseFrequency = noteFrequency * GetUnisonFactor(k, spread);
            RenderSubVoice(frames, k);
            banks[k] = state;
        }
        baseFrequency = noteFrequency;
        return false;
    }
    if (!IsActive() || frames <= 0)
        return false;
    frames = std::min(frames, kEngineBlockSize);
    double frequencies[kMaxSubVoices];
    for (int32_t k = 0; k < kMaxSubVoices; ++k) {
        frequencies[k] = noteFrequency * GetUnisonFactor(k, spread);
        if (IsSyncSource() && syncBits && syncBits[k])
            std::fill_n(syncBits[k], (frames - 1) / 8 + 1, uint8_t{0});
    }
    // The sub-voices' filters are chains of dependent steps; side by side they overlap in the CPU.
    const bool slave = IsSyncSlave();
    switch (renderMode) {
    case kRenderPlain:
        slave ? Kernel<kRenderPlain, true, kMaxSubVoices>(frames, 0, banks, frequencies)
              : Kernel<kRenderPlain, false, kMaxSubVoices>(frames, 0, banks, frequencies);
        break;
    case kRenderFrequencyModulated:
        slave ? Kernel<kRenderFrequencyModulated, true, kMaxSubVoices>(frames, 0, banks, frequencies)
              : Kernel<kRenderFrequencyModulated, false, kMaxSubVoices>(frames, 0, banks, frequencies);
        break;
    case kRenderAmplitudeModulated:
        slave ? Kernel<kRenderAmplitudeModulated, true, kMaxSubVoices>(frames, 0, banks, frequencies)
              : Kernel<kRenderAmplitudeModulated, false, kMaxSubVoices>(frames, 0, banks, frequencies);
        break;
    default: break;
    }
    state = banks[kMaxSubVoices - 1];
    return false;
}

bool OscAnalog3_c::RenderSubVoice(int32_t frames, int32_t subVoice)
{
    if (!IsActive() || frames <= 0 || subVoice < 0 || subVoice >= kMaxSubVoices)
        return false;
    frames = std::min(frames, kEngineBlockSize);
    if (IsSyncSource() && syncBits && syncBits[subVoice])
        std::fill_n(syncBits[subVoice], (frames - 1) / 8 + 1, uint8_t{0});
    if (IsSyncSlave()) {
        switch (renderMode) {
        case kRenderPlain: Kernel<kRenderPlain, true, 1>(frames, subVoice, &state, &baseFrequency); break;
        case kRenderFrequencyModulated:
            Kernel<kRenderFrequencyModulated, true, 1>(frames, subVoice, &state, &baseFrequency);
            break;
        case kRenderAmplitudeModulated:
            Kernel<kRenderAmplitudeModulated, true, 1>(frames, subVoice, &state, &baseFrequency);
            break;
        default: break;
        }
        return false;
    }
    switch (renderMode) {
    case kRenderPlain: return RenderPlain(frames, subVoice);
    case kRenderFrequencyModulated: return RenderFrequencyModulated(frames, subVoice);
    case kRenderAmplitudeModulated: return RenderAmplitudeModulated(frames, subVoice);
    default: return false;
    }
}

bool OscAnalog3_c::RenderPlain(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderPlain, false, 1>(frames, subVoice, &state, &baseFrequency);
    return false;
}

bool OscAnalog3_c::RenderFrequencyModulated(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderFrequencyModulated, false, 1>(frames, subVoice, &state, &baseFrequency);
    return false;
}

bool OscAnalog3_c::RenderAmplitudeModulated(int32_t frames, int32_t subVoice)
{
    Kernel<kRenderAmplitudeModulated, false, 1>(frames, subVoice, &state, &baseFrequency);
    return false;
}

QX_ALWAYS_INLINE OscAnalog3_c::TickValues_s OscAnalog3_c::SharedTick(int32_t tick, const TickInputs_s& in) const
{
    TickValues_s v;
    float level = levelStream[tick];
    if (!(level >= -kMaxLevel && level <= kMaxLevel))
        level = level > 0.0f ? kMaxLevel : (level < 0.0f ? -kMaxLevel : 0.0f);  // NaN: silence
    v.pitch = pitchStream[tick];
    if (v.pitch != v.pitch)
        v.pitch = 0.0f;
    v.square = std::fabs(level) * in.w + 0.00001;
    v.rampAmp = static_cast<float>(-level * (1.0 - in.w));
    v.sub = static_cast<float>(level * in.subLevel);
    float widthControl = pulseWidthStream[tick];
    if (widthControl != widthControl)
        widthControl = 1.0f;
    v.width = (widthControl - 1.0) * 0.95 + in.pulseWidth;
    return v;
}

QX_ALWAYS_INLINE double OscAnalog3_c::TickIncrement(float pitch, double driftValue, double frequency) const
{
    const float m = std::clamp(static_cast<float>(driftValue) + pitch, -1.0f, 1.0f);
    const double poly = PitchPolynomial(m);
    const double poly2 = poly * poly;
    double t = poly2 * poly2 * frequency * GetSampleRateReciprocal() * stepFraction * 2.0;
    const double highest = 0.5 * stepFraction;
    if (!(t > 1e-12))
        t = 1e-12;  // no frequency (or none that makes sense): the phase stands nearly still
    else if (t > 1e6)
        t = highest;
    while (t > highest)
        t *= 0.5;
    return t;
}

template <int32_t Mode>
QX_ALWAYS_INLINE void OscAnalog3_c::Step(State_s& s, float& e, const StepInputs_s& in, uint8_t* sourceBits,
                                          float* out)
{
    double raw;
    if (s.phase >= 1.0) {
        s.rampOffset = -s.rampOffset - 1.0;
        s.squareAmp = -s.squareAmp;
        s.phase -= 1.0;
        if (s.increment < 1e-8) {
            // Start-up after a reset.
            raw = (s.rampOffset + s.phase) * s.rampAmp + s.squareAmp;
            ComputeRates(s);
            if (s.phase >= 1.0) {
                s.phase -= 1.0;
            } else {
                s.secondHalf = !s.secondHalf;
            }
            s.increment = s.secondHalf ? s.rate2 : s.rate1;
        } else if (s.phase > 1.0) {
            // Two boundaries in one step: only under strong frequency modulation.
            s.phase -= 1.0;
            raw = s.lp;
        } else {
            const double used = Mode == kRenderFrequencyModulated ? s.appliedIncrement : s.increment;
            if (s.squareAmp > 0.0) {
                if (sourceBits) {
                    const int32_t f = in.frame;
                    sourceBits[f >> 3] = static_cast<uint8_t>(sourceBits[f >> 3] | (1u << (f & 7)));
                }
                ComputeRates(s);
            }
            // Where in the step the boundary fell; both edges take the step's mean.
            e = std::clamp(SafeDivide(static_cast<float>(2.0 * s.phase - used), static_cast<float>(used)), -1.0f,
                           1.0f);
            const double v = s.rampOffset > -0.5 ? s.rampOffset + s.phase : -e;
            s.secondHalf = !s.secondHalf;
            raw = s.rampAmp * v + e * s.squareAmp;
            const double a = s.secondHalf ? s.rate2 : s.rate1;
            double old = s.secondHalf ? s.rate1 : s.rate2;
            if constexpr (Mode == kRenderFrequencyModulated) {
                if (used > 1e-12)
                    old = used;
            }
            const double d = (1.0 - s.phase) / (1.0 / a - s.phase / old);
            s.increment = (d > 0.0 && d <= 1.0) ? d : a;
        }
        s.subFlag = !s.subFlag;
        if (s.subFlag) {
            s.subAmp = -s.subAmp;
            raw += e * s.subAmp;
        } else {
            raw += s.subAmp;
        }
    } else {
        raw = (s.phase + s.rampOffset) * s.rampAmp + s.squareAmp + s.subAmp;
    }
    if constexpr (Mode == kRenderAmplitudeModulated)
        raw *= in.am;
    s.hp = raw - s.lp - 0.85 * s.bp;
    s.bp += 0.5 * s.hp;
    s.lp += 0.5 * s.bp;
    if (out) {
        const double y = s.lp - s.dc;
        s.dc = static_cast<float>(s.dc + 0.0004 * y);
        *out = static_cast<float>(y);
    }
    if constexpr (Mode == kRenderFrequencyModulated) {
        s.appliedIncrement = std::min(s.increment * in.fm, kMaxAppliedIncrement);
        s.phase += s.appliedIncrement;
    } else {
        s.phase += s.increment;
    }
}

template <int32_t Mode, bool Slave, int32_t Lanes>
void OscAnalog3_c::Kernel(int32_t frames, int32_t firstSubVoice, State_s* states, const double* frequencies)
{
    InBuffer2_c* outBus = GetOutput(true);
    float* out = nullptr;
    if (!outBus || !outBus->BeginWrite(&out, false) || !out)
        return;
    const float* in = kUnityBlock;
    if constexpr (Mode != kRenderPlain) {
        float* read = nullptr;
        InBuffer2_c* inBus = GetInputBus();
        if (inBus && inBus->GetReadMono(&read, true) && read)
            in = read;
    }
    const TickInputs_s tickInputs{pulseWidthValue.load(std::memory_order_relaxed),
                                  blend.load(std::memory_order_relaxed),
                                  subLevelSquared.load(std::memory_order_relaxed)};
    const int32_t os = oversampling;
    const int32_t ticks = (frames + 7) / 8;

    // The drift moves on for each sub-voice's whole block in turn, as if they played one by one.
    double driftValues[Lanes][kEngineBlockSize / 8];
    for (int32_t k = 0; k < Lanes; ++k)
        for (int32_t tick = 0; tick < ticks; ++tick)
            driftValues[k][tick] = drift.Tick();
    // Each sub-voice renders into a block of its own that joins the bus after the render, in order,
    // through a write of its own: the sums come out as they would one by one.
    constexpr int32_t kPairs = (Lanes + 1) / 2;
    float laneBlocks[2 * kPairs][kEngineBlockSize];
    float* laneOut[2 * kPairs];
    uint8_t* bits[Lanes];
    uint8_t* sourceBits[Lanes];
    State_s s[Lanes];
    float e[Lanes];
    LanePairs_s<kPairs> h;
    PairRegisters_s<kPairs> r;
    for (int32_t k = 0; k < Lanes; ++k) {
        laneOut[k] = laneBlocks[k];
        bits[k] = syncBits ? syncBits[firstSubVoice + k] : nullptr;
        sourceBits[k] = IsSyncSource() ? bits[k] : nullptr;
        s[k] = states[k];
        e[k] = 0.0f;
        h.Put(s[k], k);
    }
    if constexpr (Lanes % 2 != 0)
        laneOut[Lanes] = laneBlocks[Lanes];  // the idle lane's
#pragma GCC unroll 4
    for (int32_t p = 0; p < kPairs; ++p)
        r.Load(p, h);
    for (int32_t tickStart = 0, tick = 0; tickStart < frames; tickStart += 8, ++tick) {
        const TickValues_s values = SharedTick(tick, tickInputs);
        for (int32_t k = 0; k < Lanes; ++k) {
            s[k].halfIncrement = TickIncrement(values.pitch, driftValues[k][tick], frequencies[k]);
            s[k].width = values.width;
        }
        r.Tick(h, values);
        const int32_t tickEnd = std::min(tickStart + 8, frames);
        for (int32_t frame = tickStart; frame < tickEnd; ++frame) {
            const float x = in[frame];
            if constexpr (Slave) {
#pragma GCC unroll 6
                for (int32_t k = 0; k < Lanes; ++k) {
                    if (bits[k] && ((bits[k][frame >> 3] >> (frame & 7)) & 1u)) {
                        r.Store(k >> 1, h);
                        h.Take(k, s[k]);
                        if (s[k].squareAmp <= 0.0) {
                            s[k].phase = 1.0;
                        } else {
                            s[k].phase = 0.0;
                            s[k].increment = s[k].rate1;
                        }
                        h.Put(s[k], k);
                        r.Load(k >> 1, h);
                    }
                }
            }
            StepInputs_s stepInputs;
            stepInputs.frame = frame;
            if constexpr (Mode == kRenderFrequencyModulated)
                stepInputs.fm = x > 0.0f ? x : 0.0;  // NaN too
            if constexpr (Mode == kRenderAmplitudeModulated)
                stepInputs.am = (x >= -kMaxModulation && x <= kMaxModulation) ? x : 0.0;  // NaN and runaway input: none
            const Pair fm = Splat(stepInputs.fm);
            const Pair am = Splat(stepInputs.am);
            for (int32_t step = 0; step < os; ++step) {
                const bool last = step == os - 1;
                float* const* pairOut = last ? laneOut : nullptr;
                if (!r.AnyAtBoundary()) {
#pragma GCC unroll 4
                    for (int32_t p = 0; p < kPairs; ++p)
                        r.template Step<Mode>(p, h, fm, am, pairOut, frame);
                    continue;
                }
#pragma GCC unroll 4
                for (int32_t p = 0; p < kPairs; ++p) {
                    if (!r.AtBoundary(p)) {
                        r.template Step<Mode>(p, h, fm, am, pairOut, frame);
                        continue;
                    }
                    // The pair's sub-voices take the scalar step, out of the pair and back.
                    r.Store(p, h);
                    for (int32_t k = 2 * p; k < std::min(2 * p + 2, Lanes); ++k) {
                        h.Take(k, s[k]);
                        Step<Mode>(s[k], e[k], stepInputs, sourceBits[k], last ? laneOut[k] + frame : nullptr);
                        h.Put(s[k], k);
                    }
                    r.Load(p, h);
                }
            }
        }
    }
#pragma GCC unroll 4
    for (int32_t p = 0; p < kPairs; ++p)
        r.Store(p, h);
    for (int32_t k = 0; k < Lanes; ++k) {
        h.Take(k, s[k]);
        states[k] = s[k];
        if (k > 0 && (!outBus->BeginWrite(&out, false) || !out))
            return;
        AddBlock(out, laneOut[k], frames);
        outBus->EndWrite();
    }
}
