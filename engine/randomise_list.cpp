// The randomiser's entries as runs of the host-parameter table.
#include "engine/randomise_list.h"

namespace {

// A range a..b is one group of b - a + 1 entries.
constexpr RandomiseRun_s Range(int16_t a, int16_t b)
{
    return {a, 1, static_cast<int8_t>(b - a + 1), 0};
}
constexpr RandomiseRun_s Single(int16_t a)
{
    return {a, 1, 1, 0};
}

constexpr RandomiseRun_s kRuns[] = {
    Range(0, 7), Range(12, 15), Range(28, 51), Range(68, 89), Range(106, 169), Range(174, 177), Range(182, 277),
    Range(282, 285), Range(890, 897),
    // Pairs four entries apart: delay, chorus and phaser of effect slots 0 and 1.
    {294, 20, 2, 4},
    // Flanger.
    {382, 5, 2, 4}, Range(414, 415), Range(418, 419), Range(406, 407), Range(374, 375),
    // Sweep filter.
    {422, 7, 2, 4},
    // Generator types, volumes and balances; filter types and balance; effect types; glide; precision.
    Single(454), Single(457), Single(458), Single(459), Single(462), Single(463), Single(464), Single(467),
    Single(468), Single(469), Single(472), Single(473), Single(474), Single(477), Single(480), Single(489),
    Single(490), Single(506), Single(507), Single(508), Single(509), Single(510),
};

}  // namespace

std::span<const RandomiseRun_s> GetRandomiseRuns()
{
    return kRuns;
}

std::vector<int32_t> ExpandRandomiseList()
{
    std::vector<int32_t> entries;
    for (const RandomiseRun_s& run : kRuns)
        for (int32_t g = 0; g < run.groups; ++g)
            for (int32_t k = 0; k < run.width; ++k)
                entries.push_back(run.first + g * run.stride + k);
    return entries;
}
