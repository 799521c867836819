// The system's file-open, file-save and folder-browse dialogs.
// Windows: GetOpenFileNameW / GetSaveFileNameW (explorer style, path must exist, read-only box
// hidden, 260-unit name buffer, filter "text\0*.a;*.b\0\0" at index 1) and SHBrowseForFolderW
// (file-system folders only, new dialog style, OLE initialised on the calling thread).
// Linux, with a display: the desktop's chooser (kdialog in a KDE session, else zenity, else
// kdialog, from PATH) as a child process, else the GUI kit's own dialog (SetKitFileDialog); a
// saved name without an extension takes the default one. Without a display it cancels.
// Headless (QX_HEADLESS set, or SetHeadlessDialogsForTesting(true)): a scriptable stand-in that
// records every request and answers from the script, else cancels.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::os {

enum class DialogMode { Open, Save, Folder };

struct DialogRequest {
    DialogMode mode = DialogMode::Open;
    std::string title;
    std::string filterText;               // description shown for the filter, e.g. "FXP files"
    std::vector<std::string> extensions;  // "fxp" or a pattern "*.fxp"; empty = all files ("*.*")
    std::string defaultExtension;         // "fxp" ("*.fxp" and ".fxp" are accepted too); may be empty
    std::string initialFolder;            // UTF-8; empty = the system's choice
    void* ownerWindow = nullptr;          // the editor's window (Windows HWND, X window id), or null
};

// Shows the dialog; true and the chosen UTF-8 path, or false when cancelled or failed.
// The overwrite question on save belongs to the caller (FileDialog_c).
bool RunFileDialog(const DialogRequest& request, std::string& chosenUtf8Path);

// The filter string of a request with its embedded NULs: description, NUL, patterns joined with
// ';', NUL, NUL (exposed so the framework and tests can check it).
std::string BuildDialogFilter(const DialogRequest& request);

// How a request's filters read, for the system dialogs and the GUI kit's own alike.
namespace detail {
// The filter patterns of a request: "fxp" and ".fxp" become "*.fxp", patterns stay, empty
// entries are dropped; no entry gives "*.*".
std::vector<std::string> DialogPatterns(const DialogRequest& request);
// The bare default extension ("fxp") from "fxp", ".fxp" or "*.fxp"; empty when none is usable.
std::string DialogDefaultExtension(const DialogRequest& request);
} // namespace detail

// Linux: the GUI kit's own dialog, for a display without a desktop chooser; registered from above
// (the kit). It answers std::nullopt when it cannot show a window, else the chosen UTF-8 path, or
// an empty text when the user cancelled. Null: none.
using KitFileDialog = std::optional<std::string> (*)(const DialogRequest& request);
void SetKitFileDialog(KitFileDialog dialog);

// Linux: how the thread that runs the desktop's chooser waits for its answer on a descriptor;
// registered from above (the kit, which answers its windows meanwhile), it returns true once the
// descriptor can be read, false when the timeout (milliseconds) ran out first. Once the chooser has
// ended it is called once more with fd -1 (the kit drops the input its windows got meanwhile).
// Null: a plain poll.
using ChooserWait = bool (*)(int fd, int timeoutMs);
void SetChooserWait(ChooserWait wait);

// Linux: the window a chooser is tied to for a request's owner window (the host's window that holds
// the editor, as an X window id; 0: none), so the desktop keeps it over that window. Registered
// from above (the kit). Null: no chooser is tied to a window.
using ChooserOwner = unsigned long (*)(void* ownerWindow);
void SetChooserOwner(ChooserOwner owner);

// Linux: the kit's watch over the desktop chooser's window, all on the thread that runs the
// chooser; registered from above (the kit). `start` is told the host's window (as ChooserOwner
// named it; 0: none) before the chooser starts; `lost` is called with the chooser's process after
// each wait: it looks after the chooser's window (ties it to the host's window once shown) and says
// whether that window, once shown, is gone; `stop` is told once the chooser has ended. Null: no
// watch.
struct ChooserWatch {
    void (*start)(unsigned long hostWindow);
    bool (*lost)(long pid);
    void (*stop)();
};
void SetChooserWatch(const ChooserWatch* watch);

// --- Test hooks -----------------------------------------------------------------------------
// Answers for the next dialogs in order: a path = chosen, std::nullopt = cancelled.
void ScriptDialogAnswers(std::vector<std::optional<std::string>> answers);
std::vector<DialogRequest> TakeDialogRequests();  // returns and clears the recorded requests
void SetHeadlessDialogsForTesting(bool headless);  // overrides QX_HEADLESS

} // namespace qx::os
