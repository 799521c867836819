// ECS2_c: the controller assignments' parameters, learning, lookup, value mappings and registry.
#include "plugin/controller_assignments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/file_dialog.h"
#include "framework/message_box.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/settings_registry.h"
#include "framework/system_clock.h"
#include "plugin/synth.h"

namespace {

// The thread that holds a table, so a write it causes itself (a reaction) re-enters.
thread_local const ECS2_c* heldHere = nullptr;

constexpr int32_t kParameterScale = 1000;  // "Min Par" and "Max Par": 0.0..100.0 in tenths

} // namespace

// Holds the table for a scope, so every return path gives it back. It waits for the table, whereas
// the controller lookups use TryEnter and give up. Copying is ruled out because a copy would leave
// twice for one entry.
class ECS2_c::Guard {
public:
    explicit Guard(ECS2_c& owner) : owner(owner) { owner.Enter(); }
    ~Guard() { owner.Leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    ECS2_c& owner;
};

ECS2_c::ECS2_c(Synth* engine, const std::string& registryName)
    : engine(engine), valueName(registryName + kValueSuffix), clockFunction(&GetSystemMilliseconds)
{
    // The engine drains the idle side where the switch's and the mode's reactions wait.
    SetOwner(engine);
    for (EcsAssignment_s& a : factory)
        a.Reset();
    // Without declared parameters this resets the working table and its index directly, so lookups
    // find a consistent empty table before DefineGlobalParameters has run.
    ClearAll();
}

// ---- The table guard ---------------------------------------------------------------------------

bool ECS2_c::TryEnter()
{
    // heldHere is thread-local, so it equals this only on the thread that already holds the table.
    // That is why depth can be a plain counter: no other thread touches it meanwhile.
    if (heldHere == this) {
        ++depth;
        return true;
    }
    // The acquire pairs with the release in Leave: whoever gets the table sees all that the
    // previous holder wrote to it.
    if (busy.exchange(true, std::memory_order_acquire))
        return false;
    heldHere = this;
    depth = 1;
    return true;
}

void ECS2_c::Enter()
{
    while (!TryEnter())
        std::this_thread::yield();
}

void ECS2_c::Leave()
{
    // Only the outermost leave gives the table up. Nested guards, such as the one ReadAssignment
    // takes inside StoreAssignment, just count down.
    if (--depth > 0)
        return;
    heldHere = nullptr;
    busy.store(false, std::memory_order_release);
}

// ---- Parameters --------------------------------------------------------------------------------

void ECS2_c::DefineGlobalParameters(ParaSet_c** holder)
{
    if (DeclareParameters(holder, 1, kParameterCount)) {
        ParaSet_c* set = GetParaSet();
        DefineVersionParameter(200);
        set->GetParameter(0, kOnOff)->DefineSwitch("On/Off", 0);
        // Entries are nine characters wide. "Clear All" fills its entry completely, which is why
        // it runs straight into "Load".
        set->GetParameter(0, kMode)->DefineList("Mode", "", 0, 6, 9, 0,
                                                "Off      Learn    Clear    Clear AllLoad     Save     Rest.Fact",
                                                nullptr);
        set->GetParameter(0, kActiveGroup)->DefineNumeric("Active Group", "", 0.0f, 1, 5, 0, 1, 0);
        set->GetParameter(0, kReserved1)->DefineNumeric("Glo Reserved1", "", 0.0f, 0, 1, 0, 0, 0);
        set->GetParameter(0, kReservedSw0)->DefineSwitch("Glo Reserved Sw0", 0);
        set->GetParameter(0, kReservedSw1)->DefineSwitch("Glo Reserved Sw1", 0);
        for (int32_t k = 0; k < kAssignmentCount; ++k) {
            auto p = [&](int32_t field) { return set->GetParameter(0, ParameterIndex(k, field)); };
            p(kCCIdx)->DefineNumeric("CCIdx", "", 0.0f, 0, 999999999, 0, 0, 0);
            p(kEditIdx)->DefineNumeric("EditIdx", "", 0.0f, -999999999, 999999999, 0, 0, 0);
            p(kMinPar)->DefineNumeric("Min Par", "", 0.0f, 0, 1000, 1, 0, 0);
            p(kMaxPar)->DefineNumeric("Max Par", "", 0.0f, 0, 1000, 1, 1000, 0);
            p(kInsIdx)->DefineNumeric("Ins Idx", "", 0.0f, 0, 1024, 0, 0, 0);
            p(kMidiCh)->DefineNumeric("MIDI Ch", "", 0.0f, 0, 15, 0, 0, 0);
            p(kCurve)->DefineNumeric("Curve", "", 0.0f, -9, 9, 0, 0, 0);
            p(kAssignMode)->DefineList("Mode", "", 0, 4, 10, 0, "Unused    Normal    Relative ARelative BRelative C",
                                       nullptr);
            p(kMinCC)->DefineNumeric("Min CC", "", 0.0f, 0, 127, 0, 0, 0);
            // Stored as the distance down from 127, so the default 0 stands for an upper end of
            // 127. ReadAssignment and StoreAssignment convert in both directions.
            p(kMaxCC)->DefineNumeric("Max CC", "", 0.0f, 0, 127, 0, 0, 0);
            p(kGroup)->DefineNumeric("Group", "", 0.0f, 0, 5, 0, 0, 0);
        }
        FinishDeclaration();
    }
    // Runs whether or not the declaration above was made in this call, so the working table
    // matches the parameters in either case.
    if (HasTable()) {
        GetParaSet()->SetOrder(0);
        BindCurrentSet(0);
        Guard guard(*this);
        LoadWorkingCopies();
    }
}

int32_t ECS2_c::GetModuleCode() const
{
    return MakeFourCharCode("ECS2");
}

// Asking for the full parameter count lets the callers use every global and assignment index
// without checking each one.
bool ECS2_c::HasTable() const
{
    const ParaSet_c* set = GetParaSet();
    return set && set->IsValid() && set->GetParameterCount() >= kParameterCount;
}

int32_t ECS2_c::RawValue(int32_t index)
{
    return HasTable() ? GetParaSet()->GetValue(0, index) : 0;
}

void ECS2_c::StoreRaw(int32_t index, int32_t raw)
{
    // Written without the change notification: these are the module's own bookkeeping writes.
    if (HasTable())
        GetParaSet()->SetValue(0, index, raw);
}

// Turns the stored integers into working units: a raw "Min Par" of 250 becomes 0.25, and a raw
// "Max CC" of 27 becomes 100. On false, out is left untouched.
bool ECS2_c::ReadAssignment(int32_t k, EcsAssignment_s& out)
{
    if (k < 0 || k >= kAssignmentCount || !HasTable())
        return false;
    Guard guard(*this);
    ParaSet_c* set = GetParaSet();
    auto raw = [&](int32_t field) { return set->GetValue(0, ParameterIndex(k, field)); };
    out.controller = raw(kCCIdx);
    out.parameter = raw(kEditIdx);
    out.minimum = static_cast<float>(raw(kMinPar)) / kParameterScale;
    out.maximum = static_cast<float>(raw(kMaxPar)) / kParameterScale;
    out.instrument = raw(kInsIdx);
    out.channel = raw(kMidiCh);
    out.curve = raw(kCurve);
    out.mode = raw(kAssignMode);
    out.minController = raw(kMinCC);
    out.maxController = 127 - raw(kMaxCC);
    out.group = raw(kGroup);
    return true;
}

// The caller holds the table. The conversions are the inverse of ReadAssignment's; a range end
// that is not finite is stored as 0, and others are clamped to 0..1 before rounding.
void ECS2_c::StoreAssignment(int32_t k, const EcsAssignment_s& a)
{
    if (k < 0 || k >= kAssignmentCount || !HasTable())
        return;
    auto store = [&](int32_t field, int32_t raw) { StoreRaw(ParameterIndex(k, field), raw); };
    auto tenths = [](float x) {
        return std::isfinite(x) ? static_cast<int32_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * kParameterScale)) : 0;
    };
    store(kCCIdx, a.controller);
    store(kEditIdx, a.parameter);
    store(kMinPar, tenths(a.minimum));
    store(kMaxPar, tenths(a.maximum));
    store(kInsIdx, a.instrument);
    store(kMidiCh, a.channel);
    store(kCurve, a.curve);
    store(kAssignMode, a.mode);
    store(kMinCC, a.minController);
    store(kMaxCC, 127 - a.maxController);
    store(kGroup, a.group);
    // The raw writes raise no change notification, so the working copy has to be refreshed here or
    // the lookups would go on using the old assignment.
    LoadWorkingCopy(k);
}

void ECS2_c::WriteAssignment(int32_t k, const EcsAssignment_s& assignment)
{
    Guard guard(*this);
    StoreAssignment(k, assignment);
}

// Reads through the parameters, so the working copy holds the values as stored, rounded to the
// parameter's steps. The index is rebuilt with it because both are read together under the guard.
void ECS2_c::LoadWorkingCopy(int32_t k)
{
    EcsAssignment_s a;
    if (!ReadAssignment(k, a))
        return;
    table[static_cast<size_t>(k)] = a;
    IndexActive();
}

// Builds the short list the lookups walk, in ascending place order, and a bit set of the assigned
// numbers. Has to follow every change to the table.
void ECS2_c::IndexActive()
{
    // The bits are gathered locally and then stored word by word. Clearing the shared words first
    // would let MayBeAssigned, which reads without the guard, miss a controller that is still
    // assigned.
    std::array<uint64_t, kNumberCount / 64> numbers{};
    int32_t n = 0;
    for (int32_t k = 0; k < kAssignmentCount; ++k) {
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        if (!a.IsActive())
            continue;
        activePlaces[static_cast<size_t>(n)] = static_cast<int16_t>(k);
        activeNumbers[static_cast<size_t>(n++)] = a.controller;
        // Number 130, for example, is bit 2 of word 2. A number outside the range gets no bit, so
        // the controller lookups do not find it.
        if (a.controller >= 0 && a.controller < kNumberCount)
            numbers[static_cast<size_t>(a.controller / 64)] |= uint64_t{1} << (a.controller % 64);
    }
    activeCount = n;
    for (size_t w = 0; w < numbers.size(); ++w)
        assignedNumbers[w].store(numbers[w], std::memory_order_relaxed);
}

// Answers without taking the table, so an unassigned controller costs the audio thread one load. A
// yes is only a hint: channel, group and the current table are still checked under the guard.
bool ECS2_c::MayBeAssigned(int32_t number) const
{
    if (number < 0 || number >= kNumberCount)
        return false;
    const uint64_t word = assignedNumbers[static_cast<size_t>(number / 64)].load(std::memory_order_relaxed);
    return (word >> (number % 64) & 1) != 0;
}

void ECS2_c::LoadWorkingCopies()
{
    for (int32_t k = 0; k < kAssignmentCount; ++k)
        LoadWorkingCopy(k);
    activeGroup = HasTable() ? RawValue(kActiveGroup) : 1;
}

// Does not wait: a bad index and a busy table both give a default-constructed assignment, and the
// caller cannot tell them apart.
EcsAssignment_s ECS2_c::CopyAssignment(int32_t k)
{
    EcsAssignment_s a;
    if (k < 0 || k >= kAssignmentCount || !TryEnter())
        return a;
    a = table[static_cast<size_t>(k)];
    Leave();
    return a;
}

int32_t ECS2_c::GetActiveCount()
{
    Guard guard(*this);
    return activeCount;
}

void ECS2_c::ClearLocked()
{
    EcsAssignment_s empty;
    empty.Reset();
    for (int32_t k = 0; k < kAssignmentCount; ++k)
        StoreAssignment(k, empty);
    // StoreAssignment does nothing without parameters, so the working table is emptied directly in
    // that case.
    if (!HasTable()) {
        for (EcsAssignment_s& a : table)
            a.Reset();
        IndexActive();
    }
    StoreRaw(kOnOff, 0);
    learningArmed.store(false, std::memory_order_release);
    clearMode.store(false, std::memory_order_release);
    // Forgets the parameter waiting to be learnt and the last relative step, so neither can carry
    // over to the empty table.
    rememberedInstrument = -1;
    rememberedParameter = -1;
    lastParameter = -1;
    lastInstrument = -1;
    lastTime = 0;
    // Only a request: the decoding state is changed without the guard, so DecodeController resets
    // it itself at its next message.
    resetDecoding.store(true, std::memory_order_release);
}

void ECS2_c::ClearAll()
{
    Guard guard(*this);
    ClearLocked();
}

// Replaces every place but leaves the switch and the learning state alone. The factory command
// calls ClearAll first, which resets those.
void ECS2_c::RestoreFactory()
{
    Guard guard(*this);
    for (int32_t k = 0; k < kAssignmentCount; ++k)
        StoreAssignment(k, factory[static_cast<size_t>(k)]);
}

// ---- Commands ------------------------------------------------------------------------------------

void ECS2_c::SwitchOff()
{
    // Writes the switch and the mode raw and brings the two atomics in line by hand, since no
    // notification follows to do it.
    StoreRaw(kOnOff, 0);
    StoreRaw(kMode, kModeOff);
    learningArmed.store(false, std::memory_order_release);
    clearMode.store(false, std::memory_order_release);
}

void ECS2_c::RunModuleCommand(int32_t command)
{
    // The command runs before the table is taken, because it may wait for the user in a file
    // dialog. The reload afterwards picks up whatever a load has changed.
    if (engine)
        engine->GetModuleManager().RunCommand(this, 0, command, "ECS");
    Guard guard(*this);
    LoadWorkingCopies();
}

bool ECS2_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Part_c::ParameterChanged(set, index);
    if (!HasTable())
        return isActive;
    // Any parameter change ends clearing; only choosing "Clear" below turns it on again.
    clearMode.store(false, std::memory_order_release);
    // The switch and the mode read and write the registry, and some modes ask the user or show a
    // file dialog: a write on the audio thread (a controller's) leaves them to the user-interface
    // side.
    if ((index == kOnOff || index == kMode) && LeaveReactionToIdleSide(0, index))
        return isActive;
    if (index == kOnOff) {
        const bool on = RawValue(kOnOff) != 0;
        // The parameter already has its new value, while learningArmed still has the state before
        // the change, as it is updated at the end of this method. Comparing the two shows the
        // transition.
        const bool was = learningArmed.load(std::memory_order_acquire);
        // Leaving learning stores what was learnt; entering it starts from the stored assignments.
        if (was && !on) {
            SaveToRegistry();
        } else if (!was && on) {
            LoadFromRegistry();
            // LoadFromRegistry ends by switching off, so the switch the user has just turned on is
            // set again.
            StoreRaw(kOnOff, 1);
        }
    } else if (index == kMode) {
        switch (RawValue(kMode)) {
        case kModeOff:
            StoreRaw(kOnOff, 0);
            SaveToRegistry();
            break;
        case kModeLearn:
            // A raw write, so the "On/Off" branch does not run and the registry is not read:
            // learning goes on from the assignments in memory.
            StoreRaw(kOnOff, 1);
            break;
        case kModeClear:
            StoreRaw(kOnOff, 1);
            clearMode.store(true, std::memory_order_release);
            break;
        case kModeClearAll:
            StoreRaw(kOnOff, 0);
            // Asked without holding the table: the audio thread goes on meanwhile.
            if (AskYesNo("Clear ECS", "Do you want to clear all Controller Assigments of this instrument?",
                         FileDialog_c::ParentWindowOf(engine))) {
                ClearAll();
                SaveToRegistry();
            }
            // This and the other one-shot commands return the mode to "Off" when done, also when
            // the user has declined.
            StoreRaw(kMode, kModeOff);
            break;
        case kModeLoad:
            StoreRaw(kOnOff, 0);
            RunModuleCommand(0);
            SaveToRegistry();
            StoreRaw(kMode, kModeOff);
            break;
        case kModeSave:
            // Switched off before saving, so neither the registry block nor the file is written
            // with learning on.
            StoreRaw(kOnOff, 0);
            SaveToRegistry();
            RunModuleCommand(1);
            StoreRaw(kMode, kModeOff);
            break;
        case kModeRestoreFactory:
            StoreRaw(kOnOff, 0);
            if (AskYesNo("Restore Factory ECS", "Do you want to restore the ECS factory settings?",
                         FileDialog_c::ParentWindowOf(engine))) {
                ClearAll();
                RestoreFactory();
                SaveToRegistry();
            }
            StoreRaw(kMode, kModeOff);
            break;
        default:
            break;
        }
    } else if (index == kActiveGroup) {
        Guard guard(*this);
        activeGroup = RawValue(kActiveGroup);
    } else if (index >= kGlobalCount && index < kParameterCount) {
        Guard guard(*this);
        // The integer division drops the field, so a change to any field of an assignment reloads
        // that whole place.
        LoadWorkingCopy((index - kGlobalCount) / kPerAssignment);
    } else if (index == -1) {
        // Index -1 stands for the whole set, so every place and the active group are read again.
        Guard guard(*this);
        LoadWorkingCopies();
    }
    // Derived from the switch after all branches, since several of them have rewritten it. It must
    // stay behind the comparison with the former state above.
    learningArmed.store(RawValue(kOnOff) != 0, std::memory_order_release);
    return isActive;
}

// ---- Learning ------------------------------------------------------------------------------------

void ECS2_c::NoteTouchedParameter(int32_t instrument, int32_t parameter)
{
    // First half of learning: the touched parameter waits here until LearnController sees a
    // controller for it. A second touch before that replaces the first. In clear mode a touch
    // deletes the parameter's assignments instead.
    if (!HasTable() || !IsLearning() || instrument < 0 || parameter < 0)
        return;
    Guard guard(*this);
    if (clearMode.load(std::memory_order_acquire)) {
        DeleteLocked(instrument, parameter);
    } else {
        rememberedInstrument = instrument;
        rememberedParameter = parameter;
    }
}

// Second half of learning: ties the next complete controller message to the remembered parameter.
void ECS2_c::LearnController(int32_t channel, int32_t controller, int32_t value)
{
    if (!IsLearning() || channel < 0 || channel > 15 || controller < 0)
        return;
    // A busy table costs this message, which is counted in missed, rather than making the caller
    // wait.
    if (!TryEnter()) {
        missed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (rememberedParameter >= 0) {
        EcsKind_e kind = kEcsNone;
        const int32_t number = DecodeController(controller, value, &kind);
        // Controllers 98 and 99 only select a number and yield no kind, so the parameter stays
        // remembered until an increment, a decrement or a plain controller completes the message.
        if (kind != kEcsNone) {
            AddAssignment(channel, number, rememberedInstrument, rememberedParameter, true, 0);
            // One touch learns one controller; later messages are ignored here until another
            // parameter is touched.
            rememberedParameter = -1;
        }
    }
    Leave();
}

// Takes the first place that is free or, with keepExisting, already drives the same target. The
// signs of parameter indices are ignored in the comparison. Returns the place, or kAssignmentCount
// when there is none.
int32_t ECS2_c::AddAssignment(int32_t channel, int32_t number, int32_t instrument, int32_t parameter,
                              bool keepExisting, int32_t group)
{
    Guard guard(*this);
    int32_t place = kAssignmentCount;
    for (int32_t k = 0; k < kAssignmentCount; ++k) {
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        const bool sameTarget =
            a.IsActive() && a.instrument == instrument && std::abs(a.parameter) == std::abs(parameter);
        if (!a.IsActive() || (keepExisting && sameTarget)) {
            place = k;
            break;
        }
    }
    if (place == kAssignmentCount || !HasTable())
        return place;
    // Starts from what the place holds, so learning a new controller for a known target keeps its
    // parameter range, controller range and curve. Only the fields set below are replaced.
    EcsAssignment_s a = table[static_cast<size_t>(place)];
    // In clear mode nothing is added; a matching assignment is removed and its former place
    // returned.
    if (clearMode.load(std::memory_order_acquire)) {
        if (a.IsActive() && a.instrument == instrument && std::abs(a.parameter) == std::abs(parameter))
            DeleteLocked(instrument, parameter);
        return place;
    }
    a.controller = number;
    a.channel = channel;
    a.parameter = parameter;
    a.instrument = instrument;
    a.mode = kNormal;
    a.group = group;
    StoreAssignment(place, a);
    return place;
}

// Does nothing while the switch is off. The caller holds the table.
void ECS2_c::DeleteLocked(int32_t instrument, int32_t parameter)
{
    if (RawValue(kOnOff) == 0)
        return;
    parameter = std::abs(parameter);
    int32_t k = 0;
    while (k < kAssignmentCount) {
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        if (!(a.IsActive() && a.instrument == instrument && std::abs(a.parameter) == parameter)) {
            ++k;
            continue;
        }
        // Closes the gap so the later assignments keep their order: with place 3 deleted, 4 moves
        // to 3, 5 to 4 and so on, and the last place is emptied. That emptying also ends the outer
        // loop, as each pass leaves one match fewer.
        for (int32_t j = k; j + 1 < kAssignmentCount; ++j)
            StoreAssignment(j, table[static_cast<size_t>(j + 1)]);
        EcsAssignment_s empty;
        empty.Reset();
        StoreAssignment(kAssignmentCount - 1, empty);
        // The assignment that moved up is examined in turn.
    }
}

void ECS2_c::DeleteAssignmentsOf(int32_t instrument, int32_t parameter)
{
    Guard guard(*this);
    DeleteLocked(instrument, parameter);
}

// ---- Lookup --------------------------------------------------------------------------------------

int32_t ECS2_c::DecodeController(int32_t controller, int32_t value, EcsKind_e* kind)
{
    // The plain load comes first so that an ordinary message avoids the costlier exchange.
    // Decoding the same message again gives the same number, which FindNextAssignment relies on,
    // as it decodes on every call.
    if (resetDecoding.load(std::memory_order_relaxed) && resetDecoding.exchange(false, std::memory_order_acquire)) {
        nrpnSelected = false;
        currentNumber = 0;
    }
    switch (controller) {
    case 96:
    case 97:
        *kind = controller == 96 ? kEcsIncrement : kEcsDecrement;
        // With no number selected through 98 or 99, the increment or decrement message's own value
        // is taken as the controller number.
        if (!nrpnSelected)
            currentNumber = value;
        return currentNumber;
    case 98:
        nrpnSelected = true;
        // Controllers 98 and 99 carry the low and the high seven bits, and each replaces only its
        // own part. Value 3 on 99 and then 5 on 98 select 3 * 128 + 5 = 389.
        currentNumber = (currentNumber & 0xFF80) + value;
        *kind = kEcsNone;
        return currentNumber;
    case 99:
        nrpnSelected = true;
        currentNumber = value * 128 + (currentNumber & 0x7F);
        *kind = kEcsNone;
        return currentNumber;
    default:
        // A plain controller stands for itself and overwrites the number selected before.
        currentNumber = controller;
        *kind = kEcsAbsolute;
        return controller;
    }
}

// Hands out one match per call. The caller starts with a position below 0 and passes the returned
// one back to continue. On false, only kind has been written.
bool ECS2_c::FindNextAssignment(int32_t channel, int32_t controller, int32_t value, int32_t* position,
                                int32_t* instrument, int32_t* parameter, EcsKind_e* kind, float* acceleration,
                                EcsAssignment_s* copy)
{
    const int32_t number = DecodeController(controller, value, kind);
    if (*kind == kEcsNone || !MayBeAssigned(number))
        return false;
    if (!TryEnter()) {
        missed.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    bool found = false;
    for (int32_t i = 0; i < activeCount; ++i) {
        const int32_t k = activePlaces[static_cast<size_t>(i)];
        // Places are listed in ascending order, so skipping up to the last position resumes the
        // search behind the previous match.
        if (k <= *position)
            continue;
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        // Group 0 belongs to every group; any other has to be the active one.
        if (!a.IsActive() || a.controller != number || a.channel != channel ||
            (a.group != 0 && a.group != activeGroup))
            continue;
        *position = k;
        *instrument = a.instrument;
        *parameter = std::abs(a.parameter);
        *acceleration = ComputeAcceleration(*instrument, *parameter, *kind);
        if (copy)
            *copy = a;
        found = true;
        break;
    }
    Leave();
    return found;
}

// Gathers all matches in one hold of the table, in place order, up to capacity. The entries are
// copies, so the caller can use them after the table has been given back.
int32_t ECS2_c::CollectAssignments(int32_t channel, int32_t controller, int32_t value, EcsKind_e* kind,
                                   EcsMatch_s* out, int32_t capacity)
{
    const int32_t number = DecodeController(controller, value, kind);
    if (*kind == kEcsNone || !MayBeAssigned(number))
        return 0;
    if (!TryEnter()) {
        missed.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const bool relative = *kind == kEcsIncrement || *kind == kEcsDecrement;
    // One reading of the clock serves every assignment of the message.
    bool timed = false;
    uint32_t now = 0;
    int32_t count = 0;
    const int32_t active = activeCount;
    const int32_t group = activeGroup;
    for (int32_t i = 0; i < active && count < capacity; ++i) {
        // The number list is compared first, so the larger assignment records are read only for a
        // controller that fits.
        if (activeNumbers[static_cast<size_t>(i)] != number)
            continue;
        const int32_t k = activePlaces[static_cast<size_t>(i)];
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        if (a.channel != channel || (a.group != 0 && a.group != group))
            continue;
        EcsMatch_s& m = out[count++];
        m.place = k;
        m.assignment = a;
        m.acceleration = 0.0f;
        if (relative) {
            if (!timed) {
                now = StepTime();
                timed = true;
            }
            m.acceleration = AccelerationAt(a.instrument, std::abs(a.parameter), now);
        }
    }
    Leave();
    return count;
}

float ECS2_c::ComputeAcceleration(int32_t instrument, int32_t parameter, EcsKind_e kind)
{
    if (kind != kEcsIncrement && kind != kEcsDecrement)
        return 0.0f;
    return AccelerationAt(instrument, parameter, StepTime());
}

// Fixes one time for all relative steps until the next call. Two steps for the same target within
// a block are thus 0 ms apart, which AccelerationAt counts as 1 ms and gives the full
// acceleration. Before the first call StepTime reads the clock itself.
void ECS2_c::BeginBlock()
{
    blockTime.store(Now(), std::memory_order_relaxed);
    blockTimed.store(true, std::memory_order_relaxed);
}

uint32_t ECS2_c::StepTime() const
{
    return blockTimed.load(std::memory_order_relaxed) ? blockTime.load(std::memory_order_relaxed) : Now();
}

// Acceleration needs two successive steps for the same target; the first step after a change of
// target gets 0.
float ECS2_c::AccelerationAt(int32_t instrument, int32_t parameter, uint32_t now)
{
    const int64_t dt = std::clamp<int64_t>(static_cast<int64_t>(now - lastTime), 1, 999999999);
    float acceleration = 0.0f;
    if (parameter == lastParameter && instrument == lastInstrument) {
        // Maps the gap between steps to 1..0: 25 ms or less gives 1, 100 ms gives about 0.21, and
        // 500 ms or more gives 0. Squaring then favours fast turns, so 100 ms ends near 0.04.
        const double x = std::clamp((25.0 / static_cast<double>(dt) - 0.05) * 1.0526316, 0.0, 1.0);
        acceleration = static_cast<float>(x * x);
    }
    lastParameter = parameter;
    lastInstrument = instrument;
    lastTime = now;
    return acceleration;
}

// ---- Mappings ------------------------------------------------------------------------------------

float ECS2_c::ControllerToValue(const EcsAssignment_s& a, int32_t e)
{
    const int32_t lo = std::min(a.minController, a.maxController);
    const int32_t hi = std::max(a.minController, a.maxController);
    e = std::clamp(e, lo, hi);
    // A range of a single value has no extent to divide by, so it yields the middle.
    if (lo == hi)
        return 0.5f;
    const int32_t n = hi - lo + 1;
    // The centre of an even count is counted from the range's lowest value; a range too short to
    // split on both sides maps linearly.
    const int32_t c = lo + n / 2;
    float f;
    // Scales both halves separately so that the centre gives exactly 0.5. For 0..127 the centre is
    // 64: 64 gives 0.5, 96 gives 0.5 + 0.5 * 32 / 63 = 0.754, and 127 gives 1. An odd count such
    // as 0..126 has a true middle at 63 and needs no split.
    if (n % 2 == 0 && c > lo && c < hi)
        f = e > c ? 0.5f + 0.5f * static_cast<float>(e - c) / static_cast<float>(hi - c)
                  : 0.5f * static_cast<float>(e - lo) / static_cast<float>(c - lo);
    else
        f = static_cast<float>(e - lo) / static_cast<float>(hi - lo);
    f = std::clamp(f, 0.0f, 1.0f);
    // An inverted range runs the parameter from its maximum down.
    if (a.maxController < a.minController)
        f = 1.0f - f;
    return f;
}

float ECS2_c::ScaleToRange(const EcsAssignment_s& a, float fraction)
{
    if (!std::isfinite(fraction))
        fraction = 0.0f;
    // The minimum may lie above the maximum, which runs the value downwards: 0.8 to 0.2 at
    // fraction 0.25 gives 0.65. A fraction that is not finite counts as 0 and so gives the
    // minimum.
    const float v = a.minimum + (a.maximum - a.minimum) * std::clamp(fraction, 0.0f, 1.0f);
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// The way back from a parameter value to a controller value, for the same ranges. A value that is
// not finite is treated as the minimum.
int32_t ECS2_c::ValueToController(const EcsAssignment_s& a, float x)
{
    const float b = a.minimum;
    const float c = a.maximum;
    if (!std::isfinite(x))
        x = b;
    x = std::clamp(x, std::min(b, c), std::max(b, c));
    // When both ends are equal there is no slope, and the fraction 1 selects the range's
    // maxController.
    const float f = b == c ? 1.0f : std::clamp((x - b) / (c - b), 0.0f, 1.0f);
    const int32_t g = a.minController;
    const int32_t h = a.maxController;
    int32_t l = h - g;
    // The count of controller values, signed by the direction of the range: 0..127 gives 128 and
    // 127..0 gives -128. Equal ends give -1, which the odd branch cuts to no offset at all.
    l = l > 0 ? l + 1 : l - 1;
    const int32_t m = g + l / 2;
    // The split lies at the middle of the parameter range (fraction 0.5).
    constexpr float kSplit = 0.5f;
    int32_t r;
    // For 0..127 the split is at 64: fraction 0.5 gives 64, 0.75 gives 64 + 31 = 95, and 1 gives
    // 127. The 0.25 in the lower half keeps a product just under a whole number from being cut to
    // the one below.
    if (l % 2 == 0) {
        if (f > kSplit)
            r = m + static_cast<int32_t>(2.0f * static_cast<float>(h - m) * (f - kSplit));
        else
            r = g + static_cast<int32_t>(static_cast<float>(l) * f + 0.25f);
    } else {
        // The factor keeps the full fraction inside the range: for 0..126 it gives 126.5, cut to
        // 126, where the plain count would give 127.
        r = g + static_cast<int32_t>(0.9961f * static_cast<float>(l) * f);
    }
    return std::clamp(r, std::min(g, h), std::max(g, h));
}

// The three overloads by place work on a copy, so the table is not held during the calculation.
float ECS2_c::ControllerToValue(int32_t k, int32_t controllerValue)
{
    return ControllerToValue(CopyAssignment(k), controllerValue);
}

float ECS2_c::ScaleToRange(int32_t k, float fraction)
{
    return ScaleToRange(CopyAssignment(k), fraction);
}

int32_t ECS2_c::ValueToController(int32_t k, float value)
{
    return ValueToController(CopyAssignment(k), value);
}

// ---- Feedback queries ----------------------------------------------------------------------------

bool ECS2_c::GetAssignment(int32_t k, int32_t* channel, int32_t* controller, int32_t* instrument, int32_t* parameter)
{
    // Working on a copy keeps the four outputs from one and the same state of the assignment. On
    // false they are left untouched.
    const EcsAssignment_s a = CopyAssignment(k);
    if (!a.IsActive())
        return false;
    *channel = a.channel;
    *controller = a.controller;
    *instrument = a.instrument;
    *parameter = std::abs(a.parameter);
    return true;
}

bool ECS2_c::FindAssignmentForParameter(int32_t instrument, int32_t parameter, int32_t n, int32_t* channel,
                                        int32_t* controller, int32_t* place)
{
    if (!TryEnter()) {
        missed.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    bool found = false;
    parameter = std::abs(parameter);
    for (int32_t k = 0; k < kAssignmentCount; ++k) {
        const EcsAssignment_s& a = table[static_cast<size_t>(k)];
        if (!a.IsActive() || a.instrument != instrument || std::abs(a.parameter) != parameter)
            continue;
        // n counts the matches to pass over: 0 gives the first in place order, 1 the second.
        if (n-- > 0)
            continue;
        *channel = a.channel;
        *controller = a.controller;
        *place = k;
        found = true;
        break;
    }
    Leave();
    return found;
}

// ---- Registry ------------------------------------------------------------------------------------

void ECS2_c::SaveToRegistry()
{
    if (!engine || !HasTable())
        return;
    std::vector<uint8_t> block;
    {
        // The table is held only while the block is built. The registry write comes after the
        // guard has gone, so slow system access does not make the lookups miss messages.
        Guard guard(*this);
        const int32_t size = GetParaSet()->GetBlockSize(0);
        if (size <= 0)
            return;
        block.resize(static_cast<size_t>(size));
        // A failed write returns before the registry is touched, so the stored assignments stay.
        if (GetParaSet()->WriteBlockInto(block.data(), size, 0) <= 0)
            return;
    }
    WriteRegistryHexBlob(valueName, block.data(), static_cast<int32_t>(block.size()));
}

bool ECS2_c::LoadFromRegistry()
{
    // loaded is not cleared by a failed read, so the answer tells whether a load has succeeded so
    // far, not just this time.
    if (!engine || !HasTable())
        return loaded;
    std::vector<uint8_t> bytes;
    if (ReadRegistryHexBlob(valueName, bytes)) {
        // Only this module's own block, whole: anything else leaves the assignments as they are.
        ChunkBlockHeader_s header;
        const auto count = static_cast<int64_t>(bytes.size());
        if (count <= 0x7FFFFFFF && ReadChunkBlockHeader(bytes.data(), count, header) &&
            header.tag == GetModuleCode() && header.size == count &&
            ReadSetBlock(bytes.data(), static_cast<int32_t>(count), 0) >= 0)
            loaded = true;
    }
    // Runs after a failed read too. A stored block can carry the mode it was saved under, as the
    // "Save" command writes the registry while the mode is still "Save", so both switches are put
    // back to off.
    SwitchOff();
    return loaded;
}

// ---- Stored blocks -------------------------------------------------------------------------------

int32_t ECS2_c::ReadSetBlock(const void* block, int32_t size, int32_t set)
{
    if (!HasTable())
        return kBlockReadRefused;
    // The audio thread writes the parameters while it learns and reads the table they feed.
    Guard guard(*this);
    // A negative result means refusal, and the working copies are then left alone. Reading and
    // refreshing under one guard keeps the lookups from seeing new parameters with an old table.
    const int32_t result = GetParaSet()->ReadBlock(block, size, set);
    if (result >= 0)
        LoadWorkingCopies();
    return result;
}

int32_t ECS2_c::ReadStoredBlock(const void* block, int32_t size, int32_t set)
{
    const int32_t result = ReadSetBlock(block, size, set);
    // An accepted block also becomes the registry's content. Switching off comes first, so that
    // what is saved has learning off.
    if (result >= 0) {
        SwitchOff();
        SaveToRegistry();
    }
    return result;
}
