// The voice panner: linear pan gains per control tick, every block starting a tick, chunked
// renders, and nothing written without a row, a stream or a mono input.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "effects/voice_panner.h"
#include "framework/audio_bus.h"
#include "tests/support/filter_voice_fixture.h"

using namespace qxtest;

namespace {

// A panner from the slot's mono bus to the voice's bus (first) and a second mono bus.
struct Panner {
    // The note comes last because it gives the panner its parameter row; until then ProcessBlock
    // writes nothing.
    Panner()
    {
        voice.Register(pan);
        pan.SetOutputBuses(&voice.stereo, &voice.second);
        // The panner keeps this pointer, so a test can change the elements of voice.pan after
        // construction and the next Render uses them. Reallocating that storage would leave the
        // pointer stale.
        pan.SetPanStream(voice.pan.data());
        FilterVoice::NoteOn(pan);
    }
    // Feeds x through the panner in blocks of at most chunk frames and gathers both outputs at
    // their place in first and second. Each call replaces the earlier results.
    void Render(const std::vector<float>& x, int32_t chunk = kEngineBlockSize)
    {
        first.assign(x.size(), 0.0f);
        second.assign(x.size(), 0.0f);
        for (size_t at = 0; at < x.size(); at += static_cast<size_t>(chunk)) {
            // The last block takes what is left: 256 frames in chunks of 100 run as 100, 100 and
            // 56.
            const int32_t n = static_cast<int32_t>(std::min(x.size() - at, static_cast<size_t>(chunk)));
            voice.BeginChunk(x.data() + at, n);
            pan.ProcessBlock(n);
            float* a = nullptr;
            // A bus without content is not copied, so its frames keep the zeros assigned above.
            if (voice.stereo.HasContent() && voice.stereo.GetReadMono(&a, false))
                std::copy(a, a + n, first.begin() + static_cast<std::ptrdiff_t>(at));
            if (voice.second.HasContent() && voice.second.GetReadMono(&a, false))
                std::copy(a, a + n, second.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    FilterVoice voice;
    Pan_c pan;
    std::vector<float> first, second;
};

} // namespace

TEST(VoicePanner, PanGainsFollowTheLinearLaw)
{
    struct Case {
        float panValue;
        float firstGain;
        float secondGain;
    };
    // The second gain is (1 + pan) / 2, held within 0.00001 to 0.99999, and the first is the
    // remainder to 1. Pan 0.5 gives 0.75 and 0.25; -3 and 7 land on the same limits as -1 and 1.
    const Case cases[] = {
        {0.0f, 0.5f, 0.5f},
        {-1.0f, 0.99999f, 0.00001f},
        {1.0f, 0.00001f, 0.99999f},
        {-3.0f, 0.99999f, 0.00001f},
        {7.0f, 0.00001f, 0.99999f},
        {0.5f, 0.25f, 0.75f},
    };
    for (const Case& c : cases) {
        Panner p;
        std::fill(std::begin(p.voice.pan), std::end(p.voice.pan), c.panValue);
        p.Render(Constant(16, 0.8f));
        // Frame 9 belongs to the second tick, frames 8 to 15, so it is panned by pan[1]; this is
        // why the whole stream is filled.
        EXPECT_NEAR(p.first[9], 0.8f * c.firstGain, 1e-7f) << c.panValue;
        EXPECT_NEAR(p.second[9], 0.8f * c.secondGain, 1e-7f) << c.panValue;
    }
}

TEST(VoicePanner, EightFramesShareOnePanValueAndEveryBlockStartsATick)
{
    Panner p;
    p.voice.pan[0] = -1.0f;
    p.voice.pan[1] = 1.0f;
    // Twelve frames cover one full tick read from pan[0] and four frames of the next read from
    // pan[1].
    p.Render(Constant(12, 1.0f));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(p.first[i], 0.99999f) << i;
    for (int32_t i = 8; i < 12; ++i)
        EXPECT_NEAR(p.first[i], 0.00001f, 1e-7f) << i;
    p.Render(Constant(4, 1.0f));
    EXPECT_FLOAT_EQ(p.first[0], 0.99999f);  // the new block reads pan[0] again
}

TEST(VoicePanner, AddsIntoWhatTheOutputsHoldAndChunksEqualOneBlock)
{
    const std::vector<float> x = Noise(256, 0.7f);
    Panner whole;
    // The pan has to be constant here: each chunk starts again at pan[0], so a varying stream
    // would give different gains for different chunk lengths.
    std::fill(std::begin(whole.voice.pan), std::end(whole.voice.pan), 0.3f);
    whole.Render(x);
    for (int32_t chunk : {1, 3, 12, 100, 256}) {
        Panner chunked;
        std::fill(std::begin(chunked.voice.pan), std::end(chunked.voice.pan), 0.3f);
        chunked.Render(x, chunk);
        // Exact equality holds because a frame's result depends on its input and gain alone, not
        // on its place in a block.
        EXPECT_EQ(chunked.first, whole.first) << chunk;
        EXPECT_EQ(chunked.second, whole.second) << chunk;
    }
    // Adds: a second panner into the same outputs doubles them.
    Panner twice;
    Pan_c other;
    twice.voice.Register(other);
    other.SetOutputBuses(&twice.voice.stereo, &twice.voice.second);
    other.SetPanStream(twice.voice.pan.data());
    FilterVoice::NoteOn(other);
    // One BeginChunk serves both panners; another between the two calls would start a new block
    // and lose the sum.
    twice.voice.BeginChunk(x.data(), 256);
    twice.pan.ProcessBlock(256);
    other.ProcessBlock(256);
    float* a = nullptr;
    ASSERT_TRUE(twice.voice.second.GetReadMono(&a, false));
    // The stream is left as the fixture made it, which is centre: each panner adds half of x[17],
    // together x[17] itself.
    EXPECT_FLOAT_EQ(a[17], 2.0f * x[17] * 0.5f);
}

TEST(VoicePanner, BothOutputsOnOneBusSumToTheInput)
{
    Panner p;
    p.pan.SetOutputBuses(&p.voice.second, &p.voice.second);
    std::fill(std::begin(p.voice.pan), std::end(p.voice.pan), 0.4f);
    p.Render(Constant(16, 0.6f));
    // At pan 0.4 the gains are 0.3 and 0.7, so 0.18 and 0.42 add up to the input's 0.6.
    EXPECT_NEAR(p.second[5], 0.6f, 1e-6f);
}

TEST(VoicePanner, WritesNothingWithoutRowStreamOrMonoInput)
{
    struct Case {
        const char* what;
        // Runs after the constructor has wired everything, so each case breaks just one
        // connection.
        std::function<void(Panner&)> arrange;
    };
    const std::vector<Case> cases = {
        {"no pan stream", [](Panner& p) { p.pan.SetPanStream(nullptr); }},
        {"no input bus", [](Panner& p) { p.pan.SetInputBus(nullptr); }},
        {"no second output", [](Panner& p) { p.pan.SetOutputBuses(&p.voice.stereo, nullptr); }},
        {"writing into its own input", [](Panner& p) { p.pan.SetOutputBuses(&p.voice.slot, &p.voice.second); }},
    };
    for (const Case& c : cases) {
        Panner p;
        c.arrange(p);
        p.Render(Constant(16, 0.5f));
        EXPECT_FALSE(p.voice.stereo.HasContent()) << c.what;
        EXPECT_FALSE(p.voice.second.HasContent()) << c.what;
    }
    // Stereo content on the input has no mono read position.
    Panner p;
    p.voice.slot.Setup("slot", kEngineBlockSize, 2, kZeroBlock, true, false);
    p.voice.BeginChunk(nullptr, 16);
    float* l = nullptr;
    float* r = nullptr;
    // The samples don't matter, only that the bus now holds stereo content.
    ASSERT_TRUE(p.voice.slot.BeginWriteStereo(&l, &r));
    p.voice.slot.EndWriteStereo();
    p.pan.ProcessBlock(16);
    EXPECT_FALSE(p.voice.second.HasContent()) << "stereo input";
    // Before a note there is no row.
    FilterVoice voice;
    Pan_c unbound;
    // Wired like the fixture's panner except for NoteOn, so the absent note is the only reason for
    // silence.
    voice.Register(unbound);
    unbound.SetOutputBuses(&voice.stereo, &voice.second);
    unbound.SetPanStream(voice.pan.data());
    voice.BeginChunk(Constant(16, 0.5f).data(), 16);
    unbound.ProcessBlock(16);
    EXPECT_FALSE(voice.second.HasContent()) << "no note yet";
}

TEST(VoicePanner, DeclaresItsParameters)
{
    Panner p;
    // The code packs four characters with the first in the highest byte, here 0x56503032.
    EXPECT_EQ(p.pan.GetModuleCode(), ('V' << 24) | ('P' << 16) | ('0' << 8) | '2');
    EXPECT_EQ(p.pan.GetName(0, Pan_c::kPan), "Pan");
    EXPECT_EQ(p.pan.GetName(0, Pan_c::kOnOff), "S0 On/Off");
    EXPECT_FLOAT_EQ(p.pan.GetDisplayValue(0, Pan_c::kPan), 0.0f);
    // Raw values are hundredths of the displayed pan, so -100 reads as -1.0.
    p.pan.SetValue(0, Pan_c::kPan, -100);
    EXPECT_FLOAT_EQ(p.pan.GetDisplayValue(0, Pan_c::kPan), -1.0f);
}
