// The plug-in's settings in the registry: string values under one key of the current user, read
// with the local machine's key as fallback. Binary settings are stored as upper-case hex text.
// Called on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/file_path.h"

inline constexpr const char* kRegistryKey = "Software\\Nevrolt";

// `value` is emptied first; true and the text when the value exists (user first, then machine).
bool ReadRegistryString(const std::string& name, std::string& value);
// Creates or replaces the user's value; false when it cannot be stored (the old value stays).
bool WriteRegistryString(const std::string& name, const std::string& text);

// Reads and decodes a hex value into `bytes` (emptied first). False when the value is missing or
// is not hex text: an odd number of characters or any character other than 0-9, A-F, a-f.
bool ReadRegistryHexBlob(const std::string& name, std::vector<uint8_t>& bytes);
// Stores the bytes as upper-case hex, two characters per byte, high nibble first.
bool WriteRegistryHexBlob(const std::string& name, const uint8_t* bytes, int32_t length);

std::string EncodeHexText(const uint8_t* bytes, size_t length);
bool DecodeHexText(const std::string& text, std::vector<uint8_t>& bytes);

// The value's text as a sanitised path; false and an empty path when the value is missing.
bool ReadRegistryPath(const std::string& name, FilePath_c& path);
