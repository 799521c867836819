// Loading a shared library and finding a symbol in it: what a host does with a plug-in file.
#pragma once

#include <string>

namespace qx::os {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens the library at a UTF-8 path; false with Error() set when it cannot be loaded.
    bool Open(const std::string& utf8Path);
    void Close();
    bool IsOpen() const { return handle != nullptr; }
    // The address of an exported symbol, or nullptr (Error() then says why).
    void* Symbol(const char* name);
    const std::string& Error() const { return error; }

private:
    void* handle = nullptr;
    std::string error;
};

} // namespace qx::os
