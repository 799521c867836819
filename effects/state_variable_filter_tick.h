// A whole control tick of the state-variable low-pass in one step: with the coefficients held over
// the tick, each of its eight outputs and the state after it are sums of the state before and the
// eight inputs with fixed weights. The weights are worked out once per coefficient set; the tick
// then runs as a few vector products, and from one tick to the next the state passes through one
// multiplication and two additions instead of the eight multiply-adds in a row of four pairs.
// The filter's object holds the types below; the tick itself (state_variable_filter_tick_run.h)
// is read by the filter's own source alone, as only it needs the vector intrinsics.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/kernel_set.h"

namespace svf_tick {

typedef double Quad __attribute__((vector_size(32)));
typedef float QuadF __attribute__((vector_size(16)));
typedef int64_t QuadMask __attribute__((vector_size(32)));
// The same vector at the alignment of a double, for storage in objects of ordinary alignment.
typedef double QuadStored __attribute__((vector_size(32), aligned(8)));

constexpr int32_t kFrames = 8;

// One pass with coefficients held: bp' = bb bp + bl lp + bx x, lp' = lb bp + ll lp + lx x.
struct Step_s {
    double bb, bl, bx;
    double lb, ll, lx;
};

// The weights of a tick of kFrames passes; y_j is the low-pass after input j.
struct Weights_s {
    QuadStored inLo[4];        // inLo[k][j]: the weight of input k in y_j, j = 0..3
    QuadStored inHi[kFrames];  // inHi[k][j]: the weight of input k in y_(4 + j)
    QuadStored bpLo, bpHi;     // the weight of the band-pass before the tick in y_0..3, y_4..7
    QuadStored lpLo, lpHi;     // the weight of the low-pass before the tick in the same
    QuadStored endLo, endHi;   // the weight of inputs 0..3 and 4..7 in the band-pass after the tick
    double endBp, endLp;       // the weight of the band-pass and low-pass before it in the same
};

// What a filter keeps from block to block: the weights last made and their step, and the step of
// the last tick. A tick runs in one step only where its step is the step of the tick before, so
// the way each tick is computed follows the stream values alone, however the blocks are cut.
struct Memory_s {
    Weights_s weights;
    Step_s weighted;
    Step_s previous;
    bool hasWeights = false;
    bool hasPrevious = false;
};

// "LP12"'s coefficients for two samples at once: the single pass (bp' = bb bp + bl lp + bx x, the
// same for lp'; d and h for a high-pass tap) and the pass squared over two inputs x0, x1.
struct ExpandedPass_s {
    double bb, bl, bx;
    double lb, ll, lx;
    double d, h;
};
struct PairPass_s {
    ExpandedPass_s one;
    double bb, bl, bx0, bx1;  // bp'' = bb bp + bl lp + bx0 x0 + bx1 x1
    double lb, ll, lx0, lx1;  // lp'' = lb bp + ll lp + lx0 x0 + lx1 x1
};

// A block's last tick where it left the coefficients and the pan as they were. The next block's
// first tick, with the same stream values and smoothing from the same state, would leave them so
// again and take the same set: it is taken from here. Every value that tick would read is compared,
// so a change of any of them, by whatever path, makes the tick computed as usual.
struct HeldTick_s {
    bool valid = false;
    // The memory's weights are this set's.
    bool weightedLast = false;
    uint32_t cutoff = 0, resonance = 0, pan = 0;  // the tick's stream values
    uint32_t kappa = 0;
    uint32_t coefficient = 0, damping = 0, panState = 0;  // the state it left
    PairPass_s set{};
};

inline bool SameStep(const Step_s& a, const Step_s& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The weights for a step: powers of the step's matrix applied to its input column and rows.
inline void MakeWeights(const Step_s& e, Weights_s& w)
{
    double hb[kFrames], hl[kFrames];  // the input's way through m passes: bp and lp of M^m (bx, lx)
    double pb[kFrames], pl[kFrames];  // the low-pass row of M^(j + 1)
    double b = e.bx;
    double l = e.lx;
    double rb = e.lb;
    double rl = e.ll;
    double cb = e.bb;  // the band-pass row of M^(m + 1)
    double cl = e.bl;
    for (int32_t m = 0; m < kFrames; ++m) {
        hb[m] = b;
        hl[m] = l;
        pb[m] = rb;
        pl[m] = rl;
        const double nb = e.bb * b + e.bl * l;
        l = e.lb * b + e.ll * l;
        b = nb;
        const double nrb = rb * e.bb + rl * e.lb;
        rl = rb * e.bl + rl * e.ll;
        rb = nrb;
        if (m + 1 < kFrames) {
            const double ncb = cb * e.bb + cl * e.lb;
            cl = cb * e.bl + cl * e.ll;
            cb = ncb;
        }
    }
    for (int32_t k = 0; k < kFrames; ++k) {
        for (int32_t j = 0; j < 4; ++j) {
            if (k < 4)
                w.inLo[k][j] = j >= k ? hl[j - k] : 0.0;
            w.inHi[k][j] = 4 + j >= k ? hl[4 + j - k] : 0.0;
        }
    }
    for (int32_t j = 0; j < 4; ++j) {
        w.bpLo[j] = pb[j];
        w.bpHi[j] = pb[4 + j];
        w.lpLo[j] = pl[j];
        w.lpHi[j] = pl[4 + j];
        w.endLo[j] = hb[kFrames - 1 - j];
        w.endHi[j] = hb[3 - j];
    }
    w.endBp = cb;
    w.endLp = cl;
}

} // namespace svf_tick
