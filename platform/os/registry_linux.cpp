// Linux settings store: registry keys and values kept in locked text files per user and per
// machine.
#include "platform/os/registry.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/os_internal.h"

namespace qx::os {

namespace {

constexpr size_t kMaxStoreBytes = 64u << 20;  // a larger file is not a settings store
// The leading '#' makes ParseLine skip this line on the next load, so the header never becomes an
// entry.
constexpr const char* kHeader = "# Quendrix settings store 1\n";

// Serialises the threads of this process over both layers. Writers take it before the FileLock,
// and it still protects them when the lock file cannot be opened.
std::mutex gStoreMutex;

struct Entry {
    std::string key;
    std::string name;
    std::string value;
};

// An unset variable and an empty one both return false and leave `out` untouched, so callers
// simply move on to their next source.
bool Env(const char* name, std::string& out)
{
    const char* v = std::getenv(name);
    if (!v || !v[0])
        return false;
    out = v;
    return true;
}

// Worked out afresh at each call, so a changed environment applies from the next read or write.
// Returns an empty string when no home folder can be found; callers must test for that, because
// UserFile would turn it into "/user.reg".
std::string UserFolder()
{
    std::string dir;
    if (Env("QX_REGISTRY_DIR", dir))
        return dir;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks; it would make the
    // store depend on the current directory.
    if (Env("XDG_CONFIG_HOME", dir) && dir[0] == '/')
        return dir + "/Nevrolt";
    std::string home;
    if (!Env("HOME", home)) {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        // getpwuid_r returns 0 with `found` null when the user has no entry, so both are tested.
        // The strings it finds live in `buf`, hence the copy into `home` before `buf` goes out of
        // scope.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
            return {};
        home = found->pw_dir;
    }
    return home + "/.config/Nevrolt";
}

} // namespace

std::string detail::OwnSettingsFolder() { return UserFolder(); }

namespace {

std::string MachineFolder()
{
    std::string dir;
    if (Env("QX_REGISTRY_MACHINE_DIR", dir))
        return dir;
    return "/etc/xdg/Nevrolt";
}

std::string UserFile(const std::string& folder) { return folder + "/user.reg"; }
std::string MachineFile(const std::string& folder) { return folder + "/machine.reg"; }

// Folds A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass through
// unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// Appends to `out` without clearing it, so SaveLayer can build the whole file in one string. With
// tabs and line breaks escaped, a raw tab or newline in the file can only be a separator.
void Escape(const std::string& in, std::string& out)
{
    static const char* hex = "0123456789ABCDEF";
    for (const char ch : in) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for
        // control bytes below and index `hex` out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Byte 0x1F becomes \x1F: 0x1F >> 4 is 1 and 0x1F & 15 is 15, which picks 'F'.
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Unescapes one field; false for a malformed escape or a raw control byte.
bool Unescape(const char* p, const char* end, std::string& out)
{
    out.clear();
    while (p < end) {
        const char c = *p++;
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            out += c;
            continue;
        }
        if (p >= end)
            return false;
        const char e = *p++;
        switch (e) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            if (end - p < 2)
                return false;
            const int hi = HexDigit(p[0]), lo = HexDigit(p[1]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            p += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Splits the line at its raw tabs before unescaping, so an escaped tab inside a value does not
// count as a separator. On false `entry` may be partly filled and must not be used.
bool ParseLine(const char* begin, const char* end, Entry& entry)
{
    // Accepts files saved with CR LF line ends. No data is lost, since Escape writes a carriage
    // return that belongs to a value as \r.
    if (end > begin && end[-1] == '\r')
        --end;
    if (begin == end || *begin == '#')
        return false;
    const char* tab1 = begin;
    while (tab1 < end && *tab1 != '\t')
        ++tab1;
    if (tab1 == end)
        return false;
    const char* tab2 = tab1 + 1;
    while (tab2 < end && *tab2 != '\t')
        ++tab2;
    if (tab2 == end)
        return false;
    for (const char* p = tab2 + 1; p < end; ++p)
        if (*p == '\t')
            return false;  // more than three fields
    return Unescape(begin, tab1, entry.key) && Unescape(tab1 + 1, tab2, entry.name) &&
           Unescape(tab2 + 1, end, entry.value);
}

// Missing and Failed are kept apart for WriteLayer: a missing file is an empty store to start
// from, while a failed read must stop the write. FindIn treats both as not found.
enum class LoadResult { Loaded, Missing, Failed };

// The key and name folded to lower case, the key's length first, so that no two pairs share it.
std::string FoldedId(const Entry& e)
{
    // Key "AB" with name "c" gives "2:abc", while key "a" with name "bc" gives "1:abc"; without
    // the length both would be "abc".
    std::string id = std::to_string(e.key.size());
    id += ':';
    id.reserve(id.size() + e.key.size() + e.name.size());
    for (const char c : e.key)
        id += AsciiLower(c);
    for (const char c : e.name)
        id += AsciiLower(c);
    return id;
}

// Reads a layer file. Malformed lines are skipped; a later duplicate replaces the earlier entry in
// its place. Duplicates are found through an index, so a large store loads in linear time.
LoadResult LoadLayer(const std::string& file, std::vector<Entry>& entries)
{
    entries.clear();
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(file, bytes, kMaxStoreBytes))
        return QueryPath(file) == PathKind::Missing ? LoadResult::Missing : LoadResult::Failed;
    std::unordered_map<std::string, size_t> places;  // folded key and name -> index in entries
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const char* end = p + bytes.size();
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n')
            ++eol;
        Entry e;
        if (ParseLine(p, eol, e)) {
            // entries.size() is the index the new entry will get from push_back. For a known pair
            // try_emplace leaves the map alone, and `at` leads to the entry to overwrite.
            const auto [at, added] = places.try_emplace(FoldedId(e), entries.size());
            if (added)
                entries.push_back(std::move(e));
            else
                entries[at->second] = std::move(e);
        }
        // A last line without a newline is still parsed; stopping at `end` then keeps the pointer
        // inside the buffer.
        p = eol < end ? eol + 1 : end;
    }
    return LoadResult::Loaded;
}

bool SaveLayer(const std::string& file, const std::vector<Entry>& entries)
{
    std::string text = kHeader;
    for (const Entry& e : entries) {
        Escape(e.key, text);
        text += '\t';
        Escape(e.name, text);
        text += '\t';
        Escape(e.value, text);
        text += '\n';
    }
    return WriteFileAtomically(file, text.data(), text.size());
}

// Reads the file again at each call, so changes made by other processes are seen. The first match
// is enough because LoadLayer has already merged duplicates. `value` is left alone when nothing
// matches.
bool FindIn(const std::string& file, const std::string& key, const std::string& name, std::string& value)
{
    std::vector<Entry> entries;
    if (LoadLayer(file, entries) != LoadResult::Loaded)
        return false;
    for (const Entry& e : entries) {
        if (SameNoCase(e.key, key) && SameNoCase(e.name, name)) {
            // Without a NUL, find returns npos and substr keeps the whole text.
            value = e.value.substr(0, e.value.find('\0'));
            return true;
        }
    }
    return false;
}

// Holds an advisory lock on "<file>.lock" so that two processes do not interleave their
// read-modify-write of one layer file. Without a lock file the store still works in-process.
class FileLock {
public:
    explicit FileLock(const std::string& file)
    {
        // The lock sits on a separate file because saving renames a new file over the store, and a
        // lock on the store itself would stay with the replaced one.
        fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    // The lock file stays on disk: removing it could leave one process locking the deleted file
    // while another locks a new one.
    ~FileLock()
    {
        if (fd >= 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd = -1;
};

// Sets the value, or deletes it when `value` is null. The load, the change and the save all run
// under both locks; otherwise a write made in between would be lost.
bool WriteLayer(const std::string& folder, const std::string& file, const std::string& key, const std::string& name,
                const std::string* value)
{
    if (folder.empty())
        return false;
    if (!value && QueryPath(file) == PathKind::Missing)
        return false;  // nothing to delete; create no folder for it
    // Must come before the FileLock, whose open creates the lock file but not the folder around
    // it.
    if (value && !MakeFolder(folder))
        return false;
    std::lock_guard<std::mutex> guard(gStoreMutex);
    FileLock lock(file);
    std::vector<Entry> entries;
    if (LoadLayer(file, entries) == LoadResult::Failed)
        return false;  // never replace a store we could not read
    bool found = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (SameNoCase(entries[i].key, key) && SameNoCase(entries[i].name, name)) {
            found = true;
            // Replaces the entry in its place and takes over the caller's spelling of key and
            // name, even where only the case differs.
            if (value)
                entries[i] = Entry{key, name, *value};
            else
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Leaves the file unwritten when there was nothing to delete.
    if (!value && !found)
        return false;
    if (value && !found)
        entries.push_back(Entry{key, name, *value});
    return SaveLayer(file, entries);
}

} // namespace

// Takes no FileLock: writers replace the file by rename, so a reader gets either the old or the
// new content whole. The machine layer is also consulted when the user file exists but cannot be
// loaded.
bool ReadRegistryString(const std::string& key, const std::string& name, std::string& value)
{
    value.clear();
    std::lock_guard<std::mutex> guard(gStoreMutex);
    const std::string user = UserFolder();
    if (!user.empty() && FindIn(UserFile(user), key, name, value))
        return true;
    return FindIn(MachineFile(MachineFolder()), key, name, value);
}

// An empty folder is rejected by WriteLayer before the file path built from it is used.
bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& value)
{
    const std::string folder = UserFolder();
    return WriteLayer(folder, UserFile(folder), key, name, &value);
}

// A later read may still find a value under the same name, since the machine layer then shows
// through.
bool DeleteRegistryValue(const std::string& key, const std::string& name)
{
    const std::string folder = UserFolder();
    return WriteLayer(folder, UserFile(folder), key, name, nullptr);
}

bool WriteMachineRegistryString(const std::string& key, const std::string& name, const std::string& value)
{
    const std::string folder = MachineFolder();
    return WriteLayer(folder, MachineFile(folder), key, name, &value);
}

// A value of the same name in the user layer is untouched and still answers reads.
bool DeleteMachineRegistryValue(const std::string& key, const std::string& name)
{
    const std::string folder = MachineFolder();
    return WriteLayer(folder, MachineFile(folder), key, name, nullptr);
}

} // namespace qx::os
