// The layer's volume and pan stage, sweep filter, envelope wah and step gate rendering on one thread while
// another changes their parameters, tempo and sample rate (the rate only through the disable
// handshake, as the engine does). Run under ThreadSanitizer: the suite is named EffectThreadsB.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "effects/envelope_wah.h"
#include "effects/layer_volume_pan.h"
#include "effects/step_gate.h"
#include "effects/sweep_filter.h"
#include "tests/support/audio_measure.h"
#include "tests/support/layer_effect_rig.h"

namespace {

using fxtest::Both;
using fxtest::LayerEffectRig;
using fxtest::StereoSignal;

// Renders chunks of mixed lengths until the changer is done; every output must stay finite.
void RenderWhileChanging(LayerEffectRig& fx, const std::function<void(int32_t)>& change)
{
    // Both flags cross threads, so they are atomic. The changing side sets done once, and the
    // audio side can only turn finite to false, so a single bad chunk is remembered to the end.
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    const StereoSignal in = Both(fxtest::Noise(4096, 12345, 1.0));
    std::thread audio([&] {
        while (!done.load()) {
            const StereoSignal out = fx.Render(in, {256, 37, 100, 3});
            if (!qxtest::AllFinite(out.left.data(), out.size()) || !qxtest::AllFinite(out.right.data(), out.size()))
                finite = false;
        }
    });
    for (int32_t i = 0; i < 200; ++i) {
        change(i);
        // The rate moves four times in the 200 rounds: to 192 kHz at i = 25 and 125, and back to
        // 44.1 kHz at 75 and 175. Disable comes first so that the rate is not set under a running
        // block.
        if (i % 50 == 25) {
            fx.effect.Disable();
            fx.effect.SetSampleRate(i % 100 == 25 ? 192000.0f : 44100.0f);
            fx.effect.Enable();
        }
    }
    // The flag has to be set before the join, or the audio loop would go on and the join would
    // never return.
    done = true;
    audio.join();
    EXPECT_TRUE(finite.load());
}

TEST(EffectThreadsB, VolumePanRendersWhileLevelPanAndScaleChange)
{
    GloVolPan_c stage;
    LayerEffectRig fx(stage, 44100.0f, fxtest::kZeroBlock);
    RenderWhileChanging(fx, [&](int32_t i) {
        // Level runs within -300..29 and pan within -100..99. A new output scale, 0.5 to 1.49,
        // reaches the gains with the parameter update that follows it.
        fx.Set(GloVolPan_c::kLevel, -300 + (i * 7) % 330);
        fx.Set(GloVolPan_c::kPan, -100 + (i * 13) % 200);
        stage.SetOutputScale(0.5f + 0.01f * (i % 100));
        stage.Update(kUpdateParameter, 0, -1);
    });
}

TEST(EffectThreadsB, WahRendersWhileItsSettingsChange)
{
    WahWah_c wah;
    LayerEffectRig fx(wah, 44100.0f, fxtest::kZeroBlock);
    RenderWhileChanging(fx, [&](int32_t i) {
        // The cutoff climbs from 40 to 19343 without wrapping, since 199 × 97 = 19303 stays under
        // 19960; the other three settings wrap during the run.
        fx.Set(WahWah_c::kCutoff, 40 + (i * 97) % 19960);
        fx.Set(WahWah_c::kResonance, i % 101);
        fx.Set(WahWah_c::kSensitivity, 1 + (i * 31) % 1000);
        fx.Set(WahWah_c::kAttack, 5 + (i * 17) % 2000);
    });
}

TEST(EffectThreadsB, SweepFilterRendersWhileItsSettingsChange)
{
    GloFil_c filter;
    LayerEffectRig fx(filter, 44100.0f, fxtest::kZeroBlock, {&filter.GetLfo()});
    filter.Resume();
    RenderWhileChanging(fx, [&](int32_t i) {
        fx.Set(GloFil_c::kCutoff, 40 + (i * 97) % 19960);
        fx.Set(GloFil_c::kResonance, i % 101);
        fx.Set(GloFil_c::kType, i % 4);
        fx.Set(GloFil_c::kModDepth, (i * 7) % 101);
        fx.Set(GloFil_c::kSaturation, (i * 3) % 101);
    });
}

TEST(EffectThreadsB, GateRendersWhilePatternsAndTempoChange)
{
    Gator_c gate;
    LayerEffectRig fx(gate, 44100.0f, fxtest::kZeroBlock);
    gate.SetLayer(fx.engine.GetLayerObject(0));
    RenderWhileChanging(fx, [&](int32_t i) {
        // Two and three share no factor, so within six rounds both patterns receive both texts.
        // These are 16 and 20 characters long, so the pattern length changes under the renderer as
        // well as the steps.
        fx.SetText(i % 2 ? Gator_c::kFirstPattern : Gator_c::kSecondPattern,
                   i % 3 ? "1100110011001100" : "10101010101010101010");
        fx.Set(Gator_c::kFrequency, 1 + i % 17);
        fx.Set(Gator_c::kLink, i % 3);
        gate.OnTempoChange();
    });
}

} // namespace
