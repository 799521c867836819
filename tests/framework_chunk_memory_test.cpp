// MemC_c: owned and borrowed chunk memory with bounded word access.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/chunk_memory.h"

TEST(FwChunkMemory, WordsExistOnlyInsideTheSize)
{
    MemC_c mem(10);
    ASSERT_EQ(mem.GetSize(), 10);
    // Ten bytes hold two whole 4-byte words; the trailing 9, 9 fill only half of a third, so word
    // 2 must be refused.
    const uint8_t bytes[10] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9};
    ASSERT_TRUE(mem.Write(bytes, 10));
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t* p = nullptr;
    EXPECT_TRUE(mem.GetInt(0, &i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(mem.GetInt(1, &i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(mem.GetUInt(1, &u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_TRUE(mem.GetWordPointer(1, &p));
    EXPECT_EQ(p, mem.GetMemory() + 4);

    // Indexes count words, not bytes. The two extremes catch a bounds check done on a wrapped
    // 32-bit byte offset: the lowest index times 4 wraps to 0, which would pass for word 0.
    struct Bad { int32_t index; } bad[] = {{2}, {-1}, {0x7FFFFFFF}, {-0x7FFFFFFF - 1}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(mem.GetInt(b.index, &i)) << b.index;
        EXPECT_FALSE(mem.GetUInt(b.index, &u)) << b.index;
        EXPECT_FALSE(mem.GetWordPointer(b.index, &p)) << b.index;
    }
    EXPECT_FALSE(mem.GetInt(0, nullptr));
    EXPECT_FALSE(mem.GetUInt(0, nullptr));
    EXPECT_FALSE(mem.GetWordPointer(0, nullptr));
}

TEST(FwChunkMemory, WriteCopiesAtMostTheSizeAndZeroesTheRest)
{
    MemC_c mem(12);
    // Nonzero filler, so the zeros found after the 4-byte write can only come from Write itself.
    std::vector<uint8_t> junk(12, 0xEE);
    ASSERT_TRUE(mem.Write(junk.data(), 12));
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(mem.Write(four, 4));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mem.GetMemory()[k], k + 1);
    for (int k = 4; k < 12; ++k) EXPECT_EQ(mem.GetMemory()[k], 0) << k;

    std::vector<uint8_t> twenty(20);
    for (int k = 0; k < 20; ++k) twenty[static_cast<size_t>(k)] = static_cast<uint8_t>(100 + k);
    // A source longer than the block still succeeds: bytes 100 to 111 are kept and the last eight
    // are dropped.
    ASSERT_TRUE(mem.Write(twenty.data(), 20));
    EXPECT_EQ(std::memcmp(mem.GetMemory(), twenty.data(), 12), 0);

    ASSERT_TRUE(mem.Write(twenty.data(), -3));  // a negative length zeroes everything
    for (int k = 0; k < 12; ++k) EXPECT_EQ(mem.GetMemory()[k], 0);

    // Puts nonzero bytes back, so that a refused write which still cleared the block would show.
    ASSERT_TRUE(mem.Write(four, 4));
    EXPECT_FALSE(mem.Write(nullptr, 4));  // nothing changes
    EXPECT_EQ(mem.GetMemory()[0], 1);
}

TEST(FwChunkMemory, BorrowedMemoryOutlivesTheWrapper)
{
    std::vector<uint8_t> host = {0x54, 0x52, 0x4F, 0x50, 8, 0, 0, 0};
    {
        MemC_c wrap(static_cast<int32_t>(host.size()), host.data());
        uint32_t tag = 0;
        ASSERT_TRUE(wrap.GetUInt(0, &tag));
        EXPECT_EQ(tag, 0x504F5254u);  // little-endian word
        EXPECT_EQ(wrap.GetMemory(), host.data());
    }
    // The vector still owns its buffer; had the wrapper freed it, this read and the vector's
    // destructor would touch freed memory.
    EXPECT_EQ(host[0], 0x54);
    EXPECT_EQ(host.size(), 8u);
}

TEST(FwChunkMemory, ANegativeSizeGivesNoMemory)
{
    MemC_c mem(-5);
    int32_t i = 0;
    EXPECT_EQ(mem.GetSize(), 0);
    EXPECT_EQ(mem.GetMemory(), nullptr);
    EXPECT_FALSE(mem.GetInt(0, &i));
    const uint8_t b = 1;
    EXPECT_FALSE(mem.Write(&b, 1));

    // Unlike -5, size 0 lets Write succeed, so true does not mean that bytes were copied.
    MemC_c empty(0);
    EXPECT_FALSE(empty.GetInt(0, &i));
    EXPECT_TRUE(empty.Write(&b, 1));  // nothing to copy, but memory exists
}
