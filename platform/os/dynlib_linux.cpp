// Linux shared libraries: dlopen, dlsym and dlclose behind DynamicLibrary.
#include "platform/os/dynlib.h"

#include <dlfcn.h>

namespace qx::os {

// Holds at most one dlopen handle: opening drops the earlier library first, so a failed open
// leaves the object closed with the reason in its error text.
bool DynamicLibrary::Open(const std::string& utf8Path)
{
    Close();
    handle = dlopen(utf8Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load library";
        return false;
    }
    error.clear();
    return true;
}

void DynamicLibrary::Close()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

void* DynamicLibrary::Symbol(const char* name)
{
    if (!handle) {
        error = "library not open";
        return nullptr;
    }
    // Clears an older error, so the dlerror below can only speak of this lookup.
    dlerror();
    void* sym = dlsym(handle, name);
    if (!sym) {
        const char* why = dlerror();
        error = why ? why : std::string("symbol not found: ") + name;
    }
    return sym;
}

} // namespace qx::os
