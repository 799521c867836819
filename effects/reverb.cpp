// Reverb2_c: the layer reverb's set-up, coefficients, memory and block (see reverb.h).
#include "effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/chunk_block.h"
#include "framework/parameter.h"
#include "framework/parameter_table.h"
#include "framework/process_tempo.h"
#include "framework/text_util.h"

namespace {

constexpr int32_t kCombLeft[Reverb2_c::kCombPairs] = {1116, 1211, 1277, 1379, 1422, 1514, 1557, 1641};
constexpr int32_t kCombRight[Reverb2_c::kCombPairs] = {1139, 1188, 1300, 1356, 1445, 1491, 1580, 1617};
constexpr float kRateFactorLeft[Reverb2_c::kCombPairs] = {1.048f, 1.020f, 0.996f, 0.948f,
                                                          0.916f, 0.848f, 0.828f, 0.792f};
constexpr float kRateFactorRight[Reverb2_c::kCombPairs] = {1.044f, 1.008f, 0.984f, 0.952f,
                                                           0.900f, 0.856f, 0.804f, 0.796f};
constexpr float kModulationBaseRate = 1.79f;
constexpr int32_t kAllpassLeft[Reverb2_c::kAllpassStages] = {556, 467, 341, 246, 193, 316};
constexpr int32_t kAllpassRight[Reverb2_c::kAllpassStages] = {579, 441, 364, 225, 216, 293};

constexpr const char* kPredelayNotes =
    " Off  1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16 7/8 15/16";

// Below this rate no memory is held; at or below kReverbActiveRate the reverb stays silent.
constexpr float kAllocationRate = 11000.0f;
constexpr float kReverbActiveRate = 22000.0f;
// The tail: 1.4 × (predelay + "RevTime"), or, where that leaves the room above -90 dBFS when it
// stops, the time the slowest comb needs to fall there (see DecayTailSeconds).
constexpr double kTailPerDecayTime = 1.4;
constexpr double kTailFloorDb = -90.0;
// The comb feedback gives 60 dB of decay in "RevTime" over a loop of this many samples; the longest
// comb (1641) decays more slowly.
constexpr double kDecayLoopSamples = 1279.0;
// The diffusers (feedback 0.5, at most 579 samples a loop) still ring for 90 dB / 6 dB = 15 loops
// after the combs fall silent.
constexpr double kDiffuserRingSeconds = 15.0 * 579.0 / 44100.0;

constexpr int32_t kChunk = kEngineBlockSize;

// Non-finite input counts as silence, so it never reaches the delay memories.
inline float ReverbFinite(float x)
{
    return std::fabs(x) <= 3.0e38f ? x : 0.0f;
}

void FreeBuffer(float*& buffer)
{
    FreeSampleBuffer(buffer);
    buffer = nullptr;
}

float ModulationStep(int32_t depth, float rate, float sampleRate)
{
    return 2.0f * static_cast<float>(depth) * rate / sampleRate;
}

// Zeroes the stale slots of a ring among those a chunk reads, which run from its head up to (not
// including) head + reach, wrapping at `length`; answers whether stale slots are left. Slots behind
// the head were written since the clear, which put the head at 0: a chunk whose reads wrap has
// reached every stale slot.
bool ZeroStaleAhead(float* buffer, StaleSlots_s& stale, int32_t head, int32_t reach, int32_t length)
{
    if (!stale.Any())
        return false;
    const bool wraps = int64_t{head} + reach >= length;
    const int32_t end = std::min(stale.to, wraps ? length : head + reach);
    if (end > stale.from) {
        std::fill(buffer + stale.from, buffer + end, 0.0f);
        stale.from = end;
    }
    if (wraps)
        stale.from = stale.to;
    return stale.Any();
}

// A slot of a ring as the render reads it: a stale one is silent.
inline float SlotOf(const float* buffer, const StaleSlots_s& stale, int32_t j)
{
    return stale.Contains(j) ? 0.0f : buffer[j];
}

// One sample of the walking read offset: up and down between 0 and depth + 1.
inline void MoveOffset(int32_t& offset, float& fraction, float step)
{
    fraction += step;
    if (fraction >= 1.0f) {
        fraction -= 1.0f;
        offset += 1;
    } else if (fraction < 0.0f) {
        offset -= 1;
        fraction += 1.0f;
    }
}

}  // namespace

Reverb2_c::Reverb2_c()
{
    for (int32_t k = 0; k < kCombPairs; ++k) {
        leftCombs[k].baseLength = leftCombs[k].length = kCombLeft[k];
        rightCombs[k].baseLength = rightCombs[k].length = kCombRight[k];
    }
    for (int32_t k = 0; k < kAllpassStages; ++k) {
        leftAllpasses[k].baseLength = leftAllpasses[k].length = kAllpassLeft[k];
        rightAllpasses[k].baseLength = rightAllpasses[k].length = kAllpassRight[k];
    }
    SetActiveFlag(false);
    Part_c::Disable();
    InitModulationRates();
    Part_c::SetSampleRate(44100.0f);
}

Reverb2_c::~Reverb2_c()
{
    FreeBuffers();
}

int32_t Reverb2_c::ScaleLength(int32_t baseLength, float rate)
{
    const float perSample = 1.0f / 44100.0f;
    return static_cast<int32_t>(rate * perSample * static_cast<float>(baseLength) + 0.5f);
}

bool Reverb2_c::StopProcessing()
{
    SetActiveFlag(false);
    const bool stopped = Part_c::Disable();
    SetActiveFlag(false);
    return stopped;
}

void Reverb2_c::SetSampleRate(float rate)
{
    rate = UsableSampleRate(rate);  // lines and tables are sized from it
    if (IsEnabled() && rate > 0.0f) {
        // The buffers are replaced only after the audio thread has left the block.
        if (StopProcessing()) {
            AllocateBuffers(rate);
            Part_c::SetSampleRate(rate);
            Part_c::Enable();
        }
        return;
    }
    Part_c::SetSampleRate(rate);
}

void Reverb2_c::Resume()
{
    VariatorInst_c::Resume();
    ClearState();
}

void Reverb2_c::ClearState()
{
    // The damping memories go too: a non-finite value there would outlive every clear.
    for (ReverbComb_s* side : {leftCombs, rightCombs})
        for (int32_t k = 0; k < kCombPairs; ++k) {
            ReverbComb_s& c = side[k];
            c.writeIndex = 0;
            c.dampingState = 0.0f;
            c.modulationOffset = 0;
            c.modulationFraction = 0.0f;
            c.modulationStep = ModulationStep(c.modulationDepth, c.modulationRate, c.sampleRate);
            c.stale = {0, c.length};
        }
    for (ReverbAllpass_s* side : {leftAllpasses, rightAllpasses})
        for (int32_t k = 0; k < kAllpassStages; ++k) {
            side[k].index = 0;
            side[k].stale = {0, side[k].length};
        }
    predelay.position = 0;
    predelay.stale = {0, predelay.capacity};
    staleSlots = true;
}

void Reverb2_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    static constexpr ParameterDef_s kParameters[] = {
        {.index = kOnOff, .name = "OffOn", .type = kParamSwitch, .value = 1},
        {.index = kWetOld, .name = "WetOld", .type = kParamNumeric,
         .unit = "%", .minimum = -1, .maximum = 100, .value = -1, .decimals = 2},
        {.index = kRevTime, .name = "RevTime", .type = kParamNumeric,
         .unit = "s", .minimum = 1, .maximum = 100, .value = 20, .decimals = 1, .curve = 2.0f},
        {.index = kDamping, .name = "Damping ", .type = kParamNumeric,
         .unit = "%", .maximum = 90, .value = 20, .decimals = 2},
        {.index = kPredelay, .name = "Predelay", .type = kParamNumeric, .unit = "ms", .maximum = 125, .value = 25},
        {.index = kWet, .name = "Wet", .type = kParamNumeric,
         .unit = "%", .maximum = 1000, .value = 80, .decimals = 3, .curve = 4.0f},
        {.index = kFrequency, .name = "Frequency", .type = kParamList,
         .unit = "Notes", .minimum = kFrequencyOff, .maximum = 26,
         .value = kFrequencyOff, .width = 5, .list = kPredelayNotes},
        {.index = kModulationOn, .name = "Modulation On/Off", .type = kParamSwitch},
        {.index = kDiffusors, .name = "Diffusors", .type = kParamNumeric, .minimum = 2, .maximum = 6, .value = 4},
        {.index = kModFreq, .name = "Mod Freq", .type = kParamNumeric,
         .unit = "Hz", .minimum = 3, .maximum = 20, .value = 10},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParameterCount, .parameters = kParameters});
}

int32_t Reverb2_c::GetModuleCode() const
{
    return MakeFourCharCode("VR01");
}

bool Reverb2_c::IsTempoSynced() const
{
    return true;
}

bool Reverb2_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool result = Part_c::ParameterChanged(set, index);
    if (index != -1 && index != kWetOld)
        return result;
    Parameter_c* row = GetParameterRow(set);
    if (!row)
        return result;
    const int32_t old = row[kWetOld].GetValue();
    if (old == -1)
        return result;
    row[kWet].SetValueClamped(old * 10);
    row[kWetOld].SetValueClamped(-1);
    // The moved level must sound at once, not at the next unrelated change.
    if (GetOwner())
        Part_c::ParameterChanged(set, kWet);
    else if (GetCurrentSetIndex() == set)
        Update(kUpdateParameter, set, kWet);
    return result;
}

float Reverb2_c::GetPredelaySeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    const int32_t v = row[kFrequency].GetValue();
    double t;
    if (v > kFrequencyOff)
        t = static_cast<double>(NoteLengthBeats(v)) * 60.0 * GetProcessTempoReciprocal();
    else
        t = static_cast<double>(row[kPredelay].GetDisplayValue()) * 0.001;
    return static_cast<float>(t);
}

void Reverb2_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    const Parameter_c* row = GetCurrentRow();
    if (!row || !IsActive())
        return;
    if (reason != kUpdateTempo) {
        if (index == kWet || index == -1)
            wetGain.store(row[kWet].GetDisplayValue() * 2.0f, std::memory_order_relaxed);
        if (index == kRevTime || index == -1) {
            const double seconds = row[kRevTime].GetDisplayValue();
            feedbackShared.store(static_cast<float>(std::pow(0.001, 0.029 / seconds)), std::memory_order_relaxed);
        }
        if (index == kDamping || index == -1)
            dampingShared.store(row[kDamping].GetDisplayValue(), std::memory_order_relaxed);
        modulationOn.store(row[kModulationOn].IsOn(), std::memory_order_relaxed);
        const int32_t count = std::clamp(row[kDiffusors].GetValue(), 2, kAllpassStages);
        diffusorCount.store(count, std::memory_order_relaxed);
        combInputGain.store(static_cast<float>(0.07 - 0.01 * count), std::memory_order_relaxed);
        if (index == kModFreq || index == -1)
            pendingDepth.store(row[kModFreq].GetValue(), std::memory_order_release);
    }
    if (reason == kUpdateTempo || index == kPredelay || index == kFrequency || index == -1) {
        double t = GetPredelaySeconds();
        while (t > 0.125)
            t *= 0.5;
        pendingPredelay.store(static_cast<int32_t>(t * sampleRate + 0.5), std::memory_order_release);
    }
}

void Reverb2_c::Enable()
{
    // Allocation happens while the block cannot run; the module turns active when it is complete.
    if (!StopProcessing())
        return;
    if (sampleRate > kAllocationRate)
        AllocateBuffers(sampleRate);
    Part_c::Enable();
}

bool Reverb2_c::Disable()
{
    if (!StopProcessing())
        return false;
    FreeBuffers();
    return true;
}

bool Reverb2_c::UpdateActive()
{
    const bool on = Part_c::UpdateActive() && sampleRate > kReverbActiveRate && GetCurrentRow() && HasAllBuffers();
    SetActiveFlag(on);
    return on;
}

float Reverb2_c::GetTailSeconds() const
{
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return 0.0f;
    const double predelay = GetPredelaySeconds();
    const double time = row[kRevTime].GetDisplayValue();
    return static_cast<float>(std::max((predelay + time) * kTailPerDecayTime, predelay + DecayTailSeconds(row)));
}

double Reverb2_c::DecayTailSeconds(const Parameter_c* row)
{
    // The room at its loudest: unit-level noise into the eight combs of a side, each ringing up to
    // 1 / sqrt(1 - feedback²) of its input, at the wet gain.
    const double time = std::max(static_cast<double>(row[kRevTime].GetDisplayValue()), 0.01);
    const double feedback = std::pow(0.001, 0.029 / time);
    const int32_t diffusors = std::clamp(row[kDiffusors].GetValue(), 2, kAllpassStages);
    const double combGain = 0.07 - 0.01 * diffusors;
    const double wet = 2.0 * row[kWet].GetDisplayValue();
    const double loud = wet * combGain * std::sqrt(static_cast<double>(kCombPairs)) / std::sqrt(1.0 - feedback * feedback);
    if (!(loud > 0.0))
        return 0.0;
    const double fall = 20.0 * std::log10(loud) - kTailFloorDb;
    if (fall <= 0.0)
        return 0.0;
    // The slowest loop: the longest comb, lengthened by its walking read offset when modulated.
    double loop = kCombLeft[kCombPairs - 1];
    if (row[kModulationOn].IsOn())
        loop += row[kModFreq].GetValue() + 1;
    const double decibelsPerSecond = 60.0 * kDecayLoopSamples / (time * loop);
    return fall / decibelsPerSecond + kDiffuserRingSeconds;
}

bool Reverb2_c::HasAllBuffers() const
{
    for (int32_t k = 0; k < kCombPairs; ++k)
        if (!leftCombs[k].buffer || !rightCombs[k].buffer)
            return false;
    for (int32_t k = 0; k < kAllpassStages; ++k)
        if (!leftAllpasses[k].buffer || !rightAllpasses[k].buffer)
            return false;
    return predelay.buffer != nullptr;
}

void Reverb2_c::AllocateBuffers(float rate)
{
    if (rate <= kAllocationRate)
        return;
    auto combs = [&](ReverbComb_s* side) {
        for (int32_t k = 0; k < kCombPairs; ++k) {
            ReverbComb_s& c = side[k];
            c.sampleRate = rate;
            FreeBuffer(c.buffer);
            c.length = ScaleLength(c.baseLength, rate);
            if (c.writeIndex >= c.length)
                c.writeIndex = 0;
            c.buffer = AllocSampleBuffer(c.length);
            c.stale = {};
            c.modulationStep = ModulationStep(c.modulationDepth, c.modulationRate, rate);
        }
    };
    auto allpasses = [&](ReverbAllpass_s* side) {
        for (int32_t k = 0; k < kAllpassStages; ++k) {
            ReverbAllpass_s& a = side[k];
            a.sampleRate = rate;
            FreeBuffer(a.buffer);
            a.length = ScaleLength(a.baseLength, rate);
            if (a.index >= a.length)
                a.index = 0;
            a.buffer = AllocSampleBuffer(a.length);
            a.stale = {};
        }
    };
    combs(leftCombs);
    combs(rightCombs);
    allpasses(leftAllpasses);
    allpasses(rightAllpasses);
    predelay.sampleRate = rate;
    FreeBuffer(predelay.buffer);
    predelay.capacity = ScaleLength(predelay.baseCapacity, rate);
    if (predelay.position >= predelay.capacity)
        predelay.position = 0;
    predelay.buffer = AllocSampleBuffer(predelay.capacity);
    predelay.stale = {};
    // Fresh memory is already silent; the module turns active now that it is complete.
    UpdateActiveAndNotify(kUpdateEnabled);
}

void Reverb2_c::FreeBuffers()
{
    for (int32_t k = 0; k < kCombPairs; ++k) {
        FreeBuffer(leftCombs[k].buffer);
        FreeBuffer(rightCombs[k].buffer);
    }
    for (int32_t k = 0; k < kAllpassStages; ++k) {
        FreeBuffer(leftAllpasses[k].buffer);
        FreeBuffer(rightAllpasses[k].buffer);
    }
    FreeBuffer(predelay.buffer);
}

void Reverb2_c::InitModulationRates()
{
    for (int32_t k = 0; k < kCombPairs; ++k) {
        leftCombs[k].modulationRate = kModulationBaseRate * kRateFactorLeft[k];
        rightCombs[k].modulationRate = kModulationBaseRate * kRateFactorRight[k];
        for (ReverbComb_s* c : {&leftCombs[k], &rightCombs[k]})
            c->modulationStep = ModulationStep(c->modulationDepth, c->modulationRate, c->sampleRate);
    }
}

void Reverb2_c::SetModulationDepth(int32_t m)
{
    for (int32_t k = 0; k < kCombPairs; ++k) {
        for (ReverbComb_s* c : {&leftCombs[k], &rightCombs[k]}) {
            c->modulationDepth = m + 7 - k;
            c->modulationStep = ModulationStep(c->modulationDepth, c->modulationRate, c->sampleRate);
            // An offset left above a lowered depth would bounce in place for ever.
            if (c->modulationOffset > c->modulationDepth) {
                c->modulationOffset = c->modulationDepth;
                c->modulationFraction = 0.0f;
            }
        }
    }
}

void Reverb2_c::SetPredelayLength(int32_t n)
{
    PredelayLine_s& p = predelay;
    if (n < 0 || n >= p.capacity || !p.buffer)
        return;
    constexpr int32_t kFade = PredelayLine_s::kFadeLength;
    // A length beyond the capacity (left by a lower rate) has no line to fade from.
    const bool crossFade = p.length < p.capacity && std::min(p.length, n) > kFade;
    if (crossFade) {
        const int32_t len = p.length;
        for (int32_t k = 0; k < kFade; ++k) {
            p.fadeOut[k] = static_cast<float>(kFade - k) / kFade * SlotOf(p.buffer, p.stale, (p.position + k) % len);
            p.fadeIn[k] = static_cast<float>(k) / kFade * SlotOf(p.buffer, p.stale, (len + p.position - k) % len);
        }
    }
    p.length = n;
    p.position = 0;
    // Silent from here but for the fades; the render zeroes the rest as it comes to it, so a change
    // of the setting costs its block no pass over the line either.
    p.stale = {0, p.capacity};
    staleSlots = true;
    if (crossFade) {
        std::memcpy(p.buffer, p.fadeOut, sizeof(p.fadeOut));
        // In time order: the input of k samples ago plays k samples before the first new input.
        // Copied the other way round it would replay 32 samples backwards and click.
        for (int32_t k = 1; k < kFade; ++k)
            p.buffer[n - k] = p.fadeIn[k];
        p.stale = {kFade, n - (kFade - 1)};
    }
}

void Reverb2_c::ZeroStaleSlots(int32_t frames, int32_t stages)
{
    bool left = false;
    for (ReverbComb_s* side : {leftCombs, rightCombs})
        for (int32_t k = 0; k < kCombPairs; ++k) {
            ReverbComb_s& c = side[k];
            // A modulated comb reads up to its depth + 2 slots ahead of its head.
            left |= ZeroStaleAhead(c.buffer, c.stale, c.writeIndex, frames + c.modulationDepth + 2, c.length);
        }
    for (ReverbAllpass_s* side : {leftAllpasses, rightAllpasses})
        for (int32_t k = 0; k < kAllpassStages; ++k) {
            ReverbAllpass_s& a = side[k];
            // Diffusers not in use keep their stale slots for when they are.
            left |= k < stages ? ZeroStaleAhead(a.buffer, a.stale, a.index, frames, a.length) : a.stale.Any();
        }
    PredelayLine_s& p = predelay;
    // The line wraps at its length, but reads one slot when that is 0.
    const int32_t wrap = std::max(std::min(p.length, p.capacity), 1);
    left |= ZeroStaleAhead(p.buffer, p.stale, p.position, frames, wrap);
    staleSlots = left;
}

void Reverb2_c::ApplyPendingChanges()
{
    const float feedback = feedbackShared.load(std::memory_order_relaxed);
    const float damping = dampingShared.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < kCombPairs; ++k) {
        leftCombs[k].feedback = rightCombs[k].feedback = feedback;
        leftCombs[k].damping = rightCombs[k].damping = damping;
    }
    const int32_t depth = pendingDepth.exchange(-1, std::memory_order_acq_rel);
    if (depth >= 0)
        SetModulationDepth(depth);
    const int32_t length = pendingPredelay.exchange(-1, std::memory_order_acq_rel);
    if (length >= 0)
        SetPredelayLength(length);
}

void Reverb2_c::ProcessBlock(int32_t frames)
{
    StereoBlock_c block(*this, frames);
    if (!block.Ready())
        return;
    ApplyPendingChanges();
    // A bus that refuses the read or the write gets nothing and keeps what it holds.
    if (!block.OpenCursors(StereoRead_e::kOneIfMono))
        return;
    // A mono bus read in place is rendered as the stereo pair it becomes.
    const bool monoInput = block.oneChannel && block.input != block.output;
    const bool modulated = modulationOn.load(std::memory_order_relaxed);
    const auto [inL, inR, outL, outR] = block.Cursors();
    for (int32_t done = 0; done < frames; done += kChunk) {
        const int32_t n = std::min(kChunk, frames - done);
        if (monoInput)
            modulated ? RenderKernel<true, true>(inL + done, inR + done, outL + done, outR + done, n)
                      : RenderKernel<true, false>(inL + done, inR + done, outL + done, outR + done, n);
        else
            modulated ? RenderKernel<false, true>(inL + done, inR + done, outL + done, outR + done, n)
                      : RenderKernel<false, false>(inL + done, inR + done, outL + done, outR + done, n);
    }
}

namespace {

// One modulated comb over a chunk: its output is added into `sum`.
void RunModulatedComb(ReverbComb_s& c, const float* in, float* sum, int32_t frames)
{
    float* buffer = c.buffer;
    const int32_t length = c.length;
    const float feedback = c.feedback;
    const float damping = c.damping;
    const float keep = 1.0f - damping;
    float state = c.dampingState;
    int32_t w = c.writeIndex;
    int32_t offset = c.modulationOffset;
    float fraction = c.modulationFraction;
    float step = c.modulationStep;
    const int32_t depth = c.modulationDepth;
    for (int32_t n = 0; n < frames; ++n) {
        int32_t i = w + offset;
        if (i >= length)
            i -= length;
        int32_t j = i + 1;
        if (j >= length)
            j -= length;
        const float r = (1.0f - fraction) * buffer[i] + fraction * buffer[j];
        MoveOffset(offset, fraction, step);
        if (offset > depth || offset < 0) {
            step = -step;
            MoveOffset(offset, fraction, step);
        }
        state = keep * r + damping * state;
        buffer[w] = state * feedback + in[n];
        if (++w >= length)
            w = 0;
        sum[n] += r;
    }
    c.modulationOffset = offset;
    c.modulationFraction = fraction;
    c.modulationStep = step;
    c.dampingState = state;
    c.writeIndex = w;
}

// Two unmodulated combs over a chunk side by side, each into its own sum with the modulated comb's
// damping and feedback: a comb waits on its damping step from sample to sample, and two such
// chains overlap in the processor.
void RunCombPair(ReverbComb_s& a, ReverbComb_s& b, const float* in, float* sumA, float* sumB, int32_t frames)
{
    float* const bufferA = a.buffer;
    float* const bufferB = b.buffer;
    const float feedbackA = a.feedback;
    const float feedbackB = b.feedback;
    const float dampingA = a.damping;
    const float dampingB = b.damping;
    const float keepA = 1.0f - dampingA;
    const float keepB = 1.0f - dampingB;
    float stateA = a.dampingState;
    float stateB = b.dampingState;
    int32_t wa = a.writeIndex;
    int32_t wb = b.writeIndex;
    int32_t n = 0;
    while (n < frames) {
        // Runs up to the nearer wrap, so the inner loop has no branch.
        const int32_t run = std::min({frames - n, a.length - wa, b.length - wb});
        for (int32_t i = 0; i < run; ++i) {
            const float ra = bufferA[wa + i];
            const float rb = bufferB[wb + i];
            stateA = keepA * ra + dampingA * stateA;
            stateB = keepB * rb + dampingB * stateB;
            bufferA[wa + i] = stateA * feedbackA + in[n + i];
            bufferB[wb + i] = stateB * feedbackB + in[n + i];
            sumA[n + i] += ra;
            sumB[n + i] += rb;
        }
        n += run;
        wa += run;
        wb += run;
        if (wa >= a.length)
            wa = 0;
        if (wb >= b.length)
            wb = 0;
    }
    a.dampingState = stateA;
    b.dampingState = stateB;
    a.writeIndex = wa;
    b.writeIndex = wb;
}

void RunAllpass(ReverbAllpass_s& a, float* signal, int32_t frames)
{
    float* buffer = a.buffer;
    const int32_t length = a.length;
    int32_t index = a.index;
    for (int32_t n = 0; n < frames; ++n) {
        const float s = signal[n];
        const float b = buffer[index];
        buffer[index] = s + b * 0.5f;
        if (++index >= length)
            index = 0;
        signal[n] = b - s;
    }
    a.index = index;
}

}  // namespace

template <bool kMonoInput, bool kModulated>
void Reverb2_c::RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    float dryL[kChunk];
    float dryR[kChunk];
    float combIn[kChunk];
    float sumL[kChunk] = {};
    float sumR[kChunk] = {};
    for (int32_t n = 0; n < frames; ++n) {
        dryL[n] = ReverbFinite(inL[n]);
        dryR[n] = kMonoInput ? dryL[n] : ReverbFinite(inR[n]);
    }
    const int32_t stages = diffusorCount.load(std::memory_order_relaxed);
    if (staleSlots)
        ZeroStaleSlots(frames, stages);
    // Predelay, one sample at a time: the line may be shorter than the chunk.
    const float inputGain = combInputGain.load(std::memory_order_relaxed);
    {
        PredelayLine_s& p = predelay;
        float* buffer = p.buffer;
        const int32_t wrap = std::min(p.length, p.capacity);
        int32_t position = p.position;
        for (int32_t n = 0; n < frames; ++n) {
            const float x = kMonoInput ? dryL[n] : (dryL[n] + dryR[n]) * 0.5f;
            const float d = buffer[position];
            buffer[position] = x;
            if (++position >= wrap)
                position = 0;
            combIn[n] = d * inputGain;
        }
        p.position = position;
    }
    for (int32_t k = 0; k < kCombPairs; ++k) {
        if constexpr (kModulated) {
            RunModulatedComb(leftCombs[k], combIn, sumL, frames);
            RunModulatedComb(rightCombs[k], combIn, sumR, frames);
        } else {
            RunCombPair(leftCombs[k], rightCombs[k], combIn, sumL, sumR, frames);
        }
    }
    for (int32_t k = 0; k < stages; ++k) {
        RunAllpass(leftAllpasses[k], sumL, frames);
        RunAllpass(rightAllpasses[k], sumR, frames);
    }
    const float wet = wetGain.load(std::memory_order_relaxed);
    for (int32_t n = 0; n < frames; ++n) {
        outL[n] += dryL[n] + sumL[n] * wet;
        outR[n] += dryR[n] + sumR[n] * wet;
    }
}
