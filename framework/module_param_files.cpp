// ModuleManager_c: saving, loading, copying and pasting one module's settings for one layer.
#include "framework/module_param_files.h"

#include <cstring>
#include <memory>
#include <new>

#include "framework/engine_services.h"
#include "framework/message_box.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"
#include "platform/os/files.h"

namespace {

// Moves one module's parameter block for one layer between its parameter set and a file or a
// memory buffer. RunCommand picks the action; for files it first gets a path from AskForPath, and
// an empty path makes the load or save return false. A block starts with the module code and its
// total size, and both are checked before a block is read into a set. A load switches the layer
// off around the change through ApplyBlock, while a paste changes it in place.
constexpr int32_t kBlockHeaderBytes = 12;
constexpr const char* kModuleSaveCaption = "Module Save Error";

// Reads four bytes, lowest first, whatever the machine's byte order: 10 27 00 00 (hex) gives
// 10000. The shifts are done unsigned so that a high top byte cannot overflow a signed value; such
// a word comes out negative, and as a size it fails the callers' lower bound.
int32_t ReadWord(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Static storage, so a copied block outlives the manager that wrote it.
uint8_t gCopyBufferA[kCopyBufferSize];
uint8_t gCopyBufferB[kCopyBufferSize];

} // namespace

uint8_t* ProcessCopyBufferA() { return gCopyBufferA; }
uint8_t* ProcessCopyBufferB() { return gCopyBufferB; }

// The dialog member is initialized before the owner member, but the name owner here means the
// constructor's argument, so the dialog gets a set value.
ModuleManager_c::ModuleManager_c(EngineServices* owner, uint8_t* saveBuffer, uint8_t* copyBufferA, uint8_t* copyBufferB)
    : dialog(owner), owner(owner), saveBuffer(saveBuffer), copyA(copyBufferA), copyB(copyBufferB)
{
}

ModuleManager_c::~ModuleManager_c() = default;

FilePath_c ModuleManager_c::AskForPath(const char* moduleName, int32_t mode)
{
    if (!(owner && owner->GetProductText(productText)))
        return FilePath_c();
    // Title and description are kept in members because the dialog is handed pointers into them,
    // which must stay valid while it runs.
    dialogTitle = moduleName;
    dialogDescription = std::string(moduleName) + " Module Parameters";
    dialog.description = dialogDescription.c_str();
    dialog.title = dialogTitle.c_str();
    dialog.SetExtensionsText("*.MOD");
    dialog.SetRegistryValueName((productText + "_MOD_" + moduleName).c_str());
    dialog.mode = mode;
    if (owner) owner->RegisterModuleFolder(moduleName);
    return dialog.Run();
}

void ModuleManager_c::RunCommand(Part_c* module, int32_t set, int32_t command, const char* moduleName)
{
    if (!owner || !module || !moduleName)
        return;
    switch (command) {
    case kModuleLoad:
        LoadModFile(module, AskForPath(moduleName, kDialogOpen), set);
        // The editor is refreshed after load, paste and reset, whether or not they succeeded; save
        // and copy leave the module's values alone.
        if (owner) owner->RefreshEditor();
        break;
    case kModuleSave:
        SaveModFile(module, AskForPath(moduleName, kDialogSave), set);
        break;
    case kModuleCopyA:
        CopyToBufferA(module, set);
        break;
    case kModulePasteA:
        PasteFromBufferA(module, set);
        if (owner) owner->RefreshEditor();
        break;
    case kModuleReset:
        module->ResetParameters(set, set + 1);
        if (owner) owner->RefreshEditor();
        break;
    case kModuleCopyB:
        CopyToBufferB(module, set);
        break;
    case kModulePasteB:
        PasteFromBufferB(module, set);
        if (owner) owner->RefreshEditor();
        break;
    default:
        break;
    }
}

// BeginLayerLoad is tested last, so a missing set or layer returns before anything needs undoing.
// Once it succeeds, each path must reach EndLayerLoad.
bool ModuleManager_c::ApplyBlock(Part_c* module, const uint8_t* block, int32_t size, int32_t set)
{
    ParaSet_c* paraSet = module->GetParaSet();
    Instrument_c* layer = owner ? owner->GetLayerObject(set) : nullptr;
    // The layer alone renders nothing while its settings are replaced; the voice table stays the
    // audio thread's.
    if (!paraSet || !layer || !owner->BeginLayerLoad(set))
        return false;
    const bool read = paraSet->ReadBlock(block, size, set) >= 0;
    // A refused block is not announced to the module, the followers or the engine.
    if (read) {
        module->ParameterChanged(set, -1);
        owner->PropagateToFollowers(-1);
        owner->OnInstrumentProgramLoaded(set);
    }
    owner->EndLayerLoad(set);
    return read;
}

bool ModuleManager_c::LoadModFile(Part_c* module, const FilePath_c& path, int32_t set)
{
    if (!module || !owner || !owner->GetLayerObject(set) || !owner->GetProductText(productText) || path.IsEmpty())
        return false;
    if (!file.Open(path, true, true))
        return false;
    bool ok = false;
    uint8_t header[8];
    if (file.Read(header, 8) == 8) {
        // The size counts the whole block, including the 8 bytes already read: for 100, another 92
        // must follow.
        const int32_t size = ReadWord(header + 4);
        // The size word comes from the file: it must cover a block header and stay within what
        // a parameter block can be, so a crafted file cannot ask for a huge allocation.
        if (ReadWord(header) == module->GetModuleCode() && size >= kBlockHeaderBytes && size <= kSaveBufferSize) {
            // The non-throwing form gives null when memory runs out, so the load returns false and
            // the file is still closed.
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
            if (block) {
                std::memcpy(block.get(), header, 8);
                // A file shorter than its size word fails here, before the layer is touched.
                if (file.Read(block.get() + 8, size - 8) == size - 8)
                    ok = ApplyBlock(module, block.get(), size, set);
            }
        }
    }
    file.Close();
    return ok;
}

bool ModuleManager_c::SaveModFile(Part_c* module, const FilePath_c& path, int32_t set)
{
    if (!module || !saveBuffer || path.IsEmpty() || !module->GetParaSet())
        return false;
    // The block is built in memory first, so a set that yields no bytes never gets as far as
    // opening the file.
    const int32_t bytes = module->GetParaSet()->WriteBlockInto(saveBuffer, kSaveBufferSize, set);
    if (bytes <= 0)
        return false;
    // Close is the save itself: the old file stays unless every byte was stored.
    const bool opened = file.Open(path, false, true);
    const bool written = opened && file.Write(saveBuffer, bytes);
    // Close comes before the written test so that an opened file is closed even after a failed
    // write.
    if (opened && file.Close() && written)
        return true;
    // The user chose the file: a failed save says which file and why, as a preset's does.
    const std::string text = "The module parameters could not be saved!\n" + qx::os::NativePath(path.Text()) + "\n" +
                             (file.GetSaveProblem().empty() ? std::string("the data was not written") : file.GetSaveProblem());
    ShowErrorMessage(kModuleSaveCaption, text.c_str(), FileDialog_c::ParentWindowOf(owner));
    return false;
}

bool ModuleManager_c::CopyToBuffer(Part_c* module, int32_t set, uint8_t* buffer)
{
    ParaSet_c* paraSet = module ? module->GetParaSet() : nullptr;
    // WriteBlock is given no capacity, so the size must be checked beforehand: 16383 bytes pass,
    // 16384 are refused. A refusal here leaves the earlier copy in the buffer.
    if (!paraSet || !buffer || !paraSet->HasSet(set) || paraSet->GetBlockSize(set) >= kCopyBufferSize)
        return false;
    return paraSet->WriteBlock(buffer, set) > 0;
}

bool ModuleManager_c::PasteFromBuffer(Part_c* module, int32_t set, const uint8_t* buffer)
{
    ParaSet_c* paraSet = module ? module->GetParaSet() : nullptr;
    if (!paraSet || !buffer || !paraSet->HasSet(set))
        return false;
    const int32_t tag = ReadWord(buffer);
    const int32_t size = ReadWord(buffer + 4);
    // Tag 0 means nothing has been copied yet, as the buffers start zeroed. The code must match
    // because a block from another kind of module would not fit this set.
    if (tag == 0 || tag != module->GetModuleCode() || size < kBlockHeaderBytes || size > kCopyBufferSize)
        return false;
    // The layer keeps playing; its modules are told so they do not keep stale settings.
    if (paraSet->ReadBlock(buffer, size, set) < 0)
        return false;
    module->ParameterChanged(set, -1);
    owner->OnInstrumentProgramLoaded(set);
    return true;
}
