// Linux files and folders: POSIX calls with '\' mapped to '/', atomic writes through a synced
// temporary file beside the file a link names; devices and FIFOs written in place, and a file the
// user may write but not replace written in place from memory, its old contents kept meanwhile.
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace {

// Writes everything through write(p, size, offset) (a negative offset: at the descriptor's
// position), again after an interruption; false with errno set.
template <typename Write>
bool WriteEverything(Write&& write, const uint8_t* p, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = write(p, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

// Writes everything at the descriptor's position, or from `offset` on when it is not negative.
bool WriteAll(int fd, const void* data, size_t size, off_t offset = -1)
{
    return WriteEverything(
        [fd](const uint8_t* p, size_t n, off_t at) { return at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, at); },
        static_cast<const uint8_t*>(data), size, offset);
}

std::string ParentOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolderNative(const std::string& path, int depth)
{
    if (path.empty() || depth > 256)
        return false;
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST)
        return IsFolder(path);
    if (errno != ENOENT)
        return false;
    const std::string parent = ParentOf(path);
    if (parent == path || parent == "." || parent == "/")
        return false;
    if (!MakeFolderNative(parent, depth + 1))
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

// dl_iterate_phdr callback: the object whose loaded segments hold `address`.
struct ModuleSearch {
    uintptr_t address;
    bool found;
    bool isMainProgram;
    std::string name;
};

int FindModule(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (search->address >= start && search->address < start + ph.p_memsz) {
            search->found = true;
            search->name = info->dlpi_name ? info->dlpi_name : "";
            search->isMainProgram = search->name.empty();
            return 1;
        }
    }
    return 0;
}

std::string ReadLink(const char* path)
{
    std::string buf(PATH_MAX, '\0');
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t n = ::readlink(path, buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
    return {};
}

std::string Absolute(const std::string& path)
{
    if (path.empty())
        return {};
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The temp name beside a file: hidden, and short whatever the file's name, since a name may take
// all 255 bytes the folder allows and leave none for a suffix. A few bytes of the name (whole
// characters) show whose it is; a hash of the whole name and the process id keep it apart from
// others' names.
std::string TempNameOf(const std::string& nativePath)
{
    const size_t slash = nativePath.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = nativePath.substr(start);
    size_t shown = std::min<size_t>(name.size(), 32);
    while (shown > 0 && shown < name.size() && (static_cast<uint8_t>(name[shown]) & 0xC0) == 0x80)
        --shown;  // not inside a UTF-8 sequence
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name)
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
    return nativePath.substr(0, start) + "." + name.substr(0, shown) + "-" + hex + "." +
           std::to_string(static_cast<long>(::getpid())) + ".qxtmp";
}

// Creates the temp file exclusively, so nothing already at the name is ever opened: not a link, a
// FIFO that would block, nor a second name of another file. A regular file there belongs to another
// writer (or one that died) whose process had this id: the next of a few numbered names is tried,
// and that file is left alone. Anything else there refuses the write. -1 (errno set) on failure.
int CreateTempFile(const std::string& base, std::string& temp)
{
    const std::string stem = base.substr(0, base.size() - 6);  // without ".qxtmp"
    temp = base;
    for (int attempt = 1;; ++attempt) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100)
            return fd;
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        temp = stem + "." + std::to_string(attempt) + ".qxtmp";
    }
}

// Whether the user may change the existing file a save replaces: the rename itself asks only for
// the folder, so a file the user may not write (or one marked read-only by having no write bit,
// which refuses even root, as Windows refuses a read-only file to an administrator) is checked here.
// 0, or why not (EACCES, EROFS, ...).
int WhyNotReplace(const std::string& target, const struct stat& st)
{
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string Reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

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

// Copies the first `size` bytes of `from` to `to`, a chunk at a time. A chunk of zeros at or past
// `zerosFrom` is not written, so a sparse file's holes stay holes in its copy and take no room;
// `to` is then given its length. `intoFile`: `to` is the saved file, written through inPlaceWrite.
// 0, or why not.
int CopyContents(int from, int to, off_t size, off_t zerosFrom, bool intoFile)
{
    std::vector<uint8_t> chunk(1 << 16);
    for (off_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(chunk.size())));
        const ssize_t n = ::pread(from, chunk.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;  // an error, or the file got shorter meanwhile
        const size_t got = static_cast<size_t>(n);
        if (at < zerosFrom || !AllZero(chunk.data(), got)) {
            const bool ok = intoFile ? WriteAllIntoFile(to, chunk.data(), got, at) : WriteAll(to, chunk.data(), got, at);
            if (!ok)
                return errno;
        }
        at += n;
    }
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

// Reads the first `size` bytes of the file a chunk at a time and hands each to
// check(offset, bytes, count), which says 0 when those bytes may be there, else what to return.
// 0, or what a check said, or why the file could not be read (EIO when it ends early).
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

// The path a chain of symbolic links ends at (it may not exist); a relative link is read from its
// own folder. False (errno set) when a link cannot be read or the chain loops.
bool FollowLinks(const std::string& path, std::string& out)
{
    std::string p = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        std::string to = ReadLink(p.c_str());
        if (to.empty())
            return false;
        if (to[0] != '/') {
            const std::string folder = ParentOf(p);
            to = (folder == "/" ? "" : folder) + "/" + to;
        }
        p = std::move(to);
    }
    errno = ELOOP;
    return false;
}

// Opens an existing regular file to be overwritten in place: for reading too, as its old contents
// are copied before they are overwritten. -1 with the reason in `error`.
int OpenForOverwrite(const std::string& target, std::string& error)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot replace it", errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "cannot replace it: not a regular file";
        return -1;
    }
    return fd;
}

// The in-place write of a file whose replacement by the synced temp file was refused (renameError).
bool OverwriteFromTemp(const std::string& temp, const std::string& target, int renameError, std::string& error)
{
    std::vector<uint8_t> data;
    if (!ReadFileBytes(temp, data, SIZE_MAX)) {
        error = Reason("cannot replace it", renameError);
        return false;
    }
    const int fd = OpenForOverwrite(target, error);
    if (fd < 0)
        return false;
    const bool ok = WriteInPlace(fd, target, data, error);
    ::close(fd);
    return ok;
}

} // namespace

struct FileWriter::System {
    int fd = -1;
    std::string target{};   // the file written (links followed)
    bool device = false;    // a device or FIFO, written as a stream straight into the node
    bool inPlace = false;   // a regular file overwritten in place at Finish, from `pending`
    bool existed = false;   // the target was a file when the writer opened
    std::string claimed{};  // the temp name claimed in this process; empty for a device or FIFO
    std::string temp{};     // the temp file made (claimed, or a numbered name when that was taken)
    bool renamed = false;
    std::vector<uint8_t> pending{};
};

std::string NativePath(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode)
{
    if (utf8Path.empty() || !mode)
        return nullptr;
    return std::fopen(NativePath(utf8Path).c_str(), mode);
}

std::FILE* OpenRegularFileForReading(const std::string& utf8Path, uint64_t maxBytes, ReadOpenResult* result)
{
    ReadOpenResult ignored;
    ReadOpenResult& r = result ? *result : ignored;
    if (utf8Path.empty()) {
        r = ReadOpenResult::Missing;
        return nullptr;
    }
    // Non-blocking, so that opening a FIFO with no writer returns at once; the kind is checked on
    // the open descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(NativePath(utf8Path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r = errno == ENOENT || errno == ENOTDIR ? ReadOpenResult::Missing
            : errno == EACCES || errno == EPERM ? ReadOpenResult::Denied
                                                : ReadOpenResult::Error;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r = ReadOpenResult::NotAFile;
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        r = ReadOpenResult::TooLarge;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        r = ReadOpenResult::Error;
        return nullptr;
    }
    r = ReadOpenResult::Opened;
    return f;
}

std::string AtomicWriteTempPath(const std::string& utf8Path) { return TempNameOf(NativePath(utf8Path)); }

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() { Release(); }

void FileWriter::Release()
{
    if (!system)
        return;
    if (system->fd >= 0)
        ::close(system->fd);
    if (!system->claimed.empty()) {
        if (!system->renamed && !system->temp.empty())
            ::unlink(system->temp.c_str());
        detail::ReleaseTempName(system->claimed);
    }
    delete system;
    system = nullptr;
}

void FileWriter::Abandon() { Release(); }

bool FileWriter::Open(const std::string& utf8Path)
{
    Release();
    error.clear();
    if (utf8Path.empty()) {
        error = "no file name";
        return false;
    }
    const std::string path = NativePath(utf8Path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A file renamed over a device or a FIFO would replace the node. Non-blocking, so a
            // FIFO nobody reads is refused at once instead of waited for.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                error = errno == ENXIO && S_ISFIFO(st.st_mode) ? "no process reads the FIFO"
                                                                : Reason("cannot open it", errno);
                return false;
            }
            struct stat opened {};
            if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags >= 0)
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
                system = new System{.fd = fd, .target = path, .device = true, .existed = true};
                return true;
            }
            ::close(fd);  // replaced by a regular file meanwhile: written as one below
        }
    }
    // The file a link names takes the data, so the link stays a link.
    std::string target;
    if (!FollowLinks(path, target)) {
        error = Reason("cannot follow the link", errno);
        return false;
    }
    // A name the folder cannot hold (too long), or a path through something that is not a folder,
    // is said as such before any temp file is made.
    if (::lstat(target.c_str(), &st) != 0 && errno != ENOENT) {
        error = Reason("cannot create it", errno);
        return false;
    }
    const std::string claimed = TempNameOf(target);
    detail::ClaimTempName(claimed);
    const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (exists) {
        if (const int why = WhyNotReplace(target, st)) {
            error = Reason("cannot replace it", why);
            detail::ReleaseTempName(claimed);
            return false;
        }
    }
    std::string temp;
    const int fd = CreateTempFile(claimed, temp);
    if (fd < 0) {
        const int err = errno;
        // A file the user may write in a folder the user may not: written in place.
        if (exists && (err == EACCES || err == EPERM)) {
            const int direct = OpenForOverwrite(target, error);
            if (direct >= 0) {
                system =
                    new System{.fd = direct, .target = target, .inPlace = true, .existed = true, .claimed = claimed};
                return true;
            }
        } else {
            // For a new file the temp file's folder is the file's: its reason is the file's.
            error = !exists && err != EEXIST ? Reason("cannot create it", err)
                                             : Reason("cannot create a temporary file beside it", err);
        }
        detail::ReleaseTempName(claimed);
        return false;
    }
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    system = new System{.fd = fd, .target = target, .existed = exists, .claimed = claimed, .temp = temp};
    return true;
}

bool FileWriter::Write(const void* data, size_t size)
{
    if (!system) {
        if (error.empty())
            error = "not open";
        return false;
    }
    if (size == 0)
        return true;
    if (data && system->inPlace) {
        try {
            const auto* p = static_cast<const uint8_t*>(data);
            system->pending.insert(system->pending.end(), p, p + size);
            return true;
        } catch (const std::bad_alloc&) {
            error = Reason("cannot write", ENOMEM);
            Release();
            return false;
        }
    }
    if (!data || !WriteAll(system->fd, data, size)) {
        error = data ? Reason("cannot write", errno) : "no data";
        Release();
        return false;
    }
    return true;
}

bool FileWriter::Finish()
{
    if (!system) {
        if (error.empty())
            error = "not open";
        return false;
    }
    System& s = *system;
    if (s.inPlace) {
        const bool ok = WriteInPlace(s.fd, s.target, s.pending, error);
        Release();
        return ok;
    }
    bool ok = s.device || ::fsync(s.fd) == 0;
    int err = errno;
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = Reason("cannot write", err);
    } else if (!s.device) {
        if (::rename(s.temp.c_str(), s.target.c_str()) == 0) {
            s.renamed = true;
            SyncFolder(ParentOf(s.target));
        } else if (s.existed && (errno == EPERM || errno == EACCES)) {
            // A file the user may write that its folder does not let the user replace (a sticky
            // folder such as /tmp, holding another's file): written in place from the temp file.
            ok = OverwriteFromTemp(s.temp, s.target, errno, error);
        } else {
            ok = false;
            error = Reason(s.existed ? "cannot replace it" : "cannot create it", errno);
        }
    }
    Release();
    return ok;
}

void SetInPlaceWriteForTesting(InPlaceWrite write) { inPlaceWrite = write ? write : &::pwrite; }

PathKind QueryPath(const std::string& utf8Path)
{
    struct stat st {};
    if (::stat(NativePath(utf8Path).c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return PathKind::Missing;
    case EACCES:
    case EPERM:
        return PathKind::Denied;
    default:
        return PathKind::Error;
    }
}

bool ListFolder(const std::string& utf8Path, std::vector<FolderEntry>& out)
{
    std::string folder = NativePath(utf8Path);
    if (folder.empty())
        return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    if (folder.back() != '/')
        folder += '/';
    std::vector<FolderEntry> entries;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
            isFolder = IsFolder(folder + name);  // follows links, as Windows reports junctions
        entries.push_back(FolderEntry{name, isFolder});
    }
    ::closedir(dir);
    out = std::move(entries);
    return true;
}

bool MakeFolder(const std::string& utf8Path)
{
    std::string path = NativePath(utf8Path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return MakeFolderNative(path, 0);
}

bool RemoveFile(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    return ::unlink(NativePath(utf8Path).c_str()) == 0;
}

std::string CurrentFolder()
{
    std::string buf(PATH_MAX, '\0');
    for (int tries = 0; tries < 8; ++tries) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE)
            return {};
        buf.resize(buf.size() * 2);
    }
    return {};
}

bool SetCurrentFolder(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    return ::chdir(NativePath(utf8Path).c_str()) == 0;
}

std::string OwnModulePath()
{
    ModuleSearch search{reinterpret_cast<uintptr_t>(&OwnModulePath), false, false, {}};
    dl_iterate_phdr(&FindModule, &search);
    if (search.found && !search.isMainProgram)
        return Absolute(search.name);
    if (search.found)
        return ReadLink("/proc/self/exe");
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) && info.dli_fname && info.dli_fname[0])
        return Absolute(info.dli_fname);
    return ReadLink("/proc/self/exe");
}

} // namespace qx::os
