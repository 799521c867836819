// FXP program files in the opaque-chunk form (fxProgram with 'FPCh'): a 60-byte big-endian header,
// then the plug-in's program chunk.
//   0 'CcnK'  4 byteSize (bytes after this field)  8 'FPCh'  12 version (1)  16 fxID
//   20 fxVersion  24 numPrograms (1)  28 prgName[28] (byte 27 always 0)  56 chunkSize  60 chunk
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::host {

constexpr size_t kFxpHeaderBytes = 60;
constexpr size_t kMaxChunkBytes = 256u * 1024u * 1024u; // bound on any chunk the host handles

struct FxpProgram {
    int32_t version = 1;
    int32_t fxID = 0;
    int32_t fxVersion = 0;
    int32_t numPrograms = 1;
    std::string name; // at most 27 bytes are stored
    std::vector<uint8_t> chunk;
};

std::vector<uint8_t> EncodeFxp(const FxpProgram& program);

// Checks and unpacks an FXP image: magic words, a chunk size of 1..kMaxChunkBytes that matches
// the file length exactly, and a byteSize of either 0 (as some writers leave it) or the file
// length minus 8. False with a one-line reason otherwise.
bool DecodeFxp(const uint8_t* data, size_t size, FxpProgram& out, std::string& error);

// True when the file's ID is the plug-in's unique ID, in either byte order (as the instrument's
// own reader accepts it).
bool FxpIdMatches(int32_t fileId, int32_t uniqueId);

// An ID as its four characters, non-printable ones as '?'.
std::string FourCharText(int32_t id);

} // namespace qx::host
