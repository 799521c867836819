// The external output bus walking through host blocks of any length in chunks of at most 256
// frames, and the offset rules of internal buses. Host buffers carry canaries on both sides.
#include <gtest/gtest.h>

#include <vector>

#include "framework/audio_bus.h"

namespace {

constexpr float kCanary = 12345.0f;
constexpr int32_t kGuardFrames = 16;

// One host output channel with canaries before and after the frames the host hands out.
struct HostChannel {
    std::vector<float> memory;
    int32_t frames;

    explicit HostChannel(int32_t n) : memory(n + 2 * kGuardFrames, kCanary), frames(n) {}
    float* data() { return memory.data() + kGuardFrames; }
    float& operator[](int32_t i) { return data()[i]; }

    // What processReplacing does before a block: the guard pattern, restarting every 256 frames.
    void FillGuard()
    {
        for (int32_t i = 0; i < frames; ++i) {
            data()[i] = kGuardBlock[i % kEngineBlockSize];
        }
    }
    bool CanariesIntact() const
    {
        for (int32_t i = 0; i < kGuardFrames; ++i) {
            if (memory[i] != kCanary || memory[kGuardFrames + frames + i] != kCanary) {
                return false;
            }
        }
        return true;
    }
};

struct HostPair {
    HostChannel left;
    HostChannel right;
    explicit HostPair(int32_t n) : left(n), right(n) { FillGuard(); }
    void FillGuard()
    {
        left.FillGuard();
        right.FillGuard();
    }
    void AttachTo(InBuffer2_c& bus)
    {
        float* pointers[2] = {left.data(), right.data()};
        bus.AttachChannels(pointers);
    }
};

// The value a layer renders at host frame i.
float Signal(int32_t i, float scale)
{
    return scale * static_cast<float>((i % 97) - 48) / 64.0f;
}

// One layer's pass over a host block, as the layer render does it: chunks of at most 256 frames,
// each rendered into a layer bus and mixed into the output, then the output advanced.
void RenderLayer(InBuffer2_c& out, InBuffer2_c& layerBus, int32_t hostFrames, float scale, bool mono)
{
    int32_t done = 0;
    while (done < hostFrames) {
        const int32_t chunk = hostFrames - done > kEngineBlockSize ? kEngineBlockSize : hostFrames - done;
        layerBus.BeginBlock(chunk);
        float* left = nullptr;
        float* right = nullptr;
        if (mono) {
            ASSERT_TRUE(layerBus.BeginWrite(&left, false));
            for (int32_t i = 0; i < chunk; ++i) {
                left[i] += Signal(done + i, scale);
            }
            layerBus.EndWrite();
        } else {
            ASSERT_TRUE(layerBus.BeginWriteStereo(&left, &right));
            for (int32_t i = 0; i < chunk; ++i) {
                left[i] += Signal(done + i, scale);
                right[i] -= Signal(done + i, scale);
            }
            layerBus.EndWriteStereo();
        }
        // A mono layer is spread over both host channels, as the volume and pan stage does.
        out.MixFrom(&layerBus, chunk, mono, nullptr);
        EXPECT_FALSE(out.AdvanceOffset(chunk));
        done += chunk;
    }
    EXPECT_EQ(out.GetOffset(), hostFrames);
    out.ResetOffset();
}

struct BusExternalTest : ::testing::Test {
    InBuffer2_c out;
    InBuffer2_c layerBus;
    void SetUp() override
    {
        out.SetupExternal("OutBuf", kEngineBlockSize, 2, kGuardBlock);
        ASSERT_TRUE(out.IsValid());
        layerBus.Setup("PreOutBuf", kEngineBlockSize, 2, kGuardBlock, false, true);
        ASSERT_TRUE(layerBus.IsValid());
    }
};

TEST_F(BusExternalTest, ExternalBusIsALayerBusThatOwnsOnlyItsTemporaries)
{
    EXPECT_TRUE(out.IsExternal());
    EXPECT_TRUE(out.IsLayerBus());
    EXPECT_FALSE(out.IsVoiceBus());
    EXPECT_EQ(out.GetChannelCount(), 2);
    // Not attached yet: nothing can be written or read.
    float* l = nullptr;
    float* r = nullptr;
    EXPECT_FALSE(out.BeginWriteStereo(&l, &r));
    EXPECT_FALSE(out.GetReadStereo(&l, &r));

    InBuffer2_c refused;
    refused.SetupExternal("x", 256, 7, kGuardBlock);
    EXPECT_FALSE(refused.IsValid());
    refused.SetupExternal("x", 256, 2, nullptr);
    EXPECT_FALSE(refused.IsValid());
}

TEST_F(BusExternalTest, LayersWalkHostBlocksOfAnyLength)
{
    for (int32_t frames : {1, 7, 100, 255, 256, 257, 300, 511, 513, 1000, 1024}) {
        for (bool mono : {false, true}) {
            HostPair host(frames);
            host.AttachTo(out);
            // Two layers render into the same host block one after the other.
            RenderLayer(out, layerBus, frames, 1.0f, mono);
            RenderLayer(out, layerBus, frames, 0.5f, mono);
            for (int32_t i = 0; i < frames; ++i) {
                const float s = Signal(i, 1.0f) + Signal(i, 0.5f);
                ASSERT_NEAR(host.left[i], s, 1e-5f) << frames << " frame " << i;
                ASSERT_NEAR(host.right[i], mono ? s : -s, 1e-5f) << frames << " frame " << i;
            }
            EXPECT_TRUE(host.left.CanariesIntact()) << frames;
            EXPECT_TRUE(host.right.CanariesIntact()) << frames;
        }
    }
}

TEST_F(BusExternalTest, AdvancingMovesTheChannelPointersByTheFrames)
{
    HostPair host(600);
    host.AttachTo(out);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(out.BeginWriteStereo(&l, &r));
    out.EndWriteStereo();
    EXPECT_EQ(l, host.left.data());
    EXPECT_FALSE(out.AdvanceOffset(256));
    ASSERT_TRUE(out.BeginWriteStereo(&l, &r));
    out.EndWriteStereo();
    EXPECT_EQ(l, host.left.data() + 256);
    EXPECT_EQ(r, host.right.data() + 256);
    out.AdvanceOffset(-5);  // never backwards
    out.AdvanceOffset(0);
    EXPECT_EQ(out.GetOffset(), 256);
    out.ResetOffset();
    EXPECT_EQ(out.GetOffset(), 0);
}

TEST_F(BusExternalTest, BusyLayerKeepsTimingAndLeavesTheHostPattern)
{
    HostPair host(700);
    host.AttachTo(out);
    // A layer whose render lock is busy only advances; the next layer writes from frame 0 again.
    for (int32_t chunk : {256, 256, 188}) {
        out.AdvanceOffset(chunk);
    }
    out.ResetOffset();
    for (int32_t i = 0; i < 700; ++i) {
        ASSERT_EQ(host.left[i], kGuardBlock[i % kEngineBlockSize]);
    }
    RenderLayer(out, layerBus, 700, 1.0f, false);
    EXPECT_NEAR(host.left[699], Signal(699, 1.0f), 1e-5f);
    EXPECT_TRUE(host.left.CanariesIntact());
}

TEST_F(BusExternalTest, DirectMonoWriteGoesIntoChannelOneOnly)
{
    HostPair host(64);
    host.AttachTo(out);
    out.BeginBlock(64);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(out.BeginWriteStereo(&l, &r));
    out.EndWriteStereo();
    // A mix-down read leaves the average in temporary A.
    for (int32_t i = 0; i < 64; ++i) {
        host.left[i] = 0.5f;
        host.right[i] = 0.5f;
    }
    float* average = nullptr;
    ASSERT_TRUE(out.GetReadMono(&average, true));
    float* direct = nullptr;
    ASSERT_TRUE(out.BeginWrite(&direct, true));
    EXPECT_EQ(direct, host.left.data());
    direct[3] += 0.25f;
    out.EndWrite();
    EXPECT_FLOAT_EQ(host.left[3], 0.75f);
    EXPECT_FLOAT_EQ(host.right[3], 0.5f);  // the stale average is not added
    EXPECT_FLOAT_EQ(host.left[4], 0.5f);
}

TEST_F(BusExternalTest, TemporariesStayAtTheirFirstFrameWhileTheOffsetWalks)
{
    HostPair host(128);
    host.AttachTo(out);
    out.BeginBlock(64);  // clears the temporaries, sets the fold length and offset 0
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(out.BeginWriteStereo(&l, &r));
    out.EndWriteStereo();
    for (int32_t pass = 0; pass < 2; ++pass) {
        float* mono = nullptr;
        ASSERT_TRUE(out.BeginWrite(&mono, false));  // stereo content: through temporary A
        EXPECT_NE(mono, host.left.data() + out.GetOffset());
        for (int32_t i = 0; i < 64; ++i) {
            mono[i] += 0.25f;
        }
        out.EndWrite();
        out.AdvanceOffset(64);
    }
    for (int32_t i = 0; i < 128; ++i) {
        ASSERT_NEAR(host.left[i], 0.25f, 1e-6f) << i;
        ASSERT_NEAR(host.right[i], 0.25f, 1e-6f) << i;
    }
    EXPECT_TRUE(host.left.CanariesIntact());
    EXPECT_TRUE(host.right.CanariesIntact());
}

TEST_F(BusExternalTest, ExternalChunkStartRestoresNothingOfTheHostBuffers)
{
    HostPair host(32);
    host.AttachTo(out);
    out.BeginBlock(256);  // longer than the host block: only the owned temporaries are touched
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(out.BeginWriteStereo(&l, &r));
    for (int32_t i = 0; i < 32; ++i) {
        l[i] = 0.5f;
    }
    out.EndWriteStereo();
    out.BeginBlock(256);
    out.ClearContent();
    EXPECT_EQ(host.left[5], 0.5f);
    EXPECT_TRUE(host.left.CanariesIntact());
}

TEST_F(BusExternalTest, MissingHostPointersRefuseWrites)
{
    HostPair host(64);
    float* pointers[2] = {host.left.data(), nullptr};
    out.AttachChannels(pointers);
    float* l = nullptr;
    float* r = nullptr;
    EXPECT_FALSE(out.BeginWriteStereo(&l, &r));
    EXPECT_FALSE(out.BeginWrite(&l, true));
    out.AttachChannels(nullptr);
    EXPECT_FALSE(out.BeginWriteStereo(&l, &r));
    host.AttachTo(out);
    EXPECT_TRUE(out.BeginWriteStereo(&l, &r));
    out.EndWriteStereo();
}

TEST(BusOffset, OnlyExternalAndUnflaggedBusesWalk)
{
    struct Case {
        bool voice;
        bool layer;
        bool walks;
    } cases[] = {{true, false, false}, {false, true, false}, {true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        InBuffer2_c bus;
        bus.Setup("b", 512, 2, kGuardBlock, c.voice, c.layer);
        bus.BeginBlock(256);
        EXPECT_EQ(bus.AdvanceOffset(256), c.walks);
        EXPECT_EQ(bus.GetOffset(), c.walks ? 256 : 0);
        float* l = nullptr;
        float* r = nullptr;
        ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));
        bus.EndWriteStereo();
        float* base = nullptr;
        bus.ResetOffset();
        ASSERT_TRUE(bus.GetReadStereo(&base, &r));
        EXPECT_EQ(l, base + (c.walks ? 256 : 0));
    }
}

TEST(BusOffset, UnflaggedBusNeverHandsOutFramesPastItsCapacity)
{
    InBuffer2_c bus;
    bus.Setup("b", 256, 2, kGuardBlock, false, false);
    InBuffer2_c source;
    source.Setup("s", 256, 2, kGuardBlock, true, false);
    source.BeginBlock(128);
    {
        float* l = nullptr;
        float* r = nullptr;
        ASSERT_TRUE(source.BeginWriteStereo(&l, &r));
        source.EndWriteStereo();
    }
    bus.BeginBlock(128);
    EXPECT_TRUE(bus.AdvanceOffset(128));
    bus.MixFrom(&source, 128, false, nullptr);  // frames 128..255: fits
    EXPECT_TRUE(bus.HasStereoContent());
    EXPECT_TRUE(bus.AdvanceOffset(128));
    EXPECT_TRUE(bus.AdvanceOffset(128));
    EXPECT_EQ(bus.GetOffset(), 256);  // held at the end of its own buffers
    float* l = nullptr;
    float* r = nullptr;
    EXPECT_FALSE(bus.BeginWriteStereo(&l, &r));
    EXPECT_FALSE(bus.GetReadStereo(&l, &r));
    bus.MixFrom(&source, 128, false, nullptr);
    bus.CopyLeftToRight(128);
    std::vector<float> outside(128, 0.0f);
    bus.AddToStereo(outside.data(), outside.data(), 128);
    EXPECT_EQ(outside[0], 0.0f);
    bus.ResetOffset();
    EXPECT_TRUE(bus.BeginWriteStereo(&l, &r));
    bus.EndWriteStereo();
}

TEST(BusOffset, AttachChannelsIsIgnoredByBusesThatOwnTheirChannels)
{
    InBuffer2_c bus;
    bus.Setup("b", 256, 2, kGuardBlock, true, false);
    bus.BeginBlock(256);
    float foreign[2][300] = {};
    float* pointers[2] = {foreign[0], foreign[1]};
    bus.AttachChannels(pointers);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(bus.GetReadStereo(&l, &r));
    EXPECT_NE(l, foreign[0]);
    EXPECT_EQ(l[0], kGuardBlock[0]);
}

} // namespace
