// `WaveBase_c`: the base of the wave modules; a module with buffer utilities for single-cycle wave
// data (DC removal, running sum and difference, normalising, trimming leading silence).
#pragma once

#include <cstdint>

#include "framework/module_base.h"

class WaveBase_c : public Part_c {
public:
    // Removes `sum` spread over the buffer, ramped in and out at both ends, then scales by
    // 1 / (|offset| + 1). Buffers of 40 samples or fewer stay as they are.
    virtual void RemoveDcOffset(float* buffer, int32_t n, double sum);
    // RemoveDcOffset with the buffer's own sum.
    virtual void RemoveDc(float* buffer, int32_t n);
    // Running sum in place.
    virtual void Integrate(float* buffer, int32_t n);
    // First difference in place; sample 0 unchanged.
    virtual void Differentiate(float* buffer, int32_t n);
    // One common gain over both buffers so the larger excursion becomes 1; always applied.
    virtual void NormalizeStereo(float* left, float* right, int32_t n);
    // Scales the buffer so its larger excursion becomes exactly 1 (or -1); a gain within
    // 0.99..1.01 leaves it alone (and returns 1). Returns the gain.
    virtual float Normalize(float* buffer, int32_t n);
    // Moves everything from the first sample louder than `thresholdDb` to the front; returns its
    // index, 0 when none is louder.
    virtual int32_t TrimLeadingSilence(float* buffer, int32_t n, float thresholdDb);
    virtual void ReservedHook1() {}
    virtual void ReservedHook2() {}
    virtual void ReservedHook3() {}
    virtual void ReservedHook4() {}
};
