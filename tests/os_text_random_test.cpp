// qx::os text conversion and the runtime random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/os/random.h"
#include "platform/os/utf.h"

using namespace qx::os;

namespace {

// These tests pin down the exact output of the random generator and of the UTF-8 and UTF-16
// conversions. The generator's state is shared by the whole process, so each random test seeds it
// before drawing. The conversions report no errors: malformed input shows up as this character in
// the result.
constexpr char16_t kFFFD = 0xFFFD;

} // namespace

TEST(OsRandom, SeedOneGivesTheRuntimeSequence)
{
    SeedRandom(1);
    // The sequence of the Microsoft C runtime's rand() after srand(1). Each step is state * 214013
    // + 2531011, and the result is taken from bit 16 up: 2745024 >> 16 is 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(Random15(), e);
    SeedRandom(1);  // reseeding repeats the sequence
    for (int e : expected)
        EXPECT_EQ(Random15(), e);
    SeedRandom(0);
    EXPECT_EQ(Random15(), 38);  // 2531011 >> 16
    for (int i = 0; i < 1000; ++i) {
        const int r = Random15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandomMax);
    }
}

// Concurrent callers share one sequence: every step is taken exactly once (run under TSan).
TEST(OsRandom, ThreadsShareOneSequence)
{
    constexpr int kThreads = 4, kEach = 5000;
    SeedRandom(12345);
    std::vector<int> expected;
    for (int i = 0; i < kThreads * kEach; ++i)
        expected.push_back(Random15());

    SeedRandom(12345);
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, and the outer one already has its full size, so
    // collecting needs no lock.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(Random15());
        });
    for (auto& th : threads)
        th.join();
    std::vector<int> all;
    for (const auto& g : got)
        all.insert(all.end(), g.begin(), g.end());
    // How the threads interleave is open, so both sides are sorted. A step lost or taken twice
    // would still change the 20000 values.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(OsUtf, ValidTextRoundTrips)
{
    EXPECT_EQ(Utf8ToUtf16("Nevrolt"), u"Nevrolt");
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9"), std::u16string(1, 0x00E9));  // é
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82\xAC"), std::u16string(1, 0x20AC));  // €
    const std::u16string grin{0xD83D, 0xDE00};                        // U+1F600
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), grin);
    EXPECT_EQ(Utf16ToUtf8(grin), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0x00E9)), "\xC3\xA9");
    EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));  // NULs carried over

    // Every code point (in steps) survives UTF-16 -> UTF-8 -> UTF-16, the last ones included.
    std::u16string all;
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 61)) {
        // Surrogates are not characters by themselves and would come back as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
            // 0x200, give 0xDE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    // Steps of 61 can miss the ends of the ranges, so these are added by hand.
    all += std::u16string{0xFFFF, 0xDBFF, 0xDFFF};  // U+FFFF and U+10FFFF
    const std::string utf8 = Utf16ToUtf8(all);
    EXPECT_EQ(Utf8ToUtf16(utf8), all);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8);
}

TEST(OsUtf, InvalidInputBecomesReplacementCharacters)
{
    EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, kFFFD));
    EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), (std::u16string{u'a', kFFFD, u'b'}));
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), std::u16string(1, kFFFD));  // truncated: one for the prefix
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82z"), (std::u16string{kFFFD, u'z'}));
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(2, kFFFD));          // overlong
    // After ED only 80 to 9F may follow, so A0 does not continue the sequence and each of the
    // three bytes is replaced on its own. A cut-off but valid start, such as E2 82, gets one
    // replacement in all.
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), std::u16string(3, kFFFD));      // encoded surrogate
    EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80"), std::u16string(4, kFFFD));  // above U+10FFFF
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98"), std::u16string(1, kFFFD));
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");  // lone high surrogate
    // A low surrogate with no high one before it and a high one followed by a letter are replaced
    // one by one, and the letter is kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, 0xD800, u'x'}), "\xEF\xBF\xBD\xEF\xBF\xBDx");
}
