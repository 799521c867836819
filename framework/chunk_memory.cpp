// MemC_c: owned or borrowed chunk bytes and their bounds-checked little-endian word access.
#include "framework/chunk_memory.h"

#include <cstring>
#include <new>

// Holds a block of bytes, allocated here or lent by the caller, and reads it as 32-bit words. The
// constructor settles memory, size and ownership for the object's life; Write fills the whole
// block, and the word getters check the index first. A lent buffer must hold n bytes and outlive
// the object.
MemC_c::MemC_c(int32_t n, uint8_t* external)
{
    if (n < 0) return;
    if (external) {
        memory = external;
        owned = false;
    } else {
        memory = new (std::nothrow) uint8_t[static_cast<size_t>(n) + 1];
        owned = memory != nullptr;
    }
    if (memory) size = n;
}

MemC_c::~MemC_c()
{
    if (owned) delete[] memory;
    memory = nullptr;
    size = 0;
}

bool MemC_c::Write(const void* source, int32_t length)
{
    if (!source || !memory) return false;
    // With size 10, a length of 4 copies 4 bytes and zeroes 6, and a length of 20 copies 10.
    const int32_t n = length < 0 ? 0 : (length < size ? length : size);
    if (n > 0) std::memmove(memory, source, static_cast<size_t>(n));
    if (size > n) std::memset(memory + n, 0, static_cast<size_t>(size - n));
    return true;
}

bool MemC_c::GetWordPointer(int32_t index, uint8_t** out) const
{
    if (!out || !HasWord(index)) return false;
    *out = memory + static_cast<size_t>(index) * 4;
    return true;
}

bool MemC_c::GetUInt(int32_t index, uint32_t* out) const
{
    if (!out || !HasWord(index)) return false;
    // Building the word from single bytes needs no alignment and does not depend on the machine's
    // byte order: 01 02 00 00 reads as 513.
    const uint8_t* p = memory + static_cast<size_t>(index) * 4;
    *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
    return true;
}

bool MemC_c::GetInt(int32_t index, int32_t* out) const
{
    uint32_t u = 0;
    if (!out || !GetUInt(index, &u)) return false;
    *out = static_cast<int32_t>(u);
    return true;
}
