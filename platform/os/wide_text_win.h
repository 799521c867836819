// Private to platform/os on Windows: UTF-16 text handed to the wide API as it is.
#pragma once

#include <string>
#include <windows.h>

namespace qx::os::detail {

inline LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

} // namespace qx::os::detail
