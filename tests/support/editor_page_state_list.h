// The page states of the product's editor that the page tests walk: each position of each switch
// group (generator pairs and types, filter models, envelope slots, kinds and sync, modulation views,
// effect slots and types), the layer panel and the back page, each as the entry values that reach it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace editortest {

struct PageState {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> values;  // selector and type entries, in order, and their values
    bool layerPanel = false;
    bool backPage = false;
};

inline std::vector<PageState> AllPageStates()
{
    std::vector<PageState> states;
    states.push_back({"main", {}});
    states.push_back({"layer-panel", {}, true});
    states.push_back({"back-page", {}, false, true});
    const char* generatorTypes[] = {"analog", "digital", "noise", "input"};
    for (int t = 0; t < 4; ++t)
        states.push_back({std::string("gen1-") + generatorTypes[t], {{914, 0}, {454, t}, {459, t % 3}}});
    for (int t = 0; t < 3; ++t)
        states.push_back({std::string("gen3-") + generatorTypes[t], {{914, 1}, {464, t}, {469, (t + 1) % 3}}});
    const char* filterTypes[] = {"silk", "cream", "scream", "comb"};
    for (int t = 0; t < 4; ++t)
        states.push_back({std::string("filter-") + filterTypes[t], {{474, t}, {477, 3 - t}}});
    for (int slot = 0; slot < 8; ++slot)
        for (int kind = 0; kind < 2; ++kind)
            states.push_back({"env" + std::to_string(slot + 1) + (kind ? "-5stage" : "-adsfr"),
                              {{916, slot}, {481 + slot, kind}}});
    states.push_back({"env8-adsfr-sync", {{916, 7}, {488, 0}, {613, 1}}});
    states.push_back({"env8-5stage-sync", {{916, 7}, {488, 1}, {605, 1}}});
    const char* views[] = {"lfo1", "lfo2", "lfo3", "lfo4", "matrix", "arpeggiator"};
    for (int v = 0; v < 6; ++v)
        states.push_back({views[v], {{917, v}, {732, 0}}});
    states.push_back({"matrix-page2", {{917, 4}, {732, 1}}});
    const char* effects[] = {"delay", "chorus",  "chorus2", "phaser", "flanger",    "filter",
                             "reverb", "stdelay", "gator",  "wahwah", "compressor", "lofi"};
    for (int t = 0; t < 12; ++t)
        states.push_back({std::string("fx1-") + effects[t], {{918, 0}, {489, t}}});
    for (int s = 1; s < 4; ++s)
        states.push_back({"fx" + std::to_string(s + 1) + "-" + effects[s * 3], {{918, s}, {489 + s, s * 3}}});
    return states;
}

} // namespace editortest
