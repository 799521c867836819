// FilePath_c: building, sanitising and joining '\'-separated UTF-8 paths.
#include "framework/file_path.h"

#include <vector>

#include "framework/text_util.h"
#include "platform/os/library_static.h"

namespace {

// Cleans path text into one form with '\' as separator, and splits, joins and tests paths purely
// as text, without asking the file system. Assign sanitises first and then derives the absolute
// flag from the result, which IsRoot, Append and the joining functions rely on. GetParent returns
// a root or a bare name unchanged, and loops that climb upwards use that as their end. Paths that
// must stay below a base go through CombineStoredPath, which admits only plain relative ones.
bool IsDriveLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDriveRoot(const std::string& t)
{
    // Exactly three characters: "C:\" is a root, "C:" and "C:\Bank" are not.
    return t.size() == 3 && IsDriveLetter(t[0]) && t[1] == ':' && t[2] == '\\';
}

} // namespace

void FilePath_c::Assign(std::string_view t)
{
    text = Sanitize(t);
    UpdateAbsolute();
}

std::string FilePath_c::Sanitize(std::string_view in)
{
    std::string s(in);
    for (char& c : s) {
        if (c == '*' || c == '|' || c == '"' || c == '?') c = '_';
        else if (c == '/') c = '\\';
    }
    // Only a drive colon at index 1 survives.
    std::string out;
    out.reserve(s.size());
    // Indexes 0 and 1 pass here whatever they hold; a colon at 0 is dealt with below.
    // "C:/Bank/a:b?.fxp" ends up as "C:\Bank\ab_.fxp".
    for (size_t i = 0; i < s.size(); ++i)
        if (i < 2 || s[i] != ':') out.push_back(s[i]);
    if (!out.empty() && out[0] == ':') {
        out[0] = ' ';
        TrimBlanks(out);
    }
    return out;
}

void FilePath_c::UpdateAbsolute()
{
    absolute = false;
    if (text.size() >= 3 && IsDriveLetter(text[0]) && text[1] == ':' && text[2] == '\\') absolute = true;
    // A leading separator counts as absolute too, which covers network paths and, after '/' became
    // '\', paths from a POSIX root.
    if (!text.empty() && text[0] == '\\') absolute = true;
}

bool FilePath_c::IsRoot() const
{
    return absolute && (IsDriveRoot(text) || text == "\\");
}

void FilePath_c::Append(const FilePath_c& sub)
{
    // An absolute path cannot hang below another one, so it replaces the whole text.
    if (sub.absolute) {
        *this = sub;
        return;
    }
    if (sub.text.empty()) return;
    text += '\\';
    text += sub.text;
}

FilePath_c FilePath_c::GetFileName() const
{
    const size_t slash = text.rfind('\\');
    if (slash == std::string::npos) return *this;
    // A path that ends in a separator names a folder and has no file name.
    if (slash + 1 == text.size()) return Empty();
    return FilePath_c(std::string_view(text).substr(slash + 1));
}

FilePath_c FilePath_c::GetParent() const
{
    if (IsRoot()) return *this;
    if (text.empty()) return Empty();
    const size_t slash = text.rfind('\\');
    if (slash == std::string::npos) return *this;
    return FilePath_c(std::string_view(text).substr(0, slash));
}

FilePath_c FilePath_c::WithoutExtension() const
{
    const size_t dot = text.rfind('.');
    const size_t slash = text.rfind('\\');
    // A dot before the last separator belongs to a folder name: in "C:\v1.2\bank" the dot is at 5
    // and the separator at 7, so nothing is cut.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FilePath_c(text);
    return FilePath_c(std::string_view(text).substr(0, dot));
}

bool FilePath_c::IsInside(std::string_view folder) const
{
    FilePath_c p = *this;
    // Whole parents are compared, not prefixes, so "C:\Bank2\a" is not inside "C:\Bank". Each step
    // shortens the text or leaves it equal, and equal ends the loop.
    for (;;) {
        if (EqualTextNoCase(folder, p.text)) return true;
        FilePath_c parent = p.GetParent();
        if (parent.text == p.text) return false;
        p = parent;
    }
}

bool FilePath_c::IsPlainRelative() const
{
    if (text.empty() || absolute) return false;
    // "C:name" is not absolute, but Windows resolves it against that drive's current folder, so it
    // would leave the base.
    if (text.size() >= 2 && text[1] == ':') return false;
    std::vector<std::string> parts;
    SplitString(text, '\\', parts);
    if (parts.empty()) return false;
    for (std::string part : parts) {
        // Windows ignores trailing dots and blanks in a name, so ". ." style names climb too.
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        // ".." is trimmed to nothing and refuses the whole path, wherever it stands: "Bank\..\a"
        // fails, "Bank\a.fxp" passes.
        if (part.empty()) return false;
    }
    return true;
}

const FilePath_c& FilePath_c::Empty()
{
    // Never destroyed (and empty, so it holds nothing of the heap): a host's thread may still read
    // paths while exit() runs the library's static destructors.
    static const qx::os::LibraryStatic<FilePath_c> empty;
    return *empty;
}

std::string GetExtension(std::string_view text)
{
    // Separators are not looked at, so pass a file name rather than a path with folders. "a.b.fxp"
    // gives "fxp"; "a." and "a" give an empty text.
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == text.size()) return std::string();
    return std::string(text.substr(dot + 1));
}

bool EqualTextNoCase(std::string_view a, std::string_view b)
{
    return CompareStrings(a, b, false) == 0;
}

FilePath_c CombinePaths(const FilePath_c& base, const FilePath_c& relative)
{
    if (relative.IsAbsolute()) return relative;
    if (relative.IsEmpty()) return base;
    if (base.IsEmpty()) return relative;
    std::string joined = base.Text();
    // A root such as "C:\" already ends in a separator and must not get a second one. back() is
    // valid because an empty base has returned above.
    if (joined.back() != '\\') joined += '\\';
    joined += relative.Text();
    return FilePath_c(joined);
}

FilePath_c CombinePathText(const FilePath_c& base, std::string_view relative)
{
    return CombinePaths(base, FilePath_c(relative));
}

bool CombineStoredPath(const FilePath_c& base, const FilePath_c& relative, FilePath_c& out)
{
    // The test comes before joining because CombinePaths lets an absolute path replace the base.
    // On false, out keeps its old value.
    if (!relative.IsPlainRelative()) return false;
    out = CombinePaths(base, relative);
    return true;
}
