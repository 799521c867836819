// Flanger1_c: the fed-back delay line and its two LFO-swept fractional read positions.
#include "effects/flanger.h"

#include <algorithm>
#include <cmath>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/safe_divide.h"
#include "framework/text_util.h"

namespace {

// Mixes a stereo input with two moving taps of a single mono delay line and feeds both taps back
// into it. Update turns the parameter row into atomics; every eight samples ControlStep reads
// them, advances the LFO and sets a per-sample step for each tap, and RenderKernel follows those
// steps. Positions run on as growing numbers, masked only when the line is accessed, and
// ProcessBlock pulls them back when they get large. A clear sets a mark instead of filling the
// line, so the first lap afterwards uses a kernel that reads through that mark.
constexpr const char* kRateNotes =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T"
    " 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16"
    " 7/8 15/16";

// The tail lasts until the loop has fallen 130 dB: from a full-scale wet peak to below -120 dBFS.
constexpr double kTailDecades = 6.5;

inline float FlangerFinite(float x)
{
    // A NaN fails the comparison just as an infinity does, so both enter the line as zero instead
    // of circulating in the feedback.
    return std::fabs(x) <= 3.0e38f ? x : 0.0f;
}

inline float Triangle(float p)
{
    // Phase 0 gives -1, 0.25 gives 0, 0.5 gives 1, and the way back reaches -1 again at phase 1.
    return p < 0.5f ? 4.0f * p - 1.0f : (1.0f - p) * 4.0f - 1.0f;
}

}  // namespace

Flanger1_c::~Flanger1_c()
{
    FreeSampleBuffer(line);
}

int32_t Flanger1_c::LineSizeFor(float rate)
{
    // Twice 85 ms because a full time depth nearly doubles the set time at the top of the sweep.
    // At 44100 Hz this needs 7498 samples, which rounds up to a line of 8192.
    const int32_t need = std::max(2, 2 + 2 * static_cast<int32_t>(0.085f * rate));
    int32_t size = 2;
    while (size < need)
        size <<= 1;
    return size;
}

bool Flanger1_c::StopProcessing()
{
    // The flag is lowered on both sides of the disable, so it is down on return whatever the base
    // call did to it. The result tells the caller whether the line may be exchanged.
    SetActiveFlag(false);
    const bool stopped = Part_c::Disable();
    SetActiveFlag(false);
    return stopped;
}

void Flanger1_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    if (!(rate > 0.0f))
        return;
    const int32_t size = LineSizeFor(rate);
    // Allocated before anything is stopped, so a failed allocation leaves the running line in
    // place. When the size is unchanged the line and its contents are kept.
    float* fresh = size != lineSize || !line ? AllocSampleBuffer(size) : nullptr;
    const bool wasEnabled = IsEnabled();
    // The old line is freed only after the audio thread has left the block.
    if (fresh && StopProcessing()) {
        FreeSampleBuffer(line);
        line = fresh;
        lineSize = size;
        lineMask = size - 1;
        // Must follow the new size, which places the write head and the mark. The mark also spares
        // filling the fresh buffer: its slots read as the guard pattern until they are written.
        ClearState();
    } else if (fresh) {
        // The block could not be stopped, so the old line stays in use and the new one is given
        // back.
        FreeSampleBuffer(fresh);
    }
    Part_c::SetSampleRate(rate);
    if (wasEnabled && !IsEnabled())
        Part_c::Enable();
}

void Flanger1_c::Resume()
{
    VariatorInst_c::Resume();
    ClearState();
}

void Flanger1_c::ClearState()
{
    leftPosition = 0.0;
    rightPosition = 0.0;
    leftStep = 0.0;
    rightStep = 0.0;
    // The taps start at 0, half a line behind the head. As controlCount is 0, the next sample runs
    // ControlStep, which glides them to their targets within eight samples.
    writeIndex = lineSize / 2;
    lfoPhase = 0.0f;
    leftTriangle = 0.0f;
    controlCount = 0;
    if (line)
        clearMark.Clear(writeIndex, lineSize);
    else
        clearMark.Forget();
}

void Flanger1_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // The Frequency list is cut from kRateNotes in cells of five characters, so the padding there
    // matters. Counting back from 26 (15/16), the default 7 is the plain 1/4.
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kWet, .name = "Wet", .type = kParamNumeric, .unit = "%", .maximum = 100, .value = 50, .decimals = 2},
        {.index = kInvertWet, .name = "InvertFeedback", .type = kParamSwitch},
        {.index = kTime, .name = "Time", .type = kParamNumeric,
         .unit = "msec", .minimum = 1, .maximum = 8500, .value = 400, .decimals = 2, .curve = 4.0f},
        {.index = kFeed, .name = "Feed", .type = kParamNumeric,
         .unit = "%", .maximum = 999, .value = 500, .decimals = 3},
        {.index = kInvertFeedback, .name = "InvertFeedback", .type = kParamSwitch},
        {.index = kPhase, .name = "Phase", .type = kParamNumeric,
         .unit = "deg", .maximum = 180, .value = 5, .curve = 4.0f},
        {.index = kModRate, .name = "ModRate", .type = kParamNumeric,
         .unit = "Hz", .minimum = 1, .maximum = 5000, .value = 400, .decimals = 3, .curve = 4.0f},
        {.index = kFrequency, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = kFrequencyOff, .maximum = 26, .value = 7, .width = 5, .list = kRateNotes},
        {.index = kTimeDepth, .name = "Time Depth", .type = kParamNumeric,
         .maximum = 999, .value = 250, .decimals = 3, .curve = 4.0f},
        {.index = kPanDepth, .name = "Pan Depth", .type = kParamNumeric, .maximum = 999, .decimals = 3, .curve = 4.0f},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t Flanger1_c::GetModuleCode() const
{
    return MakeFourCharCode("VFL1");
}

bool Flanger1_c::IsTempoSynced() const
{
    return true;
}

void Flanger1_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive())
        return;
    const int32_t v = row[kFrequency].GetValue();
    float rate;
    // Cycles per second of one note length: a note of one beat at 120 beats per minute gives 2 Hz.
    if (v > kFrequencyOff)
        rate = static_cast<float>((1.0 / (static_cast<double>(NoteLengthBeats(v)) * 60.0)) * GetProcessTempo());
    else
        rate = row[kModRate].GetDisplayValue();
    lfoRate.store(rate, std::memory_order_relaxed);
    // Phase advance per control step, not per sample: 2 Hz at 48000 Hz moves it by 1/3000 of a
    // cycle every eight samples.
    lfoPhaseStep.store(rate * GetSampleRateReciprocal() * kControlInterval, std::memory_order_relaxed);
    // A tempo change affects nothing but the LFO.
    if (reason == kUpdateTempo)
        return;
    const float w = row[kWet].GetDisplayValue();
    wet.store(row[kInvertWet].IsOn() ? -w : w, std::memory_order_relaxed);
    const float time = row[kTime].GetDisplayValue() * 0.001f;
    delayTime.store(time, std::memory_order_relaxed);
    const float feed = row[kFeed].GetDisplayValue();
    feedback.store(row[kInvertFeedback].IsOn() ? -feed : feed * 0.975f, std::memory_order_relaxed);
    phaseOffset.store(row[kPhase].GetDisplayValue(), std::memory_order_relaxed);
    timeDepth.store(row[kTimeDepth].GetDisplayValue(), std::memory_order_relaxed);
    panDepth.store(row[kPanDepth].GetDisplayValue(), std::memory_order_relaxed);
    delay.store(sampleRate * time, std::memory_order_relaxed);
}

bool Flanger1_c::Disable()
{
    const bool wasOn = IsEnabled() && IsActive();
    const bool stopped = Part_c::Disable();
    // ClearState rewrites positions the render works with, so it runs only after a successful
    // stop.
    if (stopped && wasOn)
        ClearState();
    return stopped;
}

bool Flanger1_c::UpdateActive()
{
    // RenderKernel indexes the line without testing it, so the module stays inactive while there
    // is none.
    const bool on = Part_c::UpdateActive() && line != nullptr;
    SetActiveFlag(on);
    return on;
}

float Flanger1_c::GetTailSeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    // The longest loop is the delay at the top of its sweep, plus the 8-sample glide.
    const double longest = static_cast<double>(row[kTime].GetDisplayValue()) * 0.001 *
                               (1.0 + static_cast<double>(row[kTimeDepth].GetDisplayValue())) +
                           kControlInterval * static_cast<double>(GetSampleRateReciprocal());
    const double feed = static_cast<double>(row[kFeed].GetDisplayValue()) + 0.0001;
    // The small offset on feed keeps the logarithm finite at zero. A feed of 0.5 needs about 21.6
    // trips to fall 6.5 decades, so a 5 ms loop gives 0.108 s plus the fixed 0.1 s.
    return static_cast<float>(longest * SafeDivideDouble(-kTailDecades, std::log10(feed)) + 0.1);
}

void Flanger1_c::FillClearedLineForTest()
{
    if (clearMark.Pending()) {
        for (int32_t j = 0; j < lineSize; ++j)
            line[j] = ReadMarkedSlot(line, lineMask, j, clearMark, 0);
    }
    clearMark.Forget();
}

void Flanger1_c::SkipAheadForTest(int32_t samples)
{
    // The mark follows the head's writes: a head that jumps takes the line filled as it reads.
    FillClearedLineForTest();
    // Head and taps move by the same amount, which leaves both delays unchanged.
    writeIndex += samples;
    leftPosition += samples;
    rightPosition += samples;
}

void Flanger1_c::ControlStep()
{
    leftTriangle = Triangle(lfoPhase);
    float rightPhase = phaseOffset.load(std::memory_order_relaxed) * (1.0f / 360.0f) + lfoPhase;
    if (rightPhase > 1.0f)
        rightPhase -= 1.0f;
    const float rightTriangle = Triangle(rightPhase);
    lfoPhase += lfoPhaseStep.load(std::memory_order_relaxed);
    if (lfoPhase > 1.0f)
        lfoPhase -= 1.0f;
    // Catches a NaN, and a step so large that one subtraction did not bring the phase back into
    // range.
    if (!(lfoPhase <= 1.0f))
        lfoPhase = 0.0f;
    // Targets in double: a float loses the fraction of the sweep once the write index is large.
    const double depth = timeDepth.load(std::memory_order_relaxed);
    const double d = delay.load(std::memory_order_relaxed);
    const double w = static_cast<double>(writeIndex);
    // With a delay of 192 samples and a depth of 0.25 the target swings between 144 and 240
    // samples behind the head.
    const double targetL = w - (depth * leftTriangle + 1.0) * d;
    const double targetR = w - (depth * rightTriangle + 1.0) * d;
    // An eighth of the gap per sample brings the tap to its target just as the next control step
    // is due. The head has moved on eight samples by then, so the delay heard is that much longer.
    leftStep = (targetL - leftPosition) * 0.125;
    rightStep = (targetR - rightPosition) * 0.125;
}

template <bool kMarked>
void Flanger1_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    const float wetGain = wet.load(std::memory_order_relaxed);
    const float fb = feedback.load(std::memory_order_relaxed);
    const float pan = panDepth.load(std::memory_order_relaxed);
    float* buffer = line;
    const int32_t mask = lineMask;
    int32_t n = 0;
    while (n < frames) {
        if (controlCount == 0)
            ControlStep();
        // Samples up to the next control step.
        const int32_t run = std::min(frames - n, kControlInterval - controlCount);
        // The left LFO drives both gains in opposite directions, so one tap gets louder as the
        // other gets quieter.
        const float o = leftTriangle * pan;
        const float gainL = 1.0f + o;
        const float gainR = 1.0f - o;
        double posL = leftPosition;
        double posR = rightPosition;
        int64_t w = writeIndex;
        for (int32_t i = n; i < n + run; ++i) {
            const float xL = FlangerFinite(inL[i]);
            const float xR = FlangerFinite(inR[i]);
            float mL, mR;
            if constexpr (kMarked) {
                mL = ReadMarkedTap(buffer, mask, posL, clearMark, i) * gainL;
                mR = ReadMarkedTap(buffer, mask, posR, clearMark, i) * gainR;
            } else {
                mL = ReadTap(buffer, mask, posL) * gainL;
                mR = ReadTap(buffer, mask, posR) * gainR;
            }
            outL[i] += mL * wetGain + xL;
            outR[i] += mR * wetGain + xR;
            // Written after both taps are read, the order the mark's count of written slots relies
            // on. The halving averages the two channels into the mono line, so equal taps return
            // at the feedback gain.
            buffer[w & mask] = ((mR + mL) * fb + (xR + xL)) * 0.5f;
            ++w;
            posL += leftStep;
            posR += rightStep;
        }
        leftPosition = posL;
        rightPosition = posR;
        writeIndex = w;
        n += run;
        controlCount = (controlCount + run) & (kControlInterval - 1);
    }
    if constexpr (kMarked)
        clearMark.Advance(frames);
}

void Flanger1_c::ProcessBlock(int32_t frames)
{
    StereoBlock_c block(*this, frames);
    if (!block.Entered())
        return;
    // A refused read or write leaves the output bus as it is.
    if (block.Open(StereoRead_e::kPair)) {
        if (clearMark.Pending())
            RenderKernel<true>(block.inL, block.inR, block.outL, block.outR, frames);
        else
            RenderKernel<false>(block.inL, block.inR, block.outL, block.outR, frames);
    }
    // The running positions are pulled back long before a double loses the sample fraction.
    if (lineSize > 0 && writeIndex >= kRebaseBit) {
        // The shift is a whole number of line lengths, so each masked slot, and the mark with it,
        // stays the same. Taps move with the head and keep their delays.
        const int64_t rebased = lineSize + (writeIndex & lineMask);
        const double shift = static_cast<double>(writeIndex - rebased);
        writeIndex = rebased;
        leftPosition -= shift;
        rightPosition -= shift;
    }
}
