// The engine under two threads: the user-interface side writes host parameters, steps programs and
// randomises while the audio side renders MIDI; and two instances at two rates open and play at once.
// Run under ThreadSanitizer with the other threaded tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "framework/command_codes.h"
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
