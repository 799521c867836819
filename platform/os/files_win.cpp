// Windows files and folders: the wide-character calls with '/' mapped to '\'.
#include "platform/os/files.h"

#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/os/os_internal.h"
#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

namespace {

// Slashes are mapped while the path is still UTF-8, so code below that looks for a separator in a
// wide path made here need only test for '\'.
std::u16string WidePath(const std::string& utf8Path) { return Utf8ToUtf16(NativePath(utf8Path)); }
using detail::W;
std::string Narrow(const wchar_t* s, size_t n)
{
    // The cast works because wchar_t is a 16-bit UTF-16 unit on Windows, the same size as
    // char16_t.
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// The system's text for an error code ("Access is denied"), or its number when there is none.
std::string SystemReason(DWORD code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the odd cast; LocalFree must give it back. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, since no arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string reason = text && n > 0 ? Narrow(text, n) : std::string();
    if (text)
        LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" loses its last
    // three characters here, so that it reads well after "what: ".
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "Windows error " + std::to_string(code) : reason;
}

std::string Reason(const char* what, DWORD code) { return std::string(what) + ": " + SystemReason(code); }

bool IsFolder(const std::u16string& path)
{
    const DWORD attr = GetFileAttributesW(W(path));
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Cuts the last component, ignoring trailing separators: "C:\a\b\" gives "C:\a", and "C:\a" gives
// "C:". A bare name has no separator and gives an empty string, which ends the recursion in
// MakeFolderWide.
std::u16string ParentOf(std::u16string p)
{
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/'))
        p.pop_back();
    const size_t slash = p.find_last_of(u"\\/");
    if (slash == std::u16string::npos)
        return {};
    return p.substr(0, slash);
}

// Tries the folder itself first and climbs only when its parent is missing. For "C:\a\b" with no
// "C:\a", the first call fails with ERROR_PATH_NOT_FOUND, the recursion makes "C:\a", and the last
// line tries "C:\a\b" again. The depth limit bounds the recursion for very long paths.
bool MakeFolderWide(const std::u16string& path, int depth)
{
    if (path.empty() || depth > 256)
        return false;
    if (CreateDirectoryW(W(path), nullptr))
        return true;
    const DWORD err = GetLastError();
    // The name may belong to a file, which must not count as success.
    if (err == ERROR_ALREADY_EXISTS)
        return IsFolder(path);
    if (err != ERROR_PATH_NOT_FOUND)
        return false;
    const std::u16string parent = ParentOf(path);
    // Stops where nothing is left to create: no parent, no progress, or a bare drive such as "C:".
    if (parent.empty() || parent == path || (parent.size() == 2 && parent[1] == u':'))
        return false;
    if (!MakeFolderWide(parent, depth + 1))
        return false;
    // Another thread or process may have made the folder since the first attempt, so an existing
    // folder counts as success here too.
    return CreateDirectoryW(W(path), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path));
}

} // namespace

std::string NativePath(std::string path)
{
    // Replacing bytes is enough in UTF-8: '/' is never part of a multi-byte character.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode)
{
    if (utf8Path.empty() || !mode)
        return nullptr;
    const std::u16string wide = WidePath(utf8Path);
    const std::u16string wmode = Utf8ToUtf16(mode);
    return _wfopen(W(wide), W(wmode));
}

std::FILE* OpenRegularFileForReading(const std::string& utf8Path, uint64_t maxBytes, ReadOpenResult* result)
{
    ReadOpenResult ignored;
    ReadOpenResult& r = result ? *result : ignored;
    if (utf8Path.empty()) {
        r = ReadOpenResult::Missing;
        return nullptr;
    }
    const std::u16string wide = WidePath(utf8Path);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; pipes and devices are refused by
    // their type below, before anything is read.
    HANDLE h = CreateFileW(W(wide), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The code is saved before IsFolder makes a system call of its own, which could overwrite
        // it. Opening a folder this way reports access denied, so the attributes are needed to
        // tell NotAFile from Denied.
        const DWORD error = GetLastError();
        r = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOpenResult::Missing
            : error == ERROR_ACCESS_DENIED ? (IsFolder(wide) ? ReadOpenResult::NotAFile : ReadOpenResult::Denied)
                                           : ReadOpenResult::Error;
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        r = ReadOpenResult::NotAFile;
        return nullptr;
    }
    // A file of exactly maxBytes still opens. The size is that at opening; others may still write
    // to the file, as the share mode allows it.
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        CloseHandle(h);
        r = ReadOpenResult::TooLarge;
        return nullptr;
    }
    // Ownership moves in steps: once this succeeds the descriptor owns the handle, and after
    // _fdopen the stream owns both. Each failure path therefore closes just the outermost owner;
    // closing the handle as well would close it twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        r = ReadOpenResult::Error;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) {
        _close(fd);
        r = ReadOpenResult::Error;
        return nullptr;
    }
    r = ReadOpenResult::Opened;
    return f;
}

std::string AtomicWriteTempPath(const std::string& utf8Path)
{
    // The temporary file lies beside the target, so the final rename stays in one folder. For
    // process 1234, "C:/d/a.txt" gives "C:\d\a.txt.1234.qxtmp".
    return NativePath(utf8Path) + "." + std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + ".qxtmp";
}

struct FileWriter::System {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::u16string target{};
    std::u16string temp{};
    std::string claimed{};  // the temp name as claimed
    bool renamed = false;
};

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() { Release(); }

// The one way out for success, failure and abandonment; a second call does nothing. The handle is
// closed before the delete because the file was opened without sharing, and the name is given up
// last, once the file is renamed or its deletion tried. `error` is left alone so the caller can
// still read it.
void FileWriter::Release()
{
    if (!system)
        return;
    if (system->handle != INVALID_HANDLE_VALUE)
        CloseHandle(system->handle);
    if (!system->renamed)
        DeleteFileW(W(system->temp));
    detail::ReleaseTempName(system->claimed);
    delete system;
    system = nullptr;
}

void FileWriter::Abandon() { Release(); }

bool FileWriter::Open(const std::string& utf8Path)
{
    // Opening again drops an unfinished write, including its temporary file.
    Release();
    error.clear();
    if (utf8Path.empty()) {
        error = "no file name";
        return false;
    }
    const std::string claimed = AtomicWriteTempPath(utf8Path);
    const std::u16string temp = Utf8ToUtf16(claimed);
    // The name is claimed before the file is created, so the failure path below must release it
    // itself: `system` does not exist yet.
    detail::ClaimTempName(claimed);
    HANDLE h = CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create a temporary file beside it", GetLastError());
        detail::ReleaseTempName(claimed);
        return false;
    }
    system = new System{.handle = h, .target = WidePath(utf8Path), .temp = temp, .claimed = claimed};
    return true;
}

bool FileWriter::Write(const void* data, size_t size)
{
    if (!system) {
        if (error.empty())
            error = "not open";
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = p ? size : 0;
    // Null data is accepted only with size 0, which writes nothing and succeeds.
    bool ok = p || size == 0;
    // Reported when WriteFile succeeds but writes no bytes, a case that sets no error code.
    DWORD code = ERROR_WRITE_FAULT;
    while (ok && left > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three, of 1, 1 and 0.5 GiB.
        const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!WriteFile(system->handle, p, want, &done, nullptr)) {
            ok = false;
            code = GetLastError();
        } else if (done == 0) {
            ok = false;
        }
        p += done;
        left -= done;
    }
    if (!ok) {
        error = data ? Reason("cannot write", code) : "no data";
        Release();
    }
    return ok;
}

bool FileWriter::Finish()
{
    if (!system) {
        // After a failed Write the writer is already released; its reason is kept rather than
        // replaced.
        if (error.empty())
            error = "not open";
        return false;
    }
    System& s = *system;
    // The content is flushed and the handle closed before the rename, so the target's name never
    // passes to data that failed to reach the disk.
    bool ok = FlushFileBuffers(s.handle) != 0;
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(s.handle) && ok) {
        ok = false;
        code = GetLastError();
    }
    // Keeps Release from closing the handle a second time.
    s.handle = INVALID_HANDLE_VALUE;
    if (!ok) {
        error = Reason("cannot write", code);
    } else if (!MoveFileExW(W(s.temp), W(s.target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = Reason("cannot replace it", GetLastError());
    } else {
        // Tells Release that the temporary name is gone and needs no deletion.
        s.renamed = true;
    }
    // Frees the object `s` refers to, so `s` must not be used after this.
    Release();
    return ok;
}

PathKind QueryPath(const std::string& utf8Path)
{
    const std::u16string wide = WidePath(utf8Path);
    const DWORD attr = GetFileAttributesW(W(wide));
    if (attr != INVALID_FILE_ATTRIBUTES)
        return (attr & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return PathKind::Missing;
    case ERROR_ACCESS_DENIED:
        return PathKind::Denied;
    default:
        return PathKind::Error;
    }
}

bool ListFolder(const std::string& utf8Path, std::vector<FolderEntry>& out)
{
    std::u16string pattern = WidePath(utf8Path);
    if (pattern.empty())
        return false;
    if (pattern.back() != u'\\')
        pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(pattern), &fd);
    std::vector<FolderEntry> entries;
    if (h == INVALID_HANDLE_VALUE) {
        // An empty drive root has not even "." and "..", so finding nothing means an empty list,
        // not a failure.
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        out.clear();
        return true;
    }
    do {
        const wchar_t* name = fd.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
            continue;
        entries.push_back(FolderEntry{Narrow(name, std::wcslen(name)), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(h, &fd));
    // Read before FindClose, which could change it. Any other code means the listing broke off,
    // and `out` then keeps its old content.
    const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    if (!ok)
        return false;
    out = std::move(entries);
    return true;
}

bool MakeFolder(const std::string& utf8Path)
{
    std::u16string path = WidePath(utf8Path);
    while (path.size() > 1 && path.back() == u'\\')
        path.pop_back();
    return MakeFolderWide(path, 0);
}

bool RemoveFile(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    const std::u16string wide = WidePath(utf8Path);
    return DeleteFileW(W(wide)) != 0;
}

std::string CurrentFolder()
{
    // This size counts the terminating null, the second call's result does not: "C:\qx" gives 6,
    // then 5. A result of `need` or more means the folder changed to a longer one in between.
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0)
        return {};
    std::u16string buf(need, u'\0');
    const DWORD n = GetCurrentDirectoryW(need, reinterpret_cast<LPWSTR>(buf.data()));
    if (n == 0 || n >= need)
        return {};
    buf.resize(n);
    return Utf16ToUtf8(buf);
}

bool SetCurrentFolder(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    const std::u16string wide = WidePath(utf8Path);
    return SetCurrentDirectoryW(W(wide)) != 0;
}

std::string OwnModulePath()
{
    HMODULE module = nullptr;
    // Looks the module up by an address inside it, which finds the plug-in library rather than the
    // host's executable. The reference count is unchanged, so there is nothing to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnModulePath), &module))
        return {};
    std::u16string buf(MAX_PATH, u'\0');
    for (int tries = 0; tries < 8; ++tries) {
        const DWORD n = GetModuleFileNameW(module, reinterpret_cast<LPWSTR>(buf.data()), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut off. Doubling from MAX_PATH
        // (260) reaches 33280 characters on the eighth try.
        if (n < buf.size()) {
            buf.resize(n);
            return Utf16ToUtf8(buf);
        }
        buf.resize(buf.size() * 2);
    }
    return {};
}

} // namespace qx::os
