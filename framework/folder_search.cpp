#include "framework/folder_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/preset_folder_list.h"

namespace {

// A name holding a separator cannot be one entry of the folder (Linux allows '\' in names);
// joined to the folder it would reach somewhere else, so it is never listed.
bool IsUsableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos &&
           name.find('/') == std::string::npos;
}

// Walks the open search to the next entry that passes; -1 and the search closed at the end.
int32_t NextPassing(File_c& search, FilePath_c& entry, bool folders, const ExtensionList_s* extensions)
{
    std::string name;
    bool isFolder = false;
    while (search.NextSearchEntry(name, isFolder)) {
        if (!IsUsableName(name)) continue;
        if (folders) {
            if (!isFolder || name[0] == '.') continue;
        } else if (!HasListedExtension(*extensions, name)) {
            continue;
        }
        entry.Assign(name);
        return 0;
    }
    search.EndSearch();
    return -1;
}

int32_t FirstPassing(File_c& search, const FilePath_c& folder, FilePath_c& entry, bool folders,
                     const ExtensionList_s* extensions)
{
    if (folder.IsEmpty()) return -1;
    if (!search.BeginSearch(folder)) return -1;
    return NextPassing(search, entry, folders, extensions);
}

} // namespace

int32_t FindFirstFolder(File_c& search, const FilePath_c& folder, FilePath_c& entry)
{
    return FirstPassing(search, folder, entry, true, nullptr);
}

int32_t FindNextFolder(File_c& search, int32_t handle, FilePath_c& entry)
{
    if (handle < 0) return -1;
    return NextPassing(search, entry, true, nullptr);
}

int32_t FindFirstMatchingFile(File_c& search, const FilePath_c& folder, FilePath_c& entry,
                              const ExtensionList_s& extensions)
{
    return FirstPassing(search, folder, entry, false, &extensions);
}

int32_t FindNextMatchingFile(File_c& search, int32_t handle, FilePath_c& entry, const ExtensionList_s& extensions)
{
    if (handle < 0) return -1;
    return NextPassing(search, entry, false, &extensions);
}

void ListFolderEntries(File_c& search, PresetFolderList_c& list, const FilePath_c& folder, bool folders,
                       const ExtensionList_s& extensions, int32_t count)
{
    if (count <= 0) return;
    std::vector<FilePath_c> names;
    FilePath_c entry;
    int32_t handle = folders ? FindFirstFolder(search, folder, entry)
                             : FindFirstMatchingFile(search, folder, entry, extensions);
    while (handle >= 0) {
        names.push_back(entry);
        const int32_t next = folders ? FindNextFolder(search, handle, entry)
                                     : FindNextMatchingFile(search, handle, entry, extensions);
        if (next < 0) break;
    }
    search.EndSearch();
    std::sort(names.begin(), names.end(), PresetFolderList_c::EntryOrder);
    int32_t added = 0;
    for (const FilePath_c& name : names) {
        if (added >= count) break;
        if (list.AddEntry(name)) ++added;
    }
}

bool FindFirstFileOfTypes(const FilePath_c& folder, FilePath_c& out, const ExtensionList_s& extensions, int32_t count)
{
    if (folder.IsEmpty()) return false;
    out = FilePath_c();
    PresetFolderList_c list;
    list.Configure(extensions, count, false);
    list.Rescan(folder, false);
    if (list.GetCount() == 0) return false;
    out = CombinePaths(folder, list.Entries()[0]);
    return true;
}

bool FindFirstKitFile(const FilePath_c& folder, FilePath_c& out, int32_t count)
{
    ExtensionList_s kit;
    AssignBlankSeparatedList(kit, kKitFileExtensions);
    return FindFirstFileOfTypes(folder, out, kit, count);
}
