// ProgramLibrary: the programs of a `Synth`. It keeps the layers' program slots and builds and reads
// the chunks the host stores (a layer's program, the whole bank), reads and writes preset files,
// keeps the preset folder lists (a bank list and a program list per layer, a pair for multis) and
// the remembered library, selects and steps programs and banks, and answers the host's program
// interface (program numbers and names). Outside input (host chunks, preset files) is checked whole
// before anything changes.
//
// Threads: as the `Synth` calls that delegate to it (user-interface side; loads hold the layers
// they change and wait for the audio thread). The marks and flags the render or another thread may
// read are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/chunk_memory.h"
#include "framework/file_path.h"
#include "framework/preset_folder_list.h"
#include "platform/vst/audioeffect.h"

struct FxpChunkView_s;
class Lock_c;
class Synth;

// Holds the parameter locks of layers first..end-1, taken in layer order, for the whole of a load
// (its value writes and its reactions): a host write on any other thread waits for the load, and
// the load for a write in progress. Loads take it before they wait for the audio thread; the
// render never takes it.
class LayerWriteHold {
public:
    LayerWriteHold(Synth& synth, int32_t first, int32_t end);
    ~LayerWriteHold();
    // Lets the layers go before the end of the scope (before a message is shown).
    void Release();
    LayerWriteHold(const LayerWriteHold&) = delete;
    LayerWriteHold& operator=(const LayerWriteHold&) = delete;

private:
    std::vector<Lock_c*> held;
};

class ProgramLibrary {
    // Synth names the marks and multi lists by reference, under the names the engine and the shell's
    // MIDI routing and commands use.
    friend class Synth;

public:
    // Host program changes this soon after a setChunk (or, for one host, after open) are dropped.
    static constexpr uint32_t kProgramChangeGuardMs = 1000;
    static constexpr uint32_t kFruityOpenGuardMs = 1500;
    static constexpr int32_t kProgramNameChars = 27;
    static constexpr int32_t kKitSearchLimit = 512;

    // The library of synth. The whole instance: loads run its layers' locks, the audio hold, the
    // modules, the reactions and the hooks the engine overrides (always called through synth).
    explicit ProgramLibrary(Synth& synth) : synth(synth) {}
    ProgramLibrary(const ProgramLibrary&) = delete;
    ProgramLibrary& operator=(const ProgramLibrary&) = delete;

    // ---- Storage (the constructor's lists, open's program slots) ----
    // A bank list and a program list per layer; false when memory ran out.
    bool AllocateLists(int32_t layers);
    void ReleaseLists();
    // A slot per layer and per effect unit (each with one spare); false when memory ran out.
    bool AllocateSlots(int32_t instrumentSlots, int32_t effectSlots);
    void ReleaseSlots();
    bool HasSlots(int32_t effectSlots) const { return instrumentPrograms && (effectSlots <= 0 || effectPrograms); }
    PresetFolderList_c* GetProgramList(int32_t layer) const;
    PresetFolderList_c* GetBankList(int32_t layer) const;

    // ---- Programs, banks and chunks (program_library.cpp) ----
    VstInt32 getChunk(void** data, bool isPreset);
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
    int32_t SetInstrumentProgramChunk(int32_t slot, const void* data, int32_t size);
    int32_t GetInstrumentProgramChunk(int32_t slot, void** out);
    void StoreInstrumentProgram(int32_t slot);
    void LoadInstrumentProgram(int32_t slot);
    void ReapplyInstrumentProgram(int32_t slot);
    int32_t WriteBankChunk(void** out);
    int32_t ReadBankChunk(const void* data, int32_t size, bool skipControllersAndTuning);
    bool CheckProgramChunk(const uint8_t* data, int32_t size, std::string* problem);
    bool CheckBankChunk(const uint8_t* data, int32_t size, std::string* problem);
    bool HoldEventsForLoad(bool& alreadyBlocked);
    void OnInstrumentProgramsLoaded(int32_t first, int32_t end);
    void InitInstrumentSlots(int32_t first, int32_t end);
    bool IsLoadingBank() const { return loadingBank.load(std::memory_order_acquire); }
    uint32_t GetLastSetChunkTime() const { return lastSetChunkTime.load(std::memory_order_acquire); }
    int32_t GetSoloCount() const { return soloCount; }
    const std::string& GetLastChunkProblem() const { return lastChunkProblem; }

    // ---- Preset files (program_library_files.cpp) ----
    bool WriteFxpFile(int32_t layer, const FilePath_c& path);
    int32_t ReadFxpFile(int32_t layer, const FilePath_c& path);
    bool IsAcceptedFxpId(int32_t id) const;
    bool ReadFxpChunk(const FilePath_c& path, std::vector<uint8_t>& image, FxpChunkView_s& view,
                      std::string& problem);
    bool IsReadableFxpFile(const FilePath_c& path);

    // ---- Preset folders, libraries and selection (program_library_folders.cpp) ----
    FilePath_c GetDataPath();
    FilePath_c ResolveDataFolder(const FilePath_c& folder);
    void SetDefaultPresetPath(const FilePath_c& path);
    FilePath_c RememberPresetPath(const FilePath_c& path, bool keep);
    FilePath_c RememberFirstEntry(const PresetFolderList_c* list, bool keep);
    void RelocateToLibrary(FilePath_c& path);
    void SetMultiLoadPath(const FilePath_c& path);
    void SetPresetLoadPath(int32_t layer, const FilePath_c& path);
    FilePath_c GetMultiLoadPath();
    FilePath_c GetPresetLoadPath(int32_t layer);
    FilePath_c GetDefaultLibraryPath();
    void LoadDefaultLibrary();
    void OpenLibraryFolder(const FilePath_c& folder, bool keep);
    void LoadMultiLibrary(const FilePath_c& folder, bool keep);
    void LoadInstrumentLibraries(const FilePath_c& folder, bool keep);
    int32_t LoadMultiPreset(const FilePath_c& path);
    void FindAndLoadKitFile(const FilePath_c& folder);
    void SelectProgram(int32_t layer, int32_t program);
    void SelectBank(int32_t layer, int32_t bank, bool loadFirst);
    void SelectMultiProgram(int32_t program);
    void SelectMultiBank(int32_t bank);
    bool LoadPresetOfLayerPath(int32_t layer, const FilePath_c& path);
    void StepProgram(int32_t layer, bool up);
    void StepMultiProgram(bool up);
    void SyncPresetListsToPath(int32_t layer, const FilePath_c& path);
    void SyncMultiListsToPath(const FilePath_c& path);
    void BeginBankBrowse(int32_t layer);
    void CancelBankBrowse();
    void RevertBankBrowse(int32_t layer);
    bool IsDefaultLibraryLoaded() const { return libraryLoaded.load(); }
    int32_t GetCurrentBankNumber() const { return currentBank; }

    // ---- Program numbers and the host's program interface (program_library_folders.cpp) ----
    void setProgram(VstInt32 program);
    void getProgramName(char* name);
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    void setProgramName(char* name);
    void CopyProgramName(int32_t index, char* text) const;
    void ChangeProgramFromHost(int32_t program);
    void SetProgramNameText(int32_t layer, const char* text);
    int32_t GetCurrentProgramNumber(bool multi);
    int32_t SetCurrentProgramNumber(int32_t number, bool multi);
    int32_t GetInstrumentProgram(int32_t layer);

private:
    // One list per layer.
    using LayerLists = std::unique_ptr<std::unique_ptr<PresetFolderList_c>[]>;
    // The list of a layer; null outside the layers or before the lists exist.
    PresetFolderList_c* ListOfLayer(const LayerLists& lists, int32_t layer) const;

    Synth& synth;

    // ---- Program slots (allocated by open) ----
    std::unique_ptr<std::unique_ptr<MemC_c>[]> instrumentPrograms;
    std::unique_ptr<std::unique_ptr<MemC_c>[]> effectPrograms;

    // ---- Program and bank state ----
    std::atomic<bool> refreshAfterProgram{true};
    std::atomic<bool> multiLoading{false};
    std::atomic<bool> loadingBank{false};
    // Raised by the engine: a chunk of a whole multi arrived for a layer; a multi is being written
    // instead of a layer program; a host bank chunk is being applied.
    std::atomic<bool> multiChunkMark{false};
    std::atomic<bool> saveAsMultiMark{false};
    std::atomic<bool> bankLoadMark{false};
    std::atomic<uint32_t> lastSetChunkTime{0};
    // What the last preset file read answered (ReadFxpFile), so a selection whose load went through
    // a setting's reaction knows whether the preset was taken.
    std::atomic<int32_t> lastPresetReadResult{0};
    std::atomic<bool> libraryLoaded{false};
    int32_t soloCount = 0;
    int32_t currentBank = 0;
    std::string lastChunkProblem;

    // ---- Preset folder lists (the multi pair only when the engine makes one) ----
    LayerLists programLists;
    LayerLists bankLists;
    std::unique_ptr<PresetFolderList_c> multiProgramList;
    std::unique_ptr<PresetFolderList_c> multiBankList;

    // ---- Bank browsing ----
    int32_t browseBank = -1;
    int32_t browseProgram = -1;
    bool browseActive = false;
    FilePath_c libraryPath;
};
