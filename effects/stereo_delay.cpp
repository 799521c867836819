// DelayStereo_c: the two delay lines, linked feedback, the echo filters and the stereo width.
#include "effects/stereo_delay.h"

#include <algorithm>
#include <cmath>

#include "effects/delay_line.h"
#include "effects/processing_pause.h"
#include "effects/sample_guard.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "framework/text_util.h"

namespace {

// Adds the dry stereo input and its filtered echoes to the output, using two ring buffers that
// share one write head. Update turns the parameter row into shared gains, filter coefficients and
// switches, which ProcessBlock and its kernel load once per block. Delay times take another path:
// the kernel works them out from the row at every eighth sample and steers the read taps towards
// them. SetSampleRate has to supply the lines before UpdateActive can switch the effect on, and
// ClearState puts head, taps and filters back to their start.
constexpr int32_t kStereoDelayCode = ('V' << 24) | ('D' << 16) | ('S' << 8) | '1';

const char kSyncText[] =
    " Off  1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 ";
// Entries are found by their fixed width of five characters, so one lost space would shift every
// later name. The 20 entries match the values 3 to 22: 3 is " Off ", 10 is " 1/8 " and 13 is "1/16
// ".
static_assert(sizeof(kSyncText) - 1 == 20 * 5);

} // namespace

DelayStereo_c::DelayStereo_c() = default;

DelayStereo_c::~DelayStereo_c()
{
    FreeSampleBuffer(lines[0]);
    FreeSampleBuffer(lines[1]);
}

int32_t DelayStereo_c::GetModuleCode() const
{
    return kStereoDelayCode;
}

bool DelayStereo_c::IsTempoSynced() const
{
    // Holds even when SyncL and SyncR are both at Off.
    return true;
}

void DelayStereo_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // With these defaults both sync rows hold a note value, so TimeL and TimeR have no effect
    // until a sync row is set to Off. Index 0 has no entry here, which is why kParameterCount is
    // 14 for 13 definitions.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kTimeL, .name = "TimeL", .type = kParamNumeric,
         .unit = "msec", .minimum = 1, .maximum = 1300, .value = 125, .curve = 4.0f},
        {.index = kSyncL, .name = "SyncL", .type = kParamList,
         .unit = "Notes", .minimum = 3, .maximum = 22, .value = 13, .width = 5, .list = kSyncText},
        {.index = kTimeR, .name = "TimeR", .type = kParamNumeric,
         .unit = "msec", .minimum = 1, .maximum = 1300, .value = 250, .curve = 4.0f},
        {.index = kSyncR, .name = "SyncR", .type = kParamList,
         .unit = "Notes", .minimum = 3, .maximum = 22, .value = 10, .width = 5, .list = kSyncText},
        {.index = kFeed, .name = "Feed", .type = kParamNumeric, .unit = "%", .maximum = 99, .value = 40, .decimals = 2},
        {.index = kCutLo, .name = "CutLo", .type = kParamNumeric,
         .unit = "Hz", .minimum = 40, .maximum = 22000, .value = 22000, .curve = 4.0f},
        {.index = kCutHi, .name = "CutHi", .type = kParamNumeric,
         .unit = "Hz", .minimum = 8, .maximum = 11000, .value = 8, .curve = 4.0f},
        {.index = kWet, .name = "Wet", .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 15, .decimals = 2},
        {.index = kStereo, .name = "Stereo", .type = kParamNumeric,
         .unit = "%", .minimum = -100, .maximum = 100, .value = 100, .decimals = 2},
        {.index = kFeedbackLink, .name = "Feedback Link", .type = kParamSwitch, .value = 1},
        {.index = kCrossdelay, .name = "Crossdelay", .type = kParamSwitch},
        {.index = kFiltersInFeedback, .name = "Filters in Feedback", .type = kParamSwitch},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
    UpdateActiveAndNotify(kUpdateEnabled);
}

// Update and the kernel both get their times here, so the published delays and the tap targets
// follow the same rule.
double DelayStereo_c::ChannelSeconds(const Parameter_c* row, int32_t timeIndex, int32_t syncIndex, float rate,
                                     int32_t length)
{
    // The halving loop below needs a positive limit: with a length of 16 or less it would never
    // end.
    if (length <= 16)
        return 0.0;
    const int32_t sync = row[syncIndex].GetValue();
    // Beats times 60 over the tempo: half a beat at 120 beats per minute gives 0.25 s.
    double t = sync > kSyncOff ? NoteLengthBeats(sync) * 60.0 * GetProcessTempoReciprocal()
                               : row[timeIndex].GetDisplayValue() * 0.001;
    // Written as a negated comparison so that a NaN also ends here.
    if (!(t > 0.0))
        return 0.0;
    // Halving, unlike clamping, keeps a synced echo on a related note value. At 48 kHz the line
    // has 65536 slots, so 2 s (96000 samples) becomes 1 s (48000), which is below the limit of
    // 65520.
    while (rate * t >= length - 16)
        t *= 0.5;
    return t;
}

void DelayStereo_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive())
        return;
    const float rate = GetSampleRate();
    const int32_t length = lineLength;
    auto whole = [&](double t) {
        // Rounds to the nearest sample. The lower bound of 1 keeps the feedback ratios below from
        // dividing by zero, and the inner max keeps the clamp bounds in order when the length is
        // 0.
        return std::clamp(static_cast<int32_t>(rate * t + 0.5), 1, std::max(1, length - 1));
    };
    const double tl = ChannelSeconds(row, kTimeL, kSyncL, rate, length);
    const double tr = ChannelSeconds(row, kTimeR, kSyncR, rate, length);
    const int32_t left = whole(tl);
    const int32_t right = whole(tr);
    leftDelay.Set(left);
    rightDelay.Set(right);
    // Each pass scales the echo by the feedback, so -6 / log10(feedback) passes bring it down to a
    // millionth. A feed of 0.4 takes about 15 passes, or roughly 3.9 s with a 250 ms line. The
    // small offset keeps the logarithm finite at zero feed.
    const double repeats = SafeDivideDouble(-6.0, std::log10(row[kFeed].GetDisplayValue() + 1e-4));
    tailSeconds.Set(static_cast<float>(std::max(tl * repeats + 0.1, tr * repeats + 0.1)));
    if (reason == kUpdateTempo)
        return;
    wet.Set(row[kWet].GetDisplayValue());
    const float width = row[kStereo].GetDisplayValue();
    // The two shares add up to 1. Width 1 keeps the channels apart, 0 gives both sides the same
    // half-and-half mix, and -1 swaps them.
    directShare.Set((width + 1.0f) * 0.5f);
    crossShare.Set((1.0f - width) * 0.5f);
    const float feed = row[kFeed].GetDisplayValue();
    float fl = feed, fr = feed;
    // Linked, the shorter line feeds back more per pass so that both lose the same level per second.
    if (row[kFeedbackLink].IsOn()) {
        // With 6000 samples left, 12000 right and a feed of 0.4, the left line gets 0.4^0.5, about
        // 0.632: two left passes then lose as much as one right pass. Equal times give an exponent
        // of 1 and leave the feed as it is.
        if (right < left)
            fr = std::pow(feed, static_cast<float>(right) / static_cast<float>(left));
        else
            fl = std::pow(feed, static_cast<float>(left) / static_cast<float>(right));
    }
    leftFeedback.Set(fl);
    rightFeedback.Set(fr);
    const float reciprocal = 1.0f / rate;
    // CutLo drives the low-pass and CutHi the high-pass. The coefficient is twice the frequency
    // over the rate, so 1000 Hz at 48 kHz gives about 0.042. At the cap of 1 a one-pole filter
    // simply follows its input; above that it would overshoot.
    lowPassCoefficient.Set(std::min(1.0f, reciprocal * row[kCutLo].GetDisplayValue() * 2.0f));
    highPassCoefficient.Set(std::min(1.0f, reciprocal * row[kCutHi].GetDisplayValue() * 2.0f));
    crossdelay.Set(row[kCrossdelay].IsOn());
    filtersInFeedback.Set(row[kFiltersInFeedback].IsOn());
}

void DelayStereo_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    // The factor covers the longest time of 1300 msec, and the power of two lets the kernel wrap
    // positions with a mask. 48 kHz needs 62400 slots and gets 65536.
    const int32_t length = rate > 0.0f ? PowerOfTwoAtLeast(static_cast<int32_t>(rate * 1.3f)) : 0;
    float* fresh[2];
    // Allocated ahead of the pause, so that processing isn't held up by the allocation.
    AllocSampleBuffers(fresh, 2, length);
    // The lines and the rate change together while no block runs.
    ProcessingPause pause(*this);
    ReplaceSampleBuffers(lines, fresh, 2);
    lineLength = fresh[0] ? length : 0;
    mask = fresh[0] ? length - 1 : 0;
    if (fresh[0]) {
        ClearState();
        leftDelay.Set(0);
        rightDelay.Set(0);
        UpdateActiveAndNotify(kUpdateEnabled);
    } else {
        SetActiveFlag(false);
    }
    Part_c::SetSampleRate(rate);
}

bool DelayStereo_c::Disable()
{
    // Read before the base call, so that only a change from enabled to disabled clears the state.
    const bool wasOn = IsEnabled();
    const bool left = Part_c::Disable();
    if (left && wasOn && IsActive())
        ClearState();
    return left;
}

void DelayStereo_c::Resume()
{
    Part_c::Resume();
    // The suspend before cleared the lines and put the taps at the head: they start again on their
    // targets, as after any restart, instead of gliding out from there through what plays next.
    RequestRestart();
    UpdateActiveAndNotify(kUpdateEnabled);
}

void DelayStereo_c::ClearState()
{
    // Where SetSampleRate leaves a fresh object. The lines are only marked: a pass over them would
    // cost the audio thread more than a block's time at high rates, and a restart runs there.
    writePosition = 0;
    reads[0] = reads[1] = 0.0;
    // A speed of 1 moves a tap as fast as the head, which keeps its delay constant.
    speeds[0] = speeds[1] = 1.0;
    highPass[0] = highPass[1] = 0.0f;
    lowPass[0] = lowPass[1] = 0.0f;
    // Makes the next rendered sample a control tick, so the taps get fresh speeds at once.
    tickPhase = 0;
    placeTaps = false;
    if (lines[0] && lines[1])
        cleared.Clear(writePosition, lineLength);
    else
        cleared.Forget();
}

bool DelayStereo_c::UpdateActive()
{
    const bool on = lines[0] && lines[1] && GetSampleRate() > 22000.0f && GetParaSet() && lineLength > 0;
    SetActiveFlag(on);
    return on;
}

float DelayStereo_c::GetTailSeconds() const
{
    // Kept by Update: the tail is asked for on the audio thread outside the block processing.
    return GetCurrentRow() ? tailSeconds.Get() : 0.0f;
}

template <bool kCross, bool kFiltersInLoop, bool kMarked>
void DelayStereo_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    const Parameter_c* row = GetCurrentRow();
    const float rate = GetSampleRate();
    const float wetGain = wet.Get();
    const float a = directShare.Get();
    const float b = crossShare.Get();
    const float fbL = leftFeedback.Get();
    const float fbR = rightFeedback.Get();
    const float lpc = lowPassCoefficient.Get();
    const float hpc = highPassCoefficient.Get();
    float* const left = lines[0];
    float* const right = lines[1];
    const int32_t m = mask;
    // Positions run on unwrapped and are masked on access. Head and taps step back together by a
    // multiple of the line length, so slots and delays stay the same: with 65536 slots the head
    // goes from 1048576 to 131072. This also keeps positions small enough for the float arithmetic
    // of the tap targets.
    const int32_t rebaseAt = 16 * lineLength;
    const int32_t rebaseBy = 14 * lineLength;
    int32_t w = writePosition;
    int32_t phase = tickPhase;
    double r1 = reads[0], r2 = reads[1];
    double s1 = speeds[0], s2 = speeds[1];
    float hpL = highPass[0], hpR = highPass[1], lpL = lowPass[0], lpR = lowPass[1];
    for (int32_t i = 0; i < n; ++i) {
        if (phase == 0) {
            // Times and tempo reach the taps at the next tick.
            const double tl = ChannelSeconds(row, kTimeL, kSyncL, rate, lineLength);
            const double tr = ChannelSeconds(row, kTimeR, kSyncR, rate, lineLength);
            // The target is where the tap belongs at the next tick, eight samples on. With the
            // head at 10000 and a delay of 6000 it is 4008, while a tap placed directly goes to
            // 4000, hence the 8 taken off below.
            const float t1 = static_cast<float>(w + 8) - static_cast<float>(rate * tl);
            const float t2 = static_cast<float>(w + 8) - static_cast<float>(rate * tr);
            if (placeTaps) {
                placeTaps = false;
                r1 = t1 - 8.0;
                r2 = t2 - 8.0;
            }
            s1 = TapGlideSpeed(t1, r1);
            s2 = TapGlideSpeed(t2, r2);
        }
        phase = (phase + 1) & 7;
        const float xl = GuardSample(inL[i]);
        const float xr = GuardSample(inR[i]);
        // Both taps are read before either line is written at the head. The clear mark advances
        // only once per block, so the read also gets the sample's index within it.
        const float yl = ReadTapAt<kMarked>(left, m, r1, cleared, i);
        const float yr = ReadTapAt<kMarked>(right, m, r2, cleared, i);
        // hpL follows the low end of the echo. Subtracting it leaves the high-passed signal, which
        // the low-pass then smooths, so this order matters.
        hpL += (yl - hpL) * hpc;
        lpL += ((yl - hpL) - lpL) * lpc;
        hpR += (yr - hpR) * hpc;
        lpR += ((yr - hpR) - lpR) * lpc;
        const float mL = a * lpL + b * lpR;
        const float mR = a * lpR + b * lpL;
        float inLeft, inRight;
        // Outside the loop the filters colour each echo once, on its way out; inside it, every
        // pass filters the signal again. With the cross mix at width -1 each line is fed from the
        // other, so echoes change sides.
        if constexpr (kCross && kFiltersInLoop) {
            inLeft = mL;
            inRight = mR;
        } else if constexpr (kCross) {
            inLeft = a * yl + b * yr;
            inRight = a * yr + b * yl;
        } else if constexpr (kFiltersInLoop) {
            inLeft = lpL;
            inRight = lpR;
        } else {
            inLeft = yl;
            inRight = yr;
        }
        left[w & m] = inLeft * fbL + xl;
        right[w & m] = inRight * fbR + xr;
        // Wet scales the echoes alone; the dry input is added at full level.
        outL[i] += mL * wetGain + xl;
        outR[i] += mR * wetGain + xr;
        ++w;
        r1 += s1;
        r2 += s2;
        if (w >= rebaseAt) {
            w -= rebaseBy;
            r1 -= rebaseBy;
            r2 -= rebaseBy;
        }
    }
    writePosition = w;
    tickPhase = phase;
    reads[0] = r1;
    reads[1] = r2;
    speeds[0] = s1;
    speeds[1] = s2;
    highPass[0] = hpL;
    highPass[1] = hpR;
    lowPass[0] = lpL;
    lowPass[1] = lpR;
    if constexpr (kMarked)
        cleared.Advance(n);
}

// Turns the run-time switches into template arguments, so the sample loop doesn't test them.
template <bool kMarked>
void DelayStereo_c::RenderBlock(bool cross, bool inLoop, const float* inL, const float* inR, float* outL,
                                float* outR, int32_t n)
{
    if (cross && inLoop)
        RenderKernel<true, true, kMarked>(inL, inR, outL, outR, n);
    else if (cross)
        RenderKernel<true, false, kMarked>(inL, inR, outL, outR, n);
    else if (inLoop)
        RenderKernel<false, true, kMarked>(inL, inR, outL, outR, n);
    else
        RenderKernel<false, false, kMarked>(inL, inR, outL, outR, n);
}

void DelayStereo_c::ProcessBlock(int32_t frames)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Ready() || !GetCurrentRow() || !lines[0] || !lines[1])
        return;
    // The plain load spares most blocks the costlier exchange. placeTaps stays set until a kernel
    // reaches a control tick, so the request survives a block that returns early below.
    if (restartPending.load(std::memory_order_relaxed) && restartPending.exchange(false, std::memory_order_acq_rel))
        placeTaps = true;
    if (!block.OpenCursors(StereoRead_e::kPair))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    const bool cross = crossdelay.Get();
    const bool inLoop = filtersInFeedback.Get();
    // The marked reads cost a compare a slot: only the first lap after a clear pays it.
    if (cleared.Pending())
        RenderBlock<true>(cross, inLoop, inL, inR, outL, outR, n);
    else
        RenderBlock<false>(cross, inLoop, inL, inR, outL, outR, n);
}
