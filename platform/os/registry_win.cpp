// Windows settings store: the registry under the current user with the local machine as fallback.
#include "platform/os/registry.h"

#include <vector>
#include <windows.h>

#include "platform/os/utf.h"
#include "platform/os/wide_text_win.h"

namespace qx::os {

namespace {

// Gives the program string settings in UTF-8 on top of the wide registry calls. Keys, names and
// values become UTF-16 on the way in, and a value read back becomes UTF-8 again. Reads try the
// current user and then the local machine, while writes and deletes touch just the root their
// caller picked. Each helper opens its key, does one operation and closes the key again, so no
// handle outlives a call.
constexpr DWORD kQueryBufferBytes = 32768;

using detail::W;

// Reads a string value of an open key: first into a 32,768-byte buffer, then, when the value is
// longer, into a buffer of its real size. Only REG_SZ and REG_EXPAND_SZ count.
bool QueryString(HKEY key, const std::u16string& name, std::string& value)
{
    // Kept on the heap because 32 KB is a lot for the stack of a host's thread.
    std::vector<BYTE> buf(kQueryBufferBytes);
    // The value can grow between two queries, so a retry may again come up short; after four tries
    // the read counts as failed.
    for (int tries = 0; tries < 4; ++tries) {
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(buf.size() - 2);  // room for a terminator of our own
        const LONG rc = RegQueryValueExW(key, W(name), nullptr, &type, buf.data(), &bytes);
        if (rc == ERROR_MORE_DATA) {
            // Line up with the subtraction at the top of the loop: a 40,000-byte value resizes to
            // 40,002, so the next query offers exactly 40,000.
            buf.resize(static_cast<size_t>(bytes) + 2);
            continue;
        }
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        const auto* units = reinterpret_cast<const char16_t*>(buf.data());
        // Counts whole UTF-16 units, so an odd trailing byte is dropped.
        size_t n = bytes / 2;
        // Stored strings may or may not carry a terminator; the text ends at the first zero unit
        // or at the stored length.
        for (size_t i = 0; i < n; ++i) {
            if (units[i] == 0) {
                n = i;
                break;
            }
        }
        value = Utf16ToUtf8(std::u16string_view(units, n));
        return true;
    }
    return false;
}

bool ReadFrom(HKEY root, const std::u16string& key, const std::u16string& name, std::string& value)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, W(key), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    const bool ok = QueryString(h, name, value);
    RegCloseKey(h);
    return ok;
}

bool WriteTo(HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    const std::u16string k = Utf8ToUtf16(key), n = Utf8ToUtf16(name), v = Utf8ToUtf16(value);
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, W(k), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD bytes = static_cast<DWORD>((v.size() + 1) * sizeof(char16_t));  // terminator included
    const LONG rc = RegSetValueExW(h, W(n), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), bytes);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

bool DeleteFrom(HKEY root, const std::string& key, const std::string& name)
{
    const std::u16string k = Utf8ToUtf16(key), n = Utf8ToUtf16(name);
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, W(k), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegDeleteValueW(h, W(n));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

} // namespace

// A user value that is present but empty counts as found and hides the machine's value. The
// fallback runs when the user's key or value is missing or is not a string. On failure the output
// is empty.
bool ReadRegistryString(const std::string& key, const std::string& name, std::string& value)
{
    value.clear();
    const std::u16string k = Utf8ToUtf16(key), n = Utf8ToUtf16(name);
    if (ReadFrom(HKEY_CURRENT_USER, k, n, value))
        return true;
    value.clear();
    if (ReadFrom(HKEY_LOCAL_MACHINE, k, n, value))
        return true;
    value.clear();
    return false;
}

bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& value)
{
    return WriteTo(HKEY_CURRENT_USER, key, name, value);
}

bool DeleteRegistryValue(const std::string& key, const std::string& name)
{
    return DeleteFrom(HKEY_CURRENT_USER, key, name);
}

bool WriteMachineRegistryString(const std::string& key, const std::string& name, const std::string& value)
{
    return WriteTo(HKEY_LOCAL_MACHINE, key, name, value);
}

bool DeleteMachineRegistryValue(const std::string& key, const std::string& name)
{
    return DeleteFrom(HKEY_LOCAL_MACHINE, key, name);
}

} // namespace qx::os
