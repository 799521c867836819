// The scan of a voice's moving cells before a stretch of ticks: which cells hold still (a +0 step
// on a finite value other than -0) and the fewest ticks left, the four-at-a-time scan giving the
// plain scan's answer on the values that decide it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/voice.h"
#include "engine/voice_cell_scan.h"

namespace {

constexpr int32_t kCells = QuendrixTone_c::kMovingCells;

// Builds a float from its exact bit pattern, for cases that ordinary comparison hides:
// Bits(0x80000000u) is -0, which compares equal to 0.0f yet must count as moving.
float Bits(uint32_t b)
{
    return std::bit_cast<float>(b);
}

// Values and steps whose bits decide whether a cell holds still.
const float kEdgeValues[] = {0.0f, Bits(0x80000000u), 1.0f, -0.25f, Bits(1u), Bits(0x807fffffu),
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             Bits(0xff800001u)};
const float kEdgeSteps[] = {0.0f, Bits(0x80000000u), Bits(1u), 1e-3f, -2.0f, std::numeric_limits<float>::quiet_NaN()};

// Takes the plain scan as the reference, so it proves agreement only; the fixed expectations in
// the other tests pin down what the answer should be.
void ExpectSameScan(const LinearSegment_s* cells, int32_t count)
{
    const CellScan_s plain = ScanCellsPlain(cells, count);
    const CellScan_s used = ScanCells(cells, count);
    EXPECT_EQ(used.least, plain.least);
    EXPECT_EQ(used.moving, plain.moving);
}

}  // namespace

TEST(EngineVoiceCellScan, StillOnlyWithAPositiveZeroStepOnAFiniteValueOtherThanNegativeZero)
{
    const struct {
        float value;
        float step;
        bool still;
    } cases[] = {
        {0.0f, 0.0f, true},
        {0.75f, 0.0f, true},
        {Bits(1u), 0.0f, true},
        {-std::numeric_limits<float>::max(), 0.0f, true},
        {Bits(0x80000000u), 0.0f, false},
        {0.75f, Bits(0x80000000u), false},
        {0.75f, Bits(1u), false},
        {std::numeric_limits<float>::infinity(), 0.0f, false},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, false},
        {0.75f, 0.01f, false},
    };
    for (int32_t at : {0, 5, kCells - 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "cell " << at << " value " << c.value << " step " << c.step);
            // Built afresh for each case, so that the other cells keep their default state. The
            // expectations below rely on those being still and having at least 10 ticks left.
            LinearSegment_s cells[kCells];
            cells[at] = {c.value, c.step, 10};
            const CellScan_s scan = ScanCells(cells, kCells);
            // Bit n of the mask stands for cell n: a moving cell 5 alone gives 1u << 5, or 32.
            EXPECT_EQ(scan.moving, c.still ? 0u : 1u << at);
            EXPECT_EQ(scan.least, 10);
        }
    }
}

TEST(EngineVoiceCellScan, FindsTheFewestTicksLeftInAnyCell)
{
    for (int32_t at = 0; at < kCells; ++at) {
        // Negative and zero counts must come back unclamped, while kSegmentHold - 1 must still win
        // over the untouched cells.
        for (const int32_t ticks : {-5, 0, 1, 7, kSegmentHold - 1}) {
            SCOPED_TRACE(testing::Message() << "cell " << at << " ticks " << ticks);
            LinearSegment_s cells[kCells];
            cells[at].ticksLeft = ticks;
            EXPECT_EQ(ScanCells(cells, kCells).least, ticks);
        }
    }
}

TEST(EngineVoiceCellScan, FourAtATimeAnswersAsOneByOne)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(24);
    auto pick = [&random](const auto& list) { return list[random() % std::size(list)]; };
    LinearSegment_s cells[kCells];
    for (int32_t round = 0; round < 4000; ++round) {
        for (LinearSegment_s& cell : cells) {
            cell.value = pick(kEdgeValues);
            // Two steps in three are +0 outright, since with any other step the value would no
            // longer decide whether the cell holds still.
            cell.step = random() % 3 == 0 ? pick(kEdgeSteps) : 0.0f;
            cell.ticksLeft = static_cast<int32_t>(random() % 64) - 4;
            if (random() % 5 == 0)
                cell.ticksLeft = kSegmentHold;
        }
        SCOPED_TRACE(round);
        // Running through every count covers those that are not multiples of four: 7, for example,
        // is one group of four and three cells over.
        for (int32_t count = 1; count <= kCells; ++count)
            ExpectSameScan(cells, count);
        // The expectations do not stop the test themselves, so this ends it after the first
        // failing round, once all its counts have been tried.
        if (HasFailure())
            return;
    }
}
