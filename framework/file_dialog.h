// FileDialog_c: the system's open, save and folder dialogs for the plug-in. Each dialog
// remembers the folder the user last chose under a registry value of its own, so it opens there
// again, also after the plug-in was reloaded. Runs on the user-interface thread and blocks it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/extension_list.h"
#include "framework/file_path.h"

class EngineServices;

inline constexpr int32_t kDialogOpen = 0;
inline constexpr int32_t kDialogSave = 1;
inline constexpr int32_t kDialogFolder = 2;

class FileDialog_c {
public:
    // The owner gives the parent window (its editor's window while the editor is open).
    explicit FileDialog_c(EngineServices* owner);
    virtual ~FileDialog_c();  // stores the last folder under the registry value
    FileDialog_c(const FileDialog_c&) = delete;
    FileDialog_c& operator=(const FileDialog_c&) = delete;

    // Shows the dialog; the chosen path (sanitised), or an empty path on cancel, failure, a
    // missing owner or an empty extension list. Saving onto an existing file asks first.
    virtual FilePath_c Run();
    // Keeps a copy; a missing text changes nothing.
    virtual void SetRegistryValueName(const char* name);
    // When set, the dialog always opens here and the registry is not used by Run.
    virtual void SetStartFolder(const FilePath_c& folder);
    virtual void SetExtensions(const ExtensionList_s& list);
    virtual void SetExtensionsText(const char* text);

    const FilePath_c& GetLastFolder() const { return lastFolder; }
    const std::string& GetRegistryValueName() const { return registryValueName; }
    const ExtensionList_s& GetExtensions() const { return extensions; }

    // Set by the callers before each Run.
    const char* title = "File Dialog";
    const char* description = "Any File";
    int32_t mode = kDialogOpen;

    // How the shell finds the parent window of its dialogs (null: none).
    using ParentWindowQuery = void* (*)(EngineServices* owner);
    static void SetParentWindowQuery(ParentWindowQuery query);
    // The window the owner's dialogs, questions and messages open over, or null: none, or no query.
    static void* ParentWindowOf(EngineServices* owner);

private:
    ExtensionList_s extensions;
    std::string registryValueName = "FileDialog";
    FilePath_c startFolder;
    FilePath_c lastFolder;
    EngineServices* owner = nullptr;
};

// UTF-8 to UTF-16 of `length` bytes, or up to and including the terminating NUL for -1, so that
// inner NULs carry over.
std::u16string Utf8CStringToWide(const char* text, int32_t length);
