// ProgramLibrary: preset folders, libraries, program selection and program numbers. A library is a
// folder of bank folders of preset files; each layer browses one bank list and one program list, and
// multi presets have a pair of their own. For the host a program is a position in the current program
// list (the multi list when the engine has one, else the edit layer's).
#include "plugin/program_library.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/command_codes.h"
#include "framework/file.h"
#include "framework/folder_search.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"
#include "framework/system_clock.h"
#include "platform/os/library_static.h"
#include "plugin/synth.h"

namespace {

// SyncPresetListsToPath uses this file name when it must point the program list at a bank folder
// that does not hold the loaded preset. A negative answer to that search becomes program 0.
constexpr const char* kPlaceholderPreset = "NotExistentPreset.FXP";

// Process-wide: a dropped program change asks the host to redraw, which may ask again.
std::atomic<bool> hostProgramReentry{false};

// The preset remembered for the process: every instance shares it. Never destroyed: a host's thread
// may still load a preset while exit() runs the library's static destructors. The library's unload
// forgets it (ForgetRememberedAtUnload), so nothing of it stays behind.
qx::os::StaticLock& RememberedMutex()
{
    // A function-local static is built on first use, so the lock is ready even when another static
    // object needs it during start-up.
    static qx::os::StaticLock mutex;
    return mutex;
}
// The reference is used only while RememberedMutex is held. RememberPresetPath copies the value
// out before it unlocks, so no reference outlives the lock.
FilePath_c& RememberedPath()
{
    static qx::os::LibraryStatic<FilePath_c> path;
    return *path;
}
// Tells "not yet read from the stored settings" apart from "read, and empty". Without it an empty
// stored path would be fetched again on each call. Guarded by RememberedMutex, like the path.
bool& RememberedInitialised()
{
    static bool initialised = false;
    return initialised;
}
struct ForgetRememberedAtUnload {
    ~ForgetRememberedAtUnload()
    {
        std::lock_guard<qx::os::StaticLock> lock(RememberedMutex());
        // Declared after the lock, so it is destroyed first: the old text is freed while the lock
        // is still held, and an empty path stays behind.
        FilePath_c forgotten;
        std::swap(RememberedPath(), forgotten);
        // Lowered together with the path, so a later RememberPresetPath would start again from the
        // stored default.
        RememberedInitialised() = false;
    }
} gForgetRememberedAtUnload;

// A list entry as a path; the list's "empty" text for a missing entry is no path at all.
FilePath_c EntryPath(const PresetFolderList_c* list, int32_t index)
{
    // Callers rely on this check to ask for entry 0 without looking at the count: for an empty
    // list 0 >= 0 holds and they get an empty path.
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
    // The first matching entry wins, so a path listed twice gives the lower position.
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (EntryPath(list, i).Text() == loaded.Text())
            return i;
    return fallback;
}

} // namespace

FilePath_c ProgramLibrary::GetDataPath()
{
    // The folder is looked up once and kept in the synth. A data path that is already set is used
    // as it is, and an empty answer is asked for again on the next call.
    if (synth.dataPath.IsEmpty())
        synth.dataPath = GetModuleFolder();
    return synth.dataPath;
}

void ProgramLibrary::SetDefaultPresetPath(const FilePath_c& path)
{
    synth.sysGlo.SetPath(0, SysGlo_c::kDefaultPresetPath, path);
    if (path.IsEmpty())
        return;
    // A preset lies at library, bank folder, file, so two steps up give the library:
    // "Lib\Bass\Sub.fxp" yields "Lib". An empty path returns earlier and leaves the library path
    // as it was.
    libraryPath = path.GetParent().GetParent();
    synth.sysGlo.SetPath(0, SysGlo_c::kDefaultLibraryPath, libraryPath);
}

// Returns the preset to load, which need not be the one passed in. With "A" remembered and "B"
// passed, keep true returns "A" and keep false stores and returns "B". With nothing remembered,
// "B" is taken either way.
FilePath_c ProgramLibrary::RememberPresetPath(const FilePath_c& path, bool keep)
{
    FilePath_c result;
    bool replace = false;
    {
        // The lock covers only the shared path and its flag. The result is copied out, and this
        // instance's settings are written after the block, outside the lock.
        std::lock_guard<qx::os::StaticLock> lock(RememberedMutex());
        if (!RememberedInitialised()) {
            RememberedPath() = synth.sysGlo.GetPath(0, SysGlo_c::kDefaultPresetPath);
            RememberedInitialised() = true;
        }
        replace = RememberedPath().IsEmpty() || !keep;
        if (replace)
            RememberedPath() = path;
        result = RememberedPath();
    }
    if (replace)
        SetDefaultPresetPath(path);
    // Runs also when the earlier preset was kept: the library path of this instance must follow
    // the preset being returned, not the one that was offered.
    libraryPath = result.GetParent().GetParent();
    synth.sysGlo.SetPath(0, SysGlo_c::kDefaultLibraryPath, libraryPath);
    return result;
}

FilePath_c ProgramLibrary::RememberFirstEntry(const PresetFolderList_c* list, bool keep)
{
    // A library folder without presets (or none at all) loads nothing: neither a preset remembered
    // from elsewhere nor a change to the remembered preset or the stored paths.
    if (!list || list->GetCount() <= 0)
        return FilePath_c();
    // With keep set this may return a preset that is not in the list at all, because an earlier
    // remembered one takes precedence.
    return RememberPresetPath(EntryPath(list, 0), keep);
}

void ProgramLibrary::RelocateToLibrary(FilePath_c& path)
{
    libraryPath = synth.sysGlo.GetPath(0, SysGlo_c::kDefaultLibraryPath);
    // Without a known library there is nothing to move the path into, so it goes back to the
    // caller unchanged.
    if (path.IsEmpty() || libraryPath.IsEmpty())
        return;
    // Only the bank folder's name and the file name are taken from stored data, and only plain
    // names: a stored path never reaches outside the library.
    const FilePath_c bank = path.GetParent().GetFileName();
    const FilePath_c file = path.GetFileName();
    FilePath_c inBank;
    FilePath_c relocated;
    // The bank name is joined to the library first and the file name to that result. With library
    // "C:\Lib", a stored "D:\Old\Bass\Sub.fxp" becomes "C:\Lib\Bass\Sub.fxp". If either join fails
    // the path comes back empty, so the stored location is not used as a fallback.
    if (!CombineStoredPath(libraryPath, bank, inBank) || !CombineStoredPath(inBank, file, relocated)) {
        path = FilePath_c();
        return;
    }
    path = relocated;
}

void ProgramLibrary::SetMultiLoadPath(const FilePath_c& path)
{
    // An empty path is ignored, so the setting goes on naming the last multi that was loaded.
    // PositionOfLoaded depends on that after a refused selection.
    if (!path.IsEmpty())
        synth.synGlo.SetText(0, SynGlo_c::kMultiLoad, path.Text());
}

void ProgramLibrary::SetPresetLoadPath(int32_t layer, const FilePath_c& path)
{
    // The layer is forced into range: with 4 layers, 9 becomes 3. The inner max keeps the upper
    // bound at 0 when there are no layers, since std::clamp needs a low bound that does not exceed
    // the high one. GetPresetLoadPath clamps the same way, so both address the same layer.
    if (!path.IsEmpty())
        synth.synGloIns.SetText(std::clamp(layer, 0, std::max(synth.instrumentCount - 1, 0)),
                                SynGloIns_c::kPresetLoadPath, path.Text());
}

FilePath_c ProgramLibrary::GetMultiLoadPath()
{
    return FilePath_c(synth.synGlo.GetText(0, SynGlo_c::kMultiLoad));
}

FilePath_c ProgramLibrary::GetPresetLoadPath(int32_t layer)
{
    return FilePath_c(synth.synGloIns.GetText(std::clamp(layer, 0, std::max(synth.instrumentCount - 1, 0)),
                                              SynGloIns_c::kPresetLoadPath));
}

// ---- Libraries ----------------------------------------------------------------------------------------------

FilePath_c ProgramLibrary::GetDefaultLibraryPath()
{
    // The stored settings are read on demand, and one attempt is enough even if it failed.
    if (!synth.sysGlo.IsLoadAttempted())
        synth.sysGlo.LoadFromRegistry();
    return synth.sysGlo.GetPath(0, SysGlo_c::kDefaultLibraryPath);
}

void ProgramLibrary::LoadDefaultLibrary()
{
    // Loads nothing by itself. The raised flag keeps getProgramNameIndexed from asking for the
    // library again on every name query.
    libraryLoaded.store(true);
}

FilePath_c ProgramLibrary::ResolveDataFolder(const FilePath_c& folder)
{
    if (folder.IsAbsolute())
        return folder;
    const FilePath_c base = GetDataPath();
    // An unknown data folder gives an empty path rather than a relative one, and callers take that
    // as "nothing to open".
    return base.IsEmpty() ? FilePath_c() : CombinePaths(base, folder);
}

void ProgramLibrary::FindAndLoadKitFile(const FilePath_c& folder)
{
    const FilePath_c full = ResolveDataFolder(folder);
    if (full.IsEmpty())
        return;
    FilePath_c kit;
    // The found kit is only a proposal: keep is true, so a preset already remembered in this
    // process is loaded instead. kKitSearchLimit bounds the search.
    if (FindFirstKitFile(full, kit, kKitSearchLimit) && !kit.IsEmpty())
        synth.LoadKitFile(RememberPresetPath(kit, true));
    // Raised even when no kit was found, so the search is not repeated for each program name. A
    // folder that could not be resolved returns earlier and leaves the flag down.
    libraryLoaded.store(true);
}

void ProgramLibrary::OpenLibraryFolder(const FilePath_c& folder, bool keep)
{
    if (!synth.sysGlo.IsLoadAttempted())
        synth.sysGlo.LoadFromRegistry();
    const FilePath_c full = ResolveDataFolder(folder);
    if (full.IsEmpty())
        return;
    // The presence of the multi list decides which kind of library the folder is read as. Both
    // calls go through the synth so that an engine's override takes part.
    if (multiProgramList)
        synth.LoadMultiLibrary(full, keep);
    else
        synth.LoadInstrumentLibraries(full, keep);
    libraryLoaded.store(true);
}

void ProgramLibrary::LoadMultiLibrary(const FilePath_c& folder, bool keep)
{
    if (!multiProgramList || !multiBankList)
        return;
    multiProgramList->Rescan(folder, false);
    const FilePath_c remembered = RememberFirstEntry(multiProgramList.get(), keep);
    if (remembered.IsEmpty())
        return;
    // The file is read through layer 0, but this mark makes ReadFxpFile record the path and list
    // positions as those of the multi.
    multiLoading.store(true);
    synth.ReadFxpFile(0, remembered);
    multiLoading.store(false);
}

void ProgramLibrary::LoadInstrumentLibraries(const FilePath_c& folder, bool keep)
{
    // Passes the same guards as a request from the host, so shortly after a setChunk, or when
    // program 0 is already current, it changes nothing.
    synth.ChangeProgramFromHost(0);
    for (int32_t i = 0; i < synth.instrumentCount; ++i) {
        PresetFolderList_c* list = GetProgramList(i);
        if (!list)
            continue;
        list->Rescan(folder, false);
        const FilePath_c remembered = RememberFirstEntry(list, keep);
        if (remembered.IsEmpty())
            continue;
        multiLoading.store(false);
        // Done before the read because ReadFxpFile moves the lists only on success. This way they
        // show the remembered preset's bank even if the file is then refused.
        SyncPresetListsToPath(i, remembered);
        synth.ReadFxpFile(i, remembered);
    }
}

int32_t ProgramLibrary::LoadMultiPreset(const FilePath_c& path)
{
    // A file that cannot be loaded is reported without resetting the sound first.
    if (!IsReadableFxpFile(path))
        return synth.ReadFxpFile(0, path);
    multiLoading.store(true);
    // Keeps SyncMultiListsToPath from redrawing in the middle of the load.
    refreshAfterProgram.store(false);
    // These three are saved because the reset below covers every module. The tuning is also put
    // back after the read, so a multi does not change the user's global tuning.
    const int32_t tune = synth.synGlo.GetValue(0, SynGlo_c::kGlobalTune);
    const int32_t program = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    const int32_t bank = synth.synGlo.GetValue(0, SynGlo_c::kBank);
    {
        // The reset re-initialises every layer and voice: writers on other threads wait, and the
        // audio thread is out of its render meanwhile. The file is read under the reader's own holds.
        Synth::LayerWriteHold writes(synth, 0, synth.instrumentCount);
        bool alreadyBlocked = false;
        if (HoldEventsForLoad(alreadyBlocked)) {
            synth.ResetAllModules();
            // Events are released only if this call blocked them; a block that was already in
            // place belongs to an outer caller.
            if (!alreadyBlocked)
                synth.UnblockEvents();
            synth.UpdateCanProcess();
        }
    }
    // Put back before the read: if the file is refused the old numbers stand, and if it is taken
    // SyncMultiListsToPath overwrites them.
    synth.synGlo.SetValue(0, SynGlo_c::kProgram, program);
    synth.synGlo.SetValue(0, SynGlo_c::kBank, bank);
    const int32_t result = synth.ReadFxpFile(0, path);
    synth.synGlo.SetValue(0, SynGlo_c::kGlobalTune, tune);
    // Writing the value alone is followed by this explicit reaction, so that the engine takes up
    // the restored tuning.
    synth.OnParameterChanged(0, &synth.synGlo, SynGlo_c::kGlobalTune);
    multiLoading.store(false);
    refreshAfterProgram.store(true);
    synth.SelectEditInstrument(0);
    return result;
}

// ---- Selection ------------------------------------------------------------------------------------------------

bool ProgramLibrary::LoadPresetOfLayerPath(int32_t layer, const FilePath_c& path)
{
    const std::string previous = synth.synGloIns.GetText(layer, SynGloIns_c::kPresetLoadPath);
    synth.synGloIns.SetText(layer, SynGloIns_c::kPresetLoadPath, path.Text());
    // Cleared first, because the reaction below may end without reading a file, and an old
    // positive answer would then pass for success.
    lastPresetReadResult.store(0);
    synth.OnParameterChanged(layer, &synth.synGloIns, SynGloIns_c::kPresetLoadPath);
    if (lastPresetReadResult.load() > 0)
        return true;
    // The reader has told the user; the layer keeps the preset it had.
    synth.synGloIns.SetText(layer, SynGloIns_c::kPresetLoadPath, previous);
    return false;
}

void ProgramLibrary::SelectProgram(int32_t layer, int32_t program)
{
    PresetFolderList_c* list = GetProgramList(layer);
    if (!list || layer != synth.GetEditInstrument() || program < 0 || program >= synth.programCount ||
        program >= list->GetCount())
        return;
    const int32_t previous = synth.synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // Silences the redraws of the nested load, so at most one request follows at the end. The
    // previous state is restored, not simply set to true, so an outer caller's silence survives.
    const bool refresh = refreshAfterProgram.exchange(false);
    if (LoadPresetOfLayerPath(layer, EntryPath(list, program))) {
        synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram, program);
        if (!multiProgramList)
            synth.curProgram = program;
    } else {
        // A refused preset may still have left its number in the setting. If 5 was asked for while
        // the loaded file lies at 2, the setting returns to 2.
        synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram,
                                 PositionOfLoaded(list, GetPresetLoadPath(layer), previous));
        synth.curProgram = GetCurrentProgramNumber(multiProgramList != nullptr);
    }
    refreshAfterProgram.store(refresh);
    if (refresh && synth.GetHostKind() != kHostReaper)
        synth.RequestHostDisplayUpdate();
}

void ProgramLibrary::SelectBank(int32_t layer, int32_t bank, bool loadFirst)
{
    PresetFolderList_c* banks = GetBankList(layer);
    PresetFolderList_c* programs = GetProgramList(layer);
    if (!banks || !programs || layer != synth.GetEditInstrument() || bank < 0 || bank >= banks->GetCount())
        return;
    (void)loadFirst;  // the first preset is loaded either way
    const int32_t previousBank = synth.synGloIns.GetValue(layer, SynGloIns_c::kBank);
    const int32_t previousProgram = synth.synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // Rescan replaces the list's contents, so a copy is needed to return to the old bank without
    // reading its folder again.
    const PresetFolderList_c previousList = *programs;
    synth.synGloIns.SetValue(layer, SynGloIns_c::kBank, bank);
    synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram, 0);
    programs->Rescan(EntryPath(banks, bank), false);
    const FilePath_c first = EntryPath(programs, 0);
    // A bank without presets is still entered: the sound stays as it is and the layer's program
    // number becomes 0.
    if (!first.IsEmpty()) {
        if (!LoadPresetOfLayerPath(layer, first)) {
            // A bank whose first preset is refused is not entered.
            *programs = previousList;
            const FilePath_c loaded = GetPresetLoadPath(layer);
            // Entries of the bank list are folders, so the search uses the parent of the loaded
            // file. The program list has to be restored first, or the search for the preset would
            // run over the refused bank.
            synth.synGloIns.SetValue(layer, SynGloIns_c::kBank,
                                     PositionOfLoaded(banks, loaded.GetParent(), previousBank));
            synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram, PositionOfLoaded(programs, loaded, previousProgram));
            return;
        }
        synth.curProgram = 0;
    }
    synth.RefreshEditor();
    currentBank = bank;
}

void ProgramLibrary::SelectMultiProgram(int32_t program)
{
    if (!multiProgramList || program < 0 || program >= synth.programCount || program >= multiProgramList->GetCount())
        return;
    const FilePath_c path = EntryPath(multiProgramList.get(), program);
    const int32_t previous = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    // The numbers move only once the multi was taken.
    if (!path.IsEmpty()) {
        // On refusal the number comes from the path of the multi still loaded, and from the
        // earlier setting only if the list does not show that path.
        const int32_t taken = synth.LoadMultiPreset(path) > 0
                                  ? program
                                  : PositionOfLoaded(multiProgramList.get(), GetMultiLoadPath(), previous);
        synth.synGlo.SetValue(0, SynGlo_c::kProgram, taken);
        synth.curProgram = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    }
    synth.RequestHostDisplayUpdate();
}

void ProgramLibrary::SelectMultiBank(int32_t bank)
{
    if (!multiProgramList || !multiBankList || bank < 0 || bank >= multiBankList->GetCount())
        return;
    const int32_t previousBank = synth.synGlo.GetValue(0, SynGlo_c::kBank);
    const int32_t previousProgram = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    const PresetFolderList_c previousList = *multiProgramList;
    synth.synGlo.SetValue(0, SynGlo_c::kBank, bank);
    synth.synGlo.SetValue(0, SynGlo_c::kProgram, 0);
    const FilePath_c folder = EntryPath(multiBankList.get(), bank);
    if (!folder.IsEmpty())
        multiProgramList->Rescan(folder, false);
    const FilePath_c first = EntryPath(multiProgramList.get(), 0);
    if (!first.IsEmpty()) {
        if (synth.LoadMultiPreset(first) <= 0) {
            // A bank whose first multi is refused is not entered.
            *multiProgramList = previousList;
            const FilePath_c loaded = GetMultiLoadPath();
            synth.synGlo.SetValue(0, SynGlo_c::kBank,
                                  PositionOfLoaded(multiBankList.get(), loaded.GetParent(), previousBank));
            synth.synGlo.SetValue(0, SynGlo_c::kProgram,
                                  PositionOfLoaded(multiProgramList.get(), loaded, previousProgram));
            synth.curProgram = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
            return;
        }
        synth.curProgram = 0;
    } else {
        // No multi was loaded here, so nothing else has brought the editor up to date with the new
        // bank.
        synth.RefreshEditor();
    }
    currentBank = bank;
}

void ProgramLibrary::StepProgram(int32_t layer, bool up)
{
    PresetFolderList_c* list = GetProgramList(layer);
    if (!list)
        return;
    const int32_t current = synth.synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    // The lower limit is applied last on purpose: an empty list gives an upper limit of -1, which
    // the max turns into 0. At the last of 5 entries a step up gives min(5, 4) = 4, equal to the
    // current one, and nothing is reloaded.
    const int32_t next = std::max(std::min(current + (up ? 1 : -1), list->GetCount() - 1), 0);
    if (next != current) {
        synth.SelectProgram(layer, next);
        // A completed step ends the browse, so a later RevertBankBrowse cannot put back the
        // numbers from before it.
        CancelBankBrowse();
    }
}

void ProgramLibrary::StepMultiProgram(bool up)
{
    if (!multiProgramList)
        return;
    const int32_t current = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    synth.SelectMultiProgram(std::max(std::min(current + (up ? 1 : -1), multiProgramList->GetCount() - 1), 0));
}

// ---- Keeping the lists in step -------------------------------------------------------------------------------

void ProgramLibrary::SyncPresetListsToPath(int32_t layer, const FilePath_c& path)
{
    layer = std::clamp(layer, 0, std::max(synth.instrumentCount - 1, 0));
    PresetFolderList_c* banks = GetBankList(layer);
    PresetFolderList_c* programs = GetProgramList(layer);
    if (path.IsEmpty() || !banks || !programs)
        return;
    const int32_t d = std::max(banks->SelectFile(path, true), 0);
    const FilePath_c bankFolder = EntryPath(banks, d);
    FilePath_c used = path;
    // If the bank search fell back to bank 0, the preset may lie elsewhere. The program list then
    // has to show the chosen bank's folder, otherwise bank and program numbers would describe
    // different folders.
    if (!path.IsInside(bankFolder.Text()))
        used = CombinePathText(bankFolder, kPlaceholderPreset);
    const int32_t g = std::max(programs->SelectFile(used, false), 0);
    synth.synGloIns.SetValue(layer, SynGloIns_c::kBank, d);
    synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram, g);
    // The host's number follows a layer only when there is no multi list, and then only the layer
    // being edited.
    if (!multiProgramList && layer == synth.GetEditInstrument())
        synth.curProgram = g;
    if (refreshAfterProgram.load()) {
        synth.RefreshEditor();
        synth.RequestHostDisplayUpdate();
    }
}

void ProgramLibrary::SyncMultiListsToPath(const FilePath_c& path)
{
    if (!multiProgramList || !multiBankList || path.IsEmpty())
        return;
    const int32_t rc = std::max(multiBankList->SelectFile(path, true), 0);
    const int32_t a = std::max(multiProgramList->SelectFile(path, false), 0);
    synth.synGlo.SetValue(0, SynGlo_c::kBank, rc);
    synth.synGlo.SetValue(0, SynGlo_c::kProgram, a);
    synth.curProgram = a;
    // A multi sets all layers at once, so the layers' own list positions no longer describe what
    // is loaded and go back to 0.
    for (int32_t i = 0; i < synth.instrumentCount; ++i) {
        synth.synGloIns.SetValue(i, SynGloIns_c::kBank, 0);
        synth.synGloIns.SetValue(i, SynGloIns_c::kProgram, 0);
    }
    if (refreshAfterProgram.load()) {
        synth.RefreshEditor();
        synth.RequestHostDisplayUpdate();
    }
}

// ---- Bank browsing ----------------------------------------------------------------------------------------------

void ProgramLibrary::BeginBankBrowse(int32_t layer)
{
    browseBank = synth.synGloIns.GetValue(layer, SynGloIns_c::kBank);
    browseProgram = synth.synGloIns.GetValue(layer, SynGloIns_c::kProgram);
    browseActive = true;
}

void ProgramLibrary::CancelBankBrowse()
{
    // -1 means no remembered position; RevertBankBrowse restores only values from 0 up.
    browseBank = -1;
    browseProgram = -1;
    browseActive = false;
}

void ProgramLibrary::RevertBankBrowse(int32_t layer)
{
    if (!browseActive)
        return;
    // The folder is scanned again only if the bank really moved. Only numbers and the list are put
    // back: no preset is loaded, and the browse stays active until CancelBankBrowse.
    if (browseBank >= 0 && browseBank != synth.synGloIns.GetValue(layer, SynGloIns_c::kBank)) {
        synth.synGloIns.SetValue(layer, SynGloIns_c::kBank, browseBank);
        if (PresetFolderList_c* programs = GetProgramList(layer))
            programs->Rescan(EntryPath(GetBankList(layer), browseBank), false);
    }
    if (browseProgram >= 0)
        synth.synGloIns.SetValue(layer, SynGloIns_c::kProgram, browseProgram);
}

// ---- Program numbers and the host's program interface ------------------------------------------------

void ProgramLibrary::setProgram(VstInt32 program)
{
    // Queued rather than run inside the host's call, since a program change can load a file. The
    // number travels as a 16-bit value.
    synth.PostIdleCommand(kCmdHostProgram, 0, static_cast<int16_t>(program), nullptr, nullptr, kPushReplace);
}

void ProgramLibrary::ChangeProgramFromHost(int32_t program)
{
    const uint32_t now = GetSystemMilliseconds();
    // The unsigned difference stays right when the millisecond counter wraps: 100 - 4294967000
    // gives 396, still inside the 1000 ms guard. A stored time of 0 means no setChunk has happened
    // yet.
    const bool afterChunk = now - lastSetChunkTime.load() < kProgramChangeGuardMs && lastSetChunkTime.load() != 0;
    const bool afterOpen = synth.GetHostKind() == kHostFruity && now - synth.openTime.load() < kFruityOpenGuardMs;
    if (afterChunk || afterOpen) {
        // Only the first caller asks for the redraw. A program change sent back from within that
        // request is dropped quietly, which ends the loop.
        if (!hostProgramReentry.exchange(true)) {
            synth.RequestHostDisplayUpdate();
            hostProgramReentry.store(false);
        }
        return;
    }
    const bool multi = multiProgramList != nullptr;
    // Asking for the current program does nothing, so a host that repeats its number does not
    // reload the preset over edited settings.
    if (!synth.opened.load() || program == GetCurrentProgramNumber(multi))
        return;
    if (multi)
        synth.SelectMultiProgram(program);
    else
        synth.SelectProgram(synth.GetEditInstrument(), program);
}

void ProgramLibrary::getProgramName(char* name)
{
    if (!name)
        return;
    name[0] = 0;
    if (!synth.opened.load())
        return;
    Synth::HostCallScope scope(synth);
    // Applies a queued program change first, so that this host reads the name of the program it
    // has just selected.
    if (synth.GetHostKind() == kHostKore)
        synth.DrainIdleQueue();
    synth.getProgramNameIndexed(0, synth.curProgram, name);
}

bool ProgramLibrary::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    if (!text || index < 0 || index >= synth.programCount)
        return false;
    if (!synth.opened.load())
        synth.open();
    if (!libraryLoaded.load()) {
        Synth::HostCallScope scope(synth);
        // Loading the library from inside a name query must not trigger a display request, which
        // could make the host ask for names again.
        const bool refresh = refreshAfterProgram.exchange(false);
        synth.LoadDefaultLibrary();
        refreshAfterProgram.store(refresh);
    }
    CopyProgramName(index, text);
    return true;
}

void ProgramLibrary::CopyProgramName(int32_t index, char* text) const
{
    const PresetFolderList_c* list =
        multiProgramList ? multiProgramList.get() : GetProgramList(synth.GetEditInstrument());
    std::string name = list ? list->GetEntryBaseName(index) : std::string();
    if (name.empty())
        name = "unknown";
    // The caller's buffer needs 28 bytes: up to 27 of the name and the closing zero. A name of 40
    // bytes is cut to 27.
    const size_t n = std::min(name.size(), static_cast<size_t>(kProgramNameChars));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
}

void ProgramLibrary::setProgramName(char* name)
{
    Synth::HostCallScope scope(synth);
    SetProgramNameText(synth.GetEditInstrument(), name ? name : "");
}

void ProgramLibrary::SetProgramNameText(int32_t layer, const char* text)
{
    // The name is kept in the third module row, index 2, so there must be at least 3 rows.
    if (synth.moduleRowCount < 3)
        return;
    const ModuleRow_s& row = synth.moduleRows[2];
    if (!row.paraSet)
        return;
    row.paraSet->SetText(layer, 1, text ? text : "");
    if (Part_c* first = row.GetObject(0))
        synth.RefreshModuleParameters(first, 1, layer, true);
}

int32_t ProgramLibrary::GetCurrentProgramNumber(bool multi)
{
    return multi ? synth.synGlo.GetValue(0, SynGlo_c::kProgram)
                 : synth.synGloIns.GetValue(synth.GetEditInstrument(), SynGloIns_c::kProgram);
}

int32_t ProgramLibrary::SetCurrentProgramNumber(int32_t number, bool multi)
{
    if (multi) {
        synth.synGlo.SetValue(0, SynGlo_c::kProgram, number);
        synth.curProgram = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
    } else {
        synth.synGloIns.SetValue(synth.GetEditInstrument(), SynGloIns_c::kProgram, number);
        synth.curProgram = synth.synGloIns.GetValue(synth.GetEditInstrument(), SynGloIns_c::kProgram);
    }
    // Returns what the setting holds after the write, which callers should use in place of the
    // number they passed.
    return synth.curProgram;
}

int32_t ProgramLibrary::GetInstrumentProgram(int32_t layer)
{
    return synth.synGloIns.GetValue(layer, SynGloIns_c::kProgram);
}
