// QuendrixTone_c: the control-rate part of a voice's render (see voice.h): the cells' segments
// stepped at every tick of 8 samples, the control-rate rows, and the control streams the modules
// read; what a note start notes of its rows for the ticks; the unread LFO cells brought up to date.
#include "engine/voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/global_part_parameters.h"
#include "engine/voice_cell_scan.h"
#include "engine/voice_layer_services.h"
#include "framework/kernel_set.h"

namespace {

// One tick of the cutoff's smoothing toward its control.
inline float SmoothCutoff(float smoothed, float control)
{
    const float next = static_cast<float>(0.998 * smoothed + 0.002 * static_cast<double>(control));
    return std::isfinite(next) ? next : 0.0f;
}

// Whether a smoothed value already at its control is one the smoothing leaves as it is, told
// without the step: the weights sum to one far inside a float's precision, so a normal number or a
// zero comes back unchanged (a subnormal one may not, where the processor reads it as zero).
inline bool IsSmoothingFixedPoint(float smoothed, float control)
{
    const uint32_t bits = std::bit_cast<uint32_t>(smoothed);
    const uint32_t exponent = bits & 0x7f800000u;
    return bits == std::bit_cast<uint32_t>(control) &&
           ((exponent != 0u && exponent != 0x7f800000u) || (bits & 0x7fffffffu) == 0u);
}

// n copies of a value, four at a time: a chunk's streams are filled this way once per chunk.
inline void FillTicks(float* stream, int32_t n, float value)
{
    int32_t w = 0;
    for (; w + 4 <= n; w += 4) {
        stream[w] = value;
        stream[w + 1] = value;
        stream[w + 2] = value;
        stream[w + 3] = value;
    }
    // The last one to three as a pair and a single: a chunk of two ticks fills no loop.
    if (w + 2 <= n) {
        stream[w] = value;
        stream[w + 1] = value;
        w += 2;
    }
    if (w < n)
        stream[w] = value;
}

}  // namespace

void QuendrixTone_c::NextSegmentOf(int32_t cell)
{
    if (cell < kEnvelopeSlots) {
        if (activeEnvelope[cell])
            activeEnvelope[cell]->NextSegment();
    } else if (cell == kGlideCell) {
        glide.NextSegment();
    } else {
        const int32_t i = cell - kFirstLfoCell;
        // The hand-over writes the cell's value afresh: the ticks not yet stepped are void.
        pendingTicks[i] = 0;
        lfo[i].SetRateModulation(live[kLiveLfoSpeed + i]);
        lfo[i].NextSegment();
    }
}

void QuendrixTone_c::NoteUsedSlots(const Parameter_c* row)
{
    playingGeneratorCount = 0;
    for (int32_t g = 0; g < kGeneratorSlots; ++g) {
        generatorOn[g] = row[kGloGenerators[g].on].IsOn() ? 1 : 0;
        if (generatorOn[g])
            playingGenerators[playingGeneratorCount++] = static_cast<uint8_t>(g);
    }
    for (int32_t k = 0; k < kFilterSlots; ++k)
        filterOn[k] = row[kGloFilters[k].on].IsOn() ? 1 : 0;
}

static_assert(kLiveDestinationValues <= 32, "a bit per live value");
static_assert(QuendrixTone_c::kMatrixRowsEvaluated <= 32, "a bit per matrix row");

void QuendrixTone_c::ClearEnvelopeTimeInputs()
{
    for (auto& inputs : envelopeTimeInputs)
        for (float* input : inputs)
            *input = 0.0f;
}

void QuendrixTone_c::NoteTickDestinations()
{
    // Envelope-time inputs that no row of the note reaches are cleared once here, not per chunk.
    envelopeTimesModulated = 0;
    for (int32_t which = 0; which < kRoutingListCount; ++which) {
        const RoutingList_s& list = GetRoutingList(static_cast<RoutingList_e>(which));
        const int32_t n = GetRoutingListLength(static_cast<RoutingList_e>(which));
        for (int32_t j = 0; j < n; ++j)
            for (const auto& inputs : envelopeTimeInputs)
                if (std::find(std::begin(inputs), std::end(inputs), list.destination[j]) != std::end(inputs))
                    envelopeTimesModulated = 1;
    }
    if (!envelopeTimesModulated)
        ClearEnvelopeTimeInputs();

    tickLiveDestinations = 0;
    tickOtherDestinations = 0;
    controlRows = 0;
    const auto first = reinterpret_cast<uintptr_t>(live);
    for (RoutingList_e which : {kControlAdditive, kControlMultiplicative, kControlBipolar}) {
        const RoutingList_s& list = GetRoutingList(which);
        const int32_t n = GetRoutingListLength(which);
        for (int32_t i = 0; i < n; ++i) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(list.destination[i]);
            if (at >= first && at < first + sizeof(live))
                tickLiveDestinations |= 1u << ((at - first) / sizeof(float));
            else
                tickOtherDestinations = 1;
            controlRows = 1;
        }
    }
}

void QuendrixTone_c::NoteUsedRowAmounts()
{
    usedRowAmounts = 0;
    const auto first = reinterpret_cast<uintptr_t>(rowAmounts);
    const uintptr_t end = first + kMatrixRowsEvaluated * sizeof(float);
    for (int32_t which = 0; which < kRoutingListCount; ++which) {
        const RoutingList_s& list = GetRoutingList(static_cast<RoutingList_e>(which));
        const int32_t n = GetRoutingListLength(static_cast<RoutingList_e>(which));
        for (int32_t j = 0; j < n; ++j)
            for (const uintptr_t at : {reinterpret_cast<uintptr_t>(list.amount[j]),
                                       reinterpret_cast<uintptr_t>(list.destination[j])})
                if (at >= first && at < end)
                    usedRowAmounts |= 1u << ((at - first) / sizeof(float));
    }
}

void QuendrixTone_c::NoteUnreadLfoCells()
{
    unreadLfoCells = 0;
    for (int32_t i = 0; i < kLfos; ++i) {
        const float* value = &cells[kFirstLfoCell + i].value;
        bool read = false;
        for (int32_t which = 0; which < kRoutingListCount && !read; ++which) {
            const RoutingList_s& list = GetRoutingList(static_cast<RoutingList_e>(which));
            const int32_t n = GetRoutingListLength(static_cast<RoutingList_e>(which));
            for (int32_t j = 0; j < n && !read; ++j)
                read = list.source[j] == value || list.amount[j] == value;
        }
        if (!read)
            unreadLfoCells |= static_cast<uint8_t>(1u << i);
    }
}

// The same additions, in the same order, as the ticks would have made. A tick's result depends on
// the value alone, so once a tick leaves the value's bits as they were every later one does too:
// a held segment (a zero step) or a step too small to move the value ends the walk there, however
// long the note has run.
void QuendrixTone_c::CatchUpCell(int32_t cell) const
{
    const int32_t i = cell - kFirstLfoCell;
    if (!InRange(i, kLfos) || pendingTicks[i] == 0)
        return;
    LinearSegment_s& c = cells[cell];
    for (int32_t t = pendingTicks[i]; t > 0; --t) {
        float next = c.value + c.step;
        if (!std::isfinite(next))
            next = 0.0f;
        const bool still = std::memcmp(&next, &c.value, sizeof next) == 0;
        c.value = next;
        if (still)
            break;
    }
    pendingTicks[i] = 0;
}

// The four LFO cells' catch-ups side by side, each lane making its own cell's additions as
// CatchUpCell does: the four chains of additions overlap instead of waiting one for another.
void QuendrixTone_c::CatchUpCells() const
{
    static_assert(kLfos == 4);
    typedef float Lanes __attribute__((vector_size(16)));
    typedef int32_t LaneInts __attribute__((vector_size(16)));
    Lanes value, step;
    LaneInts left;
    int32_t most = 0;
    for (int32_t i = 0; i < kLfos; ++i) {
        value[i] = cells[kFirstLfoCell + i].value;
        step[i] = cells[kFirstLfoCell + i].step;
        left[i] = pendingTicks[i];
        most = std::max(most, pendingTicks[i]);
    }
    if (most == 0)
        return;
    // With finite values and steps far from the float range's end, no addition can leave it: the
    // chain is then the additions alone, a lane whose ticks are made adding -0, which leaves any
    // number as it is.
    bool bounded = true;
    for (int32_t i = 0; i < kLfos; ++i)
        bounded = bounded && std::fabs(value[i]) + std::fabs(step[i]) * static_cast<float>(most) <= 1e37f;
    if (bounded) {
        const Lanes none = {-0.0f, -0.0f, -0.0f, -0.0f};
        for (int32_t t = 0; t < most; ++t) {
            const Lanes next = value + (t < left ? step : none);
            const LaneInts moves = reinterpret_cast<LaneInts>(next) != reinterpret_cast<LaneInts>(value);
            if (!(moves[0] | moves[1] | moves[2] | moves[3]))
                break;
            value = next;
        }
        most = 0;
    }
    for (int32_t t = 0; t < most; ++t) {
        Lanes next = value + step;
        // Not finite (all exponent bits set): +0.
        const LaneInts bits = reinterpret_cast<LaneInts>(next);
        next = reinterpret_cast<Lanes>(bits & ((bits & 0x7f800000) != 0x7f800000));
        const LaneInts moves = (t < left) & (reinterpret_cast<LaneInts>(next) != reinterpret_cast<LaneInts>(value));
        if (!(moves[0] | moves[1] | moves[2] | moves[3]))
            break;
        value = moves ? next : value;
    }
    for (int32_t i = 0; i < kLfos; ++i) {
        cells[kFirstLfoCell + i].value = value[i];
        pendingTicks[i] = 0;
    }
}

const LinearSegment_s& QuendrixTone_c::GetCell(int32_t cell) const
{
    cell = std::clamp(cell, 0, kVoiceSegmentCells - 1);
    CatchUpCell(cell);
    return cells[cell];
}

LinearSegment_s* QuendrixTone_c::GetCells()
{
    CatchUpCells();
    return cells;
}

// The copied streams of the slots that play: those a control-rate row changes are listed for the
// ticks, the others take their value for the whole chunk now.
void QuendrixTone_c::PlanCopiedStreams(int32_t ticks)
{
    tickCopyCount = 0;
    auto plan = [this, ticks](float* stream, int32_t value, float fallback) {
        if (tickLiveDestinations & (1u << value)) {
            tickCopies[tickCopyCount++] = {stream, value, fallback};
        } else {
            const float v = Finite(live[value], fallback);
            FillTicks(stream, ticks, v);
        }
    };
    for (int32_t i = 0; i < playingGeneratorCount; ++i) {
        const int32_t g = playingGenerators[i];
        plan(generatorStreams[g].symmetry, kLiveGeneratorSymmetry + g, 1.0f);
        plan(generatorStreams[g].balance, kLivePannerBalance + g, 0.0f);
    }
    for (int32_t k = 0; k < kFilterSlots; ++k) {
        plan(filterStreams[k].pan, kLiveFilterPan + k, 0.0f);
        if (!filterOn[k])
            continue;
        plan(filterStreams[k].resonance, kLiveFilterResonance + k, 0.0f);
        plan(filterStreams[k].drive, kLiveSaturatorDrive + k, 0.0f);
    }
}

// Inline: it runs at every tick of every voice.
QX_ALWAYS_INLINE void QuendrixTone_c::WriteStreams(int32_t w, float bend)
{
    const float mainPitch = live[kLiveMainPitch] + bend + cells[kGlideCell].value;
    for (int32_t i = 0; i < playingGeneratorCount; ++i) {
        const int32_t g = playingGenerators[i];
        const GeneratorStreams_s& s = generatorStreams[g];
        s.level[w] = Finite(live[kLiveGeneratorLevel + g] * cells[g].value, 0.0f);
        s.pitch[w] = Finite(mainPitch + live[kLiveGeneratorPitch + g], 0.0f);
    }
    for (int32_t k = 0; k < kFilterSlots; ++k)
        if (filterOn[k])
            filterStreams[k].cutoff[w] = Finite(
                filterEnvelopeFactor[k] * cells[kFirstFilterEnvelopeSlot + k].value + live[kLiveFilterCutoff + k], 0.0f);
    for (int32_t i = 0; i < tickCopyCount; ++i) {
        const CopiedStream_s& c = tickCopies[i];
        c.stream[w] = Finite(live[c.value], c.fallback);
    }
    // In series the second filter carries the voice's level and the first a fixed half; in
    // parallel the balance shares the voice's level between the two.
    const float amp = live[kLiveVoiceLevel] * cells[kAmpEnvelopeSlot].value;
    FilterStreams_s& first = filterStreams[0];
    FilterStreams_s& second = filterStreams[1];
    if (series) {
        first.level[w] = 0.5f;
        second.level[w] = Finite(amp, 0.0f);
    } else {
        first.level[w] = Finite((1.0f + live[kLiveFilterBalance]) * amp, 0.0f);
        second.level[w] = Finite((1.0f - live[kLiveFilterBalance]) * amp, 0.0f);
    }
}

template <typename Repeat>
QX_ALWAYS_INLINE void QuendrixTone_c::ForEachTickStream(Repeat&& repeat)
{
    for (int32_t i = 0; i < playingGeneratorCount; ++i) {
        const GeneratorStreams_s& s = generatorStreams[playingGenerators[i]];
        repeat(s.level);
        repeat(s.pitch);
    }
    for (int32_t k = 0; k < kFilterSlots; ++k)
        if (filterOn[k])
            repeat(filterStreams[k].cutoff);
    for (int32_t i = 0; i < tickCopyCount; ++i)
        repeat(tickCopies[i].stream);
    repeat(filterStreams[0].level);
    repeat(filterStreams[1].level);
}

// The streams WriteStreams writes, each holding its value at tick w for the next `count` ticks.
void QuendrixTone_c::RepeatStreams(int32_t w, int32_t count)
{
    // One tick to repeat (a chunk of two ticks) is one copy per stream.
    if (count == 1)
        ForEachTickStream([w](float* stream) { stream[w + 1] = stream[w]; });
    else
        ForEachTickStream([w, count](float* stream) { FillTicks(stream + w + 1, count, stream[w]); });
}

void QuendrixTone_c::FillRemainingStreams(int32_t from, int32_t ticks)
{
    for (float* s : streams) {
        const float last = from > 0 ? s[from - 1] : 0.0f;
        FillTicks(s + from, ticks - from, last);
    }
}

void QuendrixTone_c::RunControlLoop(int32_t ticks, const Parameter_c* row, const LayerControls_s& controls)
{
    const float wheel = controls.pitchWheel;
    const float bend = wheel * (wheel >= 0.0f ? pitchBendUp : pitchBendDown);
    (void)row;
    const float invert[kFilterSlots] = {envelopeInverted[0] ? 0.0f : 1.0f, envelopeInverted[1] ? 0.0f : 1.0f};
    float* const(&envelopeInputs)[kTimedEnvelopes][kEnvelopeTimeInputs] = envelopeTimeInputs;
    float envelopeBase[kTimedEnvelopes][kEnvelopeTimeInputs];
    if (tickOtherDestinations)
        for (int32_t e = 0; e < kTimedEnvelopes; ++e)
            for (int32_t i = 0; i < kEnvelopeTimeInputs; ++i)
                envelopeBase[e][i] = *envelopeInputs[e][i];
    // A filter's cutoff control changes only between chunks, when its parameters are written.
    float cutoffControl[kFilterSlots];
    for (int32_t k = 0; k < kFilterSlots; ++k)
        cutoffControl[k] = Finite(activeFilter[k]->GetControlValue(0), 0.0f);
    // A smoothed cutoff that a step leaves exactly as it is stays so for the chunk, its control
    // being fixed: it is not stepped again until the control moves (the usual case: it starts at
    // the control and a held control keeps it there).
    bool cutoffHeld[kFilterSlots];
    for (int32_t k = 0; k < kFilterSlots; ++k)
        cutoffHeld[k] = IsSmoothingFixedPoint(smoothedCutoff[k], cutoffControl[k]) ||
                        std::bit_cast<uint32_t>(SmoothCutoff(smoothedCutoff[k], cutoffControl[k])) ==
                            std::bit_cast<uint32_t>(smoothedCutoff[k]);

    PlanCopiedStreams(ticks);
    int32_t written = 0;
    int32_t remaining = ticks;
    while (remaining > 0) {
        // A segment that has run out hands over before the step is measured, so the loop never
        // stalls on it; one that keeps answering nothing holds for the rest of the chunk. A
        // hand-over writes only its own cell.
        CellScan_s scan = ScanCells(cells, kMovingCells);
        if (scan.least <= 0) {
            for (int32_t c = 0; c < kMovingCells; ++c) {
                LinearSegment_s& cell = cells[c];
                for (int32_t tries = 0; cell.ticksLeft <= 0 && tries < 4; ++tries)
                    NextSegmentOf(c);
                if (cell.ticksLeft <= 0) {
                    cell.step = 0.0f;
                    cell.ticksLeft = remaining;
                }
            }
            scan = ScanCells(cells, kMovingCells);
        }
        const int32_t step = std::min(remaining, scan.least);
        // A cell that holds still keeps its value through the stretch: only the others are
        // stepped, an unread LFO's steps only counted.
        const uint32_t unread = static_cast<uint32_t>(unreadLfoCells) << kFirstLfoCell;
        const uint32_t counted = (scan.moving & unread) >> kFirstLfoCell;
        int32_t moving[kMovingCells];
        int32_t movingCount = 0;
        for (uint32_t m = scan.moving & ~unread; m != 0; m &= m - 1)
            moving[movingCount++] = std::countr_zero(m);
        // With no cell moving, no control-rate row and both smoothed cutoffs held, every tick of
        // the stretch writes what its first wrote: the others only count, and its values are copied.
        const bool repeats = movingCount == 0 && !controlRows && cutoffHeld[0] && cutoffHeld[1];
        const int32_t computed = repeats ? std::min(step, 1) : step;
        for (int32_t t = 0; t < computed; ++t) {
            for (int32_t m = 0; m < movingCount; ++m) {
                LinearSegment_s& cell = cells[moving[m]];
                cell.value += cell.step;
                if (!std::isfinite(cell.value))
                    cell.value = 0.0f;
            }
            // The envelope-time inputs start every application from the block's result; only
            // control-rate rows can have moved them.
            if (tickOtherDestinations)
                for (int32_t e = 0; e < kTimedEnvelopes; ++e)
                    for (int32_t i = 0; i < kEnvelopeTimeInputs; ++i)
                        *envelopeInputs[e][i] = envelopeBase[e][i];
            if (controlRows) {
                ApplyControlModulation();
            } else {
                // No row moves a live value at the ticks: the block's result stands but for the
                // cutoffs the smoothing below moved, which are restored as the full copy would.
                ControlTick();
                for (int32_t k = 0; k < kFilterSlots; ++k)
                    live[kLiveFilterCutoff + k] = blockBase[kLiveFilterCutoff + k];
            }
            for (int32_t k = 0; k < kFilterSlots; ++k) {
                if (!cutoffHeld[k])
                    smoothedCutoff[k] = SmoothCutoff(smoothedCutoff[k], cutoffControl[k]);
                live[kLiveFilterCutoff + k] += smoothedCutoff[k];
                filterEnvelopeFactor[k] = (invert[k] - live[kLiveFilterCutoff + k]) * envelopeDepth[k];
            }
            WriteStreams(written, bend);
            ++written;
        }
        if (computed < step) {
            for (int32_t t = computed; t < step; ++t)
                ControlTick();
            RepeatStreams(written - 1, step - computed);
            written += step - computed;
        }
#pragma GCC unroll 4
        for (int32_t i = 0; i < kLfos; ++i)
            pendingTicks[i] += step & -static_cast<int32_t>(counted >> i & 1u);
#pragma GCC unroll 13
        for (int32_t c = 0; c < kMovingCells; ++c)
            cells[c].ticksLeft -= step;
        // Only a stretch that reached the end of the shortest segment leaves cells to hand over.
        if (step == scan.least)
            for (int32_t c = 0; c < kMovingCells; ++c)
                if (cells[c].ticksLeft <= 0)
                    NextSegmentOf(c);
        remaining -= step;
    }
    if (written < ticks)
        FillRemainingStreams(written, ticks);
}

