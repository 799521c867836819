// LineClearMark_c: a line cleared through its mark reads, slot for slot and sample for sample, as
// the same line filled with its guard pattern at the clear, whatever the lap, the head's slot and
// the reads' distance behind the head (also more than a line back).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/delay_line.h"

namespace {

struct MarkCase {
    int64_t clearAt;   // the head's position at the clear
    int32_t block;     // samples a block
    int32_t distance;  // how far behind the head each sample reads
};

TEST(DelayLineClearMark, ReadsAsAFilledLineUntilTheHeadHasGoneRound)
{
    constexpr int32_t kLength = 32;
    constexpr int32_t kMask = kLength - 1;
    const MarkCase cases[] = {
        {0, 1, 1}, {48, 4, 5}, {1000, 7, 31}, {77, 16, 40}, {5 * kLength + 3, 3, 64}, {13, 32, 0},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clear at " << c.clearAt << ", blocks of " << c.block
                                          << ", reads " << c.distance << " back");
        // The same history in both lines; then one is filled and the other only marked.
        std::vector<float> filled(kLength), marked(kLength);
        for (int32_t j = 0; j < kLength; ++j)
            filled[j] = marked[j] = 0.5f + static_cast<float>(j);
        FillDelayGuard(filled.data(), kLength);
        LineClearMark_c mark;
        mark.Clear(c.clearAt, kLength);
        int64_t w = c.clearAt;
        int32_t blocks = 0;
        while (mark.Pending()) {
            ASSERT_LT(++blocks, 3 * kLength) << "the mark never spends itself";
            for (int32_t i = 0; i < c.block; ++i) {
                const double p = static_cast<double>(w - c.distance) + 0.25;
                ASSERT_EQ(ReadMarkedInterpolated(marked.data(), kMask, p, mark, i),
                          ReadLineInterpolated(filled.data(), kMask, p))
                    << "sample " << w - c.clearAt;
                ASSERT_EQ(ReadMarkedAt(marked.data(), kMask, p, mark, i), ReadLineAt(filled.data(), kMask, p));
                const float x = static_cast<float>(w % 1009) * 1e-3f;
                filled[w & kMask] = marked[w & kMask] = x;
                ++w;
            }
            mark.Advance(c.block);
        }
        // Spent: the line itself holds what the filled one does.
        EXPECT_GE(w - c.clearAt, kLength);
        EXPECT_EQ(marked, filled);
    }
}

TEST(DelayLineClearMark, AFreshOrForgottenMarkHasNothingPending)
{
    LineClearMark_c mark;
    EXPECT_FALSE(mark.Pending());
    mark.Clear(9, 16);
    EXPECT_TRUE(mark.Pending());
    mark.Forget();
    EXPECT_FALSE(mark.Pending());
}

} // namespace
