// What the effects' restart tests share: a restart from silence run as the audio thread runs it
// (inside the busy handshake), and the cases a restarted effect is held against a fresh one in:
// 44.1 and 96 kHz, blocks of 1, 64 and 256 frames, an impulse and a tone; for the delays, the
// routes by which an effect that sounded starts again and the whole comparison along them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "framework/processor_base.h"
#include "tests/support/layer_effect_rig.h"

namespace fxtest {

// As a layer's reset, or a slot that chooses the effect again, runs it at the start of a block.
inline void RestartAsTheAudioThread(VariatorBase_c& fx)
{
    if (fx.BeginProcessing()) {
        fx.RestartFromSilence();
        fx.EndProcessing();
    }
}

struct RestartCase {
    float rate;
    int32_t block;
    bool tone;  // a 441 Hz tone at half scale, else a full-scale impulse at the first frame

    StereoSignal Input(size_t frames) const
    {
        return tone ? Both(Sine(441.0, rate, frames)) : StereoImpulse(frames);
    }
};

inline std::vector<RestartCase> RestartCases()
{
    std::vector<RestartCase> cases;
    for (float rate : {44100.0f, 96000.0f})
        for (int32_t block : {1, 64, 256})
            for (bool tone : {false, true})
                cases.push_back({rate, block, tone});
    return cases;
}

// Each case twice: after a restart from silence, and after a host's resume (for the effects whose
// resume starts them where a fresh one stands).
inline std::vector<std::pair<RestartCase, bool>> RestartAndResumeCases()
{
    std::vector<std::pair<RestartCase, bool>> cases;
    for (const RestartCase& c : RestartCases())
        for (bool resume : {false, true})
            cases.emplace_back(c, resume);
    return cases;
}

inline ::testing::Message Describe(const RestartCase& c)
{
    return ::testing::Message() << c.rate << " Hz, blocks of " << c.block << ", " << (c.tone ? "tone" : "impulse");
}

// The ways an effect that sounded comes to start again from silence.
enum class RestartRoute_e {
    kLayerReset,       // a program load or Random resets its layer
    kChosenAgain,      // swapped out of its slot and chosen again: a silent start asked
    kSwitchedOffAndOn, // its slot passed it by while off (a silent start asked) and switches it on
    kHostRateChange,   // played at another rate; the host suspends, changes the rate and resumes
};

inline const char* RouteName(RestartRoute_e route)
{
    switch (route) {
    case RestartRoute_e::kLayerReset: return "layer reset";
    case RestartRoute_e::kChosenAgain: return "chosen again";
    case RestartRoute_e::kSwitchedOffAndOn: return "switched off and on";
    case RestartRoute_e::kHostRateChange: return "host rate change";
    }
    return "";
}

// Takes an effect that sounded along the route to silence; its next block starts it again.
inline void TakeRoute(VariatorBase_c& fx, LayerEffectRig& rig, RestartRoute_e route, float rate)
{
    switch (route) {
    case RestartRoute_e::kLayerReset: RestartAsTheAudioThread(fx); break;
    case RestartRoute_e::kChosenAgain:
        fx.Disable();
        fx.RequestSilentStart();
        fx.Enable();
        break;
    case RestartRoute_e::kSwitchedOffAndOn: fx.RequestSilentStart(); break;
    case RestartRoute_e::kHostRateChange:
        fx.Suspend();
        rig.SetSampleRate(rate);
        fx.Resume();
        break;
    }
}

// A delay that played noise for `playedSeconds` (filling its line, moving its taps, LFO and
// filters, leaving its control tick mid-step) and then started again along a route renders, from
// an impulse and tones over `inputSeconds`, what a fresh one with the same settings renders, sample
// for sample. The route matters until the restart, the block size after it: every block size
// follows a layer's reset, and every route is followed by blocks of 100 and 37 (so the mark's lap
// ends mid-block); the host's rate change plays at another rate first.
template <class Effect, class Settings, class Apply>
void ExpectRestartedDelaySoundsFresh(std::span<const Settings> settings, Apply apply, double inputSeconds,
                                     double playedSeconds)
{
    const std::vector<int32_t> midLap = {100, 37};
    const std::vector<RestartRoute_e> allRoutes = {RestartRoute_e::kLayerReset, RestartRoute_e::kChosenAgain,
                                                   RestartRoute_e::kSwitchedOffAndOn, RestartRoute_e::kHostRateChange};
    for (float rate : {44100.0f, 96000.0f}) {
        const size_t n = static_cast<size_t>(rate * inputSeconds);
        std::vector<float> left = Sine(440.0, rate, n, 0.4);
        std::fill(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(rate / 10), 0.0f);
        left[0] = 1.0f;
        const std::vector<float> right = Sine(660.0, rate, n, 0.3);
        for (const std::vector<int32_t>& chunks : {std::vector<int32_t>{1}, {64}, {256}, midLap}) {
            for (const Settings& s : settings) {
                Effect fresh;
                LayerEffectRig freshRig(fresh, rate);
                apply(freshRig, s);
                const StereoSignal expected = freshRig.Run(left, &right, chunks);
                for (RestartRoute_e route :
                     chunks == midLap ? allRoutes : std::vector<RestartRoute_e>{RestartRoute_e::kLayerReset}) {
                    SCOPED_TRACE(::testing::Message() << rate << " Hz, chunks of " << chunks[0] << ", " << s.name
                                                      << ", " << RouteName(route));
                    const float playRate = route == RestartRoute_e::kHostRateChange ? 144000.0f - rate : rate;
                    Effect fx;
                    LayerEffectRig rig(fx, playRate);
                    apply(rig, s);
                    const size_t played = static_cast<size_t>(playRate * playedSeconds) + 5;
                    rig.Run(Noise(played, 7, 0.5), Noise(played, 8, 0.5), {100, 37});
                    ASSERT_TRUE(fx.IsRunning());
                    TakeRoute(fx, rig, route, rate);
                    EXPECT_EQ(LargestDifference(rig.Run(left, &right, chunks), expected), 0.0);
                }
            }
        }
    }
}

} // namespace fxtest
