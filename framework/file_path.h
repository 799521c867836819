// FilePath_c: path values: UTF-8 text with '\' as the only separator, sanitised whenever it is built from
// outside text, and a flag telling whether it is absolute ("X:\..." or starting with "\").
// The OS layer maps '\' to the native separator at every call, so a POSIX "/x" is "\x" here.
#pragma once

#include <string>
#include <string_view>

class FilePath_c {
public:
    FilePath_c() = default;
    explicit FilePath_c(std::string_view text) { Assign(text); }

    void Assign(std::string_view text);
    // '*', '|', '"', '?' -> '_'; '/' -> '\'; every ':' from index 2 on removed; a leading ':'
    // becomes a blank and both ends are trimmed.
    static std::string Sanitize(std::string_view text);
    void UpdateAbsolute();

    const std::string& Text() const { return text; }
    bool IsAbsolute() const { return absolute; }
    bool IsEmpty() const { return text.empty(); }

    // A drive root "X:\" or the lone "\".
    bool IsRoot() const;
    // An absolute sub-path replaces this path; an empty one changes nothing; otherwise "\" and the
    // sub-path are appended (one "\" even after a trailing one), without sanitising again.
    void Append(const FilePath_c& sub);
    // The part after the last "\"; empty when the text ends with "\"; the whole path without "\".
    FilePath_c GetFileName() const;
    // The text before the last "\"; a root, an empty path or a text without "\" is its own parent.
    FilePath_c GetParent() const;
    // The text before the last '.' that follows the last "\".
    FilePath_c WithoutExtension() const;
    // True when the folder equals (ignoring case) this path or one of its parents.
    bool IsInside(std::string_view folder) const;
    // True for a non-empty relative path that can only name something below a base folder: not
    // absolute, no drive ("c:x") and no "." or ".." component.
    bool IsPlainRelative() const;

    // The shared empty path returned for "no path".
    static const FilePath_c& Empty();

private:
    std::string text;
    bool absolute = false;
};

// The text after the last '.' (the search does not stop at "\"); empty without a '.' or when the
// '.' is the last character.
std::string GetExtension(std::string_view text);
// Equal after folding ASCII upper case to lower case.
bool EqualTextNoCase(std::string_view a, std::string_view b);

// The relative path when it is absolute; the base when the relative path is empty; the relative
// path when the base is empty; otherwise base, one "\" (none when the base ends with one) and the
// relative path, sanitised.
FilePath_c CombinePaths(const FilePath_c& base, const FilePath_c& relative);
FilePath_c CombinePathText(const FilePath_c& base, std::string_view relative);
// The join for names read from stored data (chunks, presets, registry): only a plain relative
// name (IsPlainRelative) is joined under the base; anything else is refused, `out` untouched.
bool CombineStoredPath(const FilePath_c& base, const FilePath_c& relative, FilePath_c& out);
