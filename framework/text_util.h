// Small string operations shared by the path, file, registry, dialog and parameter code, the
// process-wide values made at start-up, and the note-length table of the tempo-synced modules.
// Text is UTF-8 inside the program; UTF-16 only at the system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lower-cases A..Z in place (the C runtime's mapping in the "C" locale).
void ToLowerString(std::string& s);
// Every a from index `start` on becomes b.
void ReplaceChar(std::string& s, char a, char b, size_t start = 0);
// Replaces every occurrence of `search` from `start` on, left to right; inserted text is not
// searched again. An empty search text changes nothing.
void ReplaceAll(std::string& s, std::string_view search, std::string_view replacement, size_t start = 0);
void AppendChar(std::string& s, char c);
// Removes blanks (the space character only) at both ends.
void TrimBlanks(std::string& s);
// Keeps the first n characters when n is below the length and returns true; otherwise (a negative
// n included) leaves the string and returns false.
bool TruncateString(std::string& s, int32_t n);
// The first n characters, or the whole string when n is at least its length (empty for n < 0).
std::string LeftString(std::string_view s, int32_t n);
// Three-way comparison of the bytes as unsigned values, the shorter string first on a common
// prefix; with exact false, lower-cased copies are compared.
int CompareStrings(std::string_view a, std::string_view b, bool exact);
// Clears the list, then appends every maximal run of characters other than the separator.
void SplitString(std::string_view s, char separator, std::vector<std::string>& list);
// UTF-8 <-> UTF-16. Ill-formed input becomes U+FFFD rather than failing.
std::u16string Utf8ToWide(std::string_view s);
std::string WideToUtf8(const char16_t* text);  // empty for a missing or empty text
std::string WideToUtf8(std::u16string_view text);

// Length of the note value v in quarter notes is kNoteLengthBeats[v + 12], v = -12..26. The
// triplets are kept as stored (cut after a few decimals), so synced times match saved songs.
inline constexpr int kNoteLengthCount = 39;
inline constexpr int kNoteLengthFirstValue = -12;
extern const float kNoteLengthBeats[kNoteLengthCount];
// The checked look-up every synced module uses: 1.0 below -12 ("Off" included) and above 26.
float NoteLengthBeats(int32_t v);

// Process-wide values made at start-up.
inline constexpr float kReciprocal512 = 1.0f / 512.0f;  // 0.001953125, read by the delay
const std::string& EmptyString();                       // the shared empty result
