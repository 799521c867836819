// The plug-in's registry settings: string and hex-coded binary values with a machine-wide fallback.
#include "framework/settings_registry.h"

#include "platform/os/registry.h"

namespace {

// Reads and writes settings as text under one registry key, with binary values carried as hex
// digits. The blob functions put the encoder and decoder on top of the string functions, which
// hand over to the OS layer. This helper answers -1 for a character that is no hex digit, and the
// decoder then rejects the whole text.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

bool ReadRegistryString(const std::string& name, std::string& value)
{
    value.clear();
    return qx::os::ReadRegistryString(kRegistryKey, name, value);
}

bool WriteRegistryString(const std::string& name, const std::string& text)
{
    return qx::os::WriteRegistryString(kRegistryKey, name, text);
}

std::string EncodeHexText(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (!bytes) return text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The byte 0xA7 gives "A" from its upper four bits, then "7".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

bool DecodeHexText(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (text.size() % 2 != 0) return false;
    // Decoded into a local list, so a bad digit halfway leaves the caller's list empty, not half
    // filled.
    std::vector<uint8_t> decoded;
    decoded.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "A7" gives 10 << 4 | 7 = 167.
        decoded.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    bytes.swap(decoded);
    return true;
}

bool ReadRegistryHexBlob(const std::string& name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::string text;
    if (!ReadRegistryString(name, text)) return false;
    return DecodeHexText(text, bytes);
}

bool WriteRegistryHexBlob(const std::string& name, const uint8_t* bytes, int32_t length)
{
    // A negative length must stop here, as the cast to size_t would make it huge; a null pointer
    // with length 0 stores an empty text.
    if (length < 0 || (!bytes && length > 0)) return false;
    return WriteRegistryString(name, EncodeHexText(bytes, static_cast<size_t>(length)));
}

bool ReadRegistryPath(const std::string& name, FilePath_c& path)
{
    std::string text;
    const bool found = ReadRegistryString(name, text);
    path.Assign(text);
    return found;
}
