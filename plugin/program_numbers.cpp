// Synth: program numbers and the host's program interface. For the host a program is a position
// in the current program list (the multi list when the engine has one, else the edit layer's).
#include "plugin/synth.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "framework/command_codes.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"
#include "framework/system_clock.h"

namespace {

// Process-wide: a dropped program change asks the host to redraw, which may ask again.
std::atomic<bool> hostProgramReentry{false};

} // namespace

// Nothing is switched here: the request goes to the idle queue. The number travels as a 16-bit
// argument, so only values that fit int16_t arrive unchanged.
void Synth::setProgram(VstInt32 program)
{
    PostIdleCommand(kCmdHostProgram, 0, static_cast<int16_t>(program), nullptr, nullptr, kPushReplace);
}

// Drops the change when it comes too soon after a chunk was set or, in one host kind, after
// opening; otherwise selects in the list the host currently sees.
void Synth::ChangeProgramFromHost(int32_t program)
{
    const uint32_t now = GetSystemMilliseconds();
    // A time of 0 means no chunk has been set yet, so it must not start the guard period.
    const bool afterChunk = now - lastSetChunkTime.load() < kProgramChangeGuardMs && lastSetChunkTime.load() != 0;
    const bool afterOpen = GetHostKind() == kHostFruity && now - openTime.load() < kFruityOpenGuardMs;
    if (afterChunk || afterOpen) {
        // Only the outermost dropped change asks for a redraw. If that request leads back here,
        // exchange returns true and the nested call just returns, which ends the recursion.
        if (!hostProgramReentry.exchange(true)) {
            RequestHostDisplayUpdate();
            hostProgramReentry.store(false);
        }
        return;
    }
    const bool multi = multiProgramList != nullptr;
    // A host repeating the current number must not trigger another selection.
    if (!opened.load() || program == GetCurrentProgramNumber(multi))
        return;
    if (multi)
        SelectMultiProgram(program);
    else
        SelectProgram(GetEditInstrument(), program);
}

void Synth::getProgramName(char* name)
{
    if (!name)
        return;
    // Terminated before the open check, so a closed engine yields an empty name rather than
    // leftover buffer contents.
    name[0] = 0;
    if (!opened.load())
        return;
    HostCallScope scope(*this);
    // Draining first lets a program change still in the queue take effect before curProgram is
    // read below.
    if (GetHostKind() == kHostKore)
        DrainIdleQueue();
    getProgramNameIndexed(0, curProgram, name);
}

bool Synth::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    if (!text || index < 0 || index >= programCount)
        return false;
    if (!opened.load())
        open();
    if (!libraryLoaded.load()) {
        HostCallScope scope(*this);
        // The flag stays cleared while the default library loads and then gets its earlier value
        // back, so the load neither uses it up nor leaves it changed.
        const bool refresh = refreshAfterProgram.exchange(false);
        LoadDefaultLibrary();
        refreshAfterProgram.store(refresh);
    }
    CopyProgramName(index, text);
    return true;
}

// Expects room for kProgramNameChars + 1 bytes: longer names are cut at that many bytes and the
// terminator follows. A missing list or empty entry gives "unknown".
void Synth::CopyProgramName(int32_t index, char* text) const
{
    const PresetFolderList_c* list = multiProgramList ? multiProgramList.get() : GetProgramList(GetEditInstrument());
    std::string name = list ? list->GetEntryBaseName(index) : std::string();
    if (name.empty())
        name = "unknown";
    const size_t n = std::min(name.size(), static_cast<size_t>(kProgramNameChars));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
}

void Synth::setProgramName(char* name)
{
    HostCallScope scope(*this);
    SetProgramNameText(GetEditInstrument(), name ? name : "");
}

void Synth::SetProgramNameText(int32_t layer, const char* text)
{
    // Row 2 is used below, so at least three rows must exist.
    if (moduleRowCount < 3)
        return;
    const ModuleRow_s& row = moduleRows[2];
    if (!row.paraSet)
        return;
    row.paraSet->SetText(layer, 1, text ? text : "");
    // The text is already stored at this point; a row without a first object merely skips the
    // refresh.
    if (Part_c* first = row.GetObject(0))
        RefreshModuleParameters(first, 1, layer, true);
}

int32_t Synth::GetCurrentProgramNumber(bool multi)
{
    return multi ? synGlo.GetValue(0, SynGlo_c::kProgram)
                 : synGloIns.GetValue(GetEditInstrument(), SynGloIns_c::kProgram);
}

// Writes the number, then reads it back, so curProgram and the result follow what the parameter
// set holds rather than what was asked for.
int32_t Synth::SetCurrentProgramNumber(int32_t number, bool multi)
{
    if (multi) {
        synGlo.SetValue(0, SynGlo_c::kProgram, number);
        curProgram = synGlo.GetValue(0, SynGlo_c::kProgram);
    } else {
        synGloIns.SetValue(GetEditInstrument(), SynGloIns_c::kProgram, number);
        curProgram = synGloIns.GetValue(GetEditInstrument(), SynGloIns_c::kProgram);
    }
    return curProgram;
}

int32_t Synth::GetInstrumentProgram(int32_t layer)
{
    return synGloIns.GetValue(layer, SynGloIns_c::kProgram);
}
