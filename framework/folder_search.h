// Folder scans: sub-folders, files of given types, and the fill of a preset folder list.
// Every search uses a File_c as its handle; names come back sanitised (FilePath_c).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/extension_list.h"
#include "framework/file.h"
#include "framework/file_path.h"

// Sub-folders whose names do not begin with '.'. First: 0 at the first one, -1 (search closed)
// when there is none or the folder is empty or unreadable. Next: 0, or -1 at the end (closed).
int32_t FindFirstFolder(File_c& search, const FilePath_c& folder, FilePath_c& entry);
int32_t FindNextFolder(File_c& search, int32_t handle, FilePath_c& entry);
// Entries whose names pass HasListedExtension (folders are not excluded); same results.
int32_t FindFirstMatchingFile(File_c& search, const FilePath_c& folder, FilePath_c& entry,
                              const ExtensionList_s& extensions);
int32_t FindNextMatchingFile(File_c& search, int32_t handle, FilePath_c& entry, const ExtensionList_s& extensions);

// The order of folder listings: bytes compared after folding ASCII upper case, taken as signed
// values (so every non-ASCII name sorts before ASCII ones); a prefix comes first.
bool FolderNameLess(const FilePath_c& a, const FilePath_c& b);
// FolderNameLess, with names equal under it ordered by their raw bytes so every machine lists the
// same folder the same way.
bool FolderNameOrder(const FilePath_c& a, const FilePath_c& b);

// The sub-folders when `folders` is set, else the files passing the extension list, sorted by
// FolderNameOrder: a caller that keeps only the first names keeps the same ones whatever the
// file system's order.
std::vector<FilePath_c> ListFolderEntries(File_c& search, const FilePath_c& folder, bool folders,
                                          const ExtensionList_s& extensions);

// The full path of the first file of the folder, in list order, among at most `count` files
// with one of the extensions. False, out untouched, for an empty folder; otherwise out is
// emptied first and the result tells whether a file was found.
bool FindFirstFileOfTypes(const FilePath_c& folder, FilePath_c& out, const ExtensionList_s& extensions, int32_t count);
// FindFirstFileOfTypes with the kit-file types.
inline constexpr const char* kKitFileExtensions = "kit fxb fxp mod";
bool FindFirstKitFile(const FilePath_c& folder, FilePath_c& out, int32_t count);
