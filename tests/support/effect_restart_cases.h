// What the effects' restart tests share: a restart from silence run as the audio thread runs it
// (inside the busy handshake), and the cases a restarted effect is held against a fresh one in:
// 44.1 and 96 kHz, blocks of 1, 64 and 256 frames, an impulse and a tone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace fxtest
