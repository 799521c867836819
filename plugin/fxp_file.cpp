// The preset-file image (FxpHeader_s): building and checking it.
#include "plugin/fxp_file.h"

#include <cstring>

namespace {

constexpr uint32_t kChunkMagic = 0x43636E4Bu;        // "CcnK"
constexpr uint32_t kOpaqueProgram = 0x46504368u;     // "FPCh"
constexpr uint32_t kParameterProgram = 0x4678436Bu;  // "FxCk"
constexpr uint32_t kParameterBank = 0x4678426Bu;     // "FxBk"
constexpr uint32_t kOpaqueBank = 0x46424368u;        // "FBCh"

// The shifts work on an unsigned copy, so a negative ID keeps its bit pattern. A size of 1000
// (0x3E8) is stored as the bytes 00 00 03 E8.
void PutBigEndian(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Each character goes through uint8_t first, so one above 0x7F cannot spread its sign into the
// other bytes. "FPCh" gives 0x46504368 with the first character most significant and 0x68435046
// the other way.
uint32_t IdFromText(const char* c, bool mostSignificantFirst)
{
    const auto b = [c](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(c[i])); };
    return mostSignificantFirst ? (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3)
                                : b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

} // namespace

std::vector<uint8_t> BuildFxpImage(const void* chunk, int32_t size, int32_t fxId, const char* programName)
{
    if (!chunk || size <= 0)
        return {};
    // The image starts as zeros, so the name needs no padding of its own: at most 27 characters
    // are copied below and the last name byte stays 0.
    std::vector<uint8_t> image(static_cast<size_t>(kFxpHeaderBytes) + static_cast<size_t>(size), 0);
    uint8_t* p = image.data();
    std::memcpy(p, "CcnK", 4);
    PutBigEndian(p + 4, 0);
    std::memcpy(p + 8, "FPCh", 4);
    PutBigEndian(p + 12, 1);
    PutBigEndian(p + kFxpIdOffset, fxId);
    PutBigEndian(p + 20, 1);
    PutBigEndian(p + 24, 1);
    if (programName)
        std::memcpy(p + kFxpNameOffset, programName, strnlen(programName, kFxpNameBytes - 1));
    PutBigEndian(p + kFxpChunkSizeOffset, size);
    std::memcpy(p + kFxpHeaderBytes, chunk, static_cast<size_t>(size));
    return image;
}

// The length is checked before any header word is read, and `out` is written only once every check
// has passed. out.chunk points into `data`, so the caller must keep those bytes alive while it
// uses the view.
bool ReadFxpImage(const uint8_t* data, size_t size, FxpChunkView_s& out, std::string& problem)
{
    if (!data || size < static_cast<size_t>(kFxpHeaderBytes)) {
        problem = "the file is shorter than a preset header";
        return false;
    }
    // Only a program file holding an opaque chunk carries this instrument's data.
    if (GetBigEndian(data) != kChunkMagic) {
        problem = "the file is not a preset file";
        return false;
    }
    const uint32_t kind = GetBigEndian(data + 8);
    if (kind != kOpaqueProgram) {
        if (kind == kParameterProgram)
            problem = "the preset holds a plain list of values, not this instrument's data";
        else if (kind == kOpaqueBank || kind == kParameterBank)
            problem = "the file holds a bank of presets, not one preset";
        else
            problem = "the preset is of an unknown kind";
        return false;
    }
    const uint32_t chunkSize = GetBigEndian(data + kFxpChunkSizeOffset);
    // Read as unsigned, a negative stored size appears above 0x7FFFFFFF and is refused together
    // with 0.
    if (chunkSize == 0 || chunkSize > 0x7FFFFFFFu) {
        problem = "the preset holds no data";
        return false;
    }
    if (chunkSize > static_cast<uint32_t>(kFxpMaxChunkBytes)) {
        problem = "the preset claims more data than any preset holds";
        return false;
    }
    // The subtraction cannot wrap, since `size` is at least 60 here. A 160-byte file may hold a
    // chunk of up to 100 bytes; bytes after the chunk are ignored.
    if (size - static_cast<size_t>(kFxpHeaderBytes) < chunkSize) {
        problem = "the file ends before the preset data does";
        return false;
    }
    out.fileId = static_cast<int32_t>(IdFromText(reinterpret_cast<const char*>(data + kFxpIdOffset), false));
    out.chunk = data + kFxpHeaderBytes;
    out.size = static_cast<int32_t>(chunkSize);
    return true;
}

bool IsFxpIdListed(const char* acceptedIds, int32_t id)
{
    if (!acceptedIds)
        return false;
    const size_t length = std::strlen(acceptedIds);
    const auto wanted = static_cast<uint32_t>(id);
    // IDs start five characters apart. In "AbCd,EfGh" (length 9) they are compared at 0 and 5; a
    // tail shorter than four characters is not compared.
    for (size_t at = 0; at + 4 <= length; at += 5) {
        const char* c = acceptedIds + at;
        if (wanted == IdFromText(c, true) || wanted == IdFromText(c, false))
            return true;
        if (at + 4 >= length)
            return false;
    }
    return false;
}

int32_t OwnFxpId(const char* acceptedIds)
{
    if (!acceptedIds)
        return 0;
    const size_t length = std::strlen(acceptedIds);
    int32_t own = 0;
    // Each whole entry replaces the one before, so "AbCd,EfGh" answers 0x45664768, the number of
    // "EfGh".
    for (size_t at = 0; at + 4 <= length; at += 5)
        own = static_cast<int32_t>(IdFromText(acceptedIds + at, true));
    return own;
}
