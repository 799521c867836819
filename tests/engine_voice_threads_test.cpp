// The voice renders on the audio thread while the user-interface thread writes the global part's
// and the modules' parameters: no data race, nothing that is not finite in the output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/global_part_parameters.h"
#include "tests/support/audio_measure.h"
#include "tests/support/engine_voice_fixture.h"

// Renders a voice in 256-frame chunks on the test's own thread while a second thread keeps writing
// pseudo-random values to the global part and to the voice's modules. Both threads work on the
// same rig, and notes restart during the loop so that note starts overlap the writes too. The
// expectation covers finite samples alone; a data race shows up when the test runs under a race
// detector such as ThreadSanitizer.
TEST(EngineVoiceThreads, ParameterWritesWhileRendering)
{
    EngineVoiceRig rig;
    rig.UsePlainPatch(0);
    rig.Set(0, 90, 1);
    rig.Set(0, 105, 1);
    rig.Set(0, 106, 2);
    std::atomic<bool> stop{false};
    QuendrixTone_c& v = *rig.voices[0];
    std::thread writer([&] {
        uint32_t seed = 5;
        while (!stop.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            // The shifts leave 12 and 24 bits, so r and x are never negative and the remainders
            // hold their ranges: x % 20001 - 10000 runs from -10000 to 10000.
            const int32_t r = static_cast<int32_t>(seed >> 20) % 16;
            const int32_t x = static_cast<int32_t>(seed >> 8);
            rig.global.SetValue(0, kMatrixAmountBase + r, x % 20001 - 10000);
            rig.global.SetValue(0, kMatrixSourceBase + r, x % 27 - 1);
            rig.global.SetValue(0, kMatrixDestinationBase + r, x % 48 - 1);
            rig.global.SetValue(0, kGloFilterBalance, x % 201 - 100);
            rig.global.SetValue(0, kGloSpread0 + (r & 3), x % 3000);
            rig.global.SetValue(0, 88, -(x % 200));
            rig.global.SetValue(0, kGloMainVolume, -(x % 100));
            rig.global.SetValue(0, 134, x % 201 - 100);
            // Module parameters: their updates run here, on the writer's thread.
            const float n = static_cast<float>(x % 1001) / 1000.0f;
            v.analog[0].SetNormalized(0, 2 + x % (OscAnalog3_c::kParamCount - 2), n);
            v.silk[0].SetNormalized(0, 2 + x % 4, n);
            v.scream[1].SetNormalized(0, 2 + x % 4, n);
            v.saturator[0].SetNormalized(0, 2 + x % 3, n);
            std::this_thread::yield();
        }
    });
    bool finite = true;
    for (int32_t chunk = 0; chunk < 300; ++chunk) {
        // Chunks 0, 50 and so on to 250 start notes 48 to 53.
        if (chunk % 50 == 0)
            rig.Start(0, 0, 48 + chunk / 50, 100, chunk > 0);
        EngineVoiceRig::Output_s out = rig.Render(256);
        finite = finite && qxtest::AllFinite(out.left.data(), out.left.size()) &&
                 qxtest::AllFinite(out.right.data(), out.right.size());
    }
    // The writer holds references to rig, so it must be joined before rig leaves scope.
    stop.store(true);
    writer.join();
    EXPECT_TRUE(finite);
}
