// `OscAnalog3_c`: the analog-model oscillator (see osc_analog.h).
#include "sources/osc_analog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "framework/audio_bus.h"
#include "framework/kernel_set.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "sources/osc_analog_lanes.h"

namespace {

// out[i] += add[i], four at a time; the blocks do not overlap.
void AddBlock(float* out, const float* add, int32_t n)
{
    // The copies through memcpy allow blocks at any address, since a direct vector access would
    // demand alignment to 16 bytes.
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

// out[i] += each of `lanes` blocks of kEngineBlockSize from `add` in turn, in one pass: the sums
// as the blocks added one after the other give them. Sixteen samples a step: four vectors of four
// in the plain kernel set, two of eight in the wide one.
template <int32_t Lanes>
QX_ALWAYS_INLINE void AddBlocksBody(float* out, const float* add, int32_t n)
{
    typedef float Oct __attribute__((vector_size(32)));
    int32_t i = 0;
    // The lanes are added in index order here and in the tail loop. Float sums depend on their
    // order, so changing it in one place would make the result depend on the block length.
    for (; i + 16 <= n; i += 16) {
        Oct a, c;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&c, out + i + 8, sizeof c);
#pragma GCC unroll 8
        for (int32_t k = 0; k < Lanes; ++k) {
            Oct b, d;
            std::memcpy(&b, add + k * kEngineBlockSize + i, sizeof b);
            std::memcpy(&d, add + k * kEngineBlockSize + i + 8, sizeof d);
            a += b;
            c += d;
        }
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + 8, &c, sizeof c);
    }
    for (; i < n; ++i)
        for (int32_t k = 0; k < Lanes; ++k)
            out[i] += add[k * kEngineBlockSize + i];
}

// Gives the shared body a wide build; AddBlocks must call it only after UseWideKernels has said
// yes.
template <int32_t Lanes>
QX_WIDE_KERNEL void AddBlocksWide(float* out, const float* add, int32_t n)
{
    AddBlocksBody<Lanes>(out, add, n);
}

// Chooses the build at run time. Both run the same additions in the same order.
template <int32_t Lanes>
void AddBlocks(float* out, const float* add, int32_t n)
{
    if (qx::UseWideKernels())
        AddBlocksWide<Lanes>(out, add, n);
    else
        AddBlocksBody<Lanes>(out, add, n);
}

// Halves each of the first `ticks` tick increments until it is at most `top`.
void HalveIntoRange(double* values, double top, int32_t ticks)
{
    // Each halving lowers the pitch by an octave, so a note above the limit folds down and keeps
    // its pitch class: with a top of 0.5, 1.2 becomes 0.6 and then 0.3.
    for (int32_t i = 0; i < ticks; ++i)
        while (values[i] > top)
            values[i] *= 0.5;
}

} // namespace

// Puts state and banks in their starting condition, so a first note that skips the reset (stolen,
// legato or free-running) still finds defined values.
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
    // Below kSingleStepRate the oscillator takes two steps per sample. stepFraction, 1 or 0.5,
    // goes into the tick increments so that the pitch stays the same at either setting.
    oversampling = rate >= kSingleStepRate ? 1 : 2;
    stepFraction = 1.0 / oversampling;
}

bool OscAnalog3_c::UpdateActive()
{
    // The three streams are part of the condition because SharedTicks reads them without testing
    // the pointers.
    const bool on = Part_c::UpdateActive() && levelStream && pitchStream && pulseWidthStream &&
                    GetSampleRate() > kMinimumRate && GetParaSet();
    SetActiveFlag(on);
    return on;
}

void OscAnalog3_c::Update(UpdateReason_e reason, int32_t set, int32_t index)
{
    // None of the values taken here depends on the tempo.
    if (reason == kUpdateTempo || !IsActive())
        return;
    const Parameter_c* row = GetCurrentRow();
    if (!row)
        return;
    // Kept in relaxed atomics: each value stands alone, so PrepareLanes may see some of them
    // renewed and others not yet. It loads them once per block, and they stay constant within it.
    pulseWidthValue.store(row[kParamPulseWidth].GetDisplayValue(), std::memory_order_relaxed);
    blend.store(row[kParamWaveform].GetNormalized(), std::memory_order_relaxed);
    const double sub = row[kParamSubLevel].GetDisplayValue();
    // Squared, so the sub-oscillator comes in gently: a level of 0.5 gives 0.25.
    subLevelSquared.store(sub * sub, std::memory_order_relaxed);
}

void OscAnalog3_c::NoteOn(int32_t set, Note_c noteIn, bool stolen, bool legato)
{
    Part_c::NoteOn(set, noteIn, stolen, legato);
    const Parameter_c* row = GetCurrentRow();
    // Has to run before ResetPhases, which copies the squared sub level into the states.
    if (row)
        Update(kUpdateNoteOn, set, -1);
    // The undetuned note frequency; the unison paths derive the sub-voices from it.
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
    // squareAmp starts at -1, not 0, because its sign tells the half-cycle. The increments start
    // tiny but above zero.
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
    // A single voice runs on state and unison runs on banks, so both are reset; the next block may
    // take either path.
    reset(state);
    for (State_s& bank : banks) {
        reset(bank);
        bank.width = 1.0;
        bank.halfIncrement = 1.0;
    }
}

// Keeps the pointers without copying, so the streams must outlive their use. They hold one value
// for every eight samples. The active flag does not change here but in UpdateActive.
void OscAnalog3_c::BindStreams(const float* level, const float* pitch, const float* pulseWidth)
{
    levelStream = level;
    pitchStream = pitch;
    pulseWidthStream = pulseWidth;
}

// About +1.9, +0.97, -1.04 and -2.03 cents per unit of spread: two sub-voices on each side of the
// first, spaced unevenly (empirically) so their beats never fall into step.
double OscAnalog3_c::GetUnisonFactor(int32_t subVoice, double x)
{
    // Sub-voice 0 falls to the default and keeps the note's pitch. With x = 0 all of them play in
    // unison.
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

// Plays the five factors of GetUnisonFactor either one after the other or as lanes of a single
// kernel call. Both ways advance banks and leave the last bank in state.
bool OscAnalog3_c::RenderUnison(int32_t frames, float spread)
{
    const double noteFrequency = baseFrequency;
    // A modulator reading the bus the sub-voices write hears each one's predecessors: one at a time.
    if (renderMode != kRenderPlain && GetInputBus() == GetOutput(true)) {
        // RenderSubVoice works on state and baseFrequency, so each bank is swapped in and saved
        // again around its render.
        for (int32_t k = 0; k < kMaxSubVoices; ++k) {
            state = banks[k];
            baseFrequency = noteFrequency * GetUnisonFactor(k, spread);
            RenderSubVoice(frames, k);
            banks[k] = state;
        }
        // Without this the last sub-voice's detune would stay in the base and add up block after
        // block.
        baseFrequency = noteFrequency;
        return false;
    }
    if (!IsActive() || frames <= 0)
        return false;
    // The lane buffers hold kEngineBlockSize samples each.
    frames = std::min(frames, kEngineBlockSize);
    double frequencies[kMaxSubVoices];
    UnisonFrequencies(spread, frequencies);
    for (int32_t k = 0; k < kMaxSubVoices; ++k)
        if (IsSyncSource() && syncBits && syncBits[k])
            std::fill_n(syncBits[k], (frames - 1) / 8 + 1, uint8_t{0});
    // The sub-voices' filters are chains of dependent steps; side by side they overlap in the CPU.
    const bool slave = IsSyncSlave();
    // Mode and sync role are template arguments, settled once per block. The kernel gets banks
    // itself and so advances the sub-voices in place.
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
    // Matches what the one-by-one path leaves behind.
    state = banks[kMaxSubVoices - 1];
    return false;
}

// subVoice selects the sync bits only; phase and frequency come from state and baseFrequency,
// which the caller must have loaded for that sub-voice.
bool OscAnalog3_c::RenderSubVoice(int32_t frames, int32_t subVoice)
{
    if (!IsActive() || frames <= 0 || subVoice < 0 || subVoice >= kMaxSubVoices)
        return false;
    frames = std::min(frames, kEngineBlockSize);
    // One bit per sample, rounded up to whole bytes: 32 samples clear 4 bytes and 33 clear 5.
    // Without the clearing, marks of the previous block would remain. A slave does not clear,
    // since it reads the marks of its source.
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

// The three methods for oscillators that are not slaves differ in the kernel's mode alone; each
// advances state by one block.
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

// Works out what all sub-voices of an oscillator share in each tick: amplitudes, pitch and pulse
// width. The vector loop and the tail must stay the same arithmetic, or a tick's value would
// depend on its place in the block.
void OscAnalog3_c::SharedTicks(OscAnalogBlock_s& b, int32_t set, int32_t ticks, const TickInputs_s& in) const
{
    // Four ticks a step, each value the scalar operations on its own lane; the rest one by one.
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    typedef double D4 __attribute__((vector_size(32)));
    // Square and ramp share the level: at w = 0.25 a level of 0.8 gives a square of 0.2 and a ramp
    // of -0.6.
    const double rest = 1.0 - in.w;
    int32_t t = 0;
    for (; t + 4 <= ticks; t += 4) {
        F4 raw, p, widthControl;
        std::memcpy(&raw, levelStream + t, sizeof raw);
        std::memcpy(&p, pitchStream + t, sizeof p);
        std::memcpy(&widthControl, pulseWidthStream + t, sizeof widthControl);
        const F4 top = F4{} + kMaxLevel;
        // A NaN fails both comparisons and passes through unchanged, which is why the next line
        // tests for it.
        const F4 clamped = raw > top ? top : (raw < -top ? -top : raw);
        const F4 level = raw == raw ? clamped : F4{};  // NaN: silence
        p = p == p ? p : F4{};
        // Clears the sign bit of each lane, the vector form of fabs.
        const F4 magnitude = reinterpret_cast<F4>(reinterpret_cast<I4>(level) & 0x7fffffff);
        const D4 square = __builtin_convertvector(magnitude, D4) * in.w + 0.00001;
        const F4 ramp = __builtin_convertvector(__builtin_convertvector(-level, D4) * rest, F4);
        const F4 sub = __builtin_convertvector(__builtin_convertvector(level, D4) * in.subLevel, F4);
        widthControl = widthControl == widthControl ? widthControl : F4{} + 1.0f;
        // A control of 1.2 on a pulse width of 0.5 gives 0.2 × 0.95 + 0.5 = 0.69. A NaN counts as
        // 1, the resting value.
        const D4 width = (__builtin_convertvector(widthControl, D4) - 1.0) * 0.95 + in.pulseWidth;
        // Unlike the arrays beside it, pitch has no set index: the next set overwrites it, so
        // PrepareLanes must turn it into increments before it is called for another set.
        std::memcpy(b.pitch + t, &p, sizeof p);
        std::memcpy(b.square[set] + t, &square, sizeof square);
        std::memcpy(b.rampAmp[set] + t, &ramp, sizeof ramp);
        std::memcpy(b.sub[set] + t, &sub, sizeof sub);
        std::memcpy(b.width[set] + t, &width, sizeof width);
    }
    for (; t < ticks; ++t) {
        const float raw = levelStream[t];
        const float clamped = raw > kMaxLevel ? kMaxLevel : (raw < -kMaxLevel ? -kMaxLevel : raw);
        const float level = raw == raw ? clamped : 0.0f;  // NaN: silence
        const float p = pitchStream[t];
        b.pitch[t] = p == p ? p : 0.0f;
        // Never zero: the square amplitude's sign tells the half-cycle, so it must survive a silent level.
        b.square[set][t] = std::fabs(level) * in.w + 0.00001;
        b.rampAmp[set][t] = static_cast<float>(-level * rest);
        b.sub[set][t] = static_cast<float>(level * in.subLevel);
        const float widthControl = pulseWidthStream[t];
        // The modulation stream is 1 at rest; its deviation enters scaled by 0.95 (empirical).
        b.width[set][t] = ((widthControl == widthControl ? widthControl : 1.0f) - 1.0) * 0.95 + in.pulseWidth;
    }
}

template <int32_t Lanes>
void OscAnalog3_c::PrepareLanes(OscAnalogBlock_s& block, int32_t set, int32_t frames, const double* frequencies)
{
    const TickInputs_s tickInputs{pulseWidthValue.load(std::memory_order_relaxed),
                                  blend.load(std::memory_order_relaxed),
                                  subLevelSquared.load(std::memory_order_relaxed)};
    // A started tick counts in full: 20 samples need 3 ticks, padded to 4 below.
    const int32_t ticks = (frames + 7) / 8;
    SharedTicks(block, set, ticks, tickInputs);
    // The drift moves on for each sub-voice's whole block in turn, as if they played one by one. Only
    // the ticks the block has are worked out (a short stretch between two events has few), rounded
    // up to whole steps of the increments' loops.
    const int32_t paddedTicks = (ticks + 3) / 4 * 4;
    // Every set owns kSetLanes rows in a row, so set 1 begins at row kSetLanes.
    double (*increments)[OscAnalogBlock_s::kTicks] = block.halfIncrements + set * OscAnalogBlock_s::kSetLanes;
    for (int32_t k = 0; k < Lanes; ++k) {
        // The rows hold the drift first; the increment functions then take it from there and put
        // the finished increments in its place.
        drift.Ticks(increments[k], ticks);
        // The padding ticks get no drift, so nothing left over enters the last step of four.
        for (int32_t tick = ticks; tick < paddedTicks; ++tick)
            increments[k][tick] = 0.0;
    }
    const double rate = GetSampleRateReciprocal();
    // The answer is a bit mask of the lanes with an increment above the limit, which keeps the
    // slow halving loop away from the others.
    const uint32_t above =
        qx::UseWideKernels()
            ? analog_lanes::TickIncrementsWide(block.pitch, frequencies, Lanes, rate, stepFraction, increments, paddedTicks)
            : analog_lanes::TickIncrementsPlain(block.pitch, frequencies, Lanes, rate, stepFraction, increments,
                                                paddedTicks);
    // Clearing the lowest set bit visits each marked lane once: mask 0101 gives lane 0, then lane
    // 2. The limit is 0.5 for one step per sample and 0.25 for two.
    for (uint32_t lanes = above; lanes != 0; lanes &= lanes - 1)
        HalveIntoRange(increments[std::countr_zero(lanes)], 0.5 * stepFraction, paddedTicks);
}

// Expects out from a BeginWrite that the caller has already made, and closes that write itself.
template <int32_t Lanes>
void OscAnalog3_c::JoinLanes(InBuffer2_c* outBus, float* out, const float* laneBlocks, int32_t frames)
{
    // A mono bus hands out its own channel to every write: all sub-voices join it in one pass.
    if (!outBus->HasStereoContent() && !outBus->HasSixContent()) {
        AddBlocks<Lanes>(out, laneBlocks, frames);
        outBus->EndWrite();
        return;
    }
    for (int32_t k = 0; k < Lanes; ++k) {
        // The first lane uses the caller's open write; each later lane opens its own, as a
        // separately rendered sub-voice would. If the bus refuses one, the remaining lanes are
        // dropped.
        if (k > 0 && (!outBus->BeginWrite(&out, false) || !out))
            return;
        AddBlock(out, laneBlocks + k * kEngineBlockSize, frames);
        outBus->EndWrite();
    }
}

template <int32_t Mode, bool Slave, int32_t Lanes>
void OscAnalog3_c::Kernel(int32_t frames, int32_t firstSubVoice, State_s* states, const double* frequencies)
{
    // The write is opened before anything is computed: without an output the states and the drift
    // stay where they are.
    InBuffer2_c* outBus = GetOutput(true);
    float* out = nullptr;
    if (!outBus || !outBus->BeginWrite(&out, false) || !out)
        return;
    OscAnalogBlock_s block;
    // Stands in when a modulated mode finds no readable input. Plain mode does not touch the input
    // bus at all.
    block.in = kUnityBlock;
    if constexpr (Mode != kRenderPlain) {
        float* read = nullptr;
        InBuffer2_c* inBus = GetInputBus();
        if (inBus && inBus->GetReadMono(&read, true) && read)
            block.in = read;
    }
    block.frames = frames;
    block.oversampling = oversampling;
    block.states = states;
    PrepareLanes<Lanes>(block, 0, frames, frequencies);
    // Each sub-voice renders into a block of its own that joins the bus after the render, in order,
    // through a write of its own: the sums come out as they would one by one.
    float laneBlocks[Lanes][kEngineBlockSize];
    // A slave and a source use the same bits per sub-voice, counted from firstSubVoice, so
    // sub-voice k of one follows sub-voice k of the other.
    for (int32_t k = 0; k < Lanes; ++k) {
        uint8_t* bits = syncBits ? syncBits[firstSubVoice + k] : nullptr;
        block.slaveBits[k] = Slave ? bits : nullptr;
        block.sourceBits[k] = IsSyncSource() ? bits : nullptr;
    }
    // The lane blocks lie end to end, kEngineBlockSize apart, which is the stride JoinLanes
    // expects.
    block.laneOut = laneBlocks[0];
    RenderAnalogLanes<Mode, Slave, Lanes>(block);
    JoinLanes<Lanes>(outBus, out, laneBlocks[0], frames);
}

// Leaves baseFrequency alone, so unlike the one-by-one path it has nothing to restore.
void OscAnalog3_c::UnisonFrequencies(float spread, double* frequencies) const
{
    for (int32_t k = 0; k < kMaxSubVoices; ++k)
        frequencies[k] = baseFrequency * GetUnisonFactor(k, spread);
}

// A set renders its members together and adds them to their buses later, so it takes only
// oscillators that neither read a modulator nor share sync bits. The bus is tested here because
// Render already moves the phases on, long before Join asks for a write.
bool OscAnalog3_c::CanRenderInSet(int32_t frames) const
{
    const InBuffer2_c* bus = GetOutput(true);
    return IsActive() && frames > 0 && renderMode == kRenderPlain && !IsSyncSource() && !IsSyncSlave() && bus &&
           bus->IsValid() && !bus->IsExternal() && bus->GetBlockLength() <= bus->GetCapacity() - bus->GetOffset();
}

void AnalogUnisonSet_c::Render(OscAnalog3_c* const* slots, const float* spreads, int32_t count, int32_t frames)
{
    // Cleared first, so that every early return leaves no slot marked as rendered.
    members = 0;
    std::fill(std::begin(memberOfSlot), std::end(memberOfSlot), -1);
    if (count > kSlots || !qx::UseWideKernels())
        return;
    frames = std::min(frames, kEngineBlockSize);
    int32_t slotOf[OscAnalogBlock_s::kSets];
    int32_t n = 0;
    for (int32_t slot = 0; slot < count; ++slot) {
        OscAnalog3_c* o = slots[slot];
        if (!o)
            continue;
        // One unfit member gives up the whole set, as a block has a single oversampling for all
        // lanes. No phase or drift has moved up to here, so the oscillators can still be rendered
        // singly.
        if (!o->CanRenderInSet(frames) || (n > 0 && o->GetOversampling() != oscillators[0]->GetOversampling()))
            return;
        // Empty slots are closed up: with slots 0 and 2 filled, the members are 0 and 1, slotOf is
        // {0, 2} and memberOfSlot becomes {0, -1, 1}.
        slotOf[n] = slot;
        oscillators[n++] = o;
    }
    // A single oscillator gains nothing from the set.
    if (n < 2)
        return;
    OscAnalogBlock_s block;
    block.in = kUnityBlock;
    block.frames = frames;
    block.oversampling = oscillators[0]->GetOversampling();
    OscAnalog3_c::State_s states[OscAnalogBlock_s::kLanes];
    constexpr int32_t kSetLanes = OscAnalogBlock_s::kSetLanes;
    for (int32_t m = 0; m < n; ++m) {
        OscAnalog3_c& o = *oscillators[m];
        double frequencies[kSetLanes];
        o.UnisonFrequencies(spreads[slotOf[m]], frequencies);
        // Fills the member's rows of the block and advances its drift, so from here on the render
        // has to be carried through.
        o.PrepareLanes<kSetLanes>(block, m, frames, frequencies);
        for (int32_t k = 0; k < kSetLanes; ++k)
            states[m * kSetLanes + k] = o.banks[k];
    }
    block.states = states;
    block.laneOut = lanes[0][0];
    analog_lanes::RenderSetsWide(block, n);
    for (int32_t m = 0; m < n; ++m) {
        OscAnalog3_c& o = *oscillators[m];
        // The render worked on copies laid side by side; the phases go back to their owners, and
        // state follows the last bank as in RenderUnison.
        for (int32_t k = 0; k < kSetLanes; ++k)
            o.banks[k] = states[m * kSetLanes + k];
        o.state = o.banks[kSetLanes - 1];
        memberOfSlot[slotOf[m]] = m;
    }
    // The capped length is kept for Join, which has to add exactly as many samples as were
    // rendered.
    this->frames = frames;
    members = n;
}

// Adds one slot's finished lanes to its oscillator's own bus, apart from Render so that each slot
// can join at its own turn. The oscillators are held as plain pointers and must live until then.
// The result is false on every path, so it does not tell whether anything was added.
bool AnalogUnisonSet_c::Join(int32_t slot)
{
    if (!Has(slot))
        return false;
    const int32_t m = memberOfSlot[slot];
    OscAnalog3_c& o = *oscillators[m];
    InBuffer2_c* outBus = o.GetOutput(true);
    float* out = nullptr;
    if (!outBus || !outBus->BeginWrite(&out, false) || !out)
        return false;
    o.JoinLanes<OscAnalogBlock_s::kSetLanes>(outBus, out, lanes[m][0], frames);
    return false;
}
