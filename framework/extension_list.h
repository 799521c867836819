// ExtensionList_s: the blank-separated list of extensions ("fxp fxb") or dialog patterns ("*.fxp *.fxb") that file
// searches, folder lists and file dialogs filter with, kept with the text it was built from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ExtensionList_s {
    std::vector<std::string> entries;
    std::string text;

    bool IsEmpty() const { return entries.empty(); }
};

// Empties the list, keeps the text and splits it at every blank into entries.
void AssignBlankSeparatedList(ExtensionList_s& list, std::string_view text);
// False for an empty name; true for any name with an empty list; otherwise true when the name's
// extension equals one of the entries, ignoring case.
bool HasListedExtension(const ExtensionList_s& list, std::string_view fileName);
