// Folder scans for sub-folders and typed files, and the fill of a preset folder list.
#include "framework/folder_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/text_util.h"

namespace {

// Bytes of non-ASCII UTF-8 text turn negative here, whatever sign the platform gives plain char:
// 'Z' folds to 122, while 0xC3 becomes -61.
signed char FoldSigned(char c)
{
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return static_cast<signed char>(c);
}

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
        // Comes before the name[0] test below, which relies on empty names being gone.
        if (!IsUsableName(name)) continue;
        if (folders) {
            if (!isFolder || name[0] == '.') continue;
        } else if (!HasListedExtension(*extensions, name)) {
            continue;
        }
        entry.Assign(name);
        return 0;
    }
    // A scan that runs to the end is closed here, and entry keeps its last value.
    search.EndSearch();
    return -1;
}

// The scan position lives in search, and the 0 returned on success is only a status, so one File_c
// serves one scan at a time.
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
    // A negative handle means the scan has ended or never began, so search is left alone.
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

bool FolderNameLess(const FilePath_c& a, const FilePath_c& b)
{
    const std::string& x = a.Text();
    const std::string& y = b.Text();
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const signed char cx = FoldSigned(x[i]);
        const signed char cy = FoldSigned(y[i]);
        // The first differing byte decides: "Bass" and "bank" part at 's' against 'n', so "bank"
        // comes first.
        if (cx != cy) return cx < cy;
    }
    return x.size() < y.size();
}

// std::sort is not stable, so names that fold alike need a tie-break: "Kit" and "kit" are equal
// both ways under FolderNameLess, then 'K' (75) goes before 'k' (107).
bool FolderNameOrder(const FilePath_c& a, const FilePath_c& b)
{
    if (FolderNameLess(a, b)) return true;
    if (FolderNameLess(b, a)) return false;
    return a.Text() < b.Text();
}

std::vector<FilePath_c> ListFolderEntries(File_c& search, const FilePath_c& folder, bool folders,
                                          const ExtensionList_s& extensions)
{
    std::vector<FilePath_c> names;
    FilePath_c entry;
    int32_t handle = folders ? FindFirstFolder(search, folder, entry)
                             : FindFirstMatchingFile(search, folder, entry, extensions);
    // handle keeps the 0 of the first call, so the loop ends through the break on next.
    while (handle >= 0) {
        names.push_back(entry);
        const int32_t next = folders ? FindNextFolder(search, handle, entry)
                                     : FindNextMatchingFile(search, handle, entry, extensions);
        if (next < 0) break;
    }
    // The find that reached the end has already closed the search, so EndSearch can run twice in a
    // row.
    search.EndSearch();
    std::sort(names.begin(), names.end(), FolderNameOrder);
    return names;
}

bool FindFirstFileOfTypes(const FilePath_c& folder, FilePath_c& out, const ExtensionList_s& extensions, int32_t count)
{
    if (folder.IsEmpty()) return false;
    // folder is read again below, so it must not be the same object as out.
    out = FilePath_c();
    if (count <= 0) return false;
    File_c search;
    const std::vector<FilePath_c> names = ListFolderEntries(search, folder, false, extensions);
    if (names.empty()) return false;
    // The whole folder has been listed and sorted by now, so any positive count gives the same
    // file, the lowest under FolderNameOrder.
    out = CombinePaths(folder, names[0]);
    return true;
}

bool FindFirstKitFile(const FilePath_c& folder, FilePath_c& out, int32_t count)
{
    ExtensionList_s kit;
    AssignBlankSeparatedList(kit, kKitFileExtensions);
    return FindFirstFileOfTypes(folder, out, kit, count);
}
