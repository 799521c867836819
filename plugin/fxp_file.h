// FxpHeader_s and the preset-file image: the VST 2.x program file in its opaque-chunk form. The
// 60-byte header is big-endian; the chunk inside is a layer program (or a whole bank for a multi)
// with its own little-endian blocks. Pure functions over bytes, so files and tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FxpHeader_s {
    char chunkMagic[4];   // "CcnK"
    int32_t byteSize;     // 0
    char fxMagic[4];      // "FPCh": a program with an opaque chunk
    int32_t version;      // 1
    int32_t fxId;         // the plug-in's ID, first character most significant
    int32_t fxVersion;    // 1
    int32_t programCount; // 1
    char name[28];        // zero-padded, byte 27 always 0
    int32_t chunkSize;
};
static_assert(sizeof(FxpHeader_s) == 60);

inline constexpr int32_t kFxpHeaderBytes = 60;
inline constexpr int32_t kFxpIdOffset = 16;
inline constexpr int32_t kFxpNameOffset = 28;
inline constexpr int32_t kFxpNameBytes = 28;
inline constexpr int32_t kFxpChunkSizeOffset = 56;
// No chunk is larger than a whole bank.
inline constexpr int32_t kFxpMaxChunkBytes = 4000000;

// The file image of a chunk: header, then the chunk bytes.
std::vector<uint8_t> BuildFxpImage(const void* chunk, int32_t size, int32_t fxId, const char* programName);

// What a file image holds once checked: the ID as read (the four file bytes as a little-endian
// number) and the chunk inside the image.
struct FxpChunkView_s {
    int32_t fileId = 0;
    const uint8_t* chunk = nullptr;
    int32_t size = 0;
};

// Checks the header words the reader relies on; false with a problem text for a short file, a
// file without the "CcnK" mark or of another kind than "FPCh" (a program with an opaque chunk), a
// chunk size of 0 or less, above the largest chunk, or past the end of the file.
bool ReadFxpImage(const uint8_t* data, size_t size, FxpChunkView_s& out, std::string& problem);

// Whether an ID read from a file is one of the accepted four-character IDs (a list with one
// separator character between IDs), stored in either byte order.
bool IsFxpIdListed(const char* acceptedIds, int32_t id);

// The last ID of the list, first character most significant; 0 when the list has none.
int32_t OwnFxpId(const char* acceptedIds);
