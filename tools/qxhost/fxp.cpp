// Reading and writing FXP program files in the opaque-chunk form.
#include "tools/qxhost/fxp.h"

#include <algorithm>
#include <cstring>

namespace qx::host {

namespace {

// Packs a plug-in's program chunk into an FXP image and unpacks it again, with all numbers stored
// high byte first. EncodeFxp writes fields at fixed offsets into a zero-filled buffer, and
// DecodeFxp reads the same offsets after checking the magic words and lengths. The ID helpers
// serve callers that compare a file with a plug-in or print an ID.
constexpr uint32_t kCcnK = 0x43636E4Bu;
constexpr uint32_t kFPCh = 0x46504368u;
constexpr uint32_t kFxCk = 0x4678436Bu;
// The bank magics and the parameter-list magic above are known just so that DecodeFxp can say what
// kind of file it was given.
constexpr uint32_t kFxBk = 0x4678426Bu;
constexpr uint32_t kFBCh = 0x46424368u;

// The caller must have sized out to at least at + 4 bytes; nothing is appended.
void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

std::vector<uint8_t> EncodeFxp(const FxpProgram& program)
{
    // The zero fill matters: fields not written below, such as the unused tail of the name, stay
    // 0.
    std::vector<uint8_t> out(kFxpHeaderBytes + program.chunk.size(), 0);
    PutBe32(out, 0, kCcnK);
    // Counts what follows this field, so the magic and the field itself are left out. A 100-byte
    // chunk makes a 160-byte image with 152 here and 100 at offset 56.
    PutBe32(out, 4, static_cast<uint32_t>(out.size() - 8));
    PutBe32(out, 8, kFPCh);
    PutBe32(out, 12, static_cast<uint32_t>(program.version));
    PutBe32(out, 16, static_cast<uint32_t>(program.fxID));
    PutBe32(out, 20, static_cast<uint32_t>(program.fxVersion));
    PutBe32(out, 24, static_cast<uint32_t>(program.numPrograms));
    // Copies at most 27 bytes, so the 28th byte of the field remains the terminating 0.
    std::memcpy(out.data() + 28, program.name.data(), program.name.size() < 27 ? program.name.size() : 27);
    PutBe32(out, 56, static_cast<uint32_t>(program.chunk.size()));
    if (!program.chunk.empty())
        std::memcpy(out.data() + kFxpHeaderBytes, program.chunk.data(), program.chunk.size());
    return out;
}

bool DecodeFxp(const uint8_t* data, size_t size, FxpProgram& out, std::string& error)
{
    // Must come first: the header reads below use fixed offsets, and size - kFxpHeaderBytes would
    // wrap around for a shorter input.
    if (size < kFxpHeaderBytes) {
        error = "truncated FXP: " + std::to_string(size) + " bytes, the header alone needs " +
                std::to_string(kFxpHeaderBytes);
        return false;
    }
    if (Be32(data) != kCcnK) {
        error = "not an FXP file (no 'CcnK' magic)";
        return false;
    }
    const uint32_t fxMagic = Be32(data + 8);
    if (fxMagic != kFPCh) {
        if (fxMagic == kFxCk)
            error = "FXP holds a parameter list ('FxCk'); only opaque-chunk programs ('FPCh') are supported";
        else if (fxMagic == kFxBk || fxMagic == kFBCh)
            error = "this is a bank file (FXB), not a program (FXP)";
        else
            error = "corrupt FXP: unknown program kind (expected 'FPCh')";
        return false;
    }
    const uint32_t chunkSize = Be32(data + 56);
    if (chunkSize == 0 || chunkSize > kMaxChunkBytes) {
        // Printed as a signed number, so a field of 0xFFFFFFFF shows as -1.
        error = "corrupt FXP: chunk size " + std::to_string(static_cast<int32_t>(chunkSize)) + " (allowed 1.." +
                std::to_string(kMaxChunkBytes) + ")";
        return false;
    }
    const size_t held = size - kFxpHeaderBytes;
    // The two length tests are split so that each message subtracts the smaller from the larger;
    // together they demand an exact fit.
    if (chunkSize > held) {
        error = "truncated FXP: header announces a chunk of " + std::to_string(chunkSize) + " bytes, file holds " +
                std::to_string(held);
        return false;
    }
    if (chunkSize < held) {
        error = "corrupt FXP: " + std::to_string(held - chunkSize) + " bytes after the " + std::to_string(chunkSize) +
                "-byte chunk";
        return false;
    }
    const uint32_t byteSize = Be32(data + 4);
    if (byteSize != 0 && byteSize != size - 8) {
        error = "corrupt FXP: byteSize says " + std::to_string(byteSize) + " bytes follow it, the file holds " +
                std::to_string(size - 8);
        return false;
    }
    // Filled only after the checks have passed and then moved, so out is untouched on failure.
    FxpProgram p;
    p.version = static_cast<int32_t>(Be32(data + 12));
    p.fxID = static_cast<int32_t>(Be32(data + 16));
    p.fxVersion = static_cast<int32_t>(Be32(data + 20));
    p.numPrograms = static_cast<int32_t>(Be32(data + 24));
    const char* name = reinterpret_cast<const char*>(data + 28);
    // Stops at the first zero byte or after 27 bytes, so a name field without a terminator does
    // not run into the chunk size.
    p.name.assign(name, std::find(name, name + 27, '\0'));
    p.chunk.assign(data + kFxpHeaderBytes, data + kFxpHeaderBytes + chunkSize);
    out = std::move(p);
    return true;
}

bool FxpIdMatches(int32_t fileId, int32_t uniqueId)
{
    // The shifts are done unsigned, so a negative ID brings in no sign bits. 0x11223344 becomes
    // 0x44332211 when swapped.
    const auto u = static_cast<uint32_t>(uniqueId);
    const uint32_t swapped = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<uint32_t>(fileId) == u || static_cast<uint32_t>(fileId) == swapped;
}

std::string FourCharText(int32_t id)
{
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        // Takes the highest byte first: 0x41420043 gives "AB?C", as the zero byte keeps its '?'.
        const auto c = static_cast<unsigned char>(static_cast<uint32_t>(id) >> (24 - 8 * i));
        if (c >= 32 && c < 127)
            s[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return s;
}

} // namespace qx::host
