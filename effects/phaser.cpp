// Phaser1_c: the swept all-pass chains, their soft-clipped feedback and the mono or per-channel
// stereo modes.
#include "effects/phaser.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/safe_divide.h"

namespace {

// Triangle breakpoints: each entry runs to its level in a quarter of the cycle.
constexpr float kTriangleLevels[PhaserSweep_s::kEntries] = {1.0f, 0.0f, -1.0f, 0.0f};
constexpr float kEntryShare = 0.25f;
// The kernels scale the input by this, and the `outputGain` that `Update` sets, (2 - wet) * 10,
// makes up for it: at wet 0 the dry path is 0.05 * 20 = 1, at wet 0.6 it is 0.05 * 14 = 0.7.
constexpr float kInnerScale = 0.05f;
constexpr float kPhaserActiveRate = 22000.0f;
// Beyond +-sqrt(2) the cubic y - y^3/6 turns back toward zero and then diverges.
constexpr float kClipLimit = 1.41421356f;
// ln(5e6): from the loudest output peak (about +14 dBFS) down to -120 dBFS.
constexpr double kTailRange = 15.42;
constexpr double kTailMinimumLoops = 8.0;
// The double reciprocal: the float result is that of the division.
constexpr double kOneSixth = 1.0 / 6.0;

inline float PhaserFinite(float x)
{
    // A NaN fails the comparison as an infinity does, so both become silence; once inside the
    // recursive stages, such a value would stay there until `ClearState`.
    return std::fabs(x) <= 3.0e38f ? x : 0.0f;
}

inline float Limit(float y)
{
    // At the limit the cubic gives 1.414 - 2.828 / 6 = 0.943, the largest magnitude a tap can
    // have. With this argument order a NaN comes out as the lower limit.
    return std::min(kClipLimit, std::max(-kClipLimit, y));
}

}  // namespace

// --- Sweep -------------------------------------------------------------------------------------------

void PhaserSweep_s::Shape(float ticksPerCycle)
{
    // `Next` counts past the last entry, and the wrap to 0 happens here.
    if (position >= kEntries || position < 0)
        position = 0;
    // Each cycle starts from exactly 0, which drops the rounding error that the repeated additions
    // in `Advance` have gathered.
    if (position == 0)
        segment.value = 0.0f;
    const float target = kTriangleLevels[position];
    const float length = ticksPerCycle * kEntryShare + remainder;
    // The cap comes before the cast because converting a float beyond the int32_t range is
    // undefined.
    int32_t ticks = static_cast<int32_t>(std::min(length, static_cast<float>(kSegmentHold)));
    // At 44100 Hz and 0.4 Hz a cycle is 13781.25 ticks and a quarter 3445.3125. Where the cap does
    // not cut in, the first three entries take 3445 ticks and the fourth 3446, leaving 0.25 for
    // the next cycle.
    remainder = length - static_cast<float>(ticks);
    // A sweep faster than a tick per entry still moves one entry per tick.
    if (ticks < 1) {
        // This also covers the initial `ticksPerCycle` of 0, before `Update` has stored a rate.
        // One tick is already longer than the entry asked for, so no fraction is owed to the next
        // one.
        ticks = 1;
        remainder = 0.0f;
    }
    segment.ticksLeft = ticks;
    segment.step = std::clamp(SafeDivide(target - segment.value, static_cast<float>(ticks)), -2.0f, 2.0f);
}

void PhaserSweep_s::Restart(float ticksPerCycle)
{
    position = 0;
    remainder = 0.0f;
    segment.value = 0.0f;
    Shape(ticksPerCycle);
}

void PhaserSweep_s::Next(float ticksPerCycle)
{
    ++position;
    Shape(ticksPerCycle);
}

// The next segment is shaped before the value is returned, so the caller sees the value at the
// turn together with the step that leaves it, and exactly 0 at the end of a cycle.
float PhaserSweep_s::Advance(float ticksPerCycle)
{
    segment.value += segment.step;
    segment.ticksLeft -= 1;
    if (segment.ticksLeft <= 0)
        Next(ticksPerCycle);
    return segment.value;
}

// --- Phaser ------------------------------------------------------------------------------------------

Phaser1_c::Phaser1_c() = default;

void Phaser1_c::Resume()
{
    VariatorInst_c::Resume();
    // The set index may be negative when no set is current; the LFO then restarts for set 0.
    lfo.RestartTriangle(std::max(GetCurrentSetIndex(), 0));
    ClearState();
}

void Phaser1_c::ClearState()
{
    std::fill(statesL, statesL + kMaxStages, 0.0f);
    std::fill(statesR, statesR + kMaxStages, 0.0f);
    tapL = 0.0f;
    tapR = 0.0f;
    // The sweep starts again at the start of its triangle, with a control step at the first frame.
    sweep.Restart(ticksPerCycle.load(std::memory_order_relaxed));
    // A count of 0 makes the kernel call `ControlStep` before its first sample, so the zero
    // coefficients below are never rendered with.
    controlCount = 0;
    coefficientL = 0.0f;
    coefficientR = 0.0f;
}

void Phaser1_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // Values are stored as integers and read back through their decimals: a wet of 60 with two
    // decimals is 0.60, a speed of 400 with three is 0.400 Hz.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kWet, .name = "Phaser Wet", .type = kParamNumeric,
         .unit = "%", .maximum = 100, .value = 60, .decimals = 2},
        {.index = kSpeed, .name = "Phaser Speed", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 1000, .value = 400, .decimals = 3, .curve = 2.0f},
        {.index = kCenter, .name = "Phaser Center", .type = kParamNumeric,
         .unit = "Hz", .minimum = 100, .maximum = 10000, .value = 1760},
        {.index = kDepth, .name = "Phaser Depth", .type = kParamNumeric,
         .unit = "%", .minimum = 1, .maximum = 99, .value = 60, .decimals = 2},
        {.index = kFeedback, .name = "Phaser Feedb", .type = kParamNumeric,
         .unit = "%", .maximum = 99, .value = 50, .decimals = 2},
        {.index = kInvert, .name = "Phaser FBInv", .type = kParamSwitch, .value = 1},
        {.index = kStages, .name = "Phaser Stages", .type = kParamNumeric,
         .minimum = 1, .maximum = kMaxStages, .value = 5},
        {.index = kStereo, .name = "Phaser Stereo", .type = kParamNumeric, .unit = "%", .maximum = 100, .decimals = 2},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t Phaser1_c::GetModuleCode() const
{
    return MakeFourCharCode("VPH0");
}

int32_t Phaser1_c::SpeedHundredths(const Parameter_c* row)
{
    // Integer arithmetic on the stored value cuts exactly.
    return row[kSpeed].GetValue() / 10;
}

bool Phaser1_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = VariatorInst_c::ParameterChanged(set, index);
    const Parameter_c* row = GetParameterRow(set);
    // The row is that of the changed set, which need not be the one playing; index -1 stands for
    // the whole set.
    if (row && (index == -1 || index == kSpeed))
        lfo.DriveRate(set, SpeedHundredths(row));
    return isActive;
}

// Every derived value is recomputed whichever parameter changed. Nothing here depends on the
// tempo, and while the module is inactive the atomics keep their former values.
void Phaser1_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (reason == kUpdateTempo || !row || !IsActive())
        return;
    stageCount.store(std::clamp(row[kStages].GetValue(), 1, kMaxStages), std::memory_order_relaxed);
    spread.store(row[kStereo].GetDisplayValue(), std::memory_order_relaxed);
    stereoOn.store(row[kStereo].GetValue() > 0, std::memory_order_relaxed);
    const float w = row[kWet].GetDisplayValue();
    wet.store(w, std::memory_order_relaxed);
    outputGain.store((2.0f - w) * 10.0f, std::memory_order_relaxed);
    depth.store(row[kDepth].GetDisplayValue(), std::memory_order_relaxed);
    centre.store(row[kCenter].GetDisplayValue(), std::memory_order_relaxed);
    const float f = 1.0f - row[kFeedback].GetDisplayValue();
    // The curve 1 - (1 - f)² lifts the middle of the range: 50 % gives 0.75, 99 % gives 0.9999.
    feedbackAmount.store(1.0f - f * f, std::memory_order_relaxed);
    // The soft clip has a slope of at most 1 and the all-pass stages have unit gain, so the 0.998
    // holds the loop gain below one even at full feedback: 0.9999 * 0.998 = 0.9979.
    tapSign.store(row[kInvert].IsOn() ? -0.998f : 0.998f, std::memory_order_relaxed);
    // The sweep runs at the LFO's rate, in whole 0.01 Hz steps.
    const float rate = static_cast<float>(SpeedHundredths(row)) * 0.01f;
    sweepRate.store(rate, std::memory_order_relaxed);
    ticksPerCycle.store(SafeDivide(sampleRate / static_cast<float>(kControlInterval), rate),
                        std::memory_order_relaxed);
    twoOverRate.store(GetTwoOverSampleRate(), std::memory_order_relaxed);
}

bool Phaser1_c::UpdateActive()
{
    const bool on = Part_c::UpdateActive() && sampleRate > kPhaserActiveRate;
    SetActiveFlag(on);
    return on;
}

float Phaser1_c::GetTailSeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    const double f = row[kFeedback].GetDisplayValue();
    double tail = 0.1;
    if (f > 0.9) {
        // k is the number of passes at gain f that make a fall of 80 dB, since f^k = 10^-4. At f =
        // 0.95 it is about 180, which gives a tail of about 6.5 s.
        const double k = -4.0 / std::log10(f);
        tail = k * k * 0.0002 + 0.1;
    }
    // The chain rings for as many loops as its gain needs to fall from a full-scale peak to
    // -120 dBFS; one loop lasts about the chain's low-frequency delay, stages / centre seconds.
    const double g = 1.0 - f;
    // This is the loop gain the kernel uses, `feedbackAmount` times the tap's 0.998. With the
    // default 50 % it is 0.7485, so 15.42 / 0.2897 = 53 loops, and with 5 stages at 1760 Hz about
    // 0.15 s. Zero feedback falls back to the minimum of 8 loops.
    const double loopGain = 0.998 * (1.0 - g * g);
    const double loops = std::max(kTailMinimumLoops, loopGain > 0.0 ? kTailRange / -std::log(loopGain) : 0.0);
    const double seconds = loops * row[kStages].GetValue() / std::max(1.0, static_cast<double>(row[kCenter].GetDisplayValue()));
    return static_cast<float>(std::max(tail, seconds));
}

void Phaser1_c::ControlStep()
{
    const float v = sweep.Advance(ticksPerCycle.load(std::memory_order_relaxed));
    const float d = depth.load(std::memory_order_relaxed);
    const float scale = centre.load(std::memory_order_relaxed) * twoOverRate.load(std::memory_order_relaxed);
    // A stage's pole lies at 1 - g, so g must stay between 0 and 2. Depth ends at 0.99, which
    // keeps the bracket at 0.01 or more, and the highest centre at the lowest active rate gives
    // about 1.99 * 10000 * 2 / 22000 = 1.81.
    coefficientL = (d * v + 1.0f) * scale;
    // The right sweep's phase follows from the value and the direction of the triangle.
    float p = sweep.segment.step < 0.0f ? 0.5f - 0.25f * v : 1.0f + 0.25f * v;
    // Full spread adds half a cycle. A rising v of 0.5 has p = 1.125, which becomes 1.625 and
    // wraps to 0.625; then e = 2.5 folds to 2 - 2.5 = -0.5, the exact opposite of the left sweep.
    p += 0.5f * spread.load(std::memory_order_relaxed);
    if (p > 1.0f)
        p -= 1.0f;
    float e = 4.0f * p;
    if (e > 3.0f)
        e -= 4.0f;
    else if (e > 1.0f)
        e = 2.0f - e;
    coefficientR = (d * e + 1.0f) * scale;
}

float Phaser1_c::FeedbackTapMono(float chainOutput, float sign)
{
    // The cube in single precision, the division and difference in double.
    const float y = Limit(chainOutput * sign);
    const float cube = y * y * y;
    return static_cast<float>(static_cast<double>(y) - static_cast<double>(cube) * kOneSixth);
}

float Phaser1_c::FeedbackTapStereo(float chainOutput, float sign)
{
    const float y = Limit(chainOutput * sign);
    // This runs wholly in single precision, unlike the mono tap, so the two can differ in the last
    // bits and are not interchangeable.
    return y - y * y * y / 6.0f;
}

template <int32_t kStages, bool kStereo>
void Phaser1_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    // These four values hold for the whole call, while depth, centre, spread and sweep length are
    // read again at each control step and can change within a block.
    const float fb = feedbackAmount.load(std::memory_order_relaxed);
    const float wetGain = wet.load(std::memory_order_relaxed);
    const float gain = outputGain.load(std::memory_order_relaxed);
    const float sign = tapSign.load(std::memory_order_relaxed);
    float sL[kStages];
    float sR[kStages];
    std::copy(statesL, statesL + kStages, sL);
    std::copy(statesR, statesR + kStages, sR);
    float yL = tapL;
    float yR = tapR;
    int32_t count = controlCount;
    int32_t n = 0;
    while (n < frames) {
        if (count == 0)
            ControlStep();
        // A run ends at the next control step or at the end of the block. With 20 frames and a
        // count of 5 the runs are 3, 8, 8 and 1 samples, and a count of 1 is carried to the next
        // block.
        const int32_t run = std::min(frames - n, kControlInterval - count);
        // Each stage: s' = s + g (x - s), x' = s' - (x - s); written so the next stage waits on one
        // multiply-add of x only.
        const float gL = coefficientL, aL = 1.0f - gL, bL = 2.0f - gL;
        // Substituting s' into x' gives x' = (2 - g) s - (1 - g) x, hence b = 2 - g and a = 1 - g.
        const float gR = coefficientR, aR = 1.0f - gR, bR = 2.0f - gR;
        for (int32_t i = n; i < n + run; ++i) {
            // Both inputs are read before either output is written, so a buffer that is both input
            // and output still gives the right dry signal.
            const float dryLeft = PhaserFinite(inL[i]) * kInnerScale;
            const float dryRight = PhaserFinite(inR[i]) * kInnerScale;
            if constexpr (kStereo) {
                // Both chains side by side, so their stages overlap in the processor.
                float xl = dryLeft + fb * yL;
                float xr = dryRight + fb * yR;
                for (int32_t k = 0; k < kStages; ++k) {
                    const float sl = sL[k];
                    const float sr = sR[k];
                    sL[k] = aL * sl + gL * xl;
                    sR[k] = aR * sr + gR * xr;
                    // The output needs the state from before the update, which is why `sl` and
                    // `sr` were saved above.
                    xl = bL * sl - aL * xl;
                    xr = bR * sr - aR * xr;
                }
                // The tap is both the wet signal and, one sample later, the feedback, so the
                // inversion switch flips the wet polarity too.
                yL = FeedbackTapStereo(xl, sign);
                yR = FeedbackTapStereo(xr, sign);
                outL[i] += (yL * wetGain + dryLeft) * gain;
                outR[i] += (yR * wetGain + dryRight) * gain;
            } else {
                // One chain serves both sides: the wet part is common, the dry parts stay
                // separate. The right states and tap pass through this mode unchanged.
                float x = (dryLeft + dryRight) * 0.5f + fb * yL;
                for (int32_t k = 0; k < kStages; ++k) {
                    const float s = sL[k];
                    sL[k] = aL * s + gL * x;
                    x = bL * s - aL * x;
                }
                yL = FeedbackTapMono(x, sign);
                outL[i] += (yL * wetGain + dryLeft) * gain;
                outR[i] += (yL * wetGain + dryRight) * gain;
            }
        }
        n += run;
        // The mask works as a modulo only while `kControlInterval` is a power of two.
        count = (count + run) & (kControlInterval - 1);
    }
    controlCount = count;
    tapL = yL;
    tapR = yR;
    std::copy(sL, sL + kStages, statesL);
    std::copy(sR, sR + kStages, statesR);
}

// Indexed by stereo, then by stages - 1. If `kMaxStages` grows, each row needs its new entries, as
// missing ones would be null pointers.
const Phaser1_c::Kernel_t Phaser1_c::kKernels[2][kMaxStages] = {
    {&Phaser1_c::RenderKernel<1, false>, &Phaser1_c::RenderKernel<2, false>, &Phaser1_c::RenderKernel<3, false>,
     &Phaser1_c::RenderKernel<4, false>, &Phaser1_c::RenderKernel<5, false>, &Phaser1_c::RenderKernel<6, false>,
     &Phaser1_c::RenderKernel<7, false>, &Phaser1_c::RenderKernel<8, false>, &Phaser1_c::RenderKernel<9, false>},
    {&Phaser1_c::RenderKernel<1, true>, &Phaser1_c::RenderKernel<2, true>, &Phaser1_c::RenderKernel<3, true>,
     &Phaser1_c::RenderKernel<4, true>, &Phaser1_c::RenderKernel<5, true>, &Phaser1_c::RenderKernel<6, true>,
     &Phaser1_c::RenderKernel<7, true>, &Phaser1_c::RenderKernel<8, true>, &Phaser1_c::RenderKernel<9, true>},
};

void Phaser1_c::ProcessBlock(int32_t frames)
{
    // A refused read or write leaves the output bus as it is.
    StereoBlock_c block(*this, frames);
    // Returning here leaves the sweep and the chains where they were, so the next rendered block
    // continues from there.
    if (!block.Open(StereoRead_e::kPair))
        return;
    // The clamp keeps the table index in range whatever the atomic holds.
    const int32_t stages = std::clamp(stageCount.load(std::memory_order_relaxed), 1, kMaxStages);
    const bool stereo = stereoOn.load(std::memory_order_relaxed);
    (this->*kKernels[stereo ? 1 : 0][stages - 1])(block.inL, block.inR, block.outL, block.outR, frames);
}
