// The process-wide tempo the synced modules read, and the runtime's random generator as modules
// draw from it.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "framework/process_tempo.h"
#include "framework/runtime_random.h"

// Checks the tempo and the random generator through free functions over process-wide state, so the
// order of calls matters. The tempo test expects the default of 120 on entry and restores it at
// the end, while the random tests reseed before they draw.
TEST(ProcessTempo, StoresTempoAndReciprocalAndIgnoresNonsense)
{
    EXPECT_EQ(GetProcessTempo(), 120.0);
    SetProcessTempo(97.0);
    EXPECT_EQ(GetProcessTempo(), 97.0);
    EXPECT_DOUBLE_EQ(GetProcessTempoReciprocal(), 1.0 / 97.0);
    for (double bad : {0.0, -5.0, std::nan(""), HUGE_VAL})
        SetProcessTempo(bad);
    EXPECT_EQ(GetProcessTempo(), 97.0);
    ResetProcessTempo();
    EXPECT_EQ(GetProcessTempo(), 120.0);
    EXPECT_DOUBLE_EQ(GetProcessTempoReciprocal(), 1.0 / 120.0);
}

TEST(ProcessTempo, RandomFollowsTheRuntimeSequence)
{
    // The first step gives 1 × 214013 + 2531011 = 2745024, and shifting that right by 16 leaves
    // 41.
    SeedRuntimeRandom(1);
    // x = x × 214013 + 2531011, (x >> 16) & 0x7FFF from seed 1.
    EXPECT_EQ(RuntimeRandom(), 41);
    EXPECT_EQ(RuntimeRandom(), 18467);
    EXPECT_EQ(RuntimeRandom(), 6334);
}

TEST(ProcessTempo, ANewInstanceSeedsTheSequenceWithTheTimeUnlessTheSeedIsFixed)
{
    const auto firstDrawFrom = [](uint32_t seed) {
        SeedRuntimeRandom(seed);
        return RuntimeRandom();
    };
    SetInstanceRandomSeed(77);
    SeedRuntimeRandomForInstance();
    // Drawn before the comparison, because firstDrawFrom reseeds the same generator.
    const int32_t fixed = RuntimeRandom();
    EXPECT_EQ(fixed, firstDrawFrom(77));

    // Zero selects the clock as the seed. The second can tick over during seeding, so a draw
    // matching either reading passes.
    SetInstanceRandomSeed(0);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    SeedRuntimeRandomForInstance();
    const int32_t drawn = RuntimeRandom();
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_TRUE(drawn == firstDrawFrom(before) || drawn == firstDrawFrom(after)) << drawn;
}
