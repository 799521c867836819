// Linux files and folders: POSIX calls with '\' mapped to '/', atomic writes through a synced
// temporary file.
#include "platform/os/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qx::os {

namespace {

std::mutex gAtomicWriteMutex;  // one writer per temp name within this process

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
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

} // namespace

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

std::string AtomicWriteTempPath(const std::string& utf8Path)
{
    return NativePath(utf8Path) + "." + std::to_string(static_cast<long>(::getpid())) + ".qxtmp";
}

bool WriteFileAtomically(const std::string& utf8Path, const void* data, size_t size)
{
    if (utf8Path.empty() || (!data && size > 0))
        return false;
    const std::string target = NativePath(utf8Path);
    const std::string temp = AtomicWriteTempPath(target);
    std::lock_guard<std::mutex> guard(gAtomicWriteMutex);

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(ParentOf(target));
    return true;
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
