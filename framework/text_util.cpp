// Small string operations, the process-wide start-up values and the note-length table.
#include "framework/text_util.h"

#include "platform/os/library_static.h"
#include "platform/os/utf.h"

namespace {

// Gathers byte-wise string helpers, UTF-8/UTF-16 conversion through the OS layer, and the checked
// look-up of note lengths. Lower-casing changes only A to Z, so the bytes of multi-byte UTF-8
// characters pass through untouched; ToLowerString and CompareStrings share this one mapping.
// Lengths and positions count bytes.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void ToLowerString(std::string& s)
{
    for (char& c : s) c = LowerAscii(c);
}

void ReplaceChar(std::string& s, char a, char b, size_t start)
{
    for (size_t i = start; i < s.size(); ++i)
        if (s[i] == a) s[i] = b;
}

void ReplaceAll(std::string& s, std::string_view search, std::string_view replacement, size_t start)
{
    // An empty search text would match at every position; with an empty replacement too, the loop
    // would never advance.
    if (search.empty() || start > s.size()) return;
    size_t pos = s.find(search, start);
    while (pos != std::string::npos) {
        s.replace(pos, search.size(), replacement);
        // Continues behind the inserted text, so replacing "a" by "aa" ends.
        pos = s.find(search, pos + replacement.size());
    }
}

void AppendChar(std::string& s, char c)
{
    s.push_back(c);
}

void TrimBlanks(std::string& s)
{
    size_t first = s.find_first_not_of(' ');
    // Holds for an empty string as well as for one made only of blanks.
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    size_t last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
}

bool TruncateString(std::string& s, int32_t n)
{
    // An n equal to the length cuts nothing and so answers false.
    if (n < 0 || static_cast<size_t>(n) >= s.size()) return false;
    s.resize(static_cast<size_t>(n));
    return true;
}

std::string LeftString(std::string_view s, int32_t n)
{
    // Tested before the cast, where -1 would become a huge count and return the whole string.
    if (n <= 0) return std::string();
    return std::string(s.substr(0, static_cast<size_t>(n)));
}

int CompareStrings(std::string_view a, std::string_view b, bool exact)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char ca = exact ? a[i] : LowerAscii(a[i]);
        char cb = exact ? b[i] : LowerAscii(b[i]);
        // Where char is signed, byte 0xC3 would be negative and sort before "a"; unsigned, it is
        // 195 against 97.
        unsigned char ua = static_cast<unsigned char>(ca);
        unsigned char ub = static_cast<unsigned char>(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void SplitString(std::string_view s, char separator, std::vector<std::string>& list)
{
    list.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == separator) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != separator) ++i;
        // False when only separators were left: "a,,b," gives "a" and "b", with no empty items.
        if (i > start) list.emplace_back(s.substr(start, i - start));
    }
}

std::u16string Utf8ToWide(std::string_view s)
{
    return qx::os::Utf8ToUtf16(s);
}

std::string WideToUtf8(const char16_t* text)
{
    // Must come before the view is built, since that reads the text up to its terminator.
    if (!text) return std::string();
    return qx::os::Utf16ToUtf8(std::u16string_view(text));
}

std::string WideToUtf8(std::u16string_view text)
{
    return qx::os::Utf16ToUtf8(text);
}

// Not in order of length throughout: value 7 is index 19, 1.0 beat, while 1.25 beats comes at
// index 31, value 19. Reordering would change what stored values mean.
const float kNoteLengthBeats[kNoteLengthCount] = {
    96.0f,  64.0f,  42.6666f, 48.0f,  32.0f,  21.3333f, 24.0f,   16.0f,    10.6666f, 12.0f,
    8.0f,   5.3333f, 6.0f,    4.0f,   2.6666f, 3.0f,    2.0f,    1.3333f,  1.5f,     1.0f,
    0.6666f, 0.75f, 0.5f,     0.3333f, 0.375f, 0.25f,   0.16666f, 0.1875f, 0.125f,   0.083333f,
    0.0625f, 1.25f, 1.75f,    2.25f,  2.5f,    2.75f,   3.25f,   3.5f,     3.75f,
};

float NoteLengthBeats(int32_t v)
{
    const int32_t i = v - kNoteLengthFirstValue;
    if (i < 0 || i >= kNoteLengthCount) return 1.0f;
    return kNoteLengthBeats[i];
}

const std::string& EmptyString()
{
    // Never destroyed (and empty, so it holds nothing of the heap): a host's thread may still read
    // texts while exit() runs the library's static destructors.
    static const qx::os::LibraryStatic<std::string> empty;
    return *empty;
}
