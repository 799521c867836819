// File and folder access with UTF-8 paths (UTF-16 at the Windows calls).
// Paths found in stored data may use '\': the Linux implementation of every function below maps
// it to '/' first (NativePath), the Windows one maps '/' to '\'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace qx::os {

// '\' -> '/' on Linux, '/' -> '\' on Windows.
std::string NativePath(std::string path);

// fopen / _wfopen with a runtime mode ("rb", "wt", ...); nullptr on failure or an empty path.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// Why a file was not opened for reading.
enum class ReadOpenResult { Opened, Missing, NotAFile, TooLarge, Denied, Error };
// Opens a file for reading ("rb") only when it is a regular file (a link is followed) of at most
// maxBytes: a folder, a FIFO, a device or a pipe is refused without ever blocking, and the size
// is checked before anything is read. Every file the plug-in reads goes through here.
std::FILE* OpenRegularFileForReading(const std::string& utf8Path, uint64_t maxBytes, ReadOpenResult* result);
// A short text for the result ("not found", "not a regular file", ...).
const char* DescribeReadOpenResult(ReadOpenResult result);

// Reads the whole file; false (out untouched) when it cannot be read or is larger than maxBytes.
bool ReadFileBytes(const std::string& utf8Path, std::vector<uint8_t>& out, size_t maxBytes);

// A file written as a stream, as WriteFileAtomically writes it: the data go to the temp name
// AtomicWriteTempPath(target) in the target's folder, and Finish flushes it and renames it over
// the target (Windows: MoveFileExW REPLACE_EXISTING). Until Finish succeeds the old file stays as
// it was; a failure, Abandon or the destructor removes the temp file. An existing file's
// permissions are kept (Linux). A file the user may not write, or one with no write bit at all
// (even for root), is refused as Windows refuses a read-only file: "cannot replace it: Permission
// denied", the file untouched (Linux).
// Linux: a symbolic link (or a chain of them, relative or absolute) is followed to the file it
// names, so the link stays a link and that file takes the data; a dangling link's target is
// created. A device or a FIFO is written in place, never renamed over: a FIFO nobody reads is
// refused at once rather than waited for. A folder is refused. An existing file the user may
// write but not replace (no temp file can go in its folder, or a sticky folder such as /tmp
// refuses the rename over another's file) is written in place at Finish, from memory, and never
// at the cost of the only copy. The file is locked (flock, exclusive) for the whole save, so that
// two saves of it, from two processes or two writers of one, take turns; a lock that another
// program holds longer than 5 seconds refuses the save, the file as it was ("cannot write: another
// save or program kept the file locked for 5 seconds"). First the old contents are copied to
// "Backups" in the plug-in's own settings folder (a folder kept once made, its owner's alone) and
// synced (where that copy cannot be made, the save is refused with the file as it was: "cannot
// keep a copy of the old file in <folder>: <reason>"), then the room the whole new contents need is
// taken from the first byte (a full disk or a size limit fails there, nothing overwritten), then
// the file is written, cut to the new length, synced and read back: the save is done only when the
// file holds the new contents. A write into the file that fails puts the old contents back from
// the copy, but only while the file holds nothing but this save's bytes (each the new or the old
// byte at its offset): bytes that a program taking no lock wrote meanwhile are left as they are.
// Where the old contents are not put back, or the file read back holds another's bytes ("cannot
// write: another program wrote into the file meanwhile"), the error names the copy ("... its old
// contents are kept in <copy>"), which stays: a later save's copy takes a name of its own
// ("<stem> (2)<ext>" and on), and once a file's copies take all 100 names, the oldest of them is
// replaced. A save that succeeds, or a failure that left the file as it was, removes the copy.
// Error texts name the step and give the system's reason: "cannot create it: File name too long",
// "cannot replace it: Read-only file system", "cannot write: No space left on device", ...
// One thread uses a writer at a time; writers of different paths do not wait for each other, but
// for the moment a save in place takes to choose its copy's name.
class FileWriter {
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool Open(const std::string& utf8Path);
    bool Write(const void* data, size_t size);
    bool Finish();
    void Abandon();

    bool IsOpen() const { return system != nullptr; }
    // Why the last call failed, in a few words and the system's reason ("no process reads the FIFO",
    // "is a folder", "cannot create it: File name too long", ...).
    const std::string& Error() const { return error; }

    struct System;  // the system's handle and paths (files_linux.cpp, files_win.cpp)

private:
    void Release();  // closes the handle, removes an unrenamed temp file, frees the temp name

    System* system = nullptr;
    std::string error;
};

#if !defined(_WIN32)
// Tests only: the call that makes the writes of an in-place save into the file (the new contents,
// and old contents put back) in place of ::pwrite, so a test can fail them; nullptr puts ::pwrite
// back. The product never sets it.
using InPlaceWrite = ssize_t (*)(int fd, const void* data, size_t size, off_t offset);
void SetInPlaceWriteForTesting(InPlaceWrite write);
#endif

// The whole data through a FileWriter: false (the old file as it was) on any failure.
bool WriteFileAtomically(const std::string& utf8Path, const void* data, size_t size);
// The same with the reason of a failure, as FileWriter::Error gives it.
bool WriteFileAtomically(const std::string& utf8Path, const void* data, size_t size, std::string& error);
// The temp name a write to a path uses, beside the file a link names. Linux: a hidden, short name
// from the file's name and the process id, "<folder>/.<first bytes of the name>-<hash>.<pid>.qxtmp",
// created exclusively (a numbered variant when a stranger's file holds it). Windows:
// "<path>.<process id>.qxtmp".
std::string AtomicWriteTempPath(const std::string& utf8Path);

enum class PathKind { Missing, File, Folder, Denied, Error };
// Missing = not found (the file or a folder on the way); Denied = access denied; Error = other.
PathKind QueryPath(const std::string& utf8Path);

struct FolderEntry {
    std::string name;
    bool isFolder;
};
// The entries of a folder without "." and "..", in the order the system returns them; `out` is
// replaced. False when the folder cannot be read.
bool ListFolder(const std::string& utf8Path, std::vector<FolderEntry>& out);

// Creates the folder and any missing parents; true when it exists as a folder afterwards.
bool MakeFolder(const std::string& utf8Path);
// Removes a file (not a folder); true when removed.
bool RemoveFile(const std::string& utf8Path);

// The process's current folder (empty on failure) and changing it (false for an empty path).
std::string CurrentFolder();
bool SetCurrentFolder(const std::string& utf8Path);

// Full path of the module (plug-in DLL/.so or program) that contains this code; empty on failure.
std::string OwnModulePath();

} // namespace qx::os
