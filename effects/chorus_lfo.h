// ChorusLfo: the triangle LFO that drives a chorus tap. It produces the same segments as the
// layer's simple LFO on its "Triang" wave (rise to +1, fall to 0, fall to -1, rise to 0, a quarter
// period each, at one eighth of the sample rate, with the fractional ticks carried from segment to
// segment), held in the value / step / ticks-left cells the chorus advances once per control tick.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effects/shared_value.h"
#include "framework/linear_segment.h"
#include "framework/safe_divide.h"
#include "sources/lfo.h"

class ChorusLfo {
public:
    static constexpr int32_t kMinRaw = LFOSimp_c::kMinRate;  // 0.01 Hz
    static constexpr int32_t kMaxRaw = LFOSimp_c::kMaxRate;  // 32 Hz

    // The "Frequency" value in hundredths of a hertz, held within the LFO's range.
    void SetFrequencyRaw(int32_t raw) { frequency.Set(static_cast<float>(std::clamp(raw, kMinRaw, kMaxRaw)) * 0.01f); }
    float GetFrequency() const { return frequency.Get(); }

    // From 0 at the start of the rise; ticks run at `controlRate` per second. Audio thread.
    void Restart(float rate)
    {
        controlRate = rate;
        value = 0.0f;
        remainder = 0.0f;
        StartSegment(0);
    }
    // One control tick. Audio thread.
    void Advance()
    {
        value += step;
        if (--ticks <= 0)
            StartSegment(position + 1);
    }
    float Value() const { return value; }
    int32_t TicksLeft() const { return ticks; }

private:
    void StartSegment(int32_t entry)
    {
        static constexpr float kLevels[4] = {1.0f, 0.0f, -1.0f, 0.0f};
        const float period = SafeDivide(controlRate, frequency.Get());
        for (int32_t pass = 0; pass < 4; ++pass, ++entry) {
            position = entry & 3;
            if (position == 0)
                value = 0.0f;
            const float target = kLevels[position];
            const float length = period * 0.25f + remainder;
            const float whole = std::min(length, static_cast<float>(kSegmentHold));
            const int32_t n = static_cast<int32_t>(whole);
            remainder = length - static_cast<float>(n);
            if (n >= 1) {
                ticks = n;
                step = std::clamp((target - value) / static_cast<float>(n), -2.0f, 2.0f);
                return;
            }
            value = target;
        }
        // Every segment shorter than a tick: hold for one tick group.
        step = 0.0f;
        ticks = 8;
    }

    SharedValue<float> frequency{1.0f};
    float controlRate = 0.0f;
    float value = 0.0f;
    float step = 0.0f;
    int32_t ticks = kSegmentHold;
    int32_t position = 0;
    float remainder = 0.0f;
};
