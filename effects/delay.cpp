// Delay2_c: the delay line with its LFO-swept left and right taps, tempo-synced times and filtered
// feedback.
#include "effects/delay.h"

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

// Adds echoes to its input from one mono feedback line with a single write position and two
// interpolated taps, one per output channel, which an LFO moves in opposite directions. Update
// turns the parameter row into shared values, and RenderKernel reads them once at the start of a
// block. Enable and SetSampleRate both replace the line through Allocate, under a ProcessingPause
// because the render uses the line without a lock. ProcessBlock first takes pending restart and
// filter-clear requests, then picks the kernel for the input width, the filter mode and a freshly
// cleared line.
constexpr int32_t kDelayCode = ('V' << 24) | ('D' << 16) | ('0' << 8) | '2';

// Fifteen entries of five characters for the values 3 to 17, so an entry sits at (value - 3) × 5:
// the default 13 is entry 10, "1/16". Padding matters, as one missing space would shift every
// later entry.
const char kTimeSyncText[] =
    " Off  1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T";
static_assert(sizeof(kTimeSyncText) - 1 == 15 * 5);

// Forty entries for the values -13 to 26. Value 13 is entry 26, again "1/16", so both lists number
// the note lengths alike and NoteLengthBeats can serve both.
const char kNoteValueText[] =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T"
    " 1/2* 1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T"
    " 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";
static_assert(sizeof(kNoteValueText) - 1 == 40 * 5);

// Repeats of gain `feed` that take an echo 120 dB down.
double RepeatsToSilence(float feed)
{
    // Solves feed^n = 10^-6 for n: a feed of 0.4 gives about 15 repeats. The 1e-4 keeps the
    // logarithm finite at a feed of 0, which yields 1.5 repeats.
    return SafeDivideDouble(-6.0, std::log10(static_cast<double>(feed) + 1e-4));
}

} // namespace

Delay2_c::Delay2_c()
{
    // One full cycle in 512 steps. Entry 512 is not stored, because the kernel wraps its index
    // with & 511.
    for (int32_t i = 0; i < 512; ++i)
        sine[i] = static_cast<float>(std::sin(i * static_cast<double>(kReciprocal512) * 6.283185307179586));
    // Built disabled, without memory, with a restart pending.
    Part_c::Disable();
    RequestRestart();
}

Delay2_c::~Delay2_c()
{
    FreeSampleBuffer(line);
}

int32_t Delay2_c::GetModuleCode() const
{
    return kDelayCode;
}

bool Delay2_c::IsTempoSynced() const
{
    return true;
}

void Delay2_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kTime, .name = "Time", .type = kParamNumeric,
         .unit = "msec", .minimum = 10, .maximum = 6800, .value = 1000, .decimals = 1, .curve = 4.0f},
        {.index = kFeed, .name = "Feed", .type = kParamNumeric, .unit = "%", .maximum = 99, .value = 40, .decimals = 2},
        {.index = kFilterOld, .name = "Fil ", .type = kParamNumeric, .minimum = -100, .maximum = 100, .decimals = 2},
        {.index = kWet, .name = "Wet", .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 40, .decimals = 2},
        {.index = kModRate, .name = "ModRate", .type = kParamNumeric,
         .unit = "Hz", .minimum = 1, .maximum = 200, .value = 100, .decimals = 2, .curve = 4.0f},
        {.index = kModDepth, .name = "ModDept", .type = kParamNumeric, .maximum = 990, .decimals = 3, .curve = 4.0f},
        {.index = kSync, .name = "Sync", .type = kParamSwitch},
        {.index = kTimeSync, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = 3, .maximum = 17, .value = 13, .width = 5, .list = kTimeSyncText},
        {.index = kFilter, .name = "Fil ", .type = kParamNumeric, .minimum = -100, .maximum = 100, .decimals = 2},
        {.index = kRateSync, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = -13, .maximum = 26, .value = -13, .width = 5, .list = kNoteValueText},
    };
    DeclareParameterTable(holder, sets,
                          {.parametersPerSet = kParameterCount, .parameters = kParameters, .bindFirstSet = true});
}

// An index of -1 stands for the whole row, so both conversions are checked then.
bool Delay2_c::ParameterChanged(int32_t set, int32_t index)
{
    // Settings of the earlier form are converted before anybody computes from them, so the
    // update below already sees the converted values.
    if (Parameter_c* row = GetParameterRow(set)) {
        // With the old switch off, the note value is set to off and the switch is then turned on.
        // From there on the note value alone decides between free and synced time, and the
        // conversion does not run again.
        if ((index == -1 || index == kSync) && !row[kSync].IsOn()) {
            row[kTimeSync].SetValueClamped(kTimeSyncOff);
            row[kSync].SetValueClamped(1);
        }
        // The old filter had the opposite sign: 30 becomes -30. Zeroing the old value keeps a
        // later pass from overwriting what has since been set in the new one.
        if ((index == -1 || index == kFilterOld) && row[kFilterOld].GetValue() != 0) {
            row[kFilter].SetValueClamped(-row[kFilterOld].GetValue());
            row[kFilterOld].SetValueClamped(0);
        }
    }
    return Part_c::ParameterChanged(set, index);
}

// Delay time in seconds, from the note value and tempo or from "Time", fitted to a line of the
// given length. One beat at a tempo of 120 is 0.5 s.
double Delay2_c::DelaySeconds(const Parameter_c* row, float rate, int32_t length)
{
    const int32_t sync = row[kTimeSync].GetValue();
    double t = sync > kTimeSyncOff ? NoteLengthBeats(sync) * 60.0 * GetProcessTempoReciprocal()
                                   : row[kTime].GetDisplayValue() * 0.001;
    // Written as a negated comparison so that a NaN time also ends here; without a line the delay
    // is 0.
    if (!(t > 0.0) || length <= 0)
        return 0.0;
    // Halving, not clipping, keeps a synced delay at a simple ratio to the beat. At 44100 Hz with
    // 32768 slots, 1 s needs 44100 slots and becomes 0.5 s, or 22050.
    while (rate * t >= length)
        t *= 0.5;
    return t;
}

void Delay2_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    const float rate = GetSampleRate();
    const double seconds = DelaySeconds(row, rate, lineLength);
    delaySamples.Set(static_cast<float>(rate * seconds));
    // A modulated tap can sit up to (1 + depth) delays back, which slows the decay per second.
    tailSeconds.Set(static_cast<float>(RepeatsToSilence(row[kFeed].GetDisplayValue()) * seconds *
                                           (1.0 + row[kModDepth].GetDisplayValue()) + 0.1));
    // Delay and tail are already stored, so they stay current for a tempo change or an inactive
    // effect. The divisions by the rate below need a usable rate, and UpdateActive grants activity
    // only above 11000 Hz.
    if (reason == kUpdateTempo || !IsActive())
        return;
    filterOff.Set(row[kFilter].GetValue() == 0);
    // Negative settings give a positive f and select the low-pass; positive settings select the
    // high-pass.
    const float f = -row[kFilter].GetDisplayValue();
    filterLowPass.Set(f > 0.0f);
    // One-pole coefficient at 44.1 kHz. A setting of -0.30 gives 0.7 × 0.996 + 0.04 = 0.737 for
    // the low-pass; +0.50 gives (0.249 + 0.004) × 0.125 = 0.032 for the high-pass.
    const float g = f > 0.0f ? ((1.0f - f) * 0.996f + 0.04f) : (f * f * 0.996f + 0.004f) * 0.125f;
    // Scaling by the rate keeps the corner about where it is at 44.1 kHz. The limit matters near
    // zero, where -0.01 gives 1.026 and the one-pole would overshoot its input.
    filterCoefficient.Set(std::min(1.0f, g * (44100.0f / rate)));
    double lfoRate = row[kModRate].GetDisplayValue();
    const int32_t rateSync = row[kRateSync].GetValue();
    if (rateSync > kRateSyncOff)
        lfoRate = GetProcessTempo() / (NoteLengthBeats(rateSync) * 60.0);
    // Table entries per tick of 8 samples: 1 Hz at 44100 Hz advances 512 × 8 / 44100 = 0.093
    // entries.
    lfoStep.Set(static_cast<float>(lfoRate * 512.0 * (1.0 / rate) * 8.0));
    depth.Set(row[kModDepth].GetDisplayValue());
    // Halved because the kernel feeds back the sum of both taps: with equal taps the loop gain is
    // then the "Feed" value itself.
    feedback.Set(row[kFeed].GetDisplayValue() * 0.5f);
    wet.Set(row[kWet].GetDisplayValue());
}

// Replaces the line; the caller must keep the render out meanwhile. If the allocation fails, the
// old line is gone too, length and mask are 0 and the effect goes inactive.
void Delay2_c::Allocate(float rate)
{
    // 0.68 s covers the longest "Time" of 680.0 ms. The power of two lets a mask wrap positions:
    // 44100 Hz needs 29988 slots and gets 32768.
    const int32_t length = PowerOfTwoAtLeast(static_cast<int32_t>(rate * 0.68f));
    float* fresh = AllocSampleBuffer(length);
    FreeSampleBuffer(line);
    line = fresh;
    lineLength = fresh ? length : 0;
    mask = fresh ? length - 1 : 0;
    if (!fresh) {
        SetActiveFlag(false);
        return;
    }
    ClearState();
}

void Delay2_c::Enable()
{
    Part_c::Enable();
    const float rate = GetSampleRate();
    if (rate <= 11000.0f)
        return;
    {
        // The pause covers only the swap and ends before the activity update below.
        ProcessingPause pause(*this);
        Allocate(rate);
    }
    if (line)
        UpdateActiveAndNotify(kUpdateEnabled);
}

bool Delay2_c::Disable()
{
    SetActiveFlag(false);
    const bool left = Part_c::Disable();
    SetActiveFlag(false);
    // Called from inside our own block the handshake cannot wait: the line stays until the next
    // disable from outside.
    if (left) {
        FreeSampleBuffer(line);
        line = nullptr;
        lineLength = 0;
        mask = 0;
    }
    return left;
}

void Delay2_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    // A disabled effect gets no line here; Enable allocates one for the rate then in force.
    const bool reallocate = IsEnabled() && rate > 11000.0f;
    // The line and the rate change together while no block runs.
    ProcessingPause pause(*this);
    if (reallocate) {
        Allocate(rate);
        if (line)
            UpdateActiveAndNotify(kUpdateEnabled);
    }
    Part_c::SetSampleRate(rate);
}

void Delay2_c::ClearState()
{
    // Where Enable leaves a fresh object. The line is only marked: a pass over it would cost the
    // audio thread a block's time at high rates, and a restart runs there.
    reads[0] = reads[1] = 0.0;
    speeds[0] = speeds[1] = 0.0;
    // One and a half lines in, a tap can lie that far back without its position going below zero.
    writePosition = lineLength + lineLength / 2;
    tickPhase = 0;
    lfoPhase = 0.0f;
    lowPassState = 0.0f;
    dcState = 0.0f;
    placeTaps = false;
    if (line)
        cleared.Clear(writePosition, lineLength);
    else
        cleared.Forget();
}

void Delay2_c::Resume()
{
    Part_c::Resume();
    // Both requests are only flagged here; the next block that runs carries them out, so the
    // render state is changed by the render itself.
    RequestRestart();
    clearFilters.Set(true);
}

bool Delay2_c::UpdateActive()
{
    const bool on = line != nullptr && GetSampleRate() > 11000.0f && GetParaSet() != nullptr && lineLength > 0;
    SetActiveFlag(on);
    return on;
}

float Delay2_c::GetTailSeconds() const
{
    // Kept by Update: the tail is asked for on the audio thread outside the block processing.
    return GetCurrentRow() ? tailSeconds.Get() : 0.0f;
}

// Every 8 samples the LFO sets a new target for each tap, and between these ticks the taps move at
// constant speed. Each sample reads both taps, adds dry and wet to the output, and writes the
// filtered feedback mix to the line.
template <bool kStereoIn, int32_t kMode, bool kMarked>
void Delay2_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n)
{
    const float d = delaySamples.Get();
    const float lfoDepth = depth.Get();
    const float step = lfoStep.Get();
    const float fb = feedback.Get();
    const float wetGain = wet.Get();
    const float g = filterCoefficient.Get();
    float* const l = line;
    const int32_t m = mask;
    int32_t w = writePosition;
    int32_t phase = tickPhase;
    double r1 = reads[0], r2 = reads[1];
    double s1 = speeds[0], s2 = speeds[1];
    float lp = lowPassState, dc = dcState;
    float phi = lfoPhase;
    for (int32_t i = 0; i < n; ++i) {
        // The phase carries over between blocks, so ticks stay 8 samples apart even when a block
        // length is no multiple of 8.
        if (phase == 0) {
            const int32_t k = static_cast<int32_t>(phi);
            const float fr = phi - static_cast<float>(k);
            const float mod = ((1.0f - fr) * sine[k & 511] + fr * sine[(k + 1) & 511]) * lfoDepth;
            // Targets are for the end of the tick, when the write position is 8 further on. With d
            // = 4410 and mod = 0.1, the left tap aims 4851 samples back and the right 3969.
            const float wf = static_cast<float>(w + 8);
            const float t1 = wf - (1.0f + mod) * d;
            const float t2 = wf - (1.0f - mod) * d;
            // After a restart the taps jump to 8 samples short of their targets, the distance
            // covered in one tick at normal speed, so no glide from the old positions is heard.
            if (placeTaps) {
                placeTaps = false;
                r1 = t1 - 8.0;
                r2 = t2 - 8.0;
            }
            s1 = TapGlideSpeed(t1, r1);
            s2 = TapGlideSpeed(t2, r2);
            phi += step;
            if (phi >= 512.0f)
                phi -= 512.0f;
        }
        phase = (phase + 1) & 7;
        // The offset i is passed because the clear mark is advanced only once, after the loop.
        const float y1 = ReadTapInterpolated<kMarked>(l, m, r1, cleared, i);
        const float y2 = ReadTapInterpolated<kMarked>(l, m, r2, cleared, i);
        // Guarded before use, since whatever enters the line comes round again through the
        // feedback.
        const float xl = GuardSample(inL[i]);
        const float xr = kStereoIn ? GuardSample(inR[i]) : xl;
        outL[i] += xl + y1 * wetGain;
        outR[i] += xr + y2 * wetGain;
        float v = (y1 + y2) * fb + (kStereoIn ? (xl + xr) * 0.5f : xl);
        if constexpr (kMode == kLowPassMode) {
            // A low-pass lets a constant offset through, and it would build up in the loop. A slow
            // average, moving by 1/10000 per sample, is subtracted first.
            v -= dc;
            dc += v * 1e-4f;
            lp = (v - lp) * g + lp;
            v = lp;
        } else if constexpr (kMode == kHighPassMode) {
            // The high-pass is the input minus its low-passed part, held in the same state
            // variable as the low-pass mode uses. The clamp bounds what goes back into the line.
            const float h = v - lp;
            lp += h * g;
            v = std::clamp(h, -1.0f, 1.0f);
        }
        l[w & m] = v;
        ++w;
        r1 += s1;
        r2 += s2;
    }
    writePosition = w;
    tickPhase = phase;
    reads[0] = r1;
    reads[1] = r2;
    speeds[0] = s1;
    speeds[1] = s2;
    lowPassState = lp;
    dcState = dc;
    lfoPhase = phi;
    if constexpr (kMarked)
        cleared.Advance(n);
}

// Turns the block's run-time choices into template arguments, so the sample loop tests none of
// them. The mono kernels never read the right input, hence the null pointer.
template <bool kMarked>
void Delay2_c::RenderBlock(bool stereoIn, int32_t mode, const float* inL, const float* inR, float* outL, float* outR,
                           int32_t n)
{
    if (stereoIn) {
        if (mode == kPlain)
            RenderKernel<true, kPlain, kMarked>(inL, inR, outL, outR, n);
        else if (mode == kLowPassMode)
            RenderKernel<true, kLowPassMode, kMarked>(inL, inR, outL, outR, n);
        else
            RenderKernel<true, kHighPassMode, kMarked>(inL, inR, outL, outR, n);
    } else {
        if (mode == kPlain)
            RenderKernel<false, kPlain, kMarked>(inL, nullptr, outL, outR, n);
        else if (mode == kLowPassMode)
            RenderKernel<false, kLowPassMode, kMarked>(inL, nullptr, outL, outR, n);
        else
            RenderKernel<false, kHighPassMode, kMarked>(inL, nullptr, outL, outR, n);
    }
}

void Delay2_c::ProcessBlock(int32_t frames)
{
    const int32_t n = std::min(frames, kEngineBlockSize);
    StereoBlock_c block(*this, n);
    if (!block.Ready() || !line)
        return;
    // The plain load spares the usual block an atomic write. The taps are placed at the next tick
    // start, which may fall some samples into the block.
    if (restartPending.load(std::memory_order_relaxed) && restartPending.exchange(false, std::memory_order_acq_rel))
        placeTaps = true;
    if (clearFilters.Take(false)) {
        lowPassState = 0.0f;
        dcState = 0.0f;
        lfoPhase = 0.0f;
    }
    // Positions never grow without bound; 30 × L keeps every index where it was.
    if (writePosition >= 32 * lineLength) {
        // A multiple of the line length leaves every masked index unchanged. With 32768 slots, the
        // write position drops from 1048576 to 65536. The bound also limits the rounding of the
        // single-precision tap targets.
        const int32_t shift = 30 * lineLength;
        writePosition -= shift;
        reads[0] -= shift;
        reads[1] -= shift;
    }
    if (!block.OpenCursors(StereoRead_e::kOneUnlessStereo))
        return;
    const auto [inL, inR, outL, outR] = block.Cursors();
    const int32_t mode = filterOff.Get() ? kPlain : (filterLowPass.Get() ? kLowPassMode : kHighPassMode);
    // The marked reads cost a compare a slot: only the first lap after a clear pays it.
    if (cleared.Pending())
        RenderBlock<true>(!block.oneChannel, mode, inL, inR, outL, outR, n);
    else
        RenderBlock<false>(!block.oneChannel, mode, inL, inR, outL, outR, n);
}
