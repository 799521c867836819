// Windows file dialogs: GetOpenFileNameW, GetSaveFileNameW and SHBrowseForFolderW.
#include "platform/os/file_dialog.h"

#include <atomic>
#include <string>
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include "platform/os/files.h"
#include "platform/os/os_internal.h"
#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

namespace {

// Runs the system's open, save and folder pickers and hands the choice back as UTF-8. A request
// goes by its mode to the folder browser or to the common open and save dialog; both convert its
// texts to UTF-16 locals that must outlive the modal call, and write the result only on success.
// Cancelling and failing both come back as false. Whether dialogs may be shown is answered
// separately, from the override below or else the environment.
std::atomic<int> gHeadlessDialogs{-1};  // -1: follow QX_HEADLESS; 0: show dialogs; 1: headless

constexpr DWORD kNameBufferUnits = 260;

using detail::W;
LPCWSTR WOrNull(const std::u16string& s) { return s.empty() ? nullptr : W(s); }

// The process's current folder, put back when the keeper goes. The open and save dialogs leave it
// at the last folder the user browsed (the open dialog whatever its flags say), and a host that
// resolves relative paths against it would then read and write in that folder.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper()
    {
        const DWORD units = GetCurrentDirectoryW(0, nullptr);
        if (units == 0)
            return;
        folder_.resize(units);
        const DWORD written = GetCurrentDirectoryW(units, folder_.data());
        // Success returns the length without the terminator, too small a buffer the size needed.
        // For "C:\Work" the calls give 8, then 7, and the resize drops the terminator. If the
        // folder grew longer in between, the text is emptied and nothing is put back.
        folder_.resize(written < units ? written : 0);
    }
    ~CurrentFolderKeeper()
    {
        if (!folder_.empty())
            SetCurrentDirectoryW(folder_.c_str());
    }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::wstring folder_;
};

bool RunOpenOrSave(const DialogRequest& r, std::string& chosen)
{
    const std::u16string filter = Utf8ToUtf16(BuildDialogFilter(r));  // inner NULs carried over
    const std::u16string title = Utf8ToUtf16(r.title);
    const std::u16string defExt = Utf8ToUtf16(detail::DialogDefaultExtension(r));
    const std::u16string initial = Utf8ToUtf16(NativePath(r.initialFolder));
    char16_t name[kNameBufferUnits] = {};

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = static_cast<HWND>(r.ownerWindow);
    ofn.lpstrFilter = W(filter);
    // Filter indexes count from 1; 0 would mean the custom filter.
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = reinterpret_cast<LPWSTR>(name);
    ofn.nMaxFile = kNameBufferUnits;
    ofn.lpstrInitialDir = WOrNull(initial);
    ofn.lpstrTitle = WOrNull(title);
    ofn.lpstrDefExt = WOrNull(defExt);
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    BOOL ok = FALSE;
    {
        // The inner scope puts the folder back as soon as the dialog closes, before the result is
        // looked at.
        const CurrentFolderKeeper keeper;
        ok = r.mode == DialogMode::Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    }
    if (!ok || name[0] == 0)
        return false;
    chosen = Utf16ToUtf8(name);
    return true;
}

int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    // TRUE says that data is a path string, not an item id list.
    if (msg == BFFM_INITIALIZED && data)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

bool RunFolder(const DialogRequest& r, std::string& chosen)
{
    // The new dialog style needs OLE on this thread. S_FALSE (already initialized) also counts as
    // success and must be balanced; a failed call must not be.
    const HRESULT init = OleInitialize(nullptr);
    const std::u16string title = Utf8ToUtf16(r.title);
    const std::u16string initial = Utf8ToUtf16(NativePath(r.initialFolder));

    BROWSEINFOW bi{};
    bi.hwndOwner = static_cast<HWND>(r.ownerWindow);
    bi.lpszTitle = WOrNull(title);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    if (!initial.empty()) {
        bi.lpfn = &BrowseCallback;
        bi.lParam = reinterpret_cast<LPARAM>(initial.c_str());
    }
    bool ok = false;
    if (LPITEMIDLIST item = SHBrowseForFolderW(&bi)) {
        char16_t path[MAX_PATH] = {};
        // Fails for an item that has no file system path.
        if (SHGetPathFromIDListW(item, reinterpret_cast<LPWSTR>(path)) && path[0] != 0) {
            chosen = Utf16ToUtf8(path);
            ok = true;
        }
        // The shell allocated the item list; the caller frees it, whether or not it gave a path.
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(init))
        OleUninitialize();
    return ok;
}

} // namespace

namespace detail {

bool SystemFileDialogsAvailable()
{
    // Read once, so both tests below see the same value.
    const int o = gHeadlessDialogs.load();
    if (o >= 0)
        return o == 0;
    return !HeadlessByEnvironment();
}

bool RunSystemFileDialog(const DialogRequest& request, std::string& chosen)
{
    if (request.mode == DialogMode::Folder)
        return RunFolder(request, chosen);
    return RunOpenOrSave(request, chosen);
}

} // namespace detail

void SetHeadlessDialogsForTesting(bool headless) { gHeadlessDialogs.store(headless ? 1 : 0); }

} // namespace qx::os
