// Audio buses: restarting a bus only when it was touched leaves it exactly as a full restart does,
// whatever the previous chunk did to it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/audio_bus.h"

namespace {

// Larger than the 16 and 32 frame chunks below, so a snapshot over the whole capacity also shows a
// restart that wrote or missed something beyond the chunk.
constexpr int32_t kCapacity = 64;

// One way a chunk can leave a bus behind. The action runs once on each of the two buses compared,
// so it must do the same both times and leave the source's contents alone.
struct Touch {
    std::string name;
    std::function<void(InBuffer2_c&, InBuffer2_c&)> apply;  // the bus, and a written source bus
};

void AddOnto(float* p, int32_t n, float value)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] += value;
}

// Adds onto the frames handed out, as bus writers do, so anything stale in them ends up in the sum
// and can be seen afterwards.
void WriteMono(InBuffer2_c& bus, float value, int32_t n)
{
    float* out = nullptr;
    ASSERT_TRUE(bus.BeginWrite(&out, false));
    AddOnto(out, n, value);
    bus.EndWrite();
}

void WriteStereo(InBuffer2_c& bus, float left, float right, int32_t n)
{
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(bus.BeginWriteStereo(&l, &r));
    AddOnto(l, n, left);
    AddOnto(r, n, right);
    bus.EndWriteStereo();
}

// Every channel over the whole capacity, and the chunk state a caller can see.
std::vector<float> Snapshot(InBuffer2_c& bus)
{
    // Layout, write state, length and offset come first as small whole numbers, which a float
    // holds exactly. The samples follow, and the callers compare with plain equality, so even a
    // difference as small as the guard pattern counts.
    std::vector<float> all = {static_cast<float>(bus.GetContent()), static_cast<float>(bus.GetWriteState()),
                              static_cast<float>(bus.GetBlockLength()), static_cast<float>(bus.GetOffset())};
    float* channels[InBuffer2_c::kMaxChannels] = {};
    EXPECT_TRUE(bus.GetReadSix(channels));
    for (float* c : channels)
        all.insert(all.end(), c, c + kCapacity);
    return all;
}

// Two equal buses go through the same chunk and differ only in how they are restarted after it.
// The full restart serves as the reference, so no expected sample values are written down here.
TEST(BusRestart, RestartIfTouchedEndsWhereAFullRestartEndsAfterAnyChunk)
{
    const std::vector<Touch> touches = {
        {"nothing", [](InBuffer2_c&, InBuffer2_c&) {}},
        {"mono write", [](InBuffer2_c& b, InBuffer2_c&) { WriteMono(b, 0.25f, 16); }},
        {"stereo write", [](InBuffer2_c& b, InBuffer2_c&) { WriteStereo(b, 0.5f, -0.5f, 16); }},
        {"six write",
         [](InBuffer2_c& b, InBuffer2_c&) {
             float* out[InBuffer2_c::kMaxChannels] = {};
             ASSERT_TRUE(b.BeginWriteSix(out));
             for (float* c : out)
                 AddOnto(c, 16, 0.75f);
             b.EndWriteSix();
         }},
        {"mono into stereo",
         [](InBuffer2_c& b, InBuffer2_c&) {
             WriteStereo(b, 0.5f, -0.5f, 16);
             WriteMono(b, 0.125f, 16);
         }},
        {"mixed-down read",
         [](InBuffer2_c& b, InBuffer2_c&) {
             // The read leaves the content stereo but puts the average, 0.125, into a temporary. A
             // restart that looked only at the channels would miss it, and the mono write
             // afterwards would bring it back.
             WriteStereo(b, 0.5f, -0.25f, 16);
             float* mono = nullptr;
             ASSERT_TRUE(b.GetReadMono(&mono, true));
         }},
        {"averaged to mono",
         [](InBuffer2_c& b, InBuffer2_c&) {
             WriteStereo(b, 0.5f, -0.25f, 16);
             b.MixDownToMono(true);
         }},
        {"mixed from a source", [](InBuffer2_c& b, InBuffer2_c& s) { b.MixFrom(&s, 16, false, nullptr); }},
        {"copied from a source", [](InBuffer2_c& b, InBuffer2_c& s) { b.CopyFrom(&s, 16, true, nullptr); }},
        {"written if audible",
         [](InBuffer2_c& b, InBuffer2_c&) {
             // 0.5 is well above the audibility threshold, so the samples really are copied into
             // the bus.
             const std::vector<float> loud(16, 0.5f);
             b.WriteMonoIfAudible(loud.data(), 16);
         }},
        {"offset advanced", [](InBuffer2_c& b, InBuffer2_c&) { b.AdvanceOffset(16); }},
        {"begun at another length", [](InBuffer2_c& b, InBuffer2_c&) { b.BeginBlock(32); }},
        {"cleared everywhere", [](InBuffer2_c& b, InBuffer2_c&) { b.ClearAll(); }},
    };
    for (const Touch& touch : touches) {
        SCOPED_TRACE(touch.name);
        // Fresh buses for every entry, so one kind of touch can't hide or cause a difference in
        // the next.
        InBuffer2_c full;
        InBuffer2_c lazy;
        InBuffer2_c source;
        // Voice buses don't walk, so for these two the offset entry is a refused advance that must
        // leave no trace.
        full.Setup("full", kCapacity, InBuffer2_c::kMaxChannels, kGuardBlock, true, false);
        lazy.Setup("lazy", kCapacity, InBuffer2_c::kMaxChannels, kGuardBlock, true, false);
        source.Setup("source", kCapacity, 2, kGuardBlock, true, false);
        source.BeginBlock(16);
        WriteMono(source, 0.375f, 16);
        // Both start with the full restart, so they are equal up to the touch.
        for (InBuffer2_c* b : {&full, &lazy}) {
            b->BeginBlock(16);
            touch.apply(*b, source);
        }
        full.BeginBlock(16);
        lazy.BeginBlockIfTouched(16);
        // The next chunk writes stereo and then mono through the temporary, which shows any
        // stale temporary or channel the restart left behind.
        for (InBuffer2_c* b : {&full, &lazy}) {
            WriteStereo(*b, 0.0625f, 0.03125f, 16);
            WriteMono(*b, 0.015625f, 16);
        }
        EXPECT_EQ(Snapshot(full), Snapshot(lazy));
        // And once more after an untouched chunk, where the restart is skipped.
        full.BeginBlock(16);
        lazy.BeginBlockIfTouched(16);
        // The pair of restarts just above undid the stereo and mono writes. These two follow a
        // chunk in which nothing happened, and this is where the lazy one has nothing to restore.
        full.BeginBlock(16);
        lazy.BeginBlockIfTouched(16);
        EXPECT_EQ(Snapshot(full), Snapshot(lazy));
    }
}

}  // namespace
