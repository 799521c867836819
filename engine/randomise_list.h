// The host-parameter entries the sound randomiser changes, in the order it walks them: the sound
// shaping parameters of generators, filters, envelopes, LFOs, the first matrix amounts, the effects
// of slots 0 and 1, slot types and glide. Given as runs: `groups` groups of `width` consecutive
// entries, the groups `stride` entries apart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

constexpr int32_t kRandomisedEntries = 328;

struct RandomiseRun_s {
    int16_t first;
    int8_t groups;
    int8_t width;
    int8_t stride;  // distance between the starts of two groups
};

std::span<const RandomiseRun_s> GetRandomiseRuns();
// The entries of the runs in order.
std::vector<int32_t> ExpandRandomiseList();
