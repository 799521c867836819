// The voice saturator: its four shapes at given drives, one drive per control tick with every block
// starting a tick, in-place work on one mono bus only, and a fold that ends for every input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "effects/saturator.h"
#include "framework/audio_bus.h"
#include "framework/parameter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"

using namespace qxtest;

namespace {

// A saturator bound to a voice's slot bus (in place), with a note played so a row is bound.
struct Slot {
    // The drive stream is handed over as a pointer into the fixture's array, so a test can change
    // the drives after construction and the next block reads the new ones. The note comes after
    // the wiring and the type; without one ProcessBlock leaves the bus untouched, as the end of
    // LeavesTheBusAloneUnlessItOwnsOneMonoBus shows.
    explicit Slot(int32_t type)
    {
        voice.Register(saturator);
        saturator.SetOutputBuses(&voice.slot, nullptr);
        saturator.SetDriveStream(voice.drive.data());
        saturator.SetValue(0, FilterSaturator_c::kType, type);
        FilterVoice::NoteOn(saturator);
    }
    // Shapes the samples as one block (or in chunks) and returns the slot bus afterwards.
    std::vector<float> Shape(const std::vector<float>& x, int32_t chunk = kEngineBlockSize)
    {
        std::vector<float> out(x.size());
        for (size_t at = 0; at < x.size(); at += static_cast<size_t>(chunk)) {
            // The last chunk may be shorter: 13 samples in chunks of 12 run as blocks of 12 and 1.
            // Each block reads the drive array from its start again, so a chunk length changes
            // which drive a sample gets unless all drives are equal.
            const int32_t n = static_cast<int32_t>(std::min(x.size() - at, static_cast<size_t>(chunk)));
            voice.BeginChunk(x.data() + at, n);
            saturator.ProcessBlock(n);
            float* bus = nullptr;
            // The result is read from the bus the input was written to, since the module works in
            // place. This is an EXPECT because ASSERT macros need a function that returns void.
            EXPECT_TRUE(voice.slot.GetReadMono(&bus, false));
            std::copy(bus, bus + n, out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return out;
    }
    float ShapeOne(float drive, float x)
    {
        // Every tick gets the same drive, though a block of one sample reads only the first.
        std::fill(std::begin(voice.drive), std::end(voice.drive), drive);
        return Shape({x})[0];
    }
    FilterVoice voice;
    FilterSaturator_c saturator;
};

// The fold as the text describes it: reflect at ±1 until inside.
float ReflectRepeatedly(float g)
{
    // Each pass lowers the magnitude by 2 until it is at most 1: 4 becomes -2, then 0, and 3
    // becomes -1 and stops there, because exactly 1 counts as inside. NaN fails the comparison and
    // returns at once, while an infinity never leaves the loop, so only finite values small enough
    // for the step to register may be passed in.
    while (std::fabs(g) > 1.0f)
        g = g > 1.0f ? 2.0f - g : -2.0f - g;
    return g;
}

} // namespace

TEST(Saturator, ShapesMatchTheirCurvesAtGivenDrives)
{
    struct Case {
        const char* what;
        int32_t type;
        float drive;
        float x;
        float expected;
        float tolerance;
    };
    // A tolerance of 0 demands the exact value. Soft at drive 2 multiplies by 128, so 0.001 gives
    // 0.128 while 0.01 would give 1.28 and is held at 0.5. Modula at drive 2 turns 0.05 into 1.65,
    // which folds to 2 - 1.65 = 0.35. The two Hard results come from one formula: drive 1.5 uses
    // the weight 0.75^0.25 = 0.9306049, and drive 1.98 uses weight 1, where the dry part 1 -
    // weight vanishes and 0.5 * 0.4 / 0.501 is left.
    const Case cases[] = {
        {"Hard at drive 0 passes", FilterSaturator_c::kHard, 0.0f, 0.37f, 0.37f, 0.0f},
        {"Soft at drive 0 passes", FilterSaturator_c::kSoft, 0.0f, -0.81f, -0.81f, 0.0f},
        {"cubic at drive 0 passes", FilterSaturator_c::kCubic, 0.0f, 0.52f, 0.52f, 0.0f},
        {"Modula at drive 0 folds 1.5", FilterSaturator_c::kModula, 0.0f, 1.5f, 0.5f, 0.0f},
        {"Modula at drive 0 folds -1.5", FilterSaturator_c::kModula, 0.0f, -1.5f, -0.5f, 0.0f},
        {"Hard at drive 1.98 is full", FilterSaturator_c::kHard, 1.98f, 0.5f, 0.2f / 0.501f, 1e-6f},
        {"Hard at drive 1.5 takes 0.75^0.25", FilterSaturator_c::kHard, 1.5f, 0.5f,
         static_cast<float>(((0.9306049 * 0.4) / (0.5 + (1.001 - 0.9306049)) + (1.0 - 0.9306049)) * 0.5), 1e-6f},
        {"Soft at drive 2 lifts 0.001 to 0.128", FilterSaturator_c::kSoft, 2.0f, 0.001f, 0.128f, 1e-6f},
        {"Soft at drive 2 clips 0.01 at 0.5", FilterSaturator_c::kSoft, 2.0f, 0.01f, 0.5f, 0.0f},
        {"Soft drive beyond 2 is 2", FilterSaturator_c::kSoft, 9.0f, 0.01f, 0.5f, 0.0f},
        {"Modula at drive 2 amplifies 33 and folds", FilterSaturator_c::kModula, 2.0f, 0.05f, 0.35f, 1e-6f},
        {"cubic at drive 2 is 1.6818 x^3", FilterSaturator_c::kCubic, 2.0f, 0.5f, 1.6818f * 0.125f, 1e-6f},
        {"Hard with negative drive passes", FilterSaturator_c::kHard, -1.0f, 0.3f, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        Slot slot(c.type);
        EXPECT_NEAR(slot.ShapeOne(c.drive, c.x), c.expected, c.tolerance) << c.what;
    }
}

// With no drive "Hard" and "Soft" leave every sample as it was, to the bit: signed zeros, tiny,
// huge and infinite values included, and a tick with drive between such ticks is shaped.
TEST(Saturator, NoDriveOnHardOrSoftLeavesEverySampleAsItWas)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Each row of eight values fills one control tick, so the middle row is exactly the driven
    // one. It ends in four plain 0.001 samples, which give the final check a finite value to look
    // at.
    const std::vector<float> x = {-0.0f, 0.0f, 1e-40f, -1e-30f, 0.37f, -0.81f, 1.5f, -7.0f,
                                  1e30f, -3e38f, inf, -inf, 0.001f, 0.001f, 0.001f, 0.001f,
                                  -0.0f, 2.0f, -2.0f, 1e12f, 0.25f, -0.25f, 0.5f, 0.75f};
    for (const int32_t type : {FilterSaturator_c::kHard, FilterSaturator_c::kSoft}) {
        SCOPED_TRACE(type);
        Slot slot(type);
        std::fill(std::begin(slot.voice.drive), std::end(slot.voice.drive), 0.0f);
        slot.voice.drive[1] = 2.0f;  // samples 8..15 are driven
        const std::vector<float> out = slot.Shape(x);
        for (size_t i = 0; i < x.size(); ++i) {
            if (i >= 8 && i < 16)
                continue;
            // The bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost
            // sign.
            uint32_t in = 0, got = 0;
            std::memcpy(&in, &x[i], sizeof in);
            std::memcpy(&got, &out[i], sizeof got);
            EXPECT_EQ(got, in) << "sample " << i;
        }
        // Shows that the driven tick was shaped; a module that skipped the whole block would pass
        // the loop above.
        EXPECT_NE(out[12], x[12]);
    }
}

// Entry i holds (i / 100)^0.25: entry 75 is 0.75^0.25 and entry 16 is 0.16^0.25, the square root
// of 0.4.
TEST(Saturator, RootCurveHoldsQuarterPowers)
{
    FilterSaturator_c s;
    EXPECT_EQ(s.GetRootCurve()[0], 0.0f);
    EXPECT_NEAR(s.GetRootCurve()[75], 0.9306049f, 1e-6f);
    EXPECT_NEAR(s.GetRootCurve()[16], 0.6324555f, 1e-6f);
}

// A stored 75 reads as 0.75 and doubles to a drive of 1.5. Control 1 reports 0, and so does
// control 0 on a module that is not attached to a voice.
TEST(Saturator, BaseDriveIsTwiceIntense)
{
    Slot slot(FilterSaturator_c::kHard);
    slot.saturator.SetValue(0, FilterSaturator_c::kIntense, 75);  // 0.75
    EXPECT_FLOAT_EQ(slot.saturator.GetControlValue(0), 1.5f);
    EXPECT_EQ(slot.saturator.GetControlValue(1), 0.0f);
    FilterSaturator_c unbound;
    EXPECT_EQ(unbound.GetControlValue(0), 0.0f);
}

TEST(Saturator, ReadsOneDrivePerTickAndEveryBlockStartsATick)
{
    Slot slot(FilterSaturator_c::kSoft);
    slot.voice.drive[0] = 0.0f;  // samples 0..7 pass
    slot.voice.drive[1] = 2.0f;  // samples 8..12 are driven
    // Thirteen is one full tick and five samples of a second. If the tick position carried over
    // between blocks, the second block would begin inside a driven tick and its sample 0 would
    // come out as 0.128 instead of 0.001.
    const std::vector<float> x(13, 0.001f);
    const std::vector<float> first = slot.Shape(x);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(first[i], 0.001f) << i;
    for (int32_t i = 8; i < 13; ++i)
        EXPECT_NEAR(first[i], 0.128f, 1e-6f) << i;
    // The next block reads its first drive at its own sample 0, whatever the last block's length.
    const std::vector<float> second = slot.Shape(x);
    EXPECT_EQ(second[0], 0.001f);
    EXPECT_NEAR(second[8], 0.128f, 1e-6f);
}

// The drive has to be steady here because each chunk restarts at the first drive. Exact equality
// then means that no shape carries anything from one sample or block to the next. The type loop
// relies on the type values being consecutive from kHard to kCubic.
TEST(Saturator, ChunkedRendersEqualOneBlockWithSteadyDrive)
{
    for (int32_t type = FilterSaturator_c::kHard; type <= FilterSaturator_c::kCubic; ++type) {
        Slot whole(type);
        std::fill(std::begin(whole.voice.drive), std::end(whole.voice.drive), 1.3f);
        const std::vector<float> x = Noise(256, 1.2f);
        const std::vector<float> reference = whole.Shape(x);
        for (int32_t chunk : {1, 3, 12, 100, 256}) {
            Slot chunked(type);
            std::fill(std::begin(chunked.voice.drive), std::end(chunked.voice.drive), 1.3f);
            EXPECT_EQ(chunked.Shape(x, chunk), reference) << "type " << type << " chunk " << chunk;
        }
    }
}

// A block with no drive leaves the slot bus in the state a driven block leaves it in, whatever
// state it found: written as mono, begun with nothing written, or with a write still open.
TEST(Saturator, ABlockWithoutDriveLeavesTheBusAsADrivenOneDoes)
{
    enum Start { kWrittenMono, kNothingWritten, kWriteOpen };
    struct Case {
        const char* what;
        Start start;
    };
    const Case cases[] = {{"written as mono", kWrittenMono}, {"nothing written", kNothingWritten},
                          {"a write open", kWriteOpen}};
    for (const int32_t type : {FilterSaturator_c::kHard, FilterSaturator_c::kSoft}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.what);
            // Runs one block of 13 samples on a fresh slot and returns the bus content, its write
            // state and its samples. The samples stay zero if the bus cannot be read as mono.
            auto after = [&](float drive) {
                Slot slot(type);
                std::fill(std::begin(slot.voice.drive), std::end(slot.voice.drive), drive);
                InBuffer2_c& bus = slot.voice.slot;
                bus.BeginBlock(13);
                float* m = nullptr;
                if (c.start != kNothingWritten) {
                    EXPECT_TRUE(bus.BeginWrite(&m, false));
                    std::fill(m, m + 13, 0.001f);
                    // For kWriteOpen the write is deliberately left unfinished, so ProcessBlock
                    // meets the bus in that state and has to leave it as written.
                    if (c.start == kWrittenMono)
                        bus.EndWrite();
                }
                slot.saturator.ProcessBlock(13);
                std::vector<float> samples(13, 0.0f);
                if (bus.GetReadMono(&m, false))
                    samples.assign(m, m + 13);
                return std::make_tuple(bus.GetContent(), bus.GetWriteState(), samples);
            };
            const auto [plainContent, plainState, plainSamples] = after(0.0f);
            const auto [drivenContent, drivenState, drivenSamples] = after(2.0f);
            EXPECT_EQ(plainContent, drivenContent);
            EXPECT_EQ(plainState, drivenState);
            EXPECT_EQ(plainContent, kContentMono);
            EXPECT_EQ(plainState, kBusWritten);
            // With nothing written there is no known input to compare with, so that case checks
            // only content and state. In the others, undriven samples must equal the input and
            // driven ones must differ, which proves that both paths ran.
            if (c.start != kNothingWritten) {
                EXPECT_EQ(plainSamples, std::vector<float>(13, 0.001f));
                EXPECT_NE(drivenSamples, plainSamples);
            }
        }
    }
}

// Every case uses Soft at drive 2, which would lift 0.001 to 0.128, so a sample still at exactly
// 0.001 shows that the block was skipped.
TEST(Saturator, LeavesTheBusAloneUnlessItOwnsOneMonoBus)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each breaks one
        // condition of an otherwise working slot. Raw type 4 lies just past the four types, 0 to
        // 3.
        void (*arrange)(Slot&);
        bool stereoContent;
    };
    const Case cases[] = {
        {"no drive stream", [](Slot& s) { s.saturator.SetDriveStream(nullptr); }, false},
        {"separate output bus", [](Slot& s) { s.saturator.SetOutputBuses(&s.voice.second, nullptr); }, false},
        {"no input bus", [](Slot& s) { s.saturator.SetInputBus(nullptr); }, false},
        {"type beyond the list", [](Slot& s) { s.saturator.GetParameter(0, FilterSaturator_c::kType)->SetRawValue(4); },
         false},
        {"stereo content", [](Slot&) {}, true},
    };
    for (const Case& c : cases) {
        Slot slot(FilterSaturator_c::kSoft);
        std::fill(std::begin(slot.voice.drive), std::end(slot.voice.drive), 2.0f);
        c.arrange(slot);
        InBuffer2_c& bus = slot.voice.slot;
        // The bus is set up again with two channels so that the last case can write stereo
        // content; the other cases still write mono to it.
        bus.Setup("slot", kEngineBlockSize, 2, kZeroBlock, true, false);
        bus.BeginBlock(16);
        float* l = nullptr;
        float* r = nullptr;
        float* m = nullptr;
        if (c.stereoContent) {
            ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));
            std::fill(l, l + 16, 0.001f);
            std::fill(r, r + 16, 0.001f);
            bus.EndWriteStereo();
        } else {
            ASSERT_TRUE(bus.BeginWrite(&m, false));
            std::fill(m, m + 16, 0.001f);
            bus.EndWrite();
        }
        slot.saturator.ProcessBlock(16);
        // A stereo read serves both kinds of content, so one check on the left channel covers all
        // cases.
        ASSERT_TRUE(bus.GetReadStereo(&l, &r));
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_EQ(l[i], 0.001f) << c.what << " at " << i;
    }
    // Without a note nothing is bound: nothing happens either.
    FilterVoice voice;
    // Buses, drive stream and drives are all in place, so the absent note is the only reason left
    // for doing nothing.
    FilterSaturator_c unbound;
    voice.Register(unbound);
    unbound.SetOutputBuses(&voice.slot, nullptr);
    unbound.SetDriveStream(voice.drive.data());
    std::fill(std::begin(voice.drive), std::end(voice.drive), 2.0f);
    const std::vector<float> x(8, 0.001f);
    voice.BeginChunk(x.data(), 8);
    unbound.ProcessBlock(8);
    float* bus = nullptr;
    ASSERT_TRUE(voice.slot.GetReadMono(&bus, false));
    EXPECT_EQ(bus[3], 0.001f);
}

TEST(Saturator, FoldEqualsRepeatedReflectionWhereverThatEnds)
{
    // Up to 2^24 every reflection is exact in single precision; the fold must agree bit for bit.
    std::vector<float> values = {1.0f, -1.0f, 1.0000001f, 2.0f, 3.0f, -3.0f, 4.0f, 5.0f, 7.25f, -9.75f,
                                 33.0f, -33.0f, 1234.5678f, -98765.43f, 8388607.5f, 16777215.0f,
                                 1e-30f, -3e-38f, 1e-40f, -0.0f, 0.999999f, 1.0000001f, -1.0000001f};
    for (float v : Noise(4000, 40.0f))
        values.push_back(v);
    for (float v : Noise(300, 1e6f, 99u))
        values.push_back(v);
    // The reference loop takes about half as many steps as the value is large, some 8.4 million
    // for 16777215.
    for (float g : values)
        ASSERT_EQ(FilterSaturator_c::Fold(g), ReflectRepeatedly(g)) << g;
}

// At 2^26 neighbouring floats are so far apart that 2 - 67108864 rounds back to -67108864, so
// plain reflection would flip the sign for good.
TEST(Saturator, FoldEndsForEveryInput)
{
    // These would reflect forever (the step no longer changes the value, or never can).
    const float endless[] = {1e30f, -1e30f, 3.0e38f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             6.7108864e7f, 1.0e9f};
    for (float g : endless) {
        const float y = FilterSaturator_c::Fold(g);
        // Both comparisons are false for NaN, so Fold must turn even a NaN input into a number in
        // range.
        EXPECT_TRUE(y >= -1.0f && y <= 1.0f) << g;
    }
    // And a whole block of such samples through Modula leaves a finite bus.
    Slot slot(FilterSaturator_c::kModula);
    // Modula's gain of 33 at this drive takes 3e38 past the float range, so the fold must also
    // cope with values that become infinite on the way.
    std::fill(std::begin(slot.voice.drive), std::end(slot.voice.drive), 2.0f);
    const std::vector<float> out = slot.Shape(std::vector<float>(std::begin(endless), std::end(endless)));
    EXPECT_TRUE(AllFinite(out.data(), out.size()));
}

TEST(Saturator, DeclaresItsParameters)
{
    Slot slot(FilterSaturator_c::kHard);
    FilterSaturator_c& s = slot.saturator;
    // The code packs four characters into one integer, the first in the highest byte.
    EXPECT_EQ(s.GetModuleCode(), ('V' << 24) | ('D' << 16) | ('0' << 8) | '1');
    const char* names[] = {"Version", "S0 On/Off", "Intense", "Type "};
    // Names are compared exactly, including the trailing space in "Type ".
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.GetName(3, i), names[i]) << i;
    EXPECT_EQ(s.GetUnit(3, FilterSaturator_c::kIntense), "%");
    EXPECT_EQ(s.FindListValue(3, FilterSaturator_c::kType, "Modula"), 2);
    EXPECT_EQ(s.FindListValue(3, FilterSaturator_c::kType, "xxxxxx"), 3);
    // The lookups pass 3 as first argument while Slot stored its type under 0, so this reads an
    // entry the test never set.
    EXPECT_EQ(s.GetValue(3, FilterSaturator_c::kType), 0);
}
