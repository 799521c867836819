// The bank of sub-voice values the analog oscillator's vector step loop keeps in memory, and the
// scalar edge arithmetic it calls out of line (osc_analog_lanes.cpp). Shared by the plain and the
// wide unit of the loop; the bank stays a trivial type (no constructor, no member function).
#pragma once

#include <cstdint>

#include "sources/osc_analog_lanes.h"

namespace analog_lanes {

using State_s = OscAnalog3_c::State_s;

// A fixed cap for the frequency-modulated increment: with at most two half-cycle boundaries per
// step the phase always returns below one.
constexpr double kMaxAppliedIncrement = 1.999;
// Filter states beyond this mean something went wrong upstream; the filter restarts from rest.
constexpr double kStateLimit = 1e20;
// An amplitude-modulation input beyond this is taken as broken and silences the step.
constexpr float kMaxModulation = 1e6f;
// Lanes held in memory: five sub-voices fill two vectors of four (or three of two), the twenty of
// four oscillators three vectors of eight floats.
constexpr int32_t kBankLanes = 24;

// The lanes' values in memory, one array per quantity: what the vector steps read, and where the
// values they carry wait while a lane takes an edge. The output filter's hp and lp are held
// halved: scaled by a power of two the terms round the same, and the step needs one
// multiplication fewer between one sample and the next. Idle lanes stand still at phase 0.
struct LaneBank_s {
    alignas(32) double phase[kBankLanes];
    alignas(32) double appliedIncrement[kBankLanes];
    alignas(32) double increment[kBankLanes];
    alignas(32) double rampOffset[kBankLanes];
    alignas(32) double rampAmp[kBankLanes];
    alignas(32) double squareAmp[kBankLanes];
    alignas(32) double subAmp[kBankLanes];
    alignas(32) double hpHalf[kBankLanes];
    alignas(32) double bp[kBankLanes];
    alignas(32) double lpHalf[kBankLanes];
    alignas(32) double dc[kBankLanes];  // holds float values
    // rampOffset × rampAmp + squareAmp + subAmp: the part of a step's value that stays put between
    // edges and ticks, for the fused step.
    alignas(32) double offset[kBankLanes];
    // The float filter's hp (halved) and DC blocker while the loop runs.
    alignas(32) float hpKeep[kBankLanes];
    alignas(32) float dcKeep[kBankLanes];
};

// Sub-voice states into the bank and back (the bank's hp and lp halved).
void PutLanes(LaneBank_s& h, const State_s* states, int32_t lanes);
void TakeLanes(const LaneBank_s& h, State_s* states, int32_t lanes);
// Every lane whose phase reached one (bit k of `atEdge` for lane k) takes its edge step, in lane
// order; `raw` receives those lanes' step values. Out of line: the vector loop keeps its registers.
template <int32_t Mode>
void CrossEdges(LaneBank_s& h, uint32_t atEdge, State_s* states, float* e, double* raw, int32_t frame,
                uint8_t* const* sourceBits);
// A slave's lanes whose sync bit is set at `frame` restart their cycle.
void RestartSynced(LaneBank_s& h, int32_t lanes, const State_s* states, const uint8_t* const* bits, int32_t frame);

// The block render with four lanes, fused multiply-adds and AVX2 (osc_analog_lanes_wide.cpp);
// only for processors that have them.
template <int32_t Mode, bool Slave, int32_t Lanes>
void RenderWide(OscAnalogBlock_s& block);

} // namespace analog_lanes
