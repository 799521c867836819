// Chorus1_c and Chorus2_c: the LFO-driven tap delays that glide to their targets, and the wet/dry
// mix.
#include "effects/chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/delay_line.h"
#include "effects/processing_pause.h"
#include "effects/sample_guard.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"

namespace {

constexpr int32_t kCode1 = ('V' << 24) | ('C' << 16) | ('H' << 8) | '0';
constexpr int32_t kCode2 = ('V' << 24) | ('C' << 16) | ('H' << 8) | '1';

// Tap speeds stay within about four semitones of normal.
constexpr double kMinSpeed = 0.7937;
constexpr double kMaxSpeed = 1.26;

// A settled tap trails its target by one tick; a chasing one by a little more.
constexpr int32_t kTapSlack = 24;

// The distance is spread over the 8 samples of one control tick: 8 samples behind gives exactly
// 1.0, 20 behind asks for 2.5 and gets 1.26, and a tap level with its target still moves at
// 0.7937. The lower limit is positive, so a tap slows down to lengthen its delay but never stops
// or reads backwards.
double SpeedTowards(float target, double position)
{
    return std::clamp((static_cast<double>(target) - position) * 0.125, kMinSpeed, kMaxSpeed);
}

// A tap's read of a ring, silent where a clear left it, after `writes` writes of the block.
template <bool kMarked>
inline float ReadRing(const float* ring, int32_t mask, double p, const LineClearMark_c& mark, int32_t writes)
{
    return ReadTapInterpolated<kMarked, LineFill_e::kSilence>(ring, mask, p, mark, writes);
}

// The parameters both choruses declare alike, at the same places; "Chorus Time" reaches each
// chorus's own longest delay (hundredths of a millisecond).
constexpr bool SamePlace(int32_t a, int32_t b) { return a == b; }
// The rows below take their index from Chorus1_c yet also stand in Chorus2_c's table, so both
// enums must keep equal numbers for these four. Moving one in a single enum stops the build here.
static_assert(SamePlace(Chorus1_c::kOnOff, Chorus2_c::kOnOff) && SamePlace(Chorus1_c::kTime, Chorus2_c::kTime) &&
              SamePlace(Chorus1_c::kSpeed, Chorus2_c::kSpeed) && SamePlace(Chorus1_c::kWet, Chorus2_c::kWet));
constexpr ParameterDef_s kOnOffRow = {.index = Chorus1_c::kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1};
constexpr ParameterDef_s kSpeedRow = {.index = Chorus1_c::kSpeed, .name = "Chorus Speed", .type = kParamNumeric,
                                      .unit = "Hz", .minimum = 20, .maximum = 4000, .value = 500, .decimals = 3,
                                      .curve = 4.0f};
constexpr ParameterDef_s kWetRow = {.index = Chorus1_c::kWet, .name = "Chorus Wet", .type = kParamNumeric,
                                    .unit = "%", .maximum = 100, .value = 60, .decimals = 2};

// `maximum` counts hundredths of a millisecond, so 600 allows 6 ms. Each RingLengthFor has the
// same limit built into its own constants; raising it here without changing them could let a tap
// reach further back than the ring holds.
constexpr ParameterDef_s TimeRow(int32_t maximum)
{
    return {.index = Chorus1_c::kTime, .name = "Chorus Time", .type = kParamNumeric, .unit = "ms", .minimum = 1,
            .maximum = maximum, .value = 200, .decimals = 2, .curve = 4.0f};
}

} // namespace

// --- Chorus1_c ---------------------------------------------------------------------------------------

int32_t Chorus1_c::GetModuleCode() const
{
    return kCode1;
}

void Chorus1_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        kOnOffRow,
        TimeRow(600),
        {.index = kTimeSpread, .name = "Chorus TimeSpread", .type = kParamNumeric,
         .unit = "%", .maximum = 90, .value = 30, .decimals = 2},
        kSpeedRow,
        {.index = kSpeedSpread, .name = "Chorus SpeedSpread", .type = kParamNumeric,
         .unit = "%", .maximum = 90, .value = 30, .decimals = 2},
        kWetRow,
        {.index = kMode, .name = "Chorus Mode", .type = kParamNumeric, .maximum = 1},
        {.index = kInvert, .name = "Invert Signal", .type = kParamSwitch},
        {.index = kDry, .name = "Chorus Dry", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
        {.index = kStereo, .name = "Chorus Stereo", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
}

// At 48 kHz the farthest tap is 288 × 1.75 × 2.107, rounded up to 1062, plus 24 of slack: 1086
// samples, so the ring gets 2048. The power of two is required, because slots are found with
// `position & (length - 1)`.
int32_t Chorus1_c::RingLengthFor(float rate)
{
    // The cast drops the fraction towards zero, so this is one more than the whole samples in 12
    // ms: 577 at 48 kHz.
    const int32_t n = 1 - static_cast<int32_t>(static_cast<double>(rate) * -0.012);
    // The farthest tap: "Chorus Time" 6 ms, spread 0.90 (× 2.107), LFO at its peak (× 1.75).
    const int32_t farthest = static_cast<int32_t>(std::ceil(0.006 * rate * 1.75 * 2.107)) + kTapSlack;
    return PowerOfTwoAtLeast(std::max(n, farthest));
}

void Chorus1_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    // ResizeRings sets the new length and mask before it calls ClearState, and passes the rate to
    // the base last. When the rings can't be allocated it returns before both steps, leaving the
    // chorus inactive.
    ResizeRings(rate, rate > 0.0f ? RingLengthFor(rate) : 0);
}

void Chorus1_c::ClearState()
{
    // The position has to be set before the call below, which records it in the clear mark. The
    // taps start at 0, 100 samples behind it, and glide from there to their targets.
    writePosition = 100;
    ClearTapsAndRings();
}

void Chorus1_c::Resume()
{
    Part_c::Resume();
    // The LFO modules restart only while the chorus is active; an inactive one leaves them where
    // they stand.
    if (IsActive())
        RestartTapLfos();
}

// Turns the parameters into the samples, weights and rates that the render reads from shared
// values. The values come from the row of the set being played, whatever `set` says, and
// everything after the LFO rates is recomputed on each call that gets past the early returns.
void Chorus1_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive())
        return;
    if (index == -1 || index == kSpeed || index == kSpeedSpread) {
        const float s = row[kSpeed].GetDisplayValue();
        const double p = row[kSpeedSpread].GetDisplayValue();
        // The three rates are in hundredths of a hertz with the fraction cut off. A speed of 0.5
        // Hz with a spread of 0.25 gives 50, 37 and 62.
        const int32_t rates[kTapLfos] = {static_cast<int32_t>(s * 100.0f), static_cast<int32_t>((1.0 - p) * s * 100.0),
                                         static_cast<int32_t>((1.0 + p) * s * 100.0)};
        DriveTapRates(rates);
    }
    // Taps three and four stand still while only two are rendered, so after a mode change their
    // positions can be far out of date. The request is kept until ProcessBlock moves them onto the
    // first tap.
    if (index == kMode || reason == kUpdateInstrumentReset)
        alignExtraTaps.Set(true);
    const float rate = GetSampleRate();
    const float t = row[kTime].GetDisplayValue() * rate * 0.001f;
    const float spread = row[kTimeSpread].GetDisplayValue();
    delay.Set(t);
    // At 48 kHz, 2 ms is 96 samples; with a spread of 0.3 the third tap is centred on about 131
    // samples and the fourth on about 55.
    delay1.Set((1.0f + 1.23f * spread) * t);
    // Above a spread of 0.6944 the formula puts the fourth tap ahead of the write position, where
    // the ring holds audio almost a whole ring old: it stays at the write position instead.
    delay2.Set(std::max(0.0f, (1.0f - 1.44f * spread) * t));
    float w = row[kWet].GetDisplayValue();
    if (row[kInvert].IsOn())
        w = -w;
    const float st = row[kStereo].GetDisplayValue();
    const float aw = std::fabs(w);
    // The common gain falls as the wet level rises, to make room for the added taps. A wet level
    // of 0.6 at full stereo gives 1 - 0.258 - 0.114 = 0.628. It uses the magnitude of the wet
    // level, so inverting the signal changes the sign of the taps but not the loudness of the dry
    // part.
    const float k = 1.0f - 0.43f * aw - 0.19f * aw * st;
    // At full stereo each output takes only its own tap group and the cross weight is 0; at zero
    // stereo both weights are equal, and the two outputs get the same wet signal.
    same.Set((0.5f + 0.5f * st) * w * k);
    cross.Set((0.5f - 0.5f * st) * w * k);
    dry.Set(row[kDry].GetDisplayValue() * k);
    // These factors are the peaks of the LFO swings in RenderKernel: 1 + 0.66666 for the first
    // pair and 1 + 0.75 for the extra taps. They must change together with the swings there.
    const float farthest = std::max(1.66666f * delay.Get(), 1.75f * std::max(delay1.Get(), delay2.Get()));
    tailSeconds.Set(std::max(0.01f, (farthest + kTapSlack) / rate));
}

float Chorus1_c::GetTailSeconds() const
{
    // Kept by Update: the tail is asked for on the audio thread outside the block processing.
    return tailSeconds.Get();
}

template <bool kStereoIn, bool kFourTaps>
void Chorus1_c::Render(const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    // The slower marked reads are needed only until the ring has been overwritten since its last
    // clear. The mark moves on after the kernel, because the kernel itself counts the writes of
    // the current block from the mark's position at the block's start.
    if (clearMark.Pending()) {
        RenderKernel<kStereoIn, kFourTaps, true>(inL, inR, outL, outR, n);
        clearMark.Advance(n);
    } else {
        RenderKernel<kStereoIn, kFourTaps, false>(inL, inR, outL, outR, n);
    }
}

// Adds one block to the outputs. Shared values are read once at the top, so a parameter change
// takes effect at the next block, and the running state is worked on in locals that StoreTaps
// writes back at the end.
template <bool kStereoIn, bool kFourTaps, bool kMarked>
void Chorus1_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    const float t = delay.Get();
    const float t1 = delay1.Get();
    const float t2 = delay2.Get();
    const float wSame = same.Get();
    const float wCross = cross.Get();
    const float wDry = dry.Get();
    float* const r = rings[0];
    const int32_t m = mask;
    int32_t w = writePosition;
    int32_t phase = tickPhase;
    double a = taps[0], b = taps[1], c = taps[2], d = taps[3];
    double sa = speeds[0], sb = speeds[1], sc = speeds[2], sd = speeds[3];
    for (int32_t i = 0; i < n; ++i) {
        // A control tick comes every 8 samples, and the phase carries over between blocks, so
        // block lengths need not be multiples of 8. TakeLfoRestart gives the triangles an eighth
        // of the sample rate to match this one step per tick.
        if (phase == 0) {
            lfos[0].Advance();
            if constexpr (kFourTaps) {
                lfos[1].Advance();
                lfos[2].Advance();
            }
            const float m0 = lfos[0].Value();
            const float wf = static_cast<float>(w);
            // The first two taps share one triangle with opposite signs, so one delay grows while
            // the other shrinks. With t at 96 samples and the triangle at +1 they aim for delays
            // of 160 and 32.
            sa = SpeedTowards(wf - (1.0f + 0.66666f * m0) * t, a);
            sb = SpeedTowards(wf - (1.0f - 0.66666f * m0) * t, b);
            if constexpr (kFourTaps) {
                sc = SpeedTowards(wf - (1.0f - 0.75f * lfos[1].Value()) * t1, c);
                sd = SpeedTowards(wf - (1.0f + 0.75f * lfos[2].Value()) * t2, d);
            }
        }
        phase = (phase + 1) & 7;
        const float xl = GuardSample(inL[i]);
        // With one input channel `inR` is null and must not be read; the right side reuses the
        // left sample.
        const float xr = kStereoIn ? GuardSample(inR[i]) : xl;
        r[w & m] = kStereoIn ? (xl + xr) * 0.5f : xl;
        ++w;
        // Taps read after this sample's write.
        const float ya = ReadRing<kMarked>(r, m, a, clearMark, i + 1);
        const float yb = ReadRing<kMarked>(r, m, b, clearMark, i + 1);
        if constexpr (kFourTaps) {
            // The third tap joins the first and the fourth joins the second. These two sums are
            // what the same and cross weights then share out between left and right.
            const float p = ya + ReadRing<kMarked>(r, m, c, clearMark, i + 1);
            const float q = yb + ReadRing<kMarked>(r, m, d, clearMark, i + 1);
            outL[i] += xl * wDry + p * wSame + q * wCross;
            outR[i] += xr * wDry + q * wSame + p * wCross;
            c += sc;
            d += sd;
        } else {
            outL[i] += xl * wDry + yb * wCross + ya * wSame;
            outR[i] += xr * wDry + ya * wCross + yb * wSame;
        }
        a += sa;
        b += sb;
    }
    StoreTaps(w, phase, {a, b, c, d}, {sa, sb, sc, sd});
}

// Moves the write position and taps back by whole ring lengths, so the masked slots stay the same
// and nothing is heard. With a ring of 1024, position 1000100 becomes 1700, a shift of 975 × 1024.
// Without it the float targets would grow coarser as the position rises; near a million they
// already step by 1/16 sample.
void Chorus1_c::Rebase()
{
    const int32_t w = writePosition;
    if (w <= 1000000)
        return;
    const int32_t rebased = ringLength + w % ringLength;
    const double shift = static_cast<double>(w - rebased);
    taps[0] -= shift;
    taps[1] -= shift;
    // The extra taps still at 0 since a clear have nothing to shift.
    if (taps[2] > 0.0001) {
        taps[2] -= shift;
        taps[3] -= shift;
    }
    // In two-tap mode the extra taps lag behind the write position, so the shift can take them
    // below zero. Adding ring lengths brings them back without changing the slot they point to.
    for (int32_t i = 2; i < 4; ++i) {
        while (taps[i] < 0.0)
            taps[i] += ringLength;
    }
    writePosition = rebased;
}

void Chorus1_c::ProcessBlock(int32_t frames)
{
    if (!GetCurrentRow())
        return;
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Ready() || !HasRings())
        return;
    // Requests are taken only once the block and rings are ready, so a block that returns above
    // leaves them waiting for the next one.
    TakeLfoRestart();
    if (alignExtraTaps.Take(false)) {
        taps[2] = taps[0];
        taps[3] = taps[0];
    }
    const bool fourTaps = GetCurrentRow()[kMode].GetValue() != 0;
    if (!block.OpenCursors(StereoRead_e::kOneUnlessStereo))
        return;
    float* inL = block.inL;
    float* outL = block.outL;
    float* outR = block.outR;
    if (!block.oneChannel)
        fourTaps ? Render<true, true>(inL, block.inR, outL, outR, n) : Render<true, false>(inL, block.inR, outL, outR, n);
    else
        fourTaps ? Render<false, true>(inL, nullptr, outL, outR, n) : Render<false, false>(inL, nullptr, outL, outR, n);
    // Runs between blocks, after the kernel has stored its positions; the kernel's locals would
    // otherwise overwrite the rebased values.
    Rebase();
}

// --- Chorus2_c ---------------------------------------------------------------------------------------

int32_t Chorus2_c::GetModuleCode() const
{
    return kCode2;
}

void Chorus2_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // The four rows keep Chorus1_c's indices, so there are gaps between them, and the count per
    // set covers the places up to the highest index used by the enum, not the number of rows.
    static constexpr ParameterDef_s kParameters[] = {kOnOffRow, TimeRow(500), kSpeedRow, kWetRow};
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
}

int32_t Chorus2_c::RingLengthFor(float rate)
{
    const int32_t n = 1 - static_cast<int32_t>(static_cast<double>(rate) * -0.01);
    // The farthest tap: twice the longest "Chorus Time" of 5 ms.
    const int32_t farthest = static_cast<int32_t>(std::ceil(0.010 * rate)) + kTapSlack;
    return PowerOfTwoAtLeast(std::max(n, farthest));
}

void Chorus2_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    ResizeRings(rate, rate > 0.0f ? RingLengthFor(rate) : 0);
}

void Chorus2_c::ClearState()
{
    // Starting one full ring in keeps the first tap targets above zero, since the longest delay
    // fits inside the ring. As in Chorus1_c, this comes before the clear mark is set.
    writePosition = ringLength;
    ClearTapsAndRings();
    restart.Set(true);
}

void Chorus2_c::Resume()
{
    Part_c::Resume();
    if (IsActive())
        RestartTapLfos();
    // Asked for even when the chorus is inactive; the flag waits until a block is rendered.
    restart.Set(true);
}

void Chorus2_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    if (reason == kUpdateTempo)
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive())
        return;
    if (index == -1 || index == kSpeed) {
        const float s = row[kSpeed].GetDisplayValue();
        // The fixed ratios keep the three triangles from running in step: at 0.5 Hz the rates are
        // 50, 69 and 65 hundredths of a hertz.
        const int32_t rates[kTapLfos] = {static_cast<int32_t>(s * 100.0f), static_cast<int32_t>(s * 139.0f),
                                         static_cast<int32_t>(s * 131.0f)};
        DriveTapRates(rates);
    }
    delay.Set(static_cast<float>(static_cast<double>(row[kTime].GetDisplayValue()) * GetSampleRate() * 0.001));
    wet.Set(row[kWet].GetDisplayValue());
}

void Chorus2_c::ProcessBlock(int32_t frames)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Open(StereoRead_e::kPair))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    TakeLfoRestart();
    // The request moves into a member because the taps can only be placed at a control tick, and a
    // short block may end before one comes. `placeTaps` then stays set for the following block.
    if (restart.Take(false))
        placeTaps = true;
    const float wetGain = wet.Get();
    // When both outputs are the same buffer, the left and right sums both land in it, so each gets
    // half the gain. At a wet level of 0.6 that is 0.32 instead of 0.64.
    const float g = static_cast<float>(outL == outR ? 0.5 - 0.3 * wetGain : 1.0 - 0.6 * wetGain);
    if (clearMark.Pending()) {
        RenderKernel<true>(inL, inR, outL, outR, n, wetGain, g);
        clearMark.Advance(n);
    } else {
        RenderKernel<false>(inL, inR, outL, outR, n, wetGain, g);
    }
}

template <bool kMarked>
void Chorus2_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n, float wetGain,
                             float g)
{
    const float t = delay.Get();
    float* const left = rings[0];
    float* const right = rings[1];
    const int32_t m = mask;
    int32_t w = writePosition;
    int32_t phase = tickPhase;
    double a = taps[0], b = taps[1], c = taps[2], d = taps[3];
    double sa = speeds[0], sb = speeds[1], sc = speeds[2], sd = speeds[3];
    for (int32_t i = 0; i < n; ++i) {
        if (phase == 0) {
            lfos[0].Advance();
            lfos[1].Advance();
            lfos[2].Advance();
            const float m0 = lfos[0].Value();
            // `h` and `q` always add up to t, so the left and right taps swing against each other:
            // with t at 96 and the triangle at 0.5 they are 72 and 24. The other two taps scale
            // these by 0 to 2 with their own triangles, which is where the longest delay of 2t
            // comes from.
            const float h = (m0 + 1.0f) * t * 0.5f;
            const float q = (1.0f - m0) * t * 0.5f;
            const float wf = static_cast<float>(w);
            const float ta = wf - h;
            const float tb = wf - q;
            const float tc = wf - (lfos[1].Value() + 1.0f) * h;
            const float td = wf - (lfos[2].Value() + 1.0f) * q;
            if (placeTaps) {
                placeTaps = false;
                // From 8 samples behind, SpeedTowards returns exactly 1.0, so playback starts at
                // normal pitch instead of with a glide from wherever the taps were.
                a = ta - 8.0;
                b = tb - 8.0;
                c = tc - 8.0;
                d = td - 8.0;
            }
            sa = SpeedTowards(ta, a);
            sb = SpeedTowards(tb, b);
            sc = SpeedTowards(tc, c);
            sd = SpeedTowards(td, d);
        }
        phase = (phase + 1) & 7;
        const float xl = GuardSample(inL[i]);
        const float xr = GuardSample(inR[i]);
        left[w & m] = xl;
        right[w & m] = xr;
        ++w;
        // Taps read after this sample's write.
        const float ya = ReadRing<kMarked>(left, m, a, clearMark, i + 1);
        const float yc = ReadRing<kMarked>(left, m, c, clearMark, i + 1);
        const float yb = ReadRing<kMarked>(right, m, b, clearMark, i + 1);
        const float yd = ReadRing<kMarked>(right, m, d, clearMark, i + 1);
        outL[i] += ((yc + ya) * wetGain + xl) * g;
        outR[i] += ((yd + yb) * wetGain + xr) * g;
        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    // Does the work of Rebase on the locals, before they are stored. With a ring of 512, position
    // 131100 becomes 540, a shift of 255 × 512. All four taps advance on every sample in this
    // chorus, so they can be shifted alike.
    if (w & (1 << 17)) {
        const int32_t rebased = ringLength + w % ringLength;
        const double shift = static_cast<double>(w - rebased);
        a -= shift;
        b -= shift;
        c -= shift;
        d -= shift;
        w = rebased;
    }
    StoreTaps(w, phase, {a, b, c, d}, {sa, sb, sc, sd});
}
