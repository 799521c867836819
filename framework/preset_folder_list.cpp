// PresetFolderList_c: listing, filtering and sorting one preset folder.
#include "framework/preset_folder_list.h"

#include <algorithm>

#include "framework/file.h"
#include "framework/folder_search.h"
#include "framework/text_util.h"

// Lists the names in one folder, leaves out the excluded ones and sorts the rest. Configure and
// AddExcludedName set limits and filters that take effect at the next Rescan; names already listed
// stay. SelectFile splits a path, runs a Rescan on the containing folder and looks the name up, so
// it replaces both the stored folder and the entries. An index therefore holds only until the next
// rescan.
void PresetFolderList_c::Configure(const ExtensionList_s& list, int32_t max, bool layer)
{
    extensions = list;
    maximum = max < 0 ? 0 : max;
    layerEntry = layer;
}

void PresetFolderList_c::Configure(std::string_view extensionText, int32_t max, bool layer)
{
    ExtensionList_s list;
    AssignBlankSeparatedList(list, extensionText);
    Configure(list, max, layer);
}

void PresetFolderList_c::AddExcludedName(const char* name)
{
    if (!name || excludedCount >= kMaxExcludedNames) return;
    excluded[excludedCount++] = name;
}

bool PresetFolderList_c::AddEntry(const FilePath_c& name)
{
    for (int32_t i = 0; i < excludedCount; ++i)
        if (EqualTextNoCase(name.Text(), excluded[i])) return false;
    entries.push_back(name);
    return true;
}

void PresetFolderList_c::ListFolder(bool folders)
{
    entries.clear();
    // The pseudo-entry takes one place of the maximum: with 208, 207 names are listed.
    const int32_t count = layerEntry ? maximum - 1 : maximum;
    File_c search;
    int32_t added = 0;
    for (const FilePath_c& name : ListFolderEntries(search, folder, folders, extensions)) {
        if (added >= count) break;
        // Only appended names count, so an excluded one uses up no place.
        if (AddEntry(name)) ++added;
    }
}

void PresetFolderList_c::Rescan(const FilePath_c& f, bool folders)
{
    if (f.IsEmpty()) return;
    folder = f;
    ListFolder(folders);
    if (layerEntry) entries.emplace_back("Layer");
    // Sorted after "Layer" joins, so that entry lands at its place in the order, not at the end.
    std::sort(entries.begin(), entries.end(), EntryOrder);
}

int32_t PresetFolderList_c::SelectFile(const FilePath_c& path, bool folders)
{
    if (path.IsEmpty()) return -4;
    FilePath_c name;
    FilePath_c where;
    if (folders) {
        const FilePath_c parent = path.GetParent();
        // For "Banks/A/x" the name is "A" and the folder to list is "Banks".
        name = parent.GetFileName();
        where = parent.GetParent();
    } else {
        name = path.GetFileName();
        where = path.GetParent();
    }
    // Rescan returns early for an empty folder; without this clear, IndexOf could match a name
    // from the previous listing.
    entries.clear();
    Rescan(where, folders);
    return IndexOf(name.Text());
}

FilePath_c PresetFolderList_c::GetEntryText(int32_t index, bool full) const
{
    if (index < 0 || index >= GetCount()) return FilePath_c("empty");
    if (full && !folder.IsEmpty()) return CombinePaths(folder, entries[static_cast<size_t>(index)]);
    return entries[static_cast<size_t>(index)];
}

std::string PresetFolderList_c::GetEntryBaseName(int32_t index) const
{
    if (index < 0 || index >= GetCount()) return EmptyString();
    return entries[static_cast<size_t>(index)].WithoutExtension().Text();
}

int32_t PresetFolderList_c::IndexOf(std::string_view text) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualTextNoCase(entries[i].Text(), text)) return static_cast<int32_t>(i);
    return -3;
}

bool PresetFolderList_c::EntryLess(const FilePath_c& a, const FilePath_c& b) { return FolderNameLess(a, b); }

bool PresetFolderList_c::EntryOrder(const FilePath_c& a, const FilePath_c& b) { return FolderNameOrder(a, b); }
