// A program loaded into one layer while the audio thread renders: the other layers' blocks go on
// whole, none silent, skipped or changed; the loaded layer's old voices are gone from the first
// block after the load returns, also when the load ran while the audio thread was inside a block;
// nothing of the loaded layer renders or takes a note before the load has rebuilt it; and what the
// layer plays next is the new program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <thread>
#include <vector>

#include "effects/layer_volume_pan.h"
#include "engine/module_classes.h"
#include "framework/runtime_random.h"
#include "plugin/global_settings.h"
#include "plugin/midi_layer.h"
#include "sources/osc_wavetable.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

namespace {

constexpr int32_t kSoundingLayer = 0;
constexpr int32_t kLoadedLayer = 1;
// Below the level of a held chord by far, above the guard pattern a refused block carries (1e-7).
constexpr double kSilentPeak = 1e-4;

// Every layer listens on a channel of its own (layer l on channel l); the loaded layer is the
// editor's edit layer, so the host's program chunk is its program. Layers other than the sounding
// one stay muted, as they start.
void ListenOnOwnChannels(Quendrix_c& e, int32_t sounding)
{
    SynGloIns_c& settings = e.GetSynGloIns();
    for (int32_t l = 0; l < Quendrix_c::kLayers; ++l)
        settings.SetValue(l, SynGloIns_c::kChannel, l);
    settings.SetValue(sounding, SynGloIns_c::kMute, 0);
    e.SelectEditInstrument(kLoadedLayer);
}

double StereoPeak(const Stereo& s)
{
    return std::max(qxtest::Peak(s.left.data(), s.left.size()), qxtest::Peak(s.right.data(), s.right.size()));
}

bool SameSamples(const Stereo& a, const Stereo& b)
{
    return a.left == b.left && a.right == b.right;
}

// The sounding layer's chord, started in a first block of 256 frames of a fresh rig; the same
// every run.
void StartChord(EngineRig& rig)
{
    SeedRuntimeRandom(23);
    for (uint8_t key : {48, 55, 64})
        rig.Midi(0x90 | kSoundingLayer, key, 100);
    rig.Render(256, 256);
}

constexpr int32_t kBlockSizes[] = {256, 1024};
// The blocks the render may run ahead of the loading thread's last step (it takes two before each
// load, and about four go by in all while a load runs).
constexpr int32_t kBlocksAheadOfTheLoads = 8;

struct BlockCounts {
    int32_t blocks = 0;
    int32_t loads = 0;
    int32_t silent = 0;     // the sounding layer's chord missing from the block
    int32_t skipped = 0;    // the engine did not advance by the block
    int32_t differing = 0;  // not the block the chord gives without loads
};

// One block as the render thread saw it.
struct RenderedBlock {
    int32_t sizeIndex = 0;
    Stereo out;
    bool skipped = false;
};

// A paced render thread renders blocks while the sounding layer holds its chord, first of 256
// frames, then of 1024; for each size this thread loads the loaded layer's program into it `loads`
// times, each once the render has gone on by two blocks. Each block is then compared with the same
// block rendered without loads.
std::vector<BlockCounts> LoadWhileAnotherLayerPlays(int32_t loads)
{
    std::vector<BlockCounts> counts(std::size(kBlockSizes));
    std::vector<RenderedBlock> rendered;
    {
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        ListenOnOwnChannels(e, kSoundingLayer);
        const std::vector<uint8_t> program = rig.Chunk(true);
        StartChord(rig);
        std::atomic<bool> loading{true};
        std::atomic<int32_t> sizeIndex{0};
        std::atomic<int32_t> blocks{0};
        // How far the render may go: a few blocks past where this thread last moved on. Every
        // block is kept, so a load that takes long (or a scheduler that leaves this thread
        // waiting) must not let the render run on and on.
        std::atomic<int32_t> allowed{0};
        const auto moveOn = [&] { allowed.store(blocks.load() + kBlocksAheadOfTheLoads); };
        moveOn();
        std::thread audio([&] {
            while (loading.load()) {
                if (blocks.load() >= allowed.load()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                RenderedBlock block;
                block.sizeIndex = sizeIndex.load();
                const int32_t frames = kBlockSizes[block.sizeIndex];
                const int32_t before = e.GetSampleCounter();
                block.out = rig.Render(frames, frames);
                block.skipped = e.GetSampleCounter() - before != frames;
                rendered.push_back(std::move(block));
                blocks.fetch_add(1);
                // A host's audio thread comes back once per period; here sooner, so many blocks
                // meet a load.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        const auto waitForBlocks = [&](int32_t n) {
            moveOn();
            const int32_t before = blocks.load();
            while (blocks.load() < before + n)
                std::this_thread::yield();
        };
        for (size_t size = 0; size < std::size(kBlockSizes); ++size) {
            sizeIndex.store(static_cast<int32_t>(size));
            for (int32_t load = 0; load < loads; ++load) {
                waitForBlocks(2);
                if (rig.SetChunk(program, true) > 0)
                    ++counts[size].loads;
            }
        }
        waitForBlocks(2);
        loading.store(false);
        audio.join();
    }
    EngineRig reference;
    ListenOnOwnChannels(reference.Engine(), kSoundingLayer);
    StartChord(reference);
    for (const RenderedBlock& block : rendered) {
        const int32_t frames = kBlockSizes[block.sizeIndex];
        const Stereo expected = reference.Render(frames, frames);
        BlockCounts& c = counts[static_cast<size_t>(block.sizeIndex)];
        ++c.blocks;
        if (block.skipped)
            ++c.skipped;
        if (StereoPeak(block.out) < kSilentPeak && StereoPeak(expected) >= kSilentPeak)
            ++c.silent;
        if (!SameSamples(block.out, expected))
            ++c.differing;
    }
    return counts;
}

// The rig's engine, whose audio thread can be stopped inside a block: at the next note-on of a
// chosen layer it waits there until the test lets it go on. A load can be stopped likewise as it
// begins to rebuild a chosen layer from the program it has read.
class PausingEngine : public enginetest::DataFolderEngine {
public:
    using DataFolderEngine::DataFolderEngine;
    int32_t NoteOn(int32_t layer, NoteC_c noteToPlay, NoteC_c notePlayed) override
    {
        if (layer == pauseLayer.load() && pauseLayer.exchange(-1) == layer) {
            pausedInside.store(true);
            // Gives up after 5 s, so that a load waiting for this very block cannot hang the test.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!goOn.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
        return DataFolderEngine::NoteOn(layer, noteToPlay, notePlayed);
    }
    void InitInstrument(int32_t layer) override
    {
        if (layer == pauseRebuildLayer.load() && pauseRebuildLayer.exchange(-1) == layer) {
            pausedInRebuild.store(true);
            // Gives up after 5 s, as the audio thread's pause does.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!rebuildGoOn.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
        DataFolderEngine::InitInstrument(layer);
    }
    std::atomic<int32_t> pauseLayer{-1};
    std::atomic<bool> pausedInside{false};
    std::atomic<bool> goOn{false};
    std::atomic<int32_t> pauseRebuildLayer{-1};
    std::atomic<bool> pausedInRebuild{false};
    std::atomic<bool> rebuildGoOn{false};
};

VstIntPtr VSTCALLBACK PausingEngineHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 1024;
    default: return 0;
    }
}

// An engine rig around a PausingEngine, opened, at 44.1 kHz and resumed as the rig's own.
PausingEngine& UsePausingEngine(EngineRig& rig)
{
    auto engine = std::make_unique<PausingEngine>(&PausingEngineHost);
    engine->UseDataFolder(enginetest::EmptyDataFolder());
    PausingEngine& e = *engine;
    rig.engine = std::move(engine);
    e.open();
    e.setSampleRate(44100.0f);
    e.setBlockSize(1024);
    e.resume();
    return e;
}

// Where the audio thread is when the loaded layer's program is loaded.
enum class LoadMoment {
    kBetweenBlocks,
    kInsideAnEarlierLayersBlock,  // the first layer's: the loaded layer's block of that block is to come
    kInsideTheLoadedLayersBlock,
};

// The loaded layer sounds and the first layer is silent (its level off); the loaded layer holds a
// chord of its program as it starts, whose first generator `octaveUp` puts an octave up.
std::vector<uint8_t> HoldOldChord(EngineRig& rig, Quendrix_c& e)
{
    ListenOnOwnChannels(e, kLoadedLayer);
    e.GetLayer(0).volPan.SetNormalized(0, GloVolPan_c::kLevel, 0.0f);
    Part_c* oscillator = e.FindModuleObject(ModuleClass_e::kOscDigital3, 0);
    EXPECT_NE(oscillator, nullptr);
    if (!oscillator)
        return {};
    const int32_t octave = oscillator->GetValue(kLoadedLayer, OscDigital3_c::kParamOctave);
    oscillator->SetValue(kLoadedLayer, OscDigital3_c::kParamOctave, octave + 1);
    std::vector<uint8_t> octaveUp = rig.Chunk(true);
    oscillator->SetValue(kLoadedLayer, OscDigital3_c::kParamOctave, octave);
    EXPECT_GT(rig.SetChunk(rig.Chunk(true), true), 0);
    SeedRuntimeRandom(31);
    for (uint8_t key : {45, 52, 57})
        rig.Midi(0x90 | kLoadedLayer, key, 100);
    EXPECT_GT(StereoPeak(rig.Render(4096, 1024)), 1e-2);
    return octaveUp;
}

// The pitch of the loaded layer's next note (A3, 220 Hz with the program as it starts).
double PitchOfNextNote(EngineRig& rig)
{
    rig.Midi(0x90 | kLoadedLayer, 57, 100);
    const Stereo note = rig.Render(16384, 1024);
    return qxtest::PeakFrequency(note.left.data() + 4096, 8192, 44100.0, 50.0);
}

}  // namespace

TEST(EngineLayerLoadThreads, AProgramLoadedIntoOneLayerLeavesAnotherLayersBlocksWhole)
{
    const std::vector<BlockCounts> counts = LoadWhileAnotherLayerPlays(62);
    for (size_t size = 0; size < std::size(kBlockSizes); ++size) {
        const BlockCounts& c = counts[size];
        SCOPED_TRACE(testing::Message() << kBlockSizes[size] << " frames a block");
        std::printf("[ counts   ] %d frames: %d loads over %d blocks: %d silent, %d skipped, %d differing\n",
                    kBlockSizes[size], c.loads, c.blocks, c.silent, c.skipped, c.differing);
        EXPECT_EQ(c.loads, 62);
        EXPECT_EQ(c.silent, 0);
        EXPECT_EQ(c.skipped, 0);
        EXPECT_EQ(c.differing, 0);
    }
}

TEST(EngineLayerLoadThreads, ALoadedLayersOldVoicesStopAtOnceAndItsNextNotePlaysTheNewProgram)
{
    // The loaded layer holds a chord of its old program, one octave below the new one. Wherever
    // the audio thread is when the load runs, nothing of the old voices sounds once the load has
    // returned, and the layer's next note sounds an octave up. The audio thread is stopped inside a
    // block at a note-on at its middle: of the first layer, whose level is off, so the loaded
    // layer's block of that block comes after the load; or of the loaded layer itself, whose block
    // the load waits for: that block plays on with the old program, as it would without the load.
    struct Case {
        const char* what;
        LoadMoment moment;
    } cases[] = {
        {"between blocks", LoadMoment::kBetweenBlocks},
        {"inside an earlier layer's block", LoadMoment::kInsideAnEarlierLayersBlock},
        {"inside the loaded layer's block", LoadMoment::kInsideTheLoadedLayersBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig(false);
        PausingEngine& e = UsePausingEngine(rig);
        const std::vector<uint8_t> octaveUp = HoldOldChord(rig, e);
        ASSERT_FALSE(octaveUp.empty());
        if (c.moment == LoadMoment::kBetweenBlocks) {
            ASSERT_GT(rig.SetChunk(octaveUp, true), 0);
        } else {
            const bool earlier = c.moment == LoadMoment::kInsideAnEarlierLayersBlock;
            const int32_t pausing = earlier ? 0 : kLoadedLayer;
            // The same block without the load, for the block the load waits for.
            EngineRig unloaded(false);
            UsePausingEngine(unloaded);
            HoldOldChord(unloaded, unloaded.Engine());
            unloaded.Midi(static_cast<uint8_t>(0x90 | pausing), 40, 100, 512);
            const Stereo withoutLoad = unloaded.Render(1024, 1024);

            rig.Midi(static_cast<uint8_t>(0x90 | pausing), 40, 100, 512);
            e.pauseLayer.store(pausing);
            // Each wait also ends when the thread it waits on has ended without the step it waits
            // for, so that the test fails rather than wait on for ever.
            Stereo paused;
            std::atomic<bool> rendered{false};
            std::thread audio([&] {
                paused = rig.Render(1024, 1024);
                rendered.store(true);
            });
            while (!e.pausedInside.load() && !rendered.load())
                std::this_thread::yield();
            EXPECT_TRUE(e.pausedInside.load()) << "the block did not reach its note-on";
            std::atomic<bool> loaded{false};
            std::thread loader([&] {
                EXPECT_GT(rig.SetChunk(octaveUp, true), 0);
                loaded.store(true);
            });
            // Inside the loaded layer's block the load waits for that block, which goes on once the
            // load holds the layer.
            if (earlier)
                loader.join();
            else
                while (!e.GetLayer(kLoadedLayer).IsHeldForLoad() && !loaded.load())
                    std::this_thread::yield();
            e.goOn.store(true);
            audio.join();
            if (!earlier)
                loader.join();
            if (earlier)
                EXPECT_LT(StereoPeak(paused), 1e-6);
            else
                EXPECT_TRUE(SameSamples(paused, withoutLoad));
        }
        EXPECT_LT(StereoPeak(rig.Render(1024, 1024)), 1e-6);
        EXPECT_EQ(e.GetLayer(kLoadedLayer).GetLiveVoiceCount(), 0);
        EXPECT_NEAR(qxtest::Cents(PitchOfNextNote(rig), 440.0), 0.0, 15.0);
    }
}

TEST(EngineLayerLoadThreads, ALoadedLayerNeitherRendersNorTakesANoteUntilItIsRebuilt)
{
    // The load is stopped as it begins to rebuild the layer: the program is read into the layer's
    // sets, but what the layer derives from them is still the old program's. The blocks rendered
    // meanwhile, with a note for the layer in the first, carry nothing of the layer and start no
    // voice of it.
    EngineRig rig(false);
    PausingEngine& e = UsePausingEngine(rig);
    const std::vector<uint8_t> octaveUp = HoldOldChord(rig, e);
    ASSERT_FALSE(octaveUp.empty());
    e.pauseRebuildLayer.store(kLoadedLayer);
    std::atomic<bool> loaded{false};
    std::jthread loader([&] {
        EXPECT_GT(rig.SetChunk(octaveUp, true), 0);
        loaded.store(true);
    });
    // Ends also when the load has returned without a rebuild to stop in.
    while (!e.pausedInRebuild.load() && !loaded.load())
        std::this_thread::yield();
    EXPECT_TRUE(e.pausedInRebuild.load()) << "the load did not rebuild the layer";
    rig.Midi(0x90 | kLoadedLayer, 57, 100);
    const Stereo duringRebuild = rig.Render(2048, 1024);
    const int32_t voices = e.GetLayer(kLoadedLayer).GetLiveVoiceCount();
    e.rebuildGoOn.store(true);
    loader.join();
    EXPECT_LT(StereoPeak(duringRebuild), 1e-6);
    EXPECT_EQ(voices, 0);
}
