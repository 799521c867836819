// UTF-8 <-> UTF-16 conversion. Text is UTF-8 inside the program; UTF-16 (char16_t, never wchar_t)
// only at Windows calls. Invalid input never fails: every ill-formed UTF-8 sequence (taken as the
// longest valid prefix, the Unicode "maximal subpart" rule) and every lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qx::os {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace qx::os
