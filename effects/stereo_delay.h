// DelayStereo_c: the layer's "StDelay" effect. Two delay lines, left and right, each with its own
// time (milliseconds or a note value of the host tempo), a common feedback that can be linked so
// both lines decay equally fast, low-cut and high-cut filters on the echoes, a "Stereo" width that
// mixes the echo channels, and switches that send the mixed echoes back into the lines (ping-pong
// at negative width) and put the filters inside the feedback loop.
#pragma once

#include <cstdint>

#include "effects/delay_line.h"
#include "effects/shared_value.h"
#include "framework/effect_base.h"

class DelayStereo_c : public VariatorInst_c {
public:
    enum Param_e : int32_t {
        kOnOff = 1,
        kTimeL = 2,
        kSyncL = 3,
        kTimeR = 4,
        kSyncR = 5,
        kFeed = 6,
        kCutLo = 7,
        kCutHi = 8,
        kWet = 9,
        kStereo = 10,
        kFeedbackLink = 11,
        kCrossdelay = 12,
        kFiltersInFeedback = 13,
        kParameterCount = 14,
    };
    static constexpr int32_t kSyncOff = 3;

    DelayStereo_c();
    ~DelayStereo_c() override;

    int32_t GetModuleCode() const override;
    bool IsTempoSynced() const override;
    void DefineParameters(ParaSet_c** holder, int32_t sets) override;
    void Update(UpdateReason_e reason, int32_t set, int32_t index) override;
    void SetSampleRate(float rate) override;
    bool Disable() override;
    void Resume() override;
    void ClearState() override;
    bool UpdateActive() override;
    void ProcessBlock(int32_t frames) override;
    // The longer channel's time × the repeats that take an echo 120 dB down, plus 0.1 s.
    float GetTailSeconds() const override;

    int32_t GetLineLength() const { return lineLength; }
    int32_t GetDelaySamples(int32_t channel) const { return channel ? rightDelay.Get() : leftDelay.Get(); }
    float GetFeedback(int32_t channel) const { return channel ? rightFeedback.Get() : leftFeedback.Get(); }
    float GetDirectShare() const { return directShare.Get(); }
    float GetCrossShare() const { return crossShare.Get(); }
    float GetLowPassCoefficient() const { return lowPassCoefficient.Get(); }
    float GetHighPassCoefficient() const { return highPassCoefficient.Get(); }
    double GetReadPosition(int32_t channel) const { return reads[channel]; }
    int32_t GetWritePosition() const { return writePosition; }
    // A line as it is in memory: slots not written since a clear still hold what they held.
    const float* GetLine(int32_t channel) const { return lines[channel ? 1 : 0]; }

    // A channel's time in seconds (synced or in milliseconds), halved until it fits the line.
    static double ChannelSeconds(const Parameter_c* row, int32_t timeIndex, int32_t syncIndex, float rate,
                                 int32_t length);

private:
    // kMarked: the lines were cleared through their mark and the head has not yet gone round them.
    template <bool kCross, bool kFiltersInLoop, bool kMarked>
    void RenderKernel(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    template <bool kMarked>
    void RenderBlock(bool cross, bool inLoop, const float* inL, const float* inR, float* outL, float* outR,
                     int32_t n);

    float* lines[2] = {};
    int32_t lineLength = 0;
    int32_t mask = 0;

    // Audio-thread state.
    int32_t writePosition = 1;
    double reads[2] = {};
    double speeds[2] = {1.0, 1.0};
    float highPass[2] = {};
    float lowPass[2] = {};
    int32_t tickPhase = 0;  // samples since the last control tick, carried across blocks
    bool placeTaps = false;
    LineClearMark_c cleared;  // one for both lines, which share the head

    SharedValue<int32_t> leftDelay{0};
    SharedValue<int32_t> rightDelay{0};
    SharedValue<float> wet{0.15f};
    SharedValue<float> directShare{1.0f};
    SharedValue<float> crossShare{0.0f};
    SharedValue<float> leftFeedback{0.4f};
    SharedValue<float> rightFeedback{0.4f};
    SharedValue<float> lowPassCoefficient{1.0f};
    SharedValue<float> highPassCoefficient{0.0f};
    SharedValue<bool> crossdelay{false};
    SharedValue<bool> filtersInFeedback{false};
    SharedValue<float> tailSeconds{0.0f};
};
