// `AnaDrift_c`: slow random pitch drift (see analog_drift.h).
#include "sources/analog_drift.h"

#include <algorithm>

#include "framework/runtime_random.h"
#include "framework/safe_divide.h"

namespace {

double RandomUnit()
{
    return static_cast<double>(RuntimeRandom()) / 32767.0;
}

} // namespace

AnaDrift_c::AnaDrift_c()
{
    spreadFactor = 0.9 + 0.1 * RandomUnit();
    value = spreadFactor * depth * (2.0 * RandomUnit() - 1.0);
    NextTarget();
}

void AnaDrift_c::SetSampleRate(float rate)
{
    tickRate = static_cast<double>(rate * 0.125f);
    tickPeriod = SafeDivideDouble(1.0, tickRate);
}

void AnaDrift_c::SetDepth(double d)
{
    if (!(d >= 0.0))
        d = 0.0;  // also NaN
    d = std::min(d, kMaxDepth);
    if (depth <= 0.0) {
        depth = d;
        NextTarget();
        return;
    }
    const double scale = d / depth;
    value *= scale;
    step *= scale;
    depth = d;
}

void AnaDrift_c::SetSpeed(double v)
{
    if (!(v >= kMinSpeed))
        v = kMinSpeed;  // also NaN
    v = std::min(v, kMaxSpeed);
    speed = v;
    period = SafeDivideDouble(1.0, v);
    NextTarget();
}

void AnaDrift_c::NextTarget()
{
    // In double and clamped: a slow speed at a high rate gives more ticks than an int holds.
    const double ticks = tickRate * period;
    ticksLeft = ticks >= static_cast<double>(kMaxTicks) ? kMaxTicks
              : ticks >= 1.0                            ? static_cast<int32_t>(ticks)
                                                        : 1;
    step = (spreadFactor * depth * (2.0 * RandomUnit() - 1.0) - value) * tickPeriod * speed;
}
