// Helpers of the power-of-two delay lines that the delays and choruses read with moving taps: the
// line length, its guard fill, masked reads at the floor of a tap position (also behind the line's
// start, right after a clear), the mark that clears a line without a pass over it
// (LineClearMark_c) and the speed at which a tap glides towards its target.
#pragma once

#include <algorithm>
#include <cstdint>

// The smallest power of two that holds n samples.
inline int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t length = 1;
    while (length < n)
        length <<= 1;
    return length;
}

// Lines start from a ±1e-7 pattern so that the first trips through the feedback stay clear of
// denormal numbers.
inline void FillDelayGuard(float* line, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        line[i] = (i & 1) ? -1e-7f : 1e-7f;
}

// What slot j holds right after FillDelayGuard.
inline float GuardAt(int32_t j) { return (j & 1) ? -1e-7f : 1e-7f; }

// A power-of-two line cleared without a pass over it, so a restart costs the audio thread the same
// whatever the line's length. Clear marks the slot the write head stands at; a slot the head has
// not written since reads as the clear would have left it, and once the head has gone round the
// whole line the mark is spent. A render chooses its plain kernel while nothing is pending (every
// block but those of the first lap after a clear), and one that reads through the mark otherwise.
class LineClearMark_c {
public:
    // The head stands at writePosition (any lap) of a line of `length`, a power of two.
    void Clear(int64_t writePosition, int32_t length)
    {
        lineLength = length;
        start = static_cast<int32_t>(writePosition & (length - 1));
        written = 0;
    }
    // The line holds what it should everywhere (filled, or gone round once).
    void Forget() { written = lineLength = 0; }
    bool Pending() const { return written < lineLength; }
    // Whether masked slot j was written since the clear, read `i` samples into a block that began
    // with this mark, before that sample's own write.
    bool Holds(int32_t j, int32_t mask, int32_t i) const { return ((j - start) & mask) < written + i; }
    // After a block of n written samples.
    void Advance(int32_t n) { written = static_cast<int32_t>(std::min<int64_t>(lineLength, int64_t{written} + n)); }

private:
    int32_t start = 0;
    int32_t written = 0;
    int32_t lineLength = 0;
};

// The index of the sample at or before position p (floor, also for negative p).
inline int32_t FloorIndex(double p)
{
    int32_t k = static_cast<int32_t>(p);
    if (p < k)
        --k;
    return k;
}

// The sample at the floor of p, masked into the line.
inline float ReadLineAt(const float* line, int32_t mask, double p) { return line[FloorIndex(p) & mask]; }

// Linear interpolation between the two samples around p, masked into the line.
inline float ReadLineInterpolated(const float* line, int32_t mask, double p)
{
    const int32_t k = FloorIndex(p);
    const float f = static_cast<float>(p - k);
    return (1.0f - f) * line[k & mask] + f * line[(k + 1) & mask];
}

// What a cleared line holds: the guard pattern (the delays, the flanger) or silence (the choruses).
enum class LineFill_e { kGuard, kSilence };

// The same reads of a line cleared through a mark, `i` samples into the block.
template <LineFill_e kFill = LineFill_e::kGuard>
inline float ReadMarkedSlot(const float* line, int32_t mask, int32_t j, const LineClearMark_c& mark, int32_t i)
{
    if (mark.Holds(j, mask, i))
        return line[j];
    return kFill == LineFill_e::kGuard ? GuardAt(j) : 0.0f;
}

template <LineFill_e kFill = LineFill_e::kGuard>
inline float ReadMarkedAt(const float* line, int32_t mask, double p, const LineClearMark_c& mark, int32_t i)
{
    return ReadMarkedSlot<kFill>(line, mask, FloorIndex(p) & mask, mark, i);
}

template <LineFill_e kFill = LineFill_e::kGuard>
inline float ReadMarkedInterpolated(const float* line, int32_t mask, double p, const LineClearMark_c& mark, int32_t i)
{
    const int32_t k = FloorIndex(p);
    const float f = static_cast<float>(p - k);
    return (1.0f - f) * ReadMarkedSlot<kFill>(line, mask, k & mask, mark, i) +
           f * ReadMarkedSlot<kFill>(line, mask, (k + 1) & mask, mark, i);
}

// A render's tap reads, its kernel compiled twice: through the mark while kMarked (the first lap
// after a clear), straight from the line otherwise.
template <bool kMarked, LineFill_e kFill = LineFill_e::kGuard>
inline float ReadTapAt(const float* line, int32_t mask, double p, const LineClearMark_c& mark, int32_t i)
{
    if constexpr (kMarked)
        return ReadMarkedAt<kFill>(line, mask, p, mark, i);
    else
        return ReadLineAt(line, mask, p);
}

template <bool kMarked, LineFill_e kFill = LineFill_e::kGuard>
inline float ReadTapInterpolated(const float* line, int32_t mask, double p, const LineClearMark_c& mark, int32_t i)
{
    if constexpr (kMarked)
        return ReadMarkedInterpolated<kFill>(line, mask, p, mark, i);
    else
        return ReadLineInterpolated(line, mask, p);
}

// The delays' tap speed: an error of e samples between a tap and its target changes its speed by
// 0.0015 × e / 8, within 0.25 to 4.
inline double TapGlideSpeed(float target, double position)
{
    return std::clamp((((static_cast<double>(target) - position) * 0.125) - 1.0) * 0.0015 + 1.0, 0.25, 4.0);
}
