// Notes through the whole engine: the default program sounds at the tuning's pitch with its
// envelope's shape, layers on their own MIDI channels, the voice limit, no cross-talk, and every note
// ends with its note-off whichever channels share its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plugin/arpeggiator.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

namespace {

constexpr double kRate = 44100.0;

double RmsOf(const std::vector<float>& x, size_t from, size_t n)
{
    return qxtest::Rms(x.data() + from, n);
}

// Layer l listens on MIDI channel l alone, unmuted, at the first layer's level.
void OneChannelPerLayer(Quendrix_c& e)
{
    for (int32_t l = 0; l < 4; ++l) {
        e.GetSynGloIns().SetValue(l, SynGloIns_c::kChannel, l);
        e.SetMute(l, false, 0);
        e.GetLayer(l).volPan.SetValue(l, 1, e.GetLayer(0).volPan.GetValue(0, 1));
    }
}

int32_t LiveVoices(Quendrix_c& e)
{
    int32_t n = 0;
    for (int32_t l = 0; l < 4; ++l)
        n += e.GetLayer(l).GetLiveVoiceCount();
    return n;
}

int32_t HeldVoices(Quendrix_c& e)
{
    return e.GetPolyNoteTable().CountHeldVoices(PolyNoteTable_c::kAnyChannel);
}

}  // namespace

TEST(EngineNote, DefaultProgramSoundsAtTheTuningsPitch)
{
    for (int key : {57, 69, 81}) {
        EngineRig rig;
        rig.Midi(0x90, static_cast<uint8_t>(key), 100);
        const Stereo out = rig.Render(static_cast<int32_t>(kRate / 2));
        ASSERT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
        ASSERT_TRUE(qxtest::AllFinite(out.right.data(), out.right.size()));
        const double peak = qxtest::Peak(out.left.data(), out.left.size());
        EXPECT_GT(peak, 0.05);
        EXPECT_LT(peak, 1.0);
        const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const double f = qxtest::PeakFrequency(out.left.data() + 4096, 16384, kRate, 50.0);
        EXPECT_NEAR(qxtest::Cents(f, expected), 0.0, 15.0) << "key " << key << " at " << f << " Hz";
    }
}

TEST(EngineNote, EnvelopeRisesHoldsAndDiesAfterRelease)
{
    EngineRig rig;
    rig.Midi(0x90, 60, 100);
    Stereo held = rig.Render(static_cast<int32_t>(kRate * 0.5));
    rig.Midi(0x80, 60, 0);
    Stereo released = rig.Render(static_cast<int32_t>(kRate * 3.0));
    // Starts at once (no output before the note), holds while the key is down.
    const size_t onset = qxtest::OnsetIndex(held.left.data(), held.left.size(), 0.01);
    EXPECT_LT(onset, 2048u);
    const double holding = RmsOf(held.left, held.left.size() - 4096, 4096);
    EXPECT_GT(holding, 0.02);
    // After the release the level falls away: the last 100 ms lie far below the held level.
    const double tail = RmsOf(released.left, released.left.size() - 4410, 4410);
    EXPECT_LT(tail, holding * 0.05);
    EXPECT_LT(qxtest::LargestStep(released.left.data(), released.left.size()), 0.5);
}

TEST(EngineNote, LayersOnTheirOwnChannelsSoundIndependently)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    OneChannelPerLayer(e);
    const int keys[4] = {48, 55, 64, 71};
    for (int32_t l = 0; l < 4; ++l)
        rig.Midi(static_cast<uint8_t>(0x90 | l), static_cast<uint8_t>(keys[l]), 100);
    rig.Render(2048);
    for (int32_t l = 0; l < 4; ++l)
        EXPECT_EQ(e.GetLayer(l).GetLiveVoiceCount(), 1) << "layer " << l;

    // A note on channel 2 alone plays only layer 2.
    EngineRig single;
    OneChannelPerLayer(single.Engine());
    single.Midi(0x92, 64, 100);
    const Stereo out = single.Render(8192);
    EXPECT_EQ(single.Engine().GetLayer(2).GetLiveVoiceCount(), 1);
    EXPECT_EQ(LiveVoices(single.Engine()), 1);
    const double f = qxtest::PeakFrequency(out.left.data() + 2048, 4096, kRate, 50.0);
    EXPECT_NEAR(qxtest::Cents(f, 440.0 * std::pow(2.0, (64 - 69) / 12.0)), 0.0, 25.0);
}

TEST(EngineNote, ThirtyTwoVoicesPlayAndTheThirtyThirdSteals)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    for (int k = 0; k < 32; ++k)
        rig.Midi(0x90, static_cast<uint8_t>(40 + k), 90, k);
    Stereo out = rig.Render(4096);
    EXPECT_EQ(LiveVoices(e), 32);
    rig.Midi(0x90, 100, 90);
    out = rig.Render(4096);
    EXPECT_EQ(LiveVoices(e), 32);
    // The new key is among the sounding ones.
    bool found = false;
    for (int32_t v = 0; v < 32; ++v) {
        NoteC_c note;
        if (e.GetPolyNoteTable().GetVoiceNote(v, &note) && note.key == 100)
            found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(qxtest::AllFinite(out.left.data(), out.left.size()));
    EXPECT_LT(qxtest::Peak(out.left.data(), out.left.size()), 8.0);
}

TEST(EngineNote, TwoLayersRenderAsEachRenderedAlone)
{
    // Layer 0 and layer 2 with different settings: both together equal the sum of each alone.
    auto play = [](bool first, bool second) {
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        OneChannelPerLayer(e);
        // Layer 2 plays its first generator an octave up.
        e.setParameter(2 * 1280 + 454, 0.0f);
        if (first)
            rig.Midi(0x90, 57, 100);
        if (second)
            rig.Midi(0x92, 64, 100);
        return rig.Render(8192);
    };
    const Stereo a = play(true, false);
    const Stereo b = play(false, true);
    const Stereo both = play(true, true);
    ASSERT_GT(qxtest::Rms(a.left.data(), a.left.size()), 0.01);
    ASSERT_GT(qxtest::Rms(b.left.data(), b.left.size()), 0.01);
    double worst = 0.0;
    for (size_t i = 0; i < both.left.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(both.left[i]) - a.left[i] - b.left[i]));
    EXPECT_LT(worst, 1e-4);
}

TEST(EngineNote, TwoVoicesRenderAsEachRenderedAlone)
{
    auto play = [](std::vector<int> keys) {
        EngineRig rig;
        for (int k : keys)
            rig.Midi(0x90, static_cast<uint8_t>(k), 100);
        return rig.Render(8192);
    };
    const Stereo a = play({50});
    const Stereo b = play({67});
    const Stereo both = play({50, 67});
    ASSERT_GT(qxtest::Rms(a.left.data(), a.left.size()), 0.01);
    ASSERT_GT(qxtest::Rms(b.left.data(), b.left.size()), 0.01);
    double worst = 0.0;
    for (size_t i = 0; i < both.left.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(both.left[i]) - a.left[i] - b.left[i]));
    EXPECT_LT(worst, 1e-4);
}

TEST(EngineNote, TheThirtyThirdNoteTakesItsVoiceWithoutAStep)
{
    // The 33rd note strikes the key of the voice it takes again: a voice that goes on from where it
    // is (waveform, filter, envelope level) sounds the same note unchanged, so whatever the render
    // with the 33rd note adds to the one without it is the cost of the taking. A waveform that
    // restarts jumps from wherever the old cycle was.
    struct Case {
        const char* name;
        int32_t generatorType;  // "Gen 0 Type": 0 analog, 1 wavetable
    };
    for (const Case& c : {Case{"wavetable", 1}, Case{"analog", 0}}) {
        SCOPED_TRACE(c.name);
        auto play = [&](bool thirtyThird) {
            EngineRig rig;
            rig.Engine().GetGlobalPart().SetValue(0, 85, c.generatorType);
            for (int k = 0; k < 32; ++k)
                rig.Midi(0x90, static_cast<uint8_t>(48 + k), 90, k);
            rig.Render(8192);
            if (thirtyThird)
                rig.Midi(0x90, 48, 90, 100);
            return rig.Render(4096).left;
        };
        const std::vector<float> without = play(false);
        const std::vector<float> with = play(true);
        std::vector<float> added(without.size());
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = with[i] - without[i];
        // 5 ms from the note on: where a restart shows, before any envelope could hide it.
        const double note = RmsOf(without, 100, 220);
        const double step = RmsOf(added, 100, 220);
        ASSERT_GT(note, 0.05);
        EXPECT_LT(qxtest::ToDb(step / note), -60.0) << "added " << qxtest::ToDb(step / note) << " dB";
    }
}

// The default program's first layer hears every channel: a key held on two channels at once is two
// notes, and each channel's note-off ends its own.
TEST(EngineNote, EveryNoteEndsWithItsNoteOffWhicheverChannelsShareItsKey)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> notes;  // channel, key
    };
    const Case cases[] = {
        {"one key on channels 1 and 2", {{0, 60}, {1, 60}}},
        {"two keys on one channel", {{0, 60}, {0, 64}}},
        {"one key on four channels", {{3, 60}, {0, 60}, {2, 60}, {1, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        Quendrix_c& e = rig.Engine();
        for (const auto& [channel, key] : c.notes)
            rig.Midi(static_cast<uint8_t>(0x90 | channel), key, 100);
        rig.Render(4096);
        EXPECT_EQ(HeldVoices(e), static_cast<int32_t>(c.notes.size()));
        for (const auto& [channel, key] : c.notes)
            rig.Midi(static_cast<uint8_t>(0x80 | channel), key, 0);
        const Stereo after = rig.Render(static_cast<int32_t>(kRate * 3.0));
        EXPECT_EQ(HeldVoices(e), 0);
        EXPECT_EQ(LiveVoices(e), 0);
        EXPECT_LT(RmsOf(after.left, after.left.size() - 4410, 4410), 1e-5);
    }
}

namespace {

// The first voice still live, as "voice V of layer L: key K on channel C (state S)"; "none" when
// every voice is free.
std::string FirstLiveVoice(Quendrix_c& e)
{
    PolyNoteTable_c& table = e.GetPolyNoteTable();
    for (int32_t v = 0; v < table.GetVoiceCount(); ++v) {
        const VoiceSlot_s* s = table.GetVoiceSlot(v);
        if (s != nullptr && s->state != kVoiceFree)
            return "voice " + std::to_string(v) + " of layer " + std::to_string(s->ownerIndex) + ": key " +
                   std::to_string(s->key) + " on channel " + std::to_string(s->channel + 1) + " (state " +
                   std::to_string(s->state) + ")";
    }
    return "none";
}

void SetVoices(Quendrix_c& e, int32_t layer, int32_t voices)
{
    e.GetGlobalPart().SetValue(layer, 132, voices);  // "Voices"
    e.OnModuleParameterChanged(layer, &e.GetGlobalPart(), 132);
}

}  // namespace

// A seeded dense stream: in each of 1000 blocks of 256 frames up to three note-ons (0.6 on
// average) on channels 1 to 4, keys 24 to 108, any velocity, at any offset, so most notes are
// stolen and keys repeat on a channel while held; then one block with a note-off for every
// note-on (more events than a layer queues in a block). Whatever the layers and their voices,
// every note ends: silence a few seconds later.
TEST(EngineNote, DenseRandomNotesOnSeveralChannelsEndSilentAfterTheirNoteOffs)
{
    struct Case {
        const char* name;
        void (*setUp)(Quendrix_c&);
        std::vector<uint32_t> seeds;
    };
    const Case cases[] = {
        {"default program", [](Quendrix_c&) {}, {1, 2}},
        {"four layers on channels 1 to 4", [](Quendrix_c& e) { OneChannelPerLayer(e); }, {3}},
        {"four layers on every channel with 1, 2, 3 and 32 voices",
         [](Quendrix_c& e) {
             const int32_t voices[] = {1, 2, 3, 13};  // 13: "All"
             for (int32_t l = 0; l < 4; ++l) {
                 e.SetMute(l, false, 0);
                 SetVoices(e, l, voices[l]);
             }
         },
         {4}},
        {"the default program with \"Mod-Only\" arpeggiators (layers 2 to 4 muted)",
         [](Quendrix_c& e) {
             for (int32_t l = 0; l < 4; ++l) {
                 StepSeq_c& arpeggiator = *e.GetLayer(l).GetSequencer(0);
                 arpeggiator.SetValue(l, StepSeq_c::kMode, StepSeq_c::kModeModOnly);
                 arpeggiator.ParameterChanged(l, StepSeq_c::kMode);
             }
         },
         {5}},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : c.seeds) {
            EngineRig rig;
            Quendrix_c& e = rig.Engine();
            c.setUp(e);
            std::mt19937 random(seed);
            std::vector<std::pair<uint8_t, uint8_t>> played;  // channel, key
            for (int32_t block = 0; block < 1000; ++block) {
                for (int32_t chance = 0; chance < 3; ++chance) {
                    if (random() % 5 != 0)
                        continue;
                    const auto channel = static_cast<uint8_t>(random() % 4);
                    const auto key = static_cast<uint8_t>(24 + random() % 85);
                    const auto velocity = static_cast<uint8_t>(1 + random() % 127);
                    rig.Midi(static_cast<uint8_t>(0x90 | channel), key, velocity, static_cast<int32_t>(random() % 256));
                    played.emplace_back(channel, key);
                }
                rig.Render(256);
            }
            for (const auto& [channel, key] : played)
                rig.Midi(static_cast<uint8_t>(0x80 | channel), key, 0, static_cast<int32_t>(random() % 256));
            // The releases end within a quarter of a second; a stuck note sounds on: up to 5 s.
            double seconds = 0.0;
            while (seconds < 5.0 && LiveVoices(e) > 0) {
                rig.Render(static_cast<int32_t>(kRate / 4));
                seconds += 0.25;
            }
            const Stereo after = rig.Render(static_cast<int32_t>(kRate / 2));
            const double peak = std::max(qxtest::Peak(after.left.data(), after.left.size()),
                                         qxtest::Peak(after.right.data(), after.right.size()));
            EXPECT_LT(peak, 1e-4) << c.name << ", seed " << seed << ", " << played.size()
                                  << " notes: still sounding " << seconds << " s after the note-offs; first live "
                                  << FirstLiveVoice(e);
            EXPECT_EQ(HeldVoices(e), 0) << c.name << ", seed " << seed << ": first live " << FirstLiveVoice(e);
            // The arpeggiators' note memory empties too: their patterns stop.
            for (int32_t l = 0; l < 4; ++l)
                EXPECT_EQ(e.GetLayer(l).GetSequencer(0)->GetHeldCount(), 0)
                    << c.name << ", seed " << seed << ": layer " << l + 1 << "'s arpeggiator, first held key "
                    << e.GetLayer(l).GetSequencer(0)->GetHeldPitch(0);
        }
    }
}
