// The analog oscillator's block kernel: one to five sub-voices of `OscAnalog3_c` stepped side by
// side in vectors of doubles, two lanes wide on every processor and four wide with the wide kernel
// set, which also steps the sub-voices of two to four oscillators together (a set, each lane with
// its own oscillator's tick values). Between half-cycle edges a step is the same few vector operations for every lane; a lane
// that reaches an edge takes that step's edge arithmetic on its own and rejoins the vector in the
// same step. In the two-lane loop every lane does the scalar arithmetic in the scalar order: the
// same results to the bit as one sub-voice at a time. The four-lane loop fuses multiply-adds and
// steps the output filter as one linear step of its state, in floats, eight lanes to a vector, so
// its results differ in the last bits (the tests hold its renders at least 120 dB
// below the signal from the plain loop's; measured 122 to 135 dB).
#pragma once

#include <cstdint>

#include "framework/audio_bus.h"
#include "sources/osc_analog.h"

// What one block's render of `Lanes` sub-voices reads and writes; the oscillator fills it. The
// lanes of up to kSets oscillators run together, kSetLanes to each, lane k belonging to set
// k / kSetLanes, which gives it its tick values.
struct OscAnalogBlock_s {
    static constexpr int32_t kTicks = kEngineBlockSize / 8;
    static constexpr int32_t kSetLanes = Generator_c::kMaxSubVoices;
    static constexpr int32_t kSets = 4;
    static constexpr int32_t kLanes = kSets * kSetLanes;

    int32_t frames = 0;
    int32_t oversampling = 2;
    const float* in = nullptr;  // the modulation input (unity without one)
    // The pitch stream's value (NaN as 0), zero past the block's ticks: what one oscillator's
    // increments are worked out from.
    float pitch[kTicks] = {};
    // What each control tick gives every sub-voice of a set alike, one array per quantity.
    double square[kSets][kTicks];     // pulse amplitude
    float rampAmp[kSets][kTicks];     // -level × (1 - w)
    float sub[kSets][kTicks];         // sub-oscillator amplitude
    double width[kSets][kTicks];      // working pulse width before folding
    double halfIncrements[kLanes][kTicks];  // per sub-voice and tick
    float* laneOut = nullptr;  // a block of kEngineBlockSize per sub-voice, one after the other
    const uint8_t* slaveBits[kLanes] = {};  // a slave restarts at these bits (none: null)
    uint8_t* sourceBits[kLanes] = {};       // a source marks its period starts here (none: null)
    OscAnalog3_c::State_s* states = nullptr;
};

// The half-cycle increments of `lanes` sub-voices of one oscillator at a block's first `ticks` ticks
// (a multiple of four, at most kTicks) from the ticks' pitch values and each lane's frequency and
// drift values, which row k of `values` holds on entry; before the final halving into range, which
// the caller does for the lanes whose bit k is set in the result (some value above half a step).
// The plain loop takes two ticks at a time; the wide one (osc_analog_lanes_wide.cpp, AVX2, only for
// processors that have it) four, with the same operations in the same order: both give the same
// values to the bit.
namespace analog_lanes {
uint32_t TickIncrementsPlain(const float* pitch, const double* frequencies, int32_t lanes, double reciprocal,
                             double stepFraction, double (*values)[OscAnalogBlock_s::kTicks], int32_t ticks);
uint32_t TickIncrementsWide(const float* pitch, const double* frequencies, int32_t lanes, double reciprocal,
                            double stepFraction, double (*values)[OscAnalogBlock_s::kTicks], int32_t ticks);
} // namespace analog_lanes

// Renders the block's sub-voices with the kernel set in use, from and into block.states.
template <int32_t Mode, bool Slave, int32_t Lanes>
void RenderAnalogLanes(OscAnalogBlock_s& block);

namespace analog_lanes {
// The sub-voices of 2 to kSets oscillators (`sets`), plain mode, no sync, with the wide loop; only
// for processors that have it.
void RenderSetsWide(OscAnalogBlock_s& block, int32_t sets);
} // namespace analog_lanes
