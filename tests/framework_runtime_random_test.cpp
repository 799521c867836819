// The runtime random generator as modules see it: the runtime's own sequence after a seed.
#include <gtest/gtest.h>

#include "framework/runtime_random.h"

TEST(RuntimeRandom, SeedStartsTheRuntimesSequence)
{
    SeedRuntimeRandom(1);
    EXPECT_EQ(RuntimeRandom(), 41);
    EXPECT_EQ(RuntimeRandom(), 18467);
    EXPECT_EQ(RuntimeRandom(), 6334);
    SeedRuntimeRandom(1);
    EXPECT_EQ(RuntimeRandom(), 41);
    EXPECT_EQ(kRuntimeRandomMax, 32767);
}
