// AudioPatchBay_c: the declared connections and their evaluation into output buses at note-on.
#include "framework/audio_patch_bay.h"

#include <limits>
#include <new>

#include "framework/module_base.h"
#include "framework/module_row.h"

namespace {

// Keeps two lists of connections from a module row to a pair of buses and hands those buses to the
// row's modules. Connect checks and narrows the numbers, then files an entry through AddEntry; one
// without range and condition reaches its row at once through NotifyGroup. The others wait in the
// conditional list, where Broadcast and Dispatch test them with Matches for one set. List order
// decides which entry wins, so the order of the Connect calls matters. If a list cannot be
// allocated or there is no row table, ok is false and these calls do nothing.
bool FitsInt16(int32_t v)
{
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Both ends are inclusive, so 0 to 2 and 2 to 4 overlap while 0 to 1 and 2 to 3 do not. An entry
// without a range has -1 at both ends and does not overlap one whose range starts at 0 or above.
bool RangesOverlap(const PatchBayEntry_s& a, const PatchBayEntry_s& b)
{
    return a.setLow <= b.setHigh && b.setLow <= a.setHigh;
}

} // namespace

AudioPatchBay_c::AudioPatchBay_c(int32_t unconditionalCapacityIn, int32_t conditionalCapacityIn,
                                 const ModuleRow_s* rowTable, int32_t rowCountIn)
    : rows(rowTable), rowCount(rowCountIn > 0 ? rowCountIn : 0)
{
    // A negative capacity becomes 0 before the cast to size_t, which would turn it into a huge
    // count. A list of zero entries still gets a non-null array, so the bay can be ok while that
    // list refuses each entry.
    unconditionalCapacity = unconditionalCapacityIn > 0 ? unconditionalCapacityIn : 0;
    conditionalCapacity = conditionalCapacityIn > 0 ? conditionalCapacityIn : 0;
    unconditional.reset(new (std::nothrow) PatchBayEntry_s[static_cast<size_t>(unconditionalCapacity)]);
    conditional.reset(new (std::nothrow) PatchBayEntry_s[static_cast<size_t>(conditionalCapacity)]);
    ok = unconditional && conditional && rows;
}

AudioPatchBay_c::~AudioPatchBay_c() = default;

bool AudioPatchBay_c::ListBounds(const PatchBayEntry_s* list, int32_t& count, int32_t& capacity) const
{
    // The null test matters after a failed allocation: the list pointer is then null too, and a
    // null argument would compare equal to it.
    if (list != nullptr && list == unconditional.get()) {
        count = unconditionalCount;
        capacity = unconditionalCapacity;
        return true;
    }
    if (list != nullptr && list == conditional.get()) {
        count = conditionalCount;
        capacity = conditionalCapacity;
        return true;
    }
    return false;
}

bool AudioPatchBay_c::AddEntry(PatchBayEntry_s* list, int32_t& count, const PatchBayEntry_s& entry)
{
    int32_t known = 0;
    int32_t capacity = 0;
    // The capacity comes from the bay and not from the caller, so a pointer to other storage is
    // refused before anything is written.
    if (!ok || !ListBounds(list, known, capacity) || count < 0 || count >= capacity)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const PatchBayEntry_s& e = list[i];
        if (e.row == entry.row && e.busA == entry.busA && e.conditionModule == entry.conditionModule &&
            e.conditionParameter == entry.conditionParameter && e.conditionValue == entry.conditionValue &&
            RangesOverlap(e, entry))
            return false;
    }
    // Only the pointers are copied, so the buses and the condition module must stay alive as long
    // as the bay may apply or test the entry.
    list[count] = entry;
    ++count;
    return true;
}

void AudioPatchBay_c::Connect(const char* name, int32_t row, int32_t setLow, int32_t setHigh, InBuffer2_c* busA,
                              InBuffer2_c* busB, Part_c* conditionModule, int32_t conditionParameter,
                              int32_t conditionValue)
{
    // The checks come before the narrowing casts: 65535 cut to 16 bits would read as -1, the mark
    // for no range or no condition.
    if (!ok || row < 0 || row >= rowCount || !FitsInt16(row) || !FitsInt16(setLow) || !FitsInt16(setHigh) ||
        !FitsInt16(conditionParameter) || !FitsInt16(conditionValue))
        return;
    PatchBayEntry_s entry;
    entry.name = name;
    entry.row = static_cast<int16_t>(row);
    entry.busA = busA;
    entry.busB = busB;
    entry.setLow = static_cast<int16_t>(setLow);
    entry.setHigh = static_cast<int16_t>(setHigh);
    entry.conditionModule = conditionModule;
    entry.conditionParameter = static_cast<int16_t>(conditionParameter);
    entry.conditionValue = static_cast<int16_t>(conditionValue);
    if (setLow == -1 && setHigh == -1 && conditionParameter == -1) {
        // A full list has to be caught here, because AddEntry returns false for a duplicate as
        // well. Past this test the list holds at least one entry after the call, so the index
        // unconditionalCount - 1 is valid.
        if (unconditionalCount >= unconditionalCapacity)
            return;
        // A duplicate is not filed; the last entry of the list is applied all the same.
        AddEntry(unconditional.get(), unconditionalCount, entry);
        NotifyGroup(unconditional.get(), -1, unconditionalCount - 1);
        return;
    }
    AddEntry(conditional.get(), conditionalCount, entry);
}

void AudioPatchBay_c::ConnectUnranged(const char* name, int32_t row, InBuffer2_c* busA, InBuffer2_c* busB,
                                      Part_c* conditionModule, int32_t conditionParameter, int32_t conditionValue)
{
    // With conditionParameter -1 as well, the entry counts as unconditional and takes effect at
    // once.
    Connect(name, row, -1, -1, busA, busB, conditionModule, conditionParameter, conditionValue);
}

bool AudioPatchBay_c::Matches(const PatchBayEntry_s& entry, int32_t set) const
{
    // A condition without a module cannot hold, so such an entry is filed but matches no set.
    if (entry.conditionParameter != -1) {
        if (!entry.conditionModule ||
            entry.conditionModule->GetValue(set, entry.conditionParameter) != static_cast<int32_t>(entry.conditionValue))
            return false;
    }
    // setLow alone tells whether there is a range. With 2 to 4, sets 2, 3 and 4 pass and set 5
    // fails.
    if (entry.setLow != -1 && (set < entry.setLow || set > entry.setHigh))
        return false;
    return true;
}

void AudioPatchBay_c::Broadcast(int32_t set)
{
    if (!ok)
        return;
    for (int32_t i = 0; i < conditionalCount; ++i)
        if (Matches(conditional[i], set))
            NotifyGroup(conditional.get(), set, i);
}

void AudioPatchBay_c::Dispatch(Part_c* part, int32_t set)
{
    // A null part must stop here: GetObject can return null for an empty place, and the comparison
    // below would take that for a hit.
    if (!ok || !part)
        return;
    for (int32_t i = 0; i < conditionalCount; ++i) {
        const PatchBayEntry_s& entry = conditional[i];
        if (!Matches(entry, set))
            continue;
        const ModuleRow_s* row = RowOf(entry);
        if (!row)
            continue;
        // A matching entry whose row lacks the part does not end the search; the entries after it
        // are still tried.
        for (int32_t place = 0; place < row->count; ++place) {
            if (row->GetObject(place) == part) {
                part->SetOutputBusesForSet(set, entry.busA, entry.busB);
                return;
            }
        }
    }
}

void AudioPatchBay_c::NotifyGroup(const PatchBayEntry_s* list, int32_t set, int32_t entryIndex)
{
    int32_t count = 0;
    int32_t capacity = 0;
    // The count is the bay's own, so an index of -1 or one past the last filed entry is turned
    // away even where the array has room.
    if (!ok || !ListBounds(list, count, capacity) || entryIndex < 0 || entryIndex >= count)
        return;
    const PatchBayEntry_s& entry = list[entryIndex];
    const ModuleRow_s* row = RowOf(entry);
    if (!row)
        return;
    for (int32_t place = row->count - 1; place >= 0; --place) {
        Part_c* object = row->GetObject(place);
        if (!object)
            continue;
        if (set == -1)
            object->SetOutputBuses(entry.busA, entry.busB);
        else
            object->SetOutputBusesForSet(set, entry.busA, entry.busB);
    }
}

const ModuleRow_s* AudioPatchBay_c::RowOf(const PatchBayEntry_s& entry) const
{
    // A default-made entry has row -1 and gets null here, which both callers treat as nothing to
    // apply.
    if (!rows || entry.row < 0 || entry.row >= rowCount)
        return nullptr;
    return &rows[entry.row];
}
