// Synth: preset folders, libraries and program selection. A library is a folder of bank folders of
// preset files; each layer browses one bank list and one program list, and multi presets have a
// pair of their own. A program number, for the host, is a position in the current program list.
#include "plugin/synth.h"

#include <algorithm>
#include <mutex>

#include "framework/file.h"
#include "framework/folder_search.h"
#include "framework/module_base.h"

namespace {

// Turns preset folders into numbered banks and programs, loads the chosen file, and keeps lists,
// numbers and stored paths in agreement. Opening a library rescans the lists, passes the first
// entry through a preset path remembered for the process and reads the path that comes back. The
// Select methods load a file and, when it is refused, return lists and numbers to what is loaded;
// the Sync methods go from a path to the numbers. The flag refreshAfterProgram is cleared around
// loads to hold back the Sync methods' editor and host updates.
constexpr const char* kPlaceholderPreset = "NotExistentPreset.FXP";

// The preset remembered for the process: every instance shares it.
std::mutex& RememberedMutex()
{
    // A function-local static is built on first use, and C++ makes that construction thread-safe,
    // so instances on different threads get the same mutex.
    static std::mutex mutex;
    return mutex;
}
FilePath_c& RememberedPath()
{
    static FilePath_c path;
    return path;
}
bool& RememberedInitialised()
{
    static bool initialised = false;
    return initialised;
}

// A list entry as a path; the list's "empty" text for a missing entry is no path at all.
FilePath_c EntryPath(const PresetFolderList_c* list, int32_t index)
{
    // Callers test the returned path with IsEmpty, so a bad index needs no separate check on their
    // side.
    if (!list || index < 0 || index >= list->GetCount())
        return FilePath_c();
    return list->GetEntryText(index, true);
}

// Where the loaded preset (or, for a bank list, its folder) lies in a list; the fallback when the
// list does not show it. After a refused selection the numbers name what is loaded, also when a
// written "Program" or "Bank" setting asked for the refused one.
int32_t PositionOfLoaded(const PresetFolderList_c* list, const FilePath_c& loaded, int32_t fallback)
{
    if (!list || loaded.IsEmpty())
        return fallback;
    // Paths must match as exact text, and the first match wins.
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (EntryPath(list, i).Text() == loaded.Text())
            return i;
    return fallback;
}

} // namespace

FilePath_c Synth::GetDataPath()
{
    if (dataPath.IsEmpty())
        dataPath = GetModuleFolder();
    return dataPath;
}

// The library lies two levels above the preset: "Lib/Bank/A.fxp" gives "Lib". An empty path is
// stored as the default preset but leaves the library path alone.
void Synth::SetDefaultPresetPath(const FilePath_c& path)
{
    sysGlo.SetPath(0, SysGlo_c::kDefaultPresetPath, path);
    if (path.IsEmpty())
        return;
    libraryPath = path.GetParent().GetParent();
    sysGlo.SetPath(0, SysGlo_c::kDefaultLibraryPath, libraryPath);
}

// Returns the path to load, which may differ from the one passed in. With keep true, an already
// remembered preset wins; with keep false, or nothing remembered yet, the given path replaces it.
FilePath_c Synth::RememberPresetPath(const FilePath_c& path, bool keep)
{
    FilePath_c result;
    bool replace = false;
    {
        std::lock_guard<std::mutex> lock(RememberedMutex());
        // The first call in the process seeds the shared path from that instance's stored default.
        // Later instances use the shared path even if their own setting differs.
        if (!RememberedInitialised()) {
            RememberedPath() = sysGlo.GetPath(0, SysGlo_c::kDefaultPresetPath);
            RememberedInitialised() = true;
        }
        replace = RememberedPath().IsEmpty() || !keep;
        if (replace)
            RememberedPath() = path;
        result = RememberedPath();
    }
    // The settings are written after the lock is released, so the mutex guards just the shared
    // path and its flag.
    if (replace)
        SetDefaultPresetPath(path);
    libraryPath = result.GetParent().GetParent();
    sysGlo.SetPath(0, SysGlo_c::kDefaultLibraryPath, libraryPath);
    return result;
}

FilePath_c Synth::RememberFirstEntry(const PresetFolderList_c* list, bool keep)
{
    // A library folder without presets (or none at all) loads nothing: neither a preset remembered
    // from elsewhere nor a change to the remembered preset or the stored paths.
    if (!list || list->GetCount() <= 0)
        return FilePath_c();
    return RememberPresetPath(EntryPath(list, 0), keep);
}

// Rebuilds the path as library, bank and file name: with library "C:/Lib", "D:/Old/Bass/Sub.fxp"
// becomes "C:/Lib/Bass/Sub.fxp". If either name is refused the path is emptied, so the old
// location is not used by mistake.
void Synth::RelocateToLibrary(FilePath_c& path)
{
    libraryPath = sysGlo.GetPath(0, SysGlo_c::kDefaultLibraryPath);
    if (path.IsEmpty() || libraryPath.IsEmpty())
        return;
    // Only the bank folder's name and the file name are taken from stored data, and only plain
    // names: a stored path never reaches outside the library.
    const FilePath_c bank = path.GetParent().GetFileName();
    const FilePath_c file = path.GetFileName();
    FilePath_c inBank;
    FilePath_c relocated;
    if (!CombineStoredPath(libraryPath, bank, inBank) || !CombineStoredPath(inBank, file, relocated)) {
        path = FilePath_c();
        return;
    }
    path = relocated;
}

void Synth::SetMultiLoadPath(const FilePath_c& path)
{
    if (!path.IsEmpty())
        synGlo.SetText(0, SynGlo_c::kMultiLoad, path.Text());
}

void Synth::SetPresetLoadPath(int32_t layer, const FilePath_c& path)
{
    // The inner max keeps the upper bound at 0 when there are no instruments, because std::clamp
    // requires the low bound not to exceed the high one.
    if (!path.IsEmpty())
        synGloIns.SetText(std::clamp(layer, 0, std::max(instrumentCount - 1, 0)), SynGloIns_c::kPresetLoadPath,
                          path.Text());
}

FilePath_c Synth::GetMultiLoadPath()
{
    return FilePath_c(synGlo.GetText(0, SynGlo_c::kMultiLoad));
}

FilePath_c Synth::GetPresetLoadPath(int32_t layer)
{
    return FilePath_c(
        synGloIns.GetText(std::clamp(layer, 0, std::max(instrumentCount - 1, 0)), SynGloIns_c::kPresetLoadPath));
}

// ---- Libraries ----------------------------------------------------------------------------------------------

FilePath_c Synth::GetDefaultLibraryPath()
{
    if (!sysGlo.IsLoadAttempted())
        sysGlo.LoadFromRegistry();
    return sysGlo.GetPath(0, SysGlo_c::kDefaultLibraryPath);
}

// Only marks the library as loaded; no file is read here.
void Synth::LoadDefaultLibrary()
{
    libraryLoaded.store(true);
}

// Relative folders are taken from the data path. An empty result means there is no base to resolve
// against, and the callers then open nothing.
FilePath_c Synth::ResolveDataFolder(const FilePath_c& folder)
{
    if (folder.IsAbsolute())
        return folder;
    const FilePath_c base = GetDataPath();
    return base.IsEmpty() ? FilePath_c() : CombinePaths(base, folder);
}

void Synth::FindAndLoadKitFile(const FilePath_c& folder)
{
    const FilePath_c full = ResolveDataFolder(folder);
    if (full.IsEmpty())
        return;
    FilePath_c kit;
    // Because keep is true, a preset already remembered is loaded instead of the kit just found.
    if (FindFirstKitFile(full, kit, kKitSearchLimit) && !kit.IsEmpty())
        LoadKitFile(RememberPresetPath(kit, true));
    libraryLoaded.store(true);
}

void Synth::OpenLibraryFolder(const FilePath_c& folder, bool keep)
{
    if (!sysGlo.IsLoadAttempted())
        sysGlo.LoadFromRegistry();
    const FilePath_c full = ResolveDataFolder(folder);
    if (full.IsEmpty())
        return;
    // Having a multi program list decides the mode: one multi preset is loaded, or otherwise one
    // preset for each layer.
    if (multiProgramList)
        LoadMultiLibrary(full, keep);
    else
        LoadInstrumentLibraries(full, keep);
    libraryLoaded.store(true);
}

void Synth::LoadMultiLibrary(const FilePath_c& folder, bool keep)
{
    if (!multiProgramList || !multiBankList)
        return;
    multiProgramList->Rescan(folder, false);
    const FilePath_c remembered = RememberFirstEntry(multiProgramList.get(), keep);
    if (remembered.IsEmpty())
        return;
    multiLoading.store(true);
    ReadFxpFile(0, remembered);
    multiLoading.store(false);
}

void Synth::LoadInstrumentLibraries(const FilePath_c& folder, bool keep)
{
    ChangeProgramFromHost(0);
    for (int32_t i = 0; i < instrumentCount; ++i) {
        PresetFolderList_c* list = GetProgramList(i);
        if (!list)
            continue;
        list->Rescan(folder, false);
        const FilePath_c remembered = RememberFirstEntry(list, keep);
        if (remembered.IsEmpty())
            continue;
        multiLoading.store(false);
        // The remembered preset may lie outside the folder just scanned, so the layer's lists and
        // numbers are moved to it before it is read.
        SyncPresetListsToPath(i, remembered);
        ReadFxpFile(i, remembered);
    }
}

// A result above 0 means the multi was taken; callers treat 0 and below as refused. The sound is
// reset first, then the file is read, and the global tune in force before the call is put back
// last.
int32_t Synth::LoadMultiPreset(const FilePath_c& path)
{
    // A file that cannot be loaded is reported without resetting the sound first.
    if (!IsReadableFxpFile(path))
        return ReadFxpFile(0, path);
    multiLoading.store(true);
    refreshAfterProgram.store(false);
    // The reset would lose these three values. Program and bank return before the file is read, so
    // reading may still move them; the tune returns afterwards, so the file cannot change it.
    const int32_t tune = synGlo.GetValue(0, SynGlo_c::kGlobalTune);
    const int32_t program = synGlo.GetValue(0, SynGlo_c::kProgram);
    const int32_t bank = synGlo.GetValue(0, SynGlo_c::kBank);
    {
        // The reset re-initialises every layer and voice: writers on other threads wait, and the
        // audio thread is out of its render meanwhile. The file is read under the reader's own holds.
        LayerWriteHold writes(*this, 0, instrumentCount);
        bool alreadyBlocked = false;
        if (HoldEventsForLoad(alreadyBlocked)) {
            ResetAllModules();
            // Events that were already blocked on entry stay blocked for whoever blocked them;
            // only a hold taken here is released.
            if (!alreadyBlocked)
                UnblockEvents();
            UpdateCanProcess();
        }
    }
    synGlo.SetValue(0, SynGlo_c::kProgram, program);
    synGlo.SetValue(0, SynGlo_c::kBank, bank);
    const int32_t result = ReadFxpFile(0, path);
    synGlo.SetValue(0, SynGlo_c::kGlobalTune, tune);
    // The restored tune is announced explicitly so that the change handler acts on it.
    OnParameterChanged(0, &synGlo, SynGlo_c::kGlobalTune);
    multiLoading.store(false);
    refreshAfterProgram.store(true);
    SelectEditInstrument(0);
    return result;
}

// ---- Selection ------------------------------------------------------------------------------------------------

bool Synth::LoadPresetOfLayerPath(int32_t layer, const FilePath_c& path)
{
    const std::string previous = synGloIns.GetText(layer, SynGloIns_c::kPresetLoadPath);
    synGloIns.SetText(layer, SynGloIns_c::kPresetLoadPath, path.Text());
    // The read is started by the parameter change below and reports through this value. Clearing
    // it first keeps an earlier success from counting for this file.
    lastPresetReadResult.store(0);
    OnParameterChanged(layer, &synGloIns, SynGloIns_c::kPresetLoadPath);
    if (lastPresetReadResult.load() > 0)
        return true;
    // The reader has told the user; the layer keeps the preset it had.
    synGloIns.SetText(layer, SynGloIns_c::kPresetLoadPath, previous);
    return false;
}

// Acts only on the layer being edited; a number outside the program list changes nothing.
void Synth::SelectProgram(int32_t layer, int32_t program)
{
    PresetFolderList_c* list = GetProgramList(layer);
    if (!list || layer != GetEditInstrument() || program < 0 || program >= programCount || program >= list->GetCount())
        return;
    const int32_t previous = synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // Holds back refreshes during the load. The old value is put back afterwards, so a caller that
    // had already switched them off stays in control.
    const bool refresh = refreshAfterProgram.exchange(false);
    if (LoadPresetOfLayerPath(layer, EntryPath(list, program))) {
        synGloIns.SetValue(layer, SynGloIns_c::kProgram, program);
        // With a multi list, the host's program number is a position among the multis, so a
        // layer's choice must not move it.
        if (!multiProgramList)
            curProgram = program;
    } else {
        // If program 3 is loaded and 7 is refused, the number returns to 3. The previous value
        // counts only when the loaded preset is not in this list.
        synGloIns.SetValue(layer, SynGloIns_c::kProgram, PositionOfLoaded(list, GetPresetLoadPath(layer), previous));
        curProgram = GetCurrentProgramNumber(multiProgramList != nullptr);
    }
    refreshAfterProgram.store(refresh);
    if (refresh && GetHostKind() != kHostReaper)
        RequestHostDisplayUpdate();
}

void Synth::SelectBank(int32_t layer, int32_t bank, bool loadFirst)
{
    PresetFolderList_c* banks = GetBankList(layer);
    PresetFolderList_c* programs = GetProgramList(layer);
    if (!banks || !programs || layer != GetEditInstrument() || bank < 0 || bank >= banks->GetCount())
        return;
    (void)loadFirst;  // the first preset is loaded either way
    const int32_t previousBank = synGloIns.GetValue(layer, SynGloIns_c::kBank);
    const int32_t previousProgram = synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // A full copy, because Rescan replaces the list's contents and a refused bank needs them back.
    const PresetFolderList_c previousList = *programs;
    synGloIns.SetValue(layer, SynGloIns_c::kBank, bank);
    synGloIns.SetValue(layer, SynGloIns_c::kProgram, 0);
    programs->Rescan(EntryPath(banks, bank), false);
    const FilePath_c first = EntryPath(programs, 0);
    // An empty bank is still entered: its list and number are shown, while the layer keeps the
    // preset it had.
    if (!first.IsEmpty()) {
        if (!LoadPresetOfLayerPath(layer, first)) {
            // A bank whose first preset is refused is not entered.
            *programs = previousList;
            const FilePath_c loaded = GetPresetLoadPath(layer);
            // The list was restored first because the program position is searched in it. With
            // bank 1, program 4 loaded and bank 2 refused, the numbers return to 1 and 4.
            synGloIns.SetValue(layer, SynGloIns_c::kBank, PositionOfLoaded(banks, loaded.GetParent(), previousBank));
            synGloIns.SetValue(layer, SynGloIns_c::kProgram, PositionOfLoaded(programs, loaded, previousProgram));
            return;
        }
        curProgram = 0;
    }
    RefreshEditor();
    currentBank = bank;
}

void Synth::SelectMultiProgram(int32_t program)
{
    if (!multiProgramList || program < 0 || program >= programCount || program >= multiProgramList->GetCount())
        return;
    const FilePath_c path = EntryPath(multiProgramList.get(), program);
    const int32_t previous = synGlo.GetValue(0, SynGlo_c::kProgram);
    // The numbers move only once the multi was taken.
    if (!path.IsEmpty()) {
        // LoadMultiPreset carries the old program number across its reset, so the final number is
        // decided here from its result.
        const int32_t taken =
            LoadMultiPreset(path) > 0 ? program : PositionOfLoaded(multiProgramList.get(), GetMultiLoadPath(), previous);
        synGlo.SetValue(0, SynGlo_c::kProgram, taken);
        curProgram = synGlo.GetValue(0, SynGlo_c::kProgram);
    }
    RequestHostDisplayUpdate();
}

void Synth::SelectMultiBank(int32_t bank)
{
    if (!multiProgramList || !multiBankList || bank < 0 || bank >= multiBankList->GetCount())
        return;
    const int32_t previousBank = synGlo.GetValue(0, SynGlo_c::kBank);
    const int32_t previousProgram = synGlo.GetValue(0, SynGlo_c::kProgram);
    const PresetFolderList_c previousList = *multiProgramList;
    // These are set before loading because LoadMultiPreset saves the current bank and program and
    // puts them back after its reset.
    synGlo.SetValue(0, SynGlo_c::kBank, bank);
    synGlo.SetValue(0, SynGlo_c::kProgram, 0);
    const FilePath_c folder = EntryPath(multiBankList.get(), bank);
    if (!folder.IsEmpty())
        multiProgramList->Rescan(folder, false);
    const FilePath_c first = EntryPath(multiProgramList.get(), 0);
    if (!first.IsEmpty()) {
        if (LoadMultiPreset(first) <= 0) {
            // A bank whose first multi is refused is not entered.
            *multiProgramList = previousList;
            const FilePath_c loaded = GetMultiLoadPath();
            synGlo.SetValue(0, SynGlo_c::kBank,
                            PositionOfLoaded(multiBankList.get(), loaded.GetParent(), previousBank));
            synGlo.SetValue(0, SynGlo_c::kProgram, PositionOfLoaded(multiProgramList.get(), loaded, previousProgram));
            curProgram = synGlo.GetValue(0, SynGlo_c::kProgram);
            return;
        }
        curProgram = 0;
    } else {
        RefreshEditor();
    }
    currentBank = bank;
}

void Synth::StepProgram(int32_t layer, bool up)
{
    PresetFolderList_c* list = GetProgramList(layer);
    if (!list)
        return;
    const int32_t current = synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // The step is held within the list: with 10 entries, going up from 9 stays at 9 and loads
    // nothing. An empty list gives 0, which SelectProgram refuses.
    const int32_t next = std::max(std::min(current + (up ? 1 : -1), list->GetCount() - 1), 0);
    if (next != current) {
        SelectProgram(layer, next);
        // Stepping settles the choice, so a later RevertBankBrowse has nothing to undo.
        CancelBankBrowse();
    }
}

void Synth::StepMultiProgram(bool up)
{
    if (!multiProgramList)
        return;
    const int32_t current = synGlo.GetValue(0, SynGlo_c::kProgram);
    // There is no comparison with the current number, so stepping past either end selects the same
    // multi again.
    SelectMultiProgram(std::max(std::min(current + (up ? 1 : -1), multiProgramList->GetCount() - 1), 0));
}

// ---- Keeping the lists in step -------------------------------------------------------------------------------

void Synth::SyncPresetListsToPath(int32_t layer, const FilePath_c& path)
{
    layer = std::clamp(layer, 0, std::max(instrumentCount - 1, 0));
    PresetFolderList_c* banks = GetBankList(layer);
    PresetFolderList_c* programs = GetProgramList(layer);
    if (path.IsEmpty() || !banks || !programs)
        return;
    // A path that no bank shows gives a negative position, and bank 0 is used instead.
    const int32_t d = std::max(banks->SelectFile(path, true), 0);
    const FilePath_c bankFolder = EntryPath(banks, d);
    FilePath_c used = path;
    // A path outside the chosen bank is replaced by a placeholder name inside it, so the program
    // list is asked about the same folder as the bank list.
    if (!path.IsInside(bankFolder.Text()))
        used = CombinePathText(bankFolder, kPlaceholderPreset);
    const int32_t g = std::max(programs->SelectFile(used, false), 0);
    synGloIns.SetValue(layer, SynGloIns_c::kBank, d);
    synGloIns.SetValue(layer, SynGloIns_c::kProgram, g);
    if (!multiProgramList && layer == GetEditInstrument())
        curProgram = g;
    if (refreshAfterProgram.load()) {
        RefreshEditor();
        RequestHostDisplayUpdate();
    }
}

void Synth::SyncMultiListsToPath(const FilePath_c& path)
{
    if (!multiProgramList || !multiBankList || path.IsEmpty())
        return;
    const int32_t rc = std::max(multiBankList->SelectFile(path, true), 0);
    const int32_t a = std::max(multiProgramList->SelectFile(path, false), 0);
    synGlo.SetValue(0, SynGlo_c::kBank, rc);
    synGlo.SetValue(0, SynGlo_c::kProgram, a);
    curProgram = a;
    // The layers' own numbers belong to their separate lists, so they return to 0 when a multi is
    // chosen.
    for (int32_t i = 0; i < instrumentCount; ++i) {
        synGloIns.SetValue(i, SynGloIns_c::kBank, 0);
        synGloIns.SetValue(i, SynGloIns_c::kProgram, 0);
    }
    if (refreshAfterProgram.load()) {
        RefreshEditor();
        RequestHostDisplayUpdate();
    }
}

// ---- Bank browsing ----------------------------------------------------------------------------------------------

void Synth::BeginBankBrowse(int32_t layer)
{
    // Saves where the layer stands, so RevertBankBrowse can return there.
    browseBank = synGloIns.GetValue(layer, SynGloIns_c::kBank);
    browseProgram = synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    browseActive = true;
}

void Synth::CancelBankBrowse()
{
    browseBank = -1;
    browseProgram = -1;
    browseActive = false;
}

void Synth::RevertBankBrowse(int32_t layer)
{
    if (!browseActive)
        return;
    // Only numbers and the list go back; no preset is loaded. The bank comes first because the
    // saved program number is a position in that bank's list, which is rescanned only if the bank
    // has changed.
    if (browseBank >= 0 && browseBank != synGloIns.GetValue(layer, SynGloIns_c::kBank)) {
        synGloIns.SetValue(layer, SynGloIns_c::kBank, browseBank);
        if (PresetFolderList_c* programs = GetProgramList(layer))
            programs->Rescan(EntryPath(GetBankList(layer), browseBank), false);
    }
    if (browseProgram >= 0)
        synGloIns.SetValue(layer, SynGloIns_c::kProgram, browseProgram);
}
