// Linux files and folders: POSIX calls with '\' mapped to '/', atomic writes through a synced
// temporary file beside the file a link names; devices and FIFOs written in place, and a file the
// user may write but not replace written in place from memory, its old contents kept meanwhile.
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/os/files_linux_internal.h"
#include "platform/os/os_internal.h"

namespace qx::os {

namespace detail {

// Writes everything at the descriptor's position, or from `offset` on when it is not negative.
bool WriteAll(int fd, const void* data, size_t size, off_t offset)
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

std::string Reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

} // namespace detail

namespace {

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
            const std::string folder = detail::ParentOf(p);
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
        error = detail::Reason("cannot replace it", errno);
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
        error = detail::Reason("cannot replace it", renameError);
        return false;
    }
    const int fd = OpenForOverwrite(target, error);
    if (fd < 0)
        return false;
    const bool ok = detail::WriteInPlace(fd, target, data, error);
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
                                                                : detail::Reason("cannot open it", errno);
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
        error = detail::Reason("cannot follow the link", errno);
        return false;
    }
    // A name the folder cannot hold (too long), or a path through something that is not a folder,
    // is said as such before any temp file is made.
    if (::lstat(target.c_str(), &st) != 0 && errno != ENOENT) {
        error = detail::Reason("cannot create it", errno);
        return false;
    }
    const std::string claimed = TempNameOf(target);
    detail::ClaimTempName(claimed);
    const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (exists) {
        if (const int why = WhyNotReplace(target, st)) {
            error = detail::Reason("cannot replace it", why);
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
            error = !exists && err != EEXIST ? detail::Reason("cannot create it", err)
                                             : detail::Reason("cannot create a temporary file beside it", err);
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
            error = detail::Reason("cannot write", ENOMEM);
            Release();
            return false;
        }
    }
    if (!data || !detail::WriteAll(system->fd, data, size)) {
        error = data ? detail::Reason("cannot write", errno) : "no data";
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
        const bool ok = detail::WriteInPlace(s.fd, s.target, s.pending, error);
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
        error = detail::Reason("cannot write", err);
    } else if (!s.device) {
        if (::rename(s.temp.c_str(), s.target.c_str()) == 0) {
            s.renamed = true;
            detail::SyncFolder(detail::ParentOf(s.target));
        } else if (s.existed && (errno == EPERM || errno == EACCES)) {
            // A file the user may write that its folder does not let the user replace (a sticky
            // folder such as /tmp, holding another's file): written in place from the temp file.
            ok = OverwriteFromTemp(s.temp, s.target, errno, error);
        } else {
            ok = false;
            error = detail::Reason(s.existed ? "cannot replace it" : "cannot create it", errno);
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
            isFolder = detail::IsFolder(folder + name);  // follows links, as Windows reports junctions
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
    return detail::MakeFolderNative(path, 0);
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
