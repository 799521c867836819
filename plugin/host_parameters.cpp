// Synth: the host parameters. A host index reaches one parameter of one module for one layer through
// the host-parameter map (`EPAS_c` entries the engine fills at open); this file reads, writes,
// names and displays them, keeps the selector, link and follower tables and the randomiser.
#include "plugin/synth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/command_codes.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/runtime_random.h"
#include "plugin/midi_layer.h"

namespace {

// Cells in one entry's row of linkTable: the links of entry e fill cells e * 16 to e * 16 + 15, so
// entry 3 owns 48 to 63. Writing, clearing and reading the table all use this width and must agree
// on it.
constexpr int32_t kLinkCellCount = 16;
// Cells at or below this are free and end an entry's list.
constexpr int16_t kFreeCell = -9999;
// A link with this value asks for a refresh of the whole editor instead of one entry. It lies
// above the free marker, so the test "below -1" tells free cells from both kinds of link.
constexpr int16_t kRefreshAllCell = -1;

// Parameter writes nest (a reaction writes further parameters); only the outermost write of a
// thread takes the layer's lock, and the same thread releases it.
thread_local int32_t parameterWriteDepth = 0;
// A follower's write propagates no further; writes on other threads (a load, another host thread)
// propagate their own.
thread_local bool inFollowerPropagation = false;

// Copies at most `chars` characters and a terminator. Hosts show what they get: a control byte (the
// step display's text starts with its playhead and length as raw bytes) reaches them as '.'.
void CopyBounded(char* out, std::string_view text, int32_t chars)
{
    // The limit counts bytes, not letters, and leaves out the terminator, so out needs room for
    // chars + 1 bytes.
    const size_t n = std::min(text.size(), static_cast<size_t>(chars));
    for (size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would compare as negative,
        // count as below 0x20 and turn into a dot.
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x20 || c == 0x7F ? '.' : text[i];
    }
    out[n] = 0;
}

} // namespace

// ---- Resolving ------------------------------------------------------------------------------------------

bool Synth::LookUpHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer)
{
    // Before open the outputs stay untouched, so callers start their own variables at null and -1.
    // After open they are reset first and hold those values on each early failure.
    if (!opened.load())
        return false;
    *module = nullptr;
    *parameter = -1;
    *layer = -1;
    if (!hostMap || entry < 0 || entry >= mapEntryCount)
        return false;
    const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
    // A slot the engine never filled for this entry number counts as unresolved, the same as an
    // entry out of range.
    if (!e.IsDefinedAt(entry))
        return false;
    int32_t p = e.parameter;
    int32_t l = e.layer;
    // A negative layer means the entry follows the layer being edited. The inner max keeps the
    // clamp's upper bound from dropping below 0 when there are no instruments.
    if (l < 0)
        l = std::clamp(editLayer.load(), 0, std::max(instrumentCount - 1, 0));
    // A selector shifts the entry to one of several equal blocks of parameters. With base
    // parameter 20, step 4 and a selector value of 3, the entry reaches parameter 32. Selectors
    // count from 1; other numbers mean no shift.
    if (e.selector >= 1 && e.selector <= kSelectorCount) {
        const Selector_s& s = selectors[static_cast<size_t>(e.selector - 1)];
        // Reading the selector's value resolves its entry through this same method, so an entry
        // that is its own selector would recurse without end; the last test prevents that.
        if (s.entry >= 0 && s.step > 0 && s.entry != entry)
            p += s.step * GetParameterIntValue(s.entry);
    }
    *module = e.module;
    *parameter = p;
    *layer = l;
    return e.module != nullptr && p >= 0;
}

// Differs from LookUpHostParameter only for entries without a fixed layer: there the index picks
// the layer, not the editor. With a stride of 500 and two instruments, index 1512 gives entry 12
// and layer 3, which is capped to layer 1. An entry with a fixed layer keeps it whatever block the
// index lies in.
bool Synth::ResolveHostIndex(int32_t index, Part_c** module, int32_t* parameter, int32_t* layer)
{
    if (index < 0 || parameterStride <= 0)
        return false;
    const int32_t entry = index % parameterStride;
    if (!LookUpHostParameter(entry, module, parameter, layer))
        return false;
    if (hostMap[static_cast<size_t>(entry)].layer < 0)
        *layer = std::min(index / parameterStride, std::max(instrumentCount - 1, 0));
    return true;
}

// With forHost the layer comes from the index; without it, from the entry or the edit layer, and
// the layer part of the index is dropped. Anything that does not resolve reads as 0.
float Synth::ReadParameterValue(int32_t index, bool forHost)
{
    if (!opened.load() || index < 0 || parameterStride <= 0)
        return 0.0f;
    const int32_t entry = index % parameterStride;
    if (entry >= mapEntryCount)
        return 0.0f;
    HostCallScope scope(*this);
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    const bool resolved = forHost ? ResolveHostIndex(index, &module, &parameter, &layer)
                                  : LookUpHostParameter(entry, &module, &parameter, &layer);
    return resolved ? module->GetNormalized(layer, parameter) : 0.0f;
}

float Synth::getParameter(VstInt32 index)
{
    return ReadParameterValue(index, true);
}

void Synth::setParameter(VstInt32 index, float value)
{
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return;
    // For this host, writes are dropped until the sample counter has moved off zero.
    if (GetHostKind() == kHostSamplitude && sampleCounter.load() == 0)
        return;
    ApplyHostParameter(index, value);
}

// The common path for host writes, the editor's hidden entries and follower writes. It takes a
// full host index and does not test the real count, since setParameter has already done so for the
// host. The activity entry and entries marked as not automatable are ignored.
void Synth::ApplyHostParameter(int32_t index, float value)
{
    if (!opened.load() || index < 0 || parameterStride <= 0 || !hostMap)
        return;
    const int32_t entry = index % parameterStride;
    if (entry >= mapEntryCount || entry == activityEntry)
        return;
    const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
    if (e.notAutomatable)
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!ResolveHostIndex(index, &module, &parameter, &layer))
        return;
    HostCallScope scope(*this);
    // The order matters: the module holds the new value before the entry's callback runs, and
    // followers are written last, once the leader's own change is complete.
    SetModuleParameter(entry, module, layer, parameter, value, true);
    if (e.callback)
        e.callback(this, entry, module, parameter);
    PostAudioCommand(kCmdControllerFeedback, static_cast<int16_t>(layer), static_cast<int16_t>(entry), nullptr,
                     nullptr, kPushAppend);
    PropagateToFollowers(index, value);
}

// Takes a map entry, not a host index, and writes the layer the entry resolves to, which for an
// entry without a fixed layer is the one being edited.
void Synth::setParameterAutomated(VstInt32 entry, float value)
{
    if (!hostMap || entry < 0 || entry >= mapEntryCount)
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    const bool resolved = LookUpHostParameter(entry, &module, &parameter, &layer);
    // Builds the host index that leads back to this layer: entry 12 on layer 3 with a stride of
    // 500 becomes 1512. An unresolved entry has layer -1, which counts as layer 0 here.
    const int32_t host = entry + parameterStride * std::max(layer, 0);
    const bool muteOrSolo = module == &synGloIns && (parameter == SynGloIns_c::kMute || parameter == SynGloIns_c::kSolo);
    // Mute, solo and hidden entries are applied directly, so the host records no automation for
    // them. The base class call in the next branch runs setParameter and then notifies the host,
    // so the value must not be applied a second time here.
    if (muteOrSolo || entry >= realParameterCount)
        ApplyHostParameter(host, value);
    else if (cEffect.numParams > 0)
        AudioEffectX::setParameterAutomated(host, value);
    else
        setParameter(host, value);

    if (resolved && module != &synGlo && module != &sysGlo) {
        const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
        // Touching a control that belongs to a fixed layer moves the editor to that layer, but
        // only for entries flagged for it and only when the layer really changes.
        if (e.layer >= 0 && e.layer != GetEditInstrument() && e.selectsEditLayer)
            SelectEditInstrument(e.layer);
    }
    UpdateDisplayLinks(entry);
}

// The inverse of ResolveHostIndex for the current edit layer, so the result for an entry without a
// fixed layer changes with that layer. The lookup's return value is not needed: on failure the
// layer stays -1 and the entry itself is returned.
int32_t Synth::GetHostIndexOfEntry(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    LookUpHostParameter(entry, &module, &parameter, &layer);
    return entry + parameterStride * std::max(layer, 0);
}

// ---- The write ----------------------------------------------------------------------------------------------

void Synth::SetModuleParameter(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value,
                               bool updateNow)
{
    if (!module || !opened.load())
        return;
    const ModuleKind_e kind = GetModuleKindOf(module);
    Lock_c* lock = nullptr;
    // Global modules belong to no single layer and take no layer lock. For the others, layer
    // counts instruments or effect units depending on the module's kind, so the owner is looked up
    // in the matching array.
    if (parameterWriteDepth == 0 && kind != kModuleGlobal) {
        Instrument_c* owner = nullptr;
        if (kind == kModuleInstrument)
            owner = (instruments && layer >= 0 && layer < instrumentCount) ? instruments[static_cast<size_t>(layer)]
                                                                          : nullptr;
        else
            owner = (effectUnits && layer >= 0 && layer < effectUnitCount) ? effectUnits[static_cast<size_t>(layer)]
                                                                          : nullptr;
        // A layer without an owner ends the call before the module is touched, so nothing is
        // written and no reaction runs.
        if (!owner)
            return;
        // The lock orders the writers off the audio thread; a write from the render (controller
        // assignments) never takes it, so no writer ever waits on the audio thread. A write that
        // cannot take it in time goes on without it.
        if (!IsRenderingThread()) {
            lock = &owner->GetParameterLock();
            // Clearing the pointer records that the lock is not held, which keeps the unlock below
            // from releasing a lock this call never took.
            if (!lock->Lock())
                lock = nullptr;
        }
    }
    // Raised even when no lock was taken. Reactions that call this method again then skip the
    // whole lock section, so they do not try to take a lock this thread may already hold.
    ++parameterWriteDepth;
    module->SetNormalized(layer, parameter, value);
    // The engine's reaction runs after the module has stored the value and still inside the lock.
    // Effects have their own reaction because their layer is an effect unit, not an instrument.
    if (kind == kModuleEffect)
        OnEffectParameterChanged(layer, module, parameter);
    else
        OnParameterChanged(layer, module, parameter);
    --parameterWriteDepth;
    if (lock)
        lock->Unlock();
    // Comes after the unlock, so the outermost write does not call into the editor while holding
    // the layer's lock.
    RefreshEditorParameter(entry, updateNow);
}

// Writes one entry and its direct followers with the same normalized value, each with its
// callback. It calls SetModuleParameter rather than ApplyHostParameter, so no controller feedback
// is posted, and followers of followers are not visited.
void Synth::SetParameterWithFollowers(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value)
{
    SetModuleParameter(entry, module, layer, parameter, value, false);
    const EPAS_c* e = GetHostMapEntry(entry);
    if (e && e->callback)
        e->callback(this, entry, module, parameter);
    for (int32_t i = 0; i < followerCount; ++i) {
        if (followers[static_cast<size_t>(i)][0] != entry)
            continue;
        const int32_t f = followers[static_cast<size_t>(i)][1];
        Part_c* fm = nullptr;
        int32_t fp = -1;
        int32_t fl = -1;
        if (!LookUpHostParameter(f, &fm, &fp, &fl) || !fm)
            break;
        SetModuleParameter(f, fm, layer, fp, value, false);
        if (const EPAS_c* fe = GetHostMapEntry(f); fe && fe->callback)
            fe->callback(this, f, fm, fp);
    }
}

// ---- Followers ------------------------------------------------------------------------------------------------

void Synth::AddParameterFollower(int32_t leader, int32_t follower, bool bothWays)
{
    // Pairs are stored as {leader, follower}. Once the table is full, further pairs are dropped
    // without notice; a two-way link takes two slots.
    if (followerCount < kMaxFollowers)
        followers[static_cast<size_t>(followerCount++)] = {leader, follower};
    if (bothWays && followerCount < kMaxFollowers)
        followers[static_cast<size_t>(followerCount++)] = {follower, leader};
}

void Synth::PropagateToFollowers(int32_t index, float value)
{
    // ApplyHostParameter calls back into this method for each follower it writes. Without the
    // guard, a two-way pair such as 5 to 9 and 9 to 5 would recurse forever. It also limits
    // propagation to one step: a follower does not pass the value on to followers of its own.
    if (inFollowerPropagation)
        return;
    inFollowerPropagation = true;
    for (int32_t i = 0; i < followerCount; ++i) {
        const auto& pair = followers[static_cast<size_t>(i)];
        if (index >= 0) {
            if (pair[0] == index)
                ApplyHostParameter(pair[1], value);
        } else {
            // A negative index means all pairs: each follower takes its leader's present value and
            // the value argument is ignored. InitInstrument uses this after a layer has changed as
            // a whole. Pairs are applied in the order they were added.
            ApplyHostParameter(pair[1], GetParameterNormalized(pair[0]));
        }
    }
    inFollowerPropagation = false;
}

// ---- Names and texts ----------------------------------------------------------------------------------------

void Synth::getParameterName(VstInt32 index, char* text)
{
    // A host may ask for names before it has opened the plug-in, so the map is filled on demand.
    // The second test catches an open that failed.
    if (!opened.load())
        open();
    if (!opened.load()) {
        std::strcpy(text, "uninitialized");
        return;
    }
    if (!hostMap || index < 0 || parameterStride <= 0)
        return;
    HostCallScope scope(*this);
    // The name does not depend on the layer, so the same entry in every layer's block gives the
    // same text.
    const int32_t entry = index % parameterStride;
    if (entry < realParameterCount) {
        const char* name = hostMap[static_cast<size_t>(entry)].GetName();
        CopyBounded(text, name ? name : "", kParameterNameChars);
    } else if (entry < mapEntryCount) {
        std::strcpy(text, "hidden");
    } else {
        std::strcpy(text, "reserved");
    }
}

void Synth::getParameterLabel(VstInt32 index, char* label)
{
    if (!opened.load())
        open();
    if (!opened.load()) {
        std::strcpy(label, "---");
        return;
    }
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    HostCallScope scope(*this);
    // The unit of the layer whose value the host reads at this index.
    if (!ResolveHostIndex(index, &module, &parameter, &layer)) {
        std::strcpy(label, "-");
        return;
    }
    CopyBounded(label, module->GetUnit(layer, parameter), kParameterDisplayChars);
}

// Returns false only when the engine cannot be opened. An entry that does not resolve still
// succeeds, with "-" as its text, so a true result does not prove that a parameter exists.
bool Synth::GetParameterDisplayText(int32_t index, std::string& text, bool forHost)
{
    if (!opened.load())
        open();
    if (!opened.load())
        return false;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    HostCallScope scope(*this);
    const bool resolved = forHost ? ResolveHostIndex(index, &module, &parameter, &layer)
                                  : index >= 0 && parameterStride > 0 &&
                                        LookUpHostParameter(index % parameterStride, &module, &parameter, &layer);
    if (resolved)
        text = module->GetDisplayText(layer, parameter);
    else
        text.assign(1, '-');
    return true;
}

void Synth::getParameterDisplay(VstInt32 index, char* text)
{
    // The text of the value the host reads at this index, not the edit layer's.
    std::string value;
    if (GetParameterDisplayText(index, value, true))
        CopyBounded(text, value, kParameterDisplayChars);
}

bool Synth::beginEdit(VstInt32 index)
{
    // The same test as in setParameter, so the host sees edit brackets just for entries whose
    // writes it can send. With a stride of 500 and 400 real entries, index 1510 passes as entry 10
    // and index 450 is refused.
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return false;
    return AudioEffectX::beginEdit(index);
}

bool Synth::endEdit(VstInt32 index)
{
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return false;
    return AudioEffectX::endEdit(index);
}

// ---- Editor queries and writes ----------------------------------------------------------------------------

int32_t Synth::GetParameterIntValue(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!LookUpHostParameter(entry, &module, &parameter, &layer))
        return 0;
    return module->GetValue(layer, parameter);
}

// Hands the integer straight to the module. Unlike SetModuleParameter, this method takes no layer
// lock, calls no engine reaction and refreshes no editor.
void Synth::SetParameterIntValue(int32_t entry, int32_t value)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (LookUpHostParameter(entry, &module, &parameter, &layer))
        module->SetValue(layer, parameter, value);
}

void Synth::StepParameter(int32_t entry, bool up)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    // The module supplies the signed size of one step in normalized form. The sum is clamped
    // because a step from either end could leave 0 to 1, and it is written as an editor change so
    // the host hears of it.
    const float next = GetParameterNormalized(entry) + module->GetNormalizedStep(parameter, up ? 1 : -1);
    setParameterAutomated(entry, std::clamp(next, 0.0f, 1.0f));
}

int32_t Synth::GetParameterGroup(int32_t entry) const
{
    const EPAS_c* e = GetHostMapEntry(entry);
    return (e && opened.load()) ? e->group : -1;
}

bool Synth::IsParameterNotAutomatable(int32_t entry) const
{
    const EPAS_c* e = GetHostMapEntry(entry);
    return e && e->notAutomatable;
}

// ---- Tables --------------------------------------------------------------------------------------------------

void Synth::SetSelector(int32_t selector, int32_t entry, int32_t step)
{
    if (selector >= 1 && selector <= kSelectorCount)
        selectors[static_cast<size_t>(selector - 1)] = {entry, step};
}

void Synth::SetStepDisplayEntry(int32_t sequencer, int32_t entry)
{
    if (sequencer >= 0 && sequencer < kStepDisplayCount)
        stepDisplayEntries[static_cast<size_t>(sequencer)] = entry;
}

void Synth::SetLearnExcludedEntries(int32_t first, int32_t second)
{
    learnExcluded[0] = first;
    learnExcluded[1] = second;
}

// Must run before links are added: AddParameterLink takes only cells below -1 as free, so a row
// holding zeros would look full. The fill includes the spare record after the last entry.
void Synth::ClearParameterLinks()
{
    if (!linkTable)
        return;
    const size_t cells = static_cast<size_t>(mapEntryCount + 1) * kLinkCellCount;
    std::fill_n(linkTable.get(), cells, kFreeCell);
}

void Synth::AddParameterLink(int32_t from, int32_t to)
{
    // A target of -1 is allowed and means the whole editor. Lower targets are refused because they
    // would read as free cells. Targets are stored in 16 bits, so entry numbers must fit in that
    // range.
    if (!linkTable || from < 0 || from >= mapEntryCount || to >= mapEntryCount || to < kRefreshAllCell)
        return;
    int16_t* cells = &linkTable[static_cast<size_t>(from) * kLinkCellCount];
    // Takes the first free cell, so a row has no gaps and readers can stop at the first free one.
    // Duplicates are not filtered, and a seventeenth link is dropped.
    for (int32_t i = 0; i < kLinkCellCount; ++i)
        if (cells[i] < kRefreshAllCell) {
            cells[i] = static_cast<int16_t>(to);
            return;
        }
}

void Synth::LinkParameterPair(int32_t a, int32_t b)
{
    AddParameterLink(a, b);
    AddParameterLink(b, a);
}

void Synth::LinkParameterTriple(int32_t a, int32_t b, int32_t c)
{
    const int32_t list[] = {a, b, c, -1};
    LinkParameterList(list);
}

// Links each entry of a list to all the others; a negative value ends the list. For 5, 6, 7 the
// rows become 5: 6, 7; 6: 5, 7; 7: 5, 6. Positions are compared rather than values, so an entry
// listed twice would be linked to itself.
void Synth::LinkParameterList(const int32_t* entries)
{
    if (!entries)
        return;
    for (const int32_t* a = entries; *a >= 0; ++a)
        for (const int32_t* b = entries; *b >= 0; ++b)
            if (a != b)
                AddParameterLink(*a, *b);
}

// Out-of-range requests and a missing table give the free marker, which RefreshEditorParameter
// reads as the end of the list.
int32_t Synth::GetParameterLink(int32_t entry, int32_t cell) const
{
    if (!linkTable || entry < 0 || entry >= mapEntryCount || cell < 0 || cell >= kLinkCellCount)
        return kFreeCell;
    return linkTable[static_cast<size_t>(entry) * kLinkCellCount + static_cast<size_t>(cell)];
}

// ---- Refresh -------------------------------------------------------------------------------------------------

void Synth::RefreshEditorParameter(int32_t entry, bool updateNow)
{
    if (!HasEditor() || entry < 0 || entry >= mapEntryCount)
        return;
    NotifyEditorParameter(entry, updateNow);
    for (int32_t i = 0; i < kLinkCellCount; ++i) {
        const int32_t linked = GetParameterLink(entry, i);
        if (linked < kRefreshAllCell)
            break;
        if (linked == kRefreshAllCell)
            RefreshEditor();
        else
            NotifyEditorParameter(linked, updateNow);
    }
}

void Synth::NotifyEditorParameter(int32_t entry, bool updateNow)
{
    if (EditorServices* editor = GetSynthEditor())
        editor->ParameterChanged(entry, updateNow);
}

void Synth::RefreshStepDisplay(int32_t sequencer)
{
    // Called from the audio thread as the arpeggiator steps: the editor is told, not redrawn now.
    const int32_t entry = stepDisplayEntries[static_cast<size_t>(std::clamp(sequencer, 0, kStepDisplayCount - 1))];
    if (entry >= 0)
        RefreshEditorParameter(entry, false);
}

void Synth::RefreshVoiceCountDisplay(int32_t layer)
{
    // Called from the audio thread with every voice start and end: the editor is told, not redrawn now.
    if (voiceCountEntry >= 0 && voiceCountStep >= 0)
        RefreshEditorParameter(voiceCountEntry + layer * voiceCountStep, false);
}

// Finds the map entries that show a given module parameter, for callers that know the module but
// not the entry. It scans the whole map. Entries without a fixed layer match only when the changed
// layer is the one being edited.
void Synth::RefreshModuleParameters(Part_c* module, int32_t parameter, int32_t layer, bool updateNow)
{
    if (!hostMap)
        return;
    for (int32_t i = 0; i < mapEntryCount; ++i) {
        const EPAS_c& e = hostMap[static_cast<size_t>(i)];
        if (e.module != module || e.parameter != parameter)
            continue;
        if (e.layer == layer || (e.layer < 0 && layer == GetEditInstrument()))
            RefreshEditorParameter(i, updateNow);
    }
}

void Synth::RequestHostDisplayUpdate()
{
    // Held back until the library is loaded, so the host is not asked to reread its display before
    // then.
    if (libraryLoaded.load())
        updateDisplay();
}

// ---- Randomiser ------------------------------------------------------------------------------------------------

void Synth::RandomizeParameters(int32_t layer, const int32_t* list)
{
    if (!list || !opened.load())
        return;
    // The whole list is checked first, so a bad entry changes nothing instead of leaving values
    // changed that no module has heard of.
    for (const int32_t* i = list; *i >= 0; ++i) {
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t resolved = -1;
        // Entries without a fixed layer resolve to the edit layer, so a list that holds them is
        // accepted only while that layer is the one being randomised.
        if (!LookUpHostParameter(*i, &module, &parameter, &resolved) || resolved != layer ||
            !module->GetParameterRow(layer))
            return;
    }
    const float range = static_cast<float>(synGlo.GetValue(0, SynGlo_c::kGenerationRange)) * 0.01f;
    // The hold lasts to the end of the method, so it also covers the InitInstrument call.
    LayerWriteHold writes(*this, layer, layer + 1);
    constexpr float kScale = 1.0f / static_cast<float>(kRuntimeRandomMax);
    for (const int32_t* i = list; *i >= 0; ++i) {
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t resolved = -1;
        LookUpHostParameter(*i, &module, &parameter, &resolved);
        const float u1 = static_cast<float>(RuntimeRandom()) * kScale;
        // The range sets how often a value is replaced outright. At 100 percent about two thirds
        // are replaced and one third nudged; at 0 every value takes the nudge branch, where the
        // zero range leaves it unchanged.
        if (u1 >= 0.666f * range) {
            const float v = module->GetNormalized(layer, parameter);
            const float u2 = static_cast<float>(RuntimeRandom()) * kScale;
            // The nudge is scaled by the room left in its direction, so it stays within 0 to 1 for
            // a range up to 1. With v = 0.4 and range = 0.5, u2 = 0.75 gives 0.4 + 0.15 = 0.55 and
            // u2 = 0.25 gives 0.4 - 0.1 = 0.3.
            const float next = u2 >= 0.5f ? v + (u2 - 0.5f) * range * 2.0f * (1.0f - v)
                                          : v - (0.5f - u2) * range * 2.0f * v;
            if (ParaSet_c* set = module->GetParaSet())
                set->SetNormalized(layer, parameter, next);
            module->ParameterChanged(layer, parameter);
        } else if (ParaSet_c* set = module->GetParaSet()) {
            set->SetNormalized(layer, parameter, static_cast<float>(RuntimeRandom()) * kScale);
        }
    }
    InitInstrument(layer);
}

void Synth::InitInstrument(int32_t layer)
{
    layer = std::clamp(layer, 0, std::max(instrumentCount - 1, 0));
    // A null module and parameter -1 stand for the layer as a whole instead of a single change.
    OnParameterChanged(layer, nullptr, -1);
    synGlo.ParameterChanged(layer, -1);
    synGloIns.ParameterChanged(layer, -1);
    PropagateToFollowers(-1, 0.0f);
    PostAudioCommand(kCmdControllerFeedback, -1, -1, nullptr, nullptr, kPushAppend);
    // One object per row is enough, since the layer is passed as an argument. Rows that are empty
    // or not of the instrument kind are skipped, and each module prepares its reset before it
    // hears of the change.
    for (int32_t r = 2; r < moduleRowCount; ++r) {
        const ModuleRow_s& row = moduleRows[static_cast<size_t>(r)];
        Part_c* first = row.GetObject(0);
        if (!first || row.kind != kModuleInstrument)
            continue;
        first->PrepareReset();
        first->ParameterChanged(layer, -1);
    }
    if (Instrument_c* owner = GetInstrument(layer); owner && instruments)
        NotifyPatchBay(layer);
    RefreshEditor();
}

// ---- Editor queries, text and path writes --------------------------------------------------------------

Parameter_c* Synth::GetParameterObject(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetParameter(layer, parameter) : nullptr;
}

float Synth::GetParameterDefaultNormalized(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetDefaultNormalized(layer, parameter)
                                                                   : 0.0f;
}

int32_t Synth::GetParameterMin(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetMinimum() : 0;
}

int32_t Synth::GetParameterMax(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetMaximum() : 0;
}

int32_t Synth::GetParameterType(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetType() : 0;
}

int32_t Synth::GetParameterEntryWidth(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetWidth() : 0;
}

float Synth::GetParameterStep(int32_t entry, bool up)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetNormalizedStep(parameter, up ? 1 : -1)
                                                                   : 0.0f;
}

std::string Synth::GetParameterText(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetText(layer, parameter) : std::string();
}

FilePath_c Synth::GetParameterPath(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetPath(layer, parameter) : FilePath_c();
}

void Synth::SetParameterText(int32_t entry, const std::string& text)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    // The module's own reaction copies under the layer's lock; the engine's reactions (a file load
    // among them) take what they need themselves.
    {
        // The inner block ends the hold before FinishParameterChange runs; keeping it longer would
        // run the engine's reactions under the hold.
        LayerWriteHold writes(*this, layer, layer + 1);
        module->SetText(layer, parameter, text);
    }
    FinishParameterChange(entry, entry, module, parameter, layer);
}

void Synth::SetParameterPath(int32_t entry, const FilePath_c& path)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    {
        LayerWriteHold writes(*this, layer, layer + 1);
        module->SetPath(layer, parameter, path);
    }
    FinishParameterChange(entry, entry, module, parameter, layer);
}

// The second half of a text or path write: the value is already stored, and this runs the
// reactions, then the editor refresh, so the editor reads the state after them. The second entry
// is refreshed only if it differs from the first.
void Synth::FinishParameterChange(int32_t entry, int32_t second, Part_c* module, int32_t parameter, int32_t layer)
{
    if (module && parameter >= 0) {
        if (GetModuleKindOf(module) == kModuleEffect)
            OnEffectParameterChanged(layer, module, parameter);
        else
            OnParameterChanged(layer, module, parameter);
        RefreshEditorParameter(entry, true);
        if (GetHostKind() == kHostLive)
            RequestHostDisplayUpdate();
        if (second != entry)
            RefreshEditorParameter(second, true);
    }
    const EPAS_c* e = GetHostMapEntry(entry);
    // The same rule as in setParameterAutomated: an edit on a flagged entry of another fixed layer
    // brings that layer into the editor. It is tested even when no module was given.
    if (e && module != &synGlo && module != &sysGlo && e->layer >= 0 && e->layer != GetEditInstrument() &&
        e->selectsEditLayer)
        SelectEditInstrument(e->layer);
}

// ---- Display links -------------------------------------------------------------------------------------------

void Synth::AddDisplayLink(int32_t target, int32_t firstLayer, int32_t endLayer, int32_t allLayers, int32_t format)
{
    // Links beyond the second are ignored.
    if (displayLinkCount >= kMaxDisplayLinks)
        return;
    displayLinks[static_cast<size_t>(displayLinkCount++)] = {target, firstLayer, endLayer, allLayers, format};
}

// Mirrors the text of a changed entry into the global display text of one layer or several. Only
// entries flagged for it do so, and the text is built from the entry's own module.
void Synth::UpdateDisplayLinks(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    const EPAS_c* e = GetHostMapEntry(entry);
    if (!e || !e->displayLink)
        return;
    // Format 2 gives value and unit, 3 puts the entry's name in front, and other formats give the
    // value alone. A value "64" with unit "Hz" and name "Cutoff" reads "64 Hz", "Cutoff 64 Hz" or
    // "64".
    const auto text = [&](const DisplayLink_s& link, int32_t l) {
        const std::string value = module->GetDisplayText(l, parameter);
        const std::string unit = module->GetUnit(l, parameter);
        const char* name = e->GetName() ? e->GetName() : "";
        if (link.format == 2)
            return value + " " + unit;
        if (link.format == 3)
            return std::string(name) + " " + value + " " + unit;
        return value;
    };
    for (int32_t i = 0; i < displayLinkCount; ++i) {
        const DisplayLink_s& link = displayLinks[static_cast<size_t>(i)];
        // The layer range is half open: first layer 0 and end layer 4 cover layers 0 to 3. A link
        // whose target is the changed entry itself is skipped.
        if (link.target < 0 || link.target == entry || layer < link.firstLayer || layer >= link.endLayer)
            continue;
        if (link.allLayers > 0) {
            // Each layer gets its own value of the parameter, not a copy of the changed one. The
            // bounds are trimmed to the layers that exist, and since several texts change, the
            // whole editor is refreshed once afterwards.
            for (int32_t l = std::max(link.firstLayer, 0); l < std::min(link.endLayer, instrumentCount); ++l)
                synGloIns.SetText(l, SynGloIns_c::kGlobalDisplay, text(link, l));
            RefreshEditor();
        } else {
            synGloIns.SetText(layer, SynGloIns_c::kGlobalDisplay, text(link, layer));
            if (hostCallCounter.load() > 0)
                RefreshEditorParameter(link.target, true);
        }
    }
}
