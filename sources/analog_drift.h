// `AnaDrift_c`: the slow random pitch drift of an analog-model or wavetable oscillator. Once per
// control tick the value slides linearly towards a random target within ±depth × spread factor,
// reaching it after one period (1 / speed), then picks the next target.
#pragma once

#include <cstdint>

class AnaDrift_c {
public:
    static constexpr double kMaxDepth = 0.1;
    static constexpr double kMinSpeed = 1e-7;
    static constexpr double kMaxSpeed = 10.0;
    // Tick counts never exceed the hold value of the modulators' segments.
    static constexpr int32_t kMaxTicks = 0x7ffffbff;

    // Draws the spread factor and a random start within the initial depth, then the first target.
    AnaDrift_c();
    virtual ~AnaDrift_c() = default;

    // Control-tick rate = rate / 8; the running slide keeps its step.
    virtual void SetSampleRate(float rate);
    // Depth clamped to 0..0.1. From a zero depth a new target is drawn; otherwise the running
    // slide is rescaled, so the drift keeps its course at the new size.
    virtual void SetDepth(double depth);
    // Speed in Hz clamped to 1e-7..10; period = 1 / speed; draws a new target.
    virtual void SetSpeed(double speed);
    // Slides from the current value to a new random target over one period.
    virtual void NextTarget();

    // The same as SetSpeed, under the name the engine uses.
    void SetRate(double rate) { SetSpeed(rate); }

    // One control tick: advances the slide and returns the value clamped to -1..1.
    double Tick()
    {
        value += step;
        if (--ticksLeft <= 0)
            NextTarget();
        if (!(value >= -1.0))
            value = value > 1.0 ? 1.0 : -1.0;  // also a value that went wrong (NaN) lands in range
        else if (value > 1.0)
            value = 1.0;
        return value;
    }

    // `n` control ticks into out[0..n): the same values as Tick() n times, with the running
    // values held in registers between two targets.
    void Ticks(double* out, int32_t n)
    {
        double v = value;
        double s = step;
        int32_t left = ticksLeft;
        for (int32_t i = 0; i < n; ++i) {
            v += s;
            if (--left <= 0) {
                value = v;
                NextTarget();
                s = step;
                left = ticksLeft;
            }
            // A branch the slide all but never takes: the chain from tick to tick is the sum alone.
            if (__builtin_expect(!(v >= -1.0 && v <= 1.0), 0))
                v = v > 1.0 ? 1.0 : -1.0;  // NaN as -1, as Tick() does
            out[i] = v;
        }
        value = v;
        ticksLeft = left;
    }

    double GetValue() const { return value; }
    double GetStep() const { return step; }
    int32_t GetTicksLeft() const { return ticksLeft; }
    double GetDepth() const { return depth; }
    double GetSpreadFactor() const { return spreadFactor; }
    double GetSpeed() const { return speed; }
    double GetPeriod() const { return period; }
    double GetTickRate() const { return tickRate; }

private:
    double value = 0.0;
    double step = 0.0;
    int32_t ticksLeft = 0;
    double depth = 0.002;
    double spreadFactor = 1.0;
    double speed = 0.2;
    double period = 5.0;
    double tickRate = 5512.5;
    double tickPeriod = 1.0 / 5512.5;
};
