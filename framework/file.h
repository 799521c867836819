// File_c: one open file (read through the runtime's stream, written atomically) and the handle of
// a folder search; plus the file-system queries the plug-in makes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/file_path.h"

class File_c {
public:
    File_c() = default;
    virtual ~File_c();
    File_c(const File_c&) = delete;
    File_c& operator=(const File_c&) = delete;

    // Files larger than this are not opened for reading unless SetReadLimit says otherwise.
    static constexpr uint64_t kDefaultReadLimit = 64ull * 1024 * 1024;

    // Opens for reading or writing; false for an empty path, a missing folder to write into, or
    // anything but a regular file of at most the read limit to read (a folder, FIFO or device is
    // refused at once, never waited on; the reason is in GetOpenProblem). Reads are binary: line
    // reads strip CR themselves. Written bytes are collected and only replace the file at Close,
    // so a failed save never destroys the old file.
    bool Open(const FilePath_c& path, bool read, bool binary);
    // The largest file Open reads.
    void SetReadLimit(uint64_t bytes) { readLimit = bytes; }
    // Why the last Open for reading failed ("not found", "not a regular file", "too large", ...);
    // empty after a successful one.
    const char* GetOpenProblem() const { return openProblem; }
    // -1 without an open stream for reading, -2 at end of file or on a read error; otherwise
    // reads one line of at most size - 1 bytes, strips the line end (LF, CR, LF) and returns the
    // length. The rest of a line too long for the buffer is skipped, never read as the next line.
    int32_t ReadLine(char* buffer, int32_t size);
    // Reads up to size bytes; the count read, or -1 without an open stream for reading.
    int32_t Read(void* buffer, int32_t size);
    // Appends to the pending contents of a file open for writing; false when none is open.
    bool Write(const void* data, int32_t size);
    // Closes the file. For a written file this is the save: true only when the whole file was
    // stored (temp file + rename; in place where the user may write the file but not its folder,
    // see qx::os::FileWriter); false leaves any old file as it was.
    bool Close();
    // Why the last save failed, at Open for writing or at Close ("the folder does not exist",
    // "cannot replace it: Permission denied", ...); empty after a successful one.
    const std::string& GetSaveProblem() const { return saveProblem; }
    bool IsOpen() const { return stream != nullptr || writing; }

    // The handle side of a folder search (see folder_search.h): reads the folder's entries,
    // hands them out one by one in the order the system gave them, and ends the search.
    bool BeginSearch(const FilePath_c& folder);
    bool NextSearchEntry(std::string& name, bool& isFolder);
    void EndSearch();
    bool IsSearching() const { return searching; }

private:
    std::FILE* stream = nullptr;
    uint64_t readLimit = kDefaultReadLimit;
    const char* openProblem = "";
    bool writing = false;
    std::string writePath;
    std::vector<uint8_t> pending;
    std::string saveProblem;

    // Folder search state: the entries of the searched folder and the next one to look at.
    std::vector<std::pair<std::string, bool>> searchEntries;
    size_t searchNext = 0;
    bool searching = false;
};

// 1 when the path exists (file or folder), 0 when it or a folder on the way is missing, -1 for
// access denied, -2 for any other error.
int32_t PathExists(const FilePath_c& path);
// The process's current folder (empty on failure) and changing it (nothing for an empty path).
FilePath_c GetCurrentFolder();
void SetCurrentFolder(const FilePath_c& path);
// The folder that holds the plug-in library (or program) file; empty when it cannot be read.
FilePath_c GetModuleFolder();
