// FileDialog_c: the open, save and folder dialogs and the last folder each remembers in the
// registry.
#include "framework/file_dialog.h"

#include <atomic>
#include <cstring>

#include "framework/file.h"
#include "framework/message_box.h"
#include "framework/settings_registry.h"
#include "framework/text_util.h"
#include "platform/os/file_dialog.h"

namespace {

// Shows the system's file dialogs and carries the last used folder from one to the next through
// the registry. Run builds a request from the object's settings, shows it, asks before an
// overwrite and returns the chosen path or an empty one. The registry value name must be set
// before Run, because it is read there and written again in Run and in the destructor. The parent
// window comes from one query shared by all dialogs.
std::atomic<FileDialog_c::ParentWindowQuery> parentWindowQuery{nullptr};

} // namespace

void FileDialog_c::SetParentWindowQuery(ParentWindowQuery query)
{
    parentWindowQuery.store(query);
}

void* FileDialog_c::ParentWindowOf(EngineServices* owner)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the query in between.
    const ParentWindowQuery query = parentWindowQuery.load();
    return query && owner ? query(owner) : nullptr;
}

FileDialog_c::FileDialog_c(EngineServices* o) : owner(o)
{
    AssignBlankSeparatedList(extensions, "*.*");
}

FileDialog_c::~FileDialog_c()
{
    if (!lastFolder.IsEmpty()) WriteRegistryString(registryValueName, lastFolder.Text());
}

void FileDialog_c::SetRegistryValueName(const char* name)
{
    if (name) registryValueName = name;
}

void FileDialog_c::SetStartFolder(const FilePath_c& folder)
{
    startFolder = folder;
}

void FileDialog_c::SetExtensions(const ExtensionList_s& list)
{
    // Only the list's text counts: the entries are split from it anew, not copied.
    AssignBlankSeparatedList(extensions, list.text);
}

void FileDialog_c::SetExtensionsText(const char* text)
{
    AssignBlankSeparatedList(extensions, text ? text : "");
}

FilePath_c FileDialog_c::Run()
{
    if (!owner || extensions.IsEmpty()) return FilePath_c();

    if (startFolder.IsEmpty()) ReadRegistryPath(registryValueName, lastFolder);
    else lastFolder = startFolder;

    qx::os::DialogRequest request;
    request.mode = mode == kDialogSave ? qx::os::DialogMode::Save
                 : mode == kDialogFolder ? qx::os::DialogMode::Folder
                                         : qx::os::DialogMode::Open;
    request.title = title ? title : "";
    request.filterText = description ? description : "";
    request.extensions = extensions.entries;
    // front() needs at least one entry, which the test at the top of Run guarantees.
    request.defaultExtension = extensions.entries.front();
    // The dialog opens in the folder; the process's current folder belongs to the host.
    request.initialFolder = lastFolder.Text();
    request.ownerWindow = ParentWindowOf(owner);

    std::string chosen;
    if (!qx::os::RunFileDialog(request, chosen) || chosen.empty()) return FilePath_c();
    FilePath_c result(chosen);
    if (result.IsEmpty()) return FilePath_c();

    if (request.mode == qx::os::DialogMode::Save && PathExists(result) == 1 &&
        !AskYesNo(request.title.c_str(), "Overwrite existing file ?", request.ownerWindow))
        return FilePath_c();

    // With a fixed start folder Run stores nothing. Otherwise choosing "C:\Banks\a.fxp" stores
    // "C:\Banks". A cancelled dialog or a declined overwrite has returned before this.
    if (startFolder.IsEmpty()) {
        // Remember where the user was: the chosen folder, or the folder of the chosen file.
        lastFolder = request.mode == qx::os::DialogMode::Folder ? result : result.GetParent();
        WriteRegistryString(registryValueName, lastFolder.Text());
    }
    return result;
}

std::u16string Utf8CStringToWide(const char* text, int32_t length)
{
    if (!text) return std::u16string();
    // Any negative length measures the text and adds its NUL, so "ab" gives 3 bytes. A length from
    // 0 up is taken as it is, and the buffer must hold that many.
    const size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    return Utf8ToWide(std::string_view(text, n));
}
