// Tone_c: a voice's modulation sources, bend ranges and source-to-destination routing.
#include "framework/voice_base.h"

#include <cmath>
#include <cstring>

#include "framework/engine_services.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/safe_divide.h"

namespace {

// One semitone in the voice's pitch unit (1.0 = 48 semitones).
constexpr float kSemitone = 0.02083333f;

// Rows run in list order and write through pointers, so a row whose destination is another row's
// amount changes what a later row of the same list reads. No length is passed: the walk stops at
// the first null source, which ClearLists guarantees.
void ApplyAdditive(const Tone_c::RoutingList_s& list)
{
    for (int32_t i = 0; list.source[i]; ++i)
        *list.destination[i] += *list.source[i] * *list.amount[i];
}

void ApplyMultiplicative(const Tone_c::RoutingList_s& list)
{
    for (int32_t i = 0; list.source[i]; ++i)
        *list.destination[i] *= *list.source[i] * *list.amount[i] + 1.0f;
}

// A positive amount pulls the destination down by the distance of the source from 1, so a source
// at 1 leaves it untouched; a negative amount scales as the plain kind does.
void ApplyBipolar(const Tone_c::RoutingList_s& list)
{
    for (int32_t i = 0; list.source[i]; ++i) {
        const float s = *list.source[i];
        // With amount 0.5, a source of 1 gives factor 1, 0 gives 0.5 and -1 gives 0. With amount
        // -0.5 the same sources give 0.5, 1 and 1.5.
        const float a = *list.amount[i];
        *list.destination[i] *= a > 0.0f ? 1.0f - (1.0f - s) * a : s * a + 1.0f;
    }
}

} // namespace

// Every slot starts on a valid address, so a routing row with in-range slots never yields a null
// pointer. That matters because a null source is the end mark of a list. Unregistered sources read
// 1, and unregistered destinations write to the scratch cell.
Tone_c::Tone_c(bool bipolar) : bipolarMode(bipolar)
{
    std::fill(std::begin(sourceAddress), std::end(sourceAddress), &constantOne);
    std::fill(std::begin(destinationAddress), std::end(destinationAddress), &scratch);
    ClearLists();
}

Tone_c::~Tone_c() = default;

void Tone_c::SetSampleRate(float rate)
{
    PartGroup_c::SetSampleRate(rate);
    // At 44100 Hz the coefficient is about 0.0317; rates of 5600 Hz and below sit at the upper
    // limit of 0.25.
    pressureSmoothing = std::clamp(SafeDivide(1400.0f, rate), 0.0025f, 0.25f);
}

void Tone_c::Setup(EngineServices* engine, Part_c* parameterHolder, int32_t index, float* base, float* live,
                   int32_t liveByteCount, int32_t amountByteCount)
{
    if (!engine || !parameterHolder)
        return;
    if (liveByteCount < 0 || amountByteCount < 0)
        return;
    // A byte count of 0 is valid without any areas, because both Apply methods skip their
    // live-area copies then.
    if (liveByteCount != 0 && (!base || !live))
        return;
    owner = engine;
    holder = parameterHolder;
    voiceIndex = index;
    baseArea = base;
    liveArea = live;
    liveBytes = liveByteCount;
    // The amount copies never reach past the 24 row amounts.
    amountBytes = std::min(amountByteCount, static_cast<int32_t>(sizeof(rowAmounts)));
}

void Tone_c::StartNote(int32_t layerNumber, NoteC_c noteIn, bool stolen, bool legato)
{
    layerIndex = layerNumber;
    note = noteIn;
    // Starting at 0, a multiple of 64, makes the very first tick take the slow path in ControlTick
    // and smooth the pressure at once.
    tickCounter = 0;
    if (!owner)
        return;
    layer = owner->GetLayerObject(layerNumber);
    holderRow = holder ? holder->GetParameterRow(layerNumber) : nullptr;

    const double kb = note.key * (1.0 / 127.0) * 2.0 - 1.0;
    sources.keyBipolar = static_cast<float>(kb);
    // The doubled square saturates before the ends of the keyboard: key 108 gives about 0.98,
    // while key 109 and above give 1. The sign of kb is kept, so low keys mirror this down to -1.
    sources.keySignedSquare = static_cast<float>(std::clamp(std::fabs(kb) * kb * 2.0, -1.0, 1.0));
    sources.keyFollow = static_cast<float>(note.key - 60) * 0.020833334f;

    const float curve = owner->GetVelocityCurve();
    const float velocity = static_cast<float>(note.velocity);
    // Blends an exponential and a linear velocity response by curve. Both reach 1 at velocity 127,
    // so full velocity gives 1 for any curve; at velocity 0 the exponential part still leaves
    // about 0.0017 times curve.
    sources.velocityUnipolar =
        std::exp(static_cast<float>(note.velocity - 127) * 0.05f) * curve + (1.0f - curve) * velocity / 127.0f;
    sources.velocityBipolar = 2.0f * sources.velocityUnipolar - 1.0f;

    SetChannelPressure(layer ? owner->GetChannelPressure(layer) : 0.0f);
    // Clears the poly pressure left from the previous note and recomputes the total. The smoothed
    // value is then set straight to that total, so a new note doesn't glide from the old note's
    // pressure.
    SetPolyPressure(0.0f);
    sources.smoothedPressure = sources.totalPressure;
    if (layer)
        notePolarity = owner->GetNotePolarity(layer);

    // The modules get key and velocity clamped to 0..127, while the stored note and the key
    // sources above keep the values as passed in.
    PartGroup_c::NoteOn(layerNumber, Note_c(std::clamp(note.key, 0, 127), std::clamp(note.velocity, 0, 127)),
                        stolen, legato);

    // The link test must come before the scaling by semitonesPerStep, so that a linked range is
    // scaled exactly once. For example, up 12 and down -1 become 0.25 and about -0.02; down then
    // takes 0.25, and a step size of 0.5 leaves both at 0.125.
    pitchBendUp = owner->GetPitchBendUp(layerNumber) * kSemitone;
    pitchBendDown = owner->GetPitchBendDown(layerNumber) * kSemitone;
    if (pitchBendDown < -1e-7f)  // "link": down follows up
        pitchBendDown = pitchBendUp;
    const float semitonesPerStep = owner->GetSemitonesPerStep();
    pitchBendUp *= semitonesPerStep;
    pitchBendDown *= semitonesPerStep;
}

bool Tone_c::Render(int32_t frames)
{
    return true;
}

float* Tone_c::GetModAmount(int32_t row)
{
    return row >= 0 && row < kRowAmounts ? &rowAmounts[row] : nullptr;
}

void Tone_c::SetPolyPressure(float x)
{
    sources.polyPressure = x;
    sources.totalPressure = x + sources.channelPressure;
}

void Tone_c::SetChannelPressure(float x)
{
    sources.channelPressure = x;
    sources.totalPressure = x + sources.polyPressure;
}

float* Tone_c::GetModDestination(int32_t row, int32_t destination)
{
    return destination >= 0 && destination < kDestinationSlots ? destinationAddress[destination] : nullptr;
}

// BuildModulationLists copies the address and uses the flags while filing, so a registration made
// later has no effect on lists already built.
void Tone_c::RegisterModSource(int32_t slot, const float* address, bool blockRate, bool bipolar)
{
    if (slot < 0 || slot >= kSourceSlots || !address)
        return;
    sourceAddress[slot] = address;
    sourceBlockRate[slot] = blockRate;
    sourceBipolar[slot] = bipolar;
}

// A deferred destination sends its rows to the deferred lists, which neither ApplyBlockModulation
// nor ApplyControlModulation walks; they are reached through GetRoutingList.
void Tone_c::RegisterModDestination(int32_t slot, float* address, bool additive, bool deferred)
{
    if (slot < 0 || slot >= kDestinationSlots || !address)
        return;
    destinationAddress[slot] = address;
    destinationAdditive[slot] = additive;
    destinationDeferred[slot] = deferred;
}

bool Tone_c::ReadRowTable(Part_c* from, int32_t firstSource, int32_t firstDestination, int32_t rows,
                          RowTable_s& table) const
{
    // The row is that of layerIndex, which StartNote sets, so StartNote has to run before the
    // lists are built.
    const Parameter_c* row = from ? from->GetParameterRow(layerIndex) : nullptr;
    if (!row)
        return false;
    const int32_t count = from->GetParaSet()->GetParameterCount();
    table.rows = std::clamp(rows, 0, kRowAmounts);
    // A routing parameter outside the set reads as an off row.
    auto read = [&](int64_t index) {
        // Indexes are 64-bit so that a large first parameter plus the row number can't overflow
        // before this range test. The -1 fails the later slot checks, which drops the row.
        return index >= 0 && index < count ? row[index].GetValue() : -1;
    };
    for (int32_t j = 0; j < table.rows; ++j) {
        table.source[j] = read(static_cast<int64_t>(firstSource) + j);
        table.destination[j] = read(static_cast<int64_t>(firstDestination) + j);
    }
    return true;
}

// Recurses through the rows that change this row's amount. If row 0 has a block-rate source but
// row 3 changes its depth from a control-rate source, row 0 must be control-rate too, or it would
// miss the amount's changes between ticks.
bool Tone_c::IsBlockRate(const RowTable_s& table, int32_t row, int32_t firstDepth, int32_t depth,
                         int32_t depthCount, int8_t (*memo)[kRowAmounts]) const
{
    // Ends the recursion for rows that modulate each other in a loop, and keeps depth within the
    // memo's first dimension, so it must come before the memo is indexed.
    if (depth > kMaxBlockRateDepth)
        return true;
    if (row < 0 || row >= table.rows)
        return false;
    // The answer depends only on (row, depth): remembering it keeps mutually changing depth rows
    // from multiplying the work at every nesting level.
    int8_t& known = memo[depth < 0 ? 0 : depth][row];
    // In the memo 0 means not yet worked out, 1 block-rate and -1 not. A negative depth borrows
    // level 0's cell but neither reads nor writes it.
    if (depth >= 0 && known != 0)
        return known > 0;
    bool result = false;
    const int32_t s = table.source[row];
    if (s >= 0 && s < kSourceSlots && sourceBlockRate[s]) {
        result = true;
        if (row < depthCount) {
            const int64_t depthSlot = static_cast<int64_t>(firstDepth) + row;
            // A row that changes its own depth is skipped, and the search stops at the first depth
            // row that isn't block-rate.
            for (int32_t i = 0; i < table.rows && result; ++i)
                if (i != row && table.destination[i] == depthSlot)
                    result = IsBlockRate(table, i, firstDepth, depth + 1, depthCount, memo);
        }
    }
    if (depth >= 0)
        known = result ? 1 : -1;
    return result;
}

bool Tone_c::IsBlockRateRow(Part_c* from, int32_t row, int32_t firstSource, int32_t firstDestination, int32_t rows,
                            int32_t firstDepth, int32_t depth, int32_t depthCount) const
{
    RowTable_s table;
    if (!ReadRowTable(from, firstSource, firstDestination, rows, table))
        return false;
    int8_t memo[kMaxBlockRateDepth + 1][kRowAmounts] = {};
    return IsBlockRate(table, row, firstDepth, depth, std::clamp(depthCount, 0, kRowAmounts), memo);
}

void Tone_c::ClearLists()
{
    for (RoutingList_s& list : lists) {
        std::fill(std::begin(list.source), std::end(list.source), nullptr);
        std::fill(std::begin(list.amount), std::end(list.amount), nullptr);
        std::fill(std::begin(list.destination), std::end(list.destination), nullptr);
    }
}

void Tone_c::BuildModulationLists(Part_c* from, int32_t firstSource, int32_t firstDestination, int32_t firstDepth,
                                  int32_t rows, int32_t depthCount)
{
    RowTable_s table;
    if (!ReadRowTable(from, firstSource, firstDestination, rows, table))
        return;
    depthCount = std::clamp(depthCount, 0, kRowAmounts);
    // Without a loop, a chain has at most depthCount + 1 rows, since all but its first must be
    // depth targets, so levels reach depthCount at most. Only rows in a loop, or leading into one,
    // get to this cap.
    const int32_t topLevel = depthCount + 1;

    // A row that changes another row's depth gets a level above that row's; a loop of such rows
    // climbs to the cap and stops there.
    int32_t level[kRowAmounts] = {};
    // Repeats until no level changes, as a row's level may depend on a later row. If row 2 changes
    // the depth of row 1 and row 1 that of row 0, the levels settle at 0, 1 and 2, and the rows
    // are filed as 2, 1, 0.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t j = 0; j < table.rows; ++j) {
            const int64_t target = static_cast<int64_t>(table.destination[j]) - firstDepth;
            if (target < 0 || target >= depthCount)
                continue;
            const int32_t next = std::min(level[target] + 1, topLevel);
            if (next != level[j]) {
                level[j] = next;
                changed = true;
            }
        }
    }

    ClearLists();
    int32_t length[kRoutingListCount] = {};
    int8_t memo[kMaxBlockRateDepth + 1][kRowAmounts] = {};
    for (int32_t l = topLevel; l >= 0; --l) {
        for (int32_t j = 0; j < table.rows; ++j) {
            if (level[j] != l)
                continue;
            const int32_t s = table.source[j];
            const int32_t d = table.destination[j];
            if (s < 0 || s >= kSourceSlots || d < 0 || d >= kDestinationSlots)
                continue;
            int32_t group;
            // Deferral wins over the rate. The sum of group and kind relies on the enum's order,
            // three kinds per group: kControlAdditive (3) plus 2 is kControlBipolar (5).
            if (destinationDeferred[d])
                group = kDeferredAdditive;
            else if (IsBlockRate(table, j, firstDepth, 0, depthCount, memo))
                group = kBlockAdditive;
            else
                group = kControlAdditive;
            int32_t kind;
            if (destinationAdditive[d])
                kind = 0;
            else if (bipolarMode && sourceBipolar[s])
                kind = 2;
            else
                kind = 1;
            RoutingList_s& list = lists[group + kind];
            int32_t& n = length[group + kind];
            list.source[n] = sourceAddress[s];
            // Points at the live amount instead of copying it, so each walk sees the amount as
            // written for the block and as changed by rows applied before.
            list.amount[n] = &rowAmounts[j];
            list.destination[n] = destinationAddress[d];
            // At most 24 rows are filed, so even a list that takes them all keeps its last entry
            // null as the end mark.
            ++n;
        }
    }
}

int32_t Tone_c::GetRoutingListLength(RoutingList_e which) const
{
    const RoutingList_s& list = lists[which];
    int32_t n = 0;
    while (n < kListEntries && list.source[n])
        ++n;
    return n;
}

// Additive rows come before the scaling ones, so a factor acts on the sum: base 0.5, plus 0.25,
// times 2 gives 1.5.
void Tone_c::ApplyBlockModulation()
{
    ApplyAdditive(lists[kBlockAdditive]);
    ApplyMultiplicative(lists[kBlockMultiplicative]);
    if (bipolarMode)
        ApplyBipolar(lists[kBlockBipolar]);
    // Taken after the block rows, so the base copy already holds their result and a tick needn't
    // apply them again.
    if (liveBytes != 0)
        std::memcpy(baseArea, liveArea, static_cast<size_t>(liveBytes));
    if (amountBytes != 0)
        std::memcpy(rowAmountsBase, rowAmounts, static_cast<size_t>(amountBytes));
}

void Tone_c::ApplyControlModulation()
{
    // Runs first so that the control rows below read the sources as updated for this tick.
    ControlTick();
    if (liveBytes != 0) {
        // Without this restore the control rows would pile up: an additive 0.1 would have grown to
        // 0.8 after eight ticks.
        std::memcpy(liveArea, baseArea, static_cast<size_t>(liveBytes));
        if (amountBytes != 0)
            std::memcpy(rowAmounts, rowAmountsBase, static_cast<size_t>(amountBytes));
    }
    ApplyAdditive(lists[kControlAdditive]);
    ApplyMultiplicative(lists[kControlMultiplicative]);
    if (bipolarMode)
        ApplyBipolar(lists[kControlBipolar]);
}

void Tone_c::ControlTickAtStep()
{
    // Smoothing falls on the tick that starts at a multiple of 64, the controller step on the tick
    // that ends at one. From note start, the first tick smooths and the eighth, going from 56 to
    // 64, takes the step. With a coefficient of 0.25 and a total of 1, a smoothed value of 0 moves
    // to 0.25, then 0.4375.
    if (tickCounter % kControllerStepFrames == 0)
        sources.smoothedPressure =
            (1.0f - pressureSmoothing) * sources.smoothedPressure + pressureSmoothing * sources.totalPressure;
    // Wraps instead of overflowing on a note held for more than 13 hours; 2^32 is a multiple of 64.
    tickCounter = static_cast<int32_t>(static_cast<uint32_t>(tickCounter) + kControlTickFrames);
    // StartNote fetches the layer through owner, so a layer set there implies an engine, and owner
    // needs no test of its own.
    if (tickCounter % kControllerStepFrames == 0 && layer)
        owner->NextControllerStep(layer);
}
