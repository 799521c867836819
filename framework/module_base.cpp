// Part_c: module codes, parameter-set binding and the update protocol shared by every module.
#include "framework/module_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "framework/command_codes.h"
#include "framework/command_queue.h"
#include "framework/engine_services.h"
#include "framework/module_row.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"
#include "framework/render_thread.h"
#include "framework/safe_divide.h"
#include "framework/system_clock.h"

namespace {

// A pair list longer than this is not a list of parameter numbers but a missing terminator.
constexpr size_t kMaxPairListLength = 4096;

// How long Disable sleeps between looks at the busy flag.
constexpr int32_t kDisablePollMs = 5;

} // namespace

Part_c::Part_c() = default;
Part_c::~Part_c() = default;

// --- The group's operations -------------------------------------------------------------------------

void Part_c::SetSampleRate(float rate)
{
    // Adjusted before anything else so that the group, both ratios and the later Update work from
    // the same rate. At 48000 rateScale44k becomes 0.91875; at 22050 the quotient 2 is capped to
    // 1. Both ratios must be stored before the notification, because Update overrides may read
    // them.
    rate = UsableSampleRate(rate);
    PartGroup_c::SetSampleRate(rate);
    twoOverSampleRate = SafeDivide(2.0f, rate);
    rateScale44k = std::min(1.0f, SafeDivide(44100.0f, rate));
    UpdateActiveAndNotify(kUpdateSampleRate);
}

void Part_c::Suspend()
{
    PartGroup_c::Suspend();
    if (IsActive())
        ClearState();
}

void Part_c::ResetAllParameters()
{
    if (paraSet)
        paraSet->ResetAllSets();
}

void Part_c::NoteOn(int32_t set, Note_c note, bool stolen, bool legato)
{
    PartGroup_c::NoteOn(set, note, stolen, legato);
    // The legato flag goes to the children only; OnNoteOn has no parameter for it, so a module
    // that needs it must override NoteOn itself.
    OnNoteOn(set, note, stolen);
}

void Part_c::NoteOff(int32_t set, Note_c note)
{
    PartGroup_c::NoteOff(set, note);
    noteSounding.store(false, std::memory_order_relaxed);
}

// --- Binding ----------------------------------------------------------------------------------------

void Part_c::SetOwner(EngineServices* engine)
{
    // Unlike Attach, this accepts null and leaves the tuning table and code text as they were.
    owner = engine;
}

void Part_c::SetParent(PartGroup_c* group)
{
    parent = group;
}

void Part_c::Attach(EngineServices* engine, NoteFreqTable_c* table)
{
    // A null engine leaves an earlier binding fully intact.
    if (!engine)
        return;
    owner = engine;
    tuning = table;
    // The code is unpacked from its highest byte down, so 0x41424344 reads "ABCD". GetModuleCode
    // is virtual, so this has to run on a finished object, not from the base constructor, where it
    // would answer 0.
    const auto code = static_cast<uint32_t>(GetModuleCode());
    codeText[0] = static_cast<char>(code >> 24);
    codeText[1] = static_cast<char>(code >> 16);
    codeText[2] = static_cast<char>(code >> 8);
    codeText[3] = static_cast<char>(code);
    codeText[4] = 0;
}

// An empty holder is filled with this object's earlier set if code and both sizes still match,
// else with a new one. A filled holder is only bound to. The result is true for a new set alone,
// so a reused set answers false although this object owns it.
bool Part_c::CreateParaSet(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet)
{
    if (!holder)
        return false;
    bool created = false;
    if (!*holder) {
        // A second open registers the rows again with empty holders: the set this object made the
        // first time is handed back instead of a new one, so nothing leaks and values stay.
        if (ownedSet_ && ownsParaSet && ownedSet_->GetModuleCode() == GetModuleCode() &&
            ownedSet_->GetSetCount() == sets && ownedSet_->GetParameterCount() == parametersPerSet) {
            *holder = ownedSet_.get();
        } else {
            auto* set = new (std::nothrow) ParaSet_c(GetModuleCode(), sets, parametersPerSet);
            // On failure the holder stays empty and the previous binding is untouched.
            if (!set)
                return false;
            // This frees a set made earlier with a different shape; paraSet may still point at it
            // until it is rebound a few lines below.
            ownedSet_.reset(set);
            *holder = set;
            created = true;
        }
        paraSet = *holder;
        ownsParaSet = true;
        return created;
    }
    paraSet = *holder;
    // Ownership is decided by comparing pointers, so the object that made the set still counts as
    // owner when the filled holder comes round again, while the row's other objects do not.
    ownsParaSet = paraSet == ownedSet_.get();
    return created;
}

bool Part_c::CreateParaSetMCFACT(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet)
{
    if (!holder)
        return false;
    bool created = false;
    // There is no reuse here: a further call with an empty holder makes another set and frees the
    // one before it.
    if (!*holder) {
        auto* set = new (std::nothrow) ParaSetMCFACT_c(GetModuleCode(), sets, parametersPerSet);
        if (!set)
            return false;
        // Not marked owned, yet freed with this object rather than left to nobody.
        ownedSet_.reset(set);
        *holder = set;
        created = true;
    }
    paraSet = *holder;
    ownsParaSet = false;
    return created;
}

void Part_c::ResetParameters(int32_t firstSet, int32_t endSet)
{
    // The qualified call reaches the children only. This class's own override would reset every
    // set of paraSet instead of just the requested range.
    PartGroup_c::ResetAllParameters();
    if (!paraSet)
        return;
    paraSet->ResetSets(firstSet, endSet);
    // ResetSets gets the range as passed, but notifications go only to sets that exist: with 4
    // sets, a range of -1 to 99 notifies 0 to 3. An empty or reversed range notifies none.
    const int32_t first = std::max(firstSet, 0);
    const int32_t end = std::min(endSet, paraSet->GetSetCount());
    for (int32_t set = first; set < end; ++set)
        ParameterChanged(set, -1);
}

void Part_c::DefineParameters(ParaSet_c** holder, int32_t sets) {}

void Part_c::DefineGlobalParameters(ParaSet_c** holder) {}

void Part_c::ClearState() {}

// --- Parameters -------------------------------------------------------------------------------------

namespace {

// The index a set operation lands on (ParaSet_c clamps it the same way).
int32_t ClampedIndex(const ParaSet_c& set, int32_t index)
{
    // The inner max keeps the upper bound at 0 for a set without parameters; std::clamp is
    // undefined when its upper bound lies below the lower one.
    return std::clamp(index, 0, std::max(set.GetParameterCount() - 1, 0));
}

} // namespace

int32_t Part_c::GetParameterDataSize(int32_t set)
{
    return paraSet ? paraSet->GetBlockSize(set) : 0;
}

int32_t Part_c::WriteParameterData(void* destination, int32_t set)
{
    return (paraSet && destination) ? paraSet->WriteBlock(destination, set) : 0;
}

Parameter_c* Part_c::GetParameter(int32_t set, int32_t index)
{
    // The set is checked here, the index is left to the parameter set. A change written through
    // the returned pointer is not announced; only the setters call ParameterChanged.
    return (paraSet && paraSet->HasSet(set)) ? paraSet->GetParameter(set, index) : nullptr;
}

void Part_c::SetNormalized(int32_t set, int32_t index, float x)
{
    // The setters below share this pattern. The set check comes first so that a write to a set
    // that does not exist causes no notification either.
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetNormalized(set, index, x);
    // The notification names the parameter that was really written: index 50 in a set of 20 is
    // reported as 19. It also turns -1 into 0, so a single write can't be mistaken for the "all
    // parameters" signal.
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

void Part_c::SetValue(int32_t set, int32_t index, int32_t raw)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetValue(set, index, raw);
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

void Part_c::SetMaximum(int32_t set, int32_t index, int32_t maximum)
{
    if (paraSet)
        paraSet->SetMaximum(set, index, maximum);
}

void Part_c::SetMinimum(int32_t set, int32_t index, int32_t minimum)
{
    if (paraSet)
        paraSet->SetMinimum(set, index, minimum);
}

void Part_c::SetOn(int32_t set, int32_t index, bool on)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetOn(set, index, on);
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

float Part_c::GetDefaultNormalized(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetDefaultNormalized(set, index) : 0.0f;
}

int32_t Part_c::FindListValue(int32_t set, int32_t index, std::string_view text)
{
    return paraSet ? paraSet->FindListValue(set, index, text) : 0;
}

void Part_c::SetText(int32_t set, int32_t index, std::string_view text)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetText(set, index, text);
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

void Part_c::SetString(int32_t set, int32_t index, std::string_view text)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetString(set, index, text);
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

void Part_c::SetPath(int32_t set, int32_t index, const FilePath_c& path)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    paraSet->SetPath(set, index, path);
    ParameterChanged(set, ClampedIndex(*paraSet, index));
}

std::string Part_c::GetText(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetText(set, index) : std::string();
}

std::string Part_c::GetString(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetString(set, index) : std::string();
}

FilePath_c Part_c::GetPath(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetPath(set, index) : FilePath_c();
}

std::string Part_c::GetUnit(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetUnit(set, index) : std::string();
}

std::string Part_c::GetDisplayText(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetDisplayText(set, index) : std::string();
}

std::string Part_c::GetName(int32_t set, int32_t index)
{
    return paraSet ? paraSet->GetName(set, index) : std::string();
}

float Part_c::GetNormalizedStep(int32_t index, int32_t direction)
{
    return paraSet ? paraSet->GetNormalizedStep(index, direction) : 0.0f;
}

void Part_c::CopyParameterTo(int32_t set, int32_t changedIndex, int32_t index, Part_c* target, int32_t targetIndex)
{
    if (!paraSet || !target || !paraSet->HasSet(set))
        return;
    // The value travels normalised, so the two parameters may have different ranges. Both modules
    // use the same set number, and the target's own SetNormalized informs the target's row.
    if (changedIndex == -1 || changedIndex == index)
        target->SetNormalized(set, targetIndex, GetNormalized(set, index));
}

int32_t Part_c::GetModuleCode() const
{
    return 0;
}

void Part_c::SetParametersLocked(bool locked)
{
    if (paraSet)
        paraSet->SetLocked(locked);
}

float Part_c::GetControlValue(int32_t which)
{
    return 0.0f;
}

bool Part_c::IsTempoSynced() const
{
    return false;
}

void Part_c::PrepareReset() {}

bool Part_c::ParameterChanged(int32_t set, int32_t index)
{
    // This comes before the active test, so the children hear of a complete change even when this
    // module is inactive.
    if (index == -1)
        NotifyAllParametersChanged(set);
    const bool isActive = IsActive();
    if (!isActive || !owner)
        return isActive;
    // Sets beyond the engine's layers are stored but reach no DSP.
    if (set < 0 || set >= (owner ? owner->GetLayerCount() : 0))
        return isActive;
    UpdateRowObjects(set, index);
    return isActive;
}

bool Part_c::UpdateRowObjects(int32_t set, int32_t index)
{
    const ModuleRow_s* row = owner ? owner->GetModuleRowOf(this) : nullptr;
    if (!row)
        return false;
    for (int32_t place = 0; place < row->count; ++place) {
        Part_c* object = row->GetObject(place);
        // The row's objects can be bound to different sets, and one playing another layer must not
        // recompute from this set's change.
        if (object && object->GetCurrentSetIndex() == set)
            object->Update(kUpdateParameter, set, index);
    }
    // True means that a row exists, even if no object in it was bound to the set. NotifyBound
    // relies on this to fall back on itself only when there is no row.
    return true;
}

void Part_c::NotifyBound(int32_t set, int32_t index)
{
    if (!UpdateRowObjects(set, index) && GetCurrentSetIndex() == set)
        Update(kUpdateParameter, set, index);
}

bool Part_c::LeaveReactionToIdleSide(int32_t set, int32_t index)
{
    if (!owner || !IsRenderThread())
        return false;
    // Set and index travel as 16-bit values. Note-on sets end at 439 and an index of -1 survives
    // the cast, so "all parameters" still arrives as such.
    owner->PostIdleCommand(kCmdModuleReaction, static_cast<int16_t>(set), static_cast<int16_t>(index), this, nullptr,
                           kPushIfNotPending);
    return true;
}

void Part_c::Update(UpdateReason_e reason, int32_t set, int32_t index) {}

void Part_c::SetParameterPairList(const int32_t* list)
{
    pairList.clear();
    // Saved values are matched to pairs by position in the list, so they mean nothing once the
    // list changes.
    savedPairValues.clear();
    if (!list)
        return;
    // Each entry names the first of two neighbouring parameters: the list 3, 8, -1 gives the pairs
    // (3, 4) and (8, 9).
    for (size_t i = 0; list[i] != -1 && i < kMaxPairListLength; ++i)
        pairList.push_back(list[i]);
}

void Part_c::CopyParameterPairs(int32_t set, bool direction)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    // The values go straight to the parameter set, here and in RestoreParameterPairValues, without
    // ParameterChanged. The caller has to announce the change if the DSP is to follow it.
    for (const int32_t i : pairList) {
        if (direction)
            paraSet->SetValue(set, i + 1, paraSet->GetValue(set, i));
        else
            paraSet->SetValue(set, i, paraSet->GetValue(set, i + 1));
    }
}

void Part_c::SaveParameterPairValues(int32_t set, bool second)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    // There is one store for both sides, so each save replaces the last. Restoring with the other
    // value of second writes the saved side into its partners.
    savedPairValues.assign(pairList.size(), 0);
    for (size_t k = 0; k < pairList.size(); ++k)
        savedPairValues[k] = paraSet->GetValue(set, pairList[k] + (second ? 1 : 0));
}

void Part_c::RestoreParameterPairValues(int32_t set, bool second)
{
    if (!paraSet || !paraSet->HasSet(set))
        return;
    // Only what was saved comes back.
    const size_t n = std::min(pairList.size(), savedPairValues.size());
    for (size_t k = 0; k < n; ++k)
        paraSet->SetValue(set, pairList[k] + (second ? 1 : 0), savedPairValues[k]);
}

// --- Notes, enabling, tempo -------------------------------------------------------------------------

void Part_c::OnNoteOn(int32_t set, Note_c noteIn, bool stolen)
{
    // The row is withdrawn while the note's fields change and published again further down, so a
    // thread that loads it in between gets null. Without a parameter set it stays null.
    currentRow.store(nullptr, std::memory_order_release);
    set = std::clamp(set, 0, kMaxSetIndex);
    noteIn.Note_c::ClampNote();
    if (!paraSet)
        return;
    currentSetIndex.store(set, std::memory_order_release);
    note = Note_c(noteIn.key, noteIn.velocity);
    // The constant is 1/96: key 72 with centre 60 gives 0.125, which ApplyKeyFollow multiplies by
    // 8 to get one octave.
    keyFollowValue.store(static_cast<float>(note.key - keyFollowCentre) * 0.010416667f, std::memory_order_relaxed);
    // A cubic in double precision whose fourth power runs from 0.251 (velocity 0) through 1
    // (velocity 63.5) to 4.024 (velocity 127).
    const double x = note.velocity * 0.031496 - 2.0;
    // x runs from -2 to just under 2 and is 0 near velocity 63.5, where the cubic equals 1.
    // Velocity 64 gives about 1.00274 here and 1.011 after the fourth power.
    const double p = ((0.000837907344980747 * x + 0.0155045803798573) * x + 0.173804692740267) * x + 1.0;
    const double p2 = p * p;
    velocityFactor.store(static_cast<float>(p2 * p2), std::memory_order_relaxed);
    currentRow.store(paraSet->GetSetRow(set), std::memory_order_release);
    // The set index must already be stored at this point, since SetOutputBusesForSet drops buses
    // meant for a set other than the current one.
    if (!AreOutputsFixed() && askPatchBay && owner)
        if (owner) owner->NotifyPatchBayPart(this, set);
    // Modulation left by the previous note ends here, so a source has to write its inputs after
    // the note-on.
    std::fill(std::begin(modulationInputs), std::end(modulationInputs), 0.0f);
    noteSounding.store(true, std::memory_order_relaxed);
}

void Part_c::ApplyModulationInputs() {}

void Part_c::OnNoteEvent(int32_t set, int32_t flag, Note_c noteIn) {}

void Part_c::Enable()
{
    enabled.store(true, std::memory_order_seq_cst);
    Update(kUpdateEnabled, -1, -1);
}

// After true, no block is running and BeginProcessing refuses new ones until Enable, so buffers
// used inside that bracket can be replaced. After false the caller's own block is still in
// progress and its buffers must stay.
bool Part_c::Disable()
{
    // The flag has to be cleared before busy is read, both sequentially consistent. With weaker
    // ordering this side could read "not busy" while a starting block still reads "enabled", and
    // both would go on.
    enabled.store(false, std::memory_order_seq_cst);
    // Waiting for our own processing would never end.
    if (busy.load(std::memory_order_seq_cst) && busyThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return false;
    while (busy.load(std::memory_order_seq_cst))
        SleepMilliseconds(kDisablePollMs);
    return true;
}

void Part_c::OnTempoChange()
{
    // A disabled module misses the change; the Update that Enable sends later is its chance to
    // pick up the current tempo.
    if (IsEnabled() && IsActive())
        Update(kUpdateTempo, -1, -1);
}

void Part_c::SetKeyFollowCentre(int32_t centre)
{
    keyFollowCentre = std::clamp(centre, 24, 96);
}

float Part_c::ApplyKeyFollow(float& value, float amount)
{
    // With a key-follow value of 0.125, amount 1 gives 2^1 = 2 and amount -0.5 gives 2^-0.5, about
    // 0.707.
    const double factor = std::exp2(static_cast<double>(amount) * static_cast<double>(GetKeyFollowValue()) * 8.0);
    value = static_cast<float>(static_cast<double>(value) * factor);
    return static_cast<float>(factor);
}

float Part_c::ApplyVelocityFollow(float& value, float amount)
{
    // Loaded once, because a note-on on the audio thread may change the factor during the
    // calculation.
    const float f = GetVelocityFactor();
    float result;
    // Opposite amounts are exact inverses. With f = 4.024 and a value of 100, amount 1 gives 402.4
    // and amount -1 gives 100 / 4.024, about 24.9. Amount 0 takes the division by 1 and changes
    // nothing.
    if (amount > 0.0f)
        result = value * ((f - 1.0f) * amount + 1.0f);
    else
        result = SafeDivide(value, 1.0f - (f - 1.0f) * amount);
    // Amounts beyond 1 can push the factor below zero: f = 0.251 with amount 2 gives -0.498, which
    // ends as 0.
    if (result < 0.0f)
        result = 0.0f;
    else if (result > 1e9f)
        result = 1e9f;
    value = result;
    return result;
}

// --- Buses ------------------------------------------------------------------------------------------

void Part_c::SetInputBus(InBuffer2_c* bus)
{
    inputBus.store(bus, std::memory_order_release);
}

void Part_c::SetSecondInputBus(InBuffer2_c* bus)
{
    secondInputBus.store(bus, std::memory_order_release);
}

void Part_c::SetOutputBuses(InBuffer2_c* first, InBuffer2_c* second)
{
    outputBus.store(first, std::memory_order_release);
    secondOutputBus.store(second, std::memory_order_release);
    // No method clears this flag again, so the outputs stay fixed for the life of the object.
    outputsFixed.store(true, std::memory_order_relaxed);
}

void Part_c::SetOutputBusesForSet(int32_t set, InBuffer2_c* first, InBuffer2_c* second)
{
    // This drops an assignment for a layer the module has since left. outputsFixed stays as it is,
    // so the next note-on can choose other buses.
    if (set != GetCurrentSetIndex())
        return;
    outputBus.store(first, std::memory_order_release);
    secondOutputBus.store(second, std::memory_order_release);
}

void Part_c::ReservedHook() {}

void Part_c::AccumulateSample(float*& cursor, float x)
{
    *cursor++ += x;
}

void Part_c::WriteSample(float*& cursor, float x)
{
    *cursor++ = x;
}

bool Part_c::UpdateActive()
{
    SetActiveFlag(true);
    return true;
}

void Part_c::UpdateActiveAndNotify(UpdateReason_e reason)
{
    // When an override of UpdateActive answers false, Update is skipped and the module keeps its
    // old coefficients until a later call finds it active.
    if (UpdateActive())
        Update(reason, -1, -1);
}

// --- Not virtual ------------------------------------------------------------------------------------

Parameter_c* Part_c::GetParameterRow(int32_t set) const
{
    return paraSet ? paraSet->GetSetRow(set) : nullptr;
}

float* Part_c::GetModulationInput(int32_t i)
{
    // The array is a member, so a modulation source may keep this address as long as the module
    // lives; note-ons zero the contents but never move them.
    return (i >= 0 && i < kModulationInputs) ? &modulationInputs[i] : nullptr;
}

float Part_c::GetNoteFrequency(float noteNumber) const
{
    return tuning && owner ? owner->GetTuningFrequency(tuning, noteNumber) : 440.0f;
}

bool Part_c::DeclareParameters(ParaSet_c** holder, int32_t sets, int32_t parametersPerSet)
{
    CreateParaSet(holder, sets, parametersPerSet);
    // The answer does not depend on who created the set, but on whether its first set was already
    // copied to the others. Later objects of the row, and a repeated declaration, therefore do not
    // define the parameters again.
    return paraSet && paraSet->IsValid() && !paraSet->IsFirstSetCopied();
}

void Part_c::DefineVersionParameter(int32_t version)
{
    if (!paraSet)
        return;
    if (Parameter_c* p = paraSet->GetParameter(0, kVersionParameter))
        p->DefineNumeric("Version", "", 0.0f, 200, 9900, 2, version, 0);
}

void Part_c::FinishDeclaration()
{
    // This must come last: a definition written afterwards would exist in set 0 only.
    if (paraSet)
        paraSet->CopyFirstSetToAll();
}

bool Part_c::DeclareParameterTable(ParaSet_c** holder, int32_t sets, const ParameterTable_s& table)
{
    const bool define = DeclareParameters(holder, sets, table.parametersPerSet);
    // Binding comes before the early return so that objects which only share the row's set are
    // bound too.
    if (table.bindFirstSet)
        BindCurrentSet(0);
    if (!define)
        return false;
    DefineVersionParameter(table.version);
    Parameter_c* row = GetParameterRow(0);
    for (const ParameterDef_s& def : table.parameters)
        DefineParameter(row, table.parametersPerSet, def);
    FinishDeclaration();
    return true;
}

void Part_c::BindCurrentSet(int32_t set)
{
    // A set that does not exist leaves its index stored with a null row, so users of the row have
    // to check it.
    currentSetIndex.store(set, std::memory_order_release);
    currentRow.store(paraSet ? paraSet->GetSetRow(set) : nullptr, std::memory_order_release);
}

float* AllocSampleBuffer(int32_t n)
{
    // The upper limit, 268435455, keeps the byte size of the allocation far from overflow. For n =
    // 64 the buffer has 81 floats, of which 80 are cleared; the last must be written before it is
    // read.
    if (n < 0 || n > std::numeric_limits<int32_t>::max() / 8)
        return nullptr;
    auto* buffer = new (std::nothrow) float[static_cast<size_t>(n) + 17];
    if (buffer)
        std::fill(buffer, buffer + static_cast<size_t>(n) + 16, 0.0f);
    return buffer;
}

void FreeSampleBuffer(float* buffer)
{
    delete[] buffer;
}

void AllocSampleBuffers(float** fresh, int32_t count, int32_t n)
{
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        // The loop goes on after a failure so that every entry is assigned; the release loop below
        // can then free them all, since deleting null does nothing.
        fresh[i] = n > 0 ? AllocSampleBuffer(n) : nullptr;
        all = all && fresh[i];
    }
    if (all)
        return;
    for (int32_t i = 0; i < count; ++i) {
        FreeSampleBuffer(fresh[i]);
        fresh[i] = nullptr;
    }
}

void ReplaceSampleBuffers(float** slots, float* const* fresh, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The old buffer goes first, so fresh must not contain a pointer that is still in slots.
        // Ownership moves to the slots, and null entries simply empty them. No block may be using
        // the old buffers at this moment.
        FreeSampleBuffer(slots[i]);
        slots[i] = fresh[i];
    }
}
