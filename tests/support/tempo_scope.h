// TempoScope: sets the process-wide tempo for a test and puts 120 back afterwards.
#pragma once

#include "framework/process_tempo.h"

namespace qxtest {

struct TempoScope {
    explicit TempoScope(double bpm) { SetProcessTempo(bpm); }
    ~TempoScope() { SetProcessTempo(120.0); }
    TempoScope(const TempoScope&) = delete;
    TempoScope& operator=(const TempoScope&) = delete;
};

}  // namespace qxtest
