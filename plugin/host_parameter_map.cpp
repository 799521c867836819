// HostParameterMap: a host index reaches one parameter of one module for one layer through the
// host-parameter map (`EPAS_c` entries the engine fills at open); the map reads, writes, names and
// displays them, keeps the selector, link, follower and display-link tables, and runs the
// randomiser.
#include "plugin/host_parameter_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "framework/command_codes.h"
#include "framework/host_param_entry.h"
#include "framework/module_base.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/runtime_random.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// The file-local name lets the table code index rows as entry * kLinkCellCount + cell without
// naming the class each time.
constexpr int32_t kLinkCellCount = HostParameterMap::kLinkCellCount;
// Cells at or below this are free and end an entry's list.
constexpr int16_t kFreeCell = -9999;
// A link to this value refreshes the whole editor instead of one entry. It lies between the real
// entries (0 and up) and the free cells, so "below -1" is the test for a free cell.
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
    // The buffer must hold chars + 1 bytes, because a text of full length puts its terminator at
    // out[chars].
    const size_t n = std::min(text.size(), static_cast<size_t>(chars));
    for (size_t i = 0; i < n; ++i) {
        // The unsigned cast keeps bytes from 0x80 up from turning negative, where they would count
        // as below 0x20 and be replaced.
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x20 || c == 0x7F ? '.' : text[i];
    }
    out[n] = 0;
}

} // namespace

// ---- Resolving ------------------------------------------------------------------------------------------

bool HostParameterMap::LookUpHostParameter(int32_t entry, Part_c** module, int32_t* parameter, int32_t* layer)
{
    // On this early return the outputs keep what the caller put there, so callers start them at
    // null and -1.
    if (!synth.opened.load())
        return false;
    *module = nullptr;
    *parameter = -1;
    *layer = -1;
    if (!hostMap || entry < 0 || entry >= mapEntryCount)
        return false;
    const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
    if (!e.IsDefinedAt(entry))
        return false;
    int32_t p = e.parameter;
    int32_t l = e.layer;
    // A negative layer in the map means the layer being edited. The inner max keeps the upper
    // bound at 0 or more when there are no instruments, as std::clamp needs a high bound not below
    // the low one.
    if (l < 0)
        l = std::clamp(synth.editLayer.load(), 0, std::max(synth.instrumentCount - 1, 0));
    // Selector numbers start at 1, and 0 means none. A selector lets one entry reach several
    // parameters in equal steps: base parameter 10, step 4 and a selector value of 3 give
    // parameter 22. Reading that value comes back through this lookup, so an entry that is its own
    // selector is skipped to avoid endless recursion.
    if (e.selector >= 1 && e.selector <= kSelectorCount) {
        const Selector_s& s = selectors[static_cast<size_t>(e.selector - 1)];
        if (s.entry >= 0 && s.step > 0 && s.entry != entry)
            p += s.step * GetParameterIntValue(s.entry);
    }
    *module = e.module;
    *parameter = p;
    *layer = l;
    // The outputs may already be filled when this returns false, so a caller has to test the
    // result before using the module or parameter.
    return e.module != nullptr && p >= 0;
}

// Host indices come in blocks of parameterStride, one block per layer. With a stride of 1000,
// index 2005 is entry 5 of layer 2.
bool HostParameterMap::ResolveHostIndex(int32_t index, Part_c** module, int32_t* parameter, int32_t* layer)
{
    if (index < 0 || parameterStride <= 0)
        return false;
    const int32_t entry = index % parameterStride;
    if (!synth.LookUpHostParameter(entry, module, parameter, layer))
        return false;
    // The block replaces the edit layer just for entries without a layer of their own; an entry
    // with a fixed layer is the same parameter in every block. Blocks past the last instrument
    // fall back to it: with three instruments, index 7005 reaches layer 2.
    if (hostMap[static_cast<size_t>(entry)].layer < 0)
        *layer = std::min(index / parameterStride, std::max(synth.instrumentCount - 1, 0));
    return true;
}

// With forHost set, the layer comes from the index; without it, an entry that has no fixed layer
// reads from the edit layer, whatever block the index lies in. Whatever cannot be resolved reads
// as 0.
float HostParameterMap::ReadParameterValue(int32_t index, bool forHost)
{
    if (!synth.opened.load() || index < 0 || parameterStride <= 0)
        return 0.0f;
    const int32_t entry = index % parameterStride;
    if (entry >= mapEntryCount)
        return 0.0f;
    Synth::HostCallScope scope(synth);
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    const bool resolved = forHost ? ResolveHostIndex(index, &module, &parameter, &layer)
                                  : synth.LookUpHostParameter(entry, &module, &parameter, &layer);
    return resolved ? module->GetNormalized(layer, parameter) : 0.0f;
}

// Accepts just the first realParameterCount entries of a block. Hidden entries are refused here
// but can still be written through ApplyHostParameter.
void HostParameterMap::WriteFromHost(int32_t index, float value)
{
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return;
    // In this host, writes that arrive while the sample counter is still 0 are dropped, so they
    // cannot overwrite the current values.
    if (synth.GetHostKind() == kHostSamplitude && synth.sampleCounter.load() == 0)
        return;
    synth.ApplyHostParameter(index, value);
}

// The common path for host and editor writes: resolve the index, write the value with its
// reactions, run the entry's callback, post controller feedback, then pass the value on to
// followers. Each follower comes back through this method.
void HostParameterMap::ApplyHostParameter(int32_t index, float value)
{
    if (!synth.opened.load() || index < 0 || parameterStride <= 0 || !hostMap)
        return;
    const int32_t entry = index % parameterStride;
    if (entry >= mapEntryCount || entry == activityEntry)
        return;
    const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
    // This also stops editor writes, since WriteFromEditor ends up here for hidden entries.
    // SetParameterWithFollowers and the randomiser do not test the flag.
    if (e.notAutomatable)
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!ResolveHostIndex(index, &module, &parameter, &layer))
        return;
    Synth::HostCallScope scope(synth);
    synth.SetModuleParameter(entry, module, layer, parameter, value, true);
    // The callback runs after the write, so it sees the new value in the module.
    if (e.callback)
        e.callback(&synth, entry, module, parameter);
    synth.PostAudioCommand(kCmdControllerFeedback, static_cast<int16_t>(layer), static_cast<int16_t>(entry), nullptr,
                           nullptr, kPushAppend);
    PropagateToFollowers(index, value);
}

// Takes a map entry, not a host index, and builds the index from the layer the entry resolves to.
// After the write it may move the edit layer and then updates the linked displays.
void HostParameterMap::WriteFromEditor(int32_t entry, float value)
{
    if (!hostMap || entry < 0 || entry >= mapEntryCount)
        return;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    const bool resolved = synth.LookUpHostParameter(entry, &module, &parameter, &layer);
    const int32_t host = entry + parameterStride * std::max(layer, 0);
    // Mute, solo and hidden entries are applied directly, so the host is not told of them and
    // records no automation for them. Other entries go through the host's automation call.
    const bool muteOrSolo =
        module == &synth.synGloIns && (parameter == SynGloIns_c::kMute || parameter == SynGloIns_c::kSolo);
    // The qualified call uses the SDK's own version, which sets the parameter and reports it to
    // the host. With no parameters declared there is no index to report, so the value is just set.
    if (muteOrSolo || entry >= realParameterCount)
        synth.ApplyHostParameter(host, value);
    else if (synth.cEffect.numParams > 0)
        synth.AudioEffectX::setParameterAutomated(host, value);
    else
        synth.setParameter(host, value);

    // Touching a control tied to another layer brings that layer into the editor if its entry asks
    // for it. The global modules belong to no layer and leave the selection alone.
    if (resolved && module != &synth.synGlo && module != &synth.sysGlo) {
        const EPAS_c& e = hostMap[static_cast<size_t>(entry)];
        if (e.layer >= 0 && e.layer != synth.GetEditInstrument() && e.selectsEditLayer)
            synth.SelectEditInstrument(e.layer);
    }
    // This comes after the layer selection because it resolves the entry again, and an entry
    // without a fixed layer follows the edit layer.
    UpdateDisplayLinks(entry);
}

// The inverse of ResolveHostIndex: entry 5 on layer 2 with a stride of 1000 gives 2005. The lookup
// result is not tested; a layer left at -1 counts as 0, so an undefined entry returns its own
// number.
int32_t HostParameterMap::GetHostIndexOfEntry(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    synth.LookUpHostParameter(entry, &module, &parameter, &layer);
    return entry + parameterStride * std::max(layer, 0);
}

// ---- The write ----------------------------------------------------------------------------------------------

void HostParameterMap::SetModuleParameter(int32_t entry, Part_c* module, int32_t layer, int32_t parameter, float value,
                                          bool updateNow)
{
    if (!module || !synth.opened.load())
        return;
    // The kind decides whose lock guards the write: an instrument's, or an effect unit's, both
    // indexed by layer. Global modules have no owner and take no lock.
    const ModuleKind_e kind = synth.GetModuleKindOf(module);
    Lock_c* lock = nullptr;
    if (parameterWriteDepth == 0 && kind != kModuleGlobal) {
        Instrument_c* owner = nullptr;
        if (kind == kModuleInstrument)
            owner = (synth.instruments && layer >= 0 && layer < synth.instrumentCount)
                        ? synth.instruments[static_cast<size_t>(layer)]
                        : nullptr;
        else
            owner = (synth.effectUnits && layer >= 0 && layer < synth.effectUnitCount)
                        ? synth.effectUnits[static_cast<size_t>(layer)]
                        : nullptr;
        // An outermost write to a layer that does not exist is dropped before anything changes.
        if (!owner)
            return;
        // The lock orders the writers off the audio thread; a write from the render (controller
        // assignments) never takes it, so no writer ever waits on the audio thread. A write that
        // cannot take it in time goes on without it.
        if (!Synth::IsRenderingThread()) {
            lock = &owner->GetParameterLock();
            // Clearing the pointer records that the lock is not held, so the unlock below is
            // skipped.
            if (!lock->Lock())
                lock = nullptr;
        }
    }
    // The depth rises before the value is set, so that writes made by the reactions below count as
    // nested and do not ask for the lock again. Every path from here must reach the matching
    // decrement, or this thread would stop locking its later writes.
    ++parameterWriteDepth;
    module->SetNormalized(layer, parameter, value);
    if (kind == kModuleEffect)
        synth.OnEffectParameterChanged(layer, module, parameter);
    else
        synth.OnParameterChanged(layer, module, parameter);
    --parameterWriteDepth;
    if (lock)
        lock->Unlock();
    // The editor is refreshed after the lock is released, so drawing does not hold up other
    // writers.
    synth.RefreshEditorParameter(entry, updateNow);
}

void HostParameterMap::SetParameterWithFollowers(int32_t entry, Part_c* module, int32_t layer, int32_t parameter,
                                                 float value)
{
    // Writes the module directly, without telling the host and without posting controller
    // feedback. It walks the follower table itself, one level deep: followers of a follower are
    // not written.
    synth.SetModuleParameter(entry, module, layer, parameter, value, false);
    const EPAS_c* e = GetEntry(entry);
    if (e && e->callback)
        e->callback(&synth, entry, module, parameter);
    for (int32_t i = 0; i < followerCount; ++i) {
        if (followers[static_cast<size_t>(i)][0] != entry)
            continue;
        const int32_t f = followers[static_cast<size_t>(i)][1];
        Part_c* fm = nullptr;
        int32_t fp = -1;
        int32_t fl = -1;
        if (!synth.LookUpHostParameter(f, &fm, &fp, &fl) || !fm)
            break;
        synth.SetModuleParameter(f, fm, layer, fp, value, false);
        if (const EPAS_c* fe = GetEntry(f); fe && fe->callback)
            fe->callback(&synth, f, fm, fp);
    }
}

// ---- Followers ------------------------------------------------------------------------------------------------

void HostParameterMap::AddParameterFollower(int32_t leader, int32_t follower, bool bothWays)
{
    // A two-way link takes two rows, one per direction. If the table has one row left, just the
    // leader-to-follower direction is stored; if it is full, nothing is.
    if (followerCount < kMaxFollowers)
        followers[static_cast<size_t>(followerCount++)] = {leader, follower};
    if (bothWays && followerCount < kMaxFollowers)
        followers[static_cast<size_t>(followerCount++)] = {follower, leader};
}

void HostParameterMap::PropagateToFollowers(int32_t index, float value)
{
    // ApplyHostParameter calls this again for each follower it writes. Without this test a two-way
    // pair would pass the value back and forth without end.
    if (inFollowerPropagation)
        return;
    inFollowerPropagation = true;
    for (int32_t i = 0; i < followerCount; ++i) {
        const auto& pair = followers[static_cast<size_t>(i)];
        // A negative index brings all followers into line, and value is then unused: each takes
        // its leader's present value, in table order. For a two-way pair the first row wins: with
        // rows A to B and B to A, A at 0.3 and B at 0.8, B becomes 0.3 and A then reads 0.3 back.
        if (index >= 0) {
            if (pair[0] == index)
                synth.ApplyHostParameter(pair[1], value);
        } else {
            synth.ApplyHostParameter(pair[1], synth.GetParameterNormalized(pair[0]));
        }
    }
    inFollowerPropagation = false;
}

// ---- Names and texts ----------------------------------------------------------------------------------------

void HostParameterMap::CopyName(int32_t index, char* text)
{
    // A host may ask for names before it opens the plug-in, so the map is opened on demand.
    if (!synth.opened.load())
        synth.open();
    if (!synth.opened.load()) {
        std::strcpy(text, "uninitialized");
        return;
    }
    if (!hostMap || index < 0 || parameterStride <= 0)
        return;
    Synth::HostCallScope scope(synth);
    const int32_t entry = index % parameterStride;
    // Each block has three ranges: real parameters with names, hidden entries up to mapEntryCount,
    // and reserved indices up to the stride. With 800 real and 900 mapped entries and a stride of
    // 1000, entry 850 reads "hidden" and 950 "reserved".
    if (entry < realParameterCount) {
        const char* name = hostMap[static_cast<size_t>(entry)].GetName();
        CopyBounded(text, name ? name : "", kParameterNameChars);
    } else if (entry < mapEntryCount) {
        std::strcpy(text, "hidden");
    } else {
        std::strcpy(text, "reserved");
    }
}

void HostParameterMap::CopyLabel(int32_t index, char* label)
{
    // Two placeholders tell the cases apart: "---" when the plug-in could not be opened, "-" when
    // the index leads to no parameter.
    if (!synth.opened.load())
        synth.open();
    if (!synth.opened.load()) {
        std::strcpy(label, "---");
        return;
    }
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    Synth::HostCallScope scope(synth);
    // The unit of the layer whose value the host reads at this index.
    if (!ResolveHostIndex(index, &module, &parameter, &layer)) {
        std::strcpy(label, "-");
        return;
    }
    CopyBounded(label, module->GetUnit(layer, parameter), kParameterDisplayChars);
}

// Returns false just when the plug-in cannot be opened, and text is then unchanged. An index that
// leads nowhere still succeeds and shows "-".
bool HostParameterMap::GetParameterDisplayText(int32_t index, std::string& text, bool forHost)
{
    if (!synth.opened.load())
        synth.open();
    if (!synth.opened.load())
        return false;
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    Synth::HostCallScope scope(synth);
    const bool resolved = forHost ? ResolveHostIndex(index, &module, &parameter, &layer)
                                  : index >= 0 && parameterStride > 0 &&
                                        synth.LookUpHostParameter(index % parameterStride, &module, &parameter, &layer);
    if (resolved)
        text = module->GetDisplayText(layer, parameter);
    else
        text.assign(1, '-');
    return true;
}

void HostParameterMap::CopyDisplay(int32_t index, char* text)
{
    // The text of the value the host reads at this index, not the edit layer's.
    std::string value;
    // On failure the host's buffer is left as it was.
    if (GetParameterDisplayText(index, value, true))
        CopyBounded(text, value, kParameterDisplayChars);
}

// BeginEdit and EndEdit must refuse the same indices; otherwise the host would see a gesture that
// starts and does not end. Hidden entries are not reported as gestures.
bool HostParameterMap::BeginEdit(int32_t index)
{
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return false;
    return synth.AudioEffectX::beginEdit(index);
}

bool HostParameterMap::EndEdit(int32_t index)
{
    if (index < 0 || parameterStride <= 0 || index % parameterStride >= realParameterCount)
        return false;
    return synth.AudioEffectX::endEdit(index);
}

// ---- Editor queries and writes ----------------------------------------------------------------------------

int32_t HostParameterMap::GetParameterIntValue(int32_t entry)
{
    // An unresolved entry reads as 0, which for a selector means no shift of the parameter number.
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!synth.LookUpHostParameter(entry, &module, &parameter, &layer))
        return 0;
    return module->GetValue(layer, parameter);
}

void HostParameterMap::SetParameterIntValue(int32_t entry, int32_t value)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    // Stores the plain integer value in the module. Unlike SetModuleParameter, this takes no lock
    // here, calls no engine reaction and refreshes no editor control.
    if (synth.LookUpHostParameter(entry, &module, &parameter, &layer))
        module->SetValue(layer, parameter, value);
}

void HostParameterMap::StepParameter(int32_t entry, bool up)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!synth.LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    // The step carries its own sign, and the clamp stops at the ends: 0.98 plus a step of 0.05
    // gives 1.0.
    const float next = synth.GetParameterNormalized(entry) + module->GetNormalizedStep(parameter, up ? 1 : -1);
    synth.setParameterAutomated(entry, std::clamp(next, 0.0f, 1.0f));
}

int32_t HostParameterMap::GetParameterGroup(int32_t entry) const
{
    const EPAS_c* e = GetEntry(entry);
    // -1 stands for no group, for an unknown entry as well as before opening.
    return (e && synth.opened.load()) ? e->group : -1;
}

bool HostParameterMap::IsParameterNotAutomatable(int32_t entry) const
{
    const EPAS_c* e = GetEntry(entry);
    return e && e->notAutomatable;
}

// ---- Tables --------------------------------------------------------------------------------------------------

void HostParameterMap::SetSelector(int32_t selector, int32_t entry, int32_t step)
{
    // The number starts at 1, as in the map entries. A negative entry or a step of 0 or less
    // switches the selector off, because LookUpHostParameter then adds no shift.
    if (selector >= 1 && selector <= kSelectorCount)
        selectors[static_cast<size_t>(selector - 1)] = {entry, step};
}

void HostParameterMap::SetLearnExcludedEntries(int32_t first, int32_t second)
{
    // Both slots are replaced together; an exclusion from an earlier call does not survive.
    learnExcluded[0] = first;
    learnExcluded[1] = second;
}

void HostParameterMap::ClearParameterLinks()
{
    if (!linkTable)
        return;
    // The count includes the spare record, so it matches the size used in Allocate.
    const size_t cells = static_cast<size_t>(mapEntryCount + 1) * kLinkCellCount;
    std::fill_n(linkTable.get(), cells, kFreeCell);
}

void HostParameterMap::AddParameterLink(int32_t from, int32_t to)
{
    // The target may be -1, which asks for a full editor refresh, while the source must be a real
    // entry.
    if (!linkTable || from < 0 || from >= mapEntryCount || to >= mapEntryCount || to < kRefreshAllCell)
        return;
    int16_t* cells = &linkTable[static_cast<size_t>(from) * kLinkCellCount];
    // The link goes into the first free cell, so a row fills without gaps and readers can stop at
    // the first free one. A link to a full row is dropped, and a repeated link takes a second
    // cell.
    for (int32_t i = 0; i < kLinkCellCount; ++i)
        if (cells[i] < kRefreshAllCell) {
            // Cells are 16 bits wide, so entry numbers must stay within 32767.
            cells[i] = static_cast<int16_t>(to);
            return;
        }
}

void HostParameterMap::LinkParameterPair(int32_t a, int32_t b)
{
    AddParameterLink(a, b);
    AddParameterLink(b, a);
}

void HostParameterMap::LinkParameterTriple(int32_t a, int32_t b, int32_t c)
{
    // The closing -1 ends the list for LinkParameterList. Three entries give six links, two from
    // each.
    const int32_t list[] = {a, b, c, -1};
    LinkParameterList(list);
}

void HostParameterMap::LinkParameterList(const int32_t* entries)
{
    if (!entries)
        return;
    // Links every entry to every other, so n entries make n * (n - 1) links. Positions are
    // compared, not values: an entry listed twice is linked to itself. A list of more than
    // kLinkCellCount + 1 different entries does not fit, since each row must hold all the others.
    for (const int32_t* a = entries; *a >= 0; ++a)
        for (const int32_t* b = entries; *b >= 0; ++b)
            if (a != b)
                AddParameterLink(*a, *b);
}

int32_t HostParameterMap::GetParameterLink(int32_t entry, int32_t cell) const
{
    // A bad entry or cell reads as free, which ends a caller's walk through the row.
    if (!linkTable || entry < 0 || entry >= mapEntryCount || cell < 0 || cell >= kLinkCellCount)
        return kFreeCell;
    return linkTable[static_cast<size_t>(entry) * kLinkCellCount + static_cast<size_t>(cell)];
}

// ---- Refresh -------------------------------------------------------------------------------------------------

void HostParameterMap::RefreshEditorParameter(int32_t entry, bool updateNow)
{
    if (!synth.HasEditor() || entry < 0 || entry >= mapEntryCount)
        return;
    synth.NotifyEditorParameter(entry, updateNow);
    // Links are followed one step: linked entries are notified, but their own links are not read.
    // Two-way links therefore cannot loop.
    for (int32_t i = 0; i < kLinkCellCount; ++i) {
        const int32_t linked = GetParameterLink(entry, i);
        if (linked < kRefreshAllCell)
            break;
        if (linked == kRefreshAllCell)
            synth.RefreshEditor();
        else
            synth.NotifyEditorParameter(linked, updateNow);
    }
}

void HostParameterMap::RefreshModuleParameters(Part_c* module, int32_t parameter, int32_t layer, bool updateNow)
{
    if (!hostMap)
        return;
    // Goes from a parameter back to its map entries. The scan does not stop at the first match, as
    // several entries may show the same parameter. It compares the base parameter number, without
    // a selector's shift.
    for (int32_t i = 0; i < mapEntryCount; ++i) {
        const EPAS_c& e = hostMap[static_cast<size_t>(i)];
        if (e.module != module || e.parameter != parameter)
            continue;
        // An entry that follows the edit layer shows this value just while that layer is the one
        // being edited.
        if (e.layer == layer || (e.layer < 0 && layer == synth.GetEditInstrument()))
            synth.RefreshEditorParameter(i, updateNow);
    }
}

// ---- Randomiser ------------------------------------------------------------------------------------------------

void HostParameterMap::RandomizeParameters(int32_t layer, const int32_t* list)
{
    if (!list || !synth.opened.load())
        return;
    // The whole list is checked first, so a bad entry changes nothing instead of leaving values
    // changed that no module has heard of.
    for (const int32_t* i = list; *i >= 0; ++i) {
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t resolved = -1;
        // Entries without a fixed layer pass just when the given layer is the edit layer, as the
        // lookup resolves them there.
        if (!synth.LookUpHostParameter(*i, &module, &parameter, &resolved) || resolved != layer ||
            !module->GetParameterRow(layer))
            return;
    }
    // The stored percentage becomes a factor: 50 gives 0.5.
    const float range = static_cast<float>(synth.synGlo.GetValue(0, SynGlo_c::kGenerationRange)) * 0.01f;
    Synth::LayerWriteHold writes(synth, layer, layer + 1);
    constexpr float kScale = 1.0f / static_cast<float>(kRuntimeRandomMax);
    for (const int32_t* i = list; *i >= 0; ++i) {
        Part_c* module = nullptr;
        int32_t parameter = -1;
        int32_t resolved = -1;
        synth.LookUpHostParameter(*i, &module, &parameter, &resolved);
        const float u1 = static_cast<float>(RuntimeRandom()) * kScale;
        // With range 0.5 the threshold is 0.333: a draw below it replaces the value with a fresh
        // random one, any other moves the present value. A larger range thus means more
        // replacements and wider moves.
        if (u1 >= 0.666f * range) {
            const float v = module->GetNormalized(layer, parameter);
            const float u2 = static_cast<float>(RuntimeRandom()) * kScale;
            // The move scales with the room left on its side, so the result stays within 0 and 1
            // for a range up to 1. With v = 0.4 and range 0.5, u2 = 0.75 gives 0.4 + 0.25 * 0.5 *
            // 2 * 0.6 = 0.55, and u2 = 0.25 gives 0.4 - 0.25 * 0.5 * 2 * 0.4 = 0.3.
            const float next =
                u2 >= 0.5f ? v + (u2 - 0.5f) * range * 2.0f * (1.0f - v) : v - (0.5f - u2) * range * 2.0f * v;
            if (ParaSet_c* set = module->GetParaSet())
                set->SetNormalized(layer, parameter, next);
            module->ParameterChanged(layer, parameter);
        } else if (ParaSet_c* set = module->GetParaSet()) {
            set->SetNormalized(layer, parameter, static_cast<float>(RuntimeRandom()) * kScale);
        }
    }
    // Runs once after the whole list, while the layer's write hold is still in force.
    synth.InitInstrument(layer);
}

// ---- Editor queries, text and path writes --------------------------------------------------------------

Parameter_c* HostParameterMap::GetParameterObject(int32_t entry)
{
    // Null for an entry that does not resolve; the minimum, maximum, type and width queries below
    // turn that into 0.
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return synth.LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetParameter(layer, parameter)
                                                                         : nullptr;
}

float HostParameterMap::GetParameterDefaultNormalized(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return synth.LookUpHostParameter(entry, &module, &parameter, &layer)
               ? module->GetDefaultNormalized(layer, parameter)
               : 0.0f;
}

int32_t HostParameterMap::GetParameterMin(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetMinimum() : 0;
}

int32_t HostParameterMap::GetParameterMax(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetMaximum() : 0;
}

int32_t HostParameterMap::GetParameterType(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetType() : 0;
}

int32_t HostParameterMap::GetParameterEntryWidth(int32_t entry)
{
    const Parameter_c* p = GetParameterObject(entry);
    return p ? p->GetWidth() : 0;
}

float HostParameterMap::GetParameterStep(int32_t entry, bool up)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    // In normalised units, not the parameter's own. StepParameter adds the same quantity to the
    // current value.
    return synth.LookUpHostParameter(entry, &module, &parameter, &layer)
               ? module->GetNormalizedStep(parameter, up ? 1 : -1)
               : 0.0f;
}

std::string HostParameterMap::GetParameterText(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    // An unresolved entry gives an empty string, which a caller cannot tell from a parameter whose
    // text is empty.
    return synth.LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetText(layer, parameter)
                                                                         : std::string();
}

FilePath_c HostParameterMap::GetParameterPath(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    return synth.LookUpHostParameter(entry, &module, &parameter, &layer) ? module->GetPath(layer, parameter)
                                                                         : FilePath_c();
}

void HostParameterMap::SetParameterText(int32_t entry, const std::string& text)
{
    // Text and path writes do not pass through the host or the followers. The callback takes the
    // layer before the parameter; both are int32_t, so swapping them would still compile.
    WriteUnderLayerLock(entry, [&](Part_c* module, int32_t layer, int32_t parameter) {
        module->SetText(layer, parameter, text);
    });
}

void HostParameterMap::SetParameterPath(int32_t entry, const FilePath_c& path)
{
    WriteUnderLayerLock(entry, [&](Part_c* module, int32_t layer, int32_t parameter) {
        module->SetPath(layer, parameter, path);
    });
}

void HostParameterMap::WriteUnderLayerLock(int32_t entry, const std::function<void(Part_c*, int32_t, int32_t)>& write)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!synth.LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    // The module's own reaction copies under the layer's lock; the engine's reactions (a file load
    // among them) take what they need themselves.
    {
        Synth::LayerWriteHold writes(synth, layer, layer + 1);
        write(module, layer, parameter);
    }
    // Passing the entry twice means there is no second control to refresh.
    FinishParameterChange(entry, entry, module, parameter, layer);
}

void HostParameterMap::FinishParameterChange(int32_t entry, int32_t second, Part_c* module, int32_t parameter,
                                             int32_t layer)
{
    // The engine reacts first and the editor is refreshed after, so the controls show values as
    // the reaction left them. Without a module this part is skipped, but the edit layer below may
    // still change.
    if (module && parameter >= 0) {
        if (synth.GetModuleKindOf(module) == kModuleEffect)
            synth.OnEffectParameterChanged(layer, module, parameter);
        else
            synth.OnParameterChanged(layer, module, parameter);
        synth.RefreshEditorParameter(entry, true);
        if (synth.GetHostKind() == kHostLive)
            synth.RequestHostDisplayUpdate();
        // The second entry is for a change shown by two controls; when both are the same, one
        // refresh is enough.
        if (second != entry)
            synth.RefreshEditorParameter(second, true);
    }
    const EPAS_c* e = GetEntry(entry);
    if (e && module != &synth.synGlo && module != &synth.sysGlo && e->layer >= 0 &&
        e->layer != synth.GetEditInstrument() && e->selectsEditLayer)
        synth.SelectEditInstrument(e->layer);
}

// ---- Display links -------------------------------------------------------------------------------------------

void HostParameterMap::AddDisplayLink(int32_t target, int32_t firstLayer, int32_t endLayer, int32_t allLayers,
                                      int32_t format)
{
    // Links beyond kMaxDisplayLinks are dropped. The layer range excludes endLayer, so 0 and 4
    // cover layers 0 to 3.
    if (displayLinkCount >= kMaxDisplayLinks)
        return;
    displayLinks[static_cast<size_t>(displayLinkCount++)] = {target, firstLayer, endLayer, allLayers, format};
}

void HostParameterMap::UpdateDisplayLinks(int32_t entry)
{
    Part_c* module = nullptr;
    int32_t parameter = -1;
    int32_t layer = -1;
    if (!synth.LookUpHostParameter(entry, &module, &parameter, &layer))
        return;
    const EPAS_c* e = GetEntry(entry);
    // Just entries flagged for it update the shared displays; for the others the table is not
    // searched.
    if (!e || !e->displayLink)
        return;
    const auto text = [&](const DisplayLink_s& link, int32_t l) {
        const std::string value = module->GetDisplayText(l, parameter);
        const std::string unit = module->GetUnit(l, parameter);
        const char* name = e->GetName() ? e->GetName() : "";
        // Format 2 adds the unit and format 3 puts the name in front as well; any other number
        // gives the bare value. For a parameter named Cutoff at 50 with unit %, these read "50 %",
        // "Cutoff 50 %" and "50".
        if (link.format == 2)
            return value + " " + unit;
        if (link.format == 3)
            return std::string(name) + " " + value + " " + unit;
        return value;
    };
    for (int32_t i = 0; i < displayLinkCount; ++i) {
        const DisplayLink_s& link = displayLinks[static_cast<size_t>(i)];
        // A negative target disables a link, and an entry does not write to its own display. The
        // layer written must lie in the link's range.
        if (link.target < 0 || link.target == entry || layer < link.firstLayer || layer >= link.endLayer)
            continue;
        if (link.allLayers > 0) {
            // Each layer gets the text of its own value, not that of the layer just changed. Every
            // link writes the same kGlobalDisplay text, so where several match a layer, the last
            // in the table stays.
            for (int32_t l = std::max(link.firstLayer, 0); l < std::min(link.endLayer, synth.instrumentCount); ++l)
                synth.synGloIns.SetText(l, SynGloIns_c::kGlobalDisplay, text(link, l));
            synth.RefreshEditor();
        } else {
            synth.synGloIns.SetText(layer, SynGloIns_c::kGlobalDisplay, text(link, layer));
            // While the counter is 0 the text is stored, but the target control is not refreshed
            // from here.
            if (synth.hostCallCounter.load() > 0)
                synth.RefreshEditorParameter(link.target, true);
        }
    }
}

// ---- Allocation --------------------------------------------------------------------------------------------

bool HostParameterMap::Allocate()
{
    // mapEntryCount must be set before this call, as both tables are sized from it. A failed
    // allocation gives null instead of an exception, and the function then returns false.
    hostMap.reset(new (std::nothrow) EPAS_c[static_cast<size_t>(mapEntryCount)]);
    // 16 linked entries per map entry and one spare record.
    const size_t linkCount = static_cast<size_t>(mapEntryCount + 1) * kLinkCellCount;
    linkTable.reset(new (std::nothrow) int16_t[linkCount]);
    if (!hostMap || !linkTable)
        return false;
    // New int16_t cells hold undefined values, and any of 0 or more would read as a link to a real
    // entry.
    std::fill_n(linkTable.get(), linkCount, kFreeCell);
    return true;
}

void HostParameterMap::Release()
{
    // Pointers handed out by GetEntry are dangling after this. Methods that test the tables for
    // null then fall back to their empty results.
    hostMap.reset();
    linkTable.reset();
}

EPAS_c* HostParameterMap::GetEntry(int32_t entry) const
{
    if (!hostMap || entry < 0 || entry >= mapEntryCount)
        return nullptr;
    // The entry stays owned by the map. Although the method is const, the caller gets a pointer it
    // can write through.
    return &hostMap[static_cast<size_t>(entry)];
}

bool HostParameterMap::IsLearnExcluded(int32_t entry) const
{
    return entry == learnExcluded[0] || entry == learnExcluded[1];
}
