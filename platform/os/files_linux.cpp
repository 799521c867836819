// Linux files and folders: POSIX calls with '\' mapped to '/', atomic writes through a synced
// temporary file beside the file a link names; devices and FIFOs written in place, and a file whose
// folder the user may not write written in place from memory.
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/os/os_internal.h"

namespace qx::os {

namespace {

// Writes everything at the descriptor's position, or from `offset` on when it is not negative.
bool WriteAll(int fd, const void* data, size_t size, off_t offset = -1)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, size) : ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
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

// Writes a whole new content over a regular file in place (the user may write the file but not its
// folder, so no temp file can be made beside it). The old contents cannot be kept whole here; what
// can be done is done before the first old byte is overwritten: the data are all in memory, and
// the room a longer file needs is taken first, so a full disk or a file-size limit fails the save
// with the file as it was. Written, cut to the new length, synced, and its length checked.
bool WriteInPlace(int fd, const std::vector<uint8_t>& data, std::string& error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Reason("cannot write", errno);
        return false;
    }
    const off_t oldSize = st.st_size;
    const off_t newSize = static_cast<off_t>(data.size());
    if (newSize > oldSize) {
        const int err = ::posix_fallocate(fd, oldSize, newSize - oldSize);
        if (err != 0) {
            // A reservation that failed part-way may have lengthened the file: its length goes back.
            const bool restored = ::ftruncate(fd, oldSize) == 0;
            error = Reason("cannot write", err) + (restored ? "" : " (the file may be longer now)");
            return false;
        }
    }
    const bool written = WriteAll(fd, data.data(), data.size(), 0) && ::ftruncate(fd, newSize) == 0 &&
                         ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    const int err = errno;
    if (!written || st.st_size != newSize) {
        error = Reason("cannot write", written ? EIO : err) + " (written in place: the file may be damaged)";
        return false;
    }
    return true;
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

} // namespace

struct FileWriter::System {
    int fd = -1;
    bool inPlace = false;   // a device or FIFO written directly, or a regular file written at Finish
    std::string target;     // the file the temp file replaces (links followed)
    std::string claimed;    // the temp name claimed in this process; empty for a device or FIFO
    std::string temp;       // the temp file made (claimed, or a numbered name when that was taken)
    bool renamed = false;
    bool existed = false;   // the target was a file when the writer opened
    bool buffered = false;  // a regular file written in place: the data wait in `pending` for Finish
    std::vector<uint8_t> pending;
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
                system = new System{fd, true, path, {}, {}, false, true, false, {}};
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
            const int direct = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened {};
            if (direct >= 0 && ::fstat(direct, &opened) == 0 && S_ISREG(opened.st_mode)) {
                system = new System{direct, true, target, claimed, {}, false, true, true, {}};
                return true;
            }
            error = direct < 0 ? Reason("cannot replace it", errno) : "cannot replace it: not a regular file";
            if (direct >= 0)
                ::close(direct);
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
    system = new System{fd, false, target, claimed, temp, false, exists, false, {}};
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
    if (data && system->buffered) {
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
    if (s.buffered) {
        const bool ok = WriteInPlace(s.fd, s.pending, error);
        Release();
        return ok;
    }
    bool ok = s.inPlace || ::fsync(s.fd) == 0;
    int err = errno;
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = Reason("cannot write", err);
    } else if (!s.inPlace) {
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
            ok = false;
            error = Reason(s.existed ? "cannot replace it" : "cannot create it", errno);
        } else {
            s.renamed = true;
            SyncFolder(ParentOf(s.target));
        }
    }
    Release();
    return ok;
}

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
