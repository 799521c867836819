// PresetFolderList_c: the sorted listing of one folder behind preset browsing: either the files
// with listed extensions or the sub-folders (banks are folders of programs), with an optional
// pseudo-entry "Layer" and up to three names that are never listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/extension_list.h"
#include "framework/file_path.h"

inline constexpr int32_t kMaxFolderEntries = 208;
inline constexpr int32_t kMaxExcludedNames = 3;

class PresetFolderList_c {
public:
    PresetFolderList_c() = default;
    virtual ~PresetFolderList_c() = default;

    // Copies the extension list (empty = every file), sets the maximum and the "Layer" flag.
    void Configure(const ExtensionList_s& extensions, int32_t maximum, bool layerEntry);
    void Configure(std::string_view extensionText, int32_t maximum, bool layerEntry);
    // Keeps the pointer (the text must outlive the list) while fewer than three are kept.
    void AddExcludedName(const char* name);

    // Lists the folder again: at most `maximum` entries ("Layer" included), in list order.
    // Nothing happens for an empty folder.
    void Rescan(const FilePath_c& folder, bool folders);
    // Rescans the folder that holds the path (folders: the folder above the path's folder) and
    // returns the index of the path's name (folders: of its folder); -4 for an empty path, -3
    // when the name is not listed.
    int32_t SelectFile(const FilePath_c& path, bool folders);

    // The entry, or with `full` the folder joined with it; "empty" past the end.
    FilePath_c GetEntryText(int32_t index, bool full) const;
    // The entry without its extension; empty past the end.
    std::string GetEntryBaseName(int32_t index) const;
    // Index of the first entry equal to the text, ignoring case; -3 when none.
    int32_t IndexOf(std::string_view text) const;

    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }
    const std::vector<FilePath_c>& Entries() const { return entries; }
    const FilePath_c& GetFolder() const { return folder; }
    int32_t GetMaximum() const { return maximum; }

    // Appends a name unless it is one of the excluded names (ignoring case); true when appended.
    bool AddEntry(const FilePath_c& name);

    // The list order: bytes compared after folding ASCII upper case, taken as signed values (so
    // every non-ASCII name sorts before ASCII ones); a prefix comes first.
    static bool EntryLess(const FilePath_c& a, const FilePath_c& b);
    // EntryLess, with names equal under it ordered by their raw bytes so every machine lists the
    // same folder the same way.
    static bool EntryOrder(const FilePath_c& a, const FilePath_c& b);

private:
    void ListFolder(bool folders);

    int32_t maximum = kMaxFolderEntries;
    std::vector<FilePath_c> entries;
    FilePath_c folder;
    ExtensionList_s extensions;
    bool layerEntry = false;
    const char* excluded[kMaxExcludedNames] = {};
    int32_t excludedCount = 0;
};
