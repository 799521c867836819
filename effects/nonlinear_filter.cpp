// `FilterXM_c`: the voice's nonlinear filter model (see nonlinear_filter.h).
#include "effects/nonlinear_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "effects/filter_shaping.h"
#include "framework/audio_bus.h"
#include "framework/kernel_set.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

using filter_shaping::Pow2Wide;

namespace {

using Kernel_s = FilterXM_c::Kernel_s;
using State_s = FilterXM_c::State_s;

constexpr int32_t kTickFrames = 8;

// Slope 0.99 around zero, flattening towards 0.198 for large values:
// ((|m| + 3.3) + 0.6 m²) 0.33 m / (m² + 1.1), its numerator written as 0.33 m (|m| + 3.3) +
// 0.198 m m², whose halves are ready as soon as m² is, so the division waits less.
template <bool kFused>
QX_ALWAYS_INLINE double Saturate(double m)
{
    const double m2 = m * m;
    const double near = (0.33 * m) * (std::fabs(m) + 3.3);
    return qx::MulAdd<kFused>(0.198 * m, m2, near) / (m2 + 1.1);
}

// The same curve as 0.198 m + (0.33 m |m| + 0.8712 m) / (m² + 1.1): the division's numerator is
// one fused step from 0.33 m and 0.8712 m, which the fused low-pass step takes straight from the
// last division's result (see Core::Run), so the chain from one division to the next is one
// fused step, the numerator's and the division.
constexpr double kSplitScale[3] = {1.0, 0.33, 0.8712};

// Feedback gain from the resonance: 8r up to 0.25, then a parabola that reaches 6.67 at 1.
inline float FeedbackGain(float r)
{
    const double rd = r;
    return static_cast<float>(rd < 0.25 ? 8.0 * rd : 8.3 * (rd - 0.25) * (rd - 0.25) + 2.0);
}

// Coefficients held across one control tick (or a whole static block).
struct Coefficients_s {
    double a = 0.0;
    double rest = 1.0;  // 1 - a
    double G = 0.0;
    double gain = 0.0;  // (1 - a)(a + 1) G: the low-pass types' feedback, from s1 - s2 before s2 moves
    double aGain = 0.0; // a gain: the feedback's share of the next feedback, for the fused step
    // The fused low-pass step's gains for m, 0.33 m and 0.8712 m (kSplitScale): gain,
    // a gain and 0.198 a gain, each times the three factors.
    double split[3][3] = {};
    double b = 0.0;  // high-pass types
    double E = 0.0;
    double D = 0.0;
    double Eb = 0.0;    // E b
    double Erest = 0.0; // E (1 - b)
};

// The terms the stages take from a and G.
inline void DeriveStageTerms(Coefficients_s& c)
{
    c.rest = 1.0 - c.a;
    c.gain = c.rest * ((c.a + 1.0) * c.G);
    c.aGain = c.a * c.gain;
    for (int32_t i = 0; i < 3; ++i) {
        c.split[i][0] = c.gain * kSplitScale[i];
        c.split[i][1] = c.aGain * kSplitScale[i];
        c.split[i][2] = 0.198 * c.aGain * kSplitScale[i];
    }
}

// One sample of a response. The feedback waits on the last sample's through as few operations as
// the equations allow: the parts of each stage that do not need it are ready before it is.
template <int32_t T, bool kFused>
struct Core {
    static constexpr bool kHighPass = T == 3 || T == 4;

    static inline void HighPassTerms(Coefficients_s& c, float a, float r, bool mapped)
    {
        // Empirical shaping of the high-pass types, set by ear: a modulated coefficient never falls
        // below 0.02, E takes feedback back as the corner rises, and D evens out the output level
        // across corner and resonance.
        if constexpr (kHighPass) {
            const float b = mapped ? 0.98f * a + 0.02f : a;
            c.b = b;
            c.E = 1.0f - 0.4f * b * b;
            c.D = T == 3 ? (1.0f - 0.3f * b) * (1.2f - r) : (1.0f - 0.5f * r) * (1.0f - 0.8f * b);
            c.Eb = c.E * c.b;
            c.Erest = c.E * (1.0 - c.b);
        }
    }

    static QX_ALWAYS_INLINE double Run(double x, const Coefficients_s& c, State_s& s)
    {
        if constexpr (kHighPass) {
            // h1 = x + fb - s1, h2 = h1 - s2; s2 moves by b h2, and the feedback saturates E s2:
            // E s2 (1 - b) + E b (x - s1) + E b fb.
            const double lead = x - s.s1;
            const double h1 = lead + s.fb;
            const double h2 = h1 - s.s2;
            const double m = qx::MulAdd<kFused>(c.Eb, s.fb, qx::MulAdd<kFused>(c.Erest, s.s2, c.Eb * lead));
            s.s1 = qx::MulAdd<kFused>(h1, c.b, s.s1);
            s.s2 = qx::MulAdd<kFused>(h2, c.b, s.s2);
            s.fb = Saturate<kFused>(m) * c.G;
            if constexpr (T == 3) {
                return h2 * c.D;
            } else {
                const double h3 = h2 - s.s3;
                const double h4 = h3 - s.s4;
                s.s3 = qx::MulAdd<kFused>(h3, c.b, s.s3);
                s.s4 = qx::MulAdd<kFused>(h4, c.b, s.s4);
                return h4 * c.D;
            }
        } else {
            // Each stage as s (1 - a) + a in. s1 - s2 after s2 moves is (1 - a)(s1 - s2 before),
            // so the feedback need not wait for the second stage.
            const double u = x + s.fb;
            const double s2 = s.s2;
            const double held = qx::MulAdd<kFused>(s.s1, c.rest, c.a * x);
            if constexpr (kFused) {
                // m = (s1 - s2) gain with s1 = a fb + held, fb = 0.198 m' + r' from the last sample's
                // split saturation: the r' part comes last, so 0.33 m and 0.8712 m wait on one fused
                // step from the last division, and the next division on one more.
                const double d = held - s2;
                auto scaled = [&](int32_t i) QX_ALWAYS_INLINE_LAMBDA {
                    const double lead = qx::MulAdd<kFused>(c.split[i][2], s.m, d * c.split[i][0]);
                    return qx::MulAdd<kFused>(c.split[i][1], s.r, lead);
                };
                const double m = scaled(0);
                const double r = qx::MulAdd<kFused>(scaled(1), std::fabs(m), scaled(2)) / qx::MulAdd<kFused>(m, m, 1.1);
                s.s1 = qx::MulAdd<kFused>(c.a, s.fb, held);
                s.fb = qx::MulAdd<kFused>(0.198, m, r);
                s.m = m;
                s.r = r;
            } else {
                s.s1 = qx::MulAdd<kFused>(c.a, s.fb, held);
                s.fb = Saturate<kFused>((s.s1 - s2) * c.gain);
            }
            s.s2 = qx::MulAdd<kFused>(c.a, s.s1, s2 * c.rest);
            if constexpr (T == 7)
                return u;
            if constexpr (T == 1)
                return s.s2;
            if constexpr (T == 5)
                return s.s1 - s.s2;
            s.s3 = qx::MulAdd<kFused>(c.a, s.s2, s.s3 * c.rest);
            s.s4 = qx::MulAdd<kFused>(c.a, s.s3, s.s4 * c.rest);
            if constexpr (T == 2)
                return s.s4;
            return s.s3 - s.s4;
        }
    }
};

// Only the fused low-pass step splits the feedback; the others leave it whole in r, as the fused
// step takes it after a change of kernel set or type.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void LeaveSplit(State_s& s)
{
    if constexpr (!kFused || Core<T, kFused>::kHighPass) {
        s.m = 0.0;
        s.r = s.fb;
    }
}

// What one control tick of the modulated kernels sets up for its samples.
struct TickSetup_s {
    Coefficients_s c;
    float pan = 1.0f;
};

// Sets up one control tick of a modulated kernel: its coefficients and its pan. Each tick's set-up
// comes one tick ahead of its samples: it does not wait on the samples' chain, and the processor
// works it out while the tick before runs.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void SetUpTick(Kernel_s& k, int32_t tick, TickSetup_s& t)
{
    Coefficients_s& c = t.c;
    const float r = std::clamp(k.resonance[tick], 0.0f, 1.0f);
    k.currentResonance = r;
    c.G = FeedbackGain(r);
    // k glides a fifth of the way to its target each tick (rateFactor carries the 0.2 and the
    // rate scaling). The target 0.0525 × 2^(10 cut - 5) is 2^(10 cut - 9.25): with a ≈ 2k below,
    // π × 22000 / (32 × 44100) = 0.049 would put the one-poles' corner on the cutoff; 0.0525,
    // about a semitone higher, is empirical. Cut stops at 0.93, about where k reaches 1.
    const float cut = std::clamp(k.cutoff[tick], 0.0f, 0.93f);
    k.k = static_cast<float>(Pow2Wide(10.0 * cut - 5.0) * static_cast<double>(0.0525f) * k.rateFactor +
                             static_cast<double>(0.8f) * k.k);
    // 1 - (1 - k)² ≈ 1 - e^(-2k): the one-pole coefficient for a corner of 2k radians per sample.
    const float a = std::clamp(1.0f - (1.0f - k.k) * (1.0f - k.k), 0.00001f, 1.0f);
    c.a = a;
    DeriveStageTerms(c);
    Core<T, kFused>::HighPassTerms(c, a, r, true);
    k.pan = std::clamp((k.pans[tick] + 1.0f) * 0.25f + 0.75f * k.pan, 0.00001f, 1.99999f);
    t.pan = k.pan;
}

// A tick's level ramp: the target from the stream, an eighth of the way a sample.
QX_ALWAYS_INLINE float BeginLevelRamp(Kernel_s& k, int32_t tick, float level)
{
    k.levelTarget = k.levels[tick];
    k.levelStep = (k.levelTarget - level) * 0.125f;
    return k.levelStep;
}

template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderModulatedBody(Kernel_s& k, int32_t frames)
{
    State_s s = *k.state;
    const float* in = k.in;
    float* left = k.left;
    float* right = k.right;
    float level = k.level;
    TickSetup_s setups[2];
    const int32_t ticks = (frames + kTickFrames - 1) / kTickFrames;
    if (ticks > 0)
        SetUpTick<T, kFused>(k, 0, setups[0]);
    for (int32_t tick = 0; tick < ticks; ++tick) {
        if (tick + 1 < ticks)
            SetUpTick<T, kFused>(k, tick + 1, setups[(tick + 1) & 1]);
        const TickSetup_s& t = setups[tick & 1];
        const Coefficients_s& c = t.c;
        const float step = BeginLevelRamp(k, tick, level);
        const float pan = t.pan;
        const int32_t start = tick * kTickFrames;
        const int32_t end = std::min(frames, start + kTickFrames);
        for (int32_t i = start; i < end; ++i) {
            level += step;
            const float y = static_cast<float>(Core<T, kFused>::Run(in[i], c, s));
            left[i] += (2.0f - pan) * y * level;
            right[i] += y * pan * level;
        }
    }
    k.level = level;
    LeaveSplit<T, kFused>(s);
    *k.state = s;
}

// Two modulated filters of one response sample by sample side by side, so that their feedback
// chains, each waiting on a division every sample, overlap. Each filter's arithmetic, and the order
// of the additions into every output sample, are those of RenderModulatedBody run for the first
// and then for the second. In series the second hears the first's left side as it is written;
// beside it, its own input.
template <int32_t T, bool kFused, bool kSeries>
QX_ALWAYS_INLINE void RenderPairBody(FilterXM_c::KernelPair_s& pair, int32_t frames)
{
    Kernel_s& ka = *pair.first;
    Kernel_s& kb = *pair.second;
    State_s sa = *ka.state;
    State_s sb = *kb.state;
    const float* inA = ka.in;
    const float* inB = kb.in;
    float* leftA = ka.left;
    float* rightA = ka.right;
    float* leftB = kb.left;
    float* rightB = kb.right;
    float levelA = ka.level;
    float levelB = kb.level;
    TickSetup_s setupsA[2];
    TickSetup_s setupsB[2];
    const int32_t ticks = (frames + kTickFrames - 1) / kTickFrames;
    if (ticks > 0) {
        SetUpTick<T, kFused>(ka, 0, setupsA[0]);
        SetUpTick<T, kFused>(kb, 0, setupsB[0]);
    }
    for (int32_t tick = 0; tick < ticks; ++tick) {
        if (tick + 1 < ticks) {
            SetUpTick<T, kFused>(ka, tick + 1, setupsA[(tick + 1) & 1]);
            SetUpTick<T, kFused>(kb, tick + 1, setupsB[(tick + 1) & 1]);
        }
        const TickSetup_s& ta = setupsA[tick & 1];
        const TickSetup_s& tb = setupsB[tick & 1];
        const float stepA = BeginLevelRamp(ka, tick, levelA);
        const float stepB = BeginLevelRamp(kb, tick, levelB);
        const float panA = ta.pan;
        const float panB = tb.pan;
        const int32_t start = tick * kTickFrames;
        const int32_t end = std::min(frames, start + kTickFrames);
        for (int32_t i = start; i < end; ++i) {
            levelA += stepA;
            const float ya = static_cast<float>(Core<T, kFused>::Run(inA[i], ta.c, sa));
            const float x = leftA[i] + (2.0f - panA) * ya * levelA;
            leftA[i] = x;
            rightA[i] += ya * panA * levelA;
            levelB += stepB;
            const float yb = static_cast<float>(Core<T, kFused>::Run(kSeries ? x : inB[i], tb.c, sb));
            leftB[i] += (2.0f - panB) * yb * levelB;
            rightB[i] += yb * panB * levelB;
        }
    }
    ka.level = levelA;
    kb.level = levelB;
    LeaveSplit<T, kFused>(sa);
    LeaveSplit<T, kFused>(sb);
    *ka.state = sa;
    *kb.state = sb;
}

template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderSeriesBody(FilterXM_c::KernelPair_s& pair, int32_t frames)
{
    RenderPairBody<T, kFused, true>(pair, frames);
}

template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderBesideBody(FilterXM_c::KernelPair_s& pair, int32_t frames)
{
    RenderPairBody<T, kFused, false>(pair, frames);
}

// Parameter values, once per block; level and pan stay as the note-on left them.
template <int32_t T, bool kFused>
QX_ALWAYS_INLINE void RenderStaticBody(Kernel_s& k, int32_t frames)
{
    State_s s = *k.state;
    const float* in = k.in;
    float* left = k.left;
    float* right = k.right;
    const float level = k.level;
    const float pan = k.pan;
    const float a = k.staticCoefficient;
    const float r = std::clamp(k.staticResonance, 0.0f, 1.0f);
    Coefficients_s c;
    c.a = a;
    c.G = FeedbackGain(r);
    DeriveStageTerms(c);
    Core<T, kFused>::HighPassTerms(c, a, r, false);
    for (int32_t i = 0; i < frames; ++i) {
        const float y = static_cast<float>(Core<T, kFused>::Run(in[i], c, s));
        left[i] += (2.0f - pan) * y * level;
        right[i] += y * pan * level;
    }
    LeaveSplit<T, kFused>(s);
    *k.state = s;
}

QX_PLAIN_AND_WIDE_KERNELS(RenderModulated, RenderModulatedBody, Kernel_s)
QX_PLAIN_AND_WIDE_KERNELS(RenderStatic, RenderStaticBody, Kernel_s)
QX_PLAIN_AND_WIDE_KERNELS(RenderSeries, RenderSeriesBody, FilterXM_c::KernelPair_s)
QX_PLAIN_AND_WIDE_KERNELS(RenderBeside, RenderBesideBody, FilterXM_c::KernelPair_s)

using KernelFn = void (*)(Kernel_s&, int32_t);
// [plain, wide][static, modulated][type]; empty where there is no kernel.
using KernelTable = std::array<std::array<std::array<KernelFn, 8>, 2>, 2>;

template <int32_t... T>
constexpr KernelTable MakeKernelTable(std::integer_sequence<int32_t, T...>)
{
    KernelTable table{};
    ((table[0][1][T] = &RenderModulated<T>), ...);
    ((table[1][1][T] = &RenderModulatedWide<T>), ...);
    for (const int32_t t : {1, 3, 5}) {
        table[0][0][t] = t == 1 ? &RenderStatic<1> : t == 3 ? &RenderStatic<3> : &RenderStatic<5>;
        table[1][0][t] = t == 1 ? &RenderStaticWide<1> : t == 3 ? &RenderStaticWide<3> : &RenderStaticWide<5>;
    }
    return table;
}

constexpr KernelTable kKernels = MakeKernelTable(std::integer_sequence<int32_t, 1, 2, 3, 4, 5, 6, 7>{});

using PairFn = void (*)(FilterXM_c::KernelPair_s&, int32_t);
// [plain, wide][beside, series][type]
using PairTable = std::array<std::array<std::array<PairFn, 8>, 2>, 2>;

template <int32_t... T>
constexpr PairTable MakePairTable(std::integer_sequence<int32_t, T...>)
{
    PairTable table{};
    ((table[0][0][T] = &RenderBeside<T>), ...);
    ((table[1][0][T] = &RenderBesideWide<T>), ...);
    ((table[0][1][T] = &RenderSeries<T>), ...);
    ((table[1][1][T] = &RenderSeriesWide<T>), ...);
    return table;
}

constexpr PairTable kPairKernels = MakePairTable(std::integer_sequence<int32_t, 1, 2, 3, 4, 5, 6, 7>{});

bool IsFinite(const State_s& s)
{
    return std::isfinite(s.s1) && std::isfinite(s.s2) && std::isfinite(s.s3) && std::isfinite(s.s4) &&
           std::isfinite(s.fb) && std::isfinite(s.m) && std::isfinite(s.r);
}

}  // namespace

FilterXM_c::FilterXM_c() = default;

void FilterXM_c::SetSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    // The per-tick glide share 0.2, scaled from 44.1 kHz to the running rate (down to a tenth).
    rateFactor.store(std::clamp(0.2f / rate * 44100.0f, 0.02f, 0.2f), std::memory_order_relaxed);
    VariatorTone_c::SetSampleRate(rate);
}

void FilterXM_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kParamOffOn, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kParamType, .name = "Type ", .type = kParamList,
         .minimum = 1, .maximum = 7, .value = 1, .width = 4, .list = "LP12LP24HP12HP24BP12BP24FLAT"},
        {.index = kParamCutoff, .name = "Cutoff", .type = kParamNumeric,
         .minimum = 25, .maximum = 22000, .value = 22000, .curve = 4.0f},
        {.index = kParamResonance, .name = "Resonance", .type = kParamNumeric, .maximum = 100},
        {.index = kParamCutKeyF, .name = "Cut KeyF", .type = kParamNumeric, .maximum = 100, .decimals = 2},
        {.index = kParamSlope, .name = "Slope", .type = kParamNumeric,
         .maximum = 100, .value = 100, .decimals = 2, .curve = 4.0f},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t FilterXM_c::GetModuleCode() const
{
    return ('V' << 24) | ('X' << 16) | ('M' << 8) | '0';
}

float FilterXM_c::GetControlValue(int32_t which)
{
    if (which == 0)
        return cutoffControl.load(std::memory_order_relaxed);
    if (which == 1)
        return resonanceControl.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterXM_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    // Hz / 22000; 0.1442695 = 1 / (10 ln 2), so the control is 1 + log2(Hz / 22000) / 10: ten
    // octaves below 22 kHz.
    float coefficient = row[kParamCutoff].GetDisplayValue() * 0.0000454545f;
    resonanceControl.store(row[kParamResonance].GetDisplayValue() * 0.01f, std::memory_order_relaxed);
    ApplyKeyFollow(coefficient, row[kParamCutKeyF].GetDisplayValue());
    staticCoefficient.store(coefficient, std::memory_order_relaxed);
    if (coefficient > 0.0f)
        cutoffControl.store(static_cast<float>(std::log(static_cast<double>(coefficient)) * 0.1442695 + 1.0),
                            std::memory_order_relaxed);
    type.store(row[kParamType].GetValue(), std::memory_order_relaxed);
}

void FilterXM_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    VariatorTone_c::OnNoteOn(set, noteIn, stolen);
    // A voice taken from a sounding note keeps its state; a non-finite one is not worth keeping.
    if (!IsFinite(state))
        state = State_s{};
    if (!std::isfinite(cutoffState))
        cutoffState = 0.0f;
    if (!stolen) {
        pan = 1.0f;
        level = 0.0f;
        const float* cutoff = streams.cutoff.load(std::memory_order_acquire);
        // 2^(10 c - 10): the coefficient the cutoff control stands for.
        if (IsModulated() && cutoff)
            cutoffState = static_cast<float>(
                Pow2Wide(10.0 * static_cast<double>(std::clamp(cutoff[0], 0.0f, 1.0f)) - 5.0) * 0.03125);
        state = State_s{};
    }
    if (!IsModulated()) {
        level = 1.0f;
        pan = 1.0f;
    }
}

bool FilterXM_c::UpdateActive()
{
    bool on = true;
    // Every tick reads all four streams, the pan stream included.
    if (IsModulated())
        on = streams.AllBound();
    on = on && GetSampleRate() > 22000.0f;
    SetActiveFlag(on);
    return on;
}

void FilterXM_c::ProcessBlock(int32_t frames)
{
    if (!IsActive())
        return;
    if (!BeginProcessing())
        return;
    if (RenderKernel(frames))
        GetOutput(true)->EndWriteStereo();
    EndProcessing();
}

void FilterXM_c::LoadCarried(Kernel_s& k)
{
    streams.LoadInto(k);
    k.rateFactor = rateFactor.load(std::memory_order_relaxed);
    // Key follow can lift the coefficient past 1, where the stages would run away.
    k.staticCoefficient = std::min(staticCoefficient.load(std::memory_order_relaxed), 1.0f);
    k.staticResonance = resonanceControl.load(std::memory_order_relaxed);
    k.k = cutoffState;
    k.currentResonance = currentResonance;
    k.levelTarget = levelTarget;
    k.levelStep = levelStep;
    k.level = level;
    k.pan = pan;
    k.state = &state;
}

void FilterXM_c::StoreCarried(const Kernel_s& k)
{
    cutoffState = k.k;
    currentResonance = k.currentResonance;
    levelTarget = k.levelTarget;
    levelStep = k.levelStep;
    level = k.level;
    pan = k.pan;
}

bool FilterXM_c::RenderKernel(int32_t frames)
{
    InBuffer2_c* input = GetInputBus();
    InBuffer2_c* output = GetOutput(true);
    const int32_t n = std::min(frames, kEngineBlockSize);
    Kernel_s k;
    float* in = nullptr;
    // A bus that cannot be read as mono or written as stereo gets nothing and no commit.
    if (input == nullptr || output == nullptr || n <= 0 || std::min(input->GetCapacity(), output->GetCapacity()) < n ||
        !input->GetReadMono(&in, false) || !output->BeginWriteStereo(&k.left, &k.right))
        return false;
    const bool mod = IsModulated();
    const int32_t t = type.load(std::memory_order_relaxed);
    const KernelFn kernel = (t >= 1 && t <= 7) ? kKernels[qx::UseWideKernels() ? 1 : 0][mod ? 1 : 0][t] : nullptr;
    if (!kernel)
        return true;
    k.in = in;
    LoadCarried(k);
    kernel(k, n);
    StoreCarried(k);
    return true;
}

bool FilterXM_c::ProcessPair(FilterXM_c& next, bool series, int32_t frames)
{
    const int32_t t = type.load(std::memory_order_relaxed);
    if (&next == this || t < 1 || t > 7 || next.type.load(std::memory_order_relaxed) != t || !IsModulated() ||
        !next.IsModulated() || !IsActive() || !next.IsActive())
        return false;
    InBuffer2_c* inputA = GetInputBus();
    InBuffer2_c* outputA = GetOutput(true);
    InBuffer2_c* inputB = next.GetInputBus();
    InBuffer2_c* outputB = next.GetOutput(true);
    const int32_t n = std::min(frames, kEngineBlockSize);
    // In series the second reads what the first writes; beside it, neither reads what either
    // writes. Six-channel content is written through temporaries that the commit spreads, so the
    // second could not hear the first as it writes, nor add where the first added.
    if (inputA == nullptr || outputA == nullptr || inputB == nullptr || outputB == nullptr || n <= 0 ||
        (inputB == outputA) != series || inputA == outputA || inputA == outputB || inputB == outputB ||
        outputA->HasSixContent() || outputB->HasSixContent() ||
        std::min({inputA->GetCapacity(), outputA->GetCapacity(), inputB->GetCapacity(), outputB->GetCapacity()}) < n)
        return false;
    Kernel_s a;
    Kernel_s b;
    float* inA = nullptr;
    float* inB = nullptr;
    // Checked before anything is begun, so that a pair that cannot run leaves the caller to run
    // the two in turn, each with its own checks.
    if (!inputA->GetReadMono(&inA, false) || (!series && !inputB->GetReadMono(&inB, false)) ||
        !outputA->CanWriteStereo() || !outputB->CanWriteStereo())
        return false;
    if (!BeginProcessing())
        return false;
    if (!next.BeginProcessing()) {
        EndProcessing();
        return false;
    }
    outputA->BeginWriteStereo(&a.left, &a.right);
    outputB->BeginWriteStereo(&b.left, &b.right);
    a.in = inA;
    // In series the second reads its bus as mono after the fold below: the first's left side.
    b.in = series ? a.left : inB;
    LoadCarried(a);
    next.LoadCarried(b);
    KernelPair_s pair{&a, &b};
    kPairKernels[qx::UseWideKernels() ? 1 : 0][series ? 1 : 0][t](pair, n);
    StoreCarried(a);
    next.StoreCarried(b);
    outputA->EndWriteStereo();
    if (series)
        outputA->MixDownToMono(false);
    outputB->EndWriteStereo();
    next.EndProcessing();
    EndProcessing();
    return true;
}

void FilterXM_c::RouteBypass(int32_t frames)
{
    RenderStereoOutput(frames, streams.level.load(std::memory_order_acquire), streams.pan.load(std::memory_order_acquire),
                       level, pan);
}
