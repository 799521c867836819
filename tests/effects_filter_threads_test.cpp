// Sample-rate and parameter changes on one thread while another renders: the comb filter swaps
// its line only while the render is held off, the ladder's rate values are atomic. Run under
// ThreadSanitizer (the suite's name contains "Threads").
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effects/comb_filter.h"
#include "effects/ladder_filter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/filter_voice_fixture.h"

using namespace qxtest;

namespace {

// Renders blocks on its own thread until told to stop; counts blocks and keeps the output finite.
template <class Filter>
void RenderWhileChanging(Filter& filter, FilterVoice& voice, const std::vector<float>& rates,
                         const std::vector<int32_t>& cutoffs, int32_t cutoffIndex)
{
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    std::atomic<bool> finite{true};
    const std::vector<float> x = Noise(kEngineBlockSize, 0.5f);
    std::thread audio([&] {
        while (!stop.load()) {
            voice.BeginChunk(x.data(), kEngineBlockSize);
            filter.ProcessBlock(kEngineBlockSize);
            float* l = nullptr;
            float* r = nullptr;
            if (voice.stereo.HasContent() && voice.stereo.GetReadStereo(&l, &r) &&
                !(AllFinite(l, kEngineBlockSize) && AllFinite(r, kEngineBlockSize)))
                finite.store(false);
            blocks.fetch_add(1);
        }
    });
    for (int32_t round = 0; round < 40; ++round) {
        filter.SetSampleRate(rates[static_cast<size_t>(round) % rates.size()]);
        filter.SetValue(0, cutoffIndex, cutoffs[static_cast<size_t>(round) % cutoffs.size()]);
        const int32_t seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 80);
}

} // namespace

TEST(FilterThreads, CombSwapsItsLineOnlyWhileTheRenderIsHeldOff)
{
    FilterVoice voice(44100.0f);
    FilterCM_c comb;
    voice.Attach(comb);
    voice.SetControls(0.0f, 1.0f);
    comb.SetValue(0, FilterCM_c::kStereo, 100);
    FilterVoice::NoteOn(comb);
    RenderWhileChanging(comb, voice, {44100.0f, 192000.0f, 22050.0f, 96000.0f, 48000.0f}, {20, 20480, 400},
                        FilterCM_c::kCutoff);
    EXPECT_TRUE(comb.IsEnabled());
    EXPECT_EQ(comb.GetLineLength(), 4096);  // the last rate, 48000 Hz
}

TEST(FilterThreads, LadderTakesNewRatesWhileRendering)
{
    FilterVoice voice(44100.0f);
    FilterMoog_c ladder;
    voice.Attach(ladder);
    voice.SetControls(0.3f, 1.0f);
    ladder.SetValue(0, FilterMoog_c::kType, FilterMoog_c::kHP12);
    FilterVoice::NoteOn(ladder);
    RenderWhileChanging(ladder, voice, {44100.0f, 192000.0f, 22050.0f, 96000.0f}, {40, 20000, 1000},
                        FilterMoog_c::kCutoff);
    EXPECT_FLOAT_EQ(ladder.GetRateFactor(), 44100.0f / 96000.0f);
}
