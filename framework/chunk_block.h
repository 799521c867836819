// ChunkBlockHeader_s: the 12-byte header that starts every stored block (program and bank chunks, .MOD files, copy
// buffers, registry blobs), and the little-endian word access used to read and write blocks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// int32 tag (four characters, first in the most significant byte), int32 size in bytes including
// the header, int32 order (instance number; negative only in the variant form below).
struct ChunkBlockHeader_s {
    int32_t tag = 0;
    int32_t size = 0;
    int32_t order = 0;
};
static_assert(sizeof(ChunkBlockHeader_s) == 12);

inline constexpr int32_t kChunkBlockHeaderSize = 12;

// 'TUN0' as a number: first character in the most significant byte, so the tag lies in the file
// with its characters reversed.
constexpr int32_t MakeFourCharCode(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

// Stored data is little-endian whatever the machine, and may sit at any byte address.
inline int32_t ReadWordLE(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

inline void WriteWordLE(void* p, int32_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    const auto v = static_cast<uint32_t>(value);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

inline float ReadFloatLE(const void* p) { return std::bit_cast<float>(ReadWordLE(p)); }
inline void WriteFloatLE(void* p, float value) { WriteWordLE(p, std::bit_cast<int32_t>(value)); }

// The variant block form (`ParaSetMCFACT_c`): the size word is scrambled and the order word reads
// negative. Nothing in this product writes it; readers decode it before use.
inline constexpr uint32_t kVariantSizeKey = 0x2F1C3A5Bu;
constexpr int32_t EncodeVariantSize(int32_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size) ^ kVariantSizeKey); }
constexpr int32_t DecodeVariantSize(int32_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word) ^ kVariantSizeKey); }
constexpr int32_t EncodeVariantOrder(int32_t order) { return ~(order < 0 ? 0 : order); }
constexpr int32_t DecodeVariantOrder(int32_t word) { return ~word; }

// Reads the header of a block that has `available` readable bytes at `data`, decoding the variant
// form. Refuses (false, `out` untouched) a block too short for its header and a size word below
// the header size or past the available bytes.
inline bool ReadChunkBlockHeader(const void* data, int64_t available, ChunkBlockHeader_s& out)
{
    if (data == nullptr || available < kChunkBlockHeaderSize)
        return false;
    const auto* b = static_cast<const uint8_t*>(data);
    ChunkBlockHeader_s h;
    h.tag = ReadWordLE(b);
    h.size = ReadWordLE(b + 4);
    h.order = ReadWordLE(b + 8);
    if (h.order < 0) {
        h.size = DecodeVariantSize(h.size);
        h.order = DecodeVariantOrder(h.order);
    }
    if (h.size < kChunkBlockHeaderSize || h.size > available)
        return false;
    out = h;
    return true;
}
