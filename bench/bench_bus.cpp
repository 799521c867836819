// Cost of the bus operations a layer runs per chunk: restoring silence, mono and stereo writes,
// mixing with gains, and walking the host block on the output bus.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/audio_bus.h"

namespace {

void BM_BusChunkStereoWriteAndRestore(benchmark::State& state)
{
    // Both channels are added to rather than assigned, so BeginBlock has to bring back silence in
    // each pass; without it the left samples would climb by 0.25 per iteration and the right ones
    // fall by as much.
    InBuffer2_c bus;
    bus.Setup("b", kEngineBlockSize, 2, kGuardBlock, true, false);
    for (auto _ : state) {
        bus.BeginBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        bus.BeginWriteStereo(&l, &r);
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            l[i] += 0.25f;
            r[i] -= 0.25f;
        }
        bus.EndWriteStereo();
        benchmark::DoNotOptimize(l[7]);
    }
}
BENCHMARK(BM_BusChunkStereoWriteAndRestore);

void BM_BusIdleChunk(benchmark::State& state)
{
    // Nothing is written between blocks, so this gives the price of BeginBlock on an untouched
    // bus, a baseline for the write and restore above.
    InBuffer2_c bus;
    bus.Setup("b", kEngineBlockSize, 2, kGuardBlock, true, false);
    for (auto _ : state) {
        bus.BeginBlock(kEngineBlockSize);
        benchmark::DoNotOptimize(bus.IsSilent());
    }
}
BENCHMARK(BM_BusIdleChunk);

void BM_BusMonoIntoStereoThroughTemporary(benchmark::State& state)
{
    InBuffer2_c bus;
    bus.Setup("b", kEngineBlockSize, 2, kGuardBlock, true, false);
    for (auto _ : state) {
        bus.BeginBlock(kEngineBlockSize);
        float* l = nullptr;
        float* r = nullptr;
        // The stereo write adds no samples. It is opened and closed first so that the mono write
        // below meets a bus already written as stereo in the same block.
        bus.BeginWriteStereo(&l, &r);
        bus.EndWriteStereo();
        float* m = nullptr;
        bus.BeginWrite(&m, false);
        for (int32_t i = 0; i < kEngineBlockSize; ++i) {
            m[i] += 0.5f;
        }
        bus.EndWrite();
        benchmark::DoNotOptimize(m[3]);
    }
}
BENCHMARK(BM_BusMonoIntoStereoThroughTemporary);

void BM_BusMixFromWithGains(benchmark::State& state)
{
    InBuffer2_c source;
    InBuffer2_c target;
    source.Setup("s", kEngineBlockSize, 2, kGuardBlock, true, false);
    target.Setup("t", kEngineBlockSize, 2, kGuardBlock, false, true);
    // One gain for every eight frames of a full chunk, all 0.7.
    std::vector<float> gains(kEngineBlockSize / 8, 0.7f);
    // The source is written once, outside the timed loop, and keeps that state, so an iteration
    // pays only for resetting the target and mixing.
    source.BeginBlock(kEngineBlockSize);
    float* l = nullptr;
    float* r = nullptr;
    source.BeginWriteStereo(&l, &r);
    source.EndWriteStereo();
    for (auto _ : state) {
        target.BeginBlock(kEngineBlockSize);
        target.MixFrom(&source, kEngineBlockSize, false, gains.data());
        benchmark::DoNotOptimize(target.IsSilent());
    }
}
BENCHMARK(BM_BusMixFromWithGains);

void BM_BusExternalWalk(benchmark::State& state)
{
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::vector<float> left(frames, 0.0f);
    std::vector<float> right(frames, 0.0f);
    float* pointers[2] = {left.data(), right.data()};
    InBuffer2_c out;
    out.SetupExternal("out", kEngineBlockSize, 2, kGuardBlock);
    out.AttachChannels(pointers);
    InBuffer2_c layer;
    layer.Setup("layer", kEngineBlockSize, 2, kGuardBlock, false, true);
    for (auto _ : state) {
        for (int32_t done = 0; done < frames;) {
            // The last chunk takes what is left. 300 is divisible by no power of two above 4, so
            // with a larger power-of-two chunk size it ends on a short one.
            const int32_t chunk = frames - done > kEngineBlockSize ? kEngineBlockSize : frames - done;
            layer.BeginBlock(chunk);
            float* l = nullptr;
            float* r = nullptr;
            layer.BeginWriteStereo(&l, &r);
            layer.EndWriteStereo();
            out.MixFrom(&layer, chunk, false, nullptr);
            // Moves the output on by the frames just mixed, so the next chunk lands behind them;
            // ResetOffset then rewinds for the next host block, which would otherwise start beyond
            // the end of the two vectors.
            out.AdvanceOffset(chunk);
            done += chunk;
        }
        out.ResetOffset();
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_BusExternalWalk)->Arg(64)->Arg(300)->Arg(1024);

} // namespace
