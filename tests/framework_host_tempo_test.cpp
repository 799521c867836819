// The process-wide host tempo that tempo-synced modules read.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/host_tempo.h"

TEST(HostTempo, StartsAt120AndKeepsItsReciprocal)
{
    // The tempo is shared by the whole process, so each test resets it at its end, and this one
    // also at its start.
    ResetProcessTempo();
    EXPECT_DOUBLE_EQ(GetProcessTempo(), 120.0);
    EXPECT_DOUBLE_EQ(GetProcessTempoReciprocal(), 1.0 / 120.0);
    SetProcessTempo(96.0);
    EXPECT_DOUBLE_EQ(GetProcessTempo(), 96.0);
    EXPECT_DOUBLE_EQ(GetProcessTempoReciprocal(), 1.0 / 96.0);
    ResetProcessTempo();
}

TEST(HostTempo, IgnoresTemposThatAreNotAboveZero)
{
    SetProcessTempo(140.0);
    SetProcessTempo(0.0);
    SetProcessTempo(-3.0);
    // Every comparison with NaN is false, so a test for "zero or below" would let it through.
    SetProcessTempo(std::nan(""));
    EXPECT_DOUBLE_EQ(GetProcessTempo(), 140.0);
    ResetProcessTempo();
}
