// Audio buses: setup, the content state machine (silent, written, widened), restoring silence
// between chunks, reads, mixing and copying between buses, and gains per 8-frame group.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/audio_bus.h"

namespace {

// Wide enough for the few guard patterns of 1e-7 that pile up when buses are widened or folded,
// and far below the levels the tests write.
constexpr float kTol = 1e-6f;

// The silence block repeats every 256 frames on longer buses: frame 300 holds the value of frame
// 44.
float Silence(const float* block, int32_t i)
{
    return block[i % kEngineBlockSize];
}

// Every frame of [0, n) equals the silence block plus value.
void ExpectLevel(const float* p, int32_t n, float value, const float* silence = kGuardBlock)
{
    // A fatal assertion leaves only this helper. It keeps the loop from reading through null,
    // while the calling test carries on with the failure recorded.
    ASSERT_NE(p, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(p[i], Silence(silence, i) + value, kTol) << "frame " << i;
    }
}

// Exactly the silence pattern, bit for bit.
void ExpectSilence(const float* p, int32_t n, const float* silence = kGuardBlock)
{
    ASSERT_NE(p, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        // Plain equality, since a tolerance would accept leftovers as small as the guard pattern
        // itself.
        ASSERT_EQ(p[i], Silence(silence, i)) << "frame " << i;
    }
}

// Adds onto whatever the bus hands out: channel 1 while the content is empty or mono, otherwise a
// temporary that EndWrite folds into the channels. The n frames must fit the bus's capacity, as
// nothing is checked here.
void FillMono(InBuffer2_c& bus, float value, int32_t n)
{
    float* out = nullptr;
    ASSERT_TRUE(bus.BeginWrite(&out, false));
    for (int32_t i = 0; i < n; ++i) {
        out[i] += value;
    }
    bus.EndWrite();
}

void FillStereo(InBuffer2_c& bus, float left, float right, int32_t n)
{
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));
    for (int32_t i = 0; i < n; ++i) {
        l[i] += left;
        r[i] += right;
    }
    bus.EndWriteStereo();
}

// Passing zeros is useful too: it adds nothing to the samples but still widens the content to six
// channels, which several tests need as a starting point.
void WriteSix(InBuffer2_c& bus, const float (&values)[6], int32_t n)
{
    float* out[6] = {};
    ASSERT_TRUE(bus.BeginWriteSix(out));
    for (int32_t c = 0; c < 6; ++c) {
        for (int32_t i = 0; i < n; ++i) {
            out[c][i] += values[c];
        }
    }
    bus.EndWriteSix();
}

// Points into the bus's own buffers and copies nothing, so later writes to the bus show through it
// and reallocating the bus makes it stale.
struct Stereo {
    float* left = nullptr;
    float* right = nullptr;
};

Stereo ReadStereo(InBuffer2_c& bus)
{
    // A refused read leaves both pointers null, which the level and silence helpers then report
    // instead of reading.
    Stereo s;
    EXPECT_TRUE(bus.GetReadStereo(&s.left, &s.right));
    return s;
}

// A 256-frame bus as the engine sets them up, with a chunk begun.
struct BusFixture : ::testing::Test {
    InBuffer2_c bus;
    // May be called again within a test. The tests that loop over cases rely on it for a silent
    // bus with a new chunk each time.
    void Make(int32_t channels, int32_t chunk = kEngineBlockSize, const float* silence = kGuardBlock)
    {
        bus.Setup("test", kEngineBlockSize, channels, silence, true, false);
        ASSERT_TRUE(bus.IsValid());
        bus.BeginBlock(chunk);
    }
};

// ---------------------------------------------------------------------------------------------
// Silence blocks and setup

TEST(BusBlocks, GuardBlockAlternatesTinyValuesStartingNegative)
{
    for (int32_t i = 0; i < kEngineBlockSize; ++i) {
        EXPECT_EQ(kGuardBlock[i], (i % 2 == 0) ? -1e-7f : 1e-7f) << i;
        EXPECT_EQ(kUnityBlock[i], 1.0f) << i;
    }
    // Many tests below write 256 as a literal where they mean the engine's block size, so a change
    // of that size has to show up here.
    EXPECT_EQ(kEngineBlockSize, 256);
}

TEST(BusSetup, FreshBusIsUnnamedInvalidAndRefusesEverything)
{
    InBuffer2_c bus;
    EXPECT_STREQ(bus.GetName(), "unnamed");
    EXPECT_FALSE(bus.IsValid());
    EXPECT_EQ(bus.GetChannelCount(), 0);
    float* p = nullptr;
    float* q = nullptr;
    float* six[6] = {};
    EXPECT_FALSE(bus.BeginWrite(&p, false));
    EXPECT_FALSE(bus.BeginWriteStereo(&p, &q));
    EXPECT_FALSE(bus.BeginWriteSix(six));
    EXPECT_FALSE(bus.GetReadMono(&p, true));
    EXPECT_FALSE(bus.GetReadStereo(&p, &q));
    EXPECT_FALSE(bus.GetReadSix(six));
    // With no buffers the chunk can't begin, so the length stays 0 and there is nothing that could
    // be heard.
    bus.BeginBlock(16);
    EXPECT_EQ(bus.GetBlockLength(), 0);
    EXPECT_TRUE(bus.IsSilent());
}

// Each bad argument is tried twice, on a new bus and on one already set up. The second refusal
// passes a different name and swapped voice and layer flags, so a setup that stored some arguments
// before checking the others would be noticed.
TEST(BusSetup, RefusedSetupLeavesTheBusAsItWas)
{
    struct Case {
        int32_t capacity;
        int32_t channels;
        const float* silence;
    } cases[] = {
        {0, 2, kGuardBlock}, {-5, 2, kGuardBlock}, {256, 0, kGuardBlock}, {256, 7, kGuardBlock}, {256, 2, nullptr},
    };
    for (const Case& c : cases) {
        InBuffer2_c fresh;
        fresh.Setup("x", c.capacity, c.channels, c.silence, true, false);
        EXPECT_FALSE(fresh.IsValid()) << c.capacity << " " << c.channels;

        InBuffer2_c bus;
        bus.Setup("kept", 256, 1, kGuardBlock, true, false);
        bus.Setup("x", c.capacity, c.channels, c.silence, false, true);
        EXPECT_TRUE(bus.IsValid());
        EXPECT_STREQ(bus.GetName(), "kept");
        EXPECT_EQ(bus.GetChannelCount(), 1);
        EXPECT_TRUE(bus.IsVoiceBus());
    }
}

TEST(BusSetup, EveryLayoutStartsSilentOnItsOwnBlock)
{
    for (const float* silence : {kGuardBlock, kUnityBlock}) {
        for (int32_t channels = 1; channels <= 6; ++channels) {
            InBuffer2_c bus;
            bus.Setup("b", 256, channels, silence, false, true);
            ASSERT_TRUE(bus.IsValid());
            EXPECT_EQ(bus.GetChannelCount(), channels);
            EXPECT_EQ(bus.GetSilenceBlock(), silence);
            EXPECT_FALSE(bus.IsVoiceBus());
            EXPECT_TRUE(bus.IsLayerBus());
            bus.BeginBlock(256);
            EXPECT_EQ(bus.GetContent(), kContentNone);
            EXPECT_EQ(bus.GetWriteState(), kBusIdle);
            float* mono = nullptr;
            // A bus without content can be read as mono with no mix-down, and the read gives the
            // plain silence pattern.
            ASSERT_TRUE(bus.GetReadMono(&mono, false));
            ExpectSilence(mono, 256, silence);
            float* six[6] = {};
            // Each channel count is read through the widest read it allows: six channels need a
            // bus of six, while buses of two to five are checked through the stereo pair.
            if (channels == 6) {
                ASSERT_TRUE(bus.GetReadSix(six));
                for (float* c : six) {
                    ExpectSilence(c, 256, silence);
                }
            } else if (channels >= 2) {
                Stereo s = ReadStereo(bus);
                ExpectSilence(s.right, 256, silence);
            }
        }
    }
}

TEST(BusSetup, ResizeReallocatesClearsAndForgetsTheChunk)
{
    InBuffer2_c bus;
    bus.Setup("b", 256, 2, kGuardBlock, true, false);
    bus.BeginBlock(256);
    FillStereo(bus, 0.5f, 0.5f, 256);
    bus.Resize(512);
    EXPECT_EQ(bus.GetCapacity(), 512);
    EXPECT_EQ(bus.GetContent(), kContentNone);
    // 300 frames fit only the new capacity. On the old 256 the call would have been ignored.
    bus.BeginBlock(300);
    EXPECT_EQ(bus.GetBlockLength(), 300);
    Stereo s = ReadStereo(bus);
    // Checks the whole new buffer, not just the chunk, including the second repeat of the silence
    // block from frame 256 on.
    ExpectSilence(s.left, 512);
    ExpectSilence(s.right, 512);

    bus.Resize(0);  // refused
    EXPECT_EQ(bus.GetCapacity(), 512);
    EXPECT_TRUE(bus.IsValid());

    InBuffer2_c external;
    external.SetupExternal("out", 256, 2, kGuardBlock);
    // An external bus keeps its capacity, because its channels are the host's memory and not its
    // own to reallocate.
    external.Resize(512);
    EXPECT_EQ(external.GetCapacity(), 256);
}

TEST(BusSetup, FreeBuffersInvalidatesAndSetupAgainRevives)
{
    InBuffer2_c bus;
    bus.Setup("b", 256, 3, kGuardBlock, true, false);
    bus.FreeBuffers();
    EXPECT_FALSE(bus.IsValid());
    float* p = nullptr;
    EXPECT_FALSE(bus.BeginWrite(&p, false));
    // Setting up again may choose another length, channel count and silence block. Nothing of the
    // freed layout is kept.
    bus.Setup("b", 128, 2, kUnityBlock, true, false);
    EXPECT_TRUE(bus.IsValid());
    EXPECT_EQ(bus.GetCapacity(), 128);
}

// ---------------------------------------------------------------------------------------------
// Content state machine

using BusContentTest = BusFixture;

TEST_F(BusContentTest, WriteStatesFollowTheOpenPair)
{
    // Six channels, so that one bus accepts all three kinds of write pair in turn.
    Make(6);
    float* p = nullptr;
    float* q = nullptr;
    float* six[6] = {};
    EXPECT_EQ(bus.GetWriteState(), kBusIdle);
    ASSERT_TRUE(bus.BeginWrite(&p, false));
    EXPECT_EQ(bus.GetWriteState(), kBusMonoOpen);
    bus.EndWrite();
    EXPECT_EQ(bus.GetWriteState(), kBusWritten);
    ASSERT_TRUE(bus.BeginWriteStereo(&p, &q));
    EXPECT_EQ(bus.GetWriteState(), kBusStereoOpen);
    bus.EndWriteStereo();
    ASSERT_TRUE(bus.BeginWriteSix(six));
    EXPECT_EQ(bus.GetWriteState(), kBusSixOpen);
    bus.EndWriteSix();
    EXPECT_EQ(bus.GetWriteState(), kBusWritten);
    bus.BeginBlock(256);
    EXPECT_EQ(bus.GetWriteState(), kBusIdle);
    EXPECT_EQ(bus.GetContent(), kContentNone);
}

TEST_F(BusContentTest, MonoWriteIntoStereoBusStaysMonoAndReadsTwice)
{
    Make(2);
    FillMono(bus, 0.5f, 256);
    EXPECT_TRUE(bus.HasMonoContent());
    Stereo s = ReadStereo(bus);
    // The same pointer twice, not two equal buffers: mono content lives in channel 1 alone, and a
    // stereo read hands it out for both sides.
    EXPECT_EQ(s.left, s.right);
    ExpectLevel(s.left, 256, 0.5f);
}

TEST_F(BusContentTest, MonoThenStereoIsHeardOnBothSides)
{
    Make(2);
    FillMono(bus, 0.5f, 256);
    // Opening the stereo pair first widens the mono content, so both sides start from 0.5 and end
    // at 0.75 on the left and 0.25 on the right.
    FillStereo(bus, 0.25f, -0.25f, 256);
    EXPECT_TRUE(bus.HasStereoContent());
    Stereo s = ReadStereo(bus);
    EXPECT_NE(s.left, s.right);
    // The widening copies channel 1 with its silence into channel 2.
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(s.left[i], 0.75f, kTol);
        ASSERT_NEAR(s.right[i], 0.25f, kTol);
    }
}

TEST_F(BusContentTest, StereoThenMonoAddsFullLevelToBothChannels)
{
    Make(2);
    FillStereo(bus, 0.2f, 0.3f, 256);
    // Kept for their addresses. The mono write below must hand out neither channel, as it has to
    // reach both.
    Stereo before = ReadStereo(bus);
    float* target = nullptr;
    ASSERT_TRUE(bus.BeginWrite(&target, false));
    EXPECT_NE(target, before.left);  // through temporary A
    EXPECT_NE(target, before.right);
    for (int32_t i = 0; i < 256; ++i) {
        target[i] += 0.5f;
    }
    bus.EndWrite();
    EXPECT_TRUE(bus.HasStereoContent());
    Stereo s = ReadStereo(bus);
    // The fold adds the full 0.5 to each side without halving it: 0.2 becomes 0.7 and 0.3 becomes
    // 0.8.
    ExpectLevel(s.left, 256, 0.7f);
    ExpectLevel(s.right, 256, 0.8f);
}

TEST_F(BusContentTest, SecondMonoWriteIntoStereoContentStartsFromSilence)
{
    Make(2);
    // A stereo write of zeros changes no level but makes the content stereo, which sends both mono
    // writes through the temporary.
    FillStereo(bus, 0.0f, 0.0f, 256);
    FillMono(bus, 0.5f, 256);
    FillMono(bus, 0.25f, 256);
    Stereo s = ReadStereo(bus);
    // 0.75 and not 1.25: the first write is not added a second time. Each fold of A also adds A's
    // silence, hence three guard patterns.
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(s.left[i], 0.75f, kTol);
        ASSERT_NEAR(s.right[i], 0.75f, kTol);
    }
}

TEST_F(BusContentTest, TwoMonoWritesIntoFreshBusAddUpInChannelOne)
{
    Make(2);
    // No temporary is involved here. Both writes go straight into channel 1, and the second finds
    // the first one's 0.5 there.
    FillMono(bus, 0.5f, 256);
    FillMono(bus, 0.25f, 256);
    float* mono = nullptr;
    ASSERT_TRUE(bus.GetReadMono(&mono, false));
    ExpectLevel(mono, 256, 0.75f);
}

TEST_F(BusContentTest, NextChunkRestoresOnlyWhatWasWrittenOverThePreviousLength)
{
    Make(2, 256);
    FillStereo(bus, 0.5f, 0.5f, 256);
    // The new chunk is shorter than the one before. The restore has to cover the old 256 frames,
    // or frames 100 to 255 would keep their 0.5.
    bus.BeginBlock(100);
    Stereo s = ReadStereo(bus);
    ExpectSilence(s.left, 256);
    ExpectSilence(s.right, 256);

    FillMono(bus, 0.5f, 100);
    // Now the other way round: 100 frames were written and the next chunk is longer, so the frames
    // past 100 must still hold the pattern they had.
    bus.BeginBlock(256);
    s = ReadStereo(bus);
    ExpectSilence(s.left, 256);

    // An idle chunk restores nothing and costs nothing; the data stays silence.
    bus.BeginBlock(256);
    bus.BeginBlock(256);
    s = ReadStereo(bus);
    ExpectSilence(s.left, 256);
    ExpectSilence(s.right, 256);
}

TEST(BusRestore, EveryChunkLengthAndLayoutComesBackToTheExactSilencePattern)
{
    // Lengths around the restore's steps of 4 and 16 frames and its switch to a block copy, and a
    // bus longer than one silence block, which repeats it.
    struct Case { int32_t capacity, chunk; } cases[] = {{256, 1}, {256, 3}, {256, 7}, {256, 15}, {256, 16},
                                                        {256, 17}, {256, 31}, {256, 33}, {256, 63}, {256, 64},
                                                        {256, 100}, {256, 255}, {256, 256}, {600, 600}, {600, 530}};
    // A different level in each channel, with both signs, so a restore that skips a channel leaves
    // something behind.
    const float six[6] = {0.5f, -0.25f, 0.75f, 1.0f, -1.0f, 0.125f};
    for (const Case& c : cases) {
        for (int32_t channels : {1, 2, 6}) {
            for (const float* silence : {kGuardBlock, kUnityBlock}) {
                SCOPED_TRACE(::testing::Message() << c.capacity << "/" << c.chunk << ", " << channels << " channels");
                InBuffer2_c bus;
                bus.Setup("test", 256, channels, silence, true, false);
                // Grows the bus for the rows of 600. There the pattern repeats, so frame 599 must
                // hold the silence block's value 87. For the other rows the capacity stays at 256.
                bus.Resize(c.capacity);
                bus.BeginBlock(c.chunk);
                if (channels == 1)
                    FillMono(bus, 0.5f, c.chunk);
                else if (channels == 2)
                    FillStereo(bus, 0.5f, -0.5f, c.chunk);
                else
                    WriteSix(bus, six, c.chunk);
                // Begins a chunk as long as the bus while the restore still goes by the earlier
                // chunk's length. The checks below then read the full capacity, which catches both
                // a tail left unrestored and a pattern written out of step.
                bus.BeginBlock(c.capacity);
                float* out[6] = {};
                if (channels == 6) {
                    ASSERT_TRUE(bus.GetReadSix(out));
                } else if (channels == 2) {
                    ASSERT_TRUE(bus.GetReadStereo(&out[0], &out[1]));
                } else {
                    ASSERT_TRUE(bus.GetReadMono(&out[0], false));
                }
                for (int32_t ch = 0; ch < channels; ++ch)
                    ExpectSilence(out[ch], c.capacity, silence);
            }
        }
    }
}

TEST_F(BusContentTest, UnityBusRestoresToOne)
{
    // A bus for factors rests at 1 and not near 0, so multiplying into a fresh chunk gives the
    // factor itself: 1 times 0.25 is 0.25.
    Make(1, 64, kUnityBlock);
    float* out = nullptr;
    ASSERT_TRUE(bus.BeginWrite(&out, false));
    for (int32_t i = 0; i < 64; ++i) {
        out[i] *= 0.25f;  // a multiplicative writer scales what is there
    }
    bus.EndWrite();
    float* mono = nullptr;
    ASSERT_TRUE(bus.GetReadMono(&mono, false));
    EXPECT_FLOAT_EQ(mono[10], 0.25f);
    bus.BeginBlock(64);
    ASSERT_TRUE(bus.GetReadMono(&mono, false));
    // Reads all 256 frames although the chunk has 64, so the part never written must be ones as
    // well.
    ExpectSilence(mono, 256, kUnityBlock);
}

TEST_F(BusContentTest, BlockLongerThanCapacityIsIgnored)
{
    Make(2, 200);
    FillMono(bus, 0.5f, 200);
    // The refused call does nothing at all. The old length, the content and the written state
    // remain, and no silence is restored.
    bus.BeginBlock(300);
    EXPECT_EQ(bus.GetBlockLength(), 200);
    EXPECT_TRUE(bus.HasMonoContent());
    EXPECT_EQ(bus.GetWriteState(), kBusWritten);
    bus.BeginBlock(-1);
    EXPECT_EQ(bus.GetBlockLength(), 200);
}

TEST_F(BusContentTest, DirectWriteIsOnlyForExternalBuses)
{
    Make(2);
    float* p = nullptr;
    // A direct write bypasses the temporaries, which this bus refuses because it owns its
    // channels. The state stays idle, so there is no pair to close.
    EXPECT_FALSE(bus.BeginWrite(&p, true));
    EXPECT_EQ(bus.GetWriteState(), kBusIdle);
}

TEST_F(BusContentTest, MonoBusRefusesWiderWritesAndReads)
{
    Make(1);
    float* p = nullptr;
    float* q = nullptr;
    float* six[6] = {};
    // A bus never grows to fit a wider request. The caller gets false and must not open the pair
    // or use the pointers.
    EXPECT_FALSE(bus.BeginWriteStereo(&p, &q));
    EXPECT_FALSE(bus.BeginWriteSix(six));
    EXPECT_FALSE(bus.GetReadStereo(&p, &q));
    EXPECT_FALSE(bus.GetReadSix(six));
}

// ---------------------------------------------------------------------------------------------
// Reads, mixing down, silence tests

TEST_F(BusContentTest, MonoReadOfStereoNeedsMixDownAndTheAverageDoesNotLeak)
{
    Make(2);
    FillStereo(bus, 0.2f, 0.6f, 256);
    // A marker address that is compared and never read through. It shows that a refused read
    // leaves the caller's pointer alone, which null couldn't tell apart from a pointer that was
    // cleared.
    float* mono = reinterpret_cast<float*>(0x1);
    EXPECT_FALSE(bus.GetReadMono(&mono, false));
    EXPECT_EQ(mono, reinterpret_cast<float*>(0x1));  // untouched on refusal

    ASSERT_TRUE(bus.GetReadMono(&mono, true));
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(mono[i], 0.4f, kTol);
    }
    // The average 0.4 is still in the temporary this write goes through. It has to return to
    // silence first: the left side must become 0.2 + 0.1 = 0.3, where a leak would give 0.7.
    FillMono(bus, 0.1f, 256);
    Stereo s = ReadStereo(bus);
    ExpectLevel(s.left, 256, 0.3f);
    ExpectLevel(s.right, 256, 0.7f);

    bus.BeginBlock(256);  // temporary A was used: it is restored with the channels
    float* target = nullptr;
    FillStereo(bus, 0.0f, 0.0f, 256);
    ASSERT_TRUE(bus.BeginWrite(&target, false));
    ExpectSilence(target, 256);
    bus.EndWrite();
}

TEST_F(BusContentTest, MixDownToMonoAveragesOrKeepsTheLeftSide)
{
    for (bool average : {true, false}) {
        Make(2);
        FillStereo(bus, 0.2f, 0.6f, 256);
        // Adds nothing audible, but puts the temporary into use, so the mix-down has to clean it
        // up along with channel 2.
        FillMono(bus, 0.0f, 256);  // temporary A in use
        bus.MixDownToMono(average);
        EXPECT_TRUE(bus.HasMonoContent());
        EXPECT_EQ(bus.GetWriteState(), kBusWritten);
        float* mono = nullptr;
        ASSERT_TRUE(bus.GetReadMono(&mono, false));
        for (int32_t i = 0; i < 256; ++i) {
            // With averaging (0.2 + 0.6) / 2 = 0.4, and without it the left side's 0.2 as it
            // stands.
            ASSERT_NEAR(mono[i], average ? 0.4f : 0.2f, kTol);
        }
        Stereo s = ReadStereo(bus);
        EXPECT_EQ(s.left, s.right);
        // Channel 2 and A are silence again, and the next chunk restores channel 1 only.
        bus.BeginBlock(256);
        // Zeros turn the content back to stereo, which makes channel 2 and then the temporary
        // visible. Anything the mix-down left in them would appear in the exact comparisons.
        FillStereo(bus, 0.0f, 0.0f, 256);
        s = ReadStereo(bus);
        ExpectSilence(s.left, 256);
        ExpectSilence(s.right, 256);
        float* target = nullptr;
        ASSERT_TRUE(bus.BeginWrite(&target, false));
        ExpectSilence(target, 256);
        bus.EndWrite();
    }
}

TEST_F(BusContentTest, MixDownIgnoresAnythingButStereo)
{
    Make(2);
    FillMono(bus, 0.5f, 256);
    // Mono content is already what the call would produce, so it stays at 0.5 and isn't halved
    // against an empty right side.
    bus.MixDownToMono(true);
    float* mono = nullptr;
    ASSERT_TRUE(bus.GetReadMono(&mono, false));
    ExpectLevel(mono, 256, 0.5f);
}

TEST_F(BusContentTest, CopyLeftToRightKeepsTheLayout)
{
    Make(2);
    FillStereo(bus, 0.3f, 0.0f, 256);
    // Only the first 128 frames are copied, so frame 200 on the right keeps its own 0.
    bus.CopyLeftToRight(128);
    EXPECT_TRUE(bus.HasStereoContent());
    Stereo s = ReadStereo(bus);
    ExpectLevel(s.right, 128, 0.3f);
    EXPECT_NEAR(s.right[200], 0.0f, kTol);
}

TEST_F(BusContentTest, WriteIfAudibleWritesOnlyAboveTheThreshold)
{
    // The limit is 1e-5 in either direction and must be exceeded: exactly 1e-5 counts as quiet and
    // 2e-5 as audible. The positions include the first and last frame, so a scan that stops short
    // would fail.
    struct Case {
        float loud;
        int32_t where;
        bool written;
    } cases[] = {{1e-5f, 17, false}, {-1e-5f, 255, false}, {2e-5f, 17, true}, {-2e-5f, 0, true}, {0.5f, 255, true}};
    for (const Case& c : cases) {
        for (bool stereo : {false, true}) {
            Make(2);
            std::vector<float> samples(256, 0.0f);
            std::vector<float> quiet(256, 0.0f);
            for (int32_t i = 0; i < 256; ++i) {
                // A background below the limit but not zero. Once a single loud frame lets the
                // block through, these small values must arrive too, and exactly.
                samples[i] = (i % 3 == 0) ? 5e-6f : -5e-6f;
            }
            samples[c.where] = c.loud;
            if (stereo) {
                // Either side being audible writes the pair.
                bus.WriteStereoIfAudible(quiet.data(), samples.data(), 256);
            } else {
                bus.WriteMonoIfAudible(samples.data(), 256);
            }
            EXPECT_EQ(bus.HasContent(), c.written) << c.loud << " at " << c.where;
            if (c.written) {
                Stereo s = ReadStereo(bus);
                for (int32_t i = 0; i < 256; ++i) {
                    // Exact equality works because the samples replace the silence. If they were
                    // added, the guard pattern would be in the sum.
                    ASSERT_EQ(s.right[i], samples[i]);  // copied, not added
                }
            }
        }
    }
}

TEST_F(BusContentTest, WriteIfAudibleWaitsForAClosedPair)
{
    Make(2);
    std::vector<float> loud(64, 0.5f);
    float* p = nullptr;
    ASSERT_TRUE(bus.BeginWrite(&p, false));
    // While a pair is open the caller holds a pointer into the channel, so these calls are ignored
    // and the pair stays open.
    bus.WriteMonoIfAudible(loud.data(), 64);
    bus.WriteStereoIfAudible(loud.data(), loud.data(), 64);
    EXPECT_EQ(bus.GetWriteState(), kBusMonoOpen);
    bus.EndWrite();
    ExpectSilence(p, 64);
    // Null samples and a count of zero are also ignored, now with no pair open that could be the
    // cause.
    bus.WriteMonoIfAudible(nullptr, 64);
    bus.WriteMonoIfAudible(loud.data(), 0);
    ExpectSilence(p, 64);
}

TEST_F(BusContentTest, IsSilentUsesThreshold0001OnEveryContentChannel)
{
    struct Case {
        int32_t layout;  // 1 mono, 2 stereo, 6 six
        int32_t channel;
        float level;
        bool silent;
    } cases[] = {
        {0, 0, 0.0f, true},     {1, 0, 0.001f, true},  {1, 0, 0.0011f, false}, {1, 0, -0.0011f, false},
        {2, 0, 0.001f, true},   {2, 1, 0.0011f, false}, {2, 0, -0.5f, false},  {6, 0, 0.0f, true},
        {6, 3, 0.5f, false},    {6, 5, -0.0011f, false},
    };
    for (const Case& c : cases) {
        Make(6, 100);
        if (c.layout == 1) {
            FillMono(bus, 0.0f, 100);
        } else if (c.layout == 2) {
            FillStereo(bus, 0.0f, 0.0f, 100);
        } else if (c.layout == 6) {
            // Zeros set the six-channel layout, so IsSilent has to look at all six channels and
            // not just the first pair.
            WriteSix(bus, {0, 0, 0, 0, 0, 0}, 100);
        }
        float* six[6] = {};
        ASSERT_TRUE(bus.GetReadSix(six));
        // Overwrite one frame with the level, leaving the guard pattern elsewhere.
        if (c.layout != 0) {
            // Replaces the sample instead of adding to it, so the level is exactly the table's and
            // not shifted by the guard pattern. That matters at 0.001, which still counts as
            // silent while 0.0011 doesn't.
            six[c.channel][57] = c.level;
        }
        EXPECT_EQ(bus.IsSilent(), c.silent) << c.layout << "/" << c.channel << "/" << c.level;
    }
}

TEST_F(BusContentTest, IsSilentLooksOnlyAtTheCurrentChunk)
{
    Make(2, 100);
    FillMono(bus, 0.0f, 100);
    float* mono = nullptr;
    ASSERT_TRUE(bus.GetReadMono(&mono, false));
    mono[150] = 1.0f;  // beyond the chunk
    EXPECT_TRUE(bus.IsSilent());
    // Puts the pattern back by hand, as frame 150 lies outside the 100 frames this chunk covers.
    mono[150] = kGuardBlock[150];
}

// ---------------------------------------------------------------------------------------------
// Six channels

using BusSixTest = BusFixture;

TEST_F(BusSixTest, WideningAndNarrowWritesLandInTheNamedChannels)
{
    struct Case {
        const char* what;
        int32_t first;   // 1 mono, 2 stereo
        int32_t second;  // 6 six write (nothing added), 1 mono into six, 2 stereo into six
        float expected[6];
    } cases[] = {
        // mono 0.5 widened: channels 2, 5, 6 copy it; 3 and 4 keep silence
        {"mono to six", 1, 6, {0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f}},
        // stereo (0.1, 0.2) widened: 5 copies 1, 6 copies 2
        {"stereo to six", 2, 6, {0.1f, 0.2f, 0.0f, 0.0f, 0.1f, 0.2f}},
        // six content, then a mono 0.5 lands in all six
        {"mono into six", 6, 1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        // six content, then stereo (0.1, 0.2): left into 1 and 5, right into 2 and 6
        {"stereo into six", 6, 2, {0.1f, 0.2f, 0.0f, 0.0f, 0.1f, 0.2f}},
    };
    for (const Case& c : cases) {
        Make(6);
        if (c.first == 1) {
            FillMono(bus, 0.5f, 256);
        } else if (c.first == 2) {
            FillStereo(bus, 0.1f, 0.2f, 256);
        } else {
            WriteSix(bus, {0, 0, 0, 0, 0, 0}, 256);
        }
        if (c.second == 6) {
            // Adds nothing, so what is read afterwards is purely the result of widening the
            // earlier content.
            WriteSix(bus, {0, 0, 0, 0, 0, 0}, 256);
        } else if (c.second == 1) {
            FillMono(bus, 0.5f, 256);
        } else {
            FillStereo(bus, 0.1f, 0.2f, 256);
        }
        EXPECT_TRUE(bus.HasSixContent()) << c.what;
        float* six[6] = {};
        ASSERT_TRUE(bus.GetReadSix(six));
        for (int32_t ch = 0; ch < 6; ++ch) {
            EXPECT_NEAR(six[ch][9], c.expected[ch], 1e-6f) << c.what << " channel " << ch + 1;
        }
        float* l = nullptr;
        float* r = nullptr;
        // Six channels aren't mixed down to a pair. The stereo read is refused even though the bus
        // could once have answered it.
        EXPECT_FALSE(bus.GetReadStereo(&l, &r)) << c.what;
    }
}

TEST_F(BusSixTest, StereoThenMonoIntoSixDoesNotRepeatTheStereoPart)
{
    Make(6);
    // Starts from six-channel content, so that both the stereo and the mono write have to go
    // through temporaries.
    WriteSix(bus, {0, 0, 0, 0, 0, 0}, 256);
    FillStereo(bus, 0.1f, 0.2f, 256);
    FillMono(bus, 0.5f, 256);
    float* six[6] = {};
    ASSERT_TRUE(bus.GetReadSix(six));
    // The stereo part lands once, in 1 and 5 and in 2 and 6, and the mono 0.5 in all six: 0.1 +
    // 0.5 = 0.6 and 0.2 + 0.5 = 0.7. Had the mono write found the left side's 0.1 still in its
    // temporary, channels 3 and 4 would show 0.6.
    const float expected[6] = {0.6f, 0.7f, 0.5f, 0.5f, 0.6f, 0.7f};
    for (int32_t ch = 0; ch < 6; ++ch) {
        EXPECT_NEAR(six[ch][100], expected[ch], 1e-6f) << ch;
    }
    bus.BeginBlock(256);
    ASSERT_TRUE(bus.GetReadSix(six));
    for (float* p : six) {
        ExpectSilence(p, 256);
    }
    float* l = nullptr;
    float* r = nullptr;
    // The content must be six channels again before the next write, otherwise the stereo pair
    // would be the channels themselves and the temporaries would go unchecked.
    WriteSix(bus, {0, 0, 0, 0, 0, 0}, 256);
    ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));  // temporaries restored
    ExpectSilence(l, 256);
    ExpectSilence(r, 256);
    bus.EndWriteStereo();
}

TEST_F(BusSixTest, SixReadsOfNarrowContentRepeatTheChannels)
{
    Make(6);
    FillMono(bus, 0.5f, 256);
    float* six[6] = {};
    ASSERT_TRUE(bus.GetReadSix(six));
    // The read repeats pointers instead of copying samples, so writing through one entry would
    // change the others as well. Channels 3 and 4 have no counterpart in mono or stereo and give
    // their own silence.
    EXPECT_EQ(six[1], six[0]);
    EXPECT_EQ(six[4], six[0]);
    EXPECT_EQ(six[5], six[0]);
    EXPECT_NE(six[2], six[0]);
    ExpectSilence(six[2], 256);
    ExpectSilence(six[3], 256);

    Make(6);
    FillStereo(bus, 0.1f, 0.2f, 256);
    ASSERT_TRUE(bus.GetReadSix(six));
    EXPECT_EQ(six[4], six[0]);
    EXPECT_EQ(six[5], six[1]);
    EXPECT_NE(six[0], six[1]);
}

// ---------------------------------------------------------------------------------------------
// Mixing and copying between buses

struct BusMixTest : ::testing::Test {
    InBuffer2_c source;
    InBuffer2_c target;
    // Both buses begin the same chunk. Calling it again resets them for the next case, with the
    // source flagged as a voice bus and the target as a layer bus.
    void Make(int32_t sourceChannels, int32_t targetChannels, int32_t chunk = 256)
    {
        source.Setup("src", 256, sourceChannels, kGuardBlock, true, false);
        target.Setup("dst", 256, targetChannels, kGuardBlock, false, true);
        source.BeginBlock(chunk);
        target.BeginBlock(chunk);
    }
};

TEST_F(BusMixTest, MixFromTakesTheSourceLayout)
{
    struct Case {
        const char* what;
        int32_t sourceLayout;  // 0 empty, 1 mono, 2 stereo
        bool forceStereo;
        int32_t targetLayout;  // 0 empty, 1 mono, 2 stereo
        BusContent_e content;
        float left;
        float right;
    } cases[] = {
        {"mono into empty", 1, false, 0, kContentMono, 0.5f, 0.5f},
        {"mono into mono", 1, false, 1, kContentMono, 0.75f, 0.75f},
        {"mono into stereo", 1, false, 2, kContentStereo, 0.6f, 0.7f},
        {"forced mono into empty", 1, true, 0, kContentStereo, 0.5f, 0.5f},
        {"stereo into empty", 2, false, 0, kContentStereo, 0.5f, -0.5f},
        {"stereo into mono", 2, false, 1, kContentStereo, 0.75f, -0.25f},
        {"empty into mono", 0, false, 1, kContentMono, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        Make(2, 2);
        if (c.sourceLayout == 1) {
            FillMono(source, 0.5f, 256);
        } else if (c.sourceLayout == 2) {
            FillStereo(source, 0.5f, -0.5f, 256);
        }
        if (c.targetLayout == 1) {
            FillMono(target, 0.25f, 256);
        } else if (c.targetLayout == 2) {
            FillStereo(target, 0.1f, 0.2f, 256);
        }
        // The target ends up with the wider of both layouts. Mono 0.5 into stereo (0.1, 0.2)
        // reaches both sides as (0.6, 0.7), and forcing stereo widens even an empty target.
        target.MixFrom(&source, 256, c.forceStereo, nullptr);
        EXPECT_EQ(target.GetContent(), c.content) << c.what;
        Stereo s = ReadStereo(target);
        EXPECT_NEAR(s.left[33], c.left, 1e-6f) << c.what;
        EXPECT_NEAR(s.right[33], c.right, 1e-6f) << c.what;
        // The last frame as well, so a mix that stops before the full count is noticed.
        EXPECT_NEAR(s.left[255], c.left, 1e-6f) << c.what;
    }
}

TEST_F(BusMixTest, IdleTargetTakesTheSourceWriteState)
{
    Make(2, 2);
    target.MixFrom(&source, 256, false, nullptr);  // empty source: nothing written
    EXPECT_EQ(target.GetContent(), kContentNone);
    EXPECT_EQ(target.GetWriteState(), kBusIdle);

    FillMono(source, 0.5f, 256);
    InBuffer2_c mono;
    mono.Setup("m", 256, 1, kGuardBlock, true, false);
    mono.BeginBlock(256);
    mono.MixFrom(&source, 256, true, nullptr);  // a mono bus cannot take a stereo write
    EXPECT_EQ(mono.GetContent(), kContentNone);
    // The write state is taken over from the source even though the stereo write was refused.
    // Written therefore doesn't imply content, and code that needs to know must ask for the
    // content.
    EXPECT_EQ(mono.GetWriteState(), kBusWritten);
}

TEST_F(BusMixTest, SixSourceMixesChannelByChannel)
{
    Make(6, 6);
    WriteSix(source, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 256);
    target.MixFrom(&source, 256, false, nullptr);
    // Mixed twice to show that it adds: channel 3 gets 0.3 + 0.3 = 0.6. The first call meets an
    // empty target and the second one that already has six channels.
    target.MixFrom(&source, 256, false, nullptr);
    EXPECT_TRUE(target.HasSixContent());
    float* six[6] = {};
    ASSERT_TRUE(target.GetReadSix(six));
    for (int32_t ch = 0; ch < 6; ++ch) {
        EXPECT_NEAR(six[ch][0], 0.2f * (ch + 1), 1e-6f) << ch;
    }
}

TEST_F(BusMixTest, CopyReplacesTheSameLayoutAndAddsIntoWiderContent)
{
    struct Case {
        const char* what;
        int32_t targetLayout;
        float left;
        float right;
    } cases[] = {
        {"mono over empty", 0, 0.5f, 0.5f},
        {"mono over mono", 1, 0.5f, 0.5f},
        {"mono over stereo", 2, 0.6f, 0.7f},
    };
    for (const Case& c : cases) {
        Make(2, 2);
        FillMono(source, 0.5f, 256);
        if (c.targetLayout == 1) {
            FillMono(target, 0.25f, 256);
        } else if (c.targetLayout == 2) {
            FillStereo(target, 0.1f, 0.2f, 256);
        }
        // A copy replaces mono with mono, so 0.25 gives way to 0.5. Over stereo content it is
        // added to both sides instead, and (0.1, 0.2) becomes (0.6, 0.7).
        target.CopyFrom(&source, 256, false, nullptr);
        Stereo s = ReadStereo(target);
        EXPECT_NEAR(s.left[100], c.left, 1e-6f) << c.what;
        EXPECT_NEAR(s.right[100], c.right, 1e-6f) << c.what;
    }

    Make(2, 2);
    FillStereo(source, 0.5f, -0.5f, 256);
    FillStereo(target, 0.1f, 0.2f, 256);
    // Equal layouts again, now stereo: the old (0.1, 0.2) must leave no trace in the result.
    target.CopyFrom(&source, 256, false, nullptr);
    Stereo s = ReadStereo(target);
    EXPECT_NEAR(s.left[7], 0.5f, 1e-6f);
    EXPECT_NEAR(s.right[7], -0.5f, 1e-6f);
}

TEST_F(BusMixTest, FrameCountsBeyondEitherBusAreRefused)
{
    InBuffer2_c small;
    small.Setup("small", 64, 2, kGuardBlock, true, false);
    small.BeginBlock(64);
    FillStereo(small, 0.5f, 0.5f, 64);
    Make(2, 2);
    FillMono(source, 0.5f, 256);
    // Zero, negative and larger than the 256 frames both main buses hold. A bad count is refused
    // as a whole and not cut down to what fits.
    for (int32_t n : {0, -3, 257, 300}) {
        target.MixFrom(&source, n, false, nullptr);
        target.CopyFrom(&source, n, false, nullptr);
        target.AddStereoScaled(&small, n, 1.0f);
    }
    target.MixFrom(&small, 128, false, nullptr);  // the source holds only 64 frames
    target.AddStereoScaled(&small, 128, 1.0f);
    target.MixFrom(nullptr, 64, false, nullptr);
    EXPECT_EQ(target.GetContent(), kContentNone);
    small.MixFrom(&source, 128, false, nullptr);  // the target holds only 64 frames
    Stereo s = ReadStereo(small);
    // Still 0.5, so the refused mix added nothing, not even to the 64 frames that would have
    // fitted.
    ExpectLevel(s.left, 64, 0.5f);
}

TEST_F(BusMixTest, AddStereoScaledTakesOnlyStereoSources)
{
    Make(2, 2);
    FillMono(source, 0.5f, 256);
    // A mono source is skipped, not spread over both sides as MixFrom does.
    target.AddStereoScaled(&source, 256, 2.0f);
    EXPECT_EQ(target.GetContent(), kContentNone);

    Make(2, 2);
    FillStereo(source, 0.5f, -0.25f, 256);
    FillMono(target, 0.1f, 256);
    // The mono target is widened first, so both sides start at 0.1. The scaled source then adds
    // 0.25 on the left and -0.125 on the right, for 0.35 and -0.025.
    target.AddStereoScaled(&source, 256, 0.5f);
    Stereo s = ReadStereo(target);
    EXPECT_NEAR(s.left[3], 0.1f + 0.25f, 1e-6f);
    EXPECT_NEAR(s.right[3], 0.1f - 0.125f, 1e-6f);

    InBuffer2_c mono;
    mono.Setup("m", 256, 1, kGuardBlock, true, false);
    mono.BeginBlock(256);
    // The source is still stereo at this point, so it is the target's single channel that makes
    // the call do nothing.
    mono.AddStereoScaled(&source, 256, 1.0f);
    EXPECT_EQ(mono.GetContent(), kContentNone);
}

TEST_F(BusMixTest, AddToStereoAddsMonoToBothAndStereoPerSide)
{
    struct Case {
        int32_t layout;
        float left;
        float right;
    } cases[] = {{0, 1.0f, 2.0f}, {1, 1.5f, 2.5f}, {2, 1.25f, 1.75f}};
    for (const Case& c : cases) {
        Make(2, 2);
        if (c.layout == 1) {
            FillMono(source, 0.5f, 256);
        } else if (c.layout == 2) {
            FillStereo(source, 0.25f, -0.25f, 256);
        }
        // Eight frames longer than the count passed below, to show a write past the end. The
        // different start values reveal swapped sides.
        std::vector<float> left(40, 1.0f);
        std::vector<float> right(40, 2.0f);
        source.AddToStereo(left.data(), right.data(), 32);
        EXPECT_NEAR(left[31], c.left, 1e-6f) << c.layout;
        EXPECT_NEAR(right[31], c.right, 1e-6f) << c.layout;
        EXPECT_EQ(left[32], 1.0f);  // nothing past n
        EXPECT_EQ(right[32], 2.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Gains per group of 8 frames

TEST(BusGains, OneGainPerGroupOfEightWithoutInterpolation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Never set up: the two gain functions work on the pointers they are given and need no buffers
    // of the bus.
    InBuffer2_c bus;
    for (int32_t n : {1, 7, 8, 9, 20, 255, 256}) {
        // Rounded up, so a partial group has its own gain: 8 frames use one value and 9 use two.
        const int32_t groups = (n + 7) / 8;
        std::vector<float> gains(33, nan);  // a read past ceil(n / 8) values shows as NaN
        for (int32_t g = 0; g < groups; ++g) {
            gains[g] = 0.5f + 0.25f * g;
        }
        // Eight extra frames on each buffer, so a loop that finishes its last group of 8 stays
        // within the memory and is caught by the check on the tail below.
        std::vector<float> source(n + 8);
        for (int32_t i = 0; i < n + 8; ++i) {
            source[i] = 1.0f + 0.001f * i;
        }
        std::vector<float> added(n + 8, 1.0f);
        std::vector<float> copied(n + 8, 1.0f);
        bus.MultiplyAdd(added.data(), source.data(), n, gains.data());
        bus.MultiplyCopy(copied.data(), source.data(), n, gains.data());
        for (int32_t i = 0; i < n; ++i) {
            // The gain jumps at group borders. With n = 20, frames 16 to 19 all use the third
            // value, 1.0, and not something between it and its neighbours.
            const float gain = gains[i / 8];
            ASSERT_FLOAT_EQ(added[i], 1.0f + gain * source[i]) << n << " frame " << i;
            ASSERT_FLOAT_EQ(copied[i], gain * source[i]) << n << " frame " << i;
        }
        for (int32_t i = n; i < n + 8; ++i) {
            ASSERT_EQ(added[i], 1.0f);
            ASSERT_EQ(copied[i], 1.0f);
        }
    }
}

TEST(BusGains, MixAndCopyApplyGainsToEveryChannel)
{
    // An array of exactly three values, for frames 0 to 7, 8 to 15 and 16 to 19.
    const float gains[3] = {0.5f, 1.0f, 2.0f};  // n = 20 reads exactly three
    for (bool copy : {false, true}) {
        InBuffer2_c source;
        InBuffer2_c target;
        source.Setup("s", 256, 2, kGuardBlock, true, false);
        target.Setup("t", 256, 2, kGuardBlock, true, false);
        source.BeginBlock(20);
        target.BeginBlock(20);
        FillStereo(source, 0.4f, -0.4f, 20);
        FillStereo(target, 0.1f, 0.1f, 20);
        if (copy) {
            target.CopyFrom(&source, 20, false, gains);
        } else {
            target.MixFrom(&source, 20, false, gains);
        }
        Stereo s = ReadStereo(target);
        for (int32_t i = 0; i < 20; ++i) {
            // A mix keeps the target's 0.1 and a copy drops it. In the last group the left side is
            // thus 0.1 + 2 * 0.4 = 0.9 when mixed and 0.8 when copied.
            const float base = copy ? 0.0f : 0.1f;
            ASSERT_NEAR(s.left[i], base + gains[i / 8] * 0.4f, 1e-6f) << i;
            ASSERT_NEAR(s.right[i], base - gains[i / 8] * 0.4f, 1e-6f) << i;
        }
    }
}

} // namespace
