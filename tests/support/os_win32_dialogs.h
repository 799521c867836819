// The system's dialog boxes this process shows (message boxes, file dialogs), for the Windows tests
// that answer them as a user would.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <string>

namespace qx::test {

namespace detail {

struct DialogSearch {
    DWORD process;
    HWND found;
};

// EnumWindows' callback (stdcall on 32-bit Windows, which a lambda cannot be).
inline BOOL CALLBACK StopAtDialogOfProcess(HWND window, LPARAM data)
{
    auto* s = reinterpret_cast<DialogSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (process == s->process && IsWindowVisible(window) && std::wstring(cls) == L"#32770") {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace detail

// A visible dialog box of this process, or null.
inline HWND FindDialogOfThisProcess()
{
    detail::DialogSearch search{GetCurrentProcessId(), nullptr};
    EnumWindows(&detail::StopAtDialogOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace qx::test

#endif
