// ExtensionList_s: splitting an extension or pattern list and matching file names against it.
#include "framework/extension_list.h"

#include "framework/file_path.h"
#include "framework/text_util.h"

void AssignBlankSeparatedList(ExtensionList_s& list, std::string_view text)
{
    list.text = std::string(text);
    SplitString(text, ' ', list.entries);
}

bool HasListedExtension(const ExtensionList_s& list, std::string_view fileName)
{
    if (fileName.empty()) return false;
    if (list.entries.empty()) return true;
    const std::string extension = GetExtension(fileName);
    for (const std::string& entry : list.entries)
        if (EqualTextNoCase(extension, entry)) return true;
    return false;
}
