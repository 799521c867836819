// The engine under two threads: the user-interface side writes host parameters, steps programs and
// randomises while the audio side renders MIDI; and two instances at two rates open and play at once.
// Run under ThreadSanitizer with the other threaded tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
#include "plugin/midi_layer.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;
using enginetest::Stereo;

TEST(EngineThreads, UserInterfaceChangesWhileTheAudioThreadRenders)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        int key = 40;
        std::vector<float> l(256), r(256), i0(256), i1(256);
        float* outputs[2] = {l.data(), r.data()};
        float* inputs[2] = {i0.data(), i1.data()};
        for (int block = 0; !stop.load() || block < 50; ++block) {
            VstMidiEvent on{};
            on.type = kVstMidiType;
            on.byteSize = sizeof(VstMidiEvent);
            on.midiData[0] = static_cast<char>(0x90);
            on.midiData[1] = static_cast<char>(key);
            on.midiData[2] = 100;
            struct {
                VstInt32 numEvents;
                VstIntPtr reserved;
                VstEvent* events[2];
            } events{1, 0, {reinterpret_cast<VstEvent*>(&on), nullptr}};
            if (block % 4 == 0) {
                e.processEvents(reinterpret_cast<VstEvents*>(&events));
                key = 40 + (key - 39) % 40;
            }
            e.processReplacing(inputs, outputs, 256);
            for (float x : l)
                if (!std::isfinite(x))
                    finite.store(false);
        }
    });
    for (int round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 716; i += 3)
            e.setParameter(i + 1280 * (round % 4), static_cast<float>((i * 37 + round * 11) % 100) / 100.0f);
        e.HandleCommand(50, 0, 0, nullptr);
        e.HandleCommand(kCmdProgramForward, 1, 0, nullptr);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
}

namespace {

// The first host entry with this name, or -1.
int32_t FindEntry(Quendrix_c& e, const char* name)
{
    for (int32_t entry = 0; entry < 716; ++entry) {
        char text[64] = {};
        e.getParameterName(entry, text);
        if (std::strcmp(text, name) == 0)
            return entry;
    }
    return -1;
}

}  // namespace

TEST(EngineThreads, EveryHostWriteTakesEffectByTheNextBlock)
{
    // The user-interface thread writes the first layer's voice count, legato mode and sound
    // parameters while the audio thread plays notes on that layer. After each round of writes the
    // audio thread finishes one block that began after it; the layer state that block rendered
    // with must be the one the writes asked for.
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    const int32_t voicesEntry = FindEntry(e, "Voices");
    const int32_t legatoEntry = FindEntry(e, "Envelope Legato Mode");
    ASSERT_GE(voicesEntry, 0);
    ASSERT_GE(legatoEntry, 0);
    Instrument_c* layer = e.GetInstrument(0);
    ASSERT_NE(layer, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> published{0};
    std::atomic<int32_t> rendered{0};
    std::atomic<int32_t> seenPolyphony{-1};
    std::atomic<bool> seenLegato{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outputs[2] = {l.data(), r.data()};
        for (int block = 0; !stop.load(); ++block) {
            const int32_t write = published.load(std::memory_order_acquire);
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = sizeof(VstMidiEvent);
            note.midiData[0] = static_cast<char>(block % 2 ? 0x80 : 0x90);
            note.midiData[1] = static_cast<char>(48 + (block / 2) % 24);
            note.midiData[2] = 100;
            VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
            e.processEvents(&events);
            e.processReplacing(nullptr, outputs, 256);
            seenPolyphony.store(layer->GetPolyphony());
            seenLegato.store(layer->GetLegatoOption());
            rendered.store(write, std::memory_order_release);
        }
    });
    const int32_t maxVoices = layer->GetMaxVoices();
    int32_t mismatches = 0;
    for (int32_t k = 1; k <= 120; ++k) {
        e.setParameter(voicesEntry, static_cast<float>(k % 13) / 12.0f);
        e.setParameter(legatoEntry, static_cast<float>(k % 2));
        for (int32_t i = 0; i < 8; ++i)
            e.setParameter((k * 8 + i) % 454, static_cast<float>((k * 37 + i * 11) % 100) / 100.0f);
        const int32_t voices = e.GetParameterIntValue(voicesEntry);
        const int32_t expected = voices >= 13 ? maxVoices : voices;
        const bool legato = e.GetParameterIntValue(legatoEntry) != 0;
        published.store(k, std::memory_order_release);
        while (rendered.load(std::memory_order_acquire) < k)
            std::this_thread::yield();
        if (seenPolyphony.load() != expected || seenLegato.load() != legato)
            ++mismatches;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(EngineThreads, TwoInstancesAtTwoRatesOpenAndPlayAtOnce)
{
    Stereo results[2];
    auto run = [&](int which, float rate) {
        EngineRig rig(true, true, rate);
        rig.Midi(0x90, 69, 100);
        results[which] = rig.Render(static_cast<int32_t>(rate / 4));
    };
    std::thread a(run, 0, 44100.0f);
    std::thread b(run, 1, 96000.0f);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(qxtest::AllFinite(results[i].left.data(), results[i].left.size()));
        EXPECT_GT(qxtest::Peak(results[i].left.data(), results[i].left.size()), 0.05);
    }
    const double f44 = qxtest::PeakFrequency(results[0].left.data() + 2048, 8192, 44100.0, 50.0);
    const double f96 = qxtest::PeakFrequency(results[1].left.data() + 4096, 16384, 96000.0, 50.0);
    EXPECT_NEAR(qxtest::Cents(f44, 440.0), 0.0, 15.0);
    EXPECT_NEAR(qxtest::Cents(f96, 440.0), 0.0, 15.0);
}
