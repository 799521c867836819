// Saves in place: a file the user may write but not replace is overwritten where it lies, with a
// synced copy of its old contents kept until the new ones are safely written (files.h, FileWriter).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/files_linux_internal.h"
#include "platform/os/os_internal.h"

namespace qx::os {
namespace {

using detail::MakeFolderNative;
using detail::ParentOf;
using detail::Reason;
using detail::SyncFolder;
using detail::WriteAll;
using detail::WriteEverything;

// The call that makes the in-place save's writes into the file: ::pwrite, unless a test set
// another (SetInPlaceWriteForTesting).
InPlaceWrite inPlaceWrite = &::pwrite;

// Writes everything from `offset` on through inPlaceWrite; false with errno set.
bool WriteAllIntoFile(int fd, const uint8_t* p, size_t size, off_t offset)
{
    return WriteEverything([fd](const uint8_t* q, size_t n, off_t at) { return inPlaceWrite(fd, q, n, at); }, p,
                           size, offset);
}

bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

// Reads the first `size` bytes of the file a chunk at a time and hands each to
// check(offset, bytes, count), which says 0 to go on, else what to return. 0, or what a check
// said, or why the file could not be read (EIO when it ends early).
template <typename Check>
int CheckBytes(int fd, off_t size, Check&& check)
{
    std::vector<uint8_t> chunk(1 << 16);
    for (off_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(chunk.size())));
        const ssize_t n = ::pread(fd, chunk.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        if (const int why = check(at, chunk.data(), static_cast<size_t>(n)))
            return why;
        at += n;
    }
    return 0;
}

// Copies the first `size` bytes of `from` to `to`, a chunk at a time. A chunk of zeros at or past
// `zerosFrom` is not written, so a sparse file's holes stay holes in its copy and take no room;
// `to` is then given its length. `intoFile`: `to` is the saved file, written through inPlaceWrite.
// 0, or why not.
int CopyContents(int from, int to, off_t size, off_t zerosFrom, bool intoFile)
{
    const int err = CheckBytes(from, size, [&](off_t at, const uint8_t* bytes, size_t n) {
        if (at >= zerosFrom && AllZero(bytes, n))
            return 0;
        const bool ok = intoFile ? WriteAllIntoFile(to, bytes, n, at) : WriteAll(to, bytes, n, at);
        return ok ? 0 : errno;
    });
    if (err != 0)
        return err;  // an error, or the file got shorter meanwhile (EIO)
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

// Where an in-place save keeps the old contents while it overwrites them: a folder of the
// plug-in's own settings, which its user may write (the saved file's folder is one the user may
// not). Empty when there is no such folder.
std::string BackupFolder()
{
    const std::string settings = detail::OwnSettingsFolder();
    return settings.empty() ? settings : settings + "/Backups";
}

// The file name of the n-th copy of a file kept at once: the name itself, then "Pad (2).fxp", ...,
// cut so that the folder can hold it.
std::string BackupName(const std::string& target, int n)
{
    const std::string name = target.substr(target.rfind('/') + 1);
    if (n == 1)
        return name;
    const size_t dot = name.rfind('.');
    const std::string extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    const std::string number = " (" + std::to_string(n) + ")";
    size_t stem = name.size() - extension.size();
    while (stem > 0 && (stem + number.size() + extension.size() > NAME_MAX ||
                        (static_cast<uint8_t>(name[stem]) & 0xC0) == 0x80))
        --stem;  // shorter, and never inside a UTF-8 sequence
    return name.substr(0, stem) + number + extension;
}

// Opens the backup folder, made (with its parents) when missing. It stays once made, since a save
// that removed it when done could do so between another save's making it and creating its copy in
// it; and it is its owner's alone whatever the umask, as it holds copies of the user's files (a
// folder made open to all is narrowed; another's is left as it is). -1 (errno set) on failure.
int OpenBackupFolder(const std::string& folder)
{
    bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno == ENOENT && MakeFolderNative(ParentOf(folder), 0))
        made = ::mkdir(folder.c_str(), 0700) == 0;
    if (made)
        SyncFolder(ParentOf(folder));
    else if (errno != EEXIST)
        return -1;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid())
        ::fchmod(fd, 0700);
    return fd;
}

// How long a save waits for a lock that another save or program holds: one that holds it for
// ever must not hang the host's editor.
constexpr auto kLockWait = std::chrono::seconds(5);

// Takes an exclusive flock on the descriptor, trying again every 10 ms while another holds it, for
// kLockWait at most. 0, EWOULDBLOCK when it stayed held, or why not. A file system that keeps no
// locks (an NFS mount without its lock service) saves as it did before locks were taken: 0.
int LockExclusively(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
            return 0;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return errno;
        ::usleep(10000);
    }
    return 0;
}

// How many copies of one name the backup folder holds at once.
constexpr int kCopiesOfAName = 100;

// Creates the file of a copy in the backup folder, which the caller holds locked: under the first
// free name of "Pad.fxp", "Pad (2).fxp", ...; when all are taken (copies left by saves that ended
// before they removed theirs), the oldest of them is replaced, so such leftovers never refuse a
// save. Exclusively, so that nothing already at the name is opened. -1 (errno set) on failure.
int CreateCopyFile(int folder, const std::string& target, std::string& name)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::string oldest;
    timespec oldestTime{};
    for (int n = 1; n <= kCopiesOfAName; ++n) {
        name = BackupName(target, n);
        const int copy = ::openat(folder, name.c_str(), flags, 0600);
        if (copy >= 0 || errno != EEXIST)
            return copy;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (oldest.empty() || st.st_mtim.tv_sec < oldestTime.tv_sec ||
             (st.st_mtim.tv_sec == oldestTime.tv_sec && st.st_mtim.tv_nsec < oldestTime.tv_nsec))) {
            oldest = name;
            oldestTime = st.st_mtim;
        }
    }
    if (oldest.empty()) {
        errno = EEXIST;
        return -1;
    }
    name = oldest;
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        return -1;
    return ::openat(folder, name.c_str(), flags, 0600);
}

// The copy an in-place save keeps of the old contents until the new ones are safely written.
struct Backup {
    std::string folder;
    std::string path;

    // Removes the copy; the folder stays for other saves.
    void Remove()
    {
        if (path.empty())
            return;
        ::unlink(path.c_str());
        path.clear();
    }
};

// Copies the first `size` bytes of the open file to a new file in the backup folder and syncs it.
// False, with the reason in `error` and no copy left behind, when that copy cannot be made.
bool KeepBackup(int fd, off_t size, const std::string& target, Backup& backup, std::string& error)
{
    backup.folder = BackupFolder();
    if (backup.folder.empty()) {
        error = "cannot keep a copy of the old file: no settings folder";
        return false;
    }
    const auto fail = [&](int err) {
        error = Reason(("cannot keep a copy of the old file in " + backup.folder).c_str(), err);
        return false;
    };
    const int folder = OpenBackupFolder(backup.folder);
    if (folder < 0)
        return fail(errno);
    // Locked while a name is chosen, so that two saves never take the same oldest copy.
    int copy = -1;
    int why = LockExclusively(folder);
    std::string name;
    if (why == 0) {
        copy = CreateCopyFile(folder, target, name);
        why = errno;
    }
    ::close(folder);
    if (copy < 0)
        return fail(why);
    backup.path = backup.folder + "/" + name;
    int err = CopyContents(fd, copy, size, 0, false);
    if (err == 0 && ::fsync(copy) != 0)
        err = errno;
    if (::close(copy) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        backup.Remove();
        return fail(err);
    }
    SyncFolder(backup.folder);
    return true;
}

// Writes the contents from the first byte, cuts the file to their length and syncs it. 0, or why not.
int WriteContents(int fd, const std::vector<uint8_t>& data)
{
    const off_t size = static_cast<off_t>(data.size());
    struct stat st {};
    if (!WriteAllIntoFile(fd, data.data(), data.size(), 0) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0 ||
        ::fstat(fd, &st) != 0)
        return errno;
    return st.st_size == size ? 0 : EIO;
}

// What a look at a file's bytes says when one of them is not what it may be.
constexpr int kOthersBytes = -1;

// Whether the file holds only bytes this save put there, after its overwrite failed: its length
// one the save gave it (the room taken, or the new length), and at every offset the new byte, or
// the old one (from the copy), or past the old end a zero of the room taken. 0, kOthersBytes when
// another wrote into it meanwhile, or why it could not be read.
int HoldsOwnBytes(int fd, int copy, const std::vector<uint8_t>& data, off_t oldSize)
{
    const off_t newSize = static_cast<off_t>(data.size());
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_size != std::max(oldSize, newSize) && st.st_size != newSize)
        return kOthersBytes;
    std::vector<uint8_t> old(1 << 16);
    return CheckBytes(fd, st.st_size, [&](off_t at, const uint8_t* bytes, size_t n) {
        const size_t oldCount = at < oldSize ? static_cast<size_t>(std::min<off_t>(oldSize - at, n)) : 0;
        for (size_t got = 0; got < oldCount;) {
            const ssize_t r = ::pread(copy, old.data() + got, oldCount - got, at + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return r < 0 ? errno : EIO;
            got += static_cast<size_t>(r);
        }
        for (size_t i = 0; i < n; ++i) {
            const off_t offset = at + static_cast<off_t>(i);
            const bool isNew = offset < newSize && bytes[i] == data[static_cast<size_t>(offset)];
            const bool isOld = i < oldCount ? bytes[i] == old[i] : bytes[i] == 0;
            if (!isNew && !isOld)
                return kOthersBytes;
        }
        return 0;
    });
}

// Reads the file back after its last sync: 0 when it holds the data and nothing more,
// kOthersBytes when another wrote into it meanwhile, or why it could not be read.
int ReadBack(int fd, const std::vector<uint8_t>& data)
{
    const off_t size = static_cast<off_t>(data.size());
    const int err = CheckBytes(fd, size, [&](off_t at, const uint8_t* bytes, size_t n) {
        return std::memcmp(bytes, data.data() + at, n) == 0 ? 0 : kOthersBytes;
    });
    if (err != 0)
        return err;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    return st.st_size == size ? 0 : kOthersBytes;
}

// Puts the old contents back from the backup after a failed overwrite, only when the file holds
// nothing but this save's bytes (the file is locked, so no save of ours wrote into it; a program
// that takes no lock may have): every byte the new contents may have reached, and the rest where
// it is not zeros. 0, kOthersBytes when another's bytes are there (left as they are), or why not.
int RestoreFromBackup(int fd, const Backup& backup, const std::vector<uint8_t>& data, off_t oldSize)
{
    const int copy = ::open(backup.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy < 0)
        return errno;
    int err = HoldsOwnBytes(fd, copy, data, oldSize);
    if (err == 0 && ::ftruncate(fd, oldSize) != 0)
        err = errno;
    if (err == 0)
        err = CopyContents(copy, fd, oldSize, static_cast<off_t>(data.size()), true);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    ::close(copy);
    return err;
}

// WriteInPlace's work, with the file locked.
bool WriteInPlaceLocked(int fd, const std::string& target, const std::vector<uint8_t>& data, std::string& error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Reason("cannot write", errno);
        return false;
    }
    const off_t oldSize = st.st_size;
    const off_t newSize = static_cast<off_t>(data.size());
    Backup backup;
    if (!KeepBackup(fd, oldSize, target, backup, error))
        return false;
    if (newSize > 0) {
        if (const int err = ::posix_fallocate(fd, 0, newSize)) {
            // A reservation that failed part-way may have lengthened the file: its length goes back.
            const bool restored = ::fstat(fd, &st) == 0 && (st.st_size == oldSize || ::ftruncate(fd, oldSize) == 0);
            error = Reason("cannot write", err) + (restored ? "" : " (the file may be longer now)");
            backup.Remove();
            return false;
        }
    }
    const int err = WriteContents(fd, data);
    if (err == 0) {
        // A program that takes no lock may have written into the file meanwhile: a save is done
        // only when the file holds what it wrote. Whatever it holds else stays, and so does the copy.
        const int readBack = ReadBack(fd, data);
        if (readBack == 0) {
            backup.Remove();
            return true;
        }
        error = readBack == kOthersBytes
                    ? "cannot write: another program wrote into the file meanwhile (written in place:"
                    : Reason("cannot read it back", readBack) + " (written in place: the file may be damaged;";
        error += " its old contents are kept in " + backup.path + ")";
        return false;
    }
    error = Reason("cannot write", err);
    const int restored = RestoreFromBackup(fd, backup, data, oldSize);
    if (restored == 0) {
        backup.Remove();
        return false;
    }
    const char* what = restored == kOthersBytes ? "written in place, and another program wrote into the file "
                                                  "meanwhile, so it was not put back:"
                                                : "written in place: the file may be damaged;";
    error += std::string(" (") + what + " its old contents are kept in " + backup.path + ")";
    return false;
}

} // namespace

namespace detail {

// Writes a whole new content over a regular file in place: the user may write the file but not
// replace it (no temp file can be made in its folder, or the folder refuses the rename). The only
// copy is never at stake: before the first old byte is overwritten, the old contents are copied
// to the backup folder and synced (where that copy cannot be made, the save is refused with the
// file as it was), and the room the whole new contents need is taken from the first byte (a sparse
// file's holes and a copy-on-write file system need new blocks to overwrite old ones), so a full
// disk or a size limit fails the save before anything is overwritten. A write that fails after
// that puts the old contents back, unless another program wrote into the file meanwhile; where
// they are not put back, the message names the copy. The file is read back after its last sync,
// and the save is done (and its copy removed) only when it holds the new contents. The file is
// locked (flock) from before its old length is read to its last sync, so two saves of it, from two
// processes or two writers of one, take turns instead of mixing their writes, cuts and copies; a
// lock held past kLockWait refuses the save, the file as it was.
bool WriteInPlace(int fd, const std::string& target, const std::vector<uint8_t>& data, std::string& error)
{
    if (const int err = LockExclusively(fd)) {
        error = err == EWOULDBLOCK ? "cannot write: another save or program kept the file locked for " +
                                         std::to_string(kLockWait.count()) + " seconds"
                                   : Reason("cannot lock it", err);
        return false;
    }
    const bool ok = WriteInPlaceLocked(fd, target, data, error);
    ::flock(fd, LOCK_UN);
    return ok;
}

} // namespace detail

void SetInPlaceWriteForTesting(InPlaceWrite write) { inPlaceWrite = write ? write : &::pwrite; }

} // namespace qx::os
