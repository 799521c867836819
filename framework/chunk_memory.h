// MemC_c: the bytes of one stored program chunk, read as int32 words (little-endian) with every
// access bounds-checked. It either owns its buffer or borrows the host's chunk while it is parsed.
#pragma once

#include <cstdint>

class MemC_c {
public:
    // With external memory the object borrows it and never frees it; without, it allocates
    // size + 1 bytes. A failed allocation or a negative size leaves it without memory (size 0).
    explicit MemC_c(int32_t size, uint8_t* external = nullptr);
    virtual ~MemC_c();
    MemC_c(const MemC_c&) = delete;
    MemC_c& operator=(const MemC_c&) = delete;

    int32_t GetSize() const { return size; }
    uint8_t* GetMemory() const { return memory; }

    // Copies min(length, size) bytes to the start and zeroes the rest; a negative length zeroes
    // everything. False, nothing changed, without source or memory.
    bool Write(const void* source, int32_t length);
    // Word i exists for 0 <= i < size / 4. The reads are false out of range, without memory or
    // without an output; their output is meaningful only after true.
    bool GetWordPointer(int32_t index, uint8_t** out) const;
    bool GetUInt(int32_t index, uint32_t* out) const;
    bool GetInt(int32_t index, int32_t* out) const;

private:
    bool HasWord(int32_t index) const { return memory && index >= 0 && index < size / 4; }

    uint8_t* memory = nullptr;
    int32_t size = 0;
    bool owned = false;
};
