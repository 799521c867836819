// `WaveBase_c`: buffer utilities for wave data (see wave_base.h).
#include "sources/wave_base.h"

#include <algorithm>
#include <cmath>

namespace {

// Largest sample and smallest sample, both starting from 0.
void Extremes(const float* buffer, int32_t n, float& hi, float& lo)
{
    // The results build on what hi and lo already hold, so two calls in a row give the joint
    // extremes of two buffers. A NaN sample fails both comparisons and is passed over.
    for (int32_t i = 0; i < n; ++i) {
        hi = std::max(hi, buffer[i]);
        lo = std::min(lo, buffer[i]);
    }
}

// The smaller gain wins so that neither side passes 1: a high of 0.5 and a low of -0.8 allow 2 and
// 1.25, giving 1.25. The 1000 stands in for a side that never leaves zero and avoids a division by
// zero; a silent buffer stays silent under it.
float GainFor(float hi, float lo)
{
    const float fromAbove = hi > 0.0f ? 1.0f / hi : 1000.0f;
    const float fromBelow = lo < 0.0f ? -1.0f / lo : 1000.0f;
    return std::min(fromAbove, fromBelow);
}

} // namespace

void WaveBase_c::RemoveDcOffset(float* buffer, int32_t n, double sum)
{
    if (!buffer || n <= 40)
        return;
    const double fraction = n < 128 ? 0.25 : n < 256 ? 0.2 : n < 1024 ? 0.1 : 0.05;
    const int32_t r = std::max(1, static_cast<int32_t>(n * fraction + 0.5));
    // Each ramp of r samples weighs r / 2, so the whole window weighs n - r and exactly `sum` is
    // taken out. For n = 100, r is 25 and the divisor 75.
    const double offset = sum / (n - r);
    // Subtracting can push a sample in -1..1 out to 1 + |offset|; this gain brings it back within
    // 1.
    const double gain = 1.0 / (std::fabs(offset) + 1.0);
    const double ramp = r > 1 ? 1.0 / (r - 1) : 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double part;
        if (i < r)
            part = i * ramp;
        else if (i < n - r)
            part = 1.0;
        else
            part = 1.0 - (i - (n - r)) * ramp;
        buffer[i] = static_cast<float>((buffer[i] - part * offset) * gain);
    }
}

void WaveBase_c::RemoveDc(float* buffer, int32_t n)
{
    if (!buffer)
        return;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i)
        sum += buffer[i];
    RemoveDcOffset(buffer, n, sum);
}

void WaveBase_c::Integrate(float* buffer, int32_t n)
{
    if (!buffer)
        return;
    // Samples 1, 2, 3 become 1, 3, 6; Differentiate turns them back, apart from rounding.
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        sum += buffer[i];
        buffer[i] = sum;
    }
}

void WaveBase_c::Differentiate(float* buffer, int32_t n)
{
    if (!buffer || n <= 0)
        return;
    float previous = buffer[0];
    for (int32_t i = 1; i < n; ++i) {
        // The input is saved before it is overwritten, since the next difference needs the old
        // sample.
        const float x = buffer[i];
        buffer[i] = x - previous;
        previous = x;
    }
}

void WaveBase_c::NormalizeStereo(float* left, float* right, int32_t n)
{
    if (!left || !right)
        return;
    float hi = 0.0f, lo = 0.0f;
    Extremes(left, n, hi, lo);
    Extremes(right, n, hi, lo);
    // Sharing one gain keeps the level ratio between left and right.
    const float gain = GainFor(hi, lo);
    for (int32_t i = 0; i < n; ++i) {
        left[i] *= gain;
        right[i] *= gain;
    }
}

float WaveBase_c::Normalize(float* buffer, int32_t n)
{
    if (!buffer)
        return 1.0f;
    float hi = 0.0f, lo = 0.0f;
    Extremes(buffer, n, hi, lo);
    const float gain = GainFor(hi, lo);
    if (gain >= 0.99f && gain <= 1.01f)
        return 1.0f;
    for (int32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(static_cast<double>(buffer[i]) * gain);
    return gain;
}

int32_t WaveBase_c::TrimLeadingSilence(float* buffer, int32_t n, float thresholdDb)
{
    if (!buffer)
        return 0;
    // Decibels to amplitude: -60 dB gives 0.001.
    const float threshold = std::pow(10.0f, thresholdDb * 0.05f);
    int32_t first = 0;
    // The negated test counts a NaN as silence as well.
    while (first < n && !(std::fabs(buffer[first]) > threshold))
        ++first;
    if (first >= n)
        return 0;
    // The regions may overlap because the copy runs towards the front. The last `first` samples
    // keep their old contents: with n = 100 and first = 10, samples 90..99 are not cleared.
    if (first > 0)
        std::copy(buffer + first, buffer + n, buffer);
    return first;
}
