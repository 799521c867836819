// Synth: the module table. Every module object belongs to one row, which holds all objects of one
// module kind and instance number and the parameter set they share.
#include "plugin/synth.h"

#include <new>

#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"

namespace {

// Appends rows of module objects to a fixed-size table, initialises their objects and answers
// which row an object belongs to. Both register methods add a row through AddRow; InitModuleRow
// runs once the row's last place is filled and hands its objects their owner, shared parameter set
// and, if known, sample rate. The lookups compare object or set pointers against the rows, and the
// NextModule methods resume from the caller's place to step through one layer's objects. Input
// buses are wired by row number, so the row must be registered first.
bool AddRow(std::array<ModuleRow_s, kModuleRowCapacity>& rows, int32_t& rowCount, int32_t* rowOut, Part_c* first,
            intptr_t stride, int32_t order, int32_t count, ModuleKind_e kind, bool fill)
{
    if (!first || count <= 0 || (fill && stride <= 0) || rowCount < 0 || rowCount >= kModuleRowCapacity)
        return false;
    // The value-initialised list has one entry more than count, so places not yet set read as
    // null. A failed allocation returns before the table is touched.
    std::unique_ptr<Part_c*[]> list(new (std::nothrow) Part_c*[static_cast<size_t>(count) + 1]());
    if (!list)
        return false;
    list[0] = first;
    if (fill) {
        // The stride is in bytes, as an object may be larger than its Part_c base. With stride 64,
        // place 3 lies 192 bytes after the first object.
        auto* base = reinterpret_cast<char*>(first);
        for (int32_t i = 1; i < count; ++i)
            list[static_cast<size_t>(i)] = reinterpret_cast<Part_c*>(base + static_cast<intptr_t>(i) * stride);
    }
    ModuleRow_s& row = rows[static_cast<size_t>(rowCount)];
    row.Reset();
    row.objects = std::move(list);
    row.tag = first->GetModuleCode();
    row.order = order;
    row.count = count;
    row.kind = kind;
    if (rowOut)
        *rowOut = rowCount;
    // The count rises last, so the new row sits at rowCount - 1: the fourth row gets index 3 and
    // leaves the count at 4.
    ++rowCount;
    return true;
}

} // namespace

void Synth::RegisterModuleArray(int32_t* rowOut, Part_c* first, intptr_t stride, int32_t order, int32_t count,
                                ModuleKind_e kind)
{
    if (AddRow(moduleRows, moduleRowCount, rowOut, first, stride, order, count, kind, true))
        InitModuleRow(moduleRowCount - 1);
}

// Only place 0 is known here. A row of one object is complete and initialised at once; a longer
// one waits for SetModuleInRow to fill its last place.
void Synth::RegisterModuleRow(int32_t* rowOut, Part_c* first, int32_t order, int32_t count, ModuleKind_e kind)
{
    if (AddRow(moduleRows, moduleRowCount, rowOut, first, 0, order, count, kind, false) && count == 1)
        InitModuleRow(moduleRowCount - 1);
}

bool Synth::SetModuleInRow(int32_t row, int32_t place, Part_c* object)
{
    if (row < 0 || row >= moduleRowCount || !object)
        return false;
    ModuleRow_s& r = moduleRows[static_cast<size_t>(row)];
    if (!r.objects || place < 0 || place >= r.count)
        return false;
    r.objects[static_cast<size_t>(place)] = object;
    // The last place must be set last: initialisation starts here and skips places that are still
    // null.
    if (place == r.count - 1)
        InitModuleRow(row);
    return true;
}

// Place 0 creates the row and stores its index through row; later places read that index back, so
// place 0 must come first and the same variable must be passed each time.
void Synth::AddModule(int32_t* row, int32_t place, Part_c* object, int32_t order, int32_t count, ModuleKind_e kind)
{
    if (place == 0)
        RegisterModuleRow(row, object, order, count, kind);
    else if (row)
        SetModuleInRow(*row, place, object);
}

void Synth::InitModuleRow(int32_t row)
{
    if (row < 0 || row >= moduleRowCount)
        return;
    ModuleRow_s& r = moduleRows[static_cast<size_t>(row)];
    if (!r.objects)
        return;
    // The set count follows the kind: one per instrument slot, one per effect slot, or a single
    // one for other kinds.
    const int32_t sets = r.kind == kModuleInstrument ? instrumentSlotCount
                         : r.kind == kModuleEffect    ? effectSlotCount
                                                      : 1;
    const bool rateValid = sampleRateValid.load();
    const float rate = engineSampleRate.load();
    // The first row an object heads is the one FindModuleRow answers for it.
    if (Part_c* head = r.GetObject(0)) {
        // An object heading rows 2 and 5 keeps 2 when row 5 is initialised, and changes from 5 to
        // 2 when row 2 is.
        const int32_t known = head->GetHeadedRow();
        if (known < 0 || known >= row || moduleRows[static_cast<size_t>(known)].GetObject(0) != head)
            head->SetHeadedRow(row);
    }
    for (int32_t i = 0; i < r.count; ++i) {
        Part_c* object = r.GetObject(i);
        if (!object)
            continue;
        object->SetOwner(this);
        // The address of the row's pointer is passed, so all its objects work on the same
        // parameter set. That pointer can still be null after the loop, hence the check below.
        object->DefineParameters(&r.paraSet, sets);
        object->Attach(this, &noteFreqTable);
        if (rateValid)
            object->SetSampleRate(rate);
    }
    if (r.paraSet)
        r.paraSet->SetOrder(r.order);
}

// Heading a row wins over membership: an object at place 1 of row 0 and place 0 of row 3 gives 3.
// Null or an unlisted object gives -1.
int32_t Synth::FindModuleRow(const Part_c* object) const
{
    if (!object)
        return -1;
    const int32_t headed = object->GetHeadedRow();
    if (headed >= 0 && headed < moduleRowCount && moduleRows[static_cast<size_t>(headed)].GetObject(0) == object)
        return headed;
    for (int32_t r = 0; r < moduleRowCount; ++r)
        if (moduleRows[static_cast<size_t>(r)].GetObject(0) == object)
            return r;
    for (int32_t r = 0; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        for (int32_t p = 1; p < row.count; ++p)
            if (row.GetObject(p) == object)
                return r;
    }
    return -1;
}

const ModuleRow_s* Synth::GetModuleRow(int32_t row) const
{
    if (row < 0 || row >= moduleRowCount)
        return nullptr;
    return &moduleRows[static_cast<size_t>(row)];
}

// Objects of other layers are passed over. With set indices 0, 1, 0, 1 and layer 1, calls starting
// at place 0 find places 1 and 3, then return false. The object output may hold a passed-over
// candidate after false, so use it only after true.
bool Synth::NextModuleOfInstrument(ModuleIterator_s& iterator, int32_t layer, Part_c** object, int32_t row,
                                   int32_t* place)
{
    const ModuleRow_s* r = GetModuleRow(row);
    if (!r || !place)
        return false;
    for (;;) {
        const int32_t p = *place;
        if (p < 0 || p >= r->count || !r->objects)
            return false;
        Part_c* candidate = r->objects[static_cast<size_t>(p)];
        if (!candidate)
            return false;
        if (object)
            *object = candidate;
        *place = p + 1;
        iterator.place = p + 1;
        if (candidate->GetCurrentSetIndex() == layer)
            return true;
    }
}

bool Synth::NextModuleForEntry(ModuleIterator_s& iterator, int32_t layer, int32_t entry, Part_c** object,
                               int32_t* row, int32_t* place)
{
    if (layer < 0 || layer >= instrumentCount || !row)
        return false;
    const EPAS_c* mapEntry = GetHostMapEntry(entry);
    if (!mapEntry || !mapEntry->IsDefinedAt(entry))
        return false;
    // The row is looked up on the first call only; later calls rely on the caller keeping the row
    // and place variables unchanged. An unknown module gives row -1, which ends the walk at once.
    if (iterator.firstCall) {
        *row = FindModuleRow(mapEntry->module);
        iterator.row = *row;
        iterator.firstCall = false;
    }
    return NextModuleOfInstrument(iterator, layer, object, *row, place);
}

bool Synth::NextModuleForObject(ModuleIterator_s& iterator, int32_t layer, const Part_c* target, Part_c** object,
                                int32_t* row, int32_t* place)
{
    if (layer < 0 || layer >= instrumentCount || !row)
        return false;
    if (iterator.firstCall) {
        *row = FindModuleRow(target);
        iterator.row = *row;
        iterator.firstCall = false;
    }
    return NextModuleOfInstrument(iterator, layer, object, *row, place);
}

ModuleKind_e Synth::GetModuleKindOf(const Part_c* module) const
{
    if (!module)
        return GetModuleKind(nullptr);
    const ParaSet_c* set = module->GetParaSet();
    const int32_t headed = module->GetHeadedRow();
    // The headed row is a shortcut, valid only if it holds this same set; otherwise GetModuleKind
    // scans the table.
    if (set && headed >= 0 && headed < moduleRowCount && moduleRows[static_cast<size_t>(headed)].paraSet == set)
        return moduleRows[static_cast<size_t>(headed)].kind;
    return GetModuleKind(set);
}

ModuleKind_e Synth::GetModuleKind(const ParaSet_c* set) const
{
    if (set)
        for (int32_t r = 0; r < moduleRowCount; ++r)
            if (moduleRows[static_cast<size_t>(r)].paraSet == set)
                return moduleRows[static_cast<size_t>(r)].kind;
    return kModuleInstrument;
}

void Synth::AssignInputBus(int32_t row, InBuffer2_c* bus, bool second, int32_t place)
{
    if (row < -1 || !bus || inputBusCount >= kMaxInputBuses)
        return;
    bool listed = false;
    for (int32_t i = 0; i < inputBusCount && !listed; ++i)
        listed = inputBuses[static_cast<size_t>(i)] == bus;
    // A bus shared by several rows is listed once. It also enters exactly one of the voice and
    // shared lists, so their counts add up to inputBusCount.
    if (!listed) {
        inputBuses[static_cast<size_t>(inputBusCount++)] = bus;
        if (bus->IsVoiceBus())
            voiceInputBuses[static_cast<size_t>(voiceInputBusCount++)] = bus;
        else
            sharedInputBuses[static_cast<size_t>(sharedInputBusCount++)] = bus;
    }
    if (row < 0)
        return;
    const ModuleRow_s* r = GetModuleRow(row);
    if (!r)
        return;
    // A place outside the row is no place at all.
    const int32_t first = place == -1 ? 0 : place;
    // Place -1 covers the whole row; place 2 gives the range 2 to 3, a single object.
    const int32_t end = place == -1 ? r->count : place + 1;
    for (int32_t p = first; p < end; ++p) {
        Part_c* object = r->GetObject(p);
        if (!object)
            continue;
        if (second)
            object->SetSecondInputBus(bus);
        else
            object->SetInputBus(bus);
    }
}

InBuffer2_c* Synth::GetInputBus(int32_t index) const
{
    return index >= 0 && index < inputBusCount ? inputBuses[static_cast<size_t>(index)] : nullptr;
}

void Synth::AddPatchConnection(const char* name, int32_t row, InBuffer2_c* busA, InBuffer2_c* busB,
                               Part_c* conditionModule, int32_t conditionParameter, int32_t conditionValue)
{
    patchBay.ConnectUnranged(name, row, busA, busB, conditionModule, conditionParameter, conditionValue);
}

void Synth::NotifyPatchBay(int32_t set) { patchBay.Broadcast(set); }

void Synth::NotifyPatchBayPart(Part_c* object, int32_t set) { patchBay.Dispatch(object, set); }

void Synth::ResetAllModules()
{
    for (int32_t r = 0; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        // Objects of a row share one parameter set, so resetting through the first one is enough.
        if (Part_c* first = row.GetObject(0); first && row.paraSet)
            first->ResetAllParameters();
    }
    // Program numbers and the engine's layer defaults, as on a fresh open.
    InitInstrumentSlots(0, instrumentSlotCount);
}
