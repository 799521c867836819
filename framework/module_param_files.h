// ModuleManager_c: the settings of one module for one layer saved to a module parameter file
// (".MOD": exactly one stored parameter block), loaded back, copied into one of two clipboards
// shared by every plug-in instance in the process, pasted into a module of the same kind, or
// reset. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "framework/file.h"
#include "framework/file_dialog.h"

class Part_c;
class EngineServices;

inline constexpr int32_t kCopyBufferSize = 16384;
// The save buffer a manager writes into is the engine's chunk buffer.
inline constexpr int32_t kSaveBufferSize = 4000000;

enum ModuleCommand_e : int32_t {
    kModuleLoad = 0,
    kModuleSave = 1,
    kModuleCopyA = 2,
    kModulePasteA = 3,
    kModuleReset = 4,
    kModuleCopyB = 5,
    kModulePasteB = 6,
};

class ModuleManager_c {
public:
    // The buffers are not owned: the save buffer holds kSaveBufferSize bytes, the copy buffers
    // kCopyBufferSize bytes each (see ProcessCopyBufferA/B).
    ModuleManager_c(EngineServices* owner, uint8_t* saveBuffer, uint8_t* copyBufferA, uint8_t* copyBufferB);
    virtual ~ModuleManager_c();
    ModuleManager_c(const ModuleManager_c&) = delete;
    ModuleManager_c& operator=(const ModuleManager_c&) = delete;

    // Runs a ModuleCommand_e on the module's set; nothing without an owner, a module or a name.
    virtual void RunCommand(Part_c* module, int32_t set, int32_t command, const char* moduleName);
    virtual bool LoadModFile(Part_c* module, const FilePath_c& path, int32_t set);
    virtual bool SaveModFile(Part_c* module, const FilePath_c& path, int32_t set);
    virtual bool CopyToBuffer(Part_c* module, int32_t set, uint8_t* buffer);
    virtual bool PasteFromBuffer(Part_c* module, int32_t set, const uint8_t* buffer);
    bool CopyToBufferA(Part_c* module, int32_t set) { return CopyToBuffer(module, set, copyA); }
    bool CopyToBufferB(Part_c* module, int32_t set) { return CopyToBuffer(module, set, copyB); }
    bool PasteFromBufferA(Part_c* module, int32_t set) { return PasteFromBuffer(module, set, copyA); }
    bool PasteFromBufferB(Part_c* module, int32_t set) { return PasteFromBuffer(module, set, copyB); }

    FileDialog_c& GetDialog() { return dialog; }

private:
    // Sets the dialog up for a load or a save of the module's files and runs it; empty on cancel.
    FilePath_c AskForPath(const char* moduleName, int32_t mode);
    // Replaces the set with a stored block while the layer is off, then announces every parameter.
    bool ApplyBlock(Part_c* module, const uint8_t* block, int32_t size, int32_t set);

    File_c file;
    FileDialog_c dialog;
    EngineServices* owner;
    uint8_t* saveBuffer;
    uint8_t* copyA;
    uint8_t* copyB;
    std::string productText;
    std::string dialogTitle;
    std::string dialogDescription;
};

// The two process-wide copy buffers, zero at start, shared by every plug-in instance.
uint8_t* ProcessCopyBufferA();
uint8_t* ProcessCopyBufferB();
