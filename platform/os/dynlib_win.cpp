// Windows DLLs: LoadLibraryW, GetProcAddress and FreeLibrary behind DynamicLibrary.
#include "platform/os/dynlib.h"

#include <windows.h>

#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

// Converts the path to UTF-16 for the loader and keeps the module as an untyped handle, which the
// lookup and the close cast back. The earlier library is closed first, so a failed open leaves
// none held.
bool DynamicLibrary::Open(const std::string& utf8Path)
{
    Close();
    std::u16string wide = Utf8ToUtf16(utf8Path);
    HMODULE mod = LoadLibraryW(detail::W(wide));
    if (!mod) {
        error = "cannot load library (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle = reinterpret_cast<void*>(mod);
    error.clear();
    return true;
}

void DynamicLibrary::Close()
{
    if (handle)
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
    // With the handle null, a second Close, or the destructor's, does nothing.
    handle = nullptr;
}

void* DynamicLibrary::Symbol(const char* name)
{
    if (!handle) {
        error = "library not open";
        return nullptr;
    }
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    if (!proc)
        error = std::string("symbol not found: ") + name;
    // Success leaves an older error text in place.
    return reinterpret_cast<void*>(proc);
}

} // namespace qx::os
